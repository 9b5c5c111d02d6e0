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
Where the frames go: the first size at its target rate, one process, allocator tuned.

Real ROS 2 lane: the same runs at real-time priority, one under
`perf sched record`, and the same size at a lower rate; the section that
reads them and the target row of the lower rate.
"""

import os
import shutil
import subprocess
import tempfile

from suite.common import log, MALLOC_TUNABLES, SIZES, yes
from suite.pipeline import run_pipeline

# Where the frames go at the first size's target rate: its runs again with
# every thread of the process at real-time priority (SCHED_FIFO), one under
# `perf sched record`, and the same size at this lower rate.
STALL_PRIORITY = 20
STALL_LOWER_FPS = 1000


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


def perf_sched_evidence(evidence, build, env, seconds):
    """Run under `perf sched record`, into evidence (or say why there is no such run)."""
    size, fps = 0, SIZES[0][1]
    if not shutil.which('perf'):
        evidence['perf_error'] = 'perf is not installed'
        return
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
    perf_sched_evidence(evidence, build, env, seconds)
    log(f'== End to end: {SIZES[0][0]} at {STALL_LOWER_FPS} fps, allocator tuned, '
        f'{repeats} runs')
    evidence['lower'] = [
        run_pipeline(build, env, size, STALL_LOWER_FPS, seconds, tunables=MALLOC_TUNABLES)
        for _ in range(repeats)]
    return evidence


def stall_groups(lane):
    """Return the runs the section shows, as (label, runs) in the order of its table."""
    stalls = lane['stalls']
    targets = [r for r in lane['targets_tuned']
               if r['size'] == SIZES[0][0] and not r['probe']
               and 'grab_longest_wake_delay_us' in r]
    return [('target runs above', targets),
            (f'SCHED_FIFO {STALL_PRIORITY} (`chrt`)', stalls.get('realtime', [])),
            ('under `perf sched record`', [stalls['perf']] if stalls.get('perf') else []),
            (f"{stalls['lower_fps']} fps", stalls.get('lower', []))]


def stall_table(add, fps, buffers_ms, groups):
    """Add the section's heading, what a camera-side drop is, and every run's row."""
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


def stall_ms(r):
    """How long the grab thread was held up at most: late wake-up or long callback."""
    return max(r['grab_longest_wake_delay_us'], r['grab_longest_callback_us']) / 1e3


def loss_notes(fps, buffers_ms, at_rate_runs):
    """Say how many runs at the rate dropped frames camera-side, and what held them up."""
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
    return notes


def perf_notes(stalls):
    """Say whether the late wake-ups under `perf sched record` were waits for a CPU."""
    perf = stalls.get('perf')
    if perf and perf.get('runqueue_max_ms') is not None:
        wake = perf['grab_longest_wake_delay_us'] / 1e3
        queue = perf['runqueue_max_ms']
        if wake > 1.5 * queue:
            return [
                f'Under `perf sched record` the grab thread was woken up to {wake:.1f} ms late, '
                f'while no thread of the process waited longer than {queue:.1f} ms for a CPU '
                'once woken (`perf sched latency`): the time is lost before the wake-up, which '
                "reached the thread late, not by the process's threads queuing behind each other "
                'or behind other programs.']
        return [
            f'Under `perf sched record` the grab thread was woken up to {wake:.1f} ms late '
            'and '
            f'a thread of the process waited up to {queue:.1f} ms for a CPU once woken '
            '(`perf sched latency`): here the late wake-ups are waits for a CPU.']
    if stalls.get('perf_error'):
        return [f"No `perf sched` figures: {stalls['perf_error']}."]
    return []


def realtime_notes(stalls):
    """Say what the runs at real-time priority lost (or why there were none)."""
    realtime = stalls.get('realtime', [])
    if realtime:
        return [
            f'With every thread at real-time priority (SCHED_FIFO {STALL_PRIORITY}, ahead of '
            'every '
            f'ordinary thread of the machine) the runs lost '
            f"{', '.join(str(r['lost']) for r in realtime)} frames and the grab thread was woken "
            f"up to {max(r['grab_longest_wake_delay_us'] for r in realtime) / 1e3:.1f} ms late."]
    if stalls.get('realtime_error'):
        return [f"No run at real-time priority: {stalls['realtime_error']}."]
    return []


def steal_and_lower_notes(stalls, at_rate_runs):
    """Say how much CPU the hypervisor took, and what the runs at the lower rate lost."""
    notes = []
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
    return notes


def stall_section(add, lane):
    """Where the frames of the first size at its target rate go, from the figures measured."""
    stalls = lane['stalls']
    fps = stalls['fps']
    buffers_ms = 10 * 1000.0 / fps
    groups = stall_groups(lane)
    stall_table(add, fps, buffers_ms, groups)
    at_rate_runs = [r for label, runs in groups[:3] for r in runs]
    notes = (loss_notes(fps, buffers_ms, at_rate_runs) + perf_notes(stalls) +
             realtime_notes(stalls) + steal_and_lower_notes(stalls, at_rate_runs))
    add(' '.join(notes))
    add('')


def target_rows(add, lane):
    """Add the target row of the first size at the lower rate: no loss in every run."""
    stalls = lane.get('stalls', {})
    if stalls.get('lower'):
        runs = stalls['lower']
        add(f"| one process, allocator tuned, {runs[0]['size']} at {stalls['lower_fps']} fps "
            "(half the rate, see 'Where the frames go'): no loss over the 1 s warm-up and 10 s | "
            f"lost {', '.join(str(r['lost']) for r in runs)} | "
            f"{yes(all(r['lost'] == 0 for r in runs))} |")
