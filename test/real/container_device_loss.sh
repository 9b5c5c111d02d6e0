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

# A camera lost and back, twice, in the real component_container: the
# recovery's log lines in order and frames again after each return.
set -u
source "$(dirname "$0")/lib.sh"

# Lost 4 s after every start of grabbing, unlisted for 3 s after each loss.
write_camera_config "$WORK/camera.yaml" "lose_after_s: 4.0" "absent_for_s: 3.0"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -e use_intra_process_comms:=true -p exposure_time:=5000.0
check "load of the camera" has "$WORK/load_camera.out" "Loaded component 1 into '/ComponentManager'"
cli load_viewer 120 roscli component load /ComponentManager lumo_camera LumoImageViewerNode \
  -e use_intra_process_comms:=true
check "load of the viewer" has "$WORK/load_viewer.out" "Loaded component 2 into '/ComponentManager'"

check "the camera is lost and recovers" wait_for "$log" "Reconnection completed successfully!" 60
check "recovery lines in order" in_order "$log" "Started grabbing" \
  "Device disconnected, attempting to reconnect..." "Starting reconnection thread..." \
  "No devices found, will retry..." "Found 1 device(s), attempting to connect..." \
  "Device reconnected successfully!" "Reconnection completed successfully!"
check "frames again after the return" frames_after "$log" "Reconnection completed successfully!" 20
check "the camera reports its rate again" in_order "$log" "Reconnection completed successfully!" \
  "=== CAMERA SDK FPS: 200.00 ==="

# The same again: recovery is not a one-off.
check "lost and back a second time" wait_for "$log" "Reconnection completed successfully!" 60 2
check "second recovery in order" in_order "$log" "Reconnection completed successfully!" \
  "Device disconnected, attempting to reconnect..." "No devices found, will retry..." \
  "Device reconnected successfully!" "Reconnection completed successfully!"
check "frames again after the second return" frames_after "$log" \
  "Reconnection completed successfully!" 20
cli get_exposure 60 roscli param get /lumo_camera_node exposure_time
check "the parameters survive the reconnections" has "$WORK/get_exposure.out" \
  "Double value is: 5000.0"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
