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
viewer:=false` with the launch file's defaults (the allocator tuned) and
`middleware_profile:=true` or `false`; a C++ subscriber (lumo_bench_subscriber)
in another process, with the same profile or none. At the rates of RATES,
where the profiles make a difference: the simulated camera of that size
(CAMERA_SIM_CONFIG) and the shipped parameters with that frame rate and an
exposure short enough not to limit it (params_file). Per run: the rate
delivered to the subscriber over the window against the rate asked, the
camera process's resident memory, the CPU of both processes.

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


# (width, height, frame rate asked): 1280x1024 Mono8 from 200 fps and
# 2448x2048 Mono8 at 30 and 60 fps, where a middleware's defaults lose frames
# and its profile should not.
RATES = [(1280, 1024, 200), (1280, 1024, 300), (1280, 1024, 500), (2448, 2048, 30),
         (2448, 2048, 60)]


def write_camera_files(tmp, width, height, fps):
    """Write the simulated world and the parameters of one rate; return their paths."""
    world = os.path.join(tmp, 'world.yaml')
    with open(world, 'w') as f:
        f.write(f'devices:\n  - width: {width}\n    height: {height}\n'
                f'    pixel_formats: [Mono8]\n    max_frame_rate: {max(2000.0, fps):.1f}\n')
    params = os.path.join(tmp, 'params.yaml')
    with open(os.path.join(ROOT, 'config', 'lumo_camera.yaml')) as f:
        text = f.read()
    exposure = min(1000.0, 0.5e6 / fps)
    lines = []
    for line in text.splitlines():
        key = line.strip().split(':', 1)[0]
        indent = line[:len(line) - len(line.lstrip())]
        if key == 'frame_rate':
            line = f'{indent}frame_rate: {float(fps)}'
        elif key == 'exposure_time':
            line = f'{indent}exposure_time: {exposure}'
        lines.append(line)
    with open(params, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return world, params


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


def run_one(build, env, rmw, variable, value, profile, seconds=10.0, warmup=5.0,
            rate=(1280, 1024, 100)):
    """One run at rate (width, height, fps); returns a dict of results (see the keys below)."""
    base = dict(env, RMW_IMPLEMENTATION=rmw)
    for _, _, var, _ in MIDDLEWARES:
        base.pop(var, None)
    with tempfile.TemporaryDirectory(prefix='lumo_launch_cost_') as tmp:
        world, params = write_camera_files(tmp, *rate)
        base['CAMERA_SIM_CONFIG'] = world
        sub_env = dict(base, **({variable: value} if profile else {}))
        sub_out = os.path.join(tmp, 'sub.txt')
        launch_log_path = os.path.join(tmp, 'launch.log')
        launch_log = open(launch_log_path, 'w+')
        sub_log = open(os.path.join(tmp, 'sub.log'), 'w+')
        sub = subprocess.Popen([os.path.join(build, 'bench', 'lumo_bench_subscriber'),
                                '--out', sub_out], env=sub_env, stdout=subprocess.DEVNULL,
                               stderr=sub_log, start_new_session=True)
        launch = subprocess.Popen(
            ['ros2', 'launch', 'lumo_camera', 'lumo_camera.launch.py', 'viewer:=false',
             f"middleware_profile:={'true' if profile else 'false'}", f'params_file:={params}'],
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
        'rmw': rmw, 'profile': profile, 'size': f'{rate[0]}x{rate[1]} Mono8',
        'fps_requested': rate[2],
        'camera_fps': rates[-1] if rates else -1.0,
        'delivered_fps': sum(1 for a in arrivals if t0 <= a < t1) / window,
        'camera_cpu': (c1 - c0) / window, 'subscriber_cpu': cpu_over(samples, t0, t1),
        'camera_rss_mb': rss_mb, 'camera_peak_mb': peak_mb,
    }


def describe(name, r):
    return (f"{name}, {r['size']} at {r['fps_requested']} fps, profile "
            f"{'on' if r['profile'] else 'off'}: delivered {r['delivered_fps']:.1f} fps (the "
            f"camera reported {r['camera_fps']:.1f}), camera process "
            f"{100 * r['camera_cpu']:.0f} % CPU, {r['camera_rss_mb']:.0f} MB resident (peak "
            f"{r['camera_peak_mb']:.0f} MB), subscriber {100 * r['subscriber_cpu']:.0f} % CPU")


def sweep(build, env, log, repeats=3, seconds=10.0, warmup=5.0, rates=None):
    """
    Every middleware without and with its profile at each rate, the runs of each in turn.

    The four configurations run in the opposite order in every other run, so
    that none always follows the same one.
    """
    configs = [(name, rmw, variable, value, profile)
               for name, rmw, variable, value in MIDDLEWARES for profile in (False, True)]
    results = []
    for rate in rates or RATES:
        for run in range(repeats):
            for name, rmw, variable, value, profile in (configs if run % 2 == 0 else
                                                        configs[::-1]):
                r = run_one(build, env, rmw, variable, value, profile, seconds, warmup, rate)
                r['name'], r['run'] = name, run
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
