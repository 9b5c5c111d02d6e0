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
Beside a peer: the camera and ROS's image_publisher, each into the viewer.

Real ROS 2 lane: lumo_bench_peer at four sizes and with two allocators; its
section, target rows and --only peer splice.
"""

import os
import tempfile

from suite.common import log, MALLOC_TUNABLES, REPEATS, run_json, spread
from suite.splice import section_start, splicer

PEER_TARGET = 'beside image_publisher'
PEER_HEADING = '### Beside a peer: the camera and image_publisher, each into the viewer'
# (size index of peer.cpp, its name, rate): image_publisher's timer period is
# a whole number of milliseconds (1000 / rate, truncated), so every rate
# divides 1000.
PEER_SIZES = [(0, '640x480 BGR8', 200), (1, '1280x1024 BGR8', 200),
              (2, '1920x1080 BGR8', 100), (3, '2448x2048 BGR8', 50)]
PEER_ALLOCATORS = [('allocator tuned', MALLOC_TUNABLES), ("glibc's defaults", None)]
# The first paragraph of the section, after its heading.
PEER_INTRO = (
    'One process as a container hosts components (one single-threaded executor, '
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


def write_images(tmp):
    """Write one image file of each peer size into tmp; their paths by size index."""
    images = {}
    for index, name, _ in PEER_SIZES:
        width, height = (int(v) for v in name.split()[0].split('x'))
        images[index] = os.path.join(tmp, f'{width}x{height}.ppm')
        write_ppm(images[index], width, height)
    return images


def run_peer_pair(build, env, run, allocator, tunables, size, seconds, image):
    """One run of one allocator and size: the camera and image_publisher (and the SDK)."""
    index, name, fps = size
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
        r = run_peer_one(build, env, source, index, fps, seconds, tunables, image)
        pair[source] = r
        log(f'  run {run + 1}, {allocator}, {name} at {fps} fps, {source}: '
            f"delivered {r['delivered_fps']:.1f} fps, CPU "
            f"{100 * r['cpu_cores']:.1f} %, {r['cpu_us_per_frame']:.0f} µs per "
            f"frame, {r['cpu_us_per_mb']:.0f} µs per MB, "
            f"{r['page_faults_per_frame']:.0f} page faults per frame")
    return pair


def run_peer(build, env, quick):
    """
    Per run, each allocator and size: the camera, then image_publisher.

    Returns [{'allocator', 'size', 'pairs': [{'camera': result, 'image_publisher': result}]}],
    each pair of the first allocator also with 'sdk': the simulated SDK alone.
    """
    seconds = 3.0 if quick else 10.0
    results = {}
    with tempfile.TemporaryDirectory(prefix='lumo_peer_') as tmp:
        images = write_images(tmp)
        for run in range(1 if quick else REPEATS):
            for allocator, tunables in PEER_ALLOCATORS:
                for size in PEER_SIZES:
                    pair = run_peer_pair(build, env, run, allocator, tunables, size, seconds,
                                         images[size[0]])
                    results.setdefault((allocator, size[1]), []).append(pair)
    # A list, so that the whole run's record of every figure can be JSON.
    return [{'allocator': allocator, 'size': name, 'pairs': pairs}
            for (allocator, name), pairs in results.items()]


def peer_row(add, row):
    """Add the table row of one allocator and size: every run, camera / peer."""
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


def peer_sdk_line(add, results):
    """Add the simulated SDK's own CPU per frame, where it was measured."""
    sdk_rows = [row for row in results if all('sdk' in p for p in row['pairs'])]
    if sdk_rows:
        add('The simulated SDK alone (`--source sdk`: the first camera opened and set up with '
            "the camera component's calls and values, streaming to an image callback that "
            'only counts, the viewer idle in the process), CPU per frame, runs in turn: ' +
            '; '.join(f"{row['size']} at {row['pairs'][0]['sdk']['fps_requested']:.0f} fps "
                      + ', '.join(f"{p['sdk']['cpu_us_per_frame']:.0f}" for p in row['pairs'])
                      + ' µs' for row in sdk_rows) + '.')
        add('')


def peer_section(add, results, note=None):
    """Add the section of the camera against image_publisher."""
    section_start(add, PEER_HEADING, note, PEER_INTRO)
    add('Every cell holds the runs in turn, camera / peer in each.')
    add('')
    add('| allocator | frame | rate | delivered fps | CPU per frame | CPU per MB | camera / '
        'peer per MB | page faults per frame |')
    add('|---|---|---:|---|---|---|---|---|')
    for row in results:
        peer_row(add, row)
    add('')
    peer_sdk_line(add, results)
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
    # The simulated SDK alone, by size and run: measured with the first
    # allocator only, as it allocates nothing per frame.
    sdk = {(row['size'], i): p['sdk'] for row in results
           for i, p in enumerate(row['pairs']) if 'sdk' in p}
    for row in results:
        allocator, name, pairs = row['allocator'], row['size'], row['pairs']
        fps = pairs[0]['camera']['fps_requested']
        ratios = [p['camera']['cpu_us_per_mb'] / p['image_publisher']['cpu_us_per_mb']
                  for p in pairs]
        ok = all(0 < r < 1.0 for r in ratios)
        cause = ''
        if not ok and all((name, i) in sdk for i in range(len(pairs))):
            # What the camera spends besides the simulated SDK's own thread
            # (measured alone in the same run): the share a real camera's
            # SDK replaces with costs of its own.
            less_sdk = [(p['camera']['cpu_us_per_frame'] - sdk[(name, i)]['cpu_us_per_frame']) /
                        p['image_publisher']['cpu_us_per_frame'] for i, p in enumerate(pairs)]
            cause = (f"; the camera less the simulated SDK's own CPU (measured alone) / peer "
                     f'{spread(less_sdk)}')
        add(f'| {PEER_TARGET}, {allocator}, {name} at {fps:.0f} fps: camera CPU per delivered '
            f"MB below image_publisher's | camera / peer {spread(ratios)}{cause} | "
            f"{'yes' if ok else '**no**'} |")


# Replaces the peer section and its target rows in an existing report.
splice_peer = splicer(peer_section, peer_target_rows, PEER_TARGET,
                      ['| one process, allocator tuned, 640x480'])
