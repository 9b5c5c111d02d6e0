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

# `ros2 launch lumo_camera lumo_camera.launch.py` with a namespace and a
# parameters file written as config/lumo_camera.yaml is: both components in
# one container with intra-process communication on, the file's values
# applied, the topic under the namespace, and Ctrl-C ending everything
# cleanly.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
cat > "$WORK/params.yaml" <<'EOF'
/**:
  lumo_camera_node:
    ros__parameters:
      frame_rate: 40.0
      exposure_time: 5000.0
      gain: 3.5
      pixel_format: "BGR8Packed"
      auto_exposure: true
      brigthness: 120
EOF
log="$WORK/launch.log"
# --debug makes launch log the load requests it sends to the container.
start_bg launch ros2 launch --debug lumo_camera lumo_camera.launch.py namespace:=cam1 \
  params_file:="$WORK/params.yaml"

check "the camera is loaded under the namespace" wait_for "$log" \
  "Loaded node '/cam1/lumo_camera_node' in container '/cam1/lumo_camera_container'" 90
check "the viewer is loaded into the same container" wait_for "$log" \
  "Loaded node '/cam1/lumo_image_viewer_node' in container '/cam1/lumo_camera_container'" 60
check "one container process" [ "$(grep -c 'process started with pid' "$log")" = 1 ]
for plugin in LumoCameraNode LumoImageViewerNode; do
  check "$plugin is loaded with intra-process communication on" bash -c "grep -F \
\"plugin_name='$plugin'\" '$log' | grep -qF \
\"extra_arguments=[rcl_interfaces.msg.Parameter(name='use_intra_process_comms', value=rcl_interfaces.msg.ParameterValue(type=1, bool_value=True\""
done
cli list 60 ros2 component list
check "component list: both in /cam1/lumo_camera_container" in_order "$WORK/list.out" \
  "/cam1/lumo_camera_container" "1  /cam1/lumo_camera_node" "2  /cam1/lumo_image_viewer_node"

# The file's values, as the camera was configured at start-up and as the
# parameters hold them.
check "the camera starts with the file's values" in_order "$log" \
  "Setting frame rate to: 40.00" "Setting exposure time to: 5000.00" \
  "Setting auto exposure to: 2" "Setting brigthness to: 120" "Setting gain to: 3.50" \
  "Setting pixel format to: BGR8Packed" "Started grabbing"
for entry in "frame_rate|Double value is: 40.0" "exposure_time|Double value is: 5000.0" \
    "gain|Double value is: 3.5" "pixel_format|String value is: BGR8Packed" \
    "auto_exposure|Boolean value is: True" "brigthness|Integer value is: 120"; do
  name="${entry%%|*}"
  cli "get_$name" 60 ros2 param get /cam1/lumo_camera_node "$name"
  check "param get $name: ${entry#*|}" has "$WORK/get_$name.out" "${entry#*|}"
done

check "the camera's rate line" wait_for "$log" \
  "[cam1.lumo_camera_node]: === CAMERA SDK FPS: 40.00 ===" 30
check "the viewer's rate line" wait_for "$log" \
  "[cam1.lumo_image_viewer_node]: === VIEWER RECEIVED FPS: " 30
check "the viewer receives frames" frames_after "$log" "Started grabbing" 20

cli topics 60 ros2 topic list
check "the topic is under the namespace" grep -qx /cam1/lumo_camera/image_raw "$WORK/topics.out"
check "no image topic outside the namespace" bash -c "! grep -qx /lumo_camera/image_raw '$WORK/topics.out'"
cli echo 60 ros2 topic echo --once --no-arr /cam1/lumo_camera/image_raw
check "topic echo under the namespace shows a bgr8 frame" in_order "$WORK/echo.out" \
  "frame_id: lumo_camera_frame" "height: 480" "width: 640" "encoding: bgr8" "step: 1920" \
  "data: '<sequence type: uint8, length: 921600>'"

# Ctrl-C in the terminal: SIGINT to the launch's process group.
check "Ctrl-C ends the launch within 30 s" stop_bg launch 30
check "the launch exits with status 0" [ "${BG_STATUS[launch]:-x}" = 0 ]
check "the camera stops and releases the device" in_order "$log" "signal_handler(signum=2)" \
  "[cam1.lumo_camera_node]: Stopped grabbing" \
  "[cam1.lumo_camera_node]: Device closed and handle destroyed"
check "the container finished cleanly" has "$log" "process has finished cleanly"

finish
