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

# Both components in the real component_container, driven by the real ros2
# command line as an operator drives them: component load and list, every
# live parameter set (a value of the wrong type refused by the client library,
# values the camera refuses refused with its code), param get, topic hz at a set
# frame rate, topic echo, unload of the camera, Ctrl-C of the container.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

# --- Load and list ------------------------------------------------------------
cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -e use_intra_process_comms:=true
check "load of the camera reports its id and node" has "$WORK/load_camera.out" \
  "Loaded component 1 into '/ComponentManager' container node as '/lumo_camera_node'"
check "start-up lines in order" in_order "$log" "SDK Initialized successfully!" \
  "Enumerated 1 devices" "Device Model Name: SimCam GigE" \
  "Device Serial Number: SIM00000" "GigE Device IP: 192.168.1.10" \
  "Handle created successfully!" "Device opened successfully!" \
  "Setting frame rate to: 1000.00" "Setting pixel format to: Mono8" \
  "Image callback registered" "Started grabbing" "Exception callback registered"
cli load_viewer 120 roscli component load /ComponentManager lumo_camera LumoImageViewerNode \
  -e use_intra_process_comms:=true
check "load of the viewer reports its id and node" has "$WORK/load_viewer.out" \
  "Loaded component 2 into '/ComponentManager' container node as '/lumo_image_viewer_node'"
cli list 60 roscli component list /ComponentManager
check "component list shows both components in the container" \
  in_order "$WORK/list.out" "/ComponentManager" "1  /lumo_camera_node" "2  /lumo_image_viewer_node"
# The default exposure (10000 us) limits the camera to 100 frames a second.
check "the camera reports its rate" wait_for "$log" "=== CAMERA SDK FPS: 100.00 ===" 30
check "the viewer reports what it receives" wait_for "$log" "=== VIEWER RECEIVED FPS: " 30

# --- Frame rate, topic hz and echo -------------------------------------------
cli set_rate 60 roscli param set /lumo_camera_node frame_rate 25.0
check "frame_rate 25.0 is accepted" has "$WORK/set_rate.out" "Set parameter successful"
check "frame_rate change logs its lines" in_order "$log" "Parameter callback triggered" \
  "Parameter changed: frame_rate" "New frame rate: 25.00" "Frame rate updated to: 25.00"
check "the camera reports the new rate" wait_for "$log" "=== CAMERA SDK FPS: 25.00 ===" 30
rate=$(hz hz /lumo_camera/image_raw 12)
# Over 12 s of a Python subscriber on a busy machine: a wide band that still
# tells 25 from the camera's former 100 and from a stalled stream.
check "topic hz reports about 25 (got '$rate')" in_range "$rate" 20 30
cli echo_mono 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_raw sensor_msgs/msg/Image
check "topic echo shows a 640x480 mono8 frame" in_order "$WORK/echo_mono.out" \
  "header:" "stamp:" "sec: " "nanosec: " "frame_id: lumo_camera_frame" "height: 480" \
  "width: 640" "encoding: mono8" "is_bigendian: 0" "step: 640" \
  "data: '<sequence type: uint8, length: 307200>'" "---"

# --- A value of the wrong type: refused before the node sees it ---------------
cli set_int 60 roscli param set /lumo_camera_node frame_rate 30
check "an integer for the double frame_rate is refused" has "$WORK/set_int.out" \
  "Setting parameter failed: Wrong parameter type, parameter {frame_rate} is of type {double}, setting it to {integer} is not allowed."
check "the node never saw the refused value" lacks "$log" "New frame rate: 30.00"
cli get_rate 60 roscli param get /lumo_camera_node frame_rate
check "frame_rate still holds 25.0" has "$WORK/get_rate.out" "Double value is: 25.0"

# --- The other live parameters --------------------------------------------------
cli set_exposure 60 roscli param set /lumo_camera_node exposure_time 20000.0
check "exposure_time 20000.0 is accepted and applied" in_order "$log" \
  "Parameter changed: exposure_time" "New exposure time: 20000.00" \
  "Exposure time updated to: 20000.00"
check "exposure_time set reports success" has "$WORK/set_exposure.out" "Set parameter successful"
cli set_gain 60 roscli param set /lumo_camera_node gain 6.5
check "gain 6.5 is accepted and applied" in_order "$log" "Parameter changed: gain" \
  "New gain: 6.50" "Gain updated to: 6.50"
check "gain set reports success" has "$WORK/set_gain.out" "Set parameter successful"
cli set_format 60 roscli param set /lumo_camera_node pixel_format BGR8Packed
check "pixel_format BGR8Packed restarts grabbing" in_order "$log" \
  "Stopped grabbing to change pixel format" "Parameter changed: pixel_format" \
  "New pixel format: BGR8Packed" "Pixel format updated to: BGR8Packed" \
  "Restarted grabbing with new pixel format"
check "pixel_format set reports success" has "$WORK/set_format.out" "Set parameter successful"
cli echo_bgr 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_raw sensor_msgs/msg/Image
check "topic echo shows a bgr8 frame" in_order "$WORK/echo_bgr.out" \
  "frame_id: lumo_camera_frame" "height: 480" "width: 640" "encoding: bgr8" \
  "step: 1920" "data: '<sequence type: uint8, length: 921600>'"

# --- Values the camera refuses: refused with its code, the parameter kept ------
# Through the ros2 command line as a user types it (without the daemon, once
# the lane's client has found the node's parameter service): the answer
# carries the camera's code.
cli wait_params 90 roscli param get /lumo_camera_node gain
cli set_gain_high 60 ros2 param set --no-daemon --spin-time 5 /lumo_camera_node gain 50.0
check "gain 50.0 is refused with the camera's code" line_has "$WORK/set_gain_high.out" \
  "Setting parameter failed: The camera refused gain = 50" "error -2147483645 (0x80000003)"
cli set_rate_high 60 roscli param set /lumo_camera_node frame_rate 5000.0
check "frame_rate 5000.0 is refused with the camera's code" line_has "$WORK/set_rate_high.out" \
  "Setting parameter failed: The camera refused frame_rate = 5000" "(0x8000000"
# YAML's spelling of NaN, as the command line reads values.
cli set_rate_nan 60 roscli param set /lumo_camera_node frame_rate .nan
check "frame_rate NaN is refused before the camera is asked" line_has "$WORK/set_rate_nan.out" \
  "Setting parameter failed: frame_rate = " " not set: "
cli set_format_bad 60 roscli param set /lumo_camera_node pixel_format NoSuchFormat
check "pixel_format NoSuchFormat is refused with the camera's code" \
  line_has "$WORK/set_format_bad.out" "Setting parameter failed: The camera refused pixel_format = NoSuchFormat" \
  "(0x8000000"
check "grabbing is restored after the refused pixel format" in_order "$log" \
  "Failed to set pixel format: -2147483645 (0x80000003)" \
  "Restored grabbing after pixel format change failed"
check "the refused pixel format is not logged as a change" lacks "$log" \
  "New pixel format: NoSuchFormat"
check "frames keep coming after the refusals" frames_after "$log" \
  "Restored grabbing after pixel format change failed" 30

# --- param get of every parameter: what the camera holds ------------------------
for entry in "frame_rate|Double value is: 25.0" "exposure_time|Double value is: 20000.0" \
    "gain|Double value is: 6.5" "pixel_format|String value is: BGR8Packed" \
    "auto_exposure|Boolean value is: False" "brigthness|Integer value is: 100"; do
  name="${entry%%|*}"
  cli "get_$name" 60 roscli param get /lumo_camera_node "$name"
  check "param get $name: ${entry#*|}" has "$WORK/get_$name.out" "${entry#*|}"
done

# --- Unload of the camera, Ctrl-C of the container ------------------------------
cli unload 60 roscli component unload /ComponentManager 1
check "unload of the camera" has "$WORK/unload.out" \
  "Unloaded component 1 from '/ComponentManager' container node"
check "unload stops and releases the camera" in_order "$log" "Stopped grabbing" \
  "Device closed and handle destroyed"
cli list_after 60 roscli component list /ComponentManager
check "only the viewer is left" has "$WORK/list_after.out" "2  /lumo_image_viewer_node"
check "the camera is gone from the list" lacks "$WORK/list_after.out" "/lumo_camera_node"
check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
