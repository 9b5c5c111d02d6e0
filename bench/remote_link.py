#!/usr/bin/env python3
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
Measure what a viewer on another computer gets, behind a narrow link.

Two network namespaces joined by a veth pair (MTU 1500), each end shaped with
tc's token bucket to the link's rate (burst 256 kB, latency 25 ms). In one,
`ros2 launch lumo_camera lumo_camera.launch.py` with its defaults (camera and
viewer in one container, 1280x1024 Mono8 at 100 fps, the middleware's shipped
profile); in the other, a component_container with the viewer, the shipped
profile and the allocator tuned. Per run, over the window: the whole frames a
second the remote viewer logged, the frames the camera lost ("Camera lost N
frames"), those the middleware did not send ("The middleware fell behind"),
and the in-process viewer's rate.

Used by run_bench.py (--only remote-link); also runnable alone, as root, in
an environment with ROS 2 and the package's install sourced:

  remote_link.py [--seconds S] [--runs N]
"""

import json
import os
import re
import signal
import subprocess
import sys
import time

LINKS = ['100mbit', '300mbit', '1gbit']
MIDDLEWARES = [
    ('Cyclone DDS', 'rmw_cyclonedds_cpp', 'CYCLONEDDS_URI', 'file://{share}/cyclonedds.xml'),
    ('Fast DDS', 'rmw_fastrtps_cpp', 'FASTRTPS_DEFAULT_PROFILES_FILE', '{share}/fastdds.xml'),
]
MALLOC_TUNING = ('glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:'
                 'glibc.malloc.trim_threshold=1073741824')
RATE = re.compile(r'VIEWER RECEIVED FPS: ([0-9.]+)')
LOST = re.compile(r'Camera lost ([0-9]+) frames')
NOT_SENT = re.compile(r'The middleware fell behind: ([0-9]+) frames')


def run(cmd, check=True):
    out = subprocess.run(cmd, capture_output=True, text=True)
    if check and out.returncode != 0:
        raise RuntimeError(f"`{' '.join(cmd)}`: {out.stderr.strip() or out.returncode}")
    return out


class Link:
    """The two namespaces and their shaped veth pair; deleted on exit."""

    def __init__(self, rate):
        tag = str(os.getpid())
        self.rate = rate
        self.namespaces = (f'lumo_rv_{tag}_cam', f'lumo_rv_{tag}_sub')
        self.interfaces = (f'lrvc{tag}'[-15:], f'lrvs{tag}'[-15:])

    def __enter__(self):
        cam, sub = self.namespaces
        try:
            run(['ip', 'netns', 'add', cam])
            run(['ip', 'netns', 'add', sub])
            run(['ip', 'link', 'add', self.interfaces[0], 'netns', cam, 'type', 'veth', 'peer',
                 'name', self.interfaces[1], 'netns', sub])
            for ns, ifname, addr in ((cam, self.interfaces[0], '10.213.80.1'),
                                     (sub, self.interfaces[1], '10.213.80.2')):
                run(['ip', '-n', ns, 'link', 'set', 'lo', 'up'])
                run(['ip', '-n', ns, 'link', 'set', ifname, 'mtu', '1500', 'up'])
                run(['ip', '-n', ns, 'addr', 'add', f'{addr}/24', 'dev', ifname])
                run(['ip', '-n', ns, 'route', 'add', '224.0.0.0/4', 'dev', ifname])
                run(['ip', 'netns', 'exec', ns, 'tc', 'qdisc', 'add', 'dev', ifname, 'root',
                     'tbf', 'rate', self.rate, 'burst', '256kb', 'latency', '25ms'])
        except Exception:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for ns in self.namespaces:
            run(['ip', 'netns', 'del', ns], check=False)


def start(ns, env, cmd, log_path):
    log = open(log_path, 'w')
    return subprocess.Popen(['ip', 'netns', 'exec', ns] + cmd, env=env, stdout=log,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True), log


def stop(proc):
    for sig, wait in ((signal.SIGINT, 20), (signal.SIGKILL, 10)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


def read(path):
    with open(path, errors='replace') as f:
        return f.read()


def one_run(env, middleware, rate, seconds, work):
    """One run behind one link; returns its figures, or raises."""
    name, rmw, variable, value = middleware
    share = os.path.join(
        subprocess.run(['ros2', 'pkg', 'prefix', 'lumo_camera'], env=env, capture_output=True,
                       text=True, check=True).stdout.strip(), 'share', 'lumo_camera', 'config')
    base = {k: v for k, v in env.items() if k not in (
        'ROS_LOCALHOST_ONLY', 'ROS_AUTOMATIC_DISCOVERY_RANGE', 'ROS_STATIC_PEERS',
        'CYCLONEDDS_URI', 'FASTRTPS_DEFAULT_PROFILES_FILE', 'GLIBC_TUNABLES')}
    base['RMW_IMPLEMENTATION'] = rmw
    remote_env = dict(base, GLIBC_TUNABLES=MALLOC_TUNING)
    remote_env[variable] = value.format(share=share)
    camera_log = os.path.join(work, f'camera_{rmw}_{rate}.log')
    remote_log = os.path.join(work, f'remote_{rmw}_{rate}.log')
    with Link(rate) as link:
        cam_ns, sub_ns = link.namespaces
        camera, clog = start(cam_ns, base, ['ros2', 'launch', 'lumo_camera',
                                            'lumo_camera.launch.py'], camera_log)
        remote, rlog = start(sub_ns, remote_env, [
            'ros2', 'run', 'rclcpp_components', 'component_container', '--ros-args', '-r',
            '__node:=remote_container'], remote_log)
        try:
            time.sleep(3)
            subprocess.run(['ip', 'netns', 'exec', sub_ns, 'ros2', 'component', 'load',
                            '/remote_container', 'lumo_camera', 'LumoImageViewerNode'],
                           env=remote_env, capture_output=True, timeout=120)
            deadline = time.time() + 60
            while time.time() < deadline:
                if any(float(r) > 0 for r in RATE.findall(read(remote_log))):
                    break
                time.sleep(0.5)
            else:
                raise RuntimeError(f'no frame reached the remote viewer in 60 s ({remote_log})')
            cam_from, remote_from = len(read(camera_log)), len(read(remote_log))
            time.sleep(seconds)
            camera_text, remote_text = read(camera_log)[cam_from:], read(remote_log)[remote_from:]
        finally:
            stop(remote)
            stop(camera)
            clog.close()
            rlog.close()
    whole = read(camera_log)
    windows = int(seconds) - 1
    local = [float(r) for r in RATE.findall(camera_text)][:windows]
    far = [float(r) for r in RATE.findall(remote_text)][:windows]
    return {
        'name': name, 'rmw': rmw, 'link': rate,
        'remote_fps': sum(far) / len(far) if far else 0.0,
        'local_fps': sum(local) / len(local) if local else 0.0,
        'local_min': min(local) if local else 0.0,
        'camera_lost': sum(int(n) for n in LOST.findall(whole)),
        'not_sent': sum(int(n) for n in NOT_SENT.findall(camera_text)),
        'windows': len(far),
    }


def sweep(env, log, runs=3, seconds=10.0, work='/tmp'):
    """Every middleware behind every link, `runs` times; the figures of each run."""
    results = []
    for i in range(runs):
        for middleware in MIDDLEWARES:
            for rate in LINKS:
                try:
                    r = one_run(env, middleware, rate, seconds, work)
                except Exception as e:  # one run that fails is said so, the rest go on
                    log(f'  run {i + 1}, {middleware[0]}, {rate}: failed: {e}')
                    continue
                r['run'] = i + 1
                log(f"  run {i + 1}, {r['name']}, {rate}: remote {r['remote_fps']:.1f} fps "
                    f"whole, camera lost {r['camera_lost']}, not sent {r['not_sent']}, "
                    f"in-process {r['local_fps']:.1f} (least {r['local_min']:.0f})")
                results.append(r)
    return results


def main():
    args = sys.argv[1:]
    seconds = float(args[args.index('--seconds') + 1]) if '--seconds' in args else 10.0
    runs = int(args[args.index('--runs') + 1]) if '--runs' in args else 3
    work = os.environ.get('TMPDIR', '/tmp')
    print(json.dumps(sweep(dict(os.environ), print, runs, seconds, work)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
