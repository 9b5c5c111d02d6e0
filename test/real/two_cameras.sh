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

# Two camera components in one real component_container, each with the
# serial number of its camera and a namespace of its own: each streams its own
# camera, and while one camera is lost and recovered the other's rate lines go
# on unbroken.
set -u
source "$(dirname "$0")/lib.sh"

# The left camera is lost 3 s after grabbing starts and stays unlisted for
# 3 s; the right one streams throughout.
cat > "$WORK/cameras.yaml" <<'YAML'
devices:
  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: LEFT01, width: 320,
     height: 240, lose_after_s: 3.0, absent_for_s: 3.0}
  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: RIGHT01, width: 160,
     height: 120}
YAML
export CAMERA_SIM_CONFIG="$WORK/cameras.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

# The right camera is loaded first: it is listed second, so only its serial
# number makes it open that one.
load_camera right RIGHT01 1
load_camera left LEFT01 2

check "each camera streams its own frames: right" \
  bash -c "timeout -s INT -k 10 20 ros2 topic echo --no-daemon --once --no-arr /right/lumo_camera/image_raw sensor_msgs/msg/Image \
    2>&1 | grep -q '^width: 160'"
check "each camera streams its own frames: left" \
  bash -c "timeout -s INT -k 10 20 ros2 topic echo --no-daemon --once --no-arr /left/lumo_camera/image_raw sensor_msgs/msg/Image \
    2>&1 | grep -q '^width: 320'"

check "the left camera is lost and recovers" wait_for "$log" \
  "[left.lumo_camera_node]: Reconnection completed successfully!" 60
check "left recovery waits for its own camera" in_order "$log" \
  "[left.lumo_camera_node]: Device disconnected, attempting to reconnect..." \
  "[left.lumo_camera_node]: Camera with serial number LEFT01 not found, will retry..." \
  "[left.lumo_camera_node]: Reconnection completed successfully!"
check "the left camera reports its rate again" wait_for "$log" \
  "[left.lumo_camera_node]: === CAMERA SDK FPS" 20 4
sleep 2

# The right camera's rate lines, one a second, never paused while the left
# camera was away (a gap of 2.5 s allows for a busy machine, not for a stall
# of recovery's 3 s).
right_gaps() {
  grep -F "[right.lumo_camera_node]: === CAMERA SDK FPS" "$log" |
    grep -oE '\[[0-9]+\.[0-9]+\]' | tr -d '[]' |
    awk 'NR > 1 { gap = $1 - last; if (gap > max) max = gap } { last = $1; n++ }
         END { printf "%d lines, longest gap %.2f s\n", n, max; exit !(n >= 8 && max < 2.5) }'
}
check "the right camera's rate lines go on unbroken" right_gaps
check "the right camera saw no loss" lacks "$log" \
  "[right.lumo_camera_node]: Device disconnected"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the right camera closed cleanly" wait_for "$log" \
  "[right.lumo_camera_node]: Device closed and handle destroyed" 10
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
