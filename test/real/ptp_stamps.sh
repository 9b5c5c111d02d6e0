#!/usr/bin/env bash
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

# PTP stamps of two cameras in two containers on one hardware trigger line at
# 50 Hz. In each container one camera is stamped with its PTP time
# (timestamp_source ptp, features.PtpEnable) and one, on the same line, with
# the host's clock at arrival. The simulated cameras' PTP clocks are 0.3 us
# and -0.2 us off the shared PTP time, and their frames take 2 ms to arrive.
# Each pair of PTP stamps of one trigger pulse is equal within 1 us, and each
# lies on its pulse within 1 us; the host stamps of the same pulses are
# printed for comparison: they differ by what each container's scheduling
# and middleware add.
set -u
source "$(dirname "$0")/lib.sh"

for side in a b; do
  if [ "$side" = a ]; then error=0.0000003; else error=-0.0000002; fi
  cat > "$WORK/$side.yaml" <<YAML
trigger_line: {rate_hz: 50.0, anchor: system}
devices:
  - {transport: gige, serial_number: PTP_$side, width: 160, height: 120, ptp: true,
     ptp_sync_error_s: $error, delivery_latency_s: 0.002}
  - {transport: gige, serial_number: HOST_$side, ip: 192.168.1.20, width: 160, height: 120,
     delivery_latency_s: 0.002}
YAML
  start_bg "container_$side" env CAMERA_SIM_CONFIG="$WORK/$side.yaml" \
    ros2 run rclcpp_components component_container --ros-args -r "__node:=container_$side"
done
for side in a b; do
  check "container $side comes up" wait_container "/container_$side" 90
done

# Quoted: unquoted, YAML reads On as a bool, and a bool sets a boolean feature.
trigger=(-p "features.TriggerSelector:='FrameStart'" -p "features.TriggerMode:='On'"
  -p "features.TriggerSource:='Line0'"
  -p "feature_order:=[TriggerSelector, TriggerMode, TriggerSource]")
for side in a b; do
  cli "load_ptp_$side" 120 roscli component load "/container_$side" lumo_camera LumoCameraNode \
    -r "__ns:=/ptp_$side" -p "serial_number:=PTP_$side" -p exposure_time:=5000.0 \
    -p timestamp_source:=ptp -p features.PtpEnable:=true "${trigger[@]}"
  check "load of the PTP camera in container $side" has "$WORK/load_ptp_$side.out" \
    "Loaded component 1"
  cli "load_host_$side" 120 roscli component load "/container_$side" lumo_camera LumoCameraNode \
    -r "__ns:=/host_$side" -p "serial_number:=HOST_$side" -p exposure_time:=5000.0 "${trigger[@]}"
  check "load of the host-stamped camera in container $side" has "$WORK/load_host_$side.out" \
    "Loaded component 2"
  check "the PTP camera of container $side is stamped with its PTP time" \
    wait_for "$WORK/container_$side.log" \
    "[ptp_$side.lumo_camera_node]: PTP status Slave: frames are stamped with the camera's PTP time" 20
done

topics=()
for stream in ptp_a ptp_b host_a host_b; do
  cli "publisher_$stream" 90 roscli wait-endpoints "/$stream/lumo_camera/image_raw" --publishers 1
  topics+=("/$stream/lumo_camera/image_raw")
done
cli stamps 60 roscli stamps --seconds 7 "$WORK/pairs" "${topics[@]}"
check "the probe records the four streams" [ "$(rc_of stamps)" = 0 ]

# pair_report: 150 pulses (3 s) that every stream covers, from 0.5 s after
# the last one began: the pulses lie on the system clock's grid of 20 ms, so
# a PTP stamp is put on the nearest and a host stamp (late by the delivery)
# on the one before. Every one of them has a frame of each stream (the probe
# subscribes reliably); each pair of PTP stamps is within 1 us, and each PTP
# stamp within 1 us of its pulse and before it was received. The host
# pairs' largest and median difference are printed.
pair_report() {
  python3 - "$WORK"/pairs.{0,1,2,3}.stamps <<'PY'
import math
import statistics
import sys

period_ns = 20_000_000
streams = []
for path in sys.argv[1:]:
    with open(path) as f:
        rows = [line.split() for line in f if line.strip()]
    # Stamps in integer ns: a double's seconds since 1970 hold only 0.2 us.
    streams.append([(int(s.split('.')[0]) * 1_000_000_000 + int(s.split('.')[1]), float(r))
                    for s, r in rows])
if min(len(s) for s in streams) < 2:
    print('    too few stamps: %s' % [len(s) for s in streams])
    sys.exit(1)
first = math.ceil((max(s[0][0] for s in streams) + 500_000_000) / period_ns)
wanted = set(range(first, first + 150))
ok = True
pulses = []
for i, stream in enumerate(streams):
    if i < 2:
        on = {round(t / period_ns): (t, r) for t, r in stream}
    else:
        on = {math.floor(t / period_ns): (t, r) for t, r in stream}
    on = {k: v for k, v in on.items() if k in wanted}
    pulses.append({k: t for k, (t, _) in on.items()})
    missing = len(wanted - set(on))
    line = f'    {("ptp a", "ptp b", "host a", "host b")[i]}: {len(on)} of 150 pulses'
    if i < 2 and on:
        off = max(abs(t - k * period_ns) for k, (t, _) in on.items())
        late = min(r - t / 1e9 for t, r in on.values())
        line += f', farthest from its pulse {off / 1e3:.3f} us, received {late * 1e3:.2f} ms'
        line += ' or more after it'
        ok = ok and off <= 1000 and late > 0
    print(line)
    ok = ok and missing == 0
for kind, (x, y) in (('ptp', (0, 1)), ('host', (2, 3))):
    common = sorted(set(pulses[x]) & set(pulses[y]))
    diffs = [abs(pulses[x][k] - pulses[y][k]) for k in common]
    if not diffs:
        print(f'    {kind}: no pairs')
        sys.exit(1)
    print(f'    {kind} pairs: {len(common)}; difference: largest {max(diffs) / 1e3:.3f} us, '
          f'median {statistics.median(diffs) / 1e3:.3f} us')
    if kind == 'ptp':
        ok = ok and max(diffs) <= 1000
sys.exit(0 if ok else 1)
PY
}
check "each pulse's PTP stamps agree within 1 us and lie on the pulse" pair_report

for side in a b; do
  check "Ctrl-C ends container $side within 30 s" stop_bg "container_$side" 30
  check "container $side exits with status 0" [ "${BG_STATUS[container_$side]:-x}" = 0 ]
done

finish
