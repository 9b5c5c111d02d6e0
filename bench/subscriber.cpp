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

// The consumer side of the cross-process benchmark: a node in a process of
// its own that subscribes to the camera's images with the topic's reliable
// QoS, as a recorder or a perception node in another process would.
//
//   lumo_bench_subscriber --out FILE [--depth D]
//
// Runs until SIGINT/SIGTERM, then writes FILE: one line of JSON (frames
// received, peak resident memory), the CPU seconds of the process sampled
// every 100 ms ("cpu TIME_NS SECONDS" lines), then one line per frame
// received: its stamp and the system time it arrived in the callback, in
// nanoseconds.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

int main(int argc, char ** argv)
{
  std::string out_path;
  size_t depth = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--out") {
      out_path = argv[i + 1];
    } else if (arg == "--depth") {
      depth = static_cast<size_t>(std::atoi(argv[i + 1]));
    } else {
      out_path.clear();
      break;
    }
  }
  if (out_path.empty() || argc % 2 == 0 || depth == 0) {
    std::fprintf(stderr, "usage: lumo_bench_subscriber --out FILE [--depth D]\n");
    return 2;
  }

  rclcpp::init(argc, argv);
  struct Arrival
  {
    int64_t stamp_ns;
    int64_t arrived_ns;
  };
  std::vector<Arrival> arrivals;
  arrivals.reserve(1 << 20);
  std::vector<std::pair<int64_t, double>> cpu_samples;
  auto system_now_ns = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    };
  auto node = std::make_shared<rclcpp::Node>("bench_subscriber");
  auto subscription = node->create_subscription<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(depth),
    [&](sensor_msgs::msg::Image::UniquePtr msg) {
      const int64_t now = system_now_ns();
      arrivals.push_back(
        {static_cast<int64_t>(msg->header.stamp.sec) * 1000000000 +
          msg->header.stamp.nanosec, now});
    });
  auto cpu_timer = node->create_wall_timer(
    std::chrono::milliseconds(100), [&] {
      cpu_samples.emplace_back(system_now_ns(), lumo_bench::cpu_seconds());
    });
  rclcpp::spin(node);
  cpu_timer.reset();
  subscription.reset();
  node.reset();
  rclcpp::shutdown();

  FILE * out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) {
    std::perror(out_path.c_str());
    return 1;
  }
  std::fprintf(
    out, "{\"received\": %zu, \"peak_rss_mb\": %.1f}\n",
    arrivals.size(), static_cast<double>(lumo_bench::proc_status_bytes("VmHWM")) / 1e6);
  for (const auto & sample : cpu_samples) {
    std::fprintf(out, "cpu %" PRId64 " %.4f\n", sample.first, sample.second);
  }
  for (const Arrival & a : arrivals) {
    std::fprintf(out, "%" PRId64 " %" PRId64 "\n", a.stamp_ns, a.arrived_ns);
  }
  std::fclose(out);
  return 0;
}
