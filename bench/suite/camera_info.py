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
The camera path with camera_info and diagnostics against the path without them.

Real ROS 2 lane only: runs lumo_bench_frame_cost and
lumo_bench_frame_cost_without_info in turns and writes the section, its
target rows and, for --only camera-info, the section spliced into RESULTS.md.
"""

import json
import os
import time

from suite.common import fmt_ns, load1, log, MALLOC_TUNABLES, median, real_lane_env, SIZES
from suite.frame_cost import floors_of, run_frame_cost
from suite.splice import only_start, splice_section

# The camera path with camera_info and diagnostics against the same path
# without them: at most this ratio. Measured in INFO_PAIRS pairs of runs of
# the two frame-cost programs, in alternating order.
INFO_RATIO = 1.05
INFO_PAIRS = 6
INFO_CONFIGS = [
    ('CameraPath_NoSubscriber', 'no subscriber'),
    ('CameraPath_Viewer', 'viewer (images)'),
    ('CameraPath_ViewerAndCameraInfo', 'viewer + camera_info subscriber'),
]
INFO_TARGET = 'camera path with camera_info and diagnostics'


def check_camera_infos(program, key, counters):
    """
    Fail unless the program is built as its name says.

    The camera_info subscriber tells the two programs apart: it gets every
    frame's camera_info from the one and none from the other.
    """
    for run_name, values in counters.items():
        if 'camera_infos_received' not in values:
            continue
        received = values['camera_infos_received']
        if (key == 'with') != (received > 0):
            raise RuntimeError(
                f'{program}: {run_name} received {received:.0f} camera_info messages; '
                f"the program {'with' if key == 'with' else 'without'} camera_info "
                'is not built as its name says')


def run_camera_info_comparison(build, env, quick, tunables=None):
    """
    Compare the camera path with camera_info and diagnostics against the path without.

    lumo_bench_frame_cost (the camera component as installed) and
    lumo_bench_frame_cost_without_info (the same sources with
    src/image_pipeline_absent.cpp) run in turns, the first of each pair
    alternating, so that a change of the machine's load between runs falls on
    both alike. Each run reports the median of 3 repetitions per benchmark;
    the figures are the medians over the runs. Every run's medians are also
    written to camera_info_runs[_tuned].json in the build's bench folder.
    """
    pairs = 1 if quick else INFO_PAIRS
    # The main-memory copy too: the floor of the table, from the same runs.
    name_filter = '^(Baseline_AllocCopy|Baseline_MainMemoryCopy|CameraPath_)'
    runs = {'with': [], 'without': []}
    loads = [load1()]
    started = time.strftime('%Y-%m-%d %H:%M %Z')
    programs = (('without', 'lumo_bench_frame_cost_without_info'),
                ('with', 'lumo_bench_frame_cost'))
    for pair in range(pairs):
        for key, program in (programs if pair % 2 == 0 else programs[::-1]):
            log(f'  pair {pair + 1} of {pairs}: {key} camera_info and diagnostics '
                f'(1-minute load {load1():.2f})')
            counters = {}
            times, _ = run_frame_cost(build, quick, env, tunables=tunables,
                                      name_filter=name_filter, program=program,
                                      repetitions=3, min_time=0.2, counters=counters)
            check_camera_infos(program, key, counters)
            runs[key].append(times)
            loads.append(load1())
    result = {'runs': runs, 'loads': loads, 'started': started,
              'finished': time.strftime('%Y-%m-%d %H:%M %Z'), 'tunables': tunables,
              'quick': quick}
    raw = os.path.join(build, 'bench',
                       'camera_info_runs' + ('_tuned' if tunables else '') + '.json')
    with open(raw, 'w') as f:
        json.dump(result, f, indent=1)
    return result


def measure(lane, build, env, quick):
    """Both comparisons of the real lane, into lane: glibc's allocator, then tuned."""
    log('== Per-frame cost, camera path with and without camera_info and diagnostics')
    lane['camera_info'] = run_camera_info_comparison(build, env, quick)
    log('== Per-frame cost, camera path with and without camera_info and diagnostics, '
        'allocator tuned')
    lane['camera_info_tuned'] = run_camera_info_comparison(build, env, quick,
                                                           tunables=MALLOC_TUNABLES)


def info_row(size, label, pairs, base):
    """Return the figures of one size and subscriber case from its (with, without) pairs."""
    with_info = [w for w, _ in pairs]
    without = [wo for _, wo in pairs]
    pair_ratios = [w / wo for w, wo in pairs]
    return {
        'size': size, 'subscribers': label, 'pairs': len(pairs),
        'pairs_over': sum(1 for x in pair_ratios if x > INFO_RATIO),
        'base': median(base) if base else None,
        'without': median(without), 'with': median(with_info),
        'ratio': median(with_info) / median(without),
        'pair_min': min(pair_ratios), 'pair_max': max(pair_ratios),
        'spread_without': max(without) / min(without) - 1,
        'spread_with': max(with_info) / min(with_info) - 1,
    }


def camera_info_rows(comparison):
    """Return the figures of the camera_info comparison per size and subscribers."""
    runs = comparison['runs']
    rows = []
    for index, (size, _) in enumerate(SIZES):
        base_name = f'Baseline_AllocCopy/{index}/real_time'
        base = [r[base_name] for r in runs['without'] + runs['with'] if base_name in r]
        for bench, label in INFO_CONFIGS:
            name = f'{bench}/{index}/real_time'
            # Run i of each list is pair i.
            pairs = [(r_with[name], r_without[name])
                     for r_with, r_without in zip(runs['with'], runs['without'])
                     if name in r_with and name in r_without]
            if not pairs:
                continue
            rows.append(info_row(size, label, pairs, base))
    return rows


def camera_info_table(add, comparison, floors=None):
    """
    Add the comparison's table.

    floors: the main-memory copy of each size (ns) from the frame-cost runs of
    the same report, else from the comparison's own runs; each row then shows
    it and the path with camera_info against it.
    """
    rows = camera_info_rows(comparison)
    floors = floors or floors_of(comparison['runs']['without'] + comparison['runs']['with'])
    loads = comparison['loads']
    add(f"Runs from {comparison['started']} to {comparison['finished']}; 1-minute load "
        f'{min(loads):.2f} to {max(loads):.2f} over the runs ({loads[0]:.2f} before the '
        f'first, {loads[-1]:.2f} after the last).')
    add('')
    add('| size | subscribers | main-memory copy (the floor) | alloc + copy (cached) | without '
        '(as before) | with camera_info and diagnostics | with / floor | difference | ratio | '
        f'ratio per pair (min - max) | pairs over {INFO_RATIO}x | run-to-run spread without / '
        f'with | at most {INFO_RATIO}x |')
    add('|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|')
    for r in rows:
        base = fmt_ns(r['base']) if r['base'] else '—'
        floor = floors.get(r['size'])
        to_floor = f"{r['with'] / floor:.2f}x" if floor else '—'
        diff = r['with'] - r['without']
        add(f"| {r['size']} | {r['subscribers']} | {fmt_ns(floor) if floor else '—'} | {base} | "
            f"{fmt_ns(r['without'])} | {fmt_ns(r['with'])} | {to_floor} | "
            f"{'-' if diff < 0 else '+'}{fmt_ns(abs(diff))} | "
            f"{r['ratio']:.3f}x | {r['pair_min']:.3f}x - {r['pair_max']:.3f}x | "
            f"{r['pairs_over']} of {r['pairs']} | "
            f"{100 * r['spread_without']:.0f} % / {100 * r['spread_with']:.0f} % | "
            f"{'yes' if r['pairs_over'] == 0 else '**no**'} |")
    add('')


def camera_info_intro(add, pairs):
    """Add what the comparison measures and how (the section's first paragraphs)."""
    add('The camera component as built for real ROS 2 publishes a `sensor_msgs/CameraInfo` '
        'on `lumo_camera/camera_info` for every image (the calibration the node holds, copied, '
        'size checked, header filled, published by ownership, in `ImageCallback` before the '
        "image) and the camera's status on `/diagnostics` once a second. Against it: the "
        'same sources built with `src/image_pipeline_absent.cpp` instead of '
        '`src/image_pipeline.cpp` (no camera_info, no diagnostics; every other build setting '
        'the same), i.e. the camera path as it was before them. The frame-cost program is '
        'built against each (`lumo_bench_frame_cost`, `lumo_bench_frame_cost_without_info`). '
        'Here the camera node is spun by a single-threaded executor on its own thread with the '
        'subscribers, as in a container, so that its timers run (the diagnostics among them); '
        'otherwise as above: `ImageCallback` called back to back on a camera node with no '
        'camera, intra-process on, wall time per frame. Subscribers: none; the viewer '
        '(images only, as it takes them); the viewer and a camera_info subscriber (a const '
        'shared pointer callback in the same executor). The program without camera_info '
        'delivers none to that subscriber, and the script checks that it does not and that '
        'the other does.')
    add('')
    add(f'Measured in {pairs} pairs of runs, the two programs in turns and the first of each '
        'pair alternating (without, with; with, without; ...), as the time of a run moves '
        'with the load of the shared machine by more than the 5 % judged. Each run gives '
        'the median of 3 repetitions of each benchmark; a column is the median over the '
        'runs, ratio = median with / median without, difference = median with - median '
        'without. The ratio per pair and the number of pairs over the limit show how far '
        'single pairs scatter. A row is met only when every pair is within the limit. '
        'Run-to-run spread = slowest / fastest run of the column - 1. The target rows above '
        "judge the ratios with glibc's default allocator; the allocator tuned is shown beside "
        'them.')
    add('')


def camera_info_section(add, comparison, tuned=None, floors=None):
    """Add the section of the camera path with camera_info and diagnostics (floors: see table)."""
    pairs = max((r['pairs'] for r in camera_info_rows(comparison)), default=0)
    add('### Camera path with camera_info and diagnostics')
    add('')
    camera_info_intro(add, pairs)
    if comparison.get('quick'):
        add('**Quick run (--quick): one pair, short runs, numbers not for reporting.**')
        add('')
    camera_info_table(add, comparison, floors)
    if tuned:
        add(f'The same with `GLIBC_TUNABLES={MALLOC_TUNABLES}` (frames from one heap that '
            'the process keeps, as above):')
        add('')
        camera_info_table(add, tuned, floors)


def camera_info_target_rows(add, comparison, tuned=None):
    """Add one target row per size: every subscriber case at most INFO_RATIO."""
    by_size = {}
    for r in camera_info_rows(comparison):
        by_size.setdefault(r['size'], []).append(r)
    tuned_ratio = {(r['size'], r['subscribers']): r['ratio']
                   for r in camera_info_rows(tuned)} if tuned else {}
    for size, rows in by_size.items():
        parts = []
        for r in rows:
            part = f"{r['subscribers']} {r['ratio']:.3f}x"
            if (size, r['subscribers']) in tuned_ratio:
                part += f" (allocator tuned: {tuned_ratio[(size, r['subscribers'])]:.3f}x)"
            parts.append(part)
        text = ', '.join(parts)
        # Met only where every pair of runs is within the limit.
        ok = all(r['pairs_over'] == 0 for r in rows)
        # Where a case missed: what camera_info added a frame, against how far
        # the path without it moved from run to run (the machine's share).
        for r in rows:
            if r['pairs_over']:
                diff = r['with'] - r['without']
                text += (f"; {r['subscribers']}: {r['pairs_over']} of {r['pairs']} pairs over, "
                         f"{'-' if diff < 0 else '+'}{fmt_ns(abs(diff))} a frame, the path "
                         f"without camera_info {100 * r['spread_without']:.0f} % apart "
                         'between its runs')
        add(f"| {INFO_TARGET}, {size}: at most {INFO_RATIO}x today's | {text} | "
            f"{'yes' if ok else '**no**'} |")


def splice_camera_info(path, comparison, tuned=None, floors=None):
    """Replace the camera_info section and its target rows in an existing report."""
    section, targets = [], []
    camera_info_section(section.append, comparison, tuned, floors)
    camera_info_target_rows(targets.append, comparison, tuned)
    return splice_section(path, section, targets, INFO_TARGET,
                          ['| camera path with one subscriber,'])


def camera_info_only(real_build, real_env, quick, real_error):
    """--only camera-info: the comparison alone, spliced into RESULTS.md."""
    path, _ = only_start('camera-info', real_build, real_error, quick)
    if path is None:
        return 1
    log('== Per-frame cost, camera path with and without camera_info and diagnostics')
    env = real_lane_env(real_env)
    comparison = run_camera_info_comparison(real_build, env, quick)
    log('== The same, allocator tuned')
    tuned = run_camera_info_comparison(real_build, env, quick, tunables=MALLOC_TUNABLES)
    text = splice_camera_info(path, comparison, tuned)
    print()
    print(text)
    log(f'\nUpdated the camera_info section and its target rows in {path}')
    return 0
