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

# A calibration sent to <namespace>/set_camera_info, as camera_calibration's
# cameracalibrator sends it: it is published at once, written to the file of
# camera_info_url, and a camera node started again with that URL publishes
# it. A URL whose file cannot be written gets success False and an ERROR in
# the log; one whose folder cannot be created is refused at start-up and its
# service answers success False with the reason. The container lives on.
set -u
source "$(dirname "$0")/lib.sh"

# One camera for each node, opened by serial number.
cat > "$WORK/cameras.yaml" <<'YAML'
devices:
  - {transport: gige, model: SimCam GigE, ip: 10.0.0.1, serial_number: CAL01, width: 640,
     height: 480}
  - {transport: gige, model: SimCam GigE, ip: 10.0.0.2, serial_number: CAL02, width: 640,
     height: 480}
  - {transport: gige, model: SimCam GigE, ip: 10.0.0.3, serial_number: CAL03, width: 640,
     height: 480}
YAML
export CAMERA_SIM_CONFIG="$WORK/cameras.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

# load_calibrated NAME SIDE SERIAL URL: a camera node under /SIDE with that
# camera and camera_info_url.
load_calibrated() {
  cli "$1" 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
    -r "__ns:=/$2" -p "serial_number:=$3" -p "camera_name:=lumo_$2" -p "camera_info_url:=$4" \
    -p frame_rate:=15.0 -e use_intra_process_comms:=true
}
# set_info NAME SIDE: sends the calibration below to /SIDE/set_camera_info.
calibration='{camera_info: {width: 640, height: 480, distortion_model: plumb_bob,
  d: [-0.12, 0.034, 0.0005, -0.0007, 0.0],
  k: [812.5, 0.0, 320.25, 0.0, 811.75, 240.5, 0.0, 0.0, 1.0],
  r: [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0],
  p: [798.0, 0.0, 321.0, 0.0, 0.0, 799.5, 241.0, 0.0, 0.0, 0.0, 1.0, 0.0]}}'
set_info() {
  cli "$1" 60 ros2 service call "/$2/set_camera_info" sensor_msgs/srv/SetCameraInfo "$calibration"
}
# published_calibration NAME SIDE: the d and k of the camera's next camera_info.
published_calibration() {
  cli "$1" 60 ros2 topic echo --no-daemon --once "/$2/lumo_camera/camera_info" sensor_msgs/msg/CameraInfo
  echo "$(list_field "$WORK/$1.out" d) $(list_field "$WORK/$1.out" k)"
}
sent="d: -0.12 0.034 0.0005 -0.0007 0.0 k: 812.5 0.0 320.25 0.0 811.75 240.5 0.0 0.0 1.0"

# --- Stored, published, read again --------------------------------------------------
# The file's folder does not exist yet: the component makes it at start-up.
file="$WORK/calibrations/lumo_left.yaml"
load_calibrated load_left left CAL01 "file://$file"
check "load of the left camera" has "$WORK/load_left.out" \
  "Loaded component 1 into '/ComponentManager' container node as '/left/lumo_camera_node'"
set_info set_left left
check "set_camera_info answers success" has "$WORK/set_left.out" "success=True"
check "the calibration is written to the URL's file" in_order "$file" "image_width: 640" \
  "image_height: 480" "camera_name: lumo_left" "camera_matrix:" \
  "data: [812.5, 0, 320.25, 0, 811.75, 240.5, 0, 0, 1]" "distortion_model: plumb_bob" \
  "projection_matrix:" "data: [798, 0, 321, 0, 0, 799.5, 241, 0, 0, 0, 1, 0]"
got="$(published_calibration echo_left left)"
check "the running camera publishes it at once (got '$got')" [ "$got" = "$sent" ]

cli unload_left 60 roscli component unload /ComponentManager 1
check "unload of the left camera" has "$WORK/unload_left.out" "Unloaded component 1"
load_calibrated load_again left CAL01 "file://$file"
check "the left camera loaded again" has "$WORK/load_again.out" "Loaded component 2"
got="$(published_calibration echo_again left)"
check "started again, it publishes the stored calibration (got '$got')" [ "$got" = "$sent" ]

# --- A file that cannot be written: an existing folder of that name ---------------------
mkdir -p "$WORK/folder.yaml"
load_calibrated load_right right CAL02 "file://$WORK/folder.yaml"
check "load of the camera whose file is a folder" has "$WORK/load_right.out" "Loaded component 3"
set_info set_right right
check "set_camera_info answers no success" has "$WORK/set_right.out" "success=False"
check "the failed write is an ERROR in the log" line_has "$log" "[ERROR] " \
  "Unable to open camera calibration file [$WORK/folder.yaml] for writing"

# --- A folder that cannot be made (below a regular file): refused at start-up ----------
: > "$WORK/plain_file"
load_calibrated load_below right_below CAL03 "file://$WORK/plain_file/lumo.yaml"
check "load of the camera whose folder cannot be made" has "$WORK/load_below.out" \
  "Loaded component 4"
# The refusal names the URL and, as the reason, the regular file in the way.
refusal="camera_info_url 'file://$WORK/plain_file/lumo.yaml' cannot hold a calibration: "
check "the URL is refused at start-up with an ERROR naming the reason" line_has "$log" \
  "[ERROR] " "[right_below.lumo_camera_node]: $refusal" "'$WORK/plain_file'"
set_info set_below right_below
check "set_camera_info answers no success, with the reason" line_has "$WORK/set_below.out" \
  "success=False" "$refusal" "'$WORK/plain_file'"

check "the container lived through all of it" alive container
check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
