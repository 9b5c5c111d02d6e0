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
Measure which frames `ros2 bag record` keeps of the camera's stream.

The camera hosted as in a container in one process (lumo_bench_camera_host),
`ros2 bag record` of its image topic in another, as a user records it: the
sqlite3 storage, no compression, the middleware of RMW_IMPLEMENTATION with
the profile the environment gives.

Used by run_bench.py; also runnable alone:

  rosbag_record.py BUILD_DIR [--size N --fps R] [--seconds S]

Each run: the recorder starts, then the camera host, which waits until the
recorder's subscription has matched, streams a warm-up and then the window
measured, and writes the stamps of every frame it published. After the host
ends the recorder gets SIGINT, as Ctrl-C, and writes its metadata. A frame is
lost when it was published in the window and is not in the bag; camera-side
drops are frames the simulated camera made while all its buffers were taken.
What limits a rate is read from the same run: the recorder's CPU (its
process, sampled from /proc), the bag's write rate against the disk's, and
the UDP receive-buffer errors of the middleware.
"""

import bisect
import glob
import json
import os
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

from cross_process import cpu_over, cpu_seconds, proc_fields, tail, udp_counters

# (size index of bench_support.hpp, rates), as the highest rate that keeps
# every frame is looked for from below.
CONFIGS = [
    (1, [100, 200, 300]),   # 1280x1024 Mono8
    (3, [15, 30, 60, 100]),  # 2448x2048 Mono8
]
TOPIC = '/lumo_camera/image_raw'


def group_cpu_seconds(pgid):
    """CPU seconds (user + system) of every process of a process group."""
    total = 0.0
    for stat in glob.glob('/proc/[0-9]*/stat'):
        fields = proc_fields(stat.split('/')[2])
        # After the command's name: state, ppid, pgrp, ...
        if fields and int(fields[2]) == pgid:
            total += cpu_seconds(fields)
    return total


class CpuSampler(threading.Thread):
    """Samples a process group's CPU time with the system time, 4 times a second."""

    def __init__(self, pgid):
        super().__init__(daemon=True)
        self.pgid, self.samples, self.stop = pgid, [], threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.samples.append((time.time_ns(), group_cpu_seconds(self.pgid)))
            self.stop.wait(0.25)


def bag_stamps(bag_dir):
    """header.stamp (ns) of every image in the bag, read from its sqlite3 files."""
    stamps = []
    for db in sorted(glob.glob(os.path.join(bag_dir, '*.db3'))):
        with sqlite3.connect(db) as connection:
            rows = connection.execute(
                'SELECT m.data FROM messages m JOIN topics t ON m.topic_id = t.id '
                'WHERE t.name = ?', (TOPIC,))
            for (data,) in rows:
                # CDR: a 4-byte encapsulation header, then the header's stamp.
                sec, nanosec = struct.unpack_from('<iI', data, 4)
                stamps.append(sec * 1000000000 + nanosec)
    return stamps


def disk_write_mbps(directory, megabytes=512):
    """MB/s of one sequential write of `megabytes` to `directory`, flushed to the disk."""
    path = os.path.join(directory, 'disk_probe')
    block = os.urandom(1 << 20)
    start = time.monotonic()
    with open(path, 'wb') as f:
        for _ in range(megabytes):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    seconds = time.monotonic() - start
    os.remove(path)
    return megabytes * 1.048576 / seconds


def run_one(build, env, size, fps, seconds, warmup=5.0, host_tunables=None):
    """
    One configuration; returns a dict of results (see the keys below).

    host_tunables: GLIBC_TUNABLES of the camera's process alone, as the launch
    file gives its container; the recorder runs as a user's shell starts it.
    """
    host_exe = os.path.join(build, 'bench', 'lumo_bench_camera_host')
    with tempfile.TemporaryDirectory(prefix='lumo_rosbag_', dir=os.environ.get('TMPDIR')) as tmp:
        host_out = os.path.join(tmp, 'host.txt')
        bag_dir = os.path.join(tmp, 'bag')
        rec_log = open(os.path.join(tmp, 'record.log'), 'w+')
        host_log = open(os.path.join(tmp, 'host.log'), 'w+')
        udp0 = udp_counters()
        rec = subprocess.Popen(['ros2', 'bag', 'record', '-o', bag_dir, TOPIC], env=env,
                               stdout=rec_log, stderr=subprocess.STDOUT, cwd=tmp,
                               start_new_session=True)
        sampler = CpuSampler(rec.pid)
        sampler.start()
        try:
            host = subprocess.Popen(
                [host_exe, '--size', str(size), '--fps', str(fps), '--seconds', str(seconds),
                 '--warmup', str(warmup), '--match-timeout', '60', '--out', host_out],
                env=dict(env, GLIBC_TUNABLES=host_tunables) if host_tunables else env,
                stdout=subprocess.DEVNULL, stderr=host_log, start_new_session=True)
            try:
                host.wait(timeout=seconds + warmup + 120)
            except subprocess.TimeoutExpired:
                os.killpg(host.pid, signal.SIGKILL)
                host.wait()
                raise RuntimeError(f'camera host timed out ({fps} fps, size {size})')
            # What is still in flight reaches the recorder and its writer.
            time.sleep(2.0)
        finally:
            if rec.poll() is None:
                os.killpg(rec.pid, signal.SIGINT)
            try:
                rec.wait(timeout=120)
            except subprocess.TimeoutExpired:
                os.killpg(rec.pid, signal.SIGKILL)
                rec.wait()
            sampler.stop.set()
            sampler.join()
        udp1 = udp_counters()
        if host.returncode != 0 or not os.path.exists(host_out):
            raise RuntimeError(f'camera host failed ({host.returncode}): {tail(host_log)}')
        if not os.path.exists(os.path.join(bag_dir, 'metadata.yaml')):
            raise RuntimeError(f'ros2 bag record wrote no bag ({rec.returncode}): '
                               f'{tail(rec_log)}')
        rec_log.close()
        host_log.close()
        with open(host_out) as f:
            head = json.loads(f.readline())
            published = sorted(int(line) for line in f if line.strip())
        recorded = set(bag_stamps(bag_dir))
        bag_bytes = sum(os.path.getsize(p) for p in glob.glob(os.path.join(bag_dir, '*.db3')))
        disk = disk_write_mbps(tmp)
    start, end = head['window_start_ns'], head['window_end_ns']
    lo, hi = bisect.bisect_left(published, start), bisect.bisect_left(published, end)
    window = published[lo:hi]
    kept = sum(1 for s in window if s in recorded)
    return {
        'size': head['size'], 'frame_bytes': head['frame_bytes'], 'fps_requested': fps,
        'seconds': head['seconds'], 'camera_dropped': head['camera_dropped'],
        'published': len(window), 'kept': kept, 'missing': len(window) - kept,
        'lost': len(window) - kept + head['camera_dropped'],
        'kept_fps': kept / head['seconds'],
        'image_mbps': len(window) * head['frame_bytes'] / 1e6 / head['seconds'],
        'host_cpu': head['cpu_cores'], 'recorder_cpu': cpu_over(sampler.samples, start, end),
        'bag_mb': bag_bytes / 1e6, 'disk_mbps': disk,
        'udp_rcvbuf_errors': udp1.get('RcvbufErrors', 0) - udp0.get('RcvbufErrors', 0),
    }


def limit(r):
    """Name what the run's own figures say limited it; empty when nothing was lost."""
    if r['lost'] == 0:
        return ''
    causes = []
    if r['recorder_cpu'] >= 0.9:
        causes.append(f"the recorder's CPU ({100 * r['recorder_cpu']:.0f} % of a core)")
    if r['image_mbps'] >= 0.8 * r['disk_mbps']:
        causes.append(f"the disk ({r['image_mbps']:.0f} of {r['disk_mbps']:.0f} MB/s)")
    if r['udp_rcvbuf_errors'] > 0:
        causes.append(f"the middleware ({r['udp_rcvbuf_errors']} UDP receive-buffer errors)")
    if r['camera_dropped'] > 0:
        causes.append(f"the camera's process ({r['camera_dropped']} frames dropped camera-side)")
    return ', '.join(causes) or "none of the recorder's CPU, the disk or UDP buffers"


def describe(r):
    lost = 'kept every frame' if r['lost'] == 0 else (
        f"lost {r['lost']} (not in the bag {r['missing']}, camera-side {r['camera_dropped']})")
    text = (f"{r['size']:>16} {r['fps_requested']:>4} fps: {r['kept']} of {r['published']} in "
            f"the bag, {lost}; recorder {100 * r['recorder_cpu']:.0f} % of a core, camera "
            f"{100 * r['host_cpu']:.0f} %, {r['image_mbps']:.0f} MB/s of images, disk "
            f"{r['disk_mbps']:.0f} MB/s, UDP receive-buffer errors {r['udp_rcvbuf_errors']}")
    cause = limit(r)
    return text + (f'; limited by {cause}' if cause else '')


def sweep(build, env, seconds, log, configs=CONFIGS, repeats=3, warmup=5.0,
          host_tunables=None):
    """Every configuration at its rates, `repeats` runs each; a size stops after a losing rate."""
    results = []
    for size, rates in configs:
        for fps in rates:
            runs = []
            for _ in range(repeats):
                r = run_one(build, env, size, fps, seconds, warmup=warmup,
                            host_tunables=host_tunables)
                log('  ' + describe(r))
                runs.append(r)
            results += runs
            if any(r['lost'] > 0 for r in runs):
                break
    return results


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    build = args[0]
    seconds = float(args[args.index('--seconds') + 1]) if '--seconds' in args else 10.0
    configs = CONFIGS
    if '--size' in args:
        configs = [(int(args[args.index('--size') + 1]), [float(args[args.index('--fps') + 1])])]
    sweep(build, dict(os.environ), seconds, print, configs=configs, repeats=1)
    return 0


if __name__ == '__main__':
    sys.exit(main())
