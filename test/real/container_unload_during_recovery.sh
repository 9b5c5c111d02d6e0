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

# `ros2 component unload` of the camera while it looks for a camera that never
# comes back: the unload returns at once, recovery stops, and the container
# goes on serving the viewer.
set -u
source "$(dirname "$0")/lib.sh"

# Lost 2 s after grabbing starts and never listed again.
write_camera_config "$WORK/camera.yaml" "lose_after_s: 2.0"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90

cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -e use_intra_process_comms:=true
check "load of the camera" has "$WORK/load_camera.out" "Loaded component 1 into '/ComponentManager'"
cli load_viewer 120 roscli component load /ComponentManager lumo_camera LumoImageViewerNode \
  -e use_intra_process_comms:=true
check "load of the viewer" has "$WORK/load_viewer.out" "Loaded component 2 into '/ComponentManager'"
check "the camera is lost and recovery retries" wait_for "$log" "No devices found, will retry..." 60 2

# What a ros2 command costs here by itself, to judge the unload against.
cli list_before 60 roscli component list /ComponentManager
baseline=$(cat "$WORK/list_before.time")
cli unload 60 roscli component unload /ComponentManager 1
took=$(cat "$WORK/unload.time")
check "unload during recovery succeeds" has "$WORK/unload.out" \
  "Unloaded component 1 from '/ComponentManager' container node"
# The camera never returns, so an unload that waited for recovery would hit
# the 60-s bound; "at once" allows the command's own start-up (measured just
# before) and some seconds of a busy machine.
check "unload returns at once (${took}s; a ros2 command alone took ${baseline}s)" \
  [ "$took" -le $((baseline + 8)) ]
check "the container is alive" alive container
retries=$(grep -cF "No devices found, will retry..." "$log")
viewer_lines=$(grep -cF "=== VIEWER RECEIVED FPS: " "$log")
# Recovery retries every 2 s: after 5 s without a new attempt it has stopped.
sleep 5
check "recovery stopped with the unload" [ "$(grep -cF "No devices found, will retry..." "$log")" = "$retries" ]
check "the viewer goes on in the same container" \
  wait_for "$log" "=== VIEWER RECEIVED FPS: " 20 $((viewer_lines + 2))
cli list_after 60 roscli component list /ComponentManager
check "only the viewer is left" in_order "$WORK/list_after.out" "/ComponentManager" \
  "2  /lumo_image_viewer_node"
check "the camera is gone from the list" lacks "$WORK/list_after.out" "/lumo_camera_node"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
