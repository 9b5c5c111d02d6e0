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

# What a ROS user reaches for without reading the documents: `ros2 run
# lumo_camera lumo_camera_node` streams; values the camera refuses at start-up
# (a pixel format it has not, a gain beyond its range) are logged with the
# code in hex and its meaning, and `ros2 param get` then answers what the
# camera holds; a refused live set is logged as refused, not as a change; a
# misspelt override and a launch argument the launch file does not take are
# named; `ros2 param describe` shows descriptions, ranges and read-only; and
# `ros2 param dump` of the running camera, given back as `params_file:=`,
# gives a camera whose dump is the same; and an override of the wrong type
# ends `ros2 run` with a FATAL line and status 1, not an abort.
set -u
source "$(dirname "$0")/lib.sh"

# The camera's first format is BGR8Packed: a refused pixel format leaves it
# there, which is not the parameter's default (Mono8).
write_camera_config "$WORK/camera.yaml" "pixel_formats: [BGR8Packed, Mono8]"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
range="-2147483645 (0x80000003), a value the camera does not take (out of its range, off its step, or not one of its entries)"

# ---- ros2 run, with refused start-up values and a misspelt override ---------
start_bg run ros2 run lumo_camera lumo_camera_node --ros-args -p pixel_format:=Foo8 \
  -p gain:=50.0 -p frame_rat:=30.0 -p frame_rate:=25.0 -p exposure_time:=5000.0
log="$WORK/run.log"
check "ros2 run: the camera streams at its rate" wait_for "$log" "=== CAMERA SDK FPS: 25.00 ===" 60
cli echo 60 ros2 topic echo --no-daemon --once --no-arr /lumo_camera/image_raw \
  sensor_msgs/msg/Image
check "ros2 run: a frame reaches another process" in_order "$WORK/echo.out" "height: 480" \
  "width: 640" "encoding: bgr8"
check "the refused pixel format is logged with its code and meaning" has "$log" \
  "Set pixel format fail: $range"
check "the refused gain is logged with its code and meaning" has "$log" "Set gain fail: $range"
check "the misspelt override is named" has "$log" \
  "Ignoring parameters that lumo_camera_node does not have: frame_rat ("
check "the pixel format is set to the frames' format" wait_for "$log" \
  "pixel_format set back to BGR8Packed, the format of the frames the camera delivers" 20
cli get_format 60 roscli param get /lumo_camera_node pixel_format
check "param get pixel_format: what the camera holds" has "$WORK/get_format.out" \
  "String value is: BGR8Packed"
cli get_gain 60 roscli param get /lumo_camera_node gain
check "param get gain: what the camera holds" has "$WORK/get_gain.out" "Double value is: 0.0"

# ---- A refused live set: its refusal, not a change ---------------------------
cli set_gain 60 roscli param set /lumo_camera_node gain 50.0
check "the live set is refused" has "$WORK/set_gain.out" "Setting parameter failed"
check "the refusal is logged with its code and meaning" has "$log" "Failed to set gain: $range"
check "the refused value is not logged as a change" lacks "$log" "New gain: 50.00"

# ---- param describe -------------------------------------------------------------
cli describe 60 ros2 param describe --no-daemon --spin-time 5 /lumo_camera_node frame_rate \
  brigthness image_buffers serial_number
check "describe: frame_rate's unit and the camera's limits" in_order "$WORK/describe.out" \
  "Parameter name: frame_rate" "Description: Frames per second asked of the camera (1/s" \
  "Additional constraints: node: not negative"
check "describe: the brightness range that is true" in_order "$WORK/describe.out" \
  "Parameter name: brigthness" "node: 0 to 4294967295 (the SDK's unsigned 32 bits"
check "describe: the simulated camera's own brightness range" has "$WORK/describe.out" \
  "(the simulated camera: 0 to 255)"
check "describe: image_buffers' range and read-only" in_order "$WORK/describe.out" \
  "Parameter name: image_buffers" "Read only: true" "Min value: 1" "Max value: 1000"
check "describe: serial_number read-only" in_order "$WORK/describe.out" \
  "Parameter name: serial_number" "Read only: true"

# ---- param dump, loaded back through the launch file ------------------------------
cli dump 60 ros2 param dump --no-daemon --spin-time 5 /lumo_camera_node
check "the dump names the node" has "$WORK/dump.out" "/lumo_camera_node:"
check "the dump holds no empty list" lacks "$WORK/dump.out" "[]"
cp "$WORK/dump.out" "$WORK/dump.yaml"
check "the camera run alone ends on Ctrl-C" stop_bg run 30

# A launch argument the file does not take, as a user tries one.
start_bg launch ros2 launch lumo_camera lumo_camera.launch.py viewer:=false \
  params_file:="$WORK/dump.yaml" frame_rate:=30
launch_log="$WORK/launch.log"
check "launch names the argument it does not take" wait_for "$launch_log" \
  "does not take the launch argument frame_rate, ignored" 60
check "launch says frame_rate is a camera parameter" has "$launch_log" \
  "frame_rate is a parameter of the camera: give it in a params_file:="
check "the dump loads: the camera streams at the dumped rate" wait_for "$launch_log" \
  "=== CAMERA SDK FPS: 25.00 ===" 60
check "no parameter is refused at load" lacks "$launch_log" "TypeError"
cli dump_again 60 ros2 param dump --no-daemon --spin-time 5 /lumo_camera_node
check "the loaded camera's dump is the dump it was loaded from" \
  diff -u "$WORK/dump.yaml" "$WORK/dump_again.out"
check "launch ends on Ctrl-C" stop_bg launch 30

# ---- ros2 run with an override of the wrong type: an error, not an abort -----------
cli wrong_type 60 ros2 run lumo_camera lumo_camera_node --ros-args -p frame_rate:=abc
check "an override of the wrong type ends the node with status 1" \
  [ "$(rc_of wrong_type)" = 1 ]
check "the override and its type are named in a FATAL line" line_has "$WORK/wrong_type.out" \
  "[FATAL]" "[lumo_camera_node]: Could not run: parameter 'frame_rate' has invalid type"
check "the node does not abort" lacks "$WORK/wrong_type.out" "terminate called"

finish
