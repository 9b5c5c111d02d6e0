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
What a delivered frame costs: CPU per frame that reached a subscriber taking every frame.

Read from runs the other sections made, at a camera's rate: the pipeline in
one process (the viewer counts every frame; its queue keeps up at these
rates) and the camera and a subscriber in two processes (the subscriber
records every frame it gets). Only runs that delivered every frame count: a
run that lost frames says so instead.
"""

from suite.common import SIZES, spread


def one_process_rows(lane):
    """Per size: the pipeline's target runs, allocator tuned, without the latency probe."""
    out = []
    for name, fps in SIZES:
        runs = [r for r in lane.get('targets_tuned', [])
                if r['size'] == name and not r['probe']]
        if runs:
            out.append((name, fps, runs, lambda r: r['cpu_cores'],
                        lambda r: r['delivered_fps']))
    return out


def cross_rows(lane, key):
    """Per size and rate: the cross-process runs of one configuration."""
    runs = lane.get('cross', {}).get(key, []) + lane.get('cross_repeats', {}).get(key, [])
    groups = {}
    for r in runs:
        groups.setdefault((r['size'], r['fps_requested']), []).append(r)
    return [(size, fps, rs, lambda r: r['host_cpu'] + r['sub_cpu'],
             lambda r: r['received_fps'])
            for (size, fps), rs in sorted(groups.items(), key=lambda x: (x[0][0], x[0][1]))]


def table(add, heading, rows):
    add(f'#### {heading}')
    add('')
    add('| size | fps | runs that delivered every frame | CPU per delivered frame | '
        'CPU per delivered MB |')
    add('|---|---:|---|---:|---:|')
    for size, fps, runs, cpu, fps_of in rows:
        whole = [r for r in runs if r['lost'] == 0 and fps_of(r) > 0]
        if not whole:
            add(f'| {size} | {fps} | none of {len(runs)} (lost '
                f"{', '.join(str(r['lost']) for r in runs)}): not judged | — | — |")
            continue
        per_frame = [1e6 * cpu(r) / fps_of(r) for r in whole]
        mb = whole[0]['frame_bytes'] / 1e6
        per_mb = [t / mb for t in per_frame]
        add(f'| {size} | {fps} | {len(whole)} of {len(runs)} | '
            f"{spread(per_frame, '{:.0f} µs')} | {spread(per_mb, '{:.0f} µs')} |")
    add('')


def delivered_section(add, lane):
    """Add the CPU per delivered frame, in one process and across processes."""
    add('### What a delivered frame costs')
    add('')
    add('CPU time (user + system) per frame that reached a subscriber taking every frame, '
        'minimum / median / maximum over the runs that delivered every frame. One process: '
        'the pipeline (simulated camera, camera component, viewer; allocator tuned) at the '
        "target rates, the whole process's CPU, which includes the simulated camera making "
        'each frame. Across processes: the camera process and the subscriber process together '
        '(shipped profile, allocator tuned in both).')
    add('')
    table(add, 'One process (the pipeline)', one_process_rows(lane))
    for key, label in (('profile_tuned', 'Cyclone DDS'),
                       ('fastdds_profile_tuned', 'Fast DDS')):
        rows = cross_rows(lane, key)
        if rows:
            table(add, f'Across processes, {label}, shipped profile, allocator tuned', rows)
