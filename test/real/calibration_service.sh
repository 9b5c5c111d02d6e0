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

# A calibration sent to <namespace>/lumo_camera/set_camera_info, beside the
# camera's topics, by a client made as camera_calibration's cameracalibrator
# makes it and remapped as doc/image_tools.md says: it is published at once, written
# to the file of camera_info_url, and a camera node started again with that
# URL publishes it. A calibration of another size than the images, and one
# sent while the camera bins, are refused with the reason and leave the file
# as it was. A URL whose file cannot be written gets success False and an
# ERROR in the log; one whose folder cannot be created is refused at start-up
# and its service answers success False with the reason. A camera_name that
# ${NAME} in the URL would make a path of folders is refused at load, and no
# folder is made. The container lives on.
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

# load_calibrated NAME SIDE SERIAL URL [ARGS...]: a camera node under /SIDE with
# that camera and camera_info_url.
load_calibrated() {
  local name="$1" side="$2" serial="$3" url="$4"
  shift 4
  cli "$name" 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
    -r "__ns:=/$side" -p "serial_number:=$serial" -p "camera_name:=lumo_$side" \
    -p "camera_info_url:=$url" -p frame_rate:=15.0 -e use_intra_process_comms:=true "$@"
}
# set_info NAME SIDE [WIDTH HEIGHT]: sends the calibration below, of a 640x480
# camera (or of that size), to /SIDE/lumo_camera/set_camera_info with `ros2
# service call`.
set_info() {
  local calibration="{camera_info: {width: ${3:-640}, height: ${4:-480},
  distortion_model: plumb_bob, d: [-0.12, 0.034, 0.0005, -0.0007, 0.0],
  k: [812.5, 0.0, 320.25, 0.0, 811.75, 240.5, 0.0, 0.0, 1.0],
  r: [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0],
  p: [798.0, 0.0, 321.0, 0.0, 0.0, 799.5, 241.0, 0.0, 0.0, 0.0, 1.0, 0.0]}}"
  cli "$1" 60 ros2 service call "/$2/lumo_camera/set_camera_info" \
    sensor_msgs/srv/SetCameraInfo "$calibration"
}
# calibrator NAME SIDE: a calibration of a 640x480 camera sent as
# cameracalibrator sends it, its service remapped as doc/image_tools.md says.
calibrator() {
  cli "$1" 60 python3 "$(dirname "$0")/calibrator_upload.py" --size 640x480 --ros-args \
    -r "camera/set_camera_info:=/$2/lumo_camera/set_camera_info"
}
# published_calibration NAME SIDE: the d and k of the camera's next camera_info.
published_calibration() {
  cli "$1" 60 ros2 topic echo --no-daemon --once "/$2/lumo_camera/camera_info" sensor_msgs/msg/CameraInfo
  echo "$(list_field "$WORK/$1.out" d) $(list_field "$WORK/$1.out" k)"
}
# What calibrator_upload.py sends for 640x480.
sent="d: -0.12 0.034 0.0005 -0.0007 0.0 k: 812.5 0.0 319.5 0.0 812.5 239.5 0.0 0.0 1.0"

# --- Stored, published, read again --------------------------------------------------
# The file's folder does not exist yet: the component makes it at start-up.
# Binning is given, at 1, so that it can be changed below.
file="$WORK/calibrations/lumo_left.yaml"
load_calibrated load_left left CAL01 "file://$file" -p features.BinningHorizontal:=1
check "load of the left camera" has "$WORK/load_left.out" \
  "Loaded component 1 into '/ComponentManager' container node as '/left/lumo_camera_node'"
calibrator set_left left
check "the calibrator's camera/set_camera_info, remapped, is the camera's service" \
  in_order "$WORK/set_left.out" "Waiting for service camera/set_camera_info ..." \
  "Calling /left/lumo_camera/set_camera_info" "OK"
check "set_camera_info answers success" has "$WORK/set_left.out" "success=True"
check "the calibration is written to the URL's file" in_order "$file" "image_width: 640" \
  "image_height: 480" "camera_name: lumo_left" "camera_matrix:" \
  "data: [812.5, 0, 319.5, 0, 812.5, 239.5, 0, 0, 1]" "distortion_model: plumb_bob" \
  "projection_matrix:" "data: [812.5, 0, 319.5, 0, 0, 812.5, 239.5, 0, 0, 0, 1, 0]"
got="$(published_calibration echo_left left)"
check "the running camera publishes it at once (got '$got')" [ "$got" = "$sent" ]
cp "$file" "$WORK/stored.yaml"

# --- Refused: another size, and while the camera bins ------------------------------
set_info set_small left 320 240
check "a calibration of 320x240 images is refused with the reason" line_has \
  "$WORK/set_small.out" "success=False" \
  "the calibration is for 320x240 images, but the camera delivers 640x480 images"
check "the refusal is an ERROR in the log" line_has "$log" "[ERROR] " \
  "set_camera_info: calibration not stored: the calibration is for 320x240 images"
cli set_binning 60 roscli param set /left/lumo_camera_node features.BinningHorizontal 2
check "binning by 2" has "$WORK/set_binning.out" "Set parameter successful"
calibrator set_binned left
check "a calibration sent while the camera bins is refused with the reason" line_has \
  "$WORK/set_binned.out" "success=False" \
  "the camera delivers a region of its sensor or binned images (binning 2x1)"
check "the stored file is unchanged" cmp -s "$file" "$WORK/stored.yaml"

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
  "set_camera_info: calibration not stored: '$WORK/folder.yaml' cannot be replaced"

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

# --- A camera_name that ${NAME} would make a path: refused at load ---------------------
mkdir -p "$WORK/names"
cli load_escape 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -r "__ns:=/escape" -p serial_number:=CAL03 -p "camera_name:=../escaped/deep" \
  -p "camera_info_url:=file://$WORK/names/\${NAME}.yaml" -p frame_rate:=15.0
check "the load of a camera named '../escaped/deep' fails with the reason" has \
  "$WORK/load_escape.out" \
  "camera_name '../escaped/deep' is no camera name of letters, digits and _ only"
check "the refusal is an ERROR in the log" line_has "$log" "[ERROR] " \
  "[escape.lumo_camera_node]: camera_name '../escaped/deep' is no camera name" \
  "camera_info_url 'file://$WORK/names/\${NAME}.yaml' would put into a path"
check "no folder was made outside the URL's folder" [ ! -e "$WORK/escaped" ]
check "nor in it" [ -z "$(ls -A "$WORK/names")" ]

check "the container lived through all of it" alive container
check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
