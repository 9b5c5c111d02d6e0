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
One camera across processes, as the launch file starts it.

Real ROS 2 lane: launch_cost.py's sweep (the camera by the launch file and a
subscriber in another process, by middleware without and with its profile);
its section and --only launch-cost splice (no target rows).
"""

import launch_cost

from suite.common import log, REPEATS, spread
from suite.splice import section_start, splicer

LAUNCH_COST_TARGET = 'one camera through the launch file'
LAUNCH_COST_HEADING = '### One camera across processes, as the launch file starts it'
# The first paragraph of the section, after its heading.
LAUNCH_COST_INTRO = (
    '`ros2 launch lumo_camera lumo_camera.launch.py viewer:=false` with its defaults '
    '(allocator tuned), `middleware_profile:=false` or `true`, the shipped parameters with '
    'the frame rate asked and an exposure that does not limit it (`params_file`), the '
    'simulated camera of the size asked (`CAMERA_SIM_CONFIG`), and a C++ subscriber '
    "(`lumo_bench_subscriber`, reliable, glibc's default allocator) in another process "
    'with the same profile or none; loopback, `ROS_LOCALHOST_ONLY=1`; 10 s after a 5 s '
    'warm-up; the four configurations in turn in each run, in the opposite order every '
    'other run. Delivered = frames the subscriber received in the window per second, '
    "against the rate asked; the camera's own report is beside it.")


def measure(build, env, quick):
    """Run the launch file's camera and a subscriber, by middleware and profile, per run."""
    return launch_cost.sweep(build, env, log, repeats=1 if quick else REPEATS,
                             seconds=3.0 if quick else 10.0, warmup=2.0 if quick else 5.0)


def launch_cost_section(add, results, note=None):
    """Add the section of one camera across processes, by middleware and profile."""
    section_start(add, LAUNCH_COST_HEADING, note, LAUNCH_COST_INTRO)
    add('| frame and rate asked | middleware | profile | delivered per run (share of the rate '
        "asked) | camera's own report | camera process CPU | camera process resident, end "
        '(peak) | subscriber CPU |')
    add('|---|---|---|---|---|---|---|---|')
    groups = {}
    for r in results:
        key = (r.get('size', '1280x1024 Mono8'), r.get('fps_requested', 100), r['name'],
               r['profile'])
        groups.setdefault(key, []).append(r)
    for (size, fps, name, profile), rows in groups.items():
        delivered = ', '.join(f"{r['delivered_fps']:.1f} ({100 * r['delivered_fps'] / fps:.0f} %)"
                              for r in rows)
        reported = ', '.join(f"{r['camera_fps']:.0f}" for r in rows)
        resident = ', '.join(f"{r['camera_rss_mb']:.0f} ({r['camera_peak_mb']:.0f}) MB"
                             for r in rows)
        add(f"| {size} at {fps} fps | {name} | {'with' if profile else 'without'} | {delivered} | "
            f'{reported} | '
            f"{spread([100 * r['camera_cpu'] for r in rows], '{:.0f} %')} | {resident} | "
            f"{spread([100 * r['subscriber_cpu'] for r in rows], '{:.0f} %')} |")
    add('')


# Replaces the launch-cost section of an existing report (it has no target rows).
splice_launch_cost = splicer(launch_cost_section, None, LAUNCH_COST_TARGET)
