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
Recording with rosbag2: which frames `ros2 bag record` keeps in another process.

Real ROS 2 lane: rosbag_record.py's sweep under Cyclone DDS and Fast DDS with
their shipped profiles; its section and --only rosbag splice (no target rows).
"""

import rosbag_record

from suite.common import FASTDDS_PROFILE, log, MALLOC_TUNABLES, PROFILE, REPEATS, spread
from suite.splice import section_start, splicer

ROSBAG_TARGET = 'ros2 bag record'
ROSBAG_HEADING = '### Recording with rosbag2'
# The first paragraph of the section, after its heading.
ROSBAG_INTRO = (
    "The camera in one process (`lumo_bench_camera_host`, as in the launch file's "
    'container: intra-process on, allocator tuned) and `ros2 bag record -o DIR '
    f'{rosbag_record.TOPIC}` in another, as a user starts it (sqlite3 storage, no '
    "compression, glibc's default allocator), both with the middleware's shipped profile, "
    'loopback, `ROS_LOCALHOST_ONLY=1`. The recorder starts first; the camera waits until '
    'it has matched, streams a warm-up, then the window measured; the recorder then gets '
    'SIGINT. Kept = frames published in the window whose stamp is in the bag. Three runs at '
    'each rate, from below; a size stops at the first rate with a loss. Recorder CPU is its '
    "process's over the window; disk = one flushed 512 MB sequential write to the same "
    'folder right after the run.')


def rosbag_section(add, results, note=None):
    """Add the section of what ros2 bag record keeps."""
    section_start(add, ROSBAG_HEADING, note, ROSBAG_INTRO)
    add('| middleware | frame | rate | kept of published, per run | recorder CPU | camera CPU '
        '| images | disk | UDP receive-buffer errors | limited by |')
    add('|---|---|---:|---|---|---|---|---|---|---|')
    for name, runs in results:
        rosbag_rows(add, name, runs)
    add('')
    for name, runs in results:
        rosbag_best_lines(add, name, runs)
    add('')


def rosbag_rows(add, name, runs):
    """Add the table rows of one middleware: one a size and rate, every run in it."""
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


def rosbag_best_lines(add, name, runs):
    """Add, per size of one middleware, the highest rate at which every run kept every frame."""
    best = {}
    for r in runs:
        best.setdefault(r['size'], {}).setdefault(r['fps_requested'], []).append(r)
    for size, rates in best.items():
        whole = [fps for fps, group in rates.items() if all(r['lost'] == 0 for r in group)]
        if whole:
            add(f'- {name}, {size}: every frame kept in every run up to {max(whole):g} fps.')
        else:
            add(f'- {name}, {size}: no rate measured kept every frame in every run.')


# Replaces the rosbag2 section of an existing report (it has no target rows).
splice_rosbag = splicer(rosbag_section, None, ROSBAG_TARGET)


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
