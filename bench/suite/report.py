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
The whole report: RESULTS.md as a whole run writes it.

Its header (machine, date, load, lanes), the targets table with every
section's rows, and each lane's sections in their order.
"""

import platform
import time

from suite import buffers, cross, delivered, frame_cost, jazzy, peer, pipeline, stalls
from suite.camera_info import camera_info_section, camera_info_target_rows
from suite.common import CORE_LOADS, DOMAIN, machine, REPEATS
from suite.deep_pixels import deep_pixels_section, deep_pixels_target_rows


def targets_table(add, lane, lane_name):
    runs_text = f'{REPEATS} runs' if lane.get('repeats', 1) > 1 else 'one run (--quick)'
    add(f'Every target is judged in {runs_text}, each in a fresh process, and is met only when '
        'every run meets it; the figures are minimum / median / maximum over the runs, or '
        'each run in turn.')
    add('')
    add('| target | measured | met |')
    add('|---|---|---|')
    frame_cost.target_rows(add, lane)
    if lane.get('camera_info'):
        camera_info_target_rows(add, lane['camera_info'], lane.get('camera_info_tuned'))
    if lane.get('deep_pixels'):
        deep_pixels_target_rows(add, lane['deep_pixels'])
    pipeline.target_rows(add, lane)
    cross.target_rows(add, lane)
    stalls.target_rows(add, lane)
    if lane.get('buffers'):
        buffers.buffers_target_rows(add, lane['buffers'])
    if lane.get('peer'):
        peer.peer_target_rows(add, lane['peer'])
    add('')
    add(f'Judged on the {lane_name}.')
    add('')
    frame_cost.informative_section(add, lane)


def lane_sections(add, lane, real):
    """Add the one-process measurements of one lane (## level 3 headings and below)."""
    frame_cost.camera_path_section(add, lane)
    if lane.get('camera_info'):
        camera_info_section(add, lane['camera_info'], lane.get('camera_info_tuned'),
                            frame_cost.floors_of(lane.get('times_runs', [])))
    if lane.get('deep_pixels'):
        deep_pixels_section(add, lane['deep_pixels'])
    if lane.get('peer'):
        peer.peer_section(add, lane['peer'])
    if lane.get('buffers'):
        buffers.buffers_section(add, lane['buffers'])
    frame_cost.viewer_section(add, lane)
    pipeline.end_to_end_section(add, lane)
    if lane.get('stalls'):
        stalls.stall_section(add, lane)
    pipeline.profile_section(add, lane)


def report_header(add, real, standin, load_before, load_after, quick, real_error, date=None):
    """Add the report's title and its list of the machine, the date, the load and the lanes."""
    model, cores = machine()
    add('# Benchmark results')
    add('')
    add('Written by `scripts/bench` (bench/run_bench.py); do not edit by hand.')
    add('')
    add(f'- Machine: {model}, {cores} cores (shared), {platform.system()} {platform.release()}')
    # The date the figures were measured: that of the run, also when the
    # report is written again from its saved figures.
    date = date or time.strftime('%Y-%m-%d %H:%M %Z')
    add(f'- Date: {date}; 1-minute load of the whole machine '
        f'{load_before:.2f} before the run, {load_after:.2f} after (informative: the run does '
        'not wait for it; the load of the cores it ran on is below)')
    if CORE_LOADS:
        add(f"- Ran on CPUs {CORE_LOADS[0]['cpus']} (every benchmark process pinned there), DDS "
            f"domain {DOMAIN['id']}")
    add('- Lanes: ' + ('**real ROS 2 Humble** (colcon, Release, rclcpp, Cyclone DDS and Fast DDS '
                       'of the installed Humble) and ' if real else '') +
        'the **ROS 2 stand-in** of this repository (CMake, Release); both on the simulated '
        'camera SDK. Google Benchmark from Debian (its library reports itself as a debug build; '
        'that concerns only its own bookkeeping, not the code measured).')
    floor, cached = frame_cost.memcpy_floor((real or standin)['times_runs'])
    if floor:
        add(f'- Copy bandwidth of this machine, one copy of a 1280x1024 Mono8 frame, median of '
            f'the runs: {floor:.2f} GB/s through main memory (buffers larger than the last-level '
            'cache, the floor every ratio stands on)' +
            (f', {cached:.2f} GB/s into a resident buffer (cached)' if cached else ''))
    if real:
        add(f"- Kernel socket-buffer limits during the run: {real['sysctl']}")
    if real_error:
        add(f'- Real ROS 2 lane not measured: {real_error}')
    if real and not real.get('jazzy'):
        add('- Real ROS 2 Jazzy lane not measured (not installed or not asked for)')
    if quick:
        add('- **Quick run (--quick): every run shortened, numbers not for reporting.**')
    add('')


def core_load_section(add):
    """Add the load of the cores the run used, per section measured."""
    if not CORE_LOADS:
        return
    add('## Load of the cores used')
    add('')
    add('Busy share of the CPUs the run was pinned to (`/proc/stat`, less idle and I/O wait) '
        "over each section, and the part of it not this run's own processes (their CPU time "
        'from `os.times`): other work that shared those cores while the section measured.')
    add('')
    add('| section | CPUs | seconds | busy | not this run |')
    add('|---|---|---:|---:|---:|')
    for e in CORE_LOADS:
        add(f"| {e['label']} | {e['cpus']} | {e['seconds']:.0f} | {100 * e['busy']:.0f} % | "
            f"{100 * e['others']:.0f} % |")
    add('')


def write_report(path, real, standin, load_before, load_after, quick, real_error, date=None):
    lines = []
    add = lines.append
    report_header(add, real, standin, load_before, load_after, quick, real_error, date)
    add('## Targets')
    add('')
    if real:
        targets_table(add, real, 'real ROS 2 lane')
    else:
        targets_table(add, standin, 'stand-in lane (no ROS 2 Humble was installed)')
    if real:
        add('## Real ROS 2 Humble lane')
        add('')
        lane_sections(add, real, True)
        cross.cross_sections(add, real)
        delivered.delivered_section(add, real)
    if real and real.get('jazzy'):
        jazzy.jazzy_sections(add, real, real['jazzy'])
    add('## Stand-in lane')
    add('')
    if standin is None:
        add('Not measured in this run: it stopped after the real lanes (the report was '
            'written from their saved figures, `run_bench.py --write-report`).')
        add('')
    else:
        add('The same one-process benchmarks built against the ROS 2 stand-in, which delivers '
            'in-process only (no DDS), so there is nothing across processes to measure here. '
            'Informative: each figure is of one run (the targets above are judged on the real '
            'lane, in three), so no spread is shown; the ratios stand on the floor of the same '
            'run.')
        add('')
        lane_sections(add, standin, False)
    core_load_section(add)
    with open(path, 'w') as f:
        f.write('\n'.join(lines))
    return '\n'.join(lines)
