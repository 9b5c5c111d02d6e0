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

# Two camera components in one real component_container on one hardware
# trigger line at 7 Hz, each with frame_rate 30: the trigger, set through
# camera features, rules. Both deliver 7 frames a second, and every frame of
# one has a partner of the other, made at the same edge of the line. Then a
# live change of a feature from the command line, taken and refused.
set -u
source "$(dirname "$0")/lib.sh"

cat > "$WORK/cameras.yaml" <<'YAML'
trigger_line: {rate_hz: 7.0}
devices:
  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: TRIG01, width: 160,
     height: 120}
  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: TRIG02, width: 160,
     height: 120}
YAML
export CAMERA_SIM_CONFIG="$WORK/cameras.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

# Quoted: unquoted, YAML reads On as a bool, and a bool sets a boolean feature.
trigger=(-p "features.TriggerSelector:='FrameStart'" -p "features.TriggerMode:='On'"
  -p "features.TriggerSource:='Line0'" -p "features.TriggerActivation:='RisingEdge'"
  -p "feature_order:=[TriggerSelector, TriggerMode, TriggerSource]")
load_camera left TRIG01 1 "${trigger[@]}" -p features.Width:=160
load_camera right TRIG02 2 "${trigger[@]}"
for side in left right; do
  check "the $side camera takes the trigger features in their order" in_order "$log" \
    "[$side.lumo_camera_node]: Feature TriggerSelector = FrameStart: OK" \
    "[$side.lumo_camera_node]: Feature TriggerMode = On: OK" \
    "[$side.lumo_camera_node]: Feature TriggerSource = Line0: OK" \
    "[$side.lumo_camera_node]: Feature TriggerActivation = RisingEdge: OK" \
    "[$side.lumo_camera_node]: Started grabbing"
done

# The stamps of both streams for 14 s, taken by the lane's own probe: it
# subscribes reliably with a deep queue once both topics have their
# publisher, and notes beside each stamp when the message arrived.
for side in left right; do
  cli "publisher_$side" 90 roscli wait-endpoints "/$side/lumo_camera/image_raw" --publishers 1
done
cli stamps 60 roscli stamps --seconds 14 "$WORK/trigger" /left/lumo_camera/image_raw \
  /right/lumo_camera/image_raw
check "the probe records both streams" [ "$(rc_of stamps)" = 0 ]

# trigger_report: over 10 s that both streams cover (from 0.5 s after the
# later one began), each frame is put on the edge of the 7 Hz trigger line
# that made it: the edges lie 1/7 s apart, and their phase is the one that
# makes the stamps' lateness after their edge least (a stamp is taken when
# the frame reaches its component, so it can only be late). Both cameras
# deliver 7 frames a second, each edge that made a frame of one made a
# frame of the other, and the stamps follow the edges (median lateness of
# each camera within 10 ms). How late the latest stamp was, and how long the
# latest message took to reach the probe, are printed: a busy machine's late
# wake-ups of a grab thread show there, and do not unpair frames.
trigger_report() {
  python3 - "$WORK/trigger.0.stamps" "$WORK/trigger.1.stamps" <<'PY'
import statistics
import sys

period = 1 / 7.0
streams = []
for path in sys.argv[1:]:
    with open(path) as f:
        streams.append([tuple(map(float, line.split())) for line in f if line.strip()])
if min(len(s) for s in streams) < 2:
    print('    too few stamps: %d, %d' % tuple(len(s) for s in streams))
    sys.exit(1)
start = max(s[0][0] for s in streams) + 0.5
streams = [[m for m in s if start <= m[0] < start + 10.0] for s in streams]
stamps = [m[0] for s in streams for m in s]


def lateness(t, phase):
    return (t - phase) % period


phase = min(stamps, key=lambda c: sum(lateness(t, c) for t in stamps))
ok = True
edges = []
for side, stream in zip(('left', 'right'), streams):
    late = [lateness(t, phase) for t, _ in stream]
    delivery = [received - t for t, received in stream]
    edges.append({round((t - phase - lateness(t, phase)) / period) for t, _ in stream})
    median = statistics.median(late)
    print(f'    {side}: {len(stream)} frames in 10 s; stamp after its edge: median '
          f'{median * 1e3:.2f} ms, latest {max(late) * 1e3:.2f} ms; to the probe: latest '
          f'{max(delivery) * 1e3:.2f} ms')
    ok = ok and 68 <= len(stream) <= 72 and median <= 0.010
unpaired = sorted(edges[0] ^ edges[1])
if unpaired:
    print(f'    edges with a frame of one camera only: {unpaired}')
sys.exit(0 if ok and not unpaired else 1)
PY
}
check "both cameras deliver 7 frames a second, every frame paired with one of the other" \
  trigger_report

# A live change through the ros2 command line: taken, or refused with the
# camera's code and the stored value kept.
cli set_width 60 roscli param set /left/lumo_camera_node features.Width 80
check "a width the camera takes is set" has "$WORK/set_width.out" "Set parameter successful"
check "the left images are 80 pixels wide" \
  bash -c "timeout -s INT -k 10 20 ros2 topic echo --no-daemon --once --no-arr /left/lumo_camera/image_raw sensor_msgs/msg/Image \
    2>&1 | grep -q '^width: 80'"
cli set_bad_width 60 roscli param set /left/lumo_camera_node features.Width 81
check "a width off the camera's step is refused with its code" has "$WORK/set_bad_width.out" \
  "Setting parameter failed: The camera refused feature Width = 81: error -2147483645 (0x80000003)"
cli get_width 60 roscli param get /left/lumo_camera_node features.Width
check "the refused width is not stored" has "$WORK/get_width.out" "Integer value is: 80"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
