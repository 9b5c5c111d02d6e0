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
Across processes: the camera in one process, a subscriber in another.

Real ROS 2 lane: cross_process.py's runs over Cyclone DDS and Fast DDS on
loopback (with and without the profiles, the allocator, the depth override),
the camera process's memory against the depth, perf of one configuration,
and the runs across a 1 Gbit/s link between two network namespaces; their
sections and target rows.
"""

import shutil

import cross_process

from suite.common import (
    FASTDDS_PROFILE, log, MALLOC_TUNABLES, MAX_FRAMES_OVER_IDLE, median, PROFILE, SIZES,
    spread, yes)

# Across processes, the image topic's depth given through its QoS override
# parameter besides the topic's own keep-last 100: judged at the targets, and
# the camera process's memory against the depth at the first target.
OVERRIDE_DEPTH = 5
DEPTH_SWEEP = [1, 2, 10, 20, 50]

CROSS_HEADER = (
    '| size | fps | MB/s | received fps | lost (never arrived + camera-side) | '
    'camera-side drops in the warm-up | p50 latency | p99 latency | CPU camera process | '
    'CPU subscriber process | camera process RSS: idle, peak, steady (over idle in frames) | '
    'UDP receive-buffer errors | UDP datagrams received |\n'
    '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')


def ms(us):
    return f'{us / 1e3:.1f} ms' if us >= 0 else '—'


def cross_row(r):
    mbps = r['frame_bytes'] * r['fps_requested'] / 1e6
    return (f"| {r['size']} | {r['fps_requested']} | {mbps:.0f} | {r['received_fps']:.1f} | "
            f"{r['lost']} ({r['missing']} + {r['camera_dropped']}) of "
            f"{r['published'] + r['camera_dropped']} | "
            f"{r['warmup_dropped']} | {ms(r['latency_p50_us'])} | "
            f"{ms(r['latency_p99_us'])} | {100 * r['host_cpu']:.0f} % | "
            f"{100 * r['sub_cpu']:.0f} % | {rss_text(r)} | "
            f"{r['udp_rcvbuf_errors']} | {r['udp_datagrams_in']} |")


def rss_text(r):
    peak, steady = frames_over_idle(r)
    return (f"{r['idle_rss_mb']:.0f}, {r['host_rss_mb']:.0f}, {r['steady_rss_mb']:.0f} MB "
            f'(+{peak:.1f}, +{steady:.1f})')


def first_loss(rows):
    """'SIZE: no loss up to R fps, loses from R2 fps' per size."""
    by_size = {}
    for r in rows:
        by_size.setdefault(r['size'], []).append(r)
    out = []
    for size, rs in by_size.items():
        clean = [r['fps_requested'] for r in rs if r['lost'] == 0]
        losing = [r['fps_requested'] for r in rs if r['lost'] > 0]
        text = f'{size}: '
        if not clean:
            text += f'loses at every rate tried (from {min(losing)} fps)'
        else:
            text += f'no loss up to {max(clean)} fps'
            if losing:
                text += f', loses from {min(losing)} fps'
        out.append(text)
    return '; '.join(out)


PERF_KEY = (
    "How to read these: `pvm_irq_enable` is this virtual machine's kernel re-enabling "
    'interrupts, where the time of page faults and of network soft interrupts lands (next to '
    '`sysmalloc`, `brk`, `munmap`, `unmap_page_range` it is memory handed back to the kernel '
    "and faulted in again), `__memmove` the copies in user space (the camera's copy of the "
    'frame, serialisation, reassembly, deserialisation), `__memset` the deserialiser '
    'zero-filling each new image before the copy, `_copy_from_iter` / `_copy_to_iter` the '
    "kernel's copies into and out of the sockets.")


def perf_tables(add, perf_runs):
    for label, r in perf_runs:
        add(f'perf (`perf record -e cpu-clock`, 3 s of the window), {label}, '
            f"{r['size']} at {r['fps_requested']} fps — symbols with 1 % of the samples or more:")
        add('')
        add('| process | share | object | symbol |')
        add('|---|---:|---|---|')
        for process, rows in r.get('perf', []):
            for share, dso, symbol in rows[:10]:
                add(f'| {process} | {share:.1f} % | `{dso}` | `{symbol[:70]}` |')
        add('')


def cross_intro(add):
    """Add the heading of the loopback runs and what their tables show."""
    add('### Across processes: the camera in one process, a subscriber in another (loopback)')
    add('')
    add('The camera process hosts the camera component as `component_container` does (one '
        'single-threaded executor, `use_intra_process_comms` true, the simulated camera); the '
        "subscriber is a C++ node in a process of its own with the topic's QoS (reliable, keep "
        'last 10), taking each image as a unique pointer. Cyclone DDS, or Fast DDS where the '
        'heading says so, on loopback (`ROS_LOCALHOST_ONLY=1`). Each row is a fresh pair of '
        'processes: the camera process '
        'waits until the subscriber has matched, streams 5 s of warm-up, then the 10 s window. '
        'A tap subscription in the camera process (const shared pointer: it shares the message '
        'the serialiser reads, no copy) records the stamp of every frame published; a frame is '
        'lost when it was published in the window and never reached the subscriber, or when the '
        'camera dropped it because its grab thread was held up (camera-side). Latency: '
        "`header.stamp` (start of `ImageCallback`) to the subscriber's callback, same clock. "
        'CPU: user + system time per second of the window, 100 % = one core. UDP counters: '
        '`/proc/net/snmp` over the run, the machine otherwise idle. Camera process RSS: idle '
        '= peak resident size (VmHWM) with the middleware up, before the camera component is '
        'created; peak = VmHWM at the end of the window; steady = VmRSS at the end of the '
        'window; over idle in frames of that size.')


def config_table(add, heading, rows):
    """Add one configuration's runs under its heading, and where its losses start."""
    add(f'#### {heading}')
    add('')
    add(CROSS_HEADER)
    for r in rows:
        add(cross_row(r))
    add('')
    add(f'Where losses start: {first_loss(rows)}.')
    add('')


def config_tables(add, cross):
    """Add the table of each loopback configuration measured."""
    add('')
    labels = [
        ('defaults', "Cyclone DDS defaults, glibc's default allocator"),
        ('profile', "with `config/cyclonedds.xml` (`CYCLONEDDS_URI`), glibc's default allocator"),
        ('profile_tuned', 'with `config/cyclonedds.xml` and the allocator tuned in both '
                          f'processes (`GLIBC_TUNABLES={MALLOC_TUNABLES}`)'),
        ('profile_tuned_depth', "as the previous, with the image topic's depth overridden "
                                f'to {OVERRIDE_DEPTH} '
                                f'(`qos_overrides./lumo_camera/image_raw.publisher.depth:='
                                f'{OVERRIDE_DEPTH}`) at the target rates'),
        ('fastdds_tuned', 'Fast DDS (`RMW_IMPLEMENTATION=rmw_fastrtps_cpp`) with its defaults, '
                          'the allocator tuned in both processes'),
        ('fastdds_profile_tuned', 'Fast DDS with `config/fastdds.xml` '
                                  '(`FASTRTPS_DEFAULT_PROFILES_FILE`), the allocator tuned in '
                                  'both processes; idle includes the 32 MiB shared-memory '
                                  'segment the profile maps and touches at start-up'),
    ]
    for key, label in labels:
        if key not in cross:
            continue
        config_table(add, label[0].upper() + label[1:], cross[key])


def repeats_table(add, lane):
    """Add the further runs at the target rates."""
    add('#### The target rates, run again')
    add('')
    add('Further runs at the target sizes and rates, each a fresh pair of processes; with '
        'the run of the table above they are the runs the targets judge.')
    add('')
    add(CROSS_HEADER.replace('| size |', '| configuration | size |', 1).replace(
        '|---|', '|---|---|', 1))
    for key, rows in lane['cross_repeats'].items():
        for r in rows:
            add(f'| {key} ' + cross_row(r))
    add('')


def depth_table(add, lane):
    """Add the camera process's memory against the topic's depth."""
    add("#### The camera process's memory against the topic's depth")
    add('')
    add("Profile and allocator tuned, one run per depth; depth 100 is the topic's own. "
        "Across processes the writer's history holds the last `depth` frames, serialised "
        '(as many at 30 fps, where no reader falls behind), so the memory grows with the '
        "depth; the rest is the simulated camera's 10 image buffers and the frames in "
        'flight.')
    add('')
    add('| depth | lost | p99 latency | camera process RSS: idle, peak, steady (over idle in '
        'frames) |')
    add('|---:|---:|---:|---:|')
    size, fps = cross_process.TARGETS[0]
    default = (at_rate(lane['cross'].get('profile_tuned', []), size, fps)[:1] +
               at_rate(lane['cross'].get('profile_tuned_depth', []), size, fps)[:1])
    for r in sorted(lane['depth_sweep'] + default, key=lambda x: x['depth'] or 100):
        add(f"| {r['depth'] or 100} | {r['lost']} | {ms(r['latency_p99_us'])} | "
            f'{rss_text(r)} |')
    add('')


def netns_section(add, lane):
    """Add the runs across a 1 Gbit/s link between two network namespaces."""
    add('### Across a 1 Gbit/s link (two network namespaces)')
    add('')
    if lane.get('netns_error'):
        add(f"Not measured: {lane['netns_error']}.")
        add('')
        return
    add('The camera process and the subscriber each in a network namespace of its own, joined by '
        'a veth pair with MTU 1500, each end shaped with `tc qdisc ... tbf rate 1gbit burst 256kb '
        'latency 25ms`: a camera computer and a consumer computer on one GigE link. Cyclone DDS '
        'on the veth ends, unicast discovery of the peer address, allocator tuned in both '
        'processes; otherwise as above. Namespaces are deleted after the run.')
    add('')
    for key, label in (('defaults', 'Cyclone DDS defaults'),
                       ('profile', 'With `config/cyclonedds.xml`')):
        rows = lane['netns'].get(key)
        if rows is None:
            continue
        config_table(add, label, rows)


def cross_sections(add, lane):
    """Add the sections across processes: loopback, then the 1 Gbit/s link."""
    cross_intro(add)
    config_tables(add, lane['cross'])
    if lane.get('cross_repeats'):
        repeats_table(add, lane)
    if lane.get('depth_sweep'):
        depth_table(add, lane)
    if lane.get('perf'):
        add('#### What limits it')
        add('')
        add(PERF_KEY)
        add('')
        perf_tables(add, lane['perf'])
    netns_section(add, lane)


def frames_over_idle(r):
    """Peak and steady RSS of the camera process over its idle size, in frames."""
    frame_mb = r['frame_bytes'] / 1e6
    return ((r['host_rss_mb'] - r['idle_rss_mb']) / frame_mb,
            (r['steady_rss_mb'] - r['idle_rss_mb']) / frame_mb)


def at_rate(rows, size, fps):
    """Return the runs of size index `size` at `fps`."""
    return [r for r in rows if r['size'] == SIZES[size][0] and r['fps_requested'] == fps]


def cross_target_runs(lane, key):
    """Return the runs of one cross-process configuration at the target sizes and rates."""
    rows = lane.get('cross', {}).get(key, []) + lane.get('cross_repeats', {}).get(key, [])
    return [(SIZES[size][0], fps, at_rate(rows, size, fps))
            for size, fps in cross_process.TARGETS]


def target_rows(add, lane):
    """Add the cross-process target rows: no loss, and the camera process's memory."""
    # The memory of the depth-override runs, by size: what a missed memory
    # target of the topic's own depth is measured against.
    shallow = {name: [frames_over_idle(r)[0] for r in runs]
               for name, _, runs in cross_target_runs(lane, 'profile_tuned_depth') if runs}
    for key, label, memory in (
            ('profile', 'shipped profile', False),
            ('profile_tuned', 'shipped profile and allocator tuned', True),
            ('profile_tuned_depth', 'shipped profile, allocator tuned and depth override '
             f'{OVERRIDE_DEPTH}', True)):
        if key not in lane.get('cross', {}) and key not in lane.get('cross_repeats', {}):
            continue
        for name, fps, runs in cross_target_runs(lane, key):
            what = f'across processes, {label}, {name} at {fps} fps'
            if not cross_loss_row(add, what, runs):
                continue
            if memory:
                peaks = [frames_over_idle(r)[0] for r in runs]
                ok = max(peaks) <= MAX_FRAMES_OVER_IDLE
                cause = ''
                if not ok and key == 'profile_tuned' and name in shallow:
                    cause = ("; Cyclone DDS's reliable writer keeps the topic's last 100 frames "
                             f'serialised: the runs with depth {OVERRIDE_DEPTH} held '
                             f"+{spread(shallow[name], '{:.1f}')} frames (the rows below)")
                add(f'| {what}: camera process peak RSS at most idle + {MAX_FRAMES_OVER_IDLE} '
                    f"frames | +{spread(peaks, '{:.1f}')} frames (idle "
                    f"{median([r['idle_rss_mb'] for r in runs]):.0f} MB){cause} | {yes(ok)} |")
    fastdds_target_rows(add, lane)


def cross_loss_row(add, what, runs):
    """Add the no-loss target row of cross-process runs; False when there were none."""
    if not runs:
        add(f'| {what}: no loss over 10 s | not reached (the sweep stopped after two losing '
            'rates) | **no** |')
        return False
    lost = ', '.join(f"{r['lost']} ({r['missing']} + {r['camera_dropped']})" for r in runs)
    add(f'| {what}: no loss over 10 s | lost {lost} of about '
        f"{max(r['published'] + r['camera_dropped'] for r in runs)} (never arrived + "
        f"camera-side) | {yes(all(r['lost'] == 0 for r in runs))} |")
    return True


def fastdds_target_rows(add, lane):
    """Fast DDS with the shipped profile: no loss, and no more memory than Cyclone DDS."""
    if 'fastdds_profile_tuned' not in lane.get('cross', {}):
        return
    cyclone = {name: runs for name, _, runs in cross_target_runs(lane, 'profile_tuned')}
    for name, fps, runs in cross_target_runs(lane, 'fastdds_profile_tuned'):
        what = ('across processes, Fast DDS, shipped profile and allocator tuned, '
                f'{name} at {fps} fps')
        if not cross_loss_row(add, what, runs):
            continue
        theirs = cyclone.get(name) or []
        if theirs:
            peaks = [r['host_rss_mb'] for r in runs]
            over = [frames_over_idle(r)[0] for r in runs]
            add(f'| {what}: camera process peak RSS at most that of Cyclone DDS (profile and '
                'allocator tuned, smallest of its runs: '
                f"{min(r['host_rss_mb'] for r in theirs):.0f} MB) | {spread(peaks, '{:.0f} MB')} "
                f"(+{spread(over, '{:.1f}')} frames over an "
                f"idle of {median([r['idle_rss_mb'] for r in runs]):.0f} MB) | "
                f"{yes(max(peaks) <= min(r['host_rss_mb'] for r in theirs))} |")


def top_up_targets(build, env, rows, repeats, seconds, warmup):
    """Run each cross-process target until rows and the runs made hold `repeats` of it."""
    runs = []
    for size, fps in cross_process.TARGETS:
        for _ in range(repeats - len(at_rate(rows, size, fps))):
            r = cross_process.run_one(build, env, size, fps, seconds, warmup=warmup)
            log('  ' + cross_process.describe(r))
            runs.append(r)
    return runs


def measure_loopback(lane, build, env, configs, repeats, seconds, warmup):
    """Every loopback configuration's sweep and the target runs beyond it, into lane."""
    with_profile = dict(env, CYCLONEDDS_URI='file://' + PROFILE)
    tuned = dict(with_profile, GLIBC_TUNABLES=MALLOC_TUNABLES)
    lane['cross'] = {}
    for key, cross_env in (('defaults', env), ('profile', with_profile), ('profile_tuned', tuned)):
        log(f'== Across processes, loopback: {key}')
        lane['cross'][key] = cross_process.sweep(build, cross_env, seconds, log, configs=configs,
                                                 warmup=warmup)
    # The targets' runs beyond the sweep's one, and the targets with the
    # topic's depth overridden.
    lane['cross_repeats'] = {}
    for key, cross_env in (('profile', with_profile), ('profile_tuned', tuned)):
        log(f'== Across processes, loopback: {key}, target rates run again')
        lane['cross_repeats'][key] = top_up_targets(build, cross_env, lane['cross'][key],
                                                    repeats, seconds, warmup)
    # Fast DDS (Humble's default middleware), allocator tuned in both
    # processes: its defaults, and the profile the package ships.
    fastdds = dict(env, RMW_IMPLEMENTATION='rmw_fastrtps_cpp', GLIBC_TUNABLES=MALLOC_TUNABLES)
    fastdds.pop('CYCLONEDDS_URI', None)
    for key, cross_env in (('fastdds_tuned', fastdds),
                           ('fastdds_profile_tuned',
                            dict(fastdds, FASTRTPS_DEFAULT_PROFILES_FILE=FASTDDS_PROFILE))):
        log(f'== Across processes, loopback: {key}')
        lane['cross'][key] = cross_process.sweep(build, cross_env, seconds, log, configs=configs,
                                                 warmup=warmup)
        lane['cross_repeats'][key] = top_up_targets(build, cross_env, lane['cross'][key],
                                                    repeats, seconds, warmup)


def measure_depth(lane, build, tuned, quick, repeats, seconds, warmup):
    """Run the targets with the depth overridden, and the camera process against the depth."""
    log(f'== Across processes, loopback: profile_tuned, depth {OVERRIDE_DEPTH}, target rates')
    lane['cross']['profile_tuned_depth'] = []
    for size, fps in cross_process.TARGETS:
        for _ in range(repeats):
            r = cross_process.run_one(build, tuned, size, fps, seconds, warmup=warmup,
                                      depth=OVERRIDE_DEPTH)
            log('  ' + cross_process.describe(r))
            lane['cross']['profile_tuned_depth'].append(r)
    size, fps = cross_process.TARGETS[0]
    log(f'== Across processes, loopback: profile_tuned, {SIZES[size][0]} at {fps} fps, '
        'the camera process against the depth')
    lane['depth_sweep'] = []
    for depth in ([] if quick else DEPTH_SWEEP):
        r = cross_process.run_one(build, tuned, size, fps, seconds, warmup=warmup, depth=depth)
        log(f'  depth {depth}: ' + cross_process.describe(r))
        lane['depth_sweep'].append(r)


def measure_perf(lane, build, env, quick, seconds, warmup):
    """Record perf of one configuration, default allocator and tuned, into lane."""
    if not shutil.which('perf'):
        return
    with_profile = dict(env, CYCLONEDDS_URI='file://' + PROFILE)
    tuned = dict(with_profile, GLIBC_TUNABLES=MALLOC_TUNABLES)
    log('== Across processes: perf of 1280x1024 Mono8 at 200 fps')
    lane['perf'] = []
    for label, cross_env in (('profile, default allocator', with_profile),
                             ('profile, allocator tuned', tuned)):
        r = cross_process.run_one(build, cross_env, 1, 200, seconds, warmup=warmup,
                                  perf_seconds=1 if quick else 3)
        lane['perf'].append((label, r))


def measure_netns(lane, build, env, configs, seconds, warmup):
    """Run across a 1 Gbit/s link, into lane (or say why they could not run)."""
    log('== Across a 1 Gbit/s link between two network namespaces')
    lane['netns'] = {}
    base = dict(env, GLIBC_TUNABLES=MALLOC_TUNABLES)
    for key, profile in (('defaults', None), ('profile', PROFILE)):
        rows, why = cross_process.netns_sweep(build, base, profile, seconds, log,
                                              configs=configs, warmup=warmup)
        if why:
            lane['netns_error'] = why
            log(f'  {why}')
            break
        lane['netns'][key] = rows


def measure(lane, build, env, quick, repeats, seconds):
    """Every cross-process measurement of the real lane, into lane."""
    configs = cross_process.CONFIGS
    netns_configs = cross_process.NETNS_CONFIGS
    warmup = 5.0
    if quick:
        configs = [(size, rates[:1]) for size, rates in configs]
        netns_configs = [(size, rates[:1]) for size, rates in netns_configs]
        warmup = 1.0
    measure_loopback(lane, build, env, configs, repeats, seconds, warmup)
    tuned = dict(env, CYCLONEDDS_URI='file://' + PROFILE, GLIBC_TUNABLES=MALLOC_TUNABLES)
    measure_depth(lane, build, tuned, quick, repeats, seconds, warmup)
    measure_perf(lane, build, env, quick, seconds, warmup)
    measure_netns(lane, build, env, netns_configs, seconds, warmup)
