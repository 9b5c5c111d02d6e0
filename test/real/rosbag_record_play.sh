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

# Recording the camera with rosbag2, as a user does: the camera through the
# launch file at 30 fps, `ros2 bag record` of its images and camera_info for
# 10 s, stopped with Ctrl-C (rosbag2 writes the bag's metadata then). The bag
# holds every frame published while it recorded (no gap in the stamps),
# `ros2 bag info` counts them, and each camera_info goes with an image.
# `ros2 bag play` then delivers the images to a viewer in another container
# at the recorded rate, every one of them, with the recorded stamps.
set -u
source "$(dirname "$0")/lib.sh"

write_camera_config "$WORK/camera.yaml"
export CAMERA_SIM_CONFIG="$WORK/camera.yaml"
cat > "$WORK/params.yaml" <<'EOF'
/**:
  ros__parameters:
    frame_rate: 30.0
    exposure_time: 5000.0
    pixel_format: "Mono8"
EOF
images=/bag/lumo_camera/image_raw
infos=/bag/lumo_camera/camera_info
log="$WORK/launch.log"
start_bg launch ros2 launch lumo_camera lumo_camera.launch.py namespace:=bag \
  params_file:="$WORK/params.yaml"
check "the camera streams at 30 fps" wait_for "$log" \
  "[bag.lumo_camera_node]: === CAMERA SDK FPS: 30.00 ===" 90
cli images_publisher 90 roscli wait-endpoints "$images" --publishers 1
check "the image topic is discovered" [ "$(rc_of images_publisher)" = 0 ]

# ---- Record ---------------------------------------------------------------
start_bg record ros2 bag record -o "$WORK/bag" "$images" "$infos"
for topic in "$images" "$infos"; do
  check "the recorder subscribes to $topic" wait_for "$WORK/record.log" \
    "Subscribed to topic '$topic'" 60
done
sleep 10
check "Ctrl-C ends the recording within 30 s" stop_bg record 30
check "the recorder exits with status 0" [ "${BG_STATUS[record]:-x}" = 0 ]
check "the camera streams on" wait_for "$log" "[bag.lumo_camera_node]: === CAMERA SDK FPS: 30.00 ===" \
  10 "$(($(grep -cF '[bag.lumo_camera_node]: === CAMERA SDK FPS: 30.00 ===' "$log") + 1))"
check "Ctrl-C ends the launch within 30 s" stop_bg launch 30

cli info 60 ros2 bag info "$WORK/bag"
image_count=$(grep -F "Topic: $images |" "$WORK/info.out" | grep -oE 'Count: [0-9]+' | grep -oE '[0-9]+')
check "ros2 bag info counts the images (${image_count:-none})" in_range "${image_count:-x}" 1 100000

# bag_report: the stamps of the bag's images and camera_infos, read with
# rosbag2_py: at least 9 s of images at 30 fps, every frame of that span (none
# lost between the first and the last), as many as ros2 bag info counts, each
# camera_info with the stamp of an image, and camera_info missing for at most
# the first 5 images (the camera publishes it once it has seen the subscriber,
# which it asks at most every 100 ms). The image stamps go to bag.stamps.
bag_report() {
  python3 - "$WORK/bag" "$images" "$infos" "$image_count" "$WORK/bag.stamps" <<'PY'
import sys

from rclpy.serialization import deserialize_message
import rosbag2_py
from rosidl_runtime_py.utilities import get_message
import yaml

path, images, infos, counted, out = sys.argv[1:]
# The storage the recorder chose, as its metadata names it: Humble's default
# is sqlite3, Jazzy's MCAP.
with open(f'{path}/metadata.yaml', encoding='utf-8') as stream:
    storage = yaml.safe_load(stream)['rosbag2_bagfile_information']['storage_identifier']
print(f'    storage: {storage}')
reader = rosbag2_py.SequentialReader()
reader.open(rosbag2_py.StorageOptions(uri=path, storage_id=storage),
            rosbag2_py.ConverterOptions('cdr', 'cdr'))
types = {t.name: get_message(t.type) for t in reader.get_all_topics_and_types()}
stamps = {images: [], infos: []}
while reader.has_next():
    topic, data, _ = reader.read_next()
    stamp = deserialize_message(data, types[topic]).header.stamp
    stamps[topic].append((stamp.sec, stamp.nanosec))
image, info = stamps[images], stamps[infos]
ns = [sec * 10**9 + nanosec for sec, nanosec in image]
gaps = [b - a for a, b in zip(ns, ns[1:])]
span = (ns[-1] - ns[0]) / 1e9 if ns else 0
worst = max(gaps) / 1e6 if gaps else 0
print(f'    {len(image)} images over {span:.2f} s, longest gap {worst:.1f} ms; '
      f'{len(info)} camera_infos')
with open(out, 'w') as f:
    f.writelines(f'{sec}.{nanosec:09d}\n' for sec, nanosec in image)
# The two topics are two subscriptions: at the recording's start one may be
# matched a frame before the other, and at its end a camera_info, published
# before its image (whose publish to other processes follows from the
# camera's sender thread), may have gone into the bag and its image not.
# Between the first image and the last, a camera_info without its image is a
# fault.
first_image = min(image) if image else (0, 0)
last_image = max(image) if image else (0, 0)
alone = set(info) - set(image)
unmatched = {s for s in alone if first_image <= s <= last_image}
at_edges = len(alone) - len(unmatched)
if unmatched:
    print(f'    camera_infos with no image of their stamp: {len(unmatched)}')
if at_edges:
    print(f'    camera_infos before the first or after the last image: {at_edges}')
# Every frame of the span: the stamps are taken as frames reach the camera's
# component, so one may come a few milliseconds late, but a lost frame makes
# the count one short of the span's 30 a second.
expected = round(span * 30) + 1
if len(image) != expected:
    print(f'    {expected} images expected over {span:.2f} s at 30 fps')
ok = (span >= 9.0 and len(image) == expected and len(image) == int(counted) and
      not unmatched and at_edges <= 3 and len(image) - len(info) <= 5)
sys.exit(0 if ok else 1)
PY
}
check "the bag holds every frame of the recording, each camera_info with its image" bag_report

# ---- Play -------------------------------------------------------------------
# A viewer in another container, under the same namespace, and the lane's
# probe for the stamps; both subscribed before the bag plays.
start_bg container ros2 run rclcpp_components component_container --ros-args \
  -r __node:=play_container
check "the viewer's container comes up" wait_container /play_container 90
cli load_viewer 120 roscli component load /play_container lumo_camera LumoImageViewerNode \
  -r __ns:=/bag
check "the viewer is loaded" has "$WORK/load_viewer.out" "Loaded component 1"
start_bg probe "${ROSCLI[@]}" stamps --seconds 40 "$WORK/played" "$images"
cli subscribers 90 roscli wait-endpoints "$images" --subscribers 2
check "the viewer and the probe subscribe" [ "$(rc_of subscribers)" = 0 ]
# The player's publisher matches the subscribers only after it is created;
# its first messages, sent before that, would reach nobody (volatile), so it
# waits 3 s before it plays.
cli play 90 ros2 bag play --delay 3 "$WORK/bag" --topics "$images"
check "ros2 bag play ends by itself" [ "$(rc_of play)" = 0 ]
check "the probe ends" stop_bg probe 60

viewer_log="$WORK/container.log"
# Every played image reached the viewer: the frames of its rate lines add up
# to the bag's count once its windows after the play report none.
played_total() { viewer_frames < "$viewer_log" | awk '{ n += $1 } END { print n + 0 }'; }
wait_until_total() {
  local deadline=$((SECONDS + 15))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ "$(played_total)" = "$image_count" ] && return 0
    sleep 1
  done
  echo "    the viewer counted $(played_total) frames, the bag holds $image_count"
  return 1
}
check "the viewer receives every image of the bag" wait_until_total
# The recorded rate: the median time between two played images at the probe.
# rosbag2's player may publish its first images in a burst while it catches
# up with its own clock (seen under Fast DDS: 14 images 2 ms apart, then 33 ms
# apart); that burst is the player's, so the median, not each second, is
# judged.
played_rate() {
  awk 'NR > 1 { print $2 - p } { p = $2 }' "$WORK/played.0.stamps" | sort -g | awk '
    { d[NR] = $1 }
    END {
      if (NR < 100) { print "    only " NR + 1 " images reached the probe"; exit 1 }
      m = d[int((NR + 1) / 2)]
      if (m <= 0) { print "    no time between the images at the probe"; exit 1 }
      if (1 / m >= 27 && 1 / m <= 33) exit 0
      printf "    median interval %.1f ms at the probe: %.1f images a second, not 27 to 33\n", 1000 * m, 1 / m
      exit 1
    }'
}
check "the images arrive at the recorded rate" played_rate
check "the played images carry the recorded stamps" cmp -s <(sort "$WORK/bag.stamps") \
  <(cut -d' ' -f1 "$WORK/played.0.stamps" | sort)

check "Ctrl-C ends the container within 30 s" stop_bg container 30
finish
