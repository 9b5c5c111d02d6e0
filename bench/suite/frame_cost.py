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
In-process frame cost: ImageCallback per frame and the viewer per image.

Runs the Google Benchmark program lumo_bench_frame_cost and writes the
camera path's and the viewer's tables, the camera path's target rows and the
informative table with glibc's default allocator.
"""

import json
import os
import subprocess

from suite.common import (
    fmt_ns, log, MALLOC_TUNABLES, median, median_times, SIZES, spread, with_tunables, yes)

# The benchmarks of the tables of each lane; the CameraPath_ ones belong to
# the comparison alone.
LANE_FILTER = '^(Baseline|ImageCallback|FixedCost|Viewer)_'
# The camera path's benchmarks alone (the allocator-tuned runs, Jazzy's).
CAMERA_PATH_FILTER = 'Baseline|ImageCallback|FixedCost'
# The camera path with one subscriber against one copy of the frame through
# main memory in the same run. The path itself is about one such copy (the
# frame's bytes come from main memory into the message). A page fault per 4 KiB
# of the message (glibc's defaults) takes it past the limit; a second copy of
# the frame adds at least a cached copy, 0.2x to 0.4x the floor by the run.
ONE_SUBSCRIBER_RATIO = 1.25


def floor_name(index):
    """Run name of the main-memory copy of the frame size of index `index`."""
    w, h = SIZES[index][0].split()[0].split('x')
    return (f"Baseline_MainMemoryCopy/{int(w) * int(h) * (3 if 'BGR8' in SIZES[index][0] else 1)}"
            '/real_time')


def floors_of(runs):
    """Return the main-memory copy of each size (ns), median over the runs that measured it."""
    result = {}
    for index, (size, _) in enumerate(SIZES):
        times = [r[floor_name(index)] for r in runs if floor_name(index) in r]
        if times:
            result[size] = median(times)
    return result


def run_frame_cost(build, quick, env, tunables=None, name_filter=LANE_FILTER,
                   program='lumo_bench_frame_cost', repetitions=5, min_time=0.3,
                   counters=None):
    """
    Median wall time per frame (ns) of each benchmark run, and the run's context.

    With counters (a dict), the median of every user counter of each run is
    stored there too, by run name.
    """
    exe = os.path.join(build, 'bench', program)
    out = os.path.join(build, 'bench', program + '.json')
    args = [exe, f'--benchmark_out={out}', '--benchmark_out_format=json',
            '--benchmark_repetitions=' + ('1' if quick else str(repetitions)),
            '--benchmark_min_time=' + ('0.05' if quick else str(min_time))]
    if not quick:
        args.append('--benchmark_report_aggregates_only=true')
    if name_filter:
        args.append(f'--benchmark_filter={name_filter}')
    subprocess.run(args, check=True, env=with_tunables(env, tunables), timeout=1800)
    with open(out) as f:
        data = json.load(f)
    times = {}   # run name -> median real time in ns
    for b in data['benchmarks']:
        if b.get('run_type') == 'aggregate' and b.get('aggregate_name') != 'median':
            continue
        scale = {'ns': 1.0, 'us': 1e3, 'ms': 1e6, 's': 1e9}[b['time_unit']]
        times[b['run_name']] = b['real_time'] * scale
        if counters is not None:
            counters[b['run_name']] = {
                key: value for key, value in b.items()
                if key in ('camera_infos_received', 'frame_bytes')}
    return times, data['context']


def measure(lane, build, env, quick, real):
    """Run the per-frame cost of one lane, into lane; with real, also allocator tuned."""
    repeats = lane['repeats']
    for run in range(repeats):
        log(f'== Per-frame cost (Google Benchmark), run {run + 1} of {repeats}')
        times, lane['ctx'] = run_frame_cost(build, quick, env)
        lane['times_runs'].append(times)
    lane['times'] = median_times(lane['times_runs'])
    if not real:
        return
    lane['times_tuned_runs'] = []
    for run in range(repeats):
        log(f'== Per-frame cost, camera path, allocator tuned, run {run + 1} of {repeats}')
        times, _ = run_frame_cost(build, quick, env, tunables=MALLOC_TUNABLES,
                                  name_filter=CAMERA_PATH_FILTER)
        lane['times_tuned_runs'].append(times)


def camera_path_rows(runs):
    """
    Return the camera path's figures per size measured, over the runs.

    Times are medians over the runs; the ratios are per run (against the
    main-memory copy of the same run), so their spread is the run-to-run spread.
    """
    rows = []
    for index, (name, _) in enumerate(SIZES):
        keys = {key: f'{bench}/{index}/real_time' for key, bench in (
            ('memcpy', 'Baseline_Memcpy'), ('base', 'Baseline_AllocCopy'),
            ('none', 'ImageCallback_NoSubscriber'), ('one', 'ImageCallback_OneSubscriber'))}
        keys['floor'] = floor_name(index)
        complete = [r for r in runs if all(keys[k] in r for k in ('floor', 'none', 'one'))]
        if not complete:
            continue
        w, h = name.split()[0].split('x')
        row = {'size': name, 'bytes': int(w) * int(h) * (3 if 'BGR8' in name else 1),
               'runs': len(complete)}
        for key, bench in keys.items():
            values = [r[bench] for r in complete if bench in r]
            row[key] = median(values) if values else None
        row['none_ratios'] = [r[keys['none']] / r[keys['floor']] for r in complete]
        row['one_ratios'] = [r[keys['one']] / r[keys['floor']] for r in complete]
        row['cached_ratios'] = [r[keys['memcpy']] / r[keys['floor']] for r in complete
                                if keys['memcpy'] in r]
        rows.append(row)
    return rows


def camera_path_table(add, runs):
    add('| size | bytes | main-memory copy (the floor) | cached copy (resident buffer) | '
        'alloc + copy (cached) | no subscriber | ratio to the floor (min / median / max) | '
        'one subscriber (viewer) | ratio to the floor (min / median / max) |')
    add('|---|---:|---:|---:|---:|---:|---:|---:|---:|')
    for r in camera_path_rows(runs):
        memcpy = fmt_ns(r['memcpy']) if r['memcpy'] else '—'
        base = fmt_ns(r['base']) if r['base'] else '—'
        add(f"| {r['size']} | {r['bytes']} | {fmt_ns(r['floor'])} | {memcpy} | {base} | "
            f"{fmt_ns(r['none'])} | {spread(r['none_ratios'])} | {fmt_ns(r['one'])} | "
            f"{spread(r['one_ratios'])} |")
    add('')


def fixed_cost_text(runs):
    """Return the sentence of the camera path's cost apart from the copy, or None."""
    names = ('FixedCost_NoSubscriber/real_time', 'FixedCost_OneSubscriber/real_time',
             floor_name(0))
    complete = [r for r in runs if all(n in r for n in names)]
    if not complete:
        return None
    none, one, floor = ([r[n] for r in complete] for n in names)
    return ('Apart from the copy: a 16x16 Mono8 frame (256 bytes) costs '
            f"{spread([t / 1e3 for t in none], '{:.2f} µs')} with no subscriber and "
            f"{spread([t / 1e3 for t in one], '{:.2f} µs')} with the viewer (the message, "
            'the publish, the hand-over), against '
            f"{spread([t / 1e3 for t in floor], '{:.1f} µs')} for the main-memory copy of a "
            "640x480 frame. In a stream the simulated SDK's grab thread and the executor's "
            'wake-up for each frame come on top (the peer section measures them).')


def memcpy_floor(runs):
    """
    Return the copy bandwidths of a 1280x1024 frame (GB/s): (main memory, cached).

    Medians over the runs; None where a run has neither.
    """
    out = []
    for name in (floor_name(1), 'Baseline_Memcpy/1/real_time'):
        values = [r[name] for r in runs if name in r]
        out.append(1310720 / median(values) if values else None)
    return tuple(out)


def camera_path_section(add, lane):
    """Add the section of ImageCallback per frame."""
    add('### Camera path: ImageCallback per frame')
    add('')
    add('Entry of `LumoCameraNode::ImageCallback` to the return of `publish`, called directly on '
        'a camera node with no camera (empty simulated world), intra-process on. The frames '
        'handed to it rotate over buffers that together hold twice the last-level cache, so '
        "each frame's bytes come from main memory as a camera's fresh frame does. The floor: "
        'one `memcpy` of the frame through main memory, sources and targets rotating over '
        'buffers four times the last-level cache, each 16 bytes past a page boundary as '
        "glibc places a block it maps itself (an SDK frame buffer, a message's data). Beside "
        'it, informative: the same copy into one resident buffer (cached) and '
        '`std::vector<uint8_t>` built from one resident frame (alloc + copy). Median wall time '
        'per frame of 5 repetitions in each run of the program, and the median of that over '
        f"{len(lane['times_runs'])} runs, each in a fresh process; ratio = time / the floor of "
        'the same size and run, shown as minimum / median / maximum over the runs. '
        '`ImageCallback` builds the message on the heap and hands its ownership to '
        '`publish`: with no subscriber it is freed, with one subscriber that takes ownership (the '
        'viewer) it is moved to it, so both columns hold one copy of the frame. The benchmark '
        "calls `ImageCallback` back to back, faster than any camera, so the viewer's queue (keep "
        "last 10) is full and frames are freed on the executor's thread while the next are made; "
        'the viewer takes a fraction of the frames (this times the publishing thread, not what '
        'a delivered frame costs).')
    add('')
    if lane.get('times_tuned_runs'):
        add(f'With `GLIBC_TUNABLES={MALLOC_TUNABLES}` (see below), as the launch file sets it; '
            'the target rows judge these:')
        add('')
        camera_path_table(add, lane['times_tuned_runs'])
        fixed = fixed_cost_text(lane['times_tuned_runs'])
        if fixed:
            add(fixed)
            add('')
        add("With glibc's default allocator (informative, see the targets section):")
        add('')
    camera_path_table(add, lane['times_runs'])


def viewer_section(add, lane):
    """Add the section of the viewer's image_callback per image."""
    times = lane['times']
    viewer = times.get('Viewer_ImageCallback/real_time')
    empty = times.get('Viewer_EmptyCallback/real_time')
    add('### Viewer: image_callback per image')
    add('')
    add('| callback | time per image |')
    add('|---|---:|')
    if viewer and empty:
        add(f'| `LumoImageViewerNode::image_callback` | {viewer:.1f} ns |')
        add(f'| empty function taking the same `Image::SharedPtr` | {empty:.1f} ns |')
        add(f'| difference | {viewer - empty:.1f} ns |')
    add('')


def target_rows(add, lane):
    """Add the target rows: the camera path with one subscriber, per size of 1 MB or more."""
    for r in camera_path_rows(lane.get('times_tuned_runs') or lane['times_runs']):
        if r['bytes'] >= 1000000:
            tuned = 'allocator tuned, ' if lane.get('times_tuned_runs') else ''
            # What would fail it: a page fault per 4 KiB of the message (2x and
            # more at 640x480 with glibc's defaults), or a second copy of the
            # frame, which adds at least a cached copy (shown for these runs).
            second = (', a second copy of the frame adds a cached copy: '
                      f"{spread(r['cached_ratios'])} of the floor in these runs"
                      if r['cached_ratios'] else '')
            add(f"| camera path with one subscriber, {tuned}{r['size']}: at most "
                f'{ONE_SUBSCRIBER_RATIO}x the main-memory copy (fails with a page fault per '
                f"4 KiB of the message{second}) | {spread(r['one_ratios'])} | "
                f"{yes(max(r['one_ratios']) <= ONE_SUBSCRIBER_RATIO)} |")


def informative_section(add, lane):
    """Add the camera path with glibc's default allocator, after the targets (real lane)."""
    if not lane.get('times_tuned_runs'):
        return
    add("### Informative: the camera path with glibc's default allocator")
    add('')
    add("Not a target: with glibc's defaults every frame is a fresh mapping of the kernel "
        '(frames are larger than its mmap threshold), handed back when the message is freed '
        'on another thread, so each copy pays a page fault per 4 KiB and the time follows '
        "the kernel and the machine's load. The ratio moves from run to run by more than "
        'the limit. The launch file sets the allocator by default.')
    add('')
    add('| size | one subscriber: ratio to the main-memory copy (min / median / max) | at most '
        f'{ONE_SUBSCRIBER_RATIO}x in every run |')
    add('|---|---:|---|')
    for r in camera_path_rows(lane['times_runs']):
        if r['bytes'] >= 1000000:
            add(f"| {r['size']} | {spread(r['one_ratios'])} | "
                f"{'yes' if max(r['one_ratios']) <= ONE_SUBSCRIBER_RATIO else 'no'} |")
    add('')
