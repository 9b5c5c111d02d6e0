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
Measure what one camera costs across processes, by middleware and profile.

The camera as a user starts it: `ros2 launch lumo_camera lumo_camera.launch.py
viewer:=false` with the launch file's defaults (the simulated 1280x1024 Mono8
camera at the shipped parameters' 100 fps, the allocator tuned) and
`middleware_profile:=true` or `false`; a C++ subscriber (lumo_bench_subscriber)
in another process, with the same profile or none. Per run: the rate
delivered to the subscriber over the window, the camera process's resident
memory, the CPU of both processes.

Used by run_bench.py; also runnable alone:

  launch_cost.py BUILD_DIR [--seconds S]
"""

import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from cross_process import cpu_over, cpu_seconds, proc_fields, tail

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# (name, middleware, its profile variable, the shipped profile's value)
MIDDLEWARES = [
    ('Cyclone DDS', 'rmw_cyclonedds_cpp', 'CYCLONEDDS_URI',
     'file://' + os.path.join(ROOT, 'config', 'cyclonedds.xml')),
    ('Fast DDS', 'rmw_fastrtps_cpp', 'FASTRTPS_DEFAULT_PROFILES_FILE',
     os.path.join(ROOT, 'config', 'fastdds.xml')),
]


def container_pid(pgid):
    """Return the component_container of a launch's process group, or None."""
    for stat in glob.glob('/proc/[0-9]*/stat'):
        pid = int(stat.split('/')[2])
        fields = proc_fields(pid)
        if fields and int(fields[2]) == pgid:
            try:
                with open(f'/proc/{pid}/comm') as f:
                    if f.read().strip().startswith('component_conta'):
                        return pid
            except OSError:
                continue
    return None


def process_cpu_seconds(pid):
    fields = proc_fields(pid)
    return cpu_seconds(fields) if fields else -1.0


def status_mb(pid, key):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(key + ':'):
                return int(line.split()[1]) / 1024.0
    return -1.0


def wait_for_text(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(path) as f:
            if text in f.read():
                return True
        time.sleep(0.2)
    return False


def run_one(build, env, rmw, variable, value, profile, seconds=10.0, warmup=5.0):
    """One run; returns a dict of results (see the keys below)."""
    base = dict(env, RMW_IMPLEMENTATION=rmw)
    for _, _, var, _ in MIDDLEWARES:
        base.pop(var, None)
    sub_env = dict(base, **({variable: value} if profile else {}))
    with tempfile.TemporaryDirectory(prefix='lumo_launch_cost_') as tmp:
        sub_out = os.path.join(tmp, 'sub.txt')
        launch_log_path = os.path.join(tmp, 'launch.log')
        launch_log = open(launch_log_path, 'w+')
        sub_log = open(os.path.join(tmp, 'sub.log'), 'w+')
        sub = subprocess.Popen([os.path.join(build, 'bench', 'lumo_bench_subscriber'),
                                '--out', sub_out], env=sub_env, stdout=subprocess.DEVNULL,
                               stderr=sub_log, start_new_session=True)
        launch = subprocess.Popen(
            ['ros2', 'launch', 'lumo_camera', 'lumo_camera.launch.py', 'viewer:=false',
             f"middleware_profile:={'true' if profile else 'false'}"],
            env=base, stdout=launch_log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            if not wait_for_text(launch_log_path, 'Started grabbing', 60):
                raise RuntimeError(f'the camera did not stream: {tail(launch_log)}')
            camera = container_pid(launch.pid)
            if camera is None:
                raise RuntimeError('no component_container in the launch')
            time.sleep(warmup)
            t0, c0 = time.time_ns(), process_cpu_seconds(camera)
            time.sleep(seconds)
            t1, c1 = time.time_ns(), process_cpu_seconds(camera)
            rss_mb, peak_mb = status_mb(camera, 'VmRSS'), status_mb(camera, 'VmHWM')
        finally:
            for process in (launch, sub):
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGINT)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        if not os.path.exists(sub_out):
            raise RuntimeError(f'subscriber failed ({sub.returncode}): {tail(sub_log)}')
        with open(sub_out) as f:
            json.loads(f.readline())
            samples, arrivals = [], []
            for line in f:
                parts = line.split()
                if parts[0] == 'cpu':
                    samples.append((int(parts[1]), float(parts[2])))
                else:
                    arrivals.append(int(parts[1]))
        with open(launch_log_path) as f:
            rates = [float(line.split('FPS:')[1].split('=')[0])
                     for line in f if 'CAMERA SDK FPS:' in line]
    window = (t1 - t0) / 1e9
    return {
        'rmw': rmw, 'profile': profile,
        'camera_fps': rates[-1] if rates else -1.0,
        'delivered_fps': sum(1 for a in arrivals if t0 <= a < t1) / window,
        'camera_cpu': (c1 - c0) / window, 'subscriber_cpu': cpu_over(samples, t0, t1),
        'camera_rss_mb': rss_mb, 'camera_peak_mb': peak_mb,
    }


def describe(name, r):
    return (f"{name}, profile {'on' if r['profile'] else 'off'}: delivered "
            f"{r['delivered_fps']:.1f} of {r['camera_fps']:.1f} fps, camera process "
            f"{100 * r['camera_cpu']:.0f} % CPU, {r['camera_rss_mb']:.0f} MB resident (peak "
            f"{r['camera_peak_mb']:.0f} MB), subscriber {100 * r['subscriber_cpu']:.0f} % CPU")


def sweep(build, env, log, repeats=3, seconds=10.0, warmup=5.0):
    """Every middleware without and with its profile, the runs of each in turn."""
    results = []
    for run in range(repeats):
        for name, rmw, variable, value in MIDDLEWARES:
            for profile in (False, True):
                r = run_one(build, env, rmw, variable, value, profile, seconds, warmup)
                r['name'] = name
                log(f'  run {run + 1}: ' + describe(name, r))
                results.append(r)
    return results


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    seconds = float(args[args.index('--seconds') + 1]) if '--seconds' in args else 10.0
    sweep(args[0], dict(os.environ), print, repeats=1, seconds=seconds)
    return 0


if __name__ == '__main__':
    sys.exit(main())
