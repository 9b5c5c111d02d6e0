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
The whole pipeline in one process: simulated camera -> camera component -> viewer.

Runs lumo_bench_pipeline: the sweep of rising rates, the highest rate
without loss, the target rates (with the probe, with the allocator tuned,
with the middleware profile); their sections, target rows and the plot.
"""

import os
import subprocess

from suite.common import (
    log, MALLOC_TUNABLES, MAX_FRAMES_OVER_IDLE, PROFILE, RATES, run_json, SIZES,
    spread, yes)


def run_pipeline(build, env, size, fps, seconds, probe=False, tunables=None, prefix=(),
                 buffers=None, during=None):
    """
    One run of the pipeline program; prefix: a command it runs under (chrt, perf).

    buffers: the camera's `image_buffers` (default: the parameter's default).
    during: acts on the process while it runs (run_json's).
    """
    exe = os.path.join(build, 'bench', 'lumo_bench_pipeline')
    args = list(prefix) + [exe, '--size', str(size), '--fps', str(fps), '--seconds', str(seconds)]
    if buffers:
        args += ['--buffers', str(buffers)]
    # one second of warm-up precedes the window
    if probe:
        args.append('--probe')
    result = run_json(args, env, tunables, seconds + 60, during=during)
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


def measure(lane, build, env, quick, short_s, long_s):
    """Run the sweep, the best rates and the target rates of one lane, into lane."""
    log('== End to end: sweep')
    lane['sweep'] = sweep(build, env, short_s, RATES[2::2] if quick else RATES)
    log('== End to end: highest rate without loss, confirmed')
    lane['best'] = best_no_loss(build, env, lane['sweep'], long_s)
    log('== End to end: target rates')
    lane['targets'], lane['targets_tuned'] = [], []
    for index, (_, fps) in enumerate(SIZES):
        lane['targets'].append(run_pipeline(build, env, index, fps, long_s))
        lane['targets'].append(run_pipeline(build, env, index, fps, long_s, probe=True))
    repeats = lane['repeats']
    log(f'== End to end: target rates, allocator tuned, {repeats} runs each')
    for index, (_, fps) in enumerate(SIZES):
        for probe in (False, True):
            for _ in range(repeats):
                lane['targets_tuned'].append(run_pipeline(
                    build, env, index, fps, long_s, probe=probe, tunables=MALLOC_TUNABLES))


def measure_profile(lane, build, env, long_s):
    """Run the target rates once more with the middleware profile set, into lane."""
    with_profile = dict(env, CYCLONEDDS_URI='file://' + PROFILE)
    log('== End to end: target rates with the middleware profile set')
    lane['targets_profile'] = [
        run_pipeline(build, with_profile, index, fps, long_s, tunables=MALLOC_TUNABLES)
        for index, (_, fps) in enumerate(SIZES)]


def pipeline_row(r):
    frames = r['peak_over_idle_frames']
    ratio = (r['produced_total'] - r['pipeline_lost']) / max(1, r['made'])
    return (f"| {r['size']} | {r['fps_requested']:.0f} | {r['seconds']:.0f} | "
            f"{r['produced_fps']:.1f} | {r['delivered_fps']:.1f} | {ratio:.4f} | "
            f"{r['camera_dropped']} ({r['window_dropped']}) | {r['pipeline_lost']} | "
            f"{r['warmup_dropped']} | "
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
    'camera-side drops, run (window) | pipeline losses, run | drops in the 1-s warm-up | '
    'CPU (of one core) | '
    'peak RSS over idle (frames) | idle thread woken late: longest, times over 10 frame '
    'periods; CPU steal |\n'
    '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')


def latency_table(add, rows):
    add('| size | fps | latency samples | p50 | p99 | max | frame period |')
    add('|---|---:|---:|---:|---:|---:|---:|')
    for r in rows:
        if r['probe']:
            add(f"| {r['size']} | {r['fps_requested']:.0f} | {r['latency_samples']} | "
                f"{r['latency_p50_us']:.0f} µs | {r['latency_p99_us']:.0f} µs | "
                f"{r['latency_max_us']:.0f} µs | {1e6 / r['fps_requested']:.0f} µs |")
    add('')


def end_to_end_intro(add):
    """Add the heading of the one-process pipeline and what its tables show."""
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
        "keep-last-10 queue). The viewer's lines do not follow the window, so losses are "
        "counted over the whole run, from the camera's start (warm-up included) to its unload: "
        'camera-side drops and pipeline losses over that run together are the frames lost, of '
        'every frame made in it (delivered / made); the camera-side drops of the window alone '
        'are shown in brackets, those of the warm-up apart. CPU = user + system seconds of the '
        'process per second of streaming. '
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


def end_to_end_section(add, lane):
    """Add the one-process pipeline: the sweep, the best rates and the target rates."""
    end_to_end_intro(add)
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
    target_rate_sections(add, lane)


def target_rate_sections(add, lane):
    """Add the target rates without and with the probe, then with the allocator tuned."""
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


def profile_section(add, lane):
    """Add the target runs with the middleware profile set (real lane)."""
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


def group_runs(rows, key):
    """Group the runs by key(row), in the order first seen."""
    groups = {}
    for r in rows:
        groups.setdefault(key(r), []).append(r)
    return groups


def no_loss_rows(add, what, runs):
    """Add the no-loss and memory target rows of one size's runs without the probe."""
    lost = ', '.join(str(r['lost']) for r in runs)
    made = max(r['made'] for r in runs)
    where = ', '.join(f"{r['camera_dropped']} + {r['pipeline_lost']}" for r in runs)
    if all('sched_long_gaps' in r for r in runs):
        where += ('; an idle thread woken more than 10 frame periods late: ' +
                  ', '.join(str(r['sched_long_gaps']) for r in runs) + ' times')
    add(f'| {what}: no loss over the 1 s warm-up and 10 s | lost {lost} of about {made} '
        f'(camera-side + pipeline: {where}) | {yes(all(r["lost"] == 0 for r in runs))} |')
    frames = [r['peak_over_idle_frames'] for r in runs]
    add(f'| {what}: peak RSS at most idle + {MAX_FRAMES_OVER_IDLE} frames | '
        f"+{spread(frames, '{:.1f}')} frames | "
        f'{yes(max(frames) <= MAX_FRAMES_OVER_IDLE)} |')


def target_rows(add, lane):
    """Add the one-process target rows: no loss and memory, and latency with the probe."""
    groups = group_runs(lane['targets_tuned'], lambda r: (r['size'], r['probe']))
    for (size, probe), runs in groups.items():
        fps = runs[0]['fps_requested']
        period_us = 1e6 / fps
        what = f'one process, allocator tuned, {size} at {fps:.0f} fps'
        if not probe:
            no_loss_rows(add, what, runs)
        else:
            p99 = [r['latency_p99_us'] for r in runs]
            add(f'| {what}: p99 latency under one period ({period_us:.0f} µs) | '
                f"{spread(p99, '{:.0f} µs')} (lost {', '.join(str(r['lost']) for r in runs)} "
                f'with the probe) | {yes(max(p99) < period_us)} |')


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
