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
# one has a partner of the other within 20 ms of its stamp. Then a live change
# of a feature from the command line, taken and refused.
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

# The stamps of both streams for about 14 s (the echo's start-up included).
# The echoes run niced: they watch the cameras and should not delay the
# grab threads whose timing they measure.
for side in left right; do
  start_bg "stamps_$side" env PYTHONUNBUFFERED=1 \
    nice -n 10 ros2 topic echo "/$side/lumo_camera/image_raw" --field header.stamp
done
sleep 14
for side in left right; do
  check "the $side stamps end on Ctrl-C" stop_bg "stamps_$side" 20
  awk '$1 == "sec:" { s = $2 } $1 == "nanosec:" { printf "%d.%09d\n", s, $2 }' \
    "$WORK/stamps_$side.log" > "$WORK/$side.stamps"
done

# trigger_report: over the 10 s that both streams cover (from 0.5 s after the
# later one began), each stream's frame count, and the largest distance from
# a frame of one stream to the nearest frame of the other. The stamps are
# taken as each frame reaches its component, so a busy machine's late
# wake-ups move them by milliseconds; 20 ms is well below the up to 71 ms by
# which two cameras firing out of step at 7 Hz differ.
trigger_report() {
  awk '
    FNR == 1 { f++ }
    { t[f, ++n[f]] = $1 }
    END {
      if (n[1] < 2 || n[2] < 2) { print "    too few stamps: " n[1] + 0 ", " n[2] + 0; exit 1 }
      from = (t[1, 1] > t[2, 1] ? t[1, 1] : t[2, 1]) + 0.5
      to = from + 10.0
      worst = 0
      for (a = 1; a <= 2; a++) {
        b = 3 - a; count[a] = 0
        for (i = 1; i <= n[a]; i++) {
          if (t[a, i] < from || t[a, i] >= to) continue
          count[a]++
          best = 1e9
          for (j = 1; j <= n[b]; j++) {
            d = t[a, i] - t[b, j]; if (d < 0) d = -d
            if (d < best) best = d
          }
          if (best > worst) worst = best
        }
      }
      printf "    left %d frames, right %d frames in 10 s; farthest partner %.2f ms\n",
        count[1], count[2], worst * 1000
      exit !(count[1] >= 68 && count[1] <= 72 && count[2] >= 68 && count[2] <= 72 &&
             worst <= 0.020)
    }' "$WORK/left.stamps" "$WORK/right.stamps"
}
check "both cameras deliver 7 frames a second, every frame paired within 20 ms" trigger_report

# A live change through the ros2 command line: taken, or refused with the
# camera's code and the stored value kept.
cli set_width 60 ros2 param set /left/lumo_camera_node features.Width 80
check "a width the camera takes is set" has "$WORK/set_width.out" "Set parameter successful"
check "the left images are 80 pixels wide" \
  bash -c "timeout -s INT -k 10 20 ros2 topic echo --once --no-arr /left/lumo_camera/image_raw \
    2>&1 | grep -q '^width: 80'"
cli set_bad_width 60 ros2 param set /left/lumo_camera_node features.Width 81
check "a width off the camera's step is refused with its code" has "$WORK/set_bad_width.out" \
  "Setting parameter failed: The camera refused feature Width = 81: error -2147483645 (0x80000003)"
cli get_width 60 ros2 param get /left/lumo_camera_node features.Width
check "the refused width is not stored" has "$WORK/get_width.out" "Integer value is: 80"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
