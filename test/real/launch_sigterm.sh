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

# `ros2 launch lumo_camera lumo_camera.launch.py` stopped by SIGTERM, as
# `kill` and systemd stop it: to its whole process group (systemd's default
# KillMode=control-group), then to the launch process alone (`kill PID`,
# systemd's KillMode=mixed), there with the launch file included twice. Either way it ends as on Ctrl-C: the
# container is told to stop, closes the camera and exits with status 0,
# launch sees it finish (not reaped from under it: no "Unknown child
# process"), and the launch ends after it with status 0, nothing of it left.
# A container that does not stop is escalated to SIGTERM and SIGKILL, and the
# launch ends all the same.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"

# container_pid LOG: the pid of the container process the launch logged as
# started.
container_pid() {
  grep -oE 'process started with pid \[[0-9]+\]' "$1" | grep -oE '[0-9]+' | head -1
}

# group_gone PGID SECONDS: no process of the group (but zombies) is left
# within SECONDS.
group_gone() {
  local group="$1" seconds="$2" start=$SECONDS
  while [ $((SECONDS - start)) -le "$seconds" ]; do
    if ! group_alive "$group"; then
      near_bound $((SECONDS - start)) "$seconds" "process group $group to end"
      return 0
    fi
    sleep 0.2
  done
  echo "    still running ${seconds}s later:"
  ps -o pid=,stat=,args= -g "$group" | sed 's/^/    | /'
  return 1
}

# exit_status_is NAME STATUS: the stopped background process NAME exited
# with STATUS.
exit_status_is() {
  [ "${BG_STATUS[$1]:-x}" = "$2" ] && return 0
  echo "    exit status of $1: ${BG_STATUS[$1]:-none}"
  return 1
}

# stopped_as_on_ctrl_c NAME LOG CONTAINER: the checks of a launch stopped by
# SIGTERM, once its process group is gone.
stopped_as_on_ctrl_c() {
  local name="$1" log="$2" container="$3"
  # Nothing of the group is left; this collects the launch's exit status.
  stop_bg "$name" 5 || true
  check "$name: the launch exits with status 0" exit_status_is "$name" 0
  check "$name: the launch stops the container" has "$log" \
    "SIGTERM: stopping the container (SIGINT, as Ctrl-C), then the launch"
  check "$name: the container stops grabbing, closes the camera and finishes cleanly" \
    in_order "$log" "[lumo_camera_node]: Stopped grabbing" \
    "[lumo_camera_node]: Device closed and handle destroyed" \
    "process has finished cleanly [pid $container]"
  check "$name: the container's exit is launch's to see" lacks "$log" "Unknown child process"
  check "$name: the container is not escalated to SIGTERM or SIGKILL" \
    lacks "$log" "still runs"
}

# ---- SIGTERM to the whole process group ------------------------------------------
# The container gets SIGTERM from the sender and SIGINT from the launch.
log="$WORK/launch.log"
start_bg launch ros2 launch lumo_camera lumo_camera.launch.py
check "the viewer receives frames" frames_after "$log" "Started grabbing" 90
container="$(container_pid "$log")"
check "the launch logged the container's pid" [ -n "$container" ]
group="${BG_PID[launch]}"
kill -TERM -- "-$group"
# Closing the camera takes milliseconds; launch's escalation would take 5 s
# to SIGTERM and 5 s more to SIGKILL.
check "launch: nothing of the launch is left 30 s after SIGTERM to its group" \
  group_gone "$group" 30
stopped_as_on_ctrl_c launch "$log" "$container"
check "launch: the container had the SIGTERM" has "$log" "signal_handler(signum=15)"

# ---- SIGTERM to the launch process alone, two inclusions ----------------------------
# A launch file of the user's that includes this one twice (two cameras, each
# in a container of its own): the launch stops both containers and ends once
# both have finished.
cat > "$WORK/two.launch.py" <<'PY'
import os

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import GroupAction, IncludeLaunchDescription
from launch.launch_description_sources import PythonLaunchDescriptionSource


def generate_launch_description():
    path = os.path.join(get_package_share_directory('lumo_camera'), 'launch',
                        'lumo_camera.launch.py')
    return LaunchDescription([
        GroupAction([IncludeLaunchDescription(
            PythonLaunchDescriptionSource(path),
            launch_arguments={'namespace': side, 'viewer': 'false'}.items())])
        for side in ('left', 'right')])
PY
log="$WORK/launch_two.log"
start_bg launch_two ros2 launch "$WORK/two.launch.py"
for side in left right; do
  check "two: the $side camera streams" wait_for "$log" \
    "[$side.lumo_camera_node]: === CAMERA SDK FPS: " 90
done
mapfile -t containers < <(grep -oE 'process started with pid \[[0-9]+\]' "$log" |
  grep -oE '[0-9]+')
check "two: the launch logged two containers' pids" [ "${#containers[@]}" = 2 ]
group="${BG_PID[launch_two]}"
kill -TERM "$group"
check "two: nothing of the launch is left 30 s after SIGTERM to its process" \
  group_gone "$group" 30
stop_bg launch_two 5 || true
check "two: the launch exits with status 0" exit_status_is launch_two 0
check "two: the launch stops the containers" has "$log" \
  "SIGTERM: stopping the container (SIGINT, as Ctrl-C), then the launch"
for side in left right; do
  check "two: the $side camera stops grabbing and closes" in_order "$log" \
    "[$side.lumo_camera_node]: Stopped grabbing" \
    "[$side.lumo_camera_node]: Device closed and handle destroyed"
done
for container in "${containers[@]}"; do
  check "two: container $container finishes cleanly" has "$log" \
    "process has finished cleanly [pid $container]"
done
check "two: the containers' exits are launch's to see" lacks "$log" "Unknown child process"
check "two: no container is escalated to SIGTERM or SIGKILL" lacks "$log" "still runs"

# ---- A container that does not stop --------------------------------------------------
# Stopped (SIGSTOP), the container acts on no signal: the launch sends it
# SIGTERM sigterm_timeout after SIGINT and SIGKILL sigkill_timeout after that
# (launch's arguments, 5 s each by default, 1 s each here), then ends.
log="$WORK/launch_stuck.log"
start_bg launch_stuck ros2 launch lumo_camera lumo_camera.launch.py viewer:=false \
  sigterm_timeout:=1 sigkill_timeout:=1
check "stuck: the camera streams" wait_for "$log" "[lumo_camera_node]: === CAMERA SDK FPS: " 90
container="$(container_pid "$log")"
check "stuck: the launch logged the container's pid" [ -n "$container" ]
group="${BG_PID[launch_stuck]}"
kill -STOP "${container:-0}"
kill -TERM "$group"
check "stuck: nothing of the launch is left 30 s after SIGTERM to its process" \
  group_gone "$group" 30
stop_bg launch_stuck 5 || true
check "stuck: the launch exits with status 0" exit_status_is launch_stuck 0
check "stuck: the launch sends the container SIGINT, SIGTERM 1 s later, SIGKILL 1 s later" \
  in_order "$log" "SIGTERM: stopping the container (SIGINT, as Ctrl-C), then the launch" \
  "the container component_container-1 still runs 1 s after SIGINT: sending it SIGTERM" \
  "the container component_container-1 still runs 1 s after SIGTERM: sending it SIGKILL" \
  "process has died [pid $container, exit code -9"

finish
