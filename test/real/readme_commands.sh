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

# The README's commands, taken from the README itself (doc_blocks.py) and run
# as a new user runs them: a workspace in a home of its own, built with the
# quick start's command; the launch as written; a second shell with the
# middleware profile that changes the frame rate and measures it with
# ros2 topic hz; then two simulated cameras, each launched in its own
# namespace with its serial number. A command the README changes is run as
# it then stands, so the README cannot drift from the package.

set -u
source "$(dirname "$0")/lib.sh"

README="$LIB_DIR/../../README.md"
TOOLS="$LIB_DIR/../../doc/image_tools.md"
# The README's commands source Humble's setup.bash, and say beside it what to
# source on Jazzy instead ("source /opt/ros/humble/setup.bash  # on Jazzy:
# source /opt/ros/jazzy/setup.bash"): on Jazzy they run with what that
# comment says, as a Jazzy user runs them.
for_distro() {
  if [ "$ROS_DISTRO" = humble ]; then cat; return; fi
  local own="source /opt/ros/$ROS_DISTRO/setup\\.bash"
  sed -E "s|^source /opt/ros/humble/setup\.bash +# on ${ROS_DISTRO^}: ($own)\$|\1|"
}
block() { python3 "$LIB_DIR/doc_blocks.py" "$README" "$@" | for_distro; }
tools() { python3 "$LIB_DIR/doc_blocks.py" "$TOOLS" "$@" | for_distro; }
# distro_only NAME: the README block's commands (its comments aside) source
# no setup.bash but this distribution's.
distro_only() {
  local sourced
  sourced="$(python3 "$LIB_DIR/doc_blocks.py" "$README" "$1" | for_distro | sed 's/ *#.*$//' |
    grep -oE '/opt/ros/[a-z]+/setup\.bash' | sort -u)"
  [ "$sourced" = "/opt/ros/$ROS_DISTRO/setup.bash" ] && return 0
  echo "    the README block $1 sources, on $ROS_DISTRO: ${sourced:-nothing of /opt/ros}"
  return 1
}
for name in build second-shell; do
  check "the README's $name block sources $ROS_DISTRO's setup.bash on $ROS_DISTRO" \
    distro_only "$name"
done

# One home and workspace for the run, built once, by the first middleware's
# pass; the scenarios' folder is new for every run of the lane.
home="$(dirname "$(dirname "$WORK")")/readme_home"
if [ ! -f "$home/ros2_ws/install/lumo_camera/share/lumo_camera/package.xml" ]; then
  rm -rf "$home" && mkdir -p "$home/ros2_ws/src/lumo_camera"
  # What the README's clone gives: the repository without build trees.
  tar -C "$LIB_DIR/../.." --exclude=./build --exclude=./.git --exclude=./log -cf - . |
    tar -C "$home/ros2_ws/src/lumo_camera" -xf -
  block build > "$WORK/build.sh"
  check "the quick start's build command builds the package" \
    bash -c "HOME='$home' bash -e '$WORK/build.sh' > '$WORK/build.log' 2>&1"
fi
check "the quick start's workspace has the package installed" \
  test -f "$home/ros2_ws/install/lumo_camera/share/lumo_camera/package.xml"

# A new user's shell: no middleware profile of its own.
export HOME="$home"
unset CYCLONEDDS_URI FASTRTPS_DEFAULT_PROFILES_FILE

start_bg launch bash -c "$(block launch)"
log="$WORK/launch.log"
check "the launch gives the container the profile of $RMW_IMPLEMENTATION" wait_for "$log" \
  "middleware_profile: the container runs $RMW_IMPLEMENTATION with" 60
check "the camera streams" wait_for "$log" "[lumo_camera_node]: Started grabbing" 60
for line in "Camera SDK: simulated, " "Device Serial Number: SIM00000" \
  "=== CAMERA SDK FPS: 100.00 ==="; do
  check "the launch logs: $line" wait_for "$log" "$line" 30
done
check "the viewer receives" wait_for "$log" "=== VIEWER RECEIVED FPS:" 30 3
check "the viewer receives about 100 frames a second" in_range \
  "$(grep -oP 'VIEWER RECEIVED FPS: \K[0-9.]+' "$log" | tail -n 1)" 90 101

# The second shell's ros2 param set looks the node up through the ros2
# daemon, as a user's does: start it and wait until it knows the camera.
ros2 daemon start > "$WORK/daemon.log" 2>&1
# The daemon outlives the scenario unless stopped: stop it on every way out.
trap 'ros2 daemon stop > /dev/null 2>&1; stop_all_bg' EXIT
# daemon_lists WHAT NAME: waits until `ros2 WHAT list` through the daemon
# shows NAME.
daemon_lists() {
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -le "$deadline" ]; do
    case "$1" in
      node) ros2 node list 2>/dev/null | grep -qx -- "$2" && return 0 ;;
      topic) ros2 topic list 2>/dev/null | grep -qx -- "$2" && return 0 ;;
    esac
    sleep 1
  done
  echo "    the ros2 daemon did not list the $1 $2 within 60 s"
  return 1
}
check "the ros2 daemon knows the camera" daemon_lists node /lumo_camera_node

start_bg shell2 bash -c "$(block second-shell)"
check "the second shell's ros2 param set answers as the README says" wait_for "$WORK/shell2.log" \
  "Set parameter successful" 60
check "the camera reports the new rate" wait_for "$log" "=== CAMERA SDK FPS: 30.00 ===" 30
check "ros2 topic hz prints its rate" wait_for "$WORK/shell2.log" "average rate:" 60 8
check "ros2 topic hz in the second shell reads about 30 Hz" in_range \
  "$(grep -oP 'average rate: \K[0-9.]+' "$WORK/shell2.log" | tail -n 1)" 27 33
stop_bg shell2
stop_bg launch
check "Ctrl-C ends the launch cleanly" has "$log" "process has finished cleanly"

# From here on, the shell the quick start left: its install sourced, and the
# package's middleware profile set as the README's second shell sets it, as
# doc/image_tools.md says its commands are run. Without it, a process of the
# image tools that publishes 1.3 MB frames (republish compressed raw) sends
# them through Fast DDS's default 512 KiB shared memory, where they arrive
# late or not at all.
set +u
source "$home/ros2_ws/install/setup.bash"
set -u
profile_lines=$(block second-shell | grep '^export ')
check "the README's second shell sets both middleware profiles" \
  [ "$(grep -c -E '^export (CYCLONEDDS_URI|FASTRTPS_DEFAULT_PROFILES_FILE)=' <<< "$profile_lines")" = 2 ]
eval "$profile_lines"

# doc/image_tools.md: a calibration stored through the service, published in
# camera_info; image_proc's RectifyNode in the launch file's container; the
# compressed transport; a recording with rosbag2, played back.
rm -rf /tmp/lumo_calibration
start_bg tools bash -c "$(tools tools-launch)"
log="$WORK/tools.log"
check "the camera of the image tools streams" wait_for "$log" "[lumo_camera_node]: Started grabbing" 60
check "the ros2 daemon knows its camera_info" daemon_lists topic /lumo_camera/camera_info
check "the ros2 daemon knows its container" daemon_lists node /lumo_camera_container
timeout -s INT -k 10 120 bash -c "$(tools tools-calibrate)" > "$WORK/calibrate.out" 2>&1
check "the service call stores the calibration" has "$WORK/calibrate.out" "success=True"
check "camera_info carries it" has "$WORK/calibrate.out" "- 1625.0"
check "the file holds it" has /tmp/lumo_calibration/camera.yaml "1625"
timeout -s INT -k 10 60 bash -c "$(tools tools-rectify --line 1)" > "$WORK/rectify_rate.out" 2>&1
check "the frame rate is set for rectification" has "$WORK/rectify_rate.out" "Set parameter successful"
timeout -s INT -k 10 60 bash -c "$(tools tools-rectify --line 2)" > "$WORK/rectify_load.out" 2>&1
check "RectifyNode loads into the launch file's container" has "$WORK/rectify_load.out" \
  "Loaded component"
start_bg rect_hz bash -c "$(tools tools-rectify --line 3)"
check "ros2 topic hz of image_rect prints its rate" wait_for "$WORK/rect_hz.log" "average rate:" 90 5
check "image_rect comes at the camera's 10 Hz" in_range \
  "$(grep -oP 'average rate: \K[0-9.]+' "$WORK/rect_hz.log" | tail -n 1)" 9 11
stop_bg rect_hz

# The compressed transport both ways, and a recording played back.
start_bg compress bash -c "$(tools tools-compress)"
start_bg decompress bash -c "$(tools tools-decompress)"
cli echo_compressed 60 ros2 topic echo --no-daemon --once --field format \
  /lumo_camera/image_raw/compressed sensor_msgs/msg/CompressedImage
check "republish raw compressed publishes JPEG images" has "$WORK/echo_compressed.out" \
  "jpeg compressed"
cli echo_decompressed 60 ros2 topic echo --no-daemon --once --no-arr \
  /lumo_camera/image_decompressed sensor_msgs/msg/Image
check "republish compressed raw makes 1280-wide raw images again" in_order \
  "$WORK/echo_decompressed.out" "height: 1024" "width: 1280"
stop_bg decompress
stop_bg compress
cd "$WORK"
start_bg record bash -c "$(tools tools-bag --line 1)"
check "ros2 bag record subscribes to the images" wait_for "$WORK/record.log" \
  "Subscribed to topic '/lumo_camera/image_raw'" 60
sleep 5
stop_bg record
check "Ctrl-C ends the recording with its metadata" test -f "$WORK/camera_bag/metadata.yaml"
timeout -s INT -k 10 60 bash -c "$(tools tools-bag --line 2)" > "$WORK/bag_info.out" 2>&1
count=$(grep -F 'Topic: /lumo_camera/image_raw |' "$WORK/bag_info.out" | grep -oP 'Count: \K[0-9]+')
check "ros2 bag info counts about 5 s of images at 10 Hz (${count:-none})" in_range "${count:-x}" 40 100
timeout -s INT -k 10 120 bash -c "$(tools tools-bag --line 3)" > "$WORK/bag_play.out" 2>&1
check "ros2 bag play plays the bag to its end" test "$?" -eq 0
stop_bg tools
check "Ctrl-C ends the image tools' launch cleanly" has "$log" "process has finished cleanly"

# Several cameras: the README's simulated SDK of two cameras, each camera
# launched as written.
eval "$(block two-cameras-config)"
start_bg left bash -c "$(block two-cameras-left)"
start_bg right bash -c "$(block two-cameras-right)"
for side in left right; do
  check "the $side camera streams in its namespace" wait_for "$WORK/$side.log" \
    "[$side.lumo_camera_node]: === CAMERA SDK FPS: 100.00 ===" 60
  check "the $side camera found its serial number" lacks "$WORK/$side.log" "not found among"
done
stop_bg left
stop_bg right

finish
