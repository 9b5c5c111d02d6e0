#!/usr/bin/env bash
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
  timeout 120 "$CONTAINER" "$WORK/$name.txt" > "$WORK/$name.out" 2>&1
  echo $? > "$WORK/$name.rc"
}

# --- Streaming, echo, live parameters, quit -------------------------------
unset CAMERA_SIM_CONFIG
run_container stream "load lumo_camera LumoCameraNode
load lumo_camera LumoImageViewerNode
topic echo lumo_camera/image_raw
param set lumo_camera_node frame_rate 25.0
sleep 0.5
topic hz lumo_camera/image_raw 2
param set lumo_camera_node frame_rate 30
param set lumo_camera_node pixel_format BGR8Packed
topic echo lumo_camera/image_raw
topic snapshot lumo_camera/image_raw $WORK/snapshot.png
param set lumo_camera_node pixel_format NoSuchFormat
topic hz lumo_camera/image_raw 1
quit"
out="$WORK/stream.out"
check "container exits 0 after quit" [ "$(cat "$WORK/stream.rc")" = 0 ]
check "start-up lines in order" in_order "$out" "SDK Version: " "SDK Initialized successfully!" \
  "Enumerated 1 devices" "Device Model Name: SimCam GigE" "GigE Device IP: 192.168.1.10" \
  "Handle created successfully!" "Device opened successfully!" "Setting frame rate to: 1000.00" \
  "Setting pixel format to: Mono8" "Image callback registered" "Started grabbing" \
  "Exception callback registered" "Loaded component 1 into '/ComponentManager' container node as '/lumo_camera_node'"
check "echo shows a mono8 frame" in_order "$out" "frame_id: lumo_camera_frame" "height: 1024" \
  "width: 1280" "encoding: mono8" "is_bigendian: 0" "step: 1280" \
  "data: '<sequence type: uint8, length: 1310720>'" "---"
check "frame rate change logs its lines" in_order "$out" "Parameter callback triggered" \
  "Parameter changed: frame_rate" "New frame rate: 25.00" "Frame rate updated to: 25.00" \
  "Set parameter successful"
rate=$(grep -m1 -oE 'average rate: [0-9.]+' "$out" | awk '{print $3}')
check "hz reports about 25 (got '$rate')" awk -v r="${rate:-0}" 'BEGIN {exit !(r > 22 && r < 28)}'
check "an integer for a double is refused" has "$out" "Setting parameter failed"
check "pixel format change restarts grabbing" in_order "$out" "New pixel format: BGR8Packed" \
  "Stopped grabbing to change pixel format" "Pixel format updated to: BGR8Packed" \
  "Restarted grabbing with new pixel format" "encoding: bgr8" "step: 3840"
check "snapshot writes a PNG" in_order "$out" "Wrote 1280x1024 bgr8 image to $WORK/snapshot.png"
check "the snapshot file is a PNG" [ "$(head -c 4 "$WORK/snapshot.png" | tail -c 3)" = "PNG" ]
check "a refused pixel format restores grabbing" in_order "$out" \
  "Failed to set pixel format: " "Restored grabbing after pixel format change failed"
last_rate=$(grep -oE 'average rate: [0-9.]+' "$out" | tail -1 | awk '{print $3}')
check "frames keep coming after the refusal (got '$last_rate')" \
  awk -v r="${last_rate:-0}" 'BEGIN {exit !(r > 10)}'
check "viewer reports its rate" has "$out" "=== VIEWER RECEIVED FPS: "
check "camera reports its rate" has "$out" "=== CAMERA SDK FPS: "
check "quit stops and releases the camera" in_order "$out" "Stopped grabbing" \
  "Device closed and handle destroyed"

# --- Device loss and return, then unload during recovery -------------------
cat > "$WORK/lossy.yaml" <<'EOF'
devices:
  - transport: gige
    model: SimCam GigE
    ip: 192.168.1.10
    width: 320
    height: 240
    lose_after_s: 2.0
    absent_for_s: 3.0
EOF
export CAMERA_SIM_CONFIG="$WORK/lossy.yaml"
run_container loss "load lumo_camera LumoCameraNode -p exposure_time:=2000.0
load lumo_camera LumoImageViewerNode
sleep 7.0
topic hz lumo_camera/image_raw 0.8
sleep 1.0
unload 1
quit"
out="$WORK/loss.out"
check "loss container exits 0" [ "$(cat "$WORK/loss.rc")" = 0 ]
check "recovery lines in order" in_order "$out" "Device disconnected, attempting to reconnect..." \
  "Starting reconnection thread..." "No devices found, will retry..." \
  "Found 1 device(s), attempting to connect..." "Device reconnected successfully!" \
  "Reconnection completed successfully!" "=== CAMERA SDK FPS: " "=== VIEWER RECEIVED FPS: "
resumed=$(grep -oE 'average rate: [0-9.]+' "$out" | tail -1 | awk '{print $3}')
check "frames resume after the return (got '$resumed')" \
  awk -v r="${resumed:-0}" 'BEGIN {exit !(r > 100)}'
# The camera is lost again 2 s after the return and absent for 3 s: the unload
# falls into that recovery and must return at once.
check "unload during recovery" in_order "$out" "Reconnection completed successfully!" \
  "Device disconnected, attempting to reconnect..." "Unloaded component 1"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
