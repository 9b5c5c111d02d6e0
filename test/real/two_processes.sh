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

# The camera in one component container and the viewer in another: frames
# cross processes through the middleware on this machine (loopback only).
# 1280x1024 Mono8 frames (1.3 MB) at 30 a second: larger than one datagram
# and than Fast DDS's default shared-memory segment, so the middleware's
# configuration carries them or fails to; throughput across processes is
# measured by the benchmarks, not here.
set -u
source "$(dirname "$0")/lib.sh"

cat > "$WORK/camera.yaml" <<'YAML'
devices:
  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 1280, height: 1024,
     pixel_formats: [Mono8]}
YAML
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
start_bg camera_container ros2 run rclcpp_components component_container \
  --ros-args -r __node:=camera_container
start_bg viewer_container ros2 run rclcpp_components component_container \
  --ros-args -r __node:=viewer_container
check "the camera's container comes up" wait_container /camera_container 90
check "the viewer's container comes up" wait_container /viewer_container 90

cli load_camera 120 roscli component load /camera_container lumo_camera LumoCameraNode \
  -p frame_rate:=30.0
check "camera loaded into its container" has "$WORK/load_camera.out" \
  "Loaded component 1 into '/camera_container' container node as '/lumo_camera_node'"
cli load_viewer 120 roscli component load /viewer_container lumo_camera LumoImageViewerNode
check "viewer loaded into the other container" has "$WORK/load_viewer.out" \
  "Loaded component 1 into '/viewer_container' container node as '/lumo_image_viewer_node'"

camera_log="$WORK/camera_container.log"
viewer_log="$WORK/viewer_container.log"
check "the camera streams at 30" wait_for "$camera_log" "=== CAMERA SDK FPS: 30.00 ===" 30
check "each process holds only its own component" \
  lacks "$viewer_log" "[lumo_camera_node]"
cli info 90 roscli wait-endpoints /lumo_camera/image_raw --publishers 1 --subscribers 1
check "one publisher and one subscription on the topic" has "$WORK/info.out" \
  "/lumo_camera/image_raw: 1 publisher(s), 1 subscriber(s)"

# Frames in the viewer's process: wait for the first window with frames, then
# count ten more windows. The topic is reliable, so a frame is lost only when
# the viewer falls 10 frames (a third of a second) behind: the floor, 90 % of
# what the camera made, holds on a busy machine and fails a middleware that
# cannot carry the frames at the camera's rate.
check "the viewer receives frames from the other process" \
  frames_after "$viewer_log" "LumoImageViewerNode initialized" 60 1
first=$(grep -nE '=== VIEWER RECEIVED FPS: .*\(frames: [1-9]' "$viewer_log" | head -1 | cut -d: -f1)
sleep 11
windows=$(tail -n +"$((${first:-1} + 1))" "$viewer_log" | viewer_frames | head -10)
count=$(echo "$windows" | grep -c .)
total=$(echo "$windows" | awk '{ s += $1 } END { print s + 0 }')
check "ten windows counted (got $count)" [ "$count" -ge 10 ]
check "at least 270 of the 300 frames in 10 s arrived (got $total)" [ "$total" -ge 270 ]
check "no frame twice: at most what the camera made (got $total)" [ "$total" -le 400 ]

check "Ctrl-C ends the viewer's container" stop_bg viewer_container 30
check "Ctrl-C ends the camera's container" stop_bg camera_container 30
check "both exit with status 0" \
  [ "${BG_STATUS[viewer_container]:-x}${BG_STATUS[camera_container]:-x}" = 00 ]
check "the camera stops and releases the device" in_order "$camera_log" \
  "Stopped grabbing" "Device closed and handle destroyed"

finish
