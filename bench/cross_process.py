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
Measure frames from a camera process to a subscriber process over DDS.

The cross-process benchmark: the camera hosted as in a container in one
process, a subscriber in another, over the middleware of RMW_IMPLEMENTATION
(Cyclone DDS or Fast DDS; real ROS 2 only).

Used by run_bench.py; also runnable alone:

  cross_process.py BUILD_DIR [--quick] [--profile FILE] [--netns] [--perf]
                   [--size N --fps R]

--profile names the middleware's configuration: CYCLONEDDS_URI for Cyclone
DDS, FASTRTPS_DEFAULT_PROFILES_FILE for Fast DDS (RMW_IMPLEMENTATION=
rmw_fastrtps_cpp). --netns is Cyclone DDS only.

Each run: the subscriber starts, then the camera host, which waits until it
has matched, streams a warm-up and then the window measured, and writes the
stamps of every frame it published. The subscriber writes the stamps it
received and when. A frame is lost when it was published in the window and
never arrived; camera-side drops are frames the simulated camera made while
all its buffers were taken (the publishing thread was held up).
"""

import bisect
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

# (size index of bench_support.hpp, rates)
CONFIGS = [
    (1, [30, 100, 200, 300]),   # 1280x1024 Mono8
    (3, [30, 60, 100]),         # 2448x2048 Mono8
    (2, [30, 60]),              # 1920x1080 BGR8
]
# Targets with the shipped profile: zero loss over 10 s.
TARGETS = [(1, 200), (3, 60)]
# Over the 1 Gbit/s link between two network namespaces: rates around what
# the link carries (1280x1024 Mono8 at 90 fps is 118 MB/s of image data).
NETNS_CONFIGS = [
    (1, [30, 60, 90]),
    (3, [10, 20, 30]),
]
LINK_RATE = '1gbit'


CLOCK_TICKS = os.sysconf('SC_CLK_TCK')


def proc_fields(pid):
    """Return the fields of /proc/PID/stat after the command's name, or None."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(')', 1)[1].split()
    except OSError:
        return None


def cpu_seconds(fields):
    """CPU seconds (user + system) from the fields proc_fields returns."""
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def udp_counters(netns=None):
    """Udp: counters of /proc/net/snmp (of a network namespace, if given)."""
    cmd = ['cat', '/proc/net/snmp']
    if netns:
        cmd = ['ip', 'netns', 'exec', netns] + cmd
    try:
        text = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    rows = [line.split()[1:] for line in text.splitlines() if line.startswith('Udp:')]
    if len(rows) < 2:
        return {}
    return dict(zip(rows[0], (int(v) for v in rows[1])))


def percentile(values, p):
    if not values:
        return -1.0
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


def cpu_over(samples, start, end):
    """CPU seconds per second between two system times, from (time, cpu) samples."""
    inside = [s for s in samples if start <= s[0] <= end]
    if len(inside) < 2:
        return -1.0
    (t0, c0), (t1, c1) = inside[0], inside[-1]
    return (c1 - c0) / ((t1 - t0) / 1e9) if t1 > t0 else -1.0


def run_one(build, env, size, fps, seconds, warmup=5.0, host_prefix=(), sub_prefix=(),
            netns_counters=None, perf_seconds=0, sub_env=None, depth=0):
    """
    One configuration; returns a dict of results (see the keys below).

    depth > 0 overrides the image topic's QoS depth through its parameter.
    """
    bench = os.path.join(build, 'bench')
    with tempfile.TemporaryDirectory(prefix='lumo_xproc_') as tmp:
        host_out = os.path.join(tmp, 'host.txt')
        sub_out = os.path.join(tmp, 'sub.txt')
        # Output goes to files: a pipe nobody reads while the run lasts could fill.
        sub_log = open(os.path.join(tmp, 'sub.log'), 'w+')
        host_log = open(os.path.join(tmp, 'host.log'), 'w+')
        sub = subprocess.Popen(list(sub_prefix) + [os.path.join(bench, 'lumo_bench_subscriber'),
                                                   '--out', sub_out],
                               env=sub_env or env, stdout=subprocess.DEVNULL,
                               stderr=sub_log, start_new_session=True)
        udp0 = udp_counters(netns_counters)
        perf = None
        try:
            host = subprocess.Popen(
                list(host_prefix) + [os.path.join(bench, 'lumo_bench_camera_host'),
                                     '--size', str(size), '--fps', str(fps),
                                     '--seconds', str(seconds), '--warmup', str(warmup),
                                     '--out', host_out] +
                (['--depth', str(depth)] if depth > 0 else []),
                env=env, stdout=subprocess.DEVNULL, stderr=host_log,
                start_new_session=True)
            if perf_seconds:
                perf = start_perf(tmp, host.pid, sub.pid, warmup + 1.5, perf_seconds)
            try:
                host.wait(timeout=seconds + warmup + 60)
            except subprocess.TimeoutExpired:
                os.killpg(host.pid, signal.SIGKILL)
                host.wait()
                raise RuntimeError(f'camera host timed out ({fps} fps, size {size})')
            # What is still in flight arrives, then the subscriber writes its file.
            time.sleep(1.0)
        finally:
            if sub.poll() is None:
                os.killpg(sub.pid, signal.SIGINT)
            try:
                sub.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(sub.pid, signal.SIGKILL)
                sub.wait()
        udp1 = udp_counters(netns_counters)
        perf_report = finish_perf(perf) if perf else None
        if host.returncode != 0 or not os.path.exists(host_out):
            raise RuntimeError(f'camera host failed ({host.returncode}): {tail(host_log)}')
        if not os.path.exists(sub_out):
            raise RuntimeError(f'subscriber failed ({sub.returncode}): {tail(sub_log)}')
        sub_log.close()
        host_log.close()
        with open(host_out) as f:
            head = json.loads(f.readline())
            published = sorted(int(line) for line in f if line.strip())
        cpu_samples, arrivals = [], {}
        with open(sub_out) as f:
            json.loads(f.readline())
            for line in f:
                parts = line.split()
                if parts[0] == 'cpu':
                    cpu_samples.append((int(parts[1]), float(parts[2])))
                else:
                    arrivals[int(parts[0])] = int(parts[1])
    start, end = head['window_start_ns'], head['window_end_ns']
    lo, hi = bisect.bisect_left(published, start), bisect.bisect_left(published, end)
    window = published[lo:hi]
    received = [s for s in window if s in arrivals]
    latencies = [(arrivals[s] - s) / 1e3 for s in received]
    result = {
        'size': head['size'], 'frame_bytes': head['frame_bytes'], 'fps_requested': fps,
        'seconds': head['seconds'], 'made': head['made'], 'camera_dropped': head['camera_dropped'],
        'published': len(window), 'received': len(received),
        'missing': len(window) - len(received),
        'lost': len(window) - len(received) + head['camera_dropped'],
        'received_fps': len(received) / head['seconds'],
        'latency_p50_us': percentile(latencies, 0.5),
        'latency_p99_us': percentile(latencies, 0.99),
        'host_cpu': head['cpu_cores'], 'sub_cpu': cpu_over(cpu_samples, start, end),
        'host_rss_mb': head['peak_rss_mb'], 'steady_rss_mb': head['steady_rss_mb'],
        'idle_rss_mb': head['idle_rss_mb'], 'depth': head['depth'],
        'udp_rcvbuf_errors': udp1.get('RcvbufErrors', 0) - udp0.get('RcvbufErrors', 0),
        'udp_sndbuf_errors': udp1.get('SndbufErrors', 0) - udp0.get('SndbufErrors', 0),
        'udp_datagrams_in': udp1.get('InDatagrams', 0) - udp0.get('InDatagrams', 0),
        'warmup_dropped': head['warmup_dropped'],
    }
    if perf_report is not None:
        result['perf'] = perf_report
    return result


def tail(log):
    log.seek(0)
    return log.read()[-2000:]


def start_perf(tmp, host_pid, sub_pid, delay, seconds):
    """Start perf record of both processes for `seconds`, once the warm-up has passed."""
    time.sleep(delay)
    runs = []
    for name, pid in (('camera', host_pid), ('subscriber', sub_pid)):
        data = os.path.join(tmp, f'perf_{name}.data')
        try:
            proc = subprocess.Popen(['perf', 'record', '-q', '-e', 'cpu-clock', '-o', data,
                                     '-p', str(pid), '--', 'sleep', str(seconds)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            return None
        runs.append((name, data, proc))
    return runs


def finish_perf(runs, top=12):
    """List the symbols with the most samples per process: [(process, [(share, dso, symbol)])]."""
    report = []
    for name, data, proc in runs:
        proc.wait()
        try:
            out = subprocess.run(['perf', 'report', '-i', data, '--stdio', '--no-children',
                                  '--sort', 'dso,sym', '-g', 'none', '--percent-limit', '1'],
                                 capture_output=True, text=True, timeout=120).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        rows = []
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0].endswith('%'):
                symbol = parts[2].split('] ', 1)[-1].strip()
                rows.append((float(parts[0][:-1]), parts[1], symbol))
        report.append((name, rows[:top]))
    return report


class NetnsLink:
    """
    Two network namespaces joined by a veth pair, as two computers on one GigE link.

    Each end of the veth pair is shaped to LINK_RATE with tc (token bucket), MTU
    1500: a camera computer and a consumer computer on one GigE link. Only
    addresses inside the two namespaces are used; the namespaces (and with them
    the veth pair) are deleted on exit.
    """

    ADDRESSES = ('10.213.77.1', '10.213.77.2')

    def __init__(self):
        tag = str(os.getpid())
        self.namespaces = (f'lumo_cam_{tag}', f'lumo_sub_{tag}')
        self.interfaces = (f'lumoc{tag}'[-15:], f'lumos{tag}'[-15:])
        self.error = None

    def __enter__(self):
        cam, sub = self.namespaces
        ifc, ifs = self.interfaces
        steps = [
            ['ip', 'netns', 'add', cam],
            ['ip', 'netns', 'add', sub],
            ['ip', 'link', 'add', ifc, 'netns', cam, 'type', 'veth', 'peer', 'name', ifs,
             'netns', sub],
        ]
        for ns, ifname, addr in ((cam, ifc, self.ADDRESSES[0]), (sub, ifs, self.ADDRESSES[1])):
            steps += [
                ['ip', '-n', ns, 'link', 'set', 'lo', 'up'],
                ['ip', '-n', ns, 'link', 'set', ifname, 'mtu', '1500', 'up'],
                ['ip', '-n', ns, 'addr', 'add', f'{addr}/24', 'dev', ifname],
                ['ip', 'netns', 'exec', ns, 'tc', 'qdisc', 'add', 'dev', ifname, 'root', 'tbf',
                 'rate', LINK_RATE, 'burst', '256kb', 'latency', '25ms'],
            ]
        for step in steps:
            out = subprocess.run(step, capture_output=True, text=True)
            if out.returncode != 0:
                self.error = f"`{' '.join(step)}`: {out.stderr.strip() or out.returncode}"
                self.__exit__(None, None, None)
                return self
        return self

    def __exit__(self, *exc):
        for ns in self.namespaces:
            subprocess.run(['ip', 'netns', 'del', ns], capture_output=True)

    def prefix(self, side):
        return ['ip', 'netns', 'exec', self.namespaces[side]]

    def dds_env(self, base_env, profile):
        """Per side: the environment with Cyclone on the veth end, its peer named."""
        envs = []
        for side in (0, 1):
            fragment = (
                '<CycloneDDS xmlns="https://cdds.io/config"><Domain Id="any"><General>'
                f'<Interfaces><NetworkInterface name="{self.interfaces[side]}"/></Interfaces>'
                '<AllowMulticast>false</AllowMulticast></General><Discovery><Peers>'
                f'<Peer address="{self.ADDRESSES[1 - side]}"/></Peers>'
                '<ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>')
            env = dict(base_env)
            env.pop('ROS_LOCALHOST_ONLY', None)
            env['CYCLONEDDS_URI'] = ','.join(
                ([f'file://{profile}'] if profile else []) + [fragment])
            envs.append(env)
        return envs


def describe(r):
    lost = 'no loss' if r['lost'] == 0 else (
        f"lost {r['lost']} (never arrived {r['missing']}, camera-side {r['camera_dropped']})")
    return (f"{r['size']:>16} {r['fps_requested']:>4} fps: received {r['received_fps']:.1f} fps, "
            f"{lost}, p50 {r['latency_p50_us']:.0f} us p99 {r['latency_p99_us']:.0f} us, CPU "
            f"camera {100 * r['host_cpu']:.0f} % subscriber {100 * r['sub_cpu']:.0f} %, "
            f"UDP receive-buffer errors {r['udp_rcvbuf_errors']}")


def sweep(build, env, seconds, log, configs=CONFIGS, **kwargs):
    """Every configuration at its rates; a size stops after two losing rates in a row."""
    results = []
    for size, rates in configs:
        losing = 0
        for fps in rates:
            r = run_one(build, env, size, fps, seconds, **kwargs)
            log('  ' + describe(r))
            results.append(r)
            losing = losing + 1 if r['lost'] > 0 else 0
            if losing == 2:
                break
    return results


def netns_sweep(build, env, profile, seconds, log, configs=NETNS_CONFIGS, warmup=5.0):
    """Sweep over the shaped veth link; return (results, None) or (None, why not)."""
    with NetnsLink() as link:
        if link.error:
            return None, f'network namespaces could not be set up here: {link.error}'
        host_env, sub_env = link.dds_env(env, profile)
        try:
            results = sweep(build, host_env, seconds, log, configs=configs, warmup=warmup,
                            host_prefix=link.prefix(0), sub_prefix=link.prefix(1),
                            sub_env=sub_env, netns_counters=link.namespaces[1])
        except RuntimeError as e:
            # A sandbox may make the namespaces but not carry DDS between them.
            return None, f'the run between the namespaces failed: {e}'
        return results, None


def main():
    args = sys.argv[1:]
    if not args:
        # The usage text: the module's description, without its summary line.
        print(__doc__.split('\n\n', 1)[1])
        return 2
    build = os.path.abspath(args[0])
    env = dict(os.environ)
    profile = None
    if '--profile' in args:
        profile = os.path.abspath(args[args.index('--profile') + 1])
        if env.get('RMW_IMPLEMENTATION') == 'rmw_fastrtps_cpp':
            env['FASTRTPS_DEFAULT_PROFILES_FILE'] = profile
        else:
            env['CYCLONEDDS_URI'] = 'file://' + profile
    seconds = 2 if '--quick' in args else 10
    configs = NETNS_CONFIGS if '--netns' in args else CONFIGS
    if '--size' in args:
        configs = [(int(args[args.index('--size') + 1]), [int(args[args.index('--fps') + 1])])]
    if '--netns' in args:
        results, why = netns_sweep(build, env, profile, seconds, print, configs=configs)
        if why:
            print(why)
        return 0 if results is not None else 1
    for r in sweep(build, env, seconds, print, configs=configs,
                   perf_seconds=3 if '--perf' in args else 0):
        for name, rows in r.get('perf', []):
            print(f'    perf {name}: ' + '; '.join(f'{s:.1f}% {sym}' for s, _, sym in rows[:8]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
