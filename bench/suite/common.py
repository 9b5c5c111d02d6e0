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

The sizes and rates, the allocator settings, the cores the run uses and
their load, the DDS domain, running a benchmark program for its JSON, the
environment of the real ROS 2 lane, and the figures' formats (median,
spread, times).
"""

import contextlib
import fcntl
import json
import os
import subprocess
import threading
import time

# bench/, where RESULTS.md and results.png are written.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(HERE)
PROFILE = os.path.join(ROOT, 'config', 'cyclonedds.xml')
FASTDDS_PROFILE = os.path.join(ROOT, 'config', 'fastdds.xml')
# Jazzy's Cyclone DDS with ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST leaves the
# interface to Cyclone, which picks the first non-loopback one: the test
# lane's file names 127.0.0.1 (Humble's selects loopback itself).
JAZZY_CYCLONE_LOOPBACK = os.path.join(ROOT, 'test', 'real', 'cyclonedds_loopback_interface.xml')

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
# Domains a run chooses from when none is given: above the 0-101 that test
# lanes take (pid % 101 + 1) and below the ports of 231-232, outside the
# kernel's ephemeral ports (domains 102-214 would share them).
DOMAIN_CHOICES = range(215, 231)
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


def parse_cpus(text):
    """Return the set of CPUs of a list as taskset takes it ('11-14', '2,4-5')."""
    cpus = set()
    for part in text.split(','):
        first, _, last = part.strip().partition('-')
        if not first.isdigit() or (last and not last.isdigit()):
            raise ValueError(f"not a list of CPUs: '{text}' (expected e.g. 11-14 or 2,4-5)")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def cpus_text(cpus):
    """Return a set of CPUs as a list of ranges ('11-14')."""
    ranges, ordered = [], sorted(cpus)
    for cpu in ordered:
        if ranges and cpu == ranges[-1][1] + 1:
            ranges[-1][1] = cpu
        else:
            ranges.append([cpu, cpu])
    return ','.join(f'{a}-{b}' if a != b else str(a) for a, b in ranges)


def pin_cpus(text):
    """Run this process and every program it starts on the CPUs of text (None: as given)."""
    if text:
        os.sched_setaffinity(0, parse_cpus(text))
    return sorted(os.sched_getaffinity(0))


def cpu_ticks(cpus):
    """Busy and total clock ticks of the CPUs given, summed, from /proc/stat."""
    busy = total = 0
    wanted = {f'cpu{cpu}' for cpu in cpus}
    with open('/proc/stat') as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] in wanted:
                ticks = [int(x) for x in fields[1:9]]
                total += sum(ticks)
                busy += sum(ticks) - ticks[3] - ticks[4]   # less idle and iowait
    return busy, total


# The load of the cores used, one entry per section measured: its label, wall
# seconds, the cores' busy share and the share of it that this run's own
# processes took (the rest is other work on those cores).
CORE_LOADS = []


@contextlib.contextmanager
def core_load(label):
    """Record the load of the cores this process may use while the block runs."""
    cpus = sorted(os.sched_getaffinity(0))
    busy0, total0 = cpu_ticks(cpus)
    times0, wall0 = os.times(), time.monotonic()
    try:
        yield
    finally:
        busy1, total1 = cpu_ticks(cpus)
        times1, wall = os.times(), time.monotonic() - wall0
        own = sum(getattr(times1, k) - getattr(times0, k) for k in (
            'user', 'system', 'children_user', 'children_system'))
        capacity = max(wall * len(cpus), 1e-9)
        busy = (busy1 - busy0) / max(total1 - total0, 1)
        CORE_LOADS.append({'label': label, 'seconds': wall, 'cpus': cpus_text(cpus),
                           'busy': busy, 'own': min(own / capacity, 1.0),
                           'others': max(busy - own / capacity, 0.0)})
        log(f'  cores {cpus_text(cpus)} over {wall:.0f} s of {label}: {100 * busy:.0f} % busy, '
            f'{100 * max(busy - own / capacity, 0.0):.0f} % not this run')


def cores_note(entry):
    """Return one entry of CORE_LOADS as a sentence's clause."""
    return (f"cores {entry['cpus']} {100 * entry['busy']:.0f} % busy over its "
            f"{entry['seconds']:.0f} s, {100 * entry['others']:.0f} % of it not this run's "
            'processes')


def domain_ports_in_use(domain):
    """Tell whether a UDP port of the DDS domain's range (RTPS: 7400 + 250 d ...) is bound."""
    low, high = 7400 + 250 * domain, 7400 + 250 * domain + 249
    for table in ('/proc/net/udp', '/proc/net/udp6'):
        try:
            with open(table) as f:
                next(f, None)
                for line in f:
                    port = int(line.split()[1].rsplit(':', 1)[1], 16)
                    if low <= port <= high:
                        return True
        except OSError:
            continue
    return False


_DOMAIN_LOCK = []


def choose_domain(given):
    """
    Return the DDS domain of the run: the one given, or a free one of DOMAIN_CHOICES.

    Free: no other run of the benchmarks holds its lock (kept until this
    process ends) and no socket of the machine is bound to its ports.
    """
    if given is not None:
        domain = int(given)
        if not 0 <= domain <= 232:
            raise ValueError(f'DDS domain {given} out of range (0-232)')
        return domain
    for domain in DOMAIN_CHOICES:
        lock = open(f'/tmp/lumo-bench-domain-{domain}.lock', 'w')
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            continue
        if domain_ports_in_use(domain):
            lock.close()
            continue
        _DOMAIN_LOCK.append(lock)
        return domain
    raise RuntimeError(f'no free DDS domain in {DOMAIN_CHOICES.start}-'
                       f'{DOMAIN_CHOICES.stop - 1}: give one with --domain')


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


def run_json(args, env, tunables, timeout, during=None):
    """
    Run a benchmark program with GLIBC_TUNABLES as given; its last line of JSON.

    during(process), when given, runs on a thread of its own while the
    program runs (to act on it from outside: stop it for a while).
    """
    env = with_tunables(env, tunables)
    if during is None:
        out = subprocess.run(args, capture_output=True, text=True, env=env, timeout=timeout)
        stdout, stderr, code = out.stdout, out.stderr, out.returncode
    else:
        process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=env)
        actor = threading.Thread(target=during, args=(process,))
        actor.start()
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            stdout, stderr = process.communicate()
        actor.join()
        code = process.returncode
    if code != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({code}): {stderr}")
    return json.loads(stdout.strip().splitlines()[-1])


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


# The DDS domain of this run, set by run_bench.py (choose_domain).
DOMAIN = {'id': None}


def real_lane_env(real_env):
    """
    Return the real ROS 2 lane's environment: Cyclone DDS, loopback, the run's domain.

    Loopback in the distribution's own words: Humble's ROS_LOCALHOST_ONLY=1;
    Jazzy deprecates it (two warnings a process) for
    ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST.
    """
    env = dict(real_env)
    if DOMAIN['id'] is None:
        DOMAIN['id'] = choose_domain(None)
    for key in ('ROS_LOCALHOST_ONLY', 'ROS_AUTOMATIC_DISCOVERY_RANGE', 'ROS_STATIC_PEERS',
                'CYCLONEDDS_URI', 'CAMERA_SIM_CONFIG', 'FASTRTPS_DEFAULT_PROFILES_FILE'):
        env.pop(key, None)
    env.update({'RMW_IMPLEMENTATION': 'rmw_cyclonedds_cpp', 'ROS_DOMAIN_ID': str(DOMAIN['id'])})
    if env.get('ROS_DISTRO') == 'humble':
        env['ROS_LOCALHOST_ONLY'] = '1'
    else:
        env.update({'ROS_AUTOMATIC_DISCOVERY_RANGE': 'LOCALHOST', 'ROS_STATIC_PEERS': '',
                    'CYCLONEDDS_URI': 'file://' + JAZZY_CYCLONE_LOOPBACK})
    return env


def with_cyclone_profile(env, profile=PROFILE):
    """Return env with Cyclone DDS's profile added to what the lane's env already names."""
    uri = 'file://' + profile
    if env.get('CYCLONEDDS_URI'):
        uri = env['CYCLONEDDS_URI'] + ',' + uri
    return dict(env, CYCLONEDDS_URI=uri)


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
