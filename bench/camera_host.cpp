// Copyright 2026 The lumo_camera authors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// The camera side of the cross-process benchmark: one process that hosts the
// camera component as component_container does (one single-threaded
// executor, the node created with use_intra_process_comms true) and streams
// the simulated camera to subscribers in other processes.
//
//   lumo_bench_camera_host --size N --fps R --seconds S --out FILE
//                          [--warmup W] [--match-timeout T]
//
// It waits (T seconds at most) until a subscriber of another process has
// matched, streams W seconds of warm-up, then the S seconds measured. A tap
// subscription in this process (a const shared pointer callback, so it takes
// no copy: the message is shared with the transport's serialiser) records the
// stamp of every frame published, so that the frames the other process missed
// can be named exactly. Writes FILE: one line of JSON (window bounds in
// system time, frames the simulated camera made and dropped in the window
// and dropped before it, CPU per second of the window), then the stamps of the frames
// published, one per line, in nanoseconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "camera_world.hpp"
#include "camera_sim/control.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "rclcpp/rclcpp.hpp"

namespace
{

int64_t system_now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::system_clock::now().time_since_epoch()).count();
}

int usage()
{
  std::fprintf(
    stderr, "usage: lumo_bench_camera_host --size 0..%d --fps R --seconds S --out FILE"
    " [--warmup W] [--match-timeout T] [--depth N]\n", lumo_bench::kFrameSizeCount - 1);
  return 2;
}

}  // namespace

int main(int argc, char ** argv)
{
  int size_index = -1;
  double fps = 0.0;
  double seconds = 10.0;
  double warmup = 2.0;
  double match_timeout = 20.0;
  int depth = 0;   // 0: the image topic's own QoS depth
  std::string out_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      return usage();
    }
    if (arg == "--size") {
      size_index = std::atoi(argv[++i]);
    } else if (arg == "--fps") {
      fps = std::atof(argv[++i]);
    } else if (arg == "--seconds") {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--warmup") {
      warmup = std::atof(argv[++i]);
    } else if (arg == "--match-timeout") {
      match_timeout = std::atof(argv[++i]);
    } else if (arg == "--depth") {
      depth = std::atoi(argv[++i]);
    } else if (arg == "--out") {
      out_path = argv[++i];
    } else {
      return usage();
    }
  }
  if (size_index < 0 || size_index >= lumo_bench::kFrameSizeCount || !(fps > 0.0) ||
    !(seconds > 0.0) || !(warmup >= 0.0) || out_path.empty())
  {
    return usage();
  }
  const lumo_bench::FrameSize & size = lumo_bench::kFrameSizes[size_index];

  if (!lumo_bench::load_camera_world(size, fps)) {
    return 1;
  }

  rclcpp::init(0, nullptr);
  rcutils_logging_set_output_handler(&lumo_bench::quiet_log_handler);
  rclcpp::executors::SingleThreadedExecutor executor;

  // The tap: stamps of the frames published, in order.
  std::mutex mutex;
  std::vector<int64_t> published;
  published.reserve(static_cast<size_t>(fps * (seconds + warmup + match_timeout + 5.0)) + 1000);
  auto tap = std::make_shared<rclcpp::Node>(
    "bench_tap", rclcpp::NodeOptions().use_intra_process_comms(true));
  auto tap_subscription = tap->create_subscription<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(100),
    [&](sensor_msgs::msg::Image::ConstSharedPtr msg) {
      const int64_t stamp = static_cast<int64_t>(msg->header.stamp.sec) * 1000000000 +
      msg->header.stamp.nanosec;
      std::lock_guard<std::mutex> lock(mutex);
      published.push_back(stamp);
    });
  executor.add_node(tap);

  // Resident size with the middleware up and no camera: what the camera's
  // frames add is measured against it.
  const double idle_rss_mb =
    static_cast<double>(lumo_bench::proc_status_bytes("VmHWM")) / 1e6;
  auto camera_options = lumo_bench::camera_options(size, fps);
  if (depth > 0) {
    camera_options.append_parameter_override(
      "qos_overrides./lumo_camera/image_raw.publisher.depth", static_cast<int64_t>(depth));
  }
  auto camera = std::make_shared<LumoCameraNode>(camera_options);
  executor.add_node(camera);
  lumo_bench::Spinner spinner(executor);

  // A subscriber of another process: the graph counts the tap as well.
  const auto match_deadline = std::chrono::steady_clock::now() +
    std::chrono::duration<double>(match_timeout);
  bool matched = false;
  while (std::chrono::steady_clock::now() < match_deadline) {
    if (camera->count_subscribers("lumo_camera/image_raw") >= 2) {
      matched = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));

  const int64_t window_start = system_now_ns();
  const uint64_t made0 = camera_sim::frames_delivered();
  const uint64_t dropped0 = camera_sim::frames_dropped();
  const double cpu0 = lumo_bench::cpu_seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = lumo_bench::cpu_seconds();
  const uint64_t made1 = camera_sim::frames_delivered();
  const uint64_t dropped1 = camera_sim::frames_dropped();
  const int64_t window_end = system_now_ns();
  const double steady_rss_mb = static_cast<double>(lumo_bench::proc_status_bytes("VmRSS")) / 1e6;
  const double peak_rss_mb = static_cast<double>(lumo_bench::proc_status_bytes("VmHWM")) / 1e6;

  // Grabbing stops with the camera; the tap gets what is still queued.
  executor.remove_node(camera);
  camera.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  spinner.stop();
  executor.remove_node(tap);
  tap_subscription.reset();
  tap.reset();
  rclcpp::shutdown();

  FILE * out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) {
    std::perror(out_path.c_str());
    return 1;
  }
  const double wall = static_cast<double>(window_end - window_start) / 1e9;
  std::fprintf(
    out,
    "{\"size\": \"%s\", \"frame_bytes\": %zu, \"fps_requested\": %.1f, \"matched\": %s, "
    "\"window_start_ns\": %" PRId64 ", \"window_end_ns\": %" PRId64 ", \"seconds\": %.3f, "
    "\"made\": %" PRIu64 ", \"camera_dropped\": %" PRIu64 ", \"warmup_dropped\": %" PRIu64 ", "
    "\"cpu_cores\": %.4f, "
    "\"peak_rss_mb\": %.1f, \"steady_rss_mb\": %.1f, \"idle_rss_mb\": %.1f, \"depth\": %d}\n",
    size.name, size.frame_bytes(), fps, matched ? "true" : "false", window_start, window_end,
    wall, made1 - made0, dropped1 - dropped0, dropped0, (cpu1 - cpu0) / wall,
    peak_rss_mb, steady_rss_mb, idle_rss_mb, depth);
  for (const int64_t stamp : published) {
    std::fprintf(out, "%" PRId64 "\n", stamp);
  }
  std::fclose(out);
  return matched ? 0 : 3;
}
