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

# The real ROS 2 lane: the package built and tested with colcon against an
# installed ROS 2 Humble, then the container, launch and cross-process
# scenarios through the real component_container, `ros2` command line and
# `ros2 launch`. scripts/test runs it in a clean environment (env -i: no
# stand-in, no workspace of the caller on any path).
#
#   lane.sh SETUP LANE_DIR
#
# SETUP is the Humble install's setup.bash; LANE_DIR holds colcon's build,
# install and log bases and the scenarios' logs. LUMO_ROS_DOMAIN_ID chooses
# the DDS domain (default: one of 1..101 from the process id).
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
SETUP="${1:?usage: lane.sh SETUP LANE_DIR}"
LANE="${2:?usage: lane.sh SETUP LANE_DIR}"
lane_start=$SECONDS
mkdir -p "$LANE"
LANE="$(cd "$LANE" && pwd)"

# The build of the package; arguments for CMake go here, in one place.
COLCON_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_CAMERA_SIMULATOR=ON)
# The scenarios, in the order they run (test/real/NAME.sh).
SCENARIOS=(
  container_streaming
  container_device_loss
  container_unload_during_recovery
  launch_namespace_params
  two_processes
  two_cameras
  two_cameras_unload
)

results=()   # "PASS|FAIL|SKIP  step  (seconds)"
failures=0
record() {  # record STATUS STEP SECONDS
  results+=("$(printf '%-4s  %s (%ss)' "$1" "$2" "$3")")
  [ "$1" = FAIL ] && failures=$((failures + 1))
  return 0
}

# setup.bash reads unset variables.
set +u
# shellcheck disable=SC1090
source "$SETUP"
set -u
if [ "${ROS_DISTRO:-}" != humble ]; then
  echo "Real ROS 2 lane: $SETUP sets ROS_DISTRO='${ROS_DISTRO:-}', not humble"
  exit 1
fi
ros_prefix="$(dirname "$SETUP")"

# DDS: this run's own domain, loopback only, no multicast (the configuration
# in the repository), Cyclone DDS as the middleware.
export RMW_IMPLEMENTATION=rmw_cyclonedds_cpp
export ROS_LOCALHOST_ONLY=1
export ROS_DOMAIN_ID="${LUMO_ROS_DOMAIN_ID:-$(($$ % 101 + 1))}"
export CYCLONEDDS_URI="file://$HERE/cyclonedds_loopback.xml"
export ROS_LOG_DIR="$LANE/log/ros"
unset CAMERA_SIM_CONFIG LUMO_CAMERA_SDK_DIR

stop_daemon() {
  # The ros2 command line starts a daemon for the domain; stop it, also when
  # something failed.
  command -v ros2 >/dev/null 2>&1 && timeout -k 5 60 ros2 daemon stop >/dev/null 2>&1
  return 0
}
trap stop_daemon EXIT
trap 'exit 130' INT TERM

echo "Real ROS 2 lane: ROS 2 $ROS_DISTRO from $ros_prefix, $RMW_IMPLEMENTATION," \
  "ROS_DOMAIN_ID=$ROS_DOMAIN_ID, ROS_LOCALHOST_ONLY=1, CYCLONEDDS_URI=$CYCLONEDDS_URI"
for var in PATH LD_LIBRARY_PATH AMENT_PREFIX_PATH CMAKE_PREFIX_PATH PYTHONPATH; do
  if [[ "${!var:-}" == *standin* ]]; then
    echo "Real ROS 2 lane: $var names the stand-in: ${!var}"
    exit 1
  fi
done

colcon_base=(--log-base "$LANE/log")
colcon_paths=(--base-paths "$ROOT" --build-base "$LANE/build" --install-base "$LANE/install"
  --packages-select lumo_camera)

# ---- colcon build ---------------------------------------------------------------
echo "--- colcon build ---"
t=$SECONDS
if colcon "${colcon_base[@]}" build "${colcon_paths[@]}" --parallel-workers 1 \
    --cmake-args "${COLCON_CMAKE_ARGS[@]}"; then
  build_ok=1
  # Built against the real client library, not the stand-in.
  lib="$LANE/install/lumo_camera/lib/liblumo_camera_node.so"
  libs="$(ldd "$lib")"
  if ! grep -qF "librclcpp.so => $ros_prefix/" <<< "$libs"; then
    echo "$lib does not use the rclcpp of $ros_prefix:"; echo "$libs"; build_ok=0
  elif [ -e "$LANE/install/lumo_camera/lib/librclcpp_standin.so" ]; then
    echo "the stand-in was built"; build_ok=0
  fi
else
  build_ok=0
fi
if [ "$build_ok" = 1 ]; then record PASS "colcon build" $((SECONDS - t))
else record FAIL "colcon build" $((SECONDS - t)); fi

if [ "$build_ok" = 1 ]; then
  # ---- colcon test, colcon test-result --------------------------------------------
  echo "--- colcon test ---"
  t=$SECONDS
  colcon "${colcon_base[@]}" test "${colcon_paths[@]}" --return-code-on-test-failure
  test_rc=$?
  # Each test program and its result, from ctest's output.
  grep -E '^ *[0-9]+/[0-9]+ Test +#' "$LANE/log/latest_test/lumo_camera/stdout_stderr.log" \
    2>/dev/null | sed 's/^ */  /'
  if [ $test_rc -eq 0 ]; then record PASS "colcon test" $((SECONDS - t))
  else record FAIL "colcon test" $((SECONDS - t)); fi
  echo "--- colcon test-result --all --verbose ---"
  t=$SECONDS
  if colcon test-result --test-result-base "$LANE/build" --all --verbose; then
    record PASS "colcon test-result" $((SECONDS - t))
  else
    record FAIL "colcon test-result" $((SECONDS - t))
  fi

  # ---- Scenarios --------------------------------------------------------------------
  set +u
  # shellcheck disable=SC1091
  source "$LANE/install/local_setup.bash"
  set -u
  rm -rf "$LANE/scenarios"
  for name in "${SCENARIOS[@]}"; do
    echo "--- scenario $name ---"
    t=$SECONDS
    # A bound for the whole scenario; its own trap stops what it started.
    if WORK="$LANE/scenarios/$name" timeout -k 30 900 bash "$HERE/$name.sh"; then
      status=PASS
    else
      status=FAIL
    fi
    echo "=== scenario $name: $status ($((SECONDS - t))s) ==="
    record "$status" "scenario $name" $((SECONDS - t))
  done
else
  record SKIP "colcon test, colcon test-result and the scenarios (no build)" 0
fi

stop_daemon
echo
echo "=== Real ROS 2 lane summary ==="
printf '  %s\n' "${results[@]}"
if [ "$failures" -eq 0 ] && [ "$build_ok" = 1 ]; then
  echo "=== Real ROS 2 lane: PASSED in $((SECONDS - lane_start))s ==="
  exit 0
fi
echo "=== Real ROS 2 lane: FAILED ($failures failed) in $((SECONDS - lane_start))s ==="
exit 1
