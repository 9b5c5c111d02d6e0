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

# Both components in the component container, driven the way an operator
# drives them: load, echo, hz, param set, device loss, unload, quit.
#
#   container_scenarios.sh CONTAINER AMENT_PREFIX
set -u
CONTAINER="$1"
export AMENT_PREFIX_PATH="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
passed=0
failed=0

check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

# has FILE TEXT: the output holds this exact line fragment.
has() { grep -qF -- "$2" "$1"; }
# lacks FILE TEXT: it does not.
lacks() { ! grep -qF -- "$2" "$1"; }
# in_order FILE TEXT...: the fragments appear in this order.
in_order() {
  local file="$1"; shift
  local from=1 line
  for text in "$@"; do
    line=$(tail -n +"$from" "$file" | grep -nF -m1 -- "$text" | cut -d: -f1)
    [ -n "$line" ] || { echo "  missing in order: $text"; return 1; }
    from=$((from + line))
  done
}

run_container() {  # run_container NAME SCRIPT -> output in $WORK/NAME.out, status in $WORK/NAME.rc
  local name="$1" script="$2"
  printf '%s\n' "$script" > "$WORK/$name.txt"
  local started=$SECONDS rc
  # 90 s each: the three runs end within ctest's 300 s, so a container that
  # hangs is reported with its own output rather than by ctest's timeout.
  timeout 90 "$CONTAINER" "$WORK/$name.txt" > "$WORK/$name.out" 2>&1
  rc=$?
  echo "$rc" > "$WORK/$name.rc"
  echo "container $name: exit $rc after $((SECONDS - started)) s"
  if [ "$rc" = 124 ]; then
    echo "container $name did not end within 90 s; its last output:"
    tail -n 40 "$WORK/$name.out" | sed 's/^/  | /'
  fi
}

# rate_of FILE INDEX: the rate of the INDEX-th `average rate` line (1-based, or
# "last"); rate_within RATE LOW HIGH: LOW < RATE <= HIGH.
rate_of() {
  local file="$1" index="$2"
  if [ "$index" = last ]; then
    grep -oE 'average rate: [0-9.]+' "$file" | tail -1 | awk '{print $3}'
  else
    grep -oE 'average rate: [0-9.]+' "$file" | sed -n "${index}p" | awk '{print $3}'
  fi
}
rate_within() { awk -v r="${1:-0}" -v lo="$2" -v hi="$3" 'BEGIN {exit !(r > lo && r <= hi)}'; }

# How fast frames reach a subscriber depends on the machine: on a loaded one
# (sanitizers, another build) the pipeline delivers fewer than the camera
# makes. The rate the camera was set to is therefore read back from it (its
# ResultingFrameRate, logged as "CAMERA SDK FPS"); a measured rate shows that
# frames flow and is bounded only from above, by the camera's rate: over a
# window of seconds it cannot exceed it but for a few frames buffered before
# the window began.

# --- Streaming, echo, live parameters, quit -------------------------------
unset CAMERA_SIM_CONFIG
run_container stream "load lumo_camera LumoCameraNode
load lumo_camera LumoImageViewerNode
topic echo lumo_camera/image_raw
param set lumo_camera_node frame_rate 25.0
sleep 0.5
topic hz lumo_camera/image_raw 4
param set lumo_camera_node frame_rate 30
param set lumo_camera_node pixel_format BGR8Packed
topic echo lumo_camera/image_raw
topic snapshot lumo_camera/image_raw $WORK/snapshot.png
param set lumo_camera_node pixel_format NoSuchFormat
topic echo lumo_camera/image_raw 3
quit"
out="$WORK/stream.out"
check "container exits 0 after quit" [ "$(cat "$WORK/stream.rc")" = 0 ]
check "start-up lines in order" in_order "$out" "SDK Version: " "SDK Initialized successfully!" \
  "Enumerated 1 devices" "Device Model Name: SimCam GigE" \
  "Device Serial Number: SIM00000" "GigE Device IP: 192.168.1.10" \
  "Handle created successfully!" "Device opened successfully!" "Setting frame rate to: 1000.00" \
  "Setting pixel format to: Mono8" "Image callback registered" "Started grabbing" \
  "Exception callback registered" "Loaded component 1 into '/ComponentManager' container node as '/lumo_camera_node'"
check "echo shows a mono8 frame" in_order "$out" "frame_id: lumo_camera_frame" "height: 1024" \
  "width: 1280" "encoding: mono8" "is_bigendian: 0" "step: 1280" \
  "data: '<sequence type: uint8, length: 1310720>'" "---"
check "frame rate change logs its lines" in_order "$out" "Parameter callback triggered" \
  "Parameter changed: frame_rate" "New frame rate: 25.00" "Frame rate updated to: 25.00" \
  "Set parameter successful"
check "the camera runs at the new rate" in_order "$out" "Frame rate updated to: 25.00" \
  "=== CAMERA SDK FPS: 25.00 ==="
# 4 s at 25 fps: 100 frames, and at most 10 image buffers and a queue of 5
# made before the window: below 30 per second.
rate=$(rate_of "$out" 1)
check "hz shows frames at no more than 25 per second (got '$rate')" rate_within "$rate" 0 30
check "an integer for a double is refused" has "$out" "Setting parameter failed"
check "pixel format change restarts grabbing" in_order "$out" \
  "Stopped grabbing to change pixel format" "New pixel format: BGR8Packed" \
  "Pixel format updated to: BGR8Packed" \
  "Restarted grabbing with new pixel format" "encoding: bgr8" "step: 3840"
check "snapshot writes a PNG" in_order "$out" "Wrote 1280x1024 bgr8 image to $WORK/snapshot.png"
check "the snapshot file is a PNG" [ "$(head -c 4 "$WORK/snapshot.png" | tail -c 3)" = "PNG" ]
check "a refused pixel format restores grabbing" in_order "$out" \
  "Failed to set pixel format: " "Restored grabbing after pixel format change failed"
# The echo after the refusal subscribes once grabbing has been restored: its
# three frames were made after it, in the format that was kept.
check "frames keep coming after the refusal" in_order "$out" \
  "Restored grabbing after pixel format change failed" \
  "Setting parameter failed: The camera refused pixel_format = NoSuchFormat: error -2147483645 (0x80000003)" \
  "encoding: bgr8" "---" "encoding: bgr8" "---" "encoding: bgr8" "---"
check "viewer reports its rate" has "$out" "=== VIEWER RECEIVED FPS: "
check "camera reports its rate" has "$out" "=== CAMERA SDK FPS: "
check "quit stops and releases the camera" in_order "$out" "Stopped grabbing" \
  "Device closed and handle destroyed"

# --- Device loss and return, then unload during recovery -------------------
# Up for 3 s from every start of grabbing, then away for 3 s; the node looks
# for it again every 2 s. The script follows the events rather than a clock:
# at 4 s the camera is away whatever the start-up took, the echo waits for the
# first frame after its return, the rate is taken inside the 3 s it then
# stays, and the unload comes after it is lost again, during the recovery.
cat > "$WORK/lossy.yaml" <<'EOF'
devices:
  - transport: gige
    model: SimCam GigE
    ip: 192.168.1.10
    width: 320
    height: 240
    lose_after_s: 3.0
    absent_for_s: 3.0
EOF
export CAMERA_SIM_CONFIG="$WORK/lossy.yaml"
run_container loss "load lumo_camera LumoCameraNode -p exposure_time:=2000.0
load lumo_camera LumoImageViewerNode
sleep 4.0
topic echo lumo_camera/image_raw 1
topic hz lumo_camera/image_raw 1.5
sleep 3.0
unload 1
quit"
out="$WORK/loss.out"
check "loss container exits 0" [ "$(cat "$WORK/loss.rc")" = 0 ]
check "recovery lines in order" in_order "$out" "Device disconnected, attempting to reconnect..." \
  "Starting reconnection thread..." "No devices found, will retry..." \
  "Found 1 device(s), attempting to connect..." "Device reconnected successfully!" \
  "Reconnection completed successfully!" "=== CAMERA SDK FPS: " "=== VIEWER RECEIVED FPS: "
# Exposure 2000 us limits the camera to 500 fps (the default 10000 us: 100).
check "the returned camera has the exposure given at load" in_order "$out" \
  "Reconnection completed successfully!" "=== CAMERA SDK FPS: 500.00 ==="
check "frames resume after the return" in_order "$out" \
  "Device disconnected, attempting to reconnect..." "width: 320" "---"
# 1.5 s at 500 fps, and at most 15 frames made before the window.
resumed=$(rate_of "$out" last)
check "frames keep flowing after the return, at no more than 500 per second (got '$resumed')" \
  rate_within "$resumed" 0 515
# The camera is lost again 3 s after the return and absent for 3 s: the unload
# falls into that recovery and must return at once.
check "unload during recovery" in_order "$out" "Reconnection completed successfully!" \
  "Device disconnected, attempting to reconnect..." "Unloaded component 1"

# --- Two cameras by serial number in one container ---------------------------
# Each component opens the camera with its serial number (the right one is
# listed second) under a namespace of its own. The left camera is lost 3 s
# after every start of grabbing and away for 3 s; the right one streams on.
cat > "$WORK/two.yaml" <<'EOF'
devices:
  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: LEFT01, width: 320,
     height: 240, lose_after_s: 3.0, absent_for_s: 3.0}
  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: RIGHT01, width: 160,
     height: 120}
EOF
export CAMERA_SIM_CONFIG="$WORK/two.yaml"
run_container two "load lumo_camera LumoCameraNode -r __ns:=/right -p serial_number:=RIGHT01 -p frame_rate:=30.0
load lumo_camera LumoCameraNode -r __ns:=/left -p serial_number:=LEFT01 -p frame_rate:=30.0
topic echo /right/lumo_camera/image_raw 1
topic echo /left/lumo_camera/image_raw 1
sleep 9
quit"
out="$WORK/two.out"
check "two-camera container exits 0" [ "$(cat "$WORK/two.rc")" = 0 ]
check "each camera streams its own frames" in_order "$out" "width: 160" "---" "width: 320" "---"
check "the left camera waits for its own camera and returns" in_order "$out" \
  "[left.lumo_camera_node]: Device disconnected, attempting to reconnect..." \
  "[left.lumo_camera_node]: Camera with serial number LEFT01 not found, will retry..." \
  "[left.lumo_camera_node]: Reconnection completed successfully!"
# The right camera's rate lines, one a second, go on while the left camera is
# away: no gap near recovery's 3 s (2.5 s allows for a busy machine).
right_rate_unbroken() {
  grep -F "[right.lumo_camera_node]: === CAMERA SDK FPS" "$out" |
    grep -oE '\[[0-9]+\.[0-9]+\]' | tr -d '[]' |
    awk 'NR > 1 { gap = $1 - last; if (gap > max) max = gap } { last = $1; n++ }
         END { exit !(n >= 7 && max < 2.5) }'
}
check "the right camera's rate lines go on unbroken" right_rate_unbroken
check "the right camera saw no loss" lacks "$out" "[right.lumo_camera_node]: Device disconnected"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
