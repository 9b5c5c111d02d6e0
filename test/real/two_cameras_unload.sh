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

# Two camera components in one real component_container on an SDK that does
# not count its initialisations (one MV_CC_Finalize ends it for the whole
# process): unloading one camera leaves the other's frames and rate lines
# unbroken, and the SDK reports no misuse.
set -u
source "$(dirname "$0")/lib.sh"

cat > "$WORK/cameras.yaml" <<'YAML'
sdk_init: global
devices:
  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: LEFT01, width: 320,
     height: 240}
  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: RIGHT01, width: 160,
     height: 120}
YAML
export CAMERA_SIM_CONFIG="$WORK/cameras.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

load_camera left LEFT01 1
load_camera right RIGHT01 2
check "the right camera reports its rate" wait_for "$log" \
  "[right.lumo_camera_node]: === CAMERA SDK FPS" 30 2

# The left camera, which initialised the SDK, goes first.
cli unload_left 120 roscli component unload /ComponentManager 1
check "unload of the left camera" has "$WORK/unload_left.out" "Unloaded component 1"
check "the left camera closed" wait_for "$log" \
  "[left.lumo_camera_node]: Device closed and handle destroyed" 10
unload_line=$(grep -nF "[left.lumo_camera_node]: Device closed and handle destroyed" "$log" |
  head -1 | cut -d: -f1)

# After the unload the right camera's rate lines go on, one a second (a gap of
# 2.5 s allows for a busy machine, not for a camera that stopped): four of
# them after the unload's line, however many came before it.
right_before=$(head -n "${unload_line:-0}" "$log" |
  grep -cF "[right.lumo_camera_node]: === CAMERA SDK FPS")
check "the right camera's rate lines go on" wait_for "$log" \
  "[right.lumo_camera_node]: === CAMERA SDK FPS" 30 $((right_before + 4))
right_after_unload() {
  tail -n "+${unload_line:-1}" "$log" | grep -F "[right.lumo_camera_node]: === CAMERA SDK FPS" |
    grep -oE '\[[0-9]+\.[0-9]+\]' | tr -d '[]' |
    awk 'NR > 1 { gap = $1 - last; if (gap > max) max = gap } { last = $1; n++ }
         END { printf "%d lines after the unload, longest gap %.2f s\n", n, max;
               exit !(n >= 4 && max < 2.5) }'
}
check "the right camera's rate lines are unbroken after the unload" right_after_unload
check "the right camera still streams frames" \
  bash -c "timeout -s INT -k 10 20 ros2 topic echo --no-daemon --once --no-arr /right/lumo_camera/image_raw sensor_msgs/msg/Image \
    2>&1 | grep -q '^width: 160'"
check "the right camera failed no rate query" lacks "$log" \
  "[right.lumo_camera_node]: Failed to get ResultingFrameRate"
check "the SDK reported no misuse" lacks "$log" "camera_sim: misuse"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the right camera closed cleanly" wait_for "$log" \
  "[right.lumo_camera_node]: Device closed and handle destroyed" 10
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
