# Copyright 2026 The lumo_camera authors
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.

"""
The same package built against ROS 2 Jazzy, beside Humble in the same run.

The camera path in one process (against the main-memory copy of the same
run) and the camera and a subscriber in two processes over Cyclone DDS and
Fast DDS with the shipped profiles and the allocator tuned, on loopback in
Jazzy's own words (ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST; Cyclone DDS given
the loopback interface, which Jazzy's rmw does not select itself).
"""

import cross_process

from suite import frame_cost
from suite.common import (
    FASTDDS_PROFILE, log, MALLOC_TUNABLES, SIZES, spread, with_cyclone_profile)
from suite.cross import at_rate, CROSS_HEADER, cross_row, first_loss
from suite.splice import section_start, splicer

JAZZY_HEADING = '### ROS 2 Jazzy beside Humble'
JAZZY_TARGET = 'ROS 2 Jazzy'

# The cross-process configurations measured on both distributions: the
# Humble lane's key and the environment change for each.
CROSS_KEYS = [
    ('profile_tuned', 'Cyclone DDS with `config/cyclonedds.xml`, allocator tuned'),
    ('fastdds_profile_tuned', 'Fast DDS with `config/fastdds.xml`, allocator tuned'),
]


def cross_env(env, key):
    """Return the environment of one cross-process configuration on the Jazzy lane."""
    if key == 'profile_tuned':
        return dict(with_cyclone_profile(env), GLIBC_TUNABLES=MALLOC_TUNABLES)
    fastdds = dict(env, RMW_IMPLEMENTATION='rmw_fastrtps_cpp', GLIBC_TUNABLES=MALLOC_TUNABLES,
                   FASTRTPS_DEFAULT_PROFILES_FILE=FASTDDS_PROFILE)
    fastdds.pop('CYCLONEDDS_URI', None)
    return fastdds


def measure(build, env, quick, repeats, seconds, name='Jazzy'):
    """Measure the Jazzy lane's rows: the camera path in one process, then across processes."""
    jazzy = {'times_tuned_runs': [], 'cross': {}}
    for run in range(repeats):
        log(f'== {name}: per-frame cost, camera path, allocator tuned, run {run + 1} of {repeats}')
        times, _ = frame_cost.run_frame_cost(build, quick, env, tunables=MALLOC_TUNABLES,
                                             name_filter=frame_cost.CAMERA_PATH_FILTER)
        jazzy['times_tuned_runs'].append(times)
    configs = cross_process.CONFIGS
    warmup = 5.0
    if quick:
        configs = [(size, rates[:1]) for size, rates in configs]
        warmup = 1.0
    for key, _ in CROSS_KEYS:
        log(f'== {name}: across processes, loopback: {key}')
        jazzy['cross'][key] = cross_process.sweep(build, cross_env(env, key), seconds, log,
                                                  configs=configs, warmup=warmup)
    return jazzy


def side_by_side(add, humble, jazzy):
    """Add the rows both distributions measured, Humble's beside Jazzy's."""
    add('| row | Humble | Jazzy |')
    add('|---|---|---|')
    rows = {lane: {r['size']: r for r in frame_cost.camera_path_rows(runs)}
            for lane, runs in (('humble', humble.get('times_tuned_runs') or []),
                               ('jazzy', jazzy['times_tuned_runs']))}
    for name, _ in SIZES:
        h, j = rows['humble'].get(name), rows['jazzy'].get(name)
        if h and j:
            add(f'| one process, allocator tuned, {name}: camera path with one subscriber / '
                f"main-memory copy | {spread(h['one_ratios'])} | {spread(j['one_ratios'])} |")
    for key, label in CROSS_KEYS:
        for r in jazzy['cross'].get(key, []):
            index = [n for n, _ in SIZES].index(r['size'])
            theirs = at_rate(humble.get('cross', {}).get(key, []), index, r['fps_requested'])
            add(f"| across processes, {label}, {r['size']} at {r['fps_requested']} fps: "
                'received fps, lost, CPU camera / subscriber process | ' +
                (cell(theirs[0]) if theirs else 'not measured (its sweep stopped earlier)') +
                f' | {cell(r)} |')
    add('')


def cell(r):
    return (f"{r['received_fps']:.1f} fps, lost {r['lost']}, {100 * r['host_cpu']:.0f} % / "
            f"{100 * r['sub_cpu']:.0f} %")


def jazzy_sections(add, humble, jazzy):
    """Add the Jazzy lane of a whole run: its rows beside Humble's, then its own tables."""
    add('## Real ROS 2 Jazzy lane')
    add('')
    jazzy_section(add, {'humble': humble, 'jazzy': jazzy})


def measure_both(humble_build, humble_env, jazzy_build, jazzy_env, quick):
    """Measure the same rows on Humble and then on Jazzy, for --only jazzy."""
    repeats, seconds = (1, 2) if quick else (3, 10)
    log('== Humble: the rows Jazzy is measured beside')
    humble = measure(humble_build, humble_env, quick, repeats, seconds, 'Humble')
    log('== Jazzy')
    return {'humble': humble, 'jazzy': measure(jazzy_build, jazzy_env, quick, repeats, seconds)}


def table(add, heading, rows):
    add(f'#### {heading}')
    add('')
    add(CROSS_HEADER)
    for r in rows:
        add(cross_row(r))
    add('')
    add(f'Where losses start: {first_loss(rows)}.')
    add('')


def jazzy_section(add, both, note=None):
    """Add the section of Jazzy's rows beside Humble's (both: their lanes)."""
    humble, jazzy = both['humble'], both['jazzy']
    section_start(add, JAZZY_HEADING, note)
    add('The same sources built with colcon against ROS 2 Jazzy (Release), measured in the '
        'same run as the Humble column beside it: the camera path in one process against the same '
        "run's main-memory copy, and the camera and a subscriber in two processes on "
        'loopback with `ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST` (Jazzy deprecates '
        '`ROS_LOCALHOST_ONLY`), Cyclone DDS given `test/real/cyclonedds_loopback_interface.xml` '
        "before the profile (Jazzy's rmw_cyclonedds_cpp does not select the loopback "
        'interface itself). Cross-process rows: one sweep each, as the Humble tables they '
        'stand beside.')
    add('')
    side_by_side(add, humble, jazzy)
    add('#### Jazzy: camera path, allocator tuned')
    add('')
    frame_cost.camera_path_table(add, jazzy['times_tuned_runs'])
    for key, label in CROSS_KEYS:
        if jazzy['cross'].get(key):
            table(add, 'Jazzy: ' + label, jazzy['cross'][key])


# Replaces the Jazzy section of an existing report (it has no target rows).
splice_jazzy = splicer(jazzy_section, None, JAZZY_TARGET)
