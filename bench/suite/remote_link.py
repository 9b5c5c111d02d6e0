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
A viewer on another computer behind a narrow link.

Real ROS 2 lane: remote_link.py's sweep (the launch file's camera and viewer in
one network namespace, a viewer in another, a veth pair shaped to 100 Mbit/s,
300 Mbit/s and 1 Gbit/s, by middleware with its shipped profile); its section
and --only remote-link splice (no target rows).
"""

import tempfile

import remote_link

from suite.common import log, REPEATS
from suite.splice import section_start, splicer

REMOTE_LINK_TARGET = 'a viewer behind a narrow link'
REMOTE_LINK_HEADING = '### A viewer on another computer, behind a narrow link'
REMOTE_LINK_INTRO = (
    'Two network namespaces joined by a veth pair (MTU 1500), each end shaped with '
    '`tc ... tbf rate R burst 256kb latency 25ms`. In one, `ros2 launch lumo_camera '
    'lumo_camera.launch.py` with its defaults (camera and viewer in one container, '
    '1280x1024 Mono8 at 100 fps, 131 MB/s, the shipped profile); in the other, a '
    'component_container with the viewer, the shipped profile and the allocator tuned. '
    "10 s after the remote viewer's first frame. Remote = whole frames a second the "
    'remote viewer received (the link carries at most R / 10.5 Mbit a frame); camera lost '
    '= "Camera lost N frames" over the run; not sent = frames the middleware fell behind '
    'on in the window ("The middleware fell behind"); in-process = the viewer in the '
    "camera's container, mean (least second).")


def measure(build, env, quick):
    """Every middleware behind every link, per run."""
    work = tempfile.mkdtemp(prefix='lumo_remote_link_')
    return remote_link.sweep(env, log, runs=1 if quick else REPEATS,
                             seconds=4.0 if quick else 10.0, work=work)


def remote_link_section(add, results, note=None):
    """Add the section of a viewer behind a narrow link, by middleware and link."""
    section_start(add, REMOTE_LINK_HEADING, note, REMOTE_LINK_INTRO)
    add('| middleware | link | remote, whole frames a second | camera lost | not sent | '
        'in-process viewer |')
    add('|---|---|---|---|---|---|')
    groups = {}
    for r in results:
        groups.setdefault((r['name'], r['link']), []).append(r)
    for (name, link), rows in groups.items():
        remote = ', '.join(f"{r['remote_fps']:.1f}" for r in rows)
        lost = ', '.join(str(r['camera_lost']) for r in rows)
        not_sent = ', '.join(str(r['not_sent']) for r in rows)
        local = ', '.join(f"{r['local_fps']:.1f} ({r['local_min']:.0f})" for r in rows)
        add(f'| {name} | {link} | {remote} | {lost} | {not_sent} | {local} |')
    add('')


# Replaces the remote-link section of an existing report (it has no target rows).
splice_remote_link = splicer(remote_link_section, None, REMOTE_LINK_TARGET)
