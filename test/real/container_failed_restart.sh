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

# A live pixel-format change whose restart of grabbing fails, in the real
# component_container: the simulated SDK lets the first start of grabbing
# through and fails the second once. The set is refused with the SDK's code
# (through the ros2 command line), the camera is reopened as after a loss, and
# frames come again.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
cat >> "$WORK/camera.yaml" <<'EOF'
faults:
  - {op: MV_CC_StartGrabbing, code: -2147483644, after: 1, count: 1}
EOF
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -e use_intra_process_comms:=true -p exposure_time:=5000.0 -p frame_rate:=30.0
check "load of the camera" has "$WORK/load_camera.out" "Loaded component 1 into '/ComponentManager'"
cli load_viewer 120 roscli component load /ComponentManager lumo_camera LumoImageViewerNode \
  -e use_intra_process_comms:=true
check "load of the viewer" has "$WORK/load_viewer.out" "Loaded component 2 into '/ComponentManager'"
check "frames at first" frames_after "$log" "Started grabbing" 30

cli wait_params 90 roscli param get /lumo_camera_node pixel_format
cli set_format 90 ros2 param set --no-daemon --spin-time 5 /lumo_camera_node pixel_format \
  BGR8Packed
check "the set is refused with the SDK's code" line_has "$WORK/set_format.out" \
  "Setting parameter failed:" "pixel_format" "error -2147483644 (0x80000004)"
check "the camera is handed to recovery" in_order "$log" "Pixel format updated to: BGR8Packed" \
  "Grabbing did not restart: reopening the camera" "Reconnection completed successfully!"
check "frames again after the reopening" frames_after "$log" \
  "Reconnection completed successfully!" 30
cli get_format 60 roscli param get /lumo_camera_node pixel_format
check "the parameter keeps the format the camera was configured with" \
  has "$WORK/get_format.out" "String value is: Mono8"
cli echo 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_raw \
  sensor_msgs/msg/Image
check "the images are mono8" has "$WORK/echo.out" "encoding: mono8"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
