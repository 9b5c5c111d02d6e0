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
# the camera's rate. Live changes of the region and then of the binning, one
# `ros2 param set` each: camera_info's binning and roi are where the images
# lie on the sensor (their pixels are the sensor's there), as for a camera
# loaded fresh with the same features, and RectifyNode rectifies the binned
# region with the calibration of the full sensor; a binning whose region
# the camera cannot hold is refused with the reason. After a switch to
# BayerRG8, image_proc's DebayerNode makes colour images.
set -u
source "$(dirname "$0")/lib.sh"

# The simulated camera at its default size, which the calibration is for, and
# a second one of the same sensor for the camera loaded fresh. A copy of the
# calibration: nothing here may write to the repository.
cat > "$WORK/camera.yaml" <<'YAML'
devices:
  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 1280, height: 1024}
  - {transport: gige, model: SimCam GigE, ip: 192.168.1.11, serial_number: FRESH01,
     width: 1280, height: 1024}
YAML
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
cp "$(dirname "$0")/sim_camera_calibration.yaml" "$WORK/calibration.yaml"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

# 10 frames a second of 1.3 MB: modest for a busy 2-core machine. The
# features of a region and binning, at the whole sensor, so that they can be
# changed live; binning first, as doc/parameters.md has it.
order="feature_order:=[BinningHorizontal, BinningVertical, Width, Height, OffsetX, OffsetY]"
cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -p frame_rate:=10.0 -p camera_name:=lumo_sim_camera \
  -p "camera_info_url:=file://$WORK/calibration.yaml" -p "$order" \
  -p features.BinningHorizontal:=1 -p features.BinningVertical:=1 -p features.Width:=1280 \
  -p features.Height:=1024 -p features.OffsetX:=0 -p features.OffsetY:=0 \
  -e use_intra_process_comms:=true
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

# --- Region and binning, live ---------------------------------------------------------
# The whole sensor as it is, for the pixels of the region to be compared with.
cli sensor_image 60 roscli sensor-image "$WORK/sensor.image" /lumo_camera/image_raw
check "an image of the whole sensor" has "$WORK/sensor_image.out" "1280x1024 mono8 written"
# set_feature NAME FEATURE VALUE: one `ros2 param set` of features.FEATURE.
set_feature() {
  cli "$1" 60 roscli param set /lumo_camera_node "features.$2" "$3"
}
# A region of 640 from 160, then binning by 2: the camera halves the region
# (320 from 80), and the node writes 640 from 160 again, which 640 binned
# pixels of sensor cannot hold: refused, and undone.
set_feature set_wide Width 640
set_feature set_wide_offset OffsetX 160
set_feature set_refused_binning BinningHorizontal 2
check "a binning whose region the camera cannot hold is refused with the reason" line_has \
  "$WORK/set_refused_binning.out" "Setting parameter failed: Feature BinningHorizontal = 2 refused" \
  "The camera refused feature OffsetX = 160" "BinningHorizontal set back to 1"
# A region that fits, in the camera's pixels at each binning: 96x100 from
# (320, 300), binned by 2 both ways, so 192x200 full-resolution pixels from
# (640, 600), across the sensor picture's bars and ramp.
for change in "Width 96" "Height 100" "OffsetX 320" "OffsetY 300" "BinningHorizontal 2" \
    "BinningVertical 2"; do
  set_feature "set_${change% *}" $change
  check "features.$change is set" has "$WORK/set_${change% *}.out" "Set parameter successful"
done
expected="binning 2x2 roi 640,600 192x200 image 96x100 k0 1512.36 do_rectify True"
cli region_live 60 roscli region-check "$WORK/sensor.image" /lumo_camera/image_raw \
  /lumo_camera/camera_info
check "camera_info: the binned region, with the calibration of the full sensor" \
  has "$WORK/region_live.out" "$expected"
# The rows of the moving band (2 of the image's, 8 of the sensor image's 16
# binned) are the only ones that may differ.
off="$(grep -oE 'rows off the sensor [0-9]+' "$WORK/region_live.out" | grep -oE '[0-9]+$')"
check "the image's pixels are the sensor's where camera_info puts them ($off rows off)" \
  in_range "$off" 0 10
cli echo_rect_region 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_rect sensor_msgs/msg/Image
check "RectifyNode rectifies the binned region: image_rect 96x100" in_order \
  "$WORK/echo_rect_region.out" "height: 100" "width: 96" "encoding: mono8"

# The same features given to a camera loaded fresh (the second camera of the
# same sensor).
cli load_fresh 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -r __ns:=/fresh -p serial_number:=FRESH01 -p frame_rate:=10.0 \
  -p camera_name:=lumo_sim_camera -p "camera_info_url:=file://$WORK/calibration.yaml" \
  -p "$order" -p features.BinningHorizontal:=2 -p features.BinningVertical:=2 \
  -p features.Width:=96 -p features.Height:=100 -p features.OffsetX:=320 \
  -p features.OffsetY:=300 -e use_intra_process_comms:=true
check "load of the camera loaded fresh" has "$WORK/load_fresh.out" \
  "Loaded component 3 into '/ComponentManager' container node as '/fresh/lumo_camera_node'"
cli region_fresh 60 roscli region-check "$WORK/sensor.image" /fresh/lumo_camera/image_raw \
  /fresh/lumo_camera/camera_info
check "loaded fresh, camera_info says the same region" has "$WORK/region_fresh.out" "$expected"
off="$(grep -oE 'rows off the sensor [0-9]+' "$WORK/region_fresh.out" | grep -oE '[0-9]+$')"
check "and its image is the same part of the sensor ($off rows off)" in_range "$off" 0 10
cli unload_fresh 60 roscli component unload /ComponentManager 3
check "unload of the camera loaded fresh" has "$WORK/unload_fresh.out" "Unloaded component 3"

# A colour camera's pipeline: DebayerNode in the same namespace reads
# image_raw and publishes image_mono and image_color.
cli set_bayer 60 roscli param set /lumo_camera_node pixel_format BayerRG8
check "pixel_format BayerRG8 is accepted" has "$WORK/set_bayer.out" "Set parameter successful"
cli load_debayer 120 roscli component load /ComponentManager image_proc image_proc::DebayerNode \
  -r __ns:=/lumo_camera -e use_intra_process_comms:=true
check "load of DebayerNode" has "$WORK/load_debayer.out" \
  "Loaded component 4 into '/ComponentManager' container node as '/lumo_camera/DebayerNode'"
cli echo_color 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_color sensor_msgs/msg/Image
check "image_color: the 96x100 region in bgr8, in the camera's frame" in_order \
  "$WORK/echo_color.out" "frame_id: lumo_camera_frame" "height: 100" "width: 96" \
  "encoding: bgr8" "step: 288"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
