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

# A viewer on another computer, behind a link narrower than the stream: two
# network namespaces joined by a veth pair (MTU 1500), each end shaped with
# tc's token bucket to 1 Gbit/s, then to 100 Mbit/s. In one, the launch file
# as shipped (camera and viewer in one container, 1280x1024 Mono8 at 100 fps:
# 131 MB/s, more than either link carries); in the other, a container with
# the viewer and the package's profile. The camera loses no frame, its
# in-process viewer gets every frame (at least 99 a second on average, never
# fewer than 95 in a second), and the remote viewer gets whole frames at 40 %
# or more of what the link carries (1 Gbit/s: 40 a second, 100 Mbit/s: 4).
#
# Made and deleted by the scenario, on every way out: the namespaces (named
# lumo_rv_PID_*), and with them the veth pair and its addresses, which exist
# only inside them. Where network namespaces cannot be made (no privilege),
# the scenario is skipped with the reason (exit status 77), never passed.
set -u
source "$(dirname "$0")/lib.sh"

tag="$$"
CAM_NS="lumo_rv_${tag}_cam"
SUB_NS="lumo_rv_${tag}_sub"
CAM_IF="lrvc$tag"
SUB_IF="lrvs$tag"
delete_namespaces() {
  ip netns del "$CAM_NS" 2>/dev/null
  ip netns del "$SUB_NS" 2>/dev/null
  return 0
}
trap 'stop_all_bg; delete_namespaces' EXIT

if ! why="$(ip netns add "$CAM_NS" 2>&1)"; then
  echo "  SKIPPED: network namespaces cannot be made here (ip netns add: ${why:-failed})"
  exit 77
fi

share="$(ros2 pkg prefix lumo_camera)/share/lumo_camera/config"
case "$RMW_IMPLEMENTATION" in
  rmw_cyclonedds_cpp) profile=(CYCLONEDDS_URI="file://$share/cyclonedds.xml") ;;
  *) profile=(FASTRTPS_DEFAULT_PROFILES_FILE="$share/fastdds.xml") ;;
esac
# In the namespaces: the network, not loopback only, and no configuration of
# the lane's (the launch file gives the camera's container the package's
# profile; the remote side gets it as its README says).
netns_env=(env -u ROS_LOCALHOST_ONLY -u ROS_AUTOMATIC_DISCOVERY_RANGE -u ROS_STATIC_PEERS
  -u CYCLONEDDS_URI -u FASTRTPS_DEFAULT_PROFILES_FILE)
# The remote side's allocator tuned as the launch file tunes the camera's.
in_cam=(ip netns exec "$CAM_NS" "${netns_env[@]}")
in_sub=(ip netns exec "$SUB_NS" "${netns_env[@]}" "${profile[@]}"
  GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824)

# make_link RATE: the veth pair between the namespaces, each end at RATE.
make_link() {
  local rate="$1" ns ifname addr
  ip netns add "$SUB_NS" &&
  ip link add "$CAM_IF" netns "$CAM_NS" type veth peer name "$SUB_IF" netns "$SUB_NS" ||
    return 1
  for side in "$CAM_NS $CAM_IF 10.213.79.1" "$SUB_NS $SUB_IF 10.213.79.2"; do
    read -r ns ifname addr <<< "$side"
    ip -n "$ns" link set lo up &&
    ip -n "$ns" link set "$ifname" mtu 1500 up &&
    ip -n "$ns" addr add "$addr/24" dev "$ifname" &&
    ip -n "$ns" route add 224.0.0.0/4 dev "$ifname" &&
    ip netns exec "$ns" tc qdisc add dev "$ifname" root tbf rate "$rate" burst 256kb \
      latency 25ms || return 1
  done
}

# rates: the per-second rates of the viewer's lines read on stdin, the
# first nine.
rates() { grep -oE 'VIEWER RECEIVED FPS: [0-9.]+' | awk '{ print $4 }' | head -9; }
mean_of() { awk '{ s += $1; n++ } END { if (n) printf "%.2f", s / n; else print 0 }'; }
min_of() { awk 'NR == 1 || $1 < m { m = $1 } END { print m + 0 }'; }

# run_link RATE LABEL FLOOR: one link setting, 10 s measured.
run_link() {
  local rate="$1" label="$2" floor="$3"
  check "$label: the shaped link between the namespaces" make_link "$rate"
  start_bg "camera_$label" "${in_cam[@]}" ros2 launch lumo_camera lumo_camera.launch.py
  start_bg "remote_$label" "${in_sub[@]}" ros2 run rclcpp_components component_container \
    --ros-args -r __node:=remote_container
  local camera_log="$WORK/camera_$label.log" remote_log="$WORK/remote_$label.log"
  check "$label: the camera streams" wait_for "$camera_log" "=== CAMERA SDK FPS: 100.00 ===" 60
  cli "load_$label" 120 "${in_sub[@]}" "${ROSCLI[@]}" component load /remote_container \
    lumo_camera LumoImageViewerNode
  check "$label: the remote viewer is loaded" has "$WORK/load_$label.out" \
    "Loaded component 1 into '/remote_container' container node as '/lumo_image_viewer_node'"
  check "$label: frames reach the other namespace" \
    frames_after "$remote_log" "LumoImageViewerNode initialized" 60 1
  # From the first remote window with frames on, ten seconds.
  local from_cam from_remote
  from_cam=$(wc -l < "$camera_log")
  from_remote=$(wc -l < "$remote_log")
  sleep 10
  tail -n +"$((from_cam + 1))" "$camera_log" > "$WORK/camera_$label.window"
  tail -n +"$((from_remote + 1))" "$remote_log" > "$WORK/remote_$label.window"
  check "$label: stop the remote viewer" stop_bg "remote_$label" 30
  check "$label: stop the camera" stop_bg "camera_$label" 30
  delete_namespaces
  check "$label: the namespaces are gone" bash -c "! ip netns list | grep -q lumo_rv_${tag}_"
  # Recreated for the next link (make_link makes the other one).
  ip netns add "$CAM_NS" 2>/dev/null

  local local_rates remote_rates lm lmin rm
  local_rates=$(rates < "$WORK/camera_$label.window")
  remote_rates=$(rates < "$WORK/remote_$label.window")
  lm=$(echo "$local_rates" | mean_of)
  lmin=$(echo "$local_rates" | min_of)
  rm=$(echo "$remote_rates" | mean_of)
  echo "  $label: in-process viewer $(echo "$local_rates" | tr '\n' ' ')(mean $lm);" \
    "remote $(echo "$remote_rates" | tr '\n' ' ')(mean $rm)"
  check "$label: nine windows of each viewer" \
    [ "$(echo "$local_rates" | grep -c .)$(echo "$remote_rates" | grep -c .)" = 99 ]
  check "$label: the camera lost no frame" lacks "$camera_log" "Camera lost"
  grep -m1 -F "The middleware fell behind" "$camera_log" | sed 's/^/    the camera said: /'
  check "$label: no frame dropped for a failed publish" \
    lacks "$camera_log" "Dropped a frame"
  check "$label: the in-process viewer got at least 99 fps on average (got $lm)" \
    in_range "$lm" 99 101
  check "$label: and never fewer than 95 in a second (least $lmin)" in_range "$lmin" 95 101
  check "$label: the remote viewer got at least $floor whole frames a second (got $rm)" \
    in_range "$rm" "$floor" 101
}

run_link 1gbit 1gbit 40
run_link 100mbit 100mbit 4

finish
