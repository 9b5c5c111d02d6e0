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
What every section of the benchmarks shares.

The sizes and rates, the allocator settings, the machine's load, running a
benchmark program for its JSON, the environment of the real ROS 2 lane, and
the figures' formats (median, spread, times).
"""

import json
import os
import subprocess
import time

# bench/, where RESULTS.md and results.png are written.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(HERE)
PROFILE = os.path.join(ROOT, 'config', 'cyclonedds.xml')
FASTDDS_PROFILE = os.path.join(ROOT, 'config', 'fastdds.xml')

# Frame sizes in the order of bench_support.hpp, with the rate each must
# sustain without loss for 10 s.
SIZES = [
    ('640x480 Mono8', 2000),
    ('1280x1024 Mono8', 500),
    ('1920x1080 BGR8', 150),
    ('2448x2048 Mono8', 150),
]
RATES = [100, 150, 300, 500, 1000, 2000]
# Every run that judges a target is made this many times, each in a fresh
# process; a target is met only when every run meets it.
REPEATS = 3
MAX_FRAMES_OVER_IDLE = 24
LOAD_LIMIT = 0.5
LOAD_WAIT_S = 180
# Process-wide allocator settings for the comparison runs: one arena (the
# grab thread allocates frames, the executor thread frees them), frames up to
# 32 MB from the heap instead of fresh mappings, and freed memory kept by the
# process instead of handed back to the kernel after each frame.
MALLOC_TUNABLES = ('glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:'
                   'glibc.malloc.trim_threshold=1073741824')


def log(msg):
    print(msg, flush=True)


def load1():
    with open('/proc/loadavg') as f:
        return float(f.read().split()[0])


def wait_for_quiet_machine():
    """Wait (a few minutes at most) for the 1-minute load to drop below LOAD_LIMIT."""
    deadline = time.time() + LOAD_WAIT_S
    load = load1()
    while load > LOAD_LIMIT and time.time() < deadline:
        log(f'  load {load:.2f} > {LOAD_LIMIT}: waiting for a quieter machine...')
        time.sleep(15)
        load = load1()
    return load


def machine():
    model, cores = 'unknown', os.cpu_count()
    try:
        out = subprocess.run(['lscpu'], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(':')
            if key.strip() == 'Model name':
                model = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    return model, cores


def with_tunables(env, tunables):
    """Return a copy of env with GLIBC_TUNABLES as given (none: unset)."""
    env = dict(env)
    env.pop('GLIBC_TUNABLES', None)
    if tunables:
        env['GLIBC_TUNABLES'] = tunables
    return env


def run_json(args, env, tunables, timeout):
    """Run a benchmark program with GLIBC_TUNABLES as given; its last line of JSON."""
    env = with_tunables(env, tunables)
    out = subprocess.run(args, capture_output=True, text=True, env=env, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({out.returncode}): {out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def read_env(path):
    """Read an environment saved with `env -0`."""
    with open(path, 'rb') as f:
        items = [item.decode() for item in f.read().split(b'\0') if item]
    return dict(item.split('=', 1) for item in items if '=' in item)


def socket_limits():
    values = []
    for key in ('rmem_max', 'wmem_max', 'rmem_default'):
        try:
            with open(f'/proc/sys/net/core/{key}') as f:
                values.append(f'net.core.{key}={f.read().strip()}')
        except OSError:
            pass
    return ', '.join(values)


def real_lane_env(real_env):
    """Return the real ROS 2 lane's environment: Cyclone DDS, loopback, a domain of its own."""
    env = dict(real_env)
    env.update({'RMW_IMPLEMENTATION': 'rmw_cyclonedds_cpp', 'ROS_LOCALHOST_ONLY': '1',
                'ROS_DOMAIN_ID': str(os.getpid() % 101 + 1)})
    env.pop('CYCLONEDDS_URI', None)
    env.pop('CAMERA_SIM_CONFIG', None)
    return env


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


def median_times(runs):
    """Per benchmark, the median over runs of the run's own median time."""
    names = set().union(*runs) if runs else set()
    return {name: median([r[name] for r in runs if name in r]) for name in names}


def spread(values, fmt='{:.2f}x'):
    """'min / median / max' of a list of figures (one figure alone as it is)."""
    if len(values) == 1:
        return fmt.format(values[0])
    return ' / '.join(fmt.format(v) for v in (min(values), median(values), max(values)))


def fmt_ns(ns):
    if ns >= 1e6:
        return f'{ns / 1e6:.2f} ms'
    if ns >= 1e3:
        return f'{ns / 1e3:.1f} µs'
    return f'{ns:.1f} ns'


def yes(ok):
    """Return the 'met' cell of a target row."""
    return 'yes' if ok else '**no**'
