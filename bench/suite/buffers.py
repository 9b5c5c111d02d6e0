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
Image buffers against stalls: the pipeline at 640x480 and 2000 fps.

Real ROS 2 lane: the pipeline with the SDK's 10 image buffers and with
BUFFERS_MANY, alternating; its section, target row and --only buffers splice.
"""

import os
import signal
import time

from suite.common import log, MALLOC_TUNABLES, REPEATS, spread
from suite.pipeline import run_pipeline
from suite.splice import section_start, splicer

BUFFERS_TARGET = 'one process, allocator tuned, 640x480 Mono8 at 2000 fps'
BUFFERS_HEADING = '### Image buffers against stalls: 640x480 at 2000 fps'
# 50 ms of frames at 2000 fps: above the 14-33 ms stalls of the grab thread
# measured on this kind of machine; the simulated SDK takes at most 100.
BUFFERS_MANY = 100
# The stalls each run injects: the pipeline's process stopped (SIGSTOP) for
# STALL_MS, STALLS times, STALL_EVERY_S apart from STALL_FIRST_S after its
# start, so that all fall into the window (which begins about 1.3 s after the
# start and lasts 10 s). 25 ms is 50 frames at 2000 fps: more than 10 buffers
# hold (5 ms), less than BUFFERS_MANY (50 ms).
STALL_MS = 25
STALLS = 5
STALL_FIRST_S = 3.0
STALL_EVERY_S = 1.5
# A stall counts as seen when the grab thread's longest wake-up delay in the
# window is at least this share of it.
STALL_SEEN = 0.8
# The first paragraph of the section, after its heading.
BUFFERS_INTRO = (
    'The pipeline (simulated camera, camera component, viewer in one process, '
    'intra-process on, allocator tuned), 10 s after a 1 s warm-up, with the '
    f'`image_buffers` default of 10 (5 ms of frames) and with {BUFFERS_MANY} '
    f'({BUFFERS_MANY / 2:.0f} ms), alternating in each run. Camera-side: frames the camera '
    'made while all its buffers were taken (the grab thread held up longer than the '
    'buffers last). Pipeline: frames published but never counted by the viewer, whose '
    'keep-last 10 subscription (its QoS as specified) drops the oldest when the executor '
    "falls behind. Both are counted from the camera's start (warm-up included) to its "
    f'unload. Each run stops the process {STALLS} times for {STALL_MS} ms (SIGSTOP, '
    f'then SIGCONT), {STALL_EVERY_S} s apart, inside the window; the stall is seen when '
    "the grab thread's longest wake-up delay in the window is at least "
    f'{STALL_SEEN * STALL_MS:.0f} ms. The target holds when, in every run, the stalls were '
    f'seen with both settings, 10 buffers lost frames to them (so the stall is longer than '
    f'10 buffers last) and {BUFFERS_MANY} lost none.')


def stall_process(lengths, seconds):
    """Return a `during` for run_json that stops the process STALLS times, into lengths."""
    def during(process):
        start = time.monotonic()
        for n in range(STALLS):
            at = start + STALL_FIRST_S + n * STALL_EVERY_S
            if at > start + seconds + 1.0:
                break
            while time.monotonic() < at:
                if process.poll() is not None:
                    return
                time.sleep(0.01)
            try:
                stopped = time.monotonic()
                os.kill(process.pid, signal.SIGSTOP)
                time.sleep(STALL_MS / 1e3)
                os.kill(process.pid, signal.SIGCONT)
                lengths.append((time.monotonic() - stopped) * 1e3)
            except ProcessLookupError:
                return
    return during


def run_buffers(build, env, quick):
    """Per run, the pipeline with 10 and with BUFFERS_MANY image buffers, alternating."""
    seconds = 2.0 if quick else 10.0
    runs = []
    for run in range(1 if quick else REPEATS):
        log(f'  run {run + 1}: 640x480 Mono8 at 2000 fps, 10 and {BUFFERS_MANY} image buffers')
        run = {}
        for n in (10, BUFFERS_MANY):
            lengths = []
            r = run_pipeline(build, env, 0, 2000, seconds, tunables=MALLOC_TUNABLES, buffers=n,
                             during=stall_process(lengths, seconds))
            r['stalls_ms'] = lengths
            expected = len([n for n in range(STALLS)
                            if STALL_FIRST_S + n * STALL_EVERY_S <= seconds + 1.0])
            r['stall_seen'] = (lengths and len(lengths) == expected and
                               min(lengths) >= STALL_MS and
                               r['grab_longest_wake_delay_us'] >= STALL_SEEN * STALL_MS * 1e3)
            log(f"    stops of {', '.join(f'{x:.0f}' for x in lengths)} ms; grab thread woken "
                f"late by {r['grab_longest_wake_delay_us'] / 1e3:.1f} ms at most")
            run[n] = r
        runs.append(run)
    return runs


def at(run, n):
    """Return the run of one setting (its key a number, or a string once saved as JSON)."""
    return run[n] if n in run else run[str(n)]


def buffers_section(add, runs, note=None):
    """Add the section of the SDK's image buffers against stalls of the machine."""
    section_start(add, BUFFERS_HEADING, note, BUFFERS_INTRO)
    add('| image buffers | stops injected (ms), per run | stall seen, per run | camera-side lost, '
        'per run | lost in the pipeline, per run | grab thread woken late, longest | peak RSS '
        'over idle (frames) | CPU |')
    add('|---:|---|---|---|---|---|---|---|')
    for n in (10, BUFFERS_MANY):
        rows = [at(run, n) for run in runs]
        stops = '; '.join(
            ', '.join(f'{x:.0f}' for x in r.get('stalls_ms', [])) or 'none' for r in rows)
        seen = ', '.join('yes' if r.get('stall_seen') else 'no' for r in rows)
        add(f"| {n} | {stops} | {seen} | {', '.join(str(r['camera_dropped']) for r in rows)} | "
            f"{', '.join(str(r['pipeline_lost']) for r in rows)} | "
            f"{spread([r['grab_longest_wake_delay_us'] / 1e3 for r in rows], '{:.1f} ms')} | "
            f"{spread([r['peak_over_idle_frames'] for r in rows], '{:.1f}')} | "
            f"{spread([100 * r['cpu_cores'] for r in rows], '{:.0f} %')} |")
    add('')


def buffers_target_rows(add, runs):
    """
    Add the target row: BUFFERS_MANY buffers ride out the stalls that 10 do not.

    Met only when, in every run, the stalls were seen with both settings, 10
    buffers lost frames to them and BUFFERS_MANY lost none: a run without a
    stall, or one where 10 buffers lost nothing, judges nothing and fails it.
    """
    few = [at(run, 10) for run in runs]
    many = [at(run, BUFFERS_MANY) for run in runs]
    seen = all(r.get('stall_seen') for r in few + many)
    bites = all(r['camera_dropped'] > 0 for r in few)
    ok = seen and bites and all(r['camera_dropped'] == 0 for r in many)
    why = '' if seen else '; **a stall was not seen**'
    why += '' if bites or not seen else '; **10 buffers lost nothing: the stall judged nothing**'
    add(f'| {BUFFERS_TARGET}, {STALLS} stops of {STALL_MS} ms injected: no camera-side loss '
        f'with {BUFFERS_MANY} image buffers where 10 lose frames | camera-side with '
        f"{BUFFERS_MANY}: {', '.join(str(r['camera_dropped']) for r in many)}; with 10: "
        f"{', '.join(str(r['camera_dropped']) for r in few)}{why} | "
        f"{'yes' if ok else '**no**'} |")


# Replaces the image-buffers section and its target row in an existing report.
splice_buffers = splicer(buffers_section, buffers_target_rows, BUFFERS_TARGET,
                         ['| one process, allocator tuned, 640x480'])
