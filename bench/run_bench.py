#!/usr/bin/env python3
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
Runs the benchmarks of bench/ and writes bench/RESULTS.md and bench/results.png.

Usage: run_bench.py STANDIN_BUILD [--real BUILD --real-env FILE] [--quick]
                    [--only camera-info|deep-pixels|rosbag|buffers|launch-cost|peer]

STANDIN_BUILD is a Release build with -DLUMO_BUILD_BENCH=ON against the ROS 2
stand-in. --real names the same build made with colcon against ROS 2 Humble
(its CMake build directory of the package) and --real-env a file with the
environment to run it in (`env -0` after sourcing Humble and the install),
for the real ROS 2 lane, which also measures across processes over Cyclone
DDS. --quick shortens every run (for trying the script, not for numbers).
--only camera-info measures only the camera path with camera_info and
diagnostics against the path without them (real ROS 2 lane) and replaces
just that section and its target rows in an existing RESULTS.md.
--only deep-pixels does the same for the 12-bit frames published in ROS's
16-bit encodings against their bytes copied as they are. --only rosbag
measures which frames `ros2 bag record` keeps in another process, under
Cyclone DDS and Fast DDS with their shipped profiles, and replaces that
section of RESULTS.md. --only buffers runs the pipeline at 640x480 and
2000 fps with the SDK's 10 image buffers and with BUFFERS_MANY, alternating,
and replaces that section and its target row. --only launch-cost measures
what one camera started by the launch file costs across processes, by
middleware with and without its profile, and replaces that section.
--only peer measures the camera beside ROS's image_publisher, each into the
viewer in one process, and replaces that section and its target rows.
"""

import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROFILE = os.path.join(ROOT, 'config', 'cyclonedds.xml')
FASTDDS_PROFILE = os.path.join(ROOT, 'config', 'fastdds.xml')
sys.path.insert(0, HERE)
import cross_process  # noqa: E402
import launch_cost  # noqa: E402
import rosbag_record  # noqa: E402

# Frame sizes in the order of bench_support.hpp, with the rate each must
# sustain without loss for 10 s.
SIZES = [
    ('640x480 Mono8', 2000),
    ('1280x1024 Mono8', 500),
    ('1920x1080 BGR8', 150),
    ('2448x2048 Mono8', 150),
]
RATES = [100, 150, 300, 500, 1000, 2000]
# Every run that judges a target is made this many times, each in a fresh
# process; a target is met only when every run meets it.
REPEATS = 3
MAX_FRAMES_OVER_IDLE = 24
# Across processes, the image topic's depth given through its QoS override
# parameter besides the topic's own keep-last 100: judged at the targets, and
# the camera process's memory against the depth at the first target.
OVERRIDE_DEPTH = 5
DEPTH_SWEEP = [1, 2, 10, 20, 50]
# Where the frames go at the first size's target rate: its runs again with
# every thread of the process at real-time priority (SCHED_FIFO), one under
# `perf sched record`, and the same size at this lower rate.
STALL_PRIORITY = 20
STALL_LOWER_FPS = 1000
ONE_SUBSCRIBER_RATIO = 2.2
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
# The benchmarks of the tables of each lane; the CameraPath_ ones belong to
# the comparison alone.
LANE_FILTER = '^(Baseline|ImageCallback|Viewer)_'
LOAD_LIMIT = 0.5
LOAD_WAIT_S = 180
# Process-wide allocator settings for the comparison runs: one arena (the
# grab thread allocates frames, the executor thread frees them), frames up to
# 32 MB from the heap instead of fresh mappings, and freed memory kept by the
# process instead of handed back to the kernel after each frame.
MALLOC_TUNABLES = ('glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:'
                   'glibc.malloc.trim_threshold=1073741824')


def log(msg):
    print(msg, flush=True)


def load1():
    with open('/proc/loadavg') as f:
        return float(f.read().split()[0])


def wait_for_quiet_machine():
    """Wait (a few minutes at most) for the 1-minute load to drop below LOAD_LIMIT."""
    deadline = time.time() + LOAD_WAIT_S
    load = load1()
    while load > LOAD_LIMIT and time.time() < deadline:
        log(f'  load {load:.2f} > {LOAD_LIMIT}: waiting for a quieter machine...')
        time.sleep(15)
        load = load1()
    return load


def machine():
    model, cores = 'unknown', os.cpu_count()
    try:
        out = subprocess.run(['lscpu'], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(':')
            if key.strip() == 'Model name':
                model = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    return model, cores


# ---------------------------------------------------------------- frame cost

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
    env = dict(env)
    env.pop('GLIBC_TUNABLES', None)
    if tunables:
        env['GLIBC_TUNABLES'] = tunables
    subprocess.run(args, check=True, env=env, timeout=1800)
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


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


def median_times(runs):
    """Per benchmark, the median over runs of the run's own median time."""
    names = set().union(*runs) if runs else set()
    return {name: median([r[name] for r in runs if name in r]) for name in names}


def spread(values, fmt='{:.2f}x'):
    """'min / median / max' of a list of figures (one figure alone as it is)."""
    if len(values) == 1:
        return fmt.format(values[0])
    return ' / '.join(fmt.format(v) for v in (min(values), median(values), max(values)))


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
    name_filter = '^(Baseline_AllocCopy|CameraPath_)'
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
            # The camera_info subscriber tells the two programs apart: it gets
            # every frame's camera_info from the one and none from the other.
            for run_name, values in counters.items():
                if 'camera_infos_received' not in values:
                    continue
                received = values['camera_infos_received']
                if (key == 'with') != (received > 0):
                    raise RuntimeError(
                        f'{program}: {run_name} received {received:.0f} camera_info messages; '
                        f"the program {'with' if key == 'with' else 'without'} camera_info "
                        'is not built as its name says')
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


# ---------------------------------------------------------------- pipeline

def run_json(args, env, tunables, timeout):
    """Run a benchmark program with GLIBC_TUNABLES as given; its last line of JSON."""
    env = dict(env)
    env.pop('GLIBC_TUNABLES', None)
    if tunables:
        env['GLIBC_TUNABLES'] = tunables
    out = subprocess.run(args, capture_output=True, text=True, env=env, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({out.returncode}): {out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_pipeline(build, env, size, fps, seconds, probe=False, tunables=None, prefix=(),
                 buffers=None):
    """
    One run of the pipeline program; prefix: a command it runs under (chrt, perf).

    buffers: the camera's `image_buffers` (default: the parameter's default).
    """
    exe = os.path.join(build, 'bench', 'lumo_bench_pipeline')
    args = list(prefix) + [exe, '--size', str(size), '--fps', str(fps), '--seconds', str(seconds)]
    if buffers:
        args += ['--buffers', str(buffers)]
    # one second of warm-up precedes the window
    if probe:
        args.append('--probe')
    result = run_json(args, env, tunables, seconds + 60)
    result['tuned'] = bool(tunables)
    result['profile'] = 'CYCLONEDDS_URI' in env
    result['prefix'] = ' '.join(prefix)
    result['buffers'] = buffers or 10
    lost = 'no loss' if result['lost'] == 0 else (
        f"lost {result['lost']} (camera-side {result['camera_dropped']})")
    lost += f", warm-up drops {result['warmup_dropped']}"
    extra = ''
    if probe:
        extra = (f", latency p50 {result['latency_p50_us']:.0f} us "
                 f"p99 {result['latency_p99_us']:.0f} us")
    log(f"  {result['size']:>16} {fps:>5} fps {seconds:>4} s{' probe' if probe else ''}"
        f"{' tuned' if tunables else ''}: produced {result['produced_fps']:.1f} fps, "
        f"delivered {result['delivered_fps']:.1f} fps, {lost}, CPU {result['cpu_cores']:.2f} cores"
        f"{f', {buffers} image buffers' if buffers else ''}{extra}")
    return result


def sweep(build, env, seconds, rates):
    """Every size at rising rates; a size stops after two losing rates in a row."""
    results = []
    for index, _ in enumerate(SIZES):
        losing = 0
        for fps in rates:
            r = run_pipeline(build, env, index, fps, seconds)
            results.append(r)
            losing = losing + 1 if r['lost'] > 0 else 0
            if losing == 2:
                break
    return results


def best_no_loss(build, env, sweep_results, seconds):
    """Confirm the highest sweep rate without loss by a longer run (else the next lower)."""
    best = []
    for index, (name, _) in enumerate(SIZES):
        candidates = sorted(
            (r['fps_requested'] for r in sweep_results if r['size'] == name and r['lost'] == 0),
            reverse=True)
        confirmed = None
        for fps in candidates[:3]:
            r = run_pipeline(build, env, index, fps, seconds)
            if r['lost'] == 0:
                confirmed = r
                break
        best.append((name, confirmed))
    return best


def runqueue_delays(data):
    """
    Longest time any pipeline thread waited for a CPU once woken, from a perf sched record.

    `perf sched latency` measures, per task, from the wake-up event to the
    switch onto a CPU. Returns (milliseconds, None) or (None, why not).
    """
    try:
        out = subprocess.run(['perf', 'sched', 'latency', '-i', data, '--sort', 'max'],
                             capture_output=True, text=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, f'perf sched latency failed: {e}'
    delays = []
    for line in out.stdout.splitlines():
        parts = [p.strip() for p in line.split('|')]
        if len(parts) > 4 and parts[0].startswith('lumo_bench_pipe') and 'max:' in parts[4]:
            delays.append(float(parts[4].split()[1]))
    if not delays:
        return None, f'perf sched latency listed no thread of the pipeline: {out.stderr[-300:]}'
    return max(delays), None


def stall_evidence(build, env, seconds, repeats):
    """
    Where the frames of the first size at its target rate go (allocator tuned).

    The same runs with every thread at real-time priority, where no other
    thread of the machine can hold them up; one under `perf sched record`, to
    tell a thread that waits for a CPU after its wake-up from one whose
    wake-up comes late; and the same size at a lower rate.
    """
    size, fps = 0, SIZES[0][1]
    evidence = {'fps': fps, 'lower_fps': STALL_LOWER_FPS}
    chrt = ['chrt', '-f', str(STALL_PRIORITY)]
    probe = subprocess.run(chrt + ['true'], capture_output=True, text=True)
    if probe.returncode == 0:
        log(f'== End to end: {SIZES[0][0]} at {fps} fps, allocator tuned, SCHED_FIFO '
            f'{STALL_PRIORITY}, {repeats} runs')
        evidence['realtime'] = [
            run_pipeline(build, env, size, fps, seconds, tunables=MALLOC_TUNABLES, prefix=chrt)
            for _ in range(repeats)]
    else:
        evidence['realtime_error'] = f'`chrt -f` failed: {probe.stderr.strip()}'
    if shutil.which('perf'):
        log(f'== End to end: {SIZES[0][0]} at {fps} fps, allocator tuned, under perf sched')
        with tempfile.TemporaryDirectory(prefix='lumo_sched_') as tmp:
            data = os.path.join(tmp, 'sched.data')
            try:
                r = run_pipeline(build, env, size, fps, seconds, tunables=MALLOC_TUNABLES,
                                 prefix=['perf', 'sched', 'record', '-q', '-o', data, '--'])
            except RuntimeError as e:
                evidence['perf_error'] = str(e)[-300:]
            else:
                r['runqueue_max_ms'], why = runqueue_delays(data)
                if why:
                    evidence['perf_error'] = why
                evidence['perf'] = r
    else:
        evidence['perf_error'] = 'perf is not installed'
    log(f'== End to end: {SIZES[0][0]} at {STALL_LOWER_FPS} fps, allocator tuned, '
        f'{repeats} runs')
    evidence['lower'] = [
        run_pipeline(build, env, size, STALL_LOWER_FPS, seconds, tunables=MALLOC_TUNABLES)
        for _ in range(repeats)]
    return evidence


# ---------------------------------------------------------------- report

def fmt_ns(ns):
    if ns >= 1e6:
        return f'{ns / 1e6:.2f} ms'
    if ns >= 1e3:
        return f'{ns / 1e3:.1f} µs'
    return f'{ns:.1f} ns'


def pipeline_row(r):
    frames = r['peak_over_idle_frames']
    delivered = r['produced'] - r['pipeline_lost']
    ratio = delivered / max(1, r['produced'] + r['camera_dropped'])
    return (f"| {r['size']} | {r['fps_requested']:.0f} | {r['seconds']:.0f} | "
            f"{r['produced_fps']:.1f} | {r['delivered_fps']:.1f} | {ratio:.4f} | "
            f"{r['camera_dropped']} | {r['pipeline_lost']} | {r['warmup_dropped']} | "
            f"{100 * r['cpu_cores']:.1f} % | {r['peak_mb'] - r['idle_mb']:.1f} MB "
            f'({frames:.1f}) | {scheduling_text(r)} |')


def scheduling_text(r):
    """Longest late wake-up of an idle thread, how many outlasted the buffers, steal."""
    if 'sched_max_gap_us' not in r:
        return '—'
    steal = f", steal {r['steal_ms']:.0f} ms" if r.get('steal_ms', -1) >= 0 else ''
    grab = ''
    if 'grab_longest_callback_us' in r:
        grab = (f"; grab thread: longest callback {r['grab_longest_callback_us'] / 1e3:.1f} ms, "
                f"woken up to {r['grab_longest_wake_delay_us'] / 1e3:.1f} ms late")
    return (f"{r['sched_max_gap_us'] / 1e3:.1f} ms, {r['sched_long_gaps']} over 10 periods"
            f'{steal}{grab}')


PIPELINE_HEADER = (
    '| size | asked fps | s | produced fps | delivered fps | delivered / made | '
    'camera-side drops | pipeline losses | drops in the 1-s warm-up | CPU (of one core) | '
    'peak RSS over idle (frames) | idle thread woken late: longest, times over 10 frame '
    'periods; CPU steal |\n'
    '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')


def camera_path_rows(runs):
    """
    Return the camera path's figures per size measured, over the runs.

    Times are medians over the runs; the ratios are per run (against the
    baseline of the same run), so their spread is the run-to-run spread.
    """
    rows = []
    for index, (name, _) in enumerate(SIZES):
        keys = {key: f'{bench}/{index}/real_time' for key, bench in (
            ('memcpy', 'Baseline_Memcpy'), ('base', 'Baseline_AllocCopy'),
            ('none', 'ImageCallback_NoSubscriber'), ('one', 'ImageCallback_OneSubscriber'))}
        complete = [r for r in runs if all(keys[k] in r for k in ('base', 'none', 'one'))]
        if not complete:
            continue
        w, h = name.split()[0].split('x')
        row = {'size': name, 'bytes': int(w) * int(h) * (3 if 'BGR8' in name else 1),
               'runs': len(complete)}
        for key, bench in keys.items():
            values = [r[bench] for r in complete if bench in r]
            row[key] = median(values) if values else None
        row['none_ratios'] = [r[keys['none']] / r[keys['base']] for r in complete]
        row['one_ratios'] = [r[keys['one']] / r[keys['base']] for r in complete]
        rows.append(row)
    return rows


def camera_path_table(add, runs):
    add('| size | bytes | memcpy (resident buffer) | baseline (alloc + copy) | no subscriber | '
        'ratio (min / median / max) | one subscriber (viewer) | ratio (min / median / max) |')
    add('|---|---:|---:|---:|---:|---:|---:|---:|')
    for r in camera_path_rows(runs):
        memcpy = fmt_ns(r['memcpy']) if r['memcpy'] else '—'
        add(f"| {r['size']} | {r['bytes']} | {memcpy} | {fmt_ns(r['base'])} | "
            f"{fmt_ns(r['none'])} | {spread(r['none_ratios'])} | {fmt_ns(r['one'])} | "
            f"{spread(r['one_ratios'])} |")
    add('')


def memcpy_floor(runs):
    """Memory bandwidth of one copy of a 1280x1024 frame into a resident buffer (GB/s)."""
    values = [r['Baseline_Memcpy/1/real_time'] for r in runs
              if 'Baseline_Memcpy/1/real_time' in r]
    return 1310720 / median(values) if values else None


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
            with_info = [w for w, _ in pairs]
            without = [wo for _, wo in pairs]
            pair_ratios = [w / wo for w, wo in pairs]
            rows.append({
                'size': size, 'subscribers': label, 'pairs': len(pairs),
                'pairs_over': sum(1 for x in pair_ratios if x > INFO_RATIO),
                'base': median(base) if base else None,
                'without': median(without), 'with': median(with_info),
                'ratio': median(with_info) / median(without),
                'pair_min': min(pair_ratios), 'pair_max': max(pair_ratios),
                'spread_without': max(without) / min(without) - 1,
                'spread_with': max(with_info) / min(with_info) - 1,
            })
    return rows


def camera_info_table(add, comparison):
    rows = camera_info_rows(comparison)
    loads = comparison['loads']
    add(f"Runs from {comparison['started']} to {comparison['finished']}; 1-minute load "
        f'{min(loads):.2f} to {max(loads):.2f} over the runs ({loads[0]:.2f} before the '
        f'first, {loads[-1]:.2f} after the last).')
    add('')
    add('| size | subscribers | alloc + copy | without (as before) | with camera_info and '
        'diagnostics | difference | ratio | ratio per pair (min - max) | pairs over '
        f'{INFO_RATIO}x | run-to-run spread without / with | at most {INFO_RATIO}x |')
    add('|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|')
    for r in rows:
        base = fmt_ns(r['base']) if r['base'] else '—'
        diff = r['with'] - r['without']
        add(f"| {r['size']} | {r['subscribers']} | {base} | {fmt_ns(r['without'])} | "
            f"{fmt_ns(r['with'])} | {'-' if diff < 0 else '+'}{fmt_ns(abs(diff))} | "
            f"{r['ratio']:.3f}x | {r['pair_min']:.3f}x - {r['pair_max']:.3f}x | "
            f"{r['pairs_over']} of {r['pairs']} | "
            f"{100 * r['spread_without']:.0f} % / {100 * r['spread_with']:.0f} % | "
            f"{'yes' if r['pairs_over'] == 0 else '**no**'} |")
    add('')


def camera_info_section(add, comparison, tuned=None):
    """Add the section of the camera path with camera_info and diagnostics."""
    pairs = max((r['pairs'] for r in camera_info_rows(comparison)), default=0)
    add('### Camera path with camera_info and diagnostics')
    add('')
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
    if comparison.get('quick'):
        add('**Quick run (--quick): one pair, short runs, numbers not for reporting.**')
        add('')
    camera_info_table(add, comparison)
    if tuned:
        add(f'The same with `GLIBC_TUNABLES={MALLOC_TUNABLES}` (frames from one heap that '
            'the process keeps, as above):')
        add('')
        camera_info_table(add, tuned)


INFO_TARGET = 'camera path with camera_info and diagnostics'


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
        add(f"| {INFO_TARGET}, {size}: at most {INFO_RATIO}x today's | {text} | "
            f"{'yes' if ok else '**no**'} |")


def section_start(add, heading, note):
    """Add a section's heading and, for a section measured alone, its note."""
    add(heading)
    add('')
    if note:
        add(note)
        add('')


def splice_section(path, section, targets, target_prefix, after_prefixes):
    """
    Replace one section and its target rows in an existing report.

    The target rows starting with `| target_prefix,` go after the last target
    row that starts with one of after_prefixes; the section replaces the one
    of its heading (its first line), else goes before the viewer's section of
    the real ROS 2 lane. The rest of the report stays as its own run wrote it.
    """
    with open(path) as f:
        lines = f.read().split('\n')
    lines = [line for line in lines if not line.startswith(f'| {target_prefix},')]
    try:
        start = lines.index('## Targets')
        header = lines.index('|---|---|---|', start)
    except ValueError:
        raise RuntimeError(f'{path} has no targets table to add to')
    at = header + 1
    for i in range(header + 1, len(lines)):
        if not lines[i].startswith('|'):
            break
        if lines[i].startswith(tuple(after_prefixes)):
            at = i + 1
    lines[at:at] = targets

    heading = section[0]
    if heading in lines:
        begin = lines.index(heading)
        end = next((i for i in range(begin + 1, len(lines))
                    if lines[i].startswith('### ') or lines[i].startswith('## ')), len(lines))
    else:
        try:
            lane = lines.index('## Real ROS 2 Humble lane')
            begin = end = lines.index('### Viewer: image_callback per image', lane)
        except ValueError:
            raise RuntimeError(f'{path} has no real ROS 2 lane to add the section to')
    lines[begin:end] = section
    with open(path, 'w') as f:
        f.write('\n'.join(lines))
    return '\n'.join(targets + [''] + section)


def splicer(write_section, write_target_rows, target_prefix, after_prefixes=()):
    """
    Return splice(path, runs, note) for the section one --only measurement writes.

    write_section(add, runs, note) writes the section; write_target_rows(add,
    runs), when given, its rows of the targets table, each starting with
    `| target_prefix,` (see splice_section for where they go).
    """
    def splice(path, runs, note):
        section, targets = [], []
        write_section(section.append, runs, note)
        if write_target_rows:
            write_target_rows(targets.append, runs)
        return splice_section(path, section, targets, target_prefix, list(after_prefixes))
    return splice


def splice_camera_info(path, comparison, tuned=None):
    """Replace the camera_info section and its target rows in an existing report."""
    section, targets = [], []
    camera_info_section(section.append, comparison, tuned)
    camera_info_target_rows(targets.append, comparison, tuned)
    return splice_section(path, section, targets, INFO_TARGET,
                          ['| camera path with one subscriber,'])


# ---------------------------------------------------------------- deep pixels

DEEP_TARGET = '12-bit frames published in ROS 16-bit encodings (deep_pixel_encoding ros16)'
DEEP_RATIO = 2.0


def run_deep_pixels(build, env, quick):
    """Per run, the frame callback's median time of each DeepPixels benchmark (ns)."""
    runs = []
    for run in range(1 if quick else REPEATS):
        log(f'  run {run + 1}: the 12-bit frames as the camera sends them and as ros16')
        times, _ = run_frame_cost(build, quick, env, name_filter='^DeepPixels_')
        runs.append(times)
    return runs


def deep_pixels_rows(runs):
    """Per frame: the times of both modes per run and their ratio per run."""
    rows = []
    for index, name in enumerate(('2448x2048 Mono12Packed', '2448x2048 Mono12')):
        camera = [r[f'DeepPixels_Camera/{index}/real_time'] for r in runs]
        ros16 = [r[f'DeepPixels_Ros16/{index}/real_time'] for r in runs]
        rows.append({'frame': name, 'camera': camera, 'ros16': ros16,
                     'ratios': [b / a for a, b in zip(camera, ros16)]})
    return rows


def deep_pixels_section(add, runs, note=None):
    """Add the section of the 10- and 12-bit formats published as ros16."""
    section_start(add, "### 10- and 12-bit formats in ROS's 16-bit encodings", note)
    add('`ImageCallback` called back to back on a camera node with no camera and no '
        'subscriber (intra-process on), wall time per frame, for a 2448x2048 frame of '
        'Mono12Packed (two pixels in three bytes) and of Mono12 (one 16-bit word a pixel): '
        "with `deep_pixel_encoding` `camera` the frame's bytes are copied as they are; with "
        '`ros16` they are unpacked into 16-bit samples at the top of their words (one pass '
        'over the frame, after the message buffer is sized, which zero-fills it). Each run is '
        'a fresh process giving the median of its repetitions; ratio = ros16 / camera in the '
        'same run.')
    add('')
    add('| frame | camera (µs) | ros16 (µs) | ratio per run |')
    add('|---|---|---|---|')
    for r in deep_pixels_rows(runs):
        add(f"| {r['frame']} | {spread([t / 1e3 for t in r['camera']], '{:.0f}')} | "
            f"{spread([t / 1e3 for t in r['ros16']], '{:.0f}')} | "
            f"{', '.join(f'{x:.2f}x' for x in r['ratios'])} |")
    add('')


def deep_pixels_target_rows(add, runs):
    """One target row per frame: ros16 at most DEEP_RATIO times the copy in every run."""
    for r in deep_pixels_rows(runs):
        ok = max(r['ratios']) <= DEEP_RATIO
        add(f"| {DEEP_TARGET}, {r['frame']}: at most {DEEP_RATIO:.0f}x the copy of the "
            f"camera's bytes | {spread(r['ratios'])} | {'yes' if ok else '**no**'} |")


# Replaces the deep-pixels section and its target rows in an existing report.
splice_deep_pixels = splicer(deep_pixels_section, deep_pixels_target_rows, DEEP_TARGET,
                             ['| camera path with one subscriber,', f'| {INFO_TARGET},'])


def only_preconditions(verb, real_build, real_error):
    """RESULTS.md's path for an --only run, or None (and why) when it cannot run."""
    if not real_build:
        print(f'run_bench.py: --only {verb} needs the real ROS 2 lane: {real_error}',
              file=sys.stderr)
        return None
    path = os.path.join(HERE, 'RESULTS.md')
    if not os.path.exists(path):
        print(f'run_bench.py: --only {verb} adds to an existing {path}: run the whole '
              'benchmark first', file=sys.stderr)
        return None
    return path


# ---------------------------------------------------------------- image buffers

BUFFERS_TARGET = 'one process, allocator tuned, 640x480 Mono8 at 2000 fps'
BUFFERS_HEADING = '### Image buffers against stalls: 640x480 at 2000 fps'
# 50 ms of frames at 2000 fps: above the 14-33 ms stalls of the grab thread
# measured on this kind of machine; the simulated SDK takes at most 100.
BUFFERS_MANY = 100


def run_buffers(build, env, quick):
    """Per run, the pipeline with 10 and with BUFFERS_MANY image buffers, alternating."""
    seconds = 2.0 if quick else 10.0
    runs = []
    for run in range(1 if quick else REPEATS):
        log(f'  run {run + 1}: 640x480 Mono8 at 2000 fps, 10 and {BUFFERS_MANY} image buffers')
        runs.append({n: run_pipeline(build, env, 0, 2000, seconds, tunables=MALLOC_TUNABLES,
                                     buffers=n)
                     for n in (10, BUFFERS_MANY)})
    return runs


def buffers_section(add, runs, note=None):
    """Add the section of the SDK's image buffers against stalls of the machine."""
    section_start(add, BUFFERS_HEADING, note)
    add('The pipeline (simulated camera, camera component, viewer in one process, '
        'intra-process on, allocator tuned), 10 s after a 1 s warm-up, with the '
        f'`image_buffers` default of 10 (5 ms of frames) and with {BUFFERS_MANY} '
        f'({BUFFERS_MANY / 2:.0f} ms), alternating in each run. Camera-side: frames the camera '
        'made while all its buffers were taken (the grab thread held up longer than the '
        'buffers last). Pipeline: frames published but never counted by the viewer, whose '
        'keep-last 10 subscription (its QoS as specified) drops the oldest when the executor '
        'falls behind.')
    add('')
    add('| image buffers | camera-side lost, per run | lost in the pipeline, per run | grab '
        'thread woken late, longest | peak RSS over idle (frames) | CPU |')
    add('|---:|---|---|---|---|---|')
    for n in (10, BUFFERS_MANY):
        rows = [run[n] for run in runs]
        add(f"| {n} | {', '.join(str(r['camera_dropped']) for r in rows)} | "
            f"{', '.join(str(r['pipeline_lost']) for r in rows)} | "
            f"{spread([r['grab_longest_wake_delay_us'] / 1e3 for r in rows], '{:.1f} ms')} | "
            f"{spread([r['peak_over_idle_frames'] for r in rows], '{:.1f}')} | "
            f"{spread([100 * r['cpu_cores'] for r in rows], '{:.0f} %')} |")
    add('')


def buffers_target_rows(add, runs):
    """Add the target row: no camera-side loss with BUFFERS_MANY buffers in every run."""
    rows = [run[BUFFERS_MANY] for run in runs]
    ok = all(r['camera_dropped'] == 0 for r in rows)
    add(f'| {BUFFERS_TARGET}, {BUFFERS_MANY} image buffers: no camera-side loss over 10 s | '
        f"camera-side {', '.join(str(r['camera_dropped']) for r in rows)}; pipeline "
        f"{', '.join(str(r['pipeline_lost']) for r in rows)} | {'yes' if ok else '**no**'} |")


# ---------------------------------------------------------------- launch file's cost

LAUNCH_COST_TARGET = 'one camera through the launch file'
LAUNCH_COST_HEADING = '### One camera across processes, as the launch file starts it'


def launch_cost_section(add, results, note=None):
    """Add the section of one camera across processes, by middleware and profile."""
    section_start(add, LAUNCH_COST_HEADING, note)
    add('`ros2 launch lumo_camera lumo_camera.launch.py viewer:=false` with its defaults (the '
        "simulated 1280x1024 Mono8 camera at the shipped parameters' 100 fps, allocator "
        'tuned), `middleware_profile:=false` or `true`, and a C++ subscriber '
        "(`lumo_bench_subscriber`, reliable, glibc's default allocator) in another process "
        'with the same profile or none; loopback, `ROS_LOCALHOST_ONLY=1`; 10 s after a 5 s '
        'warm-up; the four configurations in turn in each of the runs. Delivered = frames '
        "the subscriber received in the window per second; the camera's rate is its own "
        'report.')
    add('')
    add("| middleware | profile | delivered of the camera's fps | camera process CPU | "
        'camera process resident, end (peak) | subscriber CPU |')
    add('|---|---|---|---|---|---|')
    groups = {}
    for r in results:
        groups.setdefault((r['name'], r['profile']), []).append(r)
    for (name, profile), rows in groups.items():
        delivered = ', '.join(f"{r['delivered_fps']:.1f} of {r['camera_fps']:.0f}" for r in rows)
        resident = ', '.join(f"{r['camera_rss_mb']:.0f} ({r['camera_peak_mb']:.0f}) MB"
                             for r in rows)
        add(f"| {name} | {'with' if profile else 'without'} | {delivered} | "
            f"{spread([100 * r['camera_cpu'] for r in rows], '{:.0f} %')} | {resident} | "
            f"{spread([100 * r['subscriber_cpu'] for r in rows], '{:.0f} %')} |")
    add('')


# ---------------------------------------------------------------- the peer

PEER_TARGET = 'beside image_publisher'
PEER_HEADING = '### Beside a peer: the camera and image_publisher, each into the viewer'
# (size index of peer.cpp, its name, rate): image_publisher's timer period is
# a whole number of milliseconds (1000 / rate, truncated), so every rate
# divides 1000.
PEER_SIZES = [(0, '640x480 BGR8', 200), (1, '1280x1024 BGR8', 200),
              (2, '1920x1080 BGR8', 100), (3, '2448x2048 BGR8', 50)]
PEER_ALLOCATORS = [('allocator tuned', MALLOC_TUNABLES), ("glibc's defaults", None)]


def write_ppm(path, width, height):
    """Write a binary 8-bit RGB image (a gradient) that image_publisher reads with OpenCV."""
    row = bytes((x * 3 + c) % 256 for x in range(width) for c in range(3))
    with open(path, 'wb') as f:
        f.write(b'P6 %d %d 255\n' % (width, height))
        for y in range(height):
            f.write(row[y % 3:] + row[:y % 3])


def run_peer_one(build, env, source, size, fps, seconds, tunables, image):
    exe = os.path.join(build, 'bench', 'lumo_bench_peer')
    args = [exe, '--source', source, '--size', str(size), '--fps', str(fps),
            '--seconds', str(seconds), '--warmup', '2', '--image', image]
    return run_json(args, env, tunables, seconds + 90)


def run_peer(build, env, quick):
    """
    Per run, each allocator and size: the camera, then image_publisher.

    Returns [{'allocator', 'size', 'pairs': [{'camera': result, 'image_publisher': result}]}],
    each pair of the first allocator also with 'sdk': the simulated SDK alone.
    """
    seconds = 3.0 if quick else 10.0
    results = {}
    with tempfile.TemporaryDirectory(prefix='lumo_peer_') as tmp:
        images = {}
        for index, name, _ in PEER_SIZES:
            width, height = (int(v) for v in name.split()[0].split('x'))
            images[index] = os.path.join(tmp, f'{width}x{height}.ppm')
            write_ppm(images[index], width, height)
        for run in range(1 if quick else REPEATS):
            for allocator, tunables in PEER_ALLOCATORS:
                for index, name, fps in PEER_SIZES:
                    pair = {}
                    # Alternating which goes first, so that neither takes
                    # the quieter half of the machine's minute every time.
                    order = ('camera', 'image_publisher')
                    order = order if run % 2 == 0 else order[::-1]
                    # The simulated SDK alone (it allocates nothing per frame:
                    # once, with the first allocator).
                    if tunables == PEER_ALLOCATORS[0][1]:
                        order += ('sdk',)
                    for source in order:
                        r = run_peer_one(build, env, source, index, fps, seconds, tunables,
                                         images[index])
                        pair[source] = r
                        log(f'  run {run + 1}, {allocator}, {name} at {fps} fps, {source}: '
                            f"delivered {r['delivered_fps']:.1f} fps, CPU "
                            f"{100 * r['cpu_cores']:.1f} %, {r['cpu_us_per_frame']:.0f} µs per "
                            f"frame, {r['cpu_us_per_mb']:.0f} µs per MB, "
                            f"{r['page_faults_per_frame']:.0f} page faults per frame")
                    results.setdefault((allocator, name), []).append(pair)
    # A list, so that the whole run's record of every figure can be JSON.
    return [{'allocator': allocator, 'size': name, 'pairs': pairs}
            for (allocator, name), pairs in results.items()]


def peer_section(add, results, note=None):
    """Add the section of the camera against image_publisher."""
    section_start(add, PEER_HEADING, note)
    add('One process as a container hosts components (one single-threaded executor, '
        'intra-process on): the viewer and either the camera component on the simulated '
        "camera or ROS's `image_publisher` component (loaded through its component factory, "
        '"filename" set through its parameter service as its executable sets it) publishing an '
        'image file of the same size at the same rate, both BGR8 (image_publisher publishes '
        '`bgr8` whatever the file). The first image of each run is checked for size and '
        'encoding. 10 s after a 2 s warm-up; camera and peer in turn, at each size, with each '
        "allocator, in each of the runs. CPU is the whole process's (the viewer included, the "
        "simulated camera's own frame making charged to the camera); per MB is per MB "
        'delivered to the viewer; page faults are the minor faults of the process per '
        'delivered frame (a fresh frame-sized allocation faults in its pages one by one, 4 KiB '
        'each).')
    add('')
    add('Every cell holds the runs in turn, camera / peer in each.')
    add('')
    add('| allocator | frame | rate | delivered fps | CPU per frame | CPU per MB | camera / '
        'peer per MB | page faults per frame |')
    add('|---|---|---:|---|---|---|---|---|')
    for row in results:
        allocator, name, pairs = row['allocator'], row['size'], row['pairs']
        fps = pairs[0]['camera']['fps_requested']

        def both(key, fmt):
            # Each run's camera / peer figures, run after run.
            return ', '.join(f"{fmt.format(p['camera'][key])} / "
                             f"{fmt.format(p['image_publisher'][key])}" for p in pairs)
        ratios = ', '.join(
            f"{p['camera']['cpu_us_per_mb'] / p['image_publisher']['cpu_us_per_mb']:.2f}"
            for p in pairs)
        add(f"| {allocator} | {name} | {fps:.0f} fps | {both('delivered_fps', '{:.0f}')} | "
            f"{both('cpu_us_per_frame', '{:.0f}')} µs | {both('cpu_us_per_mb', '{:.0f}')} µs | "
            f"{ratios} | {both('page_faults_per_frame', '{:.0f}')} |")
    add('')
    sdk_rows = [row for row in results if all('sdk' in p for p in row['pairs'])]
    if sdk_rows:
        add('The simulated SDK alone (`--source sdk`: the first camera opened and set up with '
            "the camera component's calls and values, streaming to an image callback that "
            'only counts, the viewer idle in the process), CPU per frame, runs in turn: ' +
            '; '.join(f"{row['size']} at {row['pairs'][0]['sdk']['fps_requested']:.0f} fps "
                      + ', '.join(f"{p['sdk']['cpu_us_per_frame']:.0f}" for p in row['pairs'])
                      + ' µs' for row in sdk_rows) + '.')
        add('')
    for line in peer_misses(results):
        add(line)
        add('')


def peer_misses(results):
    """
    Say, for each size where the camera was not below the peer, what its runs measured.

    The per-frame CPU of both there, the simulated SDK's own share where it was
    measured, and how far either moved between runs: what a reader needs to
    tell a cost of the camera from the machine's spread.
    """
    lines = []
    for row in results:
        pairs = row['pairs']
        missed = [i for i, p in enumerate(pairs)
                  if not p['camera']['cpu_us_per_mb'] < p['image_publisher']['cpu_us_per_mb']]
        if not missed:
            continue

        def per_frame(source, runs):
            return ', '.join(f"{pairs[i][source]['cpu_us_per_frame']:.0f}" for i in runs)

        def moved(source):
            values = [p[source]['cpu_us_per_frame'] for p in pairs]
            return max(values) / min(values) if min(values) > 0 else float('inf')
        runs_text = ('run ' if len(missed) == 1 else 'runs ') + ', '.join(
            str(i + 1) for i in missed)
        text = (f"Not below the peer: {row['size']}, {row['allocator']}, "
                f'{runs_text}. Per frame the camera spent {per_frame("camera", missed)} µs '
                f'and the peer {per_frame("image_publisher", missed)} µs')
        if all('sdk' in pairs[i] for i in missed):
            text += f', the simulated SDK alone {per_frame("sdk", missed)} µs'
        text += (f"; between the runs of this size the camera's CPU per frame moved by up to "
                 f"{moved('camera'):.1f}x and the peer's by {moved('image_publisher'):.1f}x.")
        lines.append(text)
    return lines


def peer_target_rows(add, results):
    """Add the target rows: the camera spends less CPU per delivered MB at every size."""
    for row in results:
        allocator, name, pairs = row['allocator'], row['size'], row['pairs']
        fps = pairs[0]['camera']['fps_requested']
        ratios = [p['camera']['cpu_us_per_mb'] / p['image_publisher']['cpu_us_per_mb']
                  for p in pairs]
        ok = all(0 < r < 1.0 for r in ratios)
        add(f'| {PEER_TARGET}, {allocator}, {name} at {fps:.0f} fps: camera CPU per delivered '
            f"MB below image_publisher's | camera / peer {spread(ratios)} | "
            f"{'yes' if ok else '**no**'} |")


# Replaces the peer section and its target rows in an existing report.
splice_peer = splicer(peer_section, peer_target_rows, PEER_TARGET,
                      ['| one process, allocator tuned, 640x480'])


# ---------------------------------------------------------------- rosbag2

ROSBAG_TARGET = 'ros2 bag record'
ROSBAG_HEADING = '### Recording with rosbag2'


def run_rosbag(build, env, quick):
    """Per middleware with its shipped profile: the sweep of rosbag_record."""
    seconds = 3.0 if quick else 10.0
    middlewares = [
        ('Cyclone DDS, `config/cyclonedds.xml`',
         dict(env, RMW_IMPLEMENTATION='rmw_cyclonedds_cpp', CYCLONEDDS_URI='file://' + PROFILE)),
        ('Fast DDS, `config/fastdds.xml`',
         dict(env, RMW_IMPLEMENTATION='rmw_fastrtps_cpp',
              FASTRTPS_DEFAULT_PROFILES_FILE=FASTDDS_PROFILE)),
    ]
    results = []
    for name, mw_env in middlewares:
        log(f'== ros2 bag record, {name}')
        runs = rosbag_record.sweep(build, mw_env, seconds, log, repeats=1 if quick else REPEATS,
                                   warmup=2.0 if quick else 5.0, host_tunables=MALLOC_TUNABLES)
        results.append((name, runs))
    return results


def rosbag_section(add, results, note=None):
    """Add the section of what ros2 bag record keeps."""
    section_start(add, ROSBAG_HEADING, note)
    add("The camera in one process (`lumo_bench_camera_host`, as in the launch file's "
        'container: intra-process on, allocator tuned) and `ros2 bag record -o DIR '
        f'{rosbag_record.TOPIC}` in another, as a user starts it (sqlite3 storage, no '
        "compression, glibc's default allocator), both with the middleware's shipped profile, "
        'loopback, `ROS_LOCALHOST_ONLY=1`. The recorder starts first; the camera waits until '
        'it has matched, streams a warm-up, then the window measured; the recorder then gets '
        'SIGINT. Kept = frames published in the window whose stamp is in the bag. Three runs at '
        'each rate, from below; a size stops at the first rate with a loss. Recorder CPU is its '
        "process's over the window; disk = one flushed 512 MB sequential write to the same "
        'folder right after the run.')
    add('')
    add('| middleware | frame | rate | kept of published, per run | recorder CPU | camera CPU '
        '| images | disk | UDP receive-buffer errors | limited by |')
    add('|---|---|---:|---|---|---|---|---|---|---|')
    for name, runs in results:
        by_rate = {}
        for r in runs:
            by_rate.setdefault((r['size'], r['fps_requested']), []).append(r)
        for (size, fps), group in by_rate.items():
            causes = sorted({rosbag_record.limit(r) for r in group} - {''})
            kept = ', '.join(f"{r['kept']} of {r['published']}" for r in group)
            add(f'| {name} | {size} | {fps:g} fps | {kept} | '
                f"{spread([100 * r['recorder_cpu'] for r in group], '{:.0f} %')} | "
                f"{spread([100 * r['host_cpu'] for r in group], '{:.0f} %')} | "
                f"{spread([r['image_mbps'] for r in group], '{:.0f} MB/s')} | "
                f"{spread([r['disk_mbps'] for r in group], '{:.0f} MB/s')} | "
                f"{', '.join(str(r['udp_rcvbuf_errors']) for r in group)} | "
                f"{'; '.join(causes) or '-'} |")
    add('')
    for name, runs in results:
        best = {}
        for r in runs:
            best.setdefault(r['size'], {}).setdefault(r['fps_requested'], []).append(r)
        for size, rates in best.items():
            whole = [fps for fps, group in rates.items() if all(r['lost'] == 0 for r in group)]
            if whole:
                add(f'- {name}, {size}: every frame kept in every run up to {max(whole):g} fps.')
            else:
                add(f'- {name}, {size}: no rate measured kept every frame in every run.')
    add('')


# Replaces the rosbag2 section of an existing report (it has no target rows).
splice_rosbag = splicer(rosbag_section, None, ROSBAG_TARGET)


def only_run(verb, real_build, real_env, quick, real_error, heading, measure, splice):
    """
    Run one --only measurement and splice its section into RESULTS.md.

    measure(env) returns the runs; splice(path, runs, note) writes them into
    the report and returns the text written.
    """
    path = only_preconditions(verb, real_build, real_error)
    if path is None:
        return 1
    load_before = load1() if quick else wait_for_quiet_machine()
    log(f'1-minute load {load_before:.2f}')
    log(f'== {heading}')
    runs = measure(real_lane_env(real_env))
    # Every figure measured, beside the build, for a section written again.
    with open(os.path.join(real_build, 'bench', f'only_{verb}.json'), 'w') as f:
        json.dump(runs, f, default=str)
    when = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
    note = (f'Measured alone (`scripts/bench --only {verb}`) on '
            f'{when}, 1-minute load {load_before:.2f} before the run and {load1():.2f} after; '
            'the rest of this report is of its own run.')
    text = splice(path, runs, note)
    print()
    print(text)
    log(f'\nUpdated the {verb} section of {path}')
    return 0


# Replaces the image-buffers section and its target row in an existing report.
splice_buffers = splicer(buffers_section, buffers_target_rows, BUFFERS_TARGET,
                         ['| one process, allocator tuned, 640x480'])


# Replaces the launch-cost section of an existing report (it has no target rows).
splice_launch_cost = splicer(launch_cost_section, None, LAUNCH_COST_TARGET)


# The sections only `--only` measures, with their target rows: a whole run
# keeps them from the report it replaces, each with the note of when it was
# measured, instead of dropping them.
ONLY_SECTIONS = [
    (BUFFERS_HEADING, BUFFERS_TARGET, ['| one process, allocator tuned, 640x480']),
    (PEER_HEADING, PEER_TARGET, ['| one process, allocator tuned, 640x480']),
    (ROSBAG_HEADING, ROSBAG_TARGET, []),
    (LAUNCH_COST_HEADING, LAUNCH_COST_TARGET, []),
]


def carry_over_only_sections(path, earlier):
    """Splice the --only sections of the earlier report into the new one at path."""
    old = earlier.split('\n')
    with open(path) as f:
        new = f.read().split('\n')
    kept = []
    for heading, target_prefix, after_prefixes in ONLY_SECTIONS:
        if heading not in old or heading in new:
            continue
        begin = old.index(heading)
        end = next((i for i in range(begin + 1, len(old))
                    if old[i].startswith('### ') or old[i].startswith('## ')), len(old))
        targets = [line for line in old if line.startswith(f'| {target_prefix},')]
        splice_section(path, old[begin:end], targets, target_prefix, after_prefixes)
        kept.append(heading)
    return kept


def latency_table(add, rows):
    add('| size | fps | latency samples | p50 | p99 | max | frame period |')
    add('|---|---:|---:|---:|---:|---:|---:|')
    for r in rows:
        if r['probe']:
            add(f"| {r['size']} | {r['fps_requested']:.0f} | {r['latency_samples']} | "
                f"{r['latency_p50_us']:.0f} µs | {r['latency_p99_us']:.0f} µs | "
                f"{r['latency_max_us']:.0f} µs | {1e6 / r['fps_requested']:.0f} µs |")
    add('')


def lane_sections(add, lane, real):
    """Add the one-process measurements of one lane (## level 3 headings and below)."""
    times = lane['times']
    add('### Camera path: ImageCallback per frame')
    add('')
    add('Entry of `LumoCameraNode::ImageCallback` to the return of `publish`, called directly on '
        'a camera node with no camera (empty simulated world), intra-process on. Baseline: '
        "`std::vector<uint8_t>` built from the frame's bytes (one allocation, one copy). Median "
        'wall time per frame of 5 repetitions in each run of the program, and the median of '
        f"that over {len(lane['times_runs'])} runs, each in a fresh process; ratio = time / "
        'baseline of the same size and run, shown as minimum / median / maximum over the runs. '
        "memcpy: one copy into a buffer that is already resident, the machine's memory "
        'bandwidth. `ImageCallback` builds the message on the heap and hands its ownership to '
        '`publish`: with no subscriber it is freed, with one subscriber that takes ownership (the '
        'viewer) it is moved to it, so both columns hold one copy of the frame. The benchmark '
        "calls `ImageCallback` back to back, faster than any camera, so the viewer's queue (keep "
        "last 10) is full and frames are freed on the executor's thread while the next are made.")
    add('')
    if lane.get('times_tuned_runs'):
        add(f'With `GLIBC_TUNABLES={MALLOC_TUNABLES}` (see below), as the launch file sets it; '
            'the target rows judge these:')
        add('')
        camera_path_table(add, lane['times_tuned_runs'])
        add("With glibc's default allocator (informative, see the targets section):")
        add('')
    camera_path_table(add, lane['times_runs'])
    if lane.get('camera_info'):
        camera_info_section(add, lane['camera_info'], lane.get('camera_info_tuned'))
    if lane.get('deep_pixels'):
        deep_pixels_section(add, lane['deep_pixels'])
    if lane.get('peer'):
        peer_section(add, lane['peer'])
    if lane.get('buffers'):
        buffers_section(add, lane['buffers'])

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

    add('### End to end: simulated camera -> camera component -> viewer, one process')
    add('')
    add('Both components created with `use_intra_process_comms` true and spun by one '
        'single-threaded executor on its own thread, as `component_container` does without '
        '`--multi-threaded`. Each row is a fresh process: the camera component is created, '
        'streams one second of warm-up (reported apart: the heap grows to its working set '
        'and every new frame buffer pays its first page faults), then the window measured '
        '(3 s in the sweep, 10 s elsewhere). produced = frames the simulated camera '
        'handed to `ImageCallback` (`camera_sim::frames_delivered()`); camera-side drops = frames '
        'the camera made while all 10 of its image buffers were taken '
        "(`camera_sim::frames_dropped()`); delivered = the sum of the viewer's own "
        '`=== VIEWER RECEIVED FPS ... (frames: N ...)` lines, caught by an rcutils output '
        "handler; pipeline losses = produced - delivered (frames dropped from the viewer's "
        "keep-last-10 queue; counted over the whole run, as the viewer's lines do not follow the "
        'window, and charged to the window). Camera-side drops and pipeline losses together are '
        'the frames lost. CPU = user + system seconds of the process per second of streaming. '
        'Peak RSS = VmHWM at the end (warm-up included) minus VmHWM before the camera component '
        'was created, in MB and in frames of that size. Idle thread woken late: a thread of '
        'the same process that only sleeps 1 ms at a time over the window; its longest late '
        'wake-up, and how often it was late by more than 10 frame periods (as long as the '
        "simulated camera's 10 image buffers last at that rate): in such a gap no thread was "
        'run on time, whatever it does. CPU steal: time the hypervisor gave this virtual '
        "machine's CPUs to others over the window (/proc/stat). Grab thread: the simulated "
        "camera's thread that hands frames to `ImageCallback`, its longest callback (the "
        'camera path, publish included) and the longest it was woken after its next frame was '
        'due; frames are dropped when either lasts 10 frame periods.')
    add('')
    add('#### Sweep (short runs)')
    add('')
    add(PIPELINE_HEADER)
    for r in lane['sweep']:
        add(pipeline_row(r))
    add('')
    add('#### Highest rate without loss (confirmed over 10 s)')
    add('')
    add(PIPELINE_HEADER)
    for name, r in lane['best']:
        add(pipeline_row(r) if r else f'| {name} | none of the swept rates | | | | | | | | | | |')
    add('')
    probe_text = (
        'Without and with the latency probe. Latency: `header.stamp` is set at the start of '
        "`ImageCallback` from the node clock (system time), i.e. when the SDK's callback begins; "
        'the probe is one more subscription (a const shared pointer callback, in the same '
        'executor, like a third component) that reads the system clock when its callback starts. '
        "The figure is the time from the SDK's callback to the frame's callback in the executor. "
        "Time a frame waited in the camera's buffers before the SDK's callback is not in it "
        '(that shows as camera-side drops). The probe costs one more copy of each frame: with '
        'two subscribers one of which takes ownership, the other gets a copy of its own.')
    tuned_text = (
        f'The same runs with `GLIBC_TUNABLES={MALLOC_TUNABLES}` in the environment: frames '
        'up to 32 MB come from one heap (one arena for all threads) instead of fresh '
        'mappings, and freed frames stay with the process instead of being returned to the '
        'kernel after each frame, so the copies stop paying a page fault per 4 KiB.')
    for title, text, rows in (
            ('At the target rates (10 s)', probe_text, lane['targets']),
            ('At the target rates with the allocator tuned (10 s)', tuned_text,
             lane['targets_tuned'])):
        add(f'#### {title}')
        add('')
        add(text)
        add('')
        add(PIPELINE_HEADER)
        for r in rows:
            add(pipeline_row(r))
        add('')
        latency_table(add, rows)
    if lane.get('stalls'):
        stall_section(add, lane)
    if lane.get('targets_profile'):
        add('#### One process with the middleware profile set (10 s, allocator tuned)')
        add('')
        add('The target runs without the probe once more with `CYCLONEDDS_URI` naming '
            '`config/cyclonedds.xml`: in one process the frames never reach DDS, so the profile '
            'must change nothing here.')
        add('')
        add(PIPELINE_HEADER)
        for r in lane['targets_profile']:
            add(pipeline_row(r))
        add('')


def stall_section(add, lane):
    """Where the frames of the first size at its target rate go, from the figures measured."""
    stalls = lane['stalls']
    fps = stalls['fps']
    buffers_ms = 10 * 1000.0 / fps
    targets = [r for r in lane['targets_tuned']
               if r['size'] == SIZES[0][0] and not r['probe']
               and 'grab_longest_wake_delay_us' in r]
    groups = [('target runs above', targets),
              (f'SCHED_FIFO {STALL_PRIORITY} (`chrt`)', stalls.get('realtime', [])),
              ('under `perf sched record`', [stalls['perf']] if stalls.get('perf') else []),
              (f"{stalls['lower_fps']} fps", stalls.get('lower', []))]
    add(f'#### Where the frames go at {SIZES[0][0]} and {fps} fps')
    add('')
    add(f'The simulated camera holds 10 image buffers: {buffers_ms:.0f} ms at {fps} fps. A frame '
        'is dropped camera-side when its grab thread has not taken a buffer back by then: '
        'because a callback (the camera path) lasted that long, or because the thread was '
        'woken that late from its wait for the next frame. Every run below is allocator tuned; '
        'each is a fresh process.')
    add('')
    add('| runs | size, fps | lost (camera-side + pipeline) | grab thread: woken late, longest | '
        'grab thread: longest callback | idle thread: woken late, longest | CPU steal |')
    add('|---|---|---:|---:|---:|---:|---:|')
    for label, runs in groups:
        for r in runs:
            add(f"| {label} | {r['size']}, {r['fps_requested']:.0f} | {r['lost']} "
                f"({r['camera_dropped']} + {r['pipeline_lost']}) | "
                f"{r.get('grab_longest_wake_delay_us', -1) / 1e3:.1f} ms | "
                f"{r.get('grab_longest_callback_us', -1) / 1e3:.1f} ms | "
                f"{r.get('sched_max_gap_us', -1) / 1e3:.1f} ms | "
                f"{r.get('steal_ms', -1):.0f} ms |")
    add('')
    at_rate_runs = [r for label, runs in groups[:3] for r in runs]

    def stall_ms(r):
        return max(r['grab_longest_wake_delay_us'], r['grab_longest_callback_us']) / 1e3

    losing = [r for r in at_rate_runs if r['camera_dropped'] > 0]
    clean = [r for r in at_rate_runs if r['camera_dropped'] == 0]
    notes = []
    if losing:
        explained = [r for r in losing if stall_ms(r) >= buffers_ms]
        late = [r for r in losing if r['grab_longest_wake_delay_us'] / 1e3 >= buffers_ms]
        notes.append(
            f'At {fps} fps {len(losing)} of {len(at_rate_runs)} runs dropped frames camera-side. '
            f'In {len(explained)} of them the grab thread was held up for at least the '
            f'{buffers_ms:.0f} ms the buffers last, in {len(late)} by a late wake-up (up to '
            f"{max(r['grab_longest_wake_delay_us'] for r in losing) / 1e3:.1f} ms), "
            'with callbacks '
            f"of at most {max(r['grab_longest_callback_us'] for r in losing) / 1e3:.1f} ms.")
    else:
        notes.append(f'At {fps} fps none of the {len(at_rate_runs)} runs dropped frames '
                     'camera-side.')
    if clean:
        notes.append(f'In the runs without camera-side drops the grab thread was held up at '
                     f'most {max(stall_ms(r) for r in clean):.1f} ms.')
    perf = stalls.get('perf')
    if perf and perf.get('runqueue_max_ms') is not None:
        wake = perf['grab_longest_wake_delay_us'] / 1e3
        queue = perf['runqueue_max_ms']
        if wake > 1.5 * queue:
            notes.append(
                f'Under `perf sched record` the grab thread was woken up to {wake:.1f} ms late, '
                f'while no thread of the process waited longer than {queue:.1f} ms for a CPU '
                'once woken (`perf sched latency`): the time is lost before the wake-up, which '
                "reached the thread late, not by the process's threads queuing behind each other "
                'or behind other programs.')
        else:
            notes.append(
                f'Under `perf sched record` the grab thread was woken up to {wake:.1f} ms late '
                'and '
                f'a thread of the process waited up to {queue:.1f} ms for a CPU once woken '
                '(`perf sched latency`): here the late wake-ups are waits for a CPU.')
    elif stalls.get('perf_error'):
        notes.append(f"No `perf sched` figures: {stalls['perf_error']}.")
    realtime = stalls.get('realtime', [])
    if realtime:
        notes.append(
            f'With every thread at real-time priority (SCHED_FIFO {STALL_PRIORITY}, ahead of '
            'every '
            f'ordinary thread of the machine) the runs lost '
            f"{', '.join(str(r['lost']) for r in realtime)} frames and the grab thread was woken "
            f"up to {max(r['grab_longest_wake_delay_us'] for r in realtime) / 1e3:.1f} ms late.")
    elif stalls.get('realtime_error'):
        notes.append(f"No run at real-time priority: {stalls['realtime_error']}.")
    steal = [r['steal_ms'] for r in at_rate_runs if r.get('steal_ms', -1) >= 0]
    if steal:
        notes.append('The CPU steal the kernel reports over these windows: '
                     f'{max(steal):.0f} ms at most (a hypervisor that does not report steal '
                     'shows 0).')
    lower = stalls.get('lower', [])
    if lower:
        notes.append(
            f"At {stalls['lower_fps']} fps (10 buffers last "
            f"{10 * 1000.0 / stalls['lower_fps']:.0f} ms) "
            f"{len(lower)} run{'s' if len(lower) != 1 else ''} lost "
            f"{', '.join(str(r['lost']) for r in lower)} frames, "
            f'the grab thread held up at most {max(stall_ms(r) for r in lower):.1f} ms.')
    add(' '.join(notes))
    add('')


CROSS_HEADER = (
    '| size | fps | MB/s | received fps | lost (never arrived + camera-side) | '
    'camera-side drops in the warm-up | p50 latency | p99 latency | CPU camera process | '
    'CPU subscriber process | camera process RSS: idle, peak, steady (over idle in frames) | '
    'UDP receive-buffer errors | UDP datagrams received |\n'
    '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')


def ms(us):
    return f'{us / 1e3:.1f} ms' if us >= 0 else '—'


def cross_row(r):
    mbps = r['frame_bytes'] * r['fps_requested'] / 1e6
    return (f"| {r['size']} | {r['fps_requested']} | {mbps:.0f} | {r['received_fps']:.1f} | "
            f"{r['lost']} ({r['missing']} + {r['camera_dropped']}) of "
            f"{r['published'] + r['camera_dropped']} | "
            f"{r['warmup_dropped']} | {ms(r['latency_p50_us'])} | "
            f"{ms(r['latency_p99_us'])} | {100 * r['host_cpu']:.0f} % | "
            f"{100 * r['sub_cpu']:.0f} % | {rss_text(r)} | "
            f"{r['udp_rcvbuf_errors']} | {r['udp_datagrams_in']} |")


def rss_text(r):
    peak, steady = frames_over_idle(r)
    return (f"{r['idle_rss_mb']:.0f}, {r['host_rss_mb']:.0f}, {r['steady_rss_mb']:.0f} MB "
            f'(+{peak:.1f}, +{steady:.1f})')


def first_loss(rows):
    """'SIZE: no loss up to R fps, loses from R2 fps' per size."""
    by_size = {}
    for r in rows:
        by_size.setdefault(r['size'], []).append(r)
    out = []
    for size, rs in by_size.items():
        clean = [r['fps_requested'] for r in rs if r['lost'] == 0]
        losing = [r['fps_requested'] for r in rs if r['lost'] > 0]
        text = f'{size}: '
        if not clean:
            text += f'loses at every rate tried (from {min(losing)} fps)'
        else:
            text += f'no loss up to {max(clean)} fps'
            if losing:
                text += f', loses from {min(losing)} fps'
        out.append(text)
    return '; '.join(out)


PERF_KEY = (
    "How to read these: `pvm_irq_enable` is this virtual machine's kernel re-enabling "
    'interrupts, where the time of page faults and of network soft interrupts lands (next to '
    '`sysmalloc`, `brk`, `munmap`, `unmap_page_range` it is memory handed back to the kernel '
    "and faulted in again), `__memmove` the copies in user space (the camera's copy of the "
    'frame, serialisation, reassembly, deserialisation), `__memset` the deserialiser '
    'zero-filling each new image before the copy, `_copy_from_iter` / `_copy_to_iter` the '
    "kernel's copies into and out of the sockets.")


def perf_tables(add, perf_runs):
    for label, r in perf_runs:
        add(f'perf (`perf record -e cpu-clock`, 3 s of the window), {label}, '
            f"{r['size']} at {r['fps_requested']} fps — symbols with 1 % of the samples or more:")
        add('')
        add('| process | share | object | symbol |')
        add('|---|---:|---|---|')
        for process, rows in r.get('perf', []):
            for share, dso, symbol in rows[:10]:
                add(f'| {process} | {share:.1f} % | `{dso}` | `{symbol[:70]}` |')
        add('')


def cross_sections(add, lane):
    cross = lane['cross']
    add('### Across processes: the camera in one process, a subscriber in another (loopback)')
    add('')
    add('The camera process hosts the camera component as `component_container` does (one '
        'single-threaded executor, `use_intra_process_comms` true, the simulated camera); the '
        "subscriber is a C++ node in a process of its own with the topic's QoS (reliable, keep "
        'last 10), taking each image as a unique pointer. Cyclone DDS, or Fast DDS where the '
        'heading says so, on loopback (`ROS_LOCALHOST_ONLY=1`). Each row is a fresh pair of '
        'processes: the camera process '
        'waits until the subscriber has matched, streams 5 s of warm-up, then the 10 s window. '
        'A tap subscription in the camera process (const shared pointer: it shares the message '
        'the serialiser reads, no copy) records the stamp of every frame published; a frame is '
        'lost when it was published in the window and never reached the subscriber, or when the '
        'camera dropped it because its grab thread was held up (camera-side). Latency: '
        "`header.stamp` (start of `ImageCallback`) to the subscriber's callback, same clock. "
        'CPU: user + system time per second of the window, 100 % = one core. UDP counters: '
        '`/proc/net/snmp` over the run, the machine otherwise idle. Camera process RSS: idle '
        '= peak resident size (VmHWM) with the middleware up, before the camera component is '
        'created; peak = VmHWM at the end of the window; steady = VmRSS at the end of the '
        'window; over idle in frames of that size.')
    add('')
    labels = [
        ('defaults', "Cyclone DDS defaults, glibc's default allocator"),
        ('profile', "with `config/cyclonedds.xml` (`CYCLONEDDS_URI`), glibc's default allocator"),
        ('profile_tuned', 'with `config/cyclonedds.xml` and the allocator tuned in both '
                          f'processes (`GLIBC_TUNABLES={MALLOC_TUNABLES}`)'),
        ('profile_tuned_depth', "as the previous, with the image topic's depth overridden "
                                f'to {OVERRIDE_DEPTH} '
                                f'(`qos_overrides./lumo_camera/image_raw.publisher.depth:='
                                f'{OVERRIDE_DEPTH}`) at the target rates'),
        ('fastdds_tuned', 'Fast DDS (`RMW_IMPLEMENTATION=rmw_fastrtps_cpp`) with its defaults, '
                          'the allocator tuned in both processes'),
        ('fastdds_profile_tuned', 'Fast DDS with `config/fastdds.xml` '
                                  '(`FASTRTPS_DEFAULT_PROFILES_FILE`), the allocator tuned in '
                                  'both processes; idle includes the 32 MiB shared-memory '
                                  'segment the profile maps and touches at start-up'),
    ]
    for key, label in labels:
        if key not in cross:
            continue
        add(f'#### {label[0].upper() + label[1:]}')
        add('')
        add(CROSS_HEADER)
        for r in cross[key]:
            add(cross_row(r))
        add('')
        add(f'Where losses start: {first_loss(cross[key])}.')
        add('')
    if lane.get('cross_repeats'):
        add('#### The target rates, run again')
        add('')
        add('Further runs at the target sizes and rates, each a fresh pair of processes; with '
            'the run of the table above they are the runs the targets judge.')
        add('')
        add(CROSS_HEADER.replace('| size |', '| configuration | size |', 1).replace(
            '|---|', '|---|---|', 1))
        for key, rows in lane['cross_repeats'].items():
            for r in rows:
                add(f'| {key} ' + cross_row(r))
        add('')
    if lane.get('depth_sweep'):
        add("#### The camera process's memory against the topic's depth")
        add('')
        add("Profile and allocator tuned, one run per depth; depth 100 is the topic's own. "
            "Across processes the writer's history holds the last `depth` frames, serialised "
            '(as many at 30 fps, where no reader falls behind), so the memory grows with the '
            "depth; the rest is the simulated camera's 10 image buffers and the frames in "
            'flight.')
        add('')
        add('| depth | lost | p99 latency | camera process RSS: idle, peak, steady (over idle in '
            'frames) |')
        add('|---:|---:|---:|---:|')
        size, fps = cross_process.TARGETS[0]
        default = (at_rate(lane['cross'].get('profile_tuned', []), size, fps)[:1] +
                   at_rate(lane['cross'].get('profile_tuned_depth', []), size, fps)[:1])
        for r in sorted(lane['depth_sweep'] + default, key=lambda x: x['depth'] or 100):
            add(f"| {r['depth'] or 100} | {r['lost']} | {ms(r['latency_p99_us'])} | "
                f'{rss_text(r)} |')
        add('')
    if lane.get('perf'):
        add('#### What limits it')
        add('')
        add(PERF_KEY)
        add('')
        perf_tables(add, lane['perf'])
    add('### Across a 1 Gbit/s link (two network namespaces)')
    add('')
    if lane.get('netns_error'):
        add(f"Not measured: {lane['netns_error']}.")
        add('')
        return
    add('The camera process and the subscriber each in a network namespace of its own, joined by '
        'a veth pair with MTU 1500, each end shaped with `tc qdisc ... tbf rate 1gbit burst 256kb '
        'latency 25ms`: a camera computer and a consumer computer on one GigE link. Cyclone DDS '
        'on the veth ends, unicast discovery of the peer address, allocator tuned in both '
        'processes; otherwise as above. Namespaces are deleted after the run.')
    add('')
    for key, label in (('defaults', 'Cyclone DDS defaults'),
                       ('profile', 'With `config/cyclonedds.xml`')):
        rows = lane['netns'].get(key)
        if rows is None:
            continue
        add(f'#### {label}')
        add('')
        add(CROSS_HEADER)
        for r in rows:
            add(cross_row(r))
        add('')
        add(f'Where losses start: {first_loss(rows)}.')
        add('')


def group_runs(rows, key):
    """Group the runs by key(row), in the order first seen."""
    groups = {}
    for r in rows:
        groups.setdefault(key(r), []).append(r)
    return groups


def frames_over_idle(r):
    """Peak and steady RSS of the camera process over its idle size, in frames."""
    frame_mb = r['frame_bytes'] / 1e6
    return ((r['host_rss_mb'] - r['idle_rss_mb']) / frame_mb,
            (r['steady_rss_mb'] - r['idle_rss_mb']) / frame_mb)


def at_rate(rows, size, fps):
    """Return the runs of size index `size` at `fps`."""
    return [r for r in rows if r['size'] == SIZES[size][0] and r['fps_requested'] == fps]


def cross_target_runs(lane, key):
    """Return the runs of one cross-process configuration at the target sizes and rates."""
    rows = lane.get('cross', {}).get(key, []) + lane.get('cross_repeats', {}).get(key, [])
    return [(SIZES[size][0], fps, at_rate(rows, size, fps))
            for size, fps in cross_process.TARGETS]


def targets_table(add, lane, lane_name):
    def yes(ok):
        return 'yes' if ok else '**no**'
    runs_text = f'{REPEATS} runs' if lane.get('repeats', 1) > 1 else 'one run (--quick)'
    add(f'Every target is judged in {runs_text}, each in a fresh process, and is met only when '
        'every run meets it; the figures are minimum / median / maximum over the runs, or '
        'each run in turn.')
    add('')
    add('| target | measured | met |')
    add('|---|---|---|')
    for r in camera_path_rows(lane.get('times_tuned_runs') or lane['times_runs']):
        if r['bytes'] >= 1000000:
            tuned = 'allocator tuned, ' if lane.get('times_tuned_runs') else ''
            add(f"| camera path with one subscriber, {tuned}{r['size']}: at most "
                f"{ONE_SUBSCRIBER_RATIO}x alloc + copy | {spread(r['one_ratios'])} | "
                f"{yes(max(r['one_ratios']) <= ONE_SUBSCRIBER_RATIO)} |")
    if lane.get('camera_info'):
        camera_info_target_rows(add, lane['camera_info'], lane.get('camera_info_tuned'))
    if lane.get('deep_pixels'):
        deep_pixels_target_rows(add, lane['deep_pixels'])
    groups = group_runs(lane['targets_tuned'], lambda r: (r['size'], r['probe']))
    for (size, probe), runs in groups.items():
        fps = runs[0]['fps_requested']
        period_us = 1e6 / fps
        what = f'one process, allocator tuned, {size} at {fps:.0f} fps'
        if not probe:
            lost = ', '.join(str(r['lost']) for r in runs)
            made = max(r['produced'] + r['camera_dropped'] for r in runs)
            where = ', '.join(f"{r['camera_dropped']} + {r['pipeline_lost']}" for r in runs)
            if all('sched_long_gaps' in r for r in runs):
                where += ('; an idle thread woken more than 10 frame periods late: ' +
                          ', '.join(str(r['sched_long_gaps']) for r in runs) + ' times')
            add(f'| {what}: no loss over 10 s | lost {lost} of about {made} (camera-side + '
                f'pipeline: {where}) | {yes(all(r["lost"] == 0 for r in runs))} |')
            frames = [r['peak_over_idle_frames'] for r in runs]
            add(f'| {what}: peak RSS at most idle + {MAX_FRAMES_OVER_IDLE} frames | '
                f"+{spread(frames, '{:.1f}')} frames | "
                f'{yes(max(frames) <= MAX_FRAMES_OVER_IDLE)} |')
        else:
            p99 = [r['latency_p99_us'] for r in runs]
            add(f'| {what}: p99 latency under one period ({period_us:.0f} µs) | '
                f"{spread(p99, '{:.0f} µs')} (lost {', '.join(str(r['lost']) for r in runs)} "
                f'with the probe) | {yes(max(p99) < period_us)} |')
    for key, label, memory in (
            ('profile', 'shipped profile', False),
            ('profile_tuned', 'shipped profile and allocator tuned', True),
            ('profile_tuned_depth', 'shipped profile, allocator tuned and depth override '
             f'{OVERRIDE_DEPTH}', True)):
        if key not in lane.get('cross', {}) and key not in lane.get('cross_repeats', {}):
            continue
        for name, fps, runs in cross_target_runs(lane, key):
            what = f'across processes, {label}, {name} at {fps} fps'
            if not cross_loss_row(add, what, runs, yes):
                continue
            if memory:
                peaks = [frames_over_idle(r)[0] for r in runs]
                add(f'| {what}: camera process peak RSS at most idle + {MAX_FRAMES_OVER_IDLE} '
                    f"frames | +{spread(peaks, '{:.1f}')} frames (idle "
                    f"{median([r['idle_rss_mb'] for r in runs]):.0f} MB) | "
                    f'{yes(max(peaks) <= MAX_FRAMES_OVER_IDLE)} |')
    fastdds_target_rows(add, lane, yes)
    stalls = lane.get('stalls', {})
    if stalls.get('lower'):
        runs = stalls['lower']
        add(f"| one process, allocator tuned, {runs[0]['size']} at {stalls['lower_fps']} fps "
            "(half the rate, see 'Where the frames go'): no loss over 10 s | "
            f"lost {', '.join(str(r['lost']) for r in runs)} | "
            f"{yes(all(r['lost'] == 0 for r in runs))} |")
    if lane.get('buffers'):
        buffers_target_rows(add, lane['buffers'])
    if lane.get('peer'):
        peer_target_rows(add, lane['peer'])
    add('')
    add(f'Judged on the {lane_name}.')
    add('')
    if lane.get('times_tuned_runs'):
        add("### Informative: the camera path with glibc's default allocator")
        add('')
        add("Not a target: with glibc's defaults every frame is a fresh mapping of the kernel "
            '(frames are larger than its mmap threshold), handed back when the message is freed '
            'on another thread, so each copy pays a page fault per 4 KiB and the time follows '
            "the kernel and the machine's load. The ratio moves from run to run by more than "
            'the limit. The launch file sets the allocator by default.')
        add('')
        add('| size | one subscriber: ratio to alloc + copy (min / median / max) | at most '
            f'{ONE_SUBSCRIBER_RATIO}x in every run |')
        add('|---|---:|---|')
        for r in camera_path_rows(lane['times_runs']):
            if r['bytes'] >= 1000000:
                add(f"| {r['size']} | {spread(r['one_ratios'])} | "
                    f"{'yes' if max(r['one_ratios']) <= ONE_SUBSCRIBER_RATIO else 'no'} |")
        add('')


def cross_loss_row(add, what, runs, yes):
    """Add the no-loss target row of cross-process runs; False when there were none."""
    if not runs:
        add(f'| {what}: no loss over 10 s | not reached (the sweep stopped after two losing '
            'rates) | **no** |')
        return False
    lost = ', '.join(f"{r['lost']} ({r['missing']} + {r['camera_dropped']})" for r in runs)
    add(f'| {what}: no loss over 10 s | lost {lost} of about '
        f"{max(r['published'] + r['camera_dropped'] for r in runs)} (never arrived + "
        f"camera-side) | {yes(all(r['lost'] == 0 for r in runs))} |")
    return True


def fastdds_target_rows(add, lane, yes):
    """Fast DDS with the shipped profile: no loss, and no more memory than Cyclone DDS."""
    if 'fastdds_profile_tuned' not in lane.get('cross', {}):
        return
    cyclone = {name: runs for name, _, runs in cross_target_runs(lane, 'profile_tuned')}
    for name, fps, runs in cross_target_runs(lane, 'fastdds_profile_tuned'):
        what = ('across processes, Fast DDS, shipped profile and allocator tuned, '
                f'{name} at {fps} fps')
        if not cross_loss_row(add, what, runs, yes):
            continue
        theirs = cyclone.get(name) or []
        if theirs:
            peaks = [r['host_rss_mb'] for r in runs]
            over = [frames_over_idle(r)[0] for r in runs]
            add(f'| {what}: camera process peak RSS at most that of Cyclone DDS (profile and '
                'allocator tuned, smallest of its runs: '
                f"{min(r['host_rss_mb'] for r in theirs):.0f} MB) | {spread(peaks, '{:.0f} MB')} "
                f"(+{spread(over, '{:.1f}')} frames over an "
                f"idle of {median([r['idle_rss_mb'] for r in runs]):.0f} MB) | "
                f"{yes(max(peaks) <= min(r['host_rss_mb'] for r in theirs))} |")


def write_report(path, real, standin, load_before, load_after, quick, real_error):
    model, cores = machine()
    lines = []
    add = lines.append
    add('# Benchmark results')
    add('')
    add('Written by `scripts/bench` (bench/run_bench.py); do not edit by hand.')
    add('')
    add(f'- Machine: {model}, {cores} cores (shared), {platform.system()} {platform.release()}')
    add(f"- Date: {time.strftime('%Y-%m-%d %H:%M %Z')}; 1-minute load {load_before:.2f} before "
        f'the run, {load_after:.2f} after')
    add('- Lanes: ' + ('**real ROS 2 Humble** (colcon, Release, rclcpp, Cyclone DDS and Fast DDS '
                       'of the installed Humble) and ' if real else '') +
        'the **ROS 2 stand-in** of this repository (CMake, Release); both on the simulated '
        'camera SDK. Google Benchmark from Debian (its library reports itself as a debug build; '
        'that concerns only its own bookkeeping, not the code measured).')
    floor = memcpy_floor((real or standin)['times_runs'])
    if floor:
        add(f'- Memory bandwidth of this machine (the floor the ratios stand on): {floor:.2f} '
            'GB/s, one copy of a 1280x1024 Mono8 frame into a resident buffer, median of the '
            'runs')
    if real:
        add(f"- Kernel socket-buffer limits during the run: {real['sysctl']}")
    if real_error:
        add(f'- Real ROS 2 lane not measured: {real_error}')
    if quick:
        add('- **Quick run (--quick): every run shortened, numbers not for reporting.**')
    add('')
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
        cross_sections(add, real)
    add('## Stand-in lane')
    add('')
    add('The same one-process benchmarks built against the ROS 2 stand-in, which delivers '
        'in-process only (no DDS), so there is nothing across processes to measure here.')
    add('')
    lane_sections(add, standin, False)
    with open(path, 'w') as f:
        f.write('\n'.join(lines))
    return '\n'.join(lines)


def plot(build, best, targets, targets_tuned, png):
    """Delivered rate and CPU against frame size (gnuplot)."""
    dat = os.path.join(build, 'bench', 'results.dat')
    by_size = {}
    for name, r in best:
        by_size.setdefault(name, {})['best'] = r
    for r in targets:
        if not r['probe']:
            by_size.setdefault(r['size'], {})['target'] = r
    for r in targets_tuned:
        if not r['probe']:
            by_size.setdefault(r['size'], {})['tuned'] = r
    with open(dat, 'w') as f:
        f.write('# MB best_fps best_cpu% target_fps delivered_fps target_cpu% tuned_fps '
                'tuned_cpu% label\n')
        # In order of frame size, so that the lines join neighbours.
        order = sorted(SIZES, key=lambda item: next(
            (r['frame_bytes'] for r in (by_size.get(item[0], {}).values()) if r), 0))
        for name, _ in order:
            entry = by_size.get(name, {})
            best_r, target_r, tuned_r = entry.get('best'), entry.get('target'), entry.get('tuned')
            ref = best_r or target_r or tuned_r
            if ref is None:
                continue
            mb = ref['frame_bytes'] / 1e6

            def val(r, key, scale=1.0):
                return f'{r[key] * scale:.2f}' if r else 'NaN'
            f.write(f"{mb:.3f} {val(best_r, 'delivered_fps')} {val(best_r, 'cpu_cores', 100)} "
                    f"{val(target_r, 'fps_requested')} {val(target_r, 'delivered_fps')} "
                    f"{val(target_r, 'cpu_cores', 100)} {val(tuned_r, 'delivered_fps')} "
                    f"{val(tuned_r, 'cpu_cores', 100)} \"{name}\"\n")
    draw(dat, png)


def draw(dat, png):
    title = 'lumo\\_camera: simulated camera -> camera -> viewer, one process, intra-process'
    script = f"""
set terminal pngcairo size 1000,420 font ',10'
set output '{png}'
set multiplot layout 1,2 title '{title}'
set logscale x
set xlabel 'frame size (MB)'
set grid
set key top right
set logscale y
set ylabel 'frames per second'
set title 'Delivered rate'
plot '{dat}' using 1:2 with linespoints pt 7 title 'highest rate without loss (10 s)', \\
     '' using 1:4 with points pt 6 ps 1.5 title 'target rate', \\
     '' using 1:5 with linespoints pt 5 title 'delivered at the target rate', \\
     '' using 1:7 with linespoints pt 9 title 'same, allocator tuned', \\
     '' using 1:2:9 with labels offset 0,1 font ',8' notitle
unset logscale y
set ylabel 'CPU (% of one core)'
set yrange [0:*]
set title 'CPU of the process'
plot '{dat}' using 1:3 with linespoints pt 7 title 'at the highest rate without loss', \\
     '' using 1:6 with linespoints pt 5 title 'at the target rate', \\
     '' using 1:8 with linespoints pt 9 title 'at the target rate, allocator tuned'
unset multiplot
"""
    subprocess.run(['gnuplot'], input=script, text=True, check=True)


def measure_lane(build, env, quick, real):
    """Every one-process measurement of one lane; with real, also across processes."""
    short_s = 1 if quick else 3
    long_s = 2 if quick else 10
    # The targets are judged on the real lane; the stand-in's runs are one each.
    repeats = 1 if quick or not real else REPEATS
    lane = {'repeats': repeats, 'times_runs': []}
    for run in range(repeats):
        log(f'== Per-frame cost (Google Benchmark), run {run + 1} of {repeats}')
        times, lane['ctx'] = run_frame_cost(build, quick, env)
        lane['times_runs'].append(times)
    lane['times'] = median_times(lane['times_runs'])
    if real:
        lane['times_tuned_runs'] = []
        for run in range(repeats):
            log(f'== Per-frame cost, camera path, allocator tuned, run {run + 1} of {repeats}')
            times, _ = run_frame_cost(build, quick, env, tunables=MALLOC_TUNABLES,
                                      name_filter='Baseline|ImageCallback')
            lane['times_tuned_runs'].append(times)
        log('== Per-frame cost, camera path with and without camera_info and diagnostics')
        lane['camera_info'] = run_camera_info_comparison(build, env, quick)
        log('== Per-frame cost, camera path with and without camera_info and diagnostics, '
            'allocator tuned')
        lane['camera_info_tuned'] = run_camera_info_comparison(build, env, quick,
                                                               tunables=MALLOC_TUNABLES)
        log("== Per-frame cost, 12-bit frames in ROS's 16-bit encodings")
        lane['deep_pixels'] = run_deep_pixels(build, env, quick)
        log('== The camera and image_publisher, each into the viewer')
        lane['peer'] = run_peer(build, env, quick)
    log('== End to end: sweep')
    lane['sweep'] = sweep(build, env, short_s, RATES[2::2] if quick else RATES)
    log('== End to end: highest rate without loss, confirmed')
    lane['best'] = best_no_loss(build, env, lane['sweep'], long_s)
    log('== End to end: target rates')
    lane['targets'], lane['targets_tuned'] = [], []
    for index, (_, fps) in enumerate(SIZES):
        lane['targets'].append(run_pipeline(build, env, index, fps, long_s))
        lane['targets'].append(run_pipeline(build, env, index, fps, long_s, probe=True))
    log(f'== End to end: target rates, allocator tuned, {repeats} runs each')
    for index, (_, fps) in enumerate(SIZES):
        for probe in (False, True):
            for _ in range(repeats):
                lane['targets_tuned'].append(run_pipeline(
                    build, env, index, fps, long_s, probe=probe, tunables=MALLOC_TUNABLES))
    if not real:
        return lane
    lane['stalls'] = stall_evidence(build, env, long_s, repeats)
    log('== Pipeline at 640x480 and 2000 fps, image buffers')
    lane['buffers'] = run_buffers(build, env, quick)

    with_profile = dict(env, CYCLONEDDS_URI='file://' + PROFILE)
    log('== End to end: target rates with the middleware profile set')
    lane['targets_profile'] = [
        run_pipeline(build, with_profile, index, fps, long_s, tunables=MALLOC_TUNABLES)
        for index, (_, fps) in enumerate(SIZES)]

    configs = cross_process.CONFIGS
    netns_configs = cross_process.NETNS_CONFIGS
    warmup = 5.0
    if quick:
        configs = [(size, rates[:1]) for size, rates in configs]
        netns_configs = [(size, rates[:1]) for size, rates in netns_configs]
        warmup = 1.0
    tuned = dict(with_profile, GLIBC_TUNABLES=MALLOC_TUNABLES)
    lane['cross'] = {}
    for key, cross_env in (('defaults', env), ('profile', with_profile), ('profile_tuned', tuned)):
        log(f'== Across processes, loopback: {key}')
        lane['cross'][key] = cross_process.sweep(build, cross_env, long_s, log, configs=configs,
                                                 warmup=warmup)
    # The targets' runs beyond the sweep's one, and the targets with the
    # topic's depth overridden.
    lane['cross_repeats'] = {}
    for key, cross_env in (('profile', with_profile), ('profile_tuned', tuned)):
        log(f'== Across processes, loopback: {key}, target rates run again')
        lane['cross_repeats'][key] = top_up_targets(build, cross_env, lane['cross'][key],
                                                    repeats, long_s, warmup)
    # Fast DDS (Humble's default middleware), allocator tuned in both
    # processes: its defaults, and the profile the package ships.
    fastdds = dict(env, RMW_IMPLEMENTATION='rmw_fastrtps_cpp', GLIBC_TUNABLES=MALLOC_TUNABLES)
    fastdds.pop('CYCLONEDDS_URI', None)
    for key, cross_env in (('fastdds_tuned', fastdds),
                           ('fastdds_profile_tuned',
                            dict(fastdds, FASTRTPS_DEFAULT_PROFILES_FILE=FASTDDS_PROFILE))):
        log(f'== Across processes, loopback: {key}')
        lane['cross'][key] = cross_process.sweep(build, cross_env, long_s, log, configs=configs,
                                                 warmup=warmup)
        lane['cross_repeats'][key] = top_up_targets(build, cross_env, lane['cross'][key],
                                                    repeats, long_s, warmup)
    log(f'== Across processes, loopback: profile_tuned, depth {OVERRIDE_DEPTH}, target rates')
    lane['cross']['profile_tuned_depth'] = []
    for size, fps in cross_process.TARGETS:
        for _ in range(repeats):
            r = cross_process.run_one(build, tuned, size, fps, long_s, warmup=warmup,
                                      depth=OVERRIDE_DEPTH)
            log('  ' + cross_process.describe(r))
            lane['cross']['profile_tuned_depth'].append(r)
    size, fps = cross_process.TARGETS[0]
    log(f'== Across processes, loopback: profile_tuned, {SIZES[size][0]} at {fps} fps, '
        'the camera process against the depth')
    lane['depth_sweep'] = []
    for depth in ([] if quick else DEPTH_SWEEP):
        r = cross_process.run_one(build, tuned, size, fps, long_s, warmup=warmup, depth=depth)
        log(f'  depth {depth}: ' + cross_process.describe(r))
        lane['depth_sweep'].append(r)
    if shutil.which('perf'):
        log('== Across processes: perf of 1280x1024 Mono8 at 200 fps')
        lane['perf'] = []
        for label, cross_env in (('profile, default allocator', with_profile),
                                 ('profile, allocator tuned', tuned)):
            r = cross_process.run_one(build, cross_env, 1, 200, long_s, warmup=warmup,
                                      perf_seconds=1 if quick else 3)
            lane['perf'].append((label, r))
    log('== Across a 1 Gbit/s link between two network namespaces')
    lane['netns'] = {}
    base = dict(env, GLIBC_TUNABLES=MALLOC_TUNABLES)
    for key, profile in (('defaults', None), ('profile', PROFILE)):
        rows, why = cross_process.netns_sweep(build, base, profile, long_s, log,
                                              configs=netns_configs, warmup=warmup)
        if why:
            lane['netns_error'] = why
            log(f'  {why}')
            break
        lane['netns'][key] = rows
    return lane


def top_up_targets(build, env, rows, repeats, seconds, warmup):
    """Run each cross-process target until rows and the runs made hold `repeats` of it."""
    runs = []
    for size, fps in cross_process.TARGETS:
        for _ in range(repeats - len(at_rate(rows, size, fps))):
            r = cross_process.run_one(build, env, size, fps, seconds, warmup=warmup)
            log('  ' + cross_process.describe(r))
            runs.append(r)
    return runs


def read_env(path):
    """Read an environment saved with `env -0`."""
    with open(path, 'rb') as f:
        items = [item.decode() for item in f.read().split(b'\0') if item]
    return dict(item.split('=', 1) for item in items if '=' in item)


def socket_limits():
    values = []
    for key in ('rmem_max', 'wmem_max', 'rmem_default'):
        try:
            with open(f'/proc/sys/net/core/{key}') as f:
                values.append(f'net.core.{key}={f.read().strip()}')
        except OSError:
            pass
    return ', '.join(values)


def real_lane_env(real_env):
    """Return the real ROS 2 lane's environment: Cyclone DDS, loopback, a domain of its own."""
    env = dict(real_env)
    env.update({'RMW_IMPLEMENTATION': 'rmw_cyclonedds_cpp', 'ROS_LOCALHOST_ONLY': '1',
                'ROS_DOMAIN_ID': str(os.getpid() % 101 + 1)})
    env.pop('CYCLONEDDS_URI', None)
    env.pop('CAMERA_SIM_CONFIG', None)
    return env


def camera_info_only(real_build, real_env, quick, real_error):
    """--only camera-info: the comparison alone, spliced into RESULTS.md."""
    path = only_preconditions('camera-info', real_build, real_error)
    if path is None:
        return 1
    load_before = load1() if quick else wait_for_quiet_machine()
    log(f'1-minute load {load_before:.2f}')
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


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith('-'):
        print(__doc__.lstrip('\n'))
        return 2
    standin_build = os.path.abspath(args[0])
    quick = '--quick' in args
    real_build = real_env = None
    if '--real' in args:
        real_build = os.path.abspath(args[args.index('--real') + 1])
        real_env = read_env(args[args.index('--real-env') + 1])
    real_error = None if real_build else (
        os.environ.get('LUMO_BENCH_REAL_SKIPPED') or 'no ROS 2 Humble installed')
    only = args[args.index('--only') + 1] if '--only' in args else None
    if only not in (None, 'camera-info', 'deep-pixels', 'rosbag', 'buffers', 'launch-cost',
                    'peer'):
        print(f"run_bench.py: unknown --only '{only}' (expected camera-info, deep-pixels, "
              'rosbag, buffers, launch-cost or peer)', file=sys.stderr)
        return 2
    if only == 'launch-cost':
        return only_run(
            'launch-cost', real_build, real_env, quick, real_error,
            'One camera across processes, as the launch file starts it',
            lambda env: launch_cost.sweep(real_build, env, log, repeats=1 if quick else REPEATS,
                                          seconds=3.0 if quick else 10.0,
                                          warmup=2.0 if quick else 5.0),
            splice_launch_cost)
    if only == 'peer':
        return only_run('peer', real_build, real_env, quick, real_error,
                        'The camera and image_publisher, each into the viewer',
                        lambda env: run_peer(real_build, env, quick), splice_peer)
    if only == 'buffers':
        return only_run('buffers', real_build, real_env, quick, real_error,
                        'Pipeline at 640x480 and 2000 fps, image buffers',
                        lambda env: run_buffers(real_build, env, quick), splice_buffers)
    if only == 'rosbag':
        return only_run('rosbag', real_build, real_env, quick, real_error,
                        'ros2 bag record in another process',
                        lambda env: run_rosbag(real_build, env, quick), splice_rosbag)
    if only == 'deep-pixels':
        return only_run('deep-pixels', real_build, real_env, quick, real_error,
                        "Per-frame cost, 12-bit frames as the camera sends them and in ROS's "
                        '16-bit encodings',
                        lambda env: run_deep_pixels(real_build, env, quick), splice_deep_pixels)
    if only:
        return camera_info_only(real_build, real_env, quick, real_error)

    load_before = load1() if quick else wait_for_quiet_machine()
    log(f'1-minute load {load_before:.2f}')
    real = None
    if real_build:
        log('=== Real ROS 2 Humble lane')
        env = real_lane_env(real_env)
        real = measure_lane(real_build, env, quick, True)
        real['sysctl'] = socket_limits()
    log('=== Stand-in lane')
    standin_env = dict(os.environ)
    standin_env.pop('CAMERA_SIM_CONFIG', None)
    standin = measure_lane(standin_build, standin_env, quick, False)
    load_after = load1()
    # Every figure measured, for a report written again or read by other tools.
    with open(os.path.join(standin_build, 'bench', 'bench_runs.json'), 'w') as f:
        json.dump({'real': real, 'standin': standin, 'load_before': load_before,
                   'load_after': load_after, 'quick': quick, 'real_error': real_error}, f)

    path = os.path.join(HERE, 'RESULTS.md')
    earlier = None
    if os.path.exists(path):
        with open(path) as f:
            earlier = f.read()
    report = write_report(path, real, standin, load_before, load_after, quick, real_error)
    if real and earlier and not quick:
        for heading in carry_over_only_sections(path, earlier):
            log(f'Kept from the earlier report (measured alone): {heading}')
    lane = real or standin
    plot(real_build or standin_build, lane['best'], lane['targets'], lane['targets_tuned'],
         os.path.join(HERE, 'results.png'))
    print()
    print(report)
    log(f"\nWrote {os.path.join(HERE, 'RESULTS.md')} and {os.path.join(HERE, 'results.png')}")
    return 0


if __name__ == '__main__':
    sys.exit(main())
