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

# The camera's 10- and 12-bit formats with ROS's image tools. Loaded with
# deep_pixel_encoding ros16, the camera publishes them in ROS's 16-bit
# encodings: image_proc's DebayerNode in the camera's container makes the same
# colours of BayerGB12 and BayerGB12Packed as of BayerGB8, image_transport's
# compressed transport compresses Mono12, and the container streams every
# format of the simulated camera with both of them attached. Loaded with the
# default, the camera publishes the camera's bytes under their own names and
# says once that ROS's tools abort on them.
set -u
source "$(dirname "$0")/lib.sh"

PROBE=(python3 "$LIB_DIR/image_probe.py")
write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -p frame_rate:=10.0 -p deep_pixel_encoding:=ros16 -p pixel_format:=BayerGB8 \
  -e use_intra_process_comms:=true
check "load of the camera with deep_pixel_encoding ros16" has "$WORK/load_camera.out" \
  "Loaded component 1 into '/ComponentManager' container node as '/lumo_camera_node'"
# DebayerNode's default algorithm (VNG) takes 8-bit images only, and OpenCV
# aborts the process on a 16-bit one; edge-aware (1) and bilinear (0) take both.
cli load_debayer 120 roscli component load /ComponentManager image_proc image_proc::DebayerNode \
  -r __ns:=/lumo_camera -p debayer:=1 -e use_intra_process_comms:=true
check "load of DebayerNode" has "$WORK/load_debayer.out" "Loaded component 2"

# The colours of BayerGB8, then of the 12-bit formats of the same scene.
cli colours_8 90 "${PROBE[@]}" colours "$WORK/BayerGB8.json" /lumo_camera/image_color bgr8
check "image_color of BayerGB8" has "$WORK/colours_8.out" "640x480 bgr8"
for format in BayerGB12 BayerGB12Packed; do
  cli "set_$format" 60 roscli param set /lumo_camera_node pixel_format "$format"
  check "pixel_format $format is accepted" has "$WORK/set_$format.out" "Set parameter successful"
  cli "colours_$format" 90 "${PROBE[@]}" colours "$WORK/$format.json" \
    /lumo_camera/image_color bgr16
  check "image_color of $format: 16-bit colour" has "$WORK/colours_$format.out" "640x480 bgr16"
  cli "compare_$format" 30 "${PROBE[@]}" compare "$WORK/BayerGB8.json" "$WORK/$format.json"
  check "$format debayers to the colours of BayerGB8 ($(cat "$WORK/compare_$format.out"))" \
    [ "$(rc_of "compare_$format")" = 0 ]
done

# Mono12 through the compressed transport, as for a network.
cli set_mono12 60 roscli param set /lumo_camera_node pixel_format Mono12
check "pixel_format Mono12 is accepted" has "$WORK/set_mono12.out" "Set parameter successful"
# The transports as arguments (Humble) and as parameters (Jazzy), as in
# doc/image_tools.md.
start_bg compress ros2 run image_transport republish raw compressed --ros-args \
  -p in_transport:=raw -p out_transport:=compressed \
  -r in:=/lumo_camera/image_raw -r out/compressed:=/lumo_camera/image_raw/compressed
cli echo_compressed 90 ros2 topic echo --no-daemon --once --no-arr \
  /lumo_camera/image_raw/compressed sensor_msgs/msg/CompressedImage
check "a compressed image of Mono12 (mono16)" in_order "$WORK/echo_compressed.out" \
  "frame_id: lumo_camera_frame" "format: mono16; jpeg compressed"
bytes=$(grep -oE "^data: '<sequence type: uint8, length: [0-9]+>'" \
  "$WORK/echo_compressed.out" | grep -oE '[0-9]+' | tail -1)
check "its data is compressed (got ${bytes:-no} bytes)" in_range "${bytes:-x}" 1000 300000

# Every format of the simulated camera, in turn, with DebayerNode and the
# compressed transport attached: each streams in its encoding.
cli cycle 400 "${PROBE[@]}" cycle /lumo_camera_node /lumo_camera/image_raw \
  Mono8=mono8/640 Mono10=mono16/1280 Mono10Packed=mono16/1280 Mono12=mono16/1280 \
  Mono12Packed=mono16/1280 Mono16=mono16/1280 BayerGR8=bayer_grbg8/640 \
  BayerRG8=bayer_rggb8/640 BayerGB8=bayer_gbrg8/640 BayerBG8=bayer_bggr8/640 \
  BayerGB10=bayer_gbrg16/1280 BayerGB12=bayer_gbrg16/1280 BayerGB12Packed=bayer_gbrg16/1280 \
  RGB8Packed=rgb8/1920 BGR8Packed=bgr8/1920 RGBA8Packed=rgba8/2560 BGRA8Packed=bgra8/2560 \
  YUV422Packed=yuv422/1280 YCbCr422_8=yuv422_yuy2/1280 RGB10Packed=rgb16/3840 \
  RGB12Packed=rgb16/3840 Mono8=mono8/640
check "every format streams in its ROS encoding" [ "$(rc_of cycle)" = 0 ]
check "the container is still running" alive container
check "the camera warned of no encoding with ros16" lacks "$WORK/container.log" \
  "which is no ROS image encoding"
stop_bg compress 30

# The default: the camera's bytes under their own names, and one warning.
cli unload_debayer 60 roscli component unload /ComponentManager 2
cli unload_camera 60 roscli component unload /ComponentManager 1
check "unload of the ros16 camera" has "$WORK/unload_camera.out" "Unloaded component 1"
cli load_default 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -p frame_rate:=10.0 -e use_intra_process_comms:=true
check "load of the camera with the default" has "$WORK/load_default.out" "Loaded component 3"
cli cycle_default 120 "${PROBE[@]}" cycle /lumo_camera_node /lumo_camera/image_raw \
  Mono12=mono12/1280 Mono12Packed=mono12/960 Mono8=mono8/640 Mono12=mono12/1280
check "Mono12 and Mono12Packed stream as mono12" [ "$(rc_of cycle_default)" = 0 ]
check "one warning each time the stream changes to mono12" [ "$(grep -c \
  'Mono12 is published as "mono12", which is no ROS image encoding: image_proc and compressed image_transport abort on it. Start the camera with deep_pixel_encoding ros16 to publish it as "mono16"' \
  "$WORK/container.log")" = 2 ]
check "and one for Mono12Packed" [ "$(grep -c \
  'Mono12Packed is published as "mono12", which is no ROS image encoding' "$WORK/container.log")" = 1 ]

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
