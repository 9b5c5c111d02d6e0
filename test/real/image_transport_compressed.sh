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

# The camera's images compressed for a network by image_transport's
# republish (the compressed transport of compressed_image_transport), as a
# user sends them to another computer: JPEG images on
# lumo_camera/image_raw/compressed at the camera's rate, and a second
# republish, as on the receiving computer, makes raw images of them again.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90
cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -p frame_rate:=15.0 -e use_intra_process_comms:=true
check "load of the camera" has "$WORK/load_camera.out" "Loaded component 1"

# In Humble, remapping "out" does not move the transports' topics ("out/compressed"
# stays /out/compressed): the compressed topic is remapped by its own name, here
# to where image_transport subscribers of /lumo_camera/image_raw look for it.
# The transports are given twice, as doc/image_tools.md gives them: as
# arguments for Humble's republish, as the parameters in_transport and
# out_transport for Jazzy's (which ignores the arguments and, without the
# parameters, republishes raw images in every transport).
start_bg compress ros2 run image_transport republish raw compressed --ros-args \
  -p in_transport:=raw -p out_transport:=compressed \
  -r in:=/lumo_camera/image_raw -r out/compressed:=/lumo_camera/image_raw/compressed
start_bg decompress ros2 run image_transport republish compressed raw --ros-args \
  -p in_transport:=compressed -p out_transport:=raw \
  -r __node:=decompressor -r in/compressed:=/lumo_camera/image_raw/compressed \
  -r out:=/lumo_camera/image_decompressed

rate=$(hz hz_compressed /lumo_camera/image_raw/compressed 15)
# A wide band around the camera's 15 on a busy machine: still not a stall.
check "compressed images at about the camera's 15 fps (got '$rate')" in_range "$rate" 10 18
cli echo_compressed 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_raw/compressed sensor_msgs/msg/CompressedImage
check "a CompressedImage in the camera's frame, JPEG" in_order "$WORK/echo_compressed.out" \
  "frame_id: lumo_camera_frame" "format: mono8; jpeg compressed mono8"
bytes=$(grep -oE "^data: '<sequence type: uint8, length: [0-9]+>'" \
  "$WORK/echo_compressed.out" | grep -oE '[0-9]+' | tail -1)
# Compressed: some bytes, far fewer than the 307200 of a raw 640x480 mono8 frame.
check "its data is compressed (got ${bytes:-no} bytes)" in_range "${bytes:-x}" 1000 150000

cli echo_decompressed 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_decompressed sensor_msgs/msg/Image
check "decompressed again: 640x480 mono8 in the camera's frame" in_order \
  "$WORK/echo_decompressed.out" "frame_id: lumo_camera_frame" "height: 480" "width: 640" \
  "encoding: mono8" "data: '<sequence type: uint8, length: 307200>'"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
