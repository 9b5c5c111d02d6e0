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

// Shared by the benchmarks: the frame sizes measured, process statistics
// (CPU time, resident memory) and log handling.
#ifndef BENCH__BENCH_SUPPORT_HPP_
#define BENCH__BENCH_SUPPORT_HPP_

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "rclcpp/executor.hpp"
#include "rcutils/logging.h"

namespace lumo_bench
{

// One frame size and format of the measurements.
struct FrameSize
{
  const char * name;          // as the tables show it
  uint32_t width;
  uint32_t height;
  const char * pixel_format;  // GigE Vision name, as the camera parameter takes it
  int64_t pixel_type;         // its code in the SDK's frame record
  uint32_t bytes_per_pixel;

  size_t frame_bytes() const {return static_cast<size_t>(width) * height * bytes_per_pixel;}
};

constexpr FrameSize kFrameSizes[] = {
  {"640x480 Mono8", 640, 480, "Mono8", 0x01080001, 1},
  {"1280x1024 Mono8", 1280, 1024, "Mono8", 0x01080001, 1},
  {"1920x1080 BGR8", 1920, 1080, "BGR8Packed", 0x02180015, 3},
  {"2448x2048 Mono8", 2448, 2048, "Mono8", 0x01080001, 1},
};
constexpr int kFrameSizeCount = sizeof(kFrameSizes) / sizeof(kFrameSizes[0]);

// User + system CPU seconds of the whole process.
inline double cpu_seconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A "Vm...:" field of /proc/self/status in bytes (VmHWM: peak resident size,
// VmRSS: resident size now); 0 when it cannot be read.
inline uint64_t proc_status_bytes(const char * field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
    }
  }
  return 0;
}

// Spins an executor on a thread of its own until stop(). rclcpp drops a
// cancel() that arrives before spin() has started, so stop() cancels again
// until spin() has returned.
class Spinner
{
public:
  explicit Spinner(rclcpp::Executor & executor)
  : executor_(executor), thread_([this] {
        executor_.spin();
        returned_.store(true);
      })
  {}

  ~Spinner() {stop();}

  void stop()
  {
    if (!thread_.joinable()) {
      return;
    }
    while (!returned_.load()) {
      executor_.cancel();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }

private:
  rclcpp::Executor & executor_;
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

// The frames and seconds of one of the viewer's rate lines ("=== VIEWER
// RECEIVED FPS: R === (frames: N in S seconds)"), from the format and
// arguments an rcutils output handler is given; false for any other line.
inline bool viewer_rate_line(
  const char * format, va_list * args, int64_t & frames, double & seconds)
{
  if (std::strncmp(format, "=== VIEWER RECEIVED FPS", 23) != 0) {
    return false;
  }
  va_list copy;
  va_copy(copy, *args);
  char line[256];
  std::vsnprintf(line, sizeof(line), format, copy);
  va_end(copy);
  const char * tail = std::strstr(line, "(frames: ");
  long long n = 0;  // NOLINT(runtime/int): sscanf's %lld
  double s = 0.0;
  if (tail == nullptr || std::sscanf(tail, "(frames: %lld in %lf", &n, &s) != 2) {
    return false;
  }
  frames = n;
  seconds = s;
  return true;
}

// Drops every log line: the benchmarks measure the code, not a terminal.
inline void quiet_log_handler(
  const rcutils_log_location_t *, int, const char *, rcutils_time_point_value_t,
  const char *, va_list *)
{
}

}  // namespace lumo_bench

#endif  // BENCH__BENCH_SUPPORT_HPP_
