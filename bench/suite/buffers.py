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

from suite.common import log, MALLOC_TUNABLES, REPEATS, spread
from suite.pipeline import run_pipeline
from suite.splice import section_start, splicer

BUFFERS_TARGET = 'one process, allocator tuned, 640x480 Mono8 at 2000 fps'
BUFFERS_HEADING = '### Image buffers against stalls: 640x480 at 2000 fps'
# 50 ms of frames at 2000 fps: above the 14-33 ms stalls of the grab thread
# measured on this kind of machine; the simulated SDK takes at most 100.
BUFFERS_MANY = 100
# The first paragraph of the section, after its heading.
BUFFERS_INTRO = (
    'The pipeline (simulated camera, camera component, viewer in one process, '
    'intra-process on, allocator tuned), 10 s after a 1 s warm-up, with the '
    f'`image_buffers` default of 10 (5 ms of frames) and with {BUFFERS_MANY} '
    f'({BUFFERS_MANY / 2:.0f} ms), alternating in each run. Camera-side: frames the camera '
    'made while all its buffers were taken (the grab thread held up longer than the '
    'buffers last). Pipeline: frames published but never counted by the viewer, whose '
    'keep-last 10 subscription (its QoS as specified) drops the oldest when the executor '
    'falls behind.')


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
    section_start(add, BUFFERS_HEADING, note, BUFFERS_INTRO)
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


# Replaces the image-buffers section and its target row in an existing report.
splice_buffers = splicer(buffers_section, buffers_target_rows, BUFFERS_TARGET,
                         ['| one process, allocator tuned, 640x480'])
