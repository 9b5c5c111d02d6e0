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

# ROS's image_proc in the camera's component_container: the camera reads its
# calibration from camera_info_url and publishes it with every image, and
# image_proc's RectifyNode, in the camera's namespace, rectifies the images at
# the camera's rate; after a switch to BayerRG8, image_proc's DebayerNode
# makes colour images of them.
set -u
source "$(dirname "$0")/lib.sh"

# The simulated camera at its default size, which the calibration is for. A
# copy of the calibration: nothing here may write to the repository.
cat > "$WORK/camera.yaml" <<'YAML'
devices:
  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 1280, height: 1024}
YAML
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
cp "$(dirname "$0")/sim_camera_calibration.yaml" "$WORK/calibration.yaml"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

# 10 frames a second of 1.3 MB: modest for a busy 2-core machine.
cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -p frame_rate:=10.0 -p camera_name:=lumo_sim_camera \
  -p "camera_info_url:=file://$WORK/calibration.yaml" -e use_intra_process_comms:=true
check "load of the camera" has "$WORK/load_camera.out" \
  "Loaded component 1 into '/ComponentManager' container node as '/lumo_camera_node'"

# camera_info carries the file's calibration and the image's frame id.
cli echo_info 60 ros2 topic echo --no-daemon --once /lumo_camera/camera_info sensor_msgs/msg/CameraInfo
check "camera_info: the image's frame id and size" in_order "$WORK/echo_info.out" \
  "frame_id: lumo_camera_frame" "height: 1024" "width: 1280" "distortion_model: plumb_bob"
for expected in "d: -0.2143 0.1187 0.00042 -0.00031 0.0" \
    "k: 1512.36 0.0 641.87 0.0 1511.92 509.43 0.0 0.0 1.0" \
    "r: 1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 1.0" \
    "p: 1478.55 0.0 642.11 0.0 0.0 1490.27 508.96 0.0 0.0 0.0 1.0 0.0"; do
  got="$(list_field "$WORK/echo_info.out" "${expected%%:*}")"
  check "camera_info's ${expected%%:*} is the file's (got '$got')" [ "$got" = "$expected" ]
done

# In the camera's namespace, RectifyNode's camera_info (derived from the name
# "image", not from its remapping) is the camera's, and its image_rect lands
# next to image_raw. It pairs each image with the camera_info of the same
# stamp and publishes nothing for an uncalibrated camera: image_rect at the
# camera's rate shows both.
cli load_rectify 120 roscli component load /ComponentManager image_proc image_proc::RectifyNode \
  -r __ns:=/lumo_camera -r image:=image_raw -e use_intra_process_comms:=true
check "load of RectifyNode" has "$WORK/load_rectify.out" \
  "Loaded component 2 into '/ComponentManager' container node as '/lumo_camera/RectifyNode'"
rate=$(hz hz_rect /lumo_camera/image_rect 15)
# Over 15 s of a Python subscriber on a busy machine: a wide band around 10.
check "image_rect at about the camera's 10 fps (got '$rate')" in_range "$rate" 6 12
cli echo_rect 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_rect sensor_msgs/msg/Image
check "image_rect: 1280x1024 mono8 in the camera's frame" in_order "$WORK/echo_rect.out" \
  "frame_id: lumo_camera_frame" "height: 1024" "width: 1280" "encoding: mono8"

# A colour camera's pipeline: DebayerNode in the same namespace reads
# image_raw and publishes image_mono and image_color.
cli set_bayer 60 roscli param set /lumo_camera_node pixel_format BayerRG8
check "pixel_format BayerRG8 is accepted" has "$WORK/set_bayer.out" "Set parameter successful"
cli load_debayer 120 roscli component load /ComponentManager image_proc image_proc::DebayerNode \
  -r __ns:=/lumo_camera -e use_intra_process_comms:=true
check "load of DebayerNode" has "$WORK/load_debayer.out" \
  "Loaded component 3 into '/ComponentManager' container node as '/lumo_camera/DebayerNode'"
cli echo_color 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_color sensor_msgs/msg/Image
check "image_color: 1280x1024 bgr8 in the camera's frame" in_order "$WORK/echo_color.out" \
  "frame_id: lumo_camera_frame" "height: 1024" "width: 1280" "encoding: bgr8" "step: 3840"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
