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
Runs the benchmarks of bench/ and writes bench/RESULTS.md and bench/results.png.

Usage: run_bench.py STANDIN_BUILD [--real BUILD --real-env FILE]
                    [--jazzy BUILD --jazzy-env FILE] [--domain N] [--cpus LIST] [--quick]
                    [--only camera-info|deep-pixels|rosbag|buffers|launch-cost|peer|jazzy|
                            remote-link]

STANDIN_BUILD is a Release build with -DLUMO_BUILD_BENCH=ON against the ROS 2
stand-in. --real names the same build made with colcon against ROS 2 Humble
(its CMake build directory of the package) and --real-env a file with the
environment to run it in (`env -0` after sourcing Humble and the install),
for the real ROS 2 lane, which also measures across processes over Cyclone
DDS. --jazzy and --jazzy-env name the same for ROS 2 Jazzy, whose lane
measures the camera path in one process and the cross-process rows beside
Humble's. --domain N: the DDS domain of every run (default: a free one of
215-230, see suite/common.py). --cpus LIST: the CPUs every benchmark runs on
(as taskset takes them; default: those this process may use); the load of
those cores is recorded for each section. --quick shortens every run (for
trying the script, not for numbers).
--only camera-info measures only the camera path with camera_info and
diagnostics against the path without them (real ROS 2 lane) and replaces
just that section and its target rows in an existing RESULTS.md.
--only deep-pixels does the same for the 12-bit frames published in ROS's
16-bit encodings against their bytes copied as they are. --only rosbag
measures which frames `ros2 bag record` keeps in another process, under
Cyclone DDS and Fast DDS with their shipped profiles, and replaces that
section of RESULTS.md. --only buffers runs the pipeline at 640x480 and
2000 fps with the SDK's 10 image buffers and with BUFFERS_MANY, alternating,
and replaces that section and its target row. --only launch-cost measures
what one camera started by the launch file costs across processes, by
middleware with and without its profile, and replaces that section.
--only peer measures the camera beside ROS's image_publisher, each into the
viewer in one process, and replaces that section and its target rows.
--only remote-link measures a viewer in another network namespace behind a
veth pair shaped to 100 Mbit/s, 300 Mbit/s and 1 Gbit/s, by middleware, and
replaces that section (needs root for the namespaces).
--only jazzy measures Jazzy's rows (--jazzy) and the same rows on Humble
beside them, and replaces that section.
--write-report FILE writes RESULTS.md again from the figures a run saved
(bench/bench_runs.json in STANDIN_BUILD, or bench_runs_real.json there once
the real lanes are done).
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import (  # noqa: E402
    buffers, camera_info, cross, deep_pixels, frame_cost, jazzy, launch, peer, pipeline,
    remote_link, rosbag, stalls)
from suite.common import (  # noqa: E402
    choose_domain, core_load, CORE_LOADS, DOMAIN, HERE, load1, log, pin_cpus, read_env,
    real_lane_env, REPEATS, socket_limits)
from suite.report import write_report  # noqa: E402
from suite.splice import carry_over_only_sections, only_run  # noqa: E402

# The --only measurements spliced by only_run: the heading of their log, what
# they measure (build, env, quick) and how their section is written.
ONLY = {
    'launch-cost': ('One camera across processes, as the launch file starts it',
                    launch.measure, launch.splice_launch_cost),
    'peer': ('The camera and image_publisher, each into the viewer',
             peer.run_peer, peer.splice_peer),
    'remote-link': ('A viewer on another computer, behind a narrow link',
                    remote_link.measure, remote_link.splice_remote_link),
    'buffers': ('Pipeline at 640x480 and 2000 fps, image buffers',
                buffers.run_buffers, buffers.splice_buffers),
    'rosbag': ('ros2 bag record in another process', rosbag.run_rosbag, rosbag.splice_rosbag),
    # Jazzy's rows and Humble's beside them (main() gives it the Jazzy lane).
    'jazzy': ('ROS 2 Jazzy beside Humble', None, jazzy.splice_jazzy),
    'deep-pixels': ("Per-frame cost, 12-bit frames as the camera sends them and in ROS's "
                    '16-bit encodings', deep_pixels.run_deep_pixels,
                    deep_pixels.splice_deep_pixels),
}

# The sections only `--only` measures, with their target rows: a whole run
# keeps them from the report it replaces, each with the note of when it was
# measured, instead of dropping them.
ONLY_SECTIONS = [
    (buffers.BUFFERS_HEADING, buffers.BUFFERS_TARGET, ['| one process, allocator tuned, 640x480']),
    (peer.PEER_HEADING, peer.PEER_TARGET, ['| one process, allocator tuned, 640x480']),
    (rosbag.ROSBAG_HEADING, rosbag.ROSBAG_TARGET, []),
    (launch.LAUNCH_COST_HEADING, launch.LAUNCH_COST_TARGET, []),
    (remote_link.REMOTE_LINK_HEADING, remote_link.REMOTE_LINK_TARGET, []),
    (jazzy.JAZZY_HEADING, jazzy.JAZZY_TARGET, []),
]


def measure_real_extras(lane, build, env, quick):
    """Measure the real lane's per-frame comparisons and the peer, before the pipeline."""
    camera_info.measure(lane, build, env, quick)
    log("== Per-frame cost, 12-bit frames in ROS's 16-bit encodings")
    lane['deep_pixels'] = deep_pixels.run_deep_pixels(build, env, quick)
    log('== The camera and image_publisher, each into the viewer')
    lane['peer'] = peer.run_peer(build, env, quick)


# The real lane's sections after the pipeline, in their order, one line each:
# (label, measure(lane, build, env, quick, repeats, seconds)); each is timed
# with the load of the cores it ran on.
REAL_SECTIONS = [
    ('stalls', lambda lane, b, e, q, n, s: lane.update(
        stalls=stalls.stall_evidence(b, e, s, n))),
    ('image buffers', lambda lane, b, e, q, n, s: lane.update(
        buffers=buffers.run_buffers(b, e, q))),
    ('pipeline with the profile', lambda lane, b, e, q, n, s: pipeline.measure_profile(
        lane, b, e, s)),
    ('across processes', lambda lane, b, e, q, n, s: cross.measure(lane, b, e, q, n, s)),
]


def measure_lane(build, env, quick, real):
    """Every one-process measurement of one lane; with real, also across processes."""
    short_s = 1 if quick else 3
    long_s = 2 if quick else 10
    # The targets are judged on the real lane; the stand-in's runs are one each.
    repeats = 1 if quick or not real else REPEATS
    lane = {'repeats': repeats, 'times_runs': []}
    name = 'real' if real else 'stand-in'
    with core_load(f'{name}: per-frame cost'):
        frame_cost.measure(lane, build, env, quick, real)
    if real:
        with core_load(f'{name}: camera_info, deep pixels, peer'):
            measure_real_extras(lane, build, env, quick)
    with core_load(f'{name}: pipeline'):
        pipeline.measure(lane, build, env, quick, short_s, long_s)
    if not real:
        return lane
    for label, measure in REAL_SECTIONS:
        log(f'== {label}')
        with core_load(f'{name}: {label}'):
            measure(lane, build, env, quick, repeats, long_s)
    return lane


def whole_run(standin_build, real_build, real_env, quick, real_error, jazzy_lane=None):
    """Measure both lanes (and Jazzy's rows where built), write RESULTS.md and results.png."""
    load_before = load1()
    log(f'1-minute load of the machine {load_before:.2f}; DDS domain {DOMAIN["id"]}')
    real = None
    if real_build:
        log('=== Real ROS 2 Humble lane')
        real = measure_lane(real_build, real_lane_env(real_env), quick, True)
        real['sysctl'] = socket_limits()
        if jazzy_lane:
            log('=== Real ROS 2 Jazzy lane')
            with core_load('Jazzy: camera path and across processes'):
                real['jazzy'] = jazzy.measure(jazzy_lane[0], real_lane_env(jazzy_lane[1]), quick,
                                              1 if quick else REPEATS, 2 if quick else 10)
        # The real lanes' figures so far: a report can be written from them
        # (--write-report) should the run stop before the stand-in lane ends.
        save_runs(os.path.join(standin_build, 'bench', 'bench_runs_real.json'), real, None,
                  load_before, load1(), quick, real_error)
    log('=== Stand-in lane')
    standin_env = dict(os.environ)
    standin_env.pop('CAMERA_SIM_CONFIG', None)
    standin = measure_lane(standin_build, standin_env, quick, False)
    load_after = load1()
    # Every figure measured, for a report written again or read by other tools.
    save_runs(os.path.join(standin_build, 'bench', 'bench_runs.json'), real, standin,
              load_before, load_after, quick, real_error)
    write_results(real, standin, load_before, load_after, quick, real_error,
                  real_build or standin_build)
    return 0


def save_runs(path, real, standin, load_before, load_after, quick, real_error):
    """Save every figure measured, with the cores' loads and the domain."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        json.dump({'real': real, 'standin': standin, 'load_before': load_before,
                   'load_after': load_after, 'quick': quick, 'real_error': real_error,
                   'core_loads': CORE_LOADS, 'domain': DOMAIN['id'],
                   'date': time.strftime('%Y-%m-%d %H:%M %Z')}, f)


def write_saved(path):
    """Write RESULTS.md and the plot from figures save_runs saved."""
    with open(path) as f:
        saved = json.load(f)
    CORE_LOADS[:] = saved.get('core_loads', [])
    DOMAIN['id'] = saved.get('domain')
    write_results(saved['real'], saved['standin'], saved['load_before'], saved['load_after'],
                  saved['quick'], saved['real_error'],
                  os.path.dirname(os.path.dirname(os.path.abspath(path))), saved.get('date'))
    return 0


def write_results(real, standin, load_before, load_after, quick, real_error, plot_build,
                  date=None):
    """Write RESULTS.md (keeping the --only sections of the earlier one) and the plot."""
    path = os.path.join(HERE, 'RESULTS.md')
    earlier = None
    if os.path.exists(path):
        with open(path) as f:
            earlier = f.read()
    report = write_report(path, real, standin, load_before, load_after, quick, real_error, date)
    if real and earlier and not quick:
        for heading in carry_over_only_sections(path, earlier, ONLY_SECTIONS):
            log(f'Kept from the earlier report (measured alone): {heading}')
    lane = real or standin
    pipeline.plot(plot_build, lane['best'], lane['targets'], lane['targets_tuned'],
                  os.path.join(HERE, 'results.png'))
    print()
    print(report)
    log(f"\nWrote {os.path.join(HERE, 'RESULTS.md')} and {os.path.join(HERE, 'results.png')}")


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith('-'):
        print(__doc__.lstrip('\n'))
        return 2
    standin_build = os.path.abspath(args[0])
    if '--write-report' in args:
        return write_saved(args[args.index('--write-report') + 1])
    quick = '--quick' in args
    real_build = real_env = jazzy_lane = None
    if '--real' in args:
        real_build = os.path.abspath(args[args.index('--real') + 1])
        real_env = read_env(args[args.index('--real-env') + 1])
    if '--jazzy' in args:
        jazzy_lane = (os.path.abspath(args[args.index('--jazzy') + 1]),
                      read_env(args[args.index('--jazzy-env') + 1]))
    try:
        cpus = pin_cpus(args[args.index('--cpus') + 1] if '--cpus' in args else None)
        DOMAIN['id'] = choose_domain(
            args[args.index('--domain') + 1] if '--domain' in args else None)
    except (ValueError, RuntimeError, OSError) as e:
        print(f'run_bench.py: {e}', file=sys.stderr)
        return 2
    log(f"CPUs {','.join(map(str, cpus))}, DDS domain {DOMAIN['id']}")
    real_error = None if real_build else (
        os.environ.get('LUMO_BENCH_REAL_SKIPPED') or 'no ROS 2 Humble installed')
    only = args[args.index('--only') + 1] if '--only' in args else None
    if only not in (None, 'camera-info', *ONLY):
        print(f"run_bench.py: unknown --only '{only}' (expected camera-info, deep-pixels, "
              'rosbag, buffers, launch-cost, peer, jazzy or remote-link)', file=sys.stderr)
        return 2
    if only == 'jazzy':
        if not jazzy_lane:
            print('run_bench.py: --only jazzy needs --jazzy and --jazzy-env', file=sys.stderr)
            return 2
        heading, _, splice = ONLY[only]
        return only_run(only, real_build, real_env, quick, real_error, heading,
                        lambda env: jazzy.measure_both(real_build, env, jazzy_lane[0],
                                                       real_lane_env(jazzy_lane[1]), quick),
                        splice)
    if only in ONLY:
        heading, measure, splice = ONLY[only]
        return only_run(only, real_build, real_env, quick, real_error, heading,
                        lambda env: measure(real_build, env, quick), splice)
    if only:
        return camera_info.camera_info_only(real_build, real_env, quick, real_error)
    return whole_run(standin_build, real_build, real_env, quick, real_error, jazzy_lane)


if __name__ == '__main__':
    sys.exit(main())
