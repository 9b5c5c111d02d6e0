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
10- and 12-bit formats in ROS's 16-bit encodings (deep_pixel_encoding ros16).

Real ROS 2 lane: the frame callback's time for 12-bit frames unpacked into
16-bit samples against their bytes copied as they are; its section and
target rows, and its --only deep-pixels splice.
"""

from suite.camera_info import INFO_TARGET
from suite.common import log, REPEATS, spread
from suite.frame_cost import run_frame_cost
from suite.splice import section_start, splicer

DEEP_TARGET = '12-bit frames published in ROS 16-bit encodings (deep_pixel_encoding ros16)'
DEEP_RATIO = 2.0
# The first paragraph of the section, after its heading.
DEEP_INTRO = (
    '`ImageCallback` called back to back on a camera node with no camera and no '
    'subscriber (intra-process on), wall time per frame, for a 2448x2048 frame of '
    'Mono12Packed (two pixels in three bytes) and of Mono12 (one 16-bit word a pixel): '
    "with `deep_pixel_encoding` `camera` the frame's bytes are copied as they are; with "
    '`ros16` they are unpacked into 16-bit samples at the top of their words (one pass '
    'over the frame, after the message buffer is sized, which zero-fills it). Each run is '
    'a fresh process giving the median of its repetitions. The frames handed over rotate '
    'over buffers twice the last-level cache, so their bytes come from main memory. The '
    "floor: one copy of the message's bytes (2448x2048x2) through main memory in the same "
    'run (buffers four times the last-level cache); the target judges ros16 / floor, and '
    'ros16 / camera is shown beside it.')
FLOOR = 'DeepPixels_MainMemoryCopy/10027008/real_time'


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
        floor = [r[FLOOR] for r in runs]
        rows.append({'frame': name, 'camera': camera, 'ros16': ros16, 'floor': floor,
                     'to_camera': [b / a for a, b in zip(camera, ros16)],
                     'ratios': [b / a for a, b in zip(floor, ros16)]})
    return rows


def deep_pixels_section(add, runs, note=None):
    """Add the section of the 10- and 12-bit formats published as ros16."""
    section_start(add, "### 10- and 12-bit formats in ROS's 16-bit encodings", note, DEEP_INTRO)
    add('| frame | main-memory copy of the message (µs) | camera (µs) | ros16 (µs) | '
        'ros16 / floor per run | ros16 / camera per run |')
    add('|---|---|---|---|---|---|')
    for r in deep_pixels_rows(runs):
        add(f"| {r['frame']} | {spread([t / 1e3 for t in r['floor']], '{:.0f}')} | "
            f"{spread([t / 1e3 for t in r['camera']], '{:.0f}')} | "
            f"{spread([t / 1e3 for t in r['ros16']], '{:.0f}')} | "
            f"{', '.join(f'{x:.2f}x' for x in r['ratios'])} | "
            f"{', '.join(f'{x:.2f}x' for x in r['to_camera'])} |")
    add('')


def deep_pixels_target_rows(add, runs):
    """One target row per frame: ros16 at most DEEP_RATIO times the copy in every run."""
    for r in deep_pixels_rows(runs):
        ok = max(r['ratios']) <= DEEP_RATIO
        add(f"| {DEEP_TARGET}, {r['frame']}: at most {DEEP_RATIO:.0f}x the main-memory copy of "
            "the message's bytes (fails where the unpack costs more than two copies of the "
            f"frame through main memory) | {spread(r['ratios'])} | {'yes' if ok else '**no**'} |")


# Replaces the deep-pixels section and its target rows in an existing report.
splice_deep_pixels = splicer(deep_pixels_section, deep_pixels_target_rows, DEEP_TARGET,
                             ['| camera path with one subscriber,', f'| {INFO_TARGET},'])
