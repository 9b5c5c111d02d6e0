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

// One end-to-end run in one process, as a container with intra-process
// communication runs it: the simulated camera streams into the camera
// component, which publishes to the viewer component; both are spun by one
// single-threaded executor on a thread of its own (the container's default).
//
//   lumo_bench_pipeline --size N --fps R [--seconds S] [--probe]
//
// N indexes the frame sizes of bench_support.hpp. The camera streams for one
// second of warm-up and then the S seconds measured. Prints one line of JSON:
// frames the simulated camera handed to the camera component (produced) and
// dropped for full buffers in the window, in the warm-up and from the
// camera's start to its unload (camera_dropped, which with the frames the
// viewer never got over the same run makes the frames lost), frames the
// viewer counted (from its own
// "=== VIEWER RECEIVED FPS ... (frames: N in ...)" lines, caught by an rcutils
// output handler, so nothing in the components changes), the process's CPU
// time per second of streaming, its resident memory before streaming and at
// its peak, and, with --probe, the latency from the stamp ImageCallback puts on
// a frame (the node clock, system time, read at the start of the SDK's
// callback) to the arrival of the frame at an extra subscriber in the same
// executor.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "camera_world.hpp"
#include "camera_sim/control.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "lumo_camera/lumo_image_viewer_node.hpp"
#include "rclcpp/rclcpp.hpp"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double kWarmupSeconds = 1.0;

// Sum of the frame counts of the viewer's rate lines, and how many lines.
std::atomic<int64_t> g_viewer_frames{0};
std::atomic<int> g_viewer_lines{0};
std::atomic<int> g_viewer_empty_lines{0};  // lines that reported 0 frames
std::atomic<int> g_errors{0};              // WARN and above from anyone

void capture_handler(
  const rcutils_log_location_t *, int severity, const char *, rcutils_time_point_value_t,
  const char * format, va_list * args)
{
  if (severity >= RCUTILS_LOG_SEVERITY_WARN) {
    g_errors.fetch_add(1);
  }
  int64_t n = 0;
  double seconds = 0.0;
  if (!lumo_bench::viewer_rate_line(format, args, n, seconds)) {
    return;
  }
  g_viewer_frames.fetch_add(n);
  g_viewer_lines.fetch_add(1);
  if (n == 0) {
    g_viewer_empty_lines.fetch_add(1);
  }
}

// Latency probe: one more subscriber taking the frame as a const shared
// pointer. With intra-process delivery the viewer takes ownership, so this
// subscriber costs one more copy of each frame.
class LatencyProbe
{
public:
  LatencyProbe(rclcpp::executors::SingleThreadedExecutor & executor, size_t expected)
  {
    samples_.reserve(expected);
    node_ = std::make_shared<rclcpp::Node>(
      "latency_probe", rclcpp::NodeOptions().use_intra_process_comms(true));
    subscription_ = node_->create_subscription<sensor_msgs::msg::Image>(
      "lumo_camera/image_raw", rclcpp::QoS(10),
      [this](sensor_msgs::msg::Image::ConstSharedPtr msg) {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch()).count();
        const int64_t stamp = static_cast<int64_t>(msg->header.stamp.sec) * 1000000000 +
        msg->header.stamp.nanosec;
        std::lock_guard<std::mutex> lock(mutex_);
        if (samples_.size() < samples_.capacity()) {
          samples_.push_back({stamp, now - stamp});
        }
      });
    executor.add_node(node_);
  }

  // Latencies of the frames stamped at or after `from_ns` (system time).
  std::vector<int64_t> latencies(int64_t from_ns)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> out;
    for (const auto & sample : samples_) {
      if (sample.stamp_ns >= from_ns) {
        out.push_back(sample.latency_ns);
      }
    }
    return out;
  }

  rclcpp::Node::SharedPtr node() const {return node_;}

private:
  rclcpp::Node::SharedPtr node_;
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr subscription_;
  struct Sample
  {
    int64_t stamp_ns;
    int64_t latency_ns;
  };
  std::mutex mutex_;
  std::vector<Sample> samples_;
};

// A thread that does nothing but sleep 1 ms at a time, to see whether the
// machine lets a runnable thread wait: every wake-up later than asked is a
// gap in which no thread of this priority was run on time. A gap as long as
// the camera's ten image buffers last (ten frame periods) drops frames
// whatever the camera component does.
class SchedulerProbe
{
public:
  explicit SchedulerProbe(std::chrono::nanoseconds long_gap)
  : long_gap_(long_gap), thread_([this] {run();})
  {}

  ~SchedulerProbe() {stop();}

  void stop()
  {
    running_.store(false);
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  int64_t max_gap_us() const {return max_gap_ns_.load() / 1000;}
  int64_t gaps_over_1ms() const {return over_1ms_.load();}
  int64_t long_gaps() const {return long_gaps_.load();}

private:
  void run()
  {
    const auto asked = std::chrono::milliseconds(1);
    while (running_.load()) {
      const auto before = Clock::now();
      std::this_thread::sleep_for(asked);
      const int64_t late = std::chrono::duration_cast<std::chrono::nanoseconds>(
        Clock::now() - before - asked).count();
      if (late > max_gap_ns_.load()) {
        max_gap_ns_.store(late);
      }
      if (late > 1000000) {
        over_1ms_.fetch_add(1);
      }
      if (late > long_gap_.count()) {
        long_gaps_.fetch_add(1);
      }
    }
  }

  std::chrono::nanoseconds long_gap_;
  std::atomic<bool> running_{true};
  std::atomic<int64_t> max_gap_ns_{0};
  std::atomic<int64_t> over_1ms_{0};
  std::atomic<int64_t> long_gaps_{0};
  std::thread thread_;
};

// Time the hypervisor ran something else while this machine's CPUs wanted to
// run (the "steal" column of /proc/stat), in ms; -1 where it cannot be read.
double steal_ms()
{
  std::FILE * stat = std::fopen("/proc/stat", "r");
  if (stat == nullptr) {
    return -1.0;
  }
  unsigned long long v[8] = {};  // NOLINT(runtime/int): the format of /proc/stat
  const int n = std::fscanf(
    stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
    &v[5], &v[6], &v[7]);
  std::fclose(stat);
  if (n != 8) {
    return -1.0;
  }
  return static_cast<double>(v[7]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<int64_t> values, double p)
{
  if (values.empty()) {
    return -1.0;
  }
  std::sort(values.begin(), values.end());
  const size_t index = std::min(
    values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return static_cast<double>(values[index]);
}

int usage()
{
  std::fprintf(
    stderr,
    "usage: lumo_bench_pipeline --size 0..%d --fps R [--seconds S] [--probe] [--buffers N]\n",
    lumo_bench::kFrameSizeCount - 1);
  return 2;
}

}  // namespace

int main(int argc, char ** argv)
{
  int size_index = -1;
  double fps = 0.0;
  double seconds = 3.0;
  bool probe = false;
  int64_t buffers = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      size_index = std::atoi(argv[++i]);
    } else if (arg == "--fps" && i + 1 < argc) {
      fps = std::atof(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--probe") {
      probe = true;
    } else if (arg == "--buffers" && i + 1 < argc) {
      buffers = std::atoll(argv[++i]);
    } else {
      return usage();
    }
  }
  if (size_index < 0 || size_index >= lumo_bench::kFrameSizeCount || !(fps > 0.0) ||
    !(seconds > 0.0))
  {
    return usage();
  }
  const lumo_bench::FrameSize & size = lumo_bench::kFrameSizes[size_index];

  if (!lumo_bench::load_camera_world(size, fps)) {
    return 1;
  }

  rclcpp::init(0, nullptr);
  rcutils_logging_set_output_handler(&capture_handler);

  rclcpp::executors::SingleThreadedExecutor executor;
  auto viewer = std::make_shared<LumoImageViewerNode>(
    rclcpp::NodeOptions().use_intra_process_comms(true));
  executor.add_node(viewer);
  std::unique_ptr<LatencyProbe> latency;
  if (probe) {
    latency = std::make_unique<LatencyProbe>(
      executor, static_cast<size_t>(fps * (seconds + 2.0)) + 1000);
  }
  lumo_bench::Spinner spinner(executor);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t idle_bytes = lumo_bench::proc_status_bytes("VmHWM");


  // Streaming starts with the camera component; the first second (the heap
  // growing to its working set, the first page faults of every buffer) is
  // reported apart, the measured window follows it.
  auto camera_options = lumo_bench::camera_options(size, fps);
  if (buffers > 0) {
    // The SDK's image buffers: how long a stall of the node they ride out.
    camera_options.append_parameter_override("image_buffers", buffers);
  }
  auto camera = std::make_shared<LumoCameraNode>(camera_options);
  executor.add_node(camera);
  std::this_thread::sleep_for(std::chrono::duration<double>(kWarmupSeconds));
  const uint64_t produced0 = camera_sim::frames_delivered();
  const uint64_t dropped0 = camera_sim::frames_dropped();
  const double steal0 = steal_ms();
  camera_sim::reset_grab_timing();
  SchedulerProbe scheduler(std::chrono::nanoseconds(static_cast<int64_t>(10.0 * 1e9 / fps)));
  const int64_t window_start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::system_clock::now().time_since_epoch()).count();
  const double cpu0 = lumo_bench::cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = lumo_bench::cpu_seconds();
  const uint64_t produced1 = camera_sim::frames_delivered();
  const uint64_t dropped1 = camera_sim::frames_dropped();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  scheduler.stop();
  const double steal1 = steal_ms();
  const camera_sim::GrabTiming grab = camera_sim::grab_timing();

  // Unload the camera (grabbing stops in its destructor), then wait for the
  // viewer to count what is still queued: its next rate line with 0 frames
  // comes after every frame was counted.
  executor.remove_node(camera);
  camera.reset();
  const uint64_t produced_total = camera_sim::frames_delivered();
  // Every frame the camera dropped from its start to its unload: counted over
  // the same span as the pipeline's losses below, so that their sum is the
  // frames lost of every frame made.
  const uint64_t dropped_total = camera_sim::frames_dropped();
  const int empty_before = g_viewer_empty_lines.load();
  const auto deadline = Clock::now() + std::chrono::seconds(4);
  while (g_viewer_empty_lines.load() == empty_before && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  spinner.stop();
  const uint64_t peak_bytes = lumo_bench::proc_status_bytes("VmHWM");
  std::vector<int64_t> latencies;
  if (latency) {
    latencies = latency->latencies(window_start_ns);
    executor.remove_node(latency->node());
    latency.reset();
  }
  executor.remove_node(viewer);
  viewer.reset();
  rclcpp::shutdown();

  const int64_t viewer_frames = g_viewer_frames.load();
  // Frames the viewer never got are counted over the whole run, warm-up and
  // unload included (its rate lines do not follow the window); the frames
  // lost are those and the camera's drops over the same run. The window's
  // own drops are reported apart.
  const int64_t pipeline_lost = static_cast<int64_t>(produced_total) - viewer_frames;
  const uint64_t produced = produced1 - produced0;
  const uint64_t dropped = dropped1 - dropped0;
  const double frame_mb = static_cast<double>(size.frame_bytes()) / 1e6;
  std::printf(
    "{\"size\": \"%s\", \"frame_bytes\": %zu, \"fps_requested\": %.1f, \"seconds\": %.2f, "
    "\"probe\": %s, \"produced\": %" PRIu64 ", \"window_dropped\": %" PRIu64 ", "
    "\"warmup_dropped\": %" PRIu64 ", \"camera_dropped\": %" PRIu64 ", "
    "\"pipeline_lost\": %" PRId64 ", \"lost\": %" PRId64 ", "
    "\"viewer_frames_total\": %" PRId64 ", \"produced_total\": %" PRIu64 ", "
    "\"made\": %" PRIu64 ", "
    "\"produced_fps\": %.1f, \"delivered_fps\": %.1f, \"cpu_cores\": %.3f, "
    "\"idle_mb\": %.1f, \"peak_mb\": %.1f, \"peak_over_idle_frames\": %.1f, "
    "\"latency_samples\": %zu, \"latency_p50_us\": %.1f, \"latency_p99_us\": %.1f, "
    "\"latency_max_us\": %.1f, \"warnings\": %d, \"sched_max_gap_us\": %" PRId64 ", "
    "\"sched_gaps_over_1ms\": %" PRId64 ", \"sched_long_gaps\": %" PRId64 ", "
    "\"steal_ms\": %.0f, \"grab_longest_callback_us\": %.0f, "
    "\"grab_longest_wake_delay_us\": %.0f}\n",
    size.name, size.frame_bytes(), fps, wall, probe ? "true" : "false", produced, dropped,
    dropped0, dropped_total, pipeline_lost, static_cast<int64_t>(dropped_total) + pipeline_lost,
    viewer_frames, produced_total, produced_total + dropped_total,
    static_cast<double>(produced) / wall,
    static_cast<double>(static_cast<int64_t>(produced) - pipeline_lost) / wall,
    (cpu1 - cpu0) / wall, static_cast<double>(idle_bytes) / 1e6,
    static_cast<double>(peak_bytes) / 1e6,
    static_cast<double>(peak_bytes - idle_bytes) / 1e6 / frame_mb, latencies.size(),
    percentile(latencies, 0.5) / 1e3, percentile(latencies, 0.99) / 1e3,
    percentile(latencies, 1.0) / 1e3, g_errors.load(), scheduler.max_gap_us(),
    scheduler.gaps_over_1ms(), scheduler.long_gaps(),
    steal0 >= 0.0 && steal1 >= 0.0 ? steal1 - steal0 : -1.0,
    static_cast<double>(grab.longest_callback_ns) / 1e3,
    static_cast<double>(grab.longest_wake_delay_ns) / 1e3);
  return 0;
}
