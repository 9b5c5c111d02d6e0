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

# The camera's status on /diagnostics, as `ros2 topic echo` shows it to an
# operator: OK while it streams at its set rate, ERROR while it is lost, OK
# again after the reconnection with the loss and the reconnection counted,
# and OK at a rate below the set one that the camera reports as its own (an
# exposure too long for the set rate).
set -u
source "$(dirname "$0")/lib.sh"

# Lost 10 s after every start of grabbing, unlisted for 3 s after each loss:
# the 10 s after the reconnection leave room for the rate check below.
write_camera_config "$WORK/camera.yaml" "lose_after_s: 10.0" "absent_for_s: 3.0"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
log="$WORK/container.log"
start_bg container ros2 run rclcpp_components component_container
check "the container comes up" wait_container /ComponentManager 90
# Python buffers what it prints into a file; unbuffered, the file follows the
# topic.
start_bg diagnostics env PYTHONUNBUFFERED=1 \
  ros2 topic echo --no-daemon /diagnostics diagnostic_msgs/msg/DiagnosticArray

cli load_camera 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
  -p frame_rate:=30.0 -p exposure_time:=5000.0 -e use_intra_process_comms:=true
check "load of the camera" has "$WORK/load_camera.out" "Loaded component 1"

# camera_statuses: the camera's statuses in the echo's output, one line each:
# "LEVEL | losses N | reconnections N | hardware ID | MESSAGE". The echo prints
# the level, a byte, as a YAML string: "\0", "\x01", "\x02", "\x03".
camera_statuses() {
  awk '
    function unquote(s) { sub(/^[^:]*: /, "", s); gsub(/^["\047]|["\047]$/, "", s); return s }
    function flush() {
      if (name == "/lumo_camera_node: Camera")
        printf "%s | losses %s | reconnections %s | hardware %s | %s\n",
          level, losses, reconnections, hardware, message
      name = ""
    }
    /^- level: / {
      flush(); v = unquote($0); level = "level " v
      if (v == "\\0") level = "OK"
      if (v == "\\x01") level = "WARN"
      if (v == "\\x02") level = "ERROR"
      if (v == "\\x03") level = "STALE"
      message = hardware = losses = reconnections = key = ""; next
    }
    /^---/ { flush(); next }
    /^  name: / { name = unquote($0); next }
    /^  message: / { message = unquote($0); next }
    /^  hardware_id: / { hardware = unquote($0); next }
    /^  - key: / { key = unquote($0); next }
    /^    value: / {
      if (key == "Device losses") losses = unquote($0)
      if (key == "Reconnections completed") reconnections = unquote($0)
      next
    }
    END { flush() }' "$WORK/diagnostics.log"
}
# statuses_in_order SECONDS TEXT...: waits until the statuses show the
# fragments in this order.
statuses_in_order() {
  local deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -le "$deadline" ]; do
    camera_statuses > "$WORK/statuses.txt"
    in_order "$WORK/statuses.txt" "$@" > /dev/null && return 0
    sleep 1
  done
  in_order "$WORK/statuses.txt" "$@"
}

id="hardware SimCam GigE SIM00000"
check "the camera is lost and recovers" wait_for "$log" "Reconnection completed successfully!" 60
check "/diagnostics: OK while streaming, ERROR while lost, OK again after the reconnection" \
  statuses_in_order 20 \
  "OK | losses 0 | reconnections 0 | $id | Streaming at " \
  "ERROR | losses 1 | reconnections 0 | $id | Camera lost: reconnecting" \
  "OK | losses 1 | reconnections 1 | $id | Streaming at "

# 50 ms of exposure: the camera delivers 20 of the set 30 frames a second,
# and reports 20: that is the rate it can reach, and the stream is judged
# against it.
cli set_exposure 60 roscli param set /lumo_camera_node exposure_time 50000.0
check "exposure_time 50000.0 is accepted" has "$WORK/set_exposure.out" "Set parameter successful"
# (Should the camera be lost again first, the status follows its return.)
check "/diagnostics: OK at the rate the camera reports, below the set one" statuses_in_order 25 \
  "OK | losses 1 | reconnections 1 | $id | Streaming at " \
  "Hz; the camera reports 20.00 Hz of the set 30.00 Hz"
check "that status is OK" grep -qE '^OK .*Hz; the camera reports 20.00 Hz of the set 30.00 Hz' \
  "$WORK/statuses.txt"

check "Ctrl-C ends the container within 30 s" stop_bg container 30
check "the container exits with status 0" [ "${BG_STATUS[container]:-x}" = 0 ]

finish
