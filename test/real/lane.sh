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

# The real ROS 2 lane: package.xml checked against what the package uses, the
# package built and tested with colcon against an installed ROS 2 (Humble or
# Jazzy), its install's layout checked, a package downstream of it
# (test/downstream) built against that install and run, then the container,
# launch and cross-process scenarios through the real component_container,
# `ros2` command line and `ros2 launch`. scripts/test runs it once for each
# distribution, in a clean environment (env -i: no stand-in, no workspace of
# the caller on any path).
#
#   lane.sh SETUP LANE_DIR
#
# SETUP is the install's setup.bash; LANE_DIR holds colcon's build, install
# and log bases and the scenarios' logs. LUMO_ROS_DISTRO names the
# distribution SETUP has to be (humble, the default, or jazzy).
# LUMO_ROS_DOMAIN_ID chooses the DDS domain of the first middleware, the next
# one is the second's (default: one of 1..101 from the process id).
# LUMO_RMW_IMPLEMENTATIONS lists the middlewares the scenarios run under
# (default: Humble "rmw_cyclonedds_cpp rmw_fastrtps_cpp", Jazzy
# "rmw_fastrtps_cpp rmw_cyclonedds_cpp", its default first); the package's
# own tests run once, under the first. LUMO_SCENARIOS, when set, runs only the
# scenarios it names (for a run by hand; CI leaves it unset).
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
# The scenarios, in the order they run (test/real/NAME.sh). two_hosts (a
# viewer in another network namespace behind a shaped link, about a minute)
# needs root for its namespaces and is skipped, with its reason, without. On
# Humble each runs under each middleware. On Jazzy each runs under Cyclone DDS, and under
# Fast DDS, Jazzy's default, only those that JAZZY_FASTDDS names: the ones
# whose subject is the middleware itself (the launch file's choice of
# profile, frames between processes, the README's commands with the ros2
# tools' calls through the middleware). The others say the same under
# either middleware, as both of Humble's runs of them do, and Jazzy's Fast
# DDS, finding peers on loopback by unicast, takes up to 3 s to discover each
# new process, so they run where they are cheap (doc/testing.md, "Where the
# scenarios run"). user_truth (ros2 run, param get/describe/dump, the dump
# through the launch file) is about the node's parameters and the ros2 tools'
# answers, which are the same under either middleware: on Jazzy it runs under
# Cyclone DDS only.
SCENARIOS=(
  container_streaming
  container_device_loss
  container_failed_restart
  container_unload_during_recovery
  launch_namespace_params
  launch_sigterm
  two_processes
  two_cameras
  two_cameras_unload
  two_cameras_trigger
  ptp_stamps
  diagnostics_device_loss
  calibration_service
  image_proc_rectify
  image_transport_compressed
  deep_formats
  rosbag_record_play
  readme_commands
  two_hosts
  user_truth
)
JAZZY_FASTDDS=(
  launch_namespace_params
  two_processes
  readme_commands
  two_hosts
)
# runs_in RMW NAME: the scenario runs under that middleware in this lane.
runs_in() {
  local rmw="$1" name="$2" only
  if [ -n "${LUMO_SCENARIOS:-}" ]; then
    for only in $LUMO_SCENARIOS; do [ "$only" = "$name" ] && break; done
    [ "$only" = "$name" ] || return 1
  fi
  [ "$DISTRO" = jazzy ] && [ "$rmw" = rmw_fastrtps_cpp ] || return 0
  for only in "${JAZZY_FASTDDS[@]}"; do [ "$only" = "$name" ] && return 0; done
  return 1
}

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
DISTRO="${LUMO_ROS_DISTRO:-humble}"
case "$DISTRO" in
  humble | jazzy) ;;
  *) echo "Real ROS 2 lane: LUMO_ROS_DISTRO='$DISTRO' is neither humble nor jazzy"; exit 1 ;;
esac
if [ "${ROS_DISTRO:-}" != "$DISTRO" ]; then
  echo "Real ROS 2 lane: $SETUP sets ROS_DISTRO='${ROS_DISTRO:-}', not $DISTRO"
  exit 1
fi
ros_prefix="$(dirname "$SETUP")"

# The middlewares the scenarios run under, each in a DDS domain of its own:
# the distribution's default first (Humble's here is Cyclone DDS, Jazzy's
# Fast DDS), then the other (see the scenarios below).
if [ "$DISTRO" = humble ]; then
  rmws="${LUMO_RMW_IMPLEMENTATIONS:-rmw_cyclonedds_cpp rmw_fastrtps_cpp}"
else
  rmws="${LUMO_RMW_IMPLEMENTATIONS:-rmw_fastrtps_cpp rmw_cyclonedds_cpp}"
fi
read -r -a MIDDLEWARES <<< "$rmws"
BASE_DOMAIN="${LUMO_ROS_DOMAIN_ID:-$(($$ % 101 + 1))}"
declare -A DOMAIN_OF=()
for i in "${!MIDDLEWARES[@]}"; do
  DOMAIN_OF[${MIDDLEWARES[$i]}]=$(((BASE_DOMAIN - 1 + i) % 101 + 1))
done

# Loopback only, in the distribution's own words: Humble's ROS_LOCALHOST_ONLY=1;
# on Jazzy that variable is deprecated (every process would print two warnings
# about it) and ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST says the same. No
# static peers: nothing outside this machine.
# Cyclone DDS: Humble's rmw_cyclonedds_cpp selects the loopback interface for
# localhost-only itself (and refuses a configuration that names it again);
# Jazzy's turns multicast off and adds the peer localhost but leaves the
# interface to Cyclone, which would pick the first non-loopback one, so the
# lane's file for Jazzy names 127.0.0.1.
if [ "$DISTRO" = humble ]; then
  LOCALHOST_ENV=(ROS_LOCALHOST_ONLY=1)
  CYCLONE_LOOPBACK="$HERE/cyclonedds_loopback.xml"
else
  LOCALHOST_ENV=(ROS_AUTOMATIC_DISCOVERY_RANGE=LOCALHOST ROS_STATIC_PEERS=)
  CYCLONE_LOOPBACK="$HERE/cyclonedds_loopback_interface.xml"
fi

# use_middleware RMW: DDS of that middleware in its own domain, loopback only.
# Cyclone DDS gets the repository's configuration without multicast. Fast DDS
# gets the profile the package installs for camera images, as its README
# tells Fast DDS users (with its defaults a 1280x1024 frame crosses processes
# at a fraction of the camera's rate); localhost-only, it finds its peers by
# unicast on 127.0.0.1.
use_middleware() {
  export RMW_IMPLEMENTATION="$1"
  export ROS_DOMAIN_ID="${DOMAIN_OF[$1]}"
  unset ROS_LOCALHOST_ONLY ROS_AUTOMATIC_DISCOVERY_RANGE ROS_STATIC_PEERS
  export "${LOCALHOST_ENV[@]}"
  unset CYCLONEDDS_URI FASTRTPS_DEFAULT_PROFILES_FILE RMW_FASTRTPS_USE_QOS_FROM_XML \
    RMW_FASTRTPS_PUBLICATION_MODE
  case "$1" in
    rmw_cyclonedds_cpp) export CYCLONEDDS_URI="file://$CYCLONE_LOOPBACK" ;;
    rmw_fastrtps_cpp)
      export FASTRTPS_DEFAULT_PROFILES_FILE="$LANE/install/lumo_camera/share/lumo_camera/config/fastdds.xml" ;;
  esac
}
use_middleware "${MIDDLEWARES[0]}"
export ROS_LOG_DIR="$LANE/log/ros"
unset CAMERA_SIM_CONFIG LUMO_CAMERA_SDK_DIR

stop_daemon() {
  # The scenarios use no ros2 daemon (their verbs run with --no-daemon or
  # through the lane's client), but a verb that starts one would leave it
  # running after the lane: stop any, also when something failed.
  local rmw
  command -v ros2 >/dev/null 2>&1 || return 0
  for rmw in "${MIDDLEWARES[@]}"; do
    ROS_DOMAIN_ID="${DOMAIN_OF[$rmw]}" RMW_IMPLEMENTATION="$rmw" \
      timeout -k 5 60 ros2 daemon stop >/dev/null 2>&1
  done
  return 0
}
trap stop_daemon EXIT
trap 'exit 130' INT TERM

for rmw in "${MIDDLEWARES[@]}"; do
  if [ ! -e "$ros_prefix/lib/lib$rmw.so" ]; then
    echo "Real ROS 2 lane: $ros_prefix has no $rmw (run install.sh of ros2-$DISTRO again)"
    exit 1
  fi
done
echo "Real ROS 2 lane: ROS 2 $ROS_DISTRO from $ros_prefix, ${LOCALHOST_ENV[*]};" \
  "package tests under $RMW_IMPLEMENTATION (ROS_DOMAIN_ID=$ROS_DOMAIN_ID);" \
  "scenarios under$(for rmw in "${MIDDLEWARES[@]}"; do
    printf ' %s (ROS_DOMAIN_ID=%s)' "$rmw" "${DOMAIN_OF[$rmw]}"; done)"
for var in PATH LD_LIBRARY_PATH AMENT_PREFIX_PATH CMAKE_PREFIX_PATH PYTHONPATH; do
  if [[ "${!var:-}" == *standin* ]]; then
    echo "Real ROS 2 lane: $var names the stand-in: ${!var}"
    exit 1
  fi
done

# ---- package.xml -------------------------------------------------------------------
echo "--- package.xml against the build files, sources, launch files and tests ---"
t=$SECONDS
if python3 "$HERE/package_deps.py" "$ROOT"; then record PASS "package.xml dependencies" 0
else record FAIL "package.xml dependencies" $((SECONDS - t)); fi

# The lane's trees may lie inside the source tree (scripts/test puts them in
# build/ros2): ROS 2's linters, run by colcon test on the source tree, skip a
# folder that holds AMENT_IGNORE.
[ -e "$LANE/AMENT_IGNORE" ] || : > "$LANE/AMENT_IGNORE"
# ament skips cppcheck 2.x, Debian's version, as slow by default; on this
# package it takes seconds, so it runs.
export AMENT_CPPCHECK_ALLOW_SLOW_VERSIONS=1

colcon_base=(--log-base "$LANE/log")
colcon_paths=(--base-paths "$ROOT" --build-base "$LANE/build" --install-base "$LANE/install"
  --packages-select lumo_camera)

# ---- colcon build ---------------------------------------------------------------
echo "--- colcon build ---"
t=$SECONDS
# The package's install is laid anew (the build tree stays): files that an
# earlier build installed elsewhere would linger in it otherwise.
rm -rf "$LANE/install/lumo_camera"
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
  # Each test program is one process: its components and its subscriptions
  # meet inside it. On Jazzy, ROS_AUTOMATIC_DISCOVERY_RANGE=OFF keeps every
  # program from discovering any other process, so two run at a time without
  # seeing each other's topics (test_recovery spends most of its two minutes
  # in its back-off waits). Humble has no such setting: its programs share
  # the lane's domain, one at a time.
  test_env=() ctest_args=()
  if [ "$DISTRO" = jazzy ]; then
    test_env=(ROS_AUTOMATIC_DISCOVERY_RANGE=OFF)
    ctest_args=(--ctest-args -j2)
  fi
  env "${test_env[@]}" colcon "${colcon_base[@]}" test "${colcon_paths[@]}" \
    --return-code-on-test-failure "${ctest_args[@]}"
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

  # ---- Install layout ---------------------------------------------------------------
  # Headers in include/lumo_camera/ (ROS 2's layout, Humble and Jazzy), the simulated
  # SDK's header in include/lumo_camera_sim/, nothing at the include root: in
  # a merged install a MvCameraControl.h there would hide the vendor's header
  # from every other package.
  echo "--- install layout ---"
  step="install layout: headers in include/lumo_camera/, no MvCameraControl.h at the include root"
  include="$LANE/install/lumo_camera/include"
  layout_ok=1
  at_root="$(find "$include" -mindepth 1 -maxdepth 1 ! -type d)"
  if [ -n "$at_root" ]; then
    echo "files at the include root $include:"; echo "$at_root"; layout_ok=0
  fi
  for file in lumo_camera/lumo_camera/lumo_camera_node.hpp \
      lumo_camera/lumo_camera/lumo_image_viewer_node.hpp \
      lumo_camera/lumo_camera/sdk_records.hpp lumo_camera_sim/MvCameraControl.h; do
    [ -f "$include/$file" ] || { echo "missing: $include/$file"; layout_ok=0; }
  done
  find "$include" | sed "s|^$LANE/|  |"
  if [ "$layout_ok" = 1 ]; then record PASS "$step" 0; else record FAIL "$step" 0; fi

  set +u
  # shellcheck disable=SC1091
  source "$LANE/install/local_setup.bash"
  set -u

  # ---- A downstream package ----------------------------------------------------------
  # test/downstream (without its COLCON_IGNORE) built against this install: it
  # finds lumo_camera, links both components and composes them by hand in one
  # executor with a subscription of its own, which has to receive frames of
  # the one fast simulated camera of the world below.
  echo "--- downstream package (test/downstream) ---"
  downstream="$LANE/downstream"
  rm -rf "$downstream"
  mkdir -p "$downstream/src"
  cp -r "$ROOT/test/downstream" "$downstream/src/lumo_camera_downstream"
  rm -f "$downstream/src/lumo_camera_downstream/COLCON_IGNORE"
  printf '%s\n' "devices:" "  - transport: gige" "    model: SimCam GigE" \
    "    ip: 192.168.1.10" "    width: 320" "    height: 240" "    pixel_formats: [Mono8]" \
    "    max_frame_rate: 1000.0" > "$downstream/camera.yaml"
  t=$SECONDS
  if colcon --log-base "$downstream/log" build --base-paths "$downstream/src" \
      --build-base "$downstream/build" --install-base "$downstream/install" \
      --parallel-workers 1 --cmake-args -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    record PASS "downstream package: colcon build against the install" $((SECONDS - t))
    t=$SECONDS
    # Run from its install, with the environment of the sourced installs only.
    program="$downstream/install/lumo_camera_downstream/lib/lumo_camera_downstream"
    if CAMERA_SIM_CONFIG="$downstream/camera.yaml" timeout -k 10 120 \
        "$program/lumo_camera_downstream" --frames 20 --timeout 30 --size 320x240 \
        --encoding mono8; then
      record PASS "downstream package: 20 frames through its own executor" $((SECONDS - t))
    else
      record FAIL "downstream package: 20 frames through its own executor" $((SECONDS - t))
    fi
  else
    record FAIL "downstream package: colcon build against the install" $((SECONDS - t))
  fi

  # ---- Scenarios --------------------------------------------------------------------
  # Every scenario crosses the middleware (the container's services, the ros2
  # command line, launch, other processes), so on Humble each runs under each
  # one; on Jazzy see runs_in above.
  rm -rf "$LANE/scenarios"
  for rmw in "${MIDDLEWARES[@]}"; do
    use_middleware "$rmw"
    for name in "${SCENARIOS[@]}"; do
      runs_in "$rmw" "$name" || continue
      work="$LANE/scenarios/$rmw/$name"
      mkdir -p "$work"
      echo "--- scenario $name, $rmw (ROS_DOMAIN_ID=$ROS_DOMAIN_ID) ---"
      t=$SECONDS
      # A bound for the whole scenario; its own trap stops what it started.
      # Every scenario runs once: one that fails is a failure of the lane.
      # Exit status 77: the scenario cannot run here, and says why (SKIP,
      # never PASS).
      WORK="$work" timeout -k 30 900 bash "$HERE/$name.sh" 2>&1 | tee "$work.out"
      case "${PIPESTATUS[0]}" in
        0) status=PASS ;;
        77) status=SKIP ;;
        *) status=FAIL ;;
      esac
      echo "=== scenario $name, $rmw: $status ($((SECONDS - t))s) ==="
      record "$status" "scenario $name, $rmw" $((SECONDS - t))
      # The summary names each check that failed, and each wait that passed
      # late in its bound.
      while IFS= read -r line; do
        results+=("        ${line#    }")
      done < <(grep -E '^    near a bound: ' "$work.out")
      if [ "$status" = SKIP ]; then
        while IFS= read -r line; do
          results+=("        ${line#  }")
        done < <(grep -E '^  SKIPPED: ' "$work.out")
      fi
      if [ "$status" = FAIL ]; then
        while IFS= read -r line; do
          results+=("        ${line#  }")
        done < <(grep -E '^  FAILED: ' "$work.out" || echo "  (no check failed: the scenario itself ended; see $work.out)")
      fi
    done
  done

  # ---- Every line the scenarios logged is in doc/log.md ------------------------------
  echo "--- log lines of the scenarios in doc/log.md ---"
  t=$SECONDS
  if [ -d "$LANE/scenarios" ] && python3 "$HERE/log_lines.py" "$ROOT/doc/log.md" "$LANE/scenarios"; then
    record PASS "every line the scenarios logged is in doc/log.md" $((SECONDS - t))
  else
    record FAIL "every line the scenarios logged is in doc/log.md" $((SECONDS - t))
  fi
else
  record SKIP "colcon test, install layout, downstream package, scenarios (no build)" 0
fi

stop_daemon
echo
echo "=== Real ROS 2 lane ($DISTRO) summary ==="
printf '  %s\n' "${results[@]}"
if [ "$failures" -eq 0 ] && [ "$build_ok" = 1 ]; then
  echo "=== Real ROS 2 lane ($DISTRO): PASSED in $((SECONDS - lane_start))s ==="
  exit 0
fi
echo "=== Real ROS 2 lane ($DISTRO): FAILED ($failures failed) in $((SECONDS - lane_start))s ==="
exit 1
