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
# parameters file in the layout of config/lumo_camera.yaml is: both components
# in one container with intra-process communication on, the file's values
# applied as launch_ros picks them (the '/**' section, then the section of the
# node's full name, no other), the container running with the allocator
# setting unless tune_malloc:=false, the topic under the namespace, and Ctrl-C
# ending everything cleanly. A missing or malformed parameters file ends the
# launch before any process starts, with a message naming the file.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
# The allocator setting checked below is the launch file's, not the caller's.
unset GLIBC_TUNABLES
tuning="glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"
cat > "$WORK/params.yaml" <<'EOF'
/**:
  ros__parameters:
    frame_rate: 40.0
    exposure_time: 5000.0
    gain: 1.0
    pixel_format: "BGR8Packed"
    auto_exposure: true
    brigthness: 120
    wait_for_camera: true
# The camera's own section under the namespace overrides '/**'.
/cam1/lumo_camera_node:
  ros__parameters:
    gain: 3.5
# launch_ros applies no section of this form.
/**/lumo_camera_node:
  ros__parameters:
    brigthness: 7
EOF

# container_env LOG: the environment the container process the launch logged
# as started was given, on one line, each variable preceded by ':'. (glibc's
# loader reads GLIBC_TUNABLES in place and leaves a NUL byte for each ':' of
# it, so NUL and ':' count the same here.)
container_env() {
  local pid
  pid=$(grep -oE 'process started with pid \[[0-9]+\]' "$1" | grep -oE '[0-9]+' | head -1)
  [ -n "$pid" ] && [ -r "/proc/$pid/environ" ] || return 1
  printf ':'; tr '\0' ':' < "/proc/$pid/environ"; echo
}

log="$WORK/launch.log"
# --debug makes launch log the load requests it sends to the container.
start_bg launch ros2 launch --debug lumo_camera lumo_camera.launch.py namespace:=cam1 \
  params_file:="$WORK/params.yaml"

check "the camera is loaded under the namespace" wait_for "$log" \
  "Loaded node '/cam1/lumo_camera_node' in container '/cam1/lumo_camera_container'" 90
check "the viewer is loaded into the same container" wait_for "$log" \
  "Loaded node '/cam1/lumo_image_viewer_node' in container '/cam1/lumo_camera_container'" 60
check "one container process" [ "$(grep -c 'process started with pid' "$log")" = 1 ]
container_env "$log" > "$WORK/container_env.out"
check "the container runs with the allocator setting by default" \
  has "$WORK/container_env.out" ":GLIBC_TUNABLES=$tuning:"
for plugin in LumoCameraNode LumoImageViewerNode; do
  check "$plugin is loaded with intra-process communication on" bash -c "grep -F \
\"plugin_name='$plugin'\" '$log' | grep -qF \
\"extra_arguments=[rcl_interfaces.msg.Parameter(name='use_intra_process_comms', value=rcl_interfaces.msg.ParameterValue(type=1, bool_value=True\""
  # Both components are given the file: launch_ros puts the '/**' values into
  # each load request.
  check "$plugin's load request carries the file's frame_rate" bash -c "grep -F \
\"plugin_name='$plugin'\" '$log' | grep -qF \
\"rcl_interfaces.msg.Parameter(name='frame_rate', value=rcl_interfaces.msg.ParameterValue(type=3, bool_value=False, integer_value=0, double_value=40.0,\""
done
# The ros2 command line sees the container once the middleware's discovery
# has reached it, which a loaded node in the launch's log does not tell.
check "the container is discovered" wait_container /cam1/lumo_camera_container 60
cli list 60 roscli component list /cam1/lumo_camera_container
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
    "auto_exposure|Boolean value is: True" "brigthness|Integer value is: 120" \
    "wait_for_camera|Boolean value is: True"; do
  name="${entry%%|*}"
  cli "get_$name" 60 roscli param get /cam1/lumo_camera_node "$name"
  check "param get $name: ${entry#*|}" has "$WORK/get_$name.out" "${entry#*|}"
done

check "the camera's rate line" wait_for "$log" \
  "[cam1.lumo_camera_node]: === CAMERA SDK FPS: 40.00 ===" 30
check "the viewer's rate line" wait_for "$log" \
  "[cam1.lumo_image_viewer_node]: === VIEWER RECEIVED FPS: " 30
check "the viewer receives frames" frames_after "$log" "Started grabbing" 20

# The command line as a user runs it, once the topic's publisher is known to
# be discoverable; without the daemon, whose graph can lag behind.
cli topic_publisher 90 roscli wait-endpoints /cam1/lumo_camera/image_raw --publishers 1
cli topics 60 ros2 topic list --no-daemon --spin-time 5
check "the topic is under the namespace" grep -qx /cam1/lumo_camera/image_raw "$WORK/topics.out"
check "no image topic outside the namespace" bash -c "! grep -qx /lumo_camera/image_raw '$WORK/topics.out'"
cli echo 60 ros2 topic echo --no-daemon --once --no-arr /cam1/lumo_camera/image_raw sensor_msgs/msg/Image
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
check "launch saw the container's exit itself" lacks "$log" "Unknown child process"

# The shipped parameters file (the default params_file) under another
# namespace: launch_ros applies it to both components as it is (the camera's
# default of wait_for_camera is false, the file's true). tune_malloc:=false
# leaves the container's environment alone.
log2="$WORK/launch_shipped.log"
start_bg launch_shipped ros2 launch --debug lumo_camera lumo_camera.launch.py namespace:=cam2 \
  tune_malloc:=false
check "shipped file: the viewer is loaded under /cam2" wait_for "$log2" \
  "Loaded node '/cam2/lumo_image_viewer_node' in container '/cam2/lumo_camera_container'" 90
container_env "$log2" > "$WORK/container_env_untuned.out"
check "tune_malloc:=false: the container runs without GLIBC_TUNABLES" bash -c \
  "grep -q ':AMENT_PREFIX_PATH=' '$WORK/container_env_untuned.out' &&
   ! grep -q ':GLIBC_TUNABLES=' '$WORK/container_env_untuned.out'"
for plugin in LumoCameraNode LumoImageViewerNode; do
  check "shipped file: $plugin's load request carries wait_for_camera true" bash -c "grep -F \
\"plugin_name='$plugin'\" '$log2' | grep -qF \
\"rcl_interfaces.msg.Parameter(name='wait_for_camera', value=rcl_interfaces.msg.ParameterValue(type=1, bool_value=True,\""
done
check "shipped file: the container is discovered" wait_container /cam2/lumo_camera_container 60
cli get_shipped_wait 60 roscli param get /cam2/lumo_camera_node wait_for_camera
check "shipped file: param get wait_for_camera: True" has "$WORK/get_shipped_wait.out" \
  "Boolean value is: True"
check "shipped file: no warning" lacks "$log2" "[WARNING] [lumo_camera.launch]"
check "Ctrl-C ends that launch within 30 s" stop_bg launch_shipped 30
check "that launch exits with status 0" [ "${BG_STATUS[launch_shipped]:-x}" = 0 ]
check "its container finished cleanly" has "$log2" "process has finished cleanly"

# A file whose only section launch_ros does not apply starts the camera with
# its defaults, and the launch says so. An allocator setting of the caller's
# own reaches the container unchanged.
cat > "$WORK/wildcard_only.yaml" <<'EOF'
/**:
  lumo_camera_node:
    ros__parameters:
      frame_rate: 40.0
EOF
log3="$WORK/launch_wildcard.log"
start_bg launch_wildcard env GLIBC_TUNABLES=glibc.malloc.arena_max=2 \
  ros2 launch lumo_camera lumo_camera.launch.py params_file:="$WORK/wildcard_only.yaml"
check "without a namespace the viewer is loaded at the root" wait_for "$log3" \
  "Loaded node '/lumo_image_viewer_node' in container '/lumo_camera_container'" 90
container_env "$log3" > "$WORK/container_env_caller.out"
check "the caller's GLIBC_TUNABLES reaches the container unchanged" \
  has "$WORK/container_env_caller.out" ":GLIBC_TUNABLES=glibc.malloc.arena_max=2:"
check "the launch says it keeps the caller's setting" has "$log3" \
  "tune_malloc: the container keeps the caller's GLIBC_TUNABLES='glibc.malloc.arena_max=2'"
check "a file that sets nothing for the camera is named in a warning" has "$log3" \
  "params_file '$WORK/wildcard_only.yaml' sets no parameter of /lumo_camera_node: the camera starts with its defaults"
check "that camera starts with its default frame rate" has "$log3" "Setting frame rate to: 1000.00"
check "Ctrl-C ends that launch within 30 s" stop_bg launch_wildcard 30
check "that launch exits with status 0" [ "${BG_STATUS[launch_wildcard]:-x}" = 0 ]
check "its container finished cleanly" has "$log3" "process has finished cleanly"

# The launch's shortcuts and the middleware profile: viewer:=false loads the
# camera alone, camera_name and serial_number reach it over the file, and with
# no profile of the caller's the container gets the package's profile of the
# middleware it runs, which the launch names in one line. The first launch
# above kept the caller's profile and said so.
case "$RMW_IMPLEMENTATION" in
  rmw_cyclonedds_cpp) profile_var=CYCLONEDDS_URI
    profile="file://$(ros2 pkg prefix lumo_camera)/share/lumo_camera/config/cyclonedds.xml" ;;
  *) profile_var=FASTRTPS_DEFAULT_PROFILES_FILE
    profile="$(ros2 pkg prefix lumo_camera)/share/lumo_camera/config/fastdds.xml" ;;
esac
check "the first launch kept the caller's middleware profile" has "$log" \
  "middleware_profile: the container keeps the caller's $profile_var='${!profile_var}'"
log4="$WORK/launch_shortcuts.log"
start_bg launch_shortcuts env -u "$profile_var" ros2 launch lumo_camera lumo_camera.launch.py \
  namespace:=cam3 viewer:=false camera_name:=cam3_camera serial_number:=SIM00000
check "shortcuts: the camera is loaded" wait_for "$log4" \
  "Loaded node '/cam3/lumo_camera_node' in container '/cam3/lumo_camera_container'" 90
check "shortcuts: the camera with the serial number given streams" wait_for "$log4" \
  "[cam3.lumo_camera_node]: === CAMERA SDK FPS: " 30
check "viewer:=false: no viewer" lacks "$log4" "lumo_image_viewer_node"
container_env "$log4" > "$WORK/container_env_profile.out"
check "the container runs with the package's profile" \
  has "$WORK/container_env_profile.out" ":$profile_var=$profile:"
check "the launch names the profile it set" has "$log4" \
  "middleware_profile: the container runs $RMW_IMPLEMENTATION with $profile_var=$profile"
# The client asks with the profile the container got, as the README has every
# process that talks to the camera use it. It has to on Jazzy under Cyclone
# DDS: its rmw leaves the interface to Cyclone, so the container, whose
# profile names none, advertises the machine's first non-loopback address,
# which a client of the lane's loopback-only configuration cannot reach.
for entry in "camera_name|String value is: cam3_camera" "serial_number|String value is: SIM00000"; do
  name="${entry%%|*}"
  cli "get_shortcut_$name" 90 env "$profile_var=$profile" "${ROSCLI[@]}" \
    param get /cam3/lumo_camera_node "$name"
  check "shortcut $name: ${entry#*|}" has "$WORK/get_shortcut_$name.out" "${entry#*|}"
done
check "Ctrl-C ends that launch within 30 s" stop_bg launch_shortcuts 30
check "that launch exits with status 0" [ "${BG_STATUS[launch_shortcuts]:-x}" = 0 ]
check "its container finished cleanly" has "$log4" "process has finished cleanly"

# A missing or malformed parameters file: the launch fails at once, naming the
# file and the problem, with no traceback and no container started.
printf '/**:\n  ros__parameters:\n    frame_rate: [40.0\n' > "$WORK/bad_syntax.yaml"
: > "$WORK/empty.yaml"
for entry in \
    "missing|params_file '$WORK/missing.yaml' cannot be read: No such file or directory" \
    "bad_syntax|params_file '$WORK/bad_syntax.yaml' is not a parameters file launch_ros can apply" \
    "empty|params_file '$WORK/empty.yaml' is not a parameters file launch_ros can apply"; do
  name="${entry%%|*}"
  cli "fail_$name" 60 ros2 launch lumo_camera lumo_camera.launch.py namespace:=cam1 \
    params_file:="$WORK/$name.yaml"
  out="$WORK/fail_$name.out"
  check "$name params file: the launch fails" [ "$(rc_of "fail_$name")" = 1 ]
  check "$name params file: the message names the file and the problem" has "$out" "${entry#*|}"
  check "$name params file: no traceback" lacks "$out" "Traceback"
  check "$name params file: no container is started" lacks "$out" "process started with pid"
done
check "bad_syntax params file: the message gives the place of the YAML error" \
  has "$WORK/fail_bad_syntax.out" "in \"$WORK/bad_syntax.yaml\", line 3, column 17"

finish
