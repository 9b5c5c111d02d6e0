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

// Per-frame cost of the camera path and per-image cost of the viewer, each
// side by side with its yardstick in the same run:
//
// - ImageCallback from entry to the return of publish, with no subscriber and
//   with the viewer subscribed (spun by an executor on its own thread, as in a
//   container), against allocating and copying the same bytes once
//   (std::vector<uint8_t> built from the range).
// - LumoImageViewerNode::image_callback against an empty function taking the
//   same shared pointer.
//
// - On real ROS 2 (LUMO_BENCH_CAMERA_INFO), the camera path as a container
//   runs it: the camera node spun by the executor (so that its timers run,
//   the diagnostics' once a second among them), with no subscriber, with the
//   viewer subscribed to the images, and with the viewer and a camera_info
//   subscriber. This program is built twice, against the camera component
//   with camera_info and diagnostics and against the same sources without
//   them; run_bench.py compares the two.
//
// The camera node runs on an empty simulated world, so no camera streams and
// every frame comes from the benchmark. Times are wall time per frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "camera_sim/control.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "lumo_camera/lumo_image_viewer_node.hpp"
#include "rclcpp/rclcpp.hpp"
#ifdef LUMO_BENCH_CAMERA_INFO
#include "sensor_msgs/msg/camera_info.hpp"
#endif

namespace
{

using lumo_bench::kFrameSizes;

rclcpp::NodeOptions intra_process()
{
  return rclcpp::NodeOptions().use_intra_process_comms(true);
}

// The size of the largest cache of CPU 0 (the last level), from sysfs; the
// C library's figure where sysfs has none; 64 MiB where neither tells.
size_t last_level_cache_bytes()
{
  size_t largest = 0;
  for (int index = 0; index < 8; ++index) {
    std::ifstream file(
      "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
    std::string text;
    if (!(file >> text) || text.empty()) {
      continue;
    }
    size_t value = std::strtoull(text.c_str(), nullptr, 10);
    const char unit = text.back();
    value *= unit == 'K' ? 1024 : unit == 'M' ? 1024 * 1024 : unit == 'G' ? 1024 * 1024 * 1024 : 1;
    largest = std::max(largest, value);
  }
#ifdef _SC_LEVEL3_CACHE_SIZE
  if (largest == 0) {
    const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);  // NOLINT(runtime/int): sysconf's type
    largest = l3 > 0 ? static_cast<size_t>(l3) : 0;
  }
#endif
  return largest > 0 ? largest : size_t{64} << 20;
}

// Page-aligned memory released with free().
struct PageBlock
{
  explicit PageBlock(size_t bytes)
  : data(static_cast<unsigned char *>(std::aligned_alloc(4096, bytes))) {}
  ~PageBlock() {std::free(data);}
  PageBlock(const PageBlock &) = delete;
  PageBlock & operator=(const PageBlock &) = delete;
  unsigned char * data;
};

// A frame as the SDK hands it over: its bytes and its record.
struct Frame
{
  explicit Frame(const lumo_bench::FrameSize & size)
  : bytes(size.frame_bytes())
  {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(i * 7);
    }
    info.width = static_cast<uint16_t>(size.width);
    info.height = static_cast<uint16_t>(size.height);
    info.pixel_type = size.pixel_type;
    info.frame_length = static_cast<unsigned int>(bytes.size());
  }

  std::vector<unsigned char> bytes;
  MV_FRAME_OUT_INFO_EX info{};
};

// Frames as the SDK hands them over, from buffers that together hold twice
// the last-level cache and are used in turn, so that each frame's bytes come
// from main memory as a camera's fresh frame does, not from the cache a
// benchmark calling back to back would leave them in. Each begins 16 bytes
// past a page boundary, as a block glibc maps for itself.
class RotatingFrames
{
public:
  RotatingFrames(size_t frame_bytes, MV_FRAME_OUT_INFO_EX info)
  : stride_((frame_bytes + 16 + 4095) / 4096 * 4096),
    count_(std::max<size_t>(2, (2 * last_level_cache_bytes()) / stride_ + 1)),
    block_(count_ * stride_), info_(info)
  {
    for (size_t i = 0; block_.data != nullptr && i < count_ * stride_; ++i) {
      block_.data[i] = static_cast<unsigned char>(i * 7);
    }
  }

  bool ok() const {return block_.data != nullptr;}
  MV_FRAME_OUT_INFO_EX * info() {return &info_;}
  size_t count() const {return count_;}

  unsigned char * next()
  {
    unsigned char * frame = block_.data + next_ * stride_ + 16;
    next_ = next_ + 1 == count_ ? 0 : next_ + 1;
    return frame;
  }

private:
  size_t stride_;
  size_t count_;
  PageBlock block_;
  MV_FRAME_OUT_INFO_EX info_;
  size_t next_ = 0;
};

// The camera component with no camera (an empty simulated world): it
// publishes only what the benchmarks hand it. Made in main, released before
// shutdown.
std::shared_ptr<LumoCameraNode> g_camera;
// The same with deep_pixel_encoding "ros16".
std::shared_ptr<LumoCameraNode> g_camera_ros16;

std::shared_ptr<LumoCameraNode> idle_camera()
{
  return g_camera;
}

void set_counters(benchmark::State & state, const lumo_bench::FrameSize & size)
{
  state.SetLabel(size.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size.frame_bytes()));
  state.counters["frame_bytes"] = static_cast<double>(size.frame_bytes());
}

// One allocation and one copy of the frame's bytes: the floor of the camera path.
void BM_Baseline_AllocCopy(benchmark::State & state)
{
  const auto & size = kFrameSizes[state.range(0)];
  Frame frame(size);
  for (auto _ : state) {
    std::vector<uint8_t> copy(frame.bytes.data(), frame.bytes.data() + frame.bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, size);
}

// One copy into a buffer that is already resident: the same two buffers each
// time, which the last-level cache holds for frames smaller than it (a cached
// copy, shown beside the main-memory one).
void BM_Baseline_Memcpy(benchmark::State & state)
{
  const auto & size = kFrameSizes[state.range(0)];
  Frame frame(size);
  std::vector<uint8_t> target(frame.bytes.size(), 1);
  for (auto _ : state) {
    std::memcpy(target.data(), frame.bytes.data(), frame.bytes.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, size);
}

// One copy through main memory: the floor every ratio of the camera path is
// read against. Sources and targets rotate over pairs that together hold four
// times the last-level cache, so that each copy reads a source and writes a
// target the cache no longer holds. Each buffer begins 16 bytes past a page
// boundary, where glibc places a block it maps for itself (a frame buffer of
// the SDK's pool, a message's data): source and target share their offset in
// the page, as the camera's copy does, so no copy pays for 4 KiB aliasing of
// a target just past its source. Every page is written before the timing.
// Argument: the bytes of one copy.
void BM_Baseline_MainMemoryCopy(benchmark::State & state)
{
  const size_t bytes = static_cast<size_t>(state.range(0));
  const size_t llc = last_level_cache_bytes();
  const size_t stride = (bytes + 16 + 4095) / 4096 * 4096;
  const size_t pairs = std::max<size_t>(4, (4 * llc) / (2 * stride) + 1);
  PageBlock sources(pairs * stride);
  PageBlock targets(pairs * stride);
  if (sources.data == nullptr || targets.data == nullptr) {
    state.SkipWithError("no memory for the buffers of the main-memory copy");
    return;
  }
  for (size_t i = 0; i < pairs * stride; ++i) {
    sources.data[i] = static_cast<uint8_t>(i * 7);
  }
  std::memset(targets.data, 1, pairs * stride);
  size_t next = 0;
  for (auto _ : state) {
    uint8_t * source = sources.data + next * stride + 16;
    uint8_t * target = targets.data + next * stride + 16;
    std::memcpy(target, source, bytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    next = next + 1 == pairs ? 0 : next + 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["frame_bytes"] = static_cast<double>(bytes);
  state.counters["buffer_pairs"] = static_cast<double>(pairs);
  state.counters["last_level_cache_bytes"] = static_cast<double>(llc);
}

void image_callback_no_subscriber(benchmark::State & state, const lumo_bench::FrameSize & size)
{
  RotatingFrames frames(size.frame_bytes(), Frame(size).info);
  if (!frames.ok()) {
    state.SkipWithError("no memory for the frames");
    return;
  }
  auto camera = idle_camera();
  for (auto _ : state) {
    LumoCameraNode::ImageCallback(frames.next(), frames.info(), camera.get());
  }
  set_counters(state, size);
}

void image_callback_one_subscriber(benchmark::State & state, const lumo_bench::FrameSize & size)
{
  RotatingFrames frames(size.frame_bytes(), Frame(size).info);
  if (!frames.ok()) {
    state.SkipWithError("no memory for the frames");
    return;
  }
  auto camera = idle_camera();
  auto viewer = std::make_shared<LumoImageViewerNode>(intra_process());
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(viewer);
  lumo_bench::Spinner spinner(executor);
  for (auto _ : state) {
    LumoCameraNode::ImageCallback(frames.next(), frames.info(), camera.get());
  }
  spinner.stop();
  executor.remove_node(viewer);
  set_counters(state, size);
}

void BM_ImageCallback_NoSubscriber(benchmark::State & state)
{
  image_callback_no_subscriber(state, kFrameSizes[state.range(0)]);
}

void BM_ImageCallback_OneSubscriber(benchmark::State & state)
{
  image_callback_one_subscriber(state, kFrameSizes[state.range(0)]);
}

// A frame of 256 bytes: what the camera path costs per frame apart from the
// copy of its bytes (the message and its header, the publish, the hand-over
// to the viewer and its executor's wake-up), the cost that weighs most
// against the copy of a small frame.
constexpr lumo_bench::FrameSize kTinyFrame{"16x16 Mono8", 16, 16, "Mono8", 0x01080001, 1};

void BM_FixedCost_NoSubscriber(benchmark::State & state)
{
  image_callback_no_subscriber(state, kTinyFrame);
}

void BM_FixedCost_OneSubscriber(benchmark::State & state)
{
  image_callback_one_subscriber(state, kTinyFrame);
}

#ifdef LUMO_BENCH_CAMERA_INFO
// The camera node in the executor with the subscribers, as in a container.
// Set by the benchmark's argument: 0 no subscriber, 1 the viewer (images
// only), 2 the viewer and a camera_info subscriber.
void camera_path_in_executor(benchmark::State & state, int subscribers)
{
  const auto & size = kFrameSizes[state.range(0)];
  Frame frame(size);
  auto camera = idle_camera();
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(camera);
  std::shared_ptr<LumoImageViewerNode> viewer;
  if (subscribers >= 1) {
    viewer = std::make_shared<LumoImageViewerNode>(intra_process());
    executor.add_node(viewer);
  }
  // A consumer of the calibration as image pipelines have one: a shared
  // pointer to each camera_info, in the same executor.
  std::shared_ptr<rclcpp::Node> listener;
  rclcpp::Subscription<sensor_msgs::msg::CameraInfo>::SharedPtr info_subscription;
  uint64_t infos_received = 0;
  if (subscribers >= 2) {
    listener = std::make_shared<rclcpp::Node>("camera_info_listener", intra_process());
    info_subscription = listener->create_subscription<sensor_msgs::msg::CameraInfo>(
      "lumo_camera/camera_info", rclcpp::QoS(10),
      [&infos_received](sensor_msgs::msg::CameraInfo::ConstSharedPtr msg) {
        benchmark::DoNotOptimize(msg.get());
        ++infos_received;
      });
    executor.add_node(listener);
  }
  lumo_bench::Spinner spinner(executor);
  for (auto _ : state) {
    LumoCameraNode::ImageCallback(frame.bytes.data(), &frame.info, camera.get());
  }
  spinner.stop();
  if (listener) {
    executor.remove_node(listener);
    // 0 where the camera publishes no camera_info: tells the two builds apart.
    state.counters["camera_infos_received"] = static_cast<double>(infos_received);
  }
  if (viewer) {
    executor.remove_node(viewer);
  }
  executor.remove_node(camera);
  set_counters(state, size);
}

void BM_CameraPath_NoSubscriber(benchmark::State & state)
{
  camera_path_in_executor(state, 0);
}

void BM_CameraPath_Viewer(benchmark::State & state)
{
  camera_path_in_executor(state, 1);
}

void BM_CameraPath_ViewerAndCameraInfo(benchmark::State & state)
{
  camera_path_in_executor(state, 2);
}
#endif

void BM_Viewer_ImageCallback(benchmark::State & state)
{
  auto viewer = std::make_shared<LumoImageViewerNode>(rclcpp::NodeOptions());
  auto msg = std::make_shared<sensor_msgs::msg::Image>();
  msg->width = 1280;
  msg->height = 1024;
  msg->encoding = "mono8";
  msg->data.resize(1280 * 1024);
  for (auto _ : state) {
    viewer->image_callback(msg);
  }
}

__attribute__((noinline)) void empty_callback(sensor_msgs::msg::Image::SharedPtr msg)
{
  benchmark::DoNotOptimize(msg.get());
}

void BM_Viewer_EmptyCallback(benchmark::State & state)
{
  auto msg = std::make_shared<sensor_msgs::msg::Image>();
  msg->data.resize(1280 * 1024);
  for (auto _ : state) {
    empty_callback(msg);
  }
}

// The 12-bit formats at the largest size, for the cost of publishing them
// in ROS's 16-bit encodings against the copy of the camera's bytes that this
// replaces. Index 0 packed (two pixels in three bytes), 1 one word a pixel.
struct DeepFrame
{
  const char * name;
  int64_t code;
  uint32_t bits_per_pixel;
};
constexpr DeepFrame kDeepFrames[] = {
  {"2448x2048 Mono12Packed", 0x010C0006, 12},
  {"2448x2048 Mono12", 0x01100005, 16},
};

struct DeepFrameBytes
{
  explicit DeepFrameBytes(const DeepFrame & deep)
  : bytes(static_cast<size_t>((2448 * deep.bits_per_pixel + 7) / 8) * 2048)
  {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(i * 7);
    }
    info.width = 2448;
    info.height = 2048;
    info.pixel_type = static_cast<MvGvspPixelType>(deep.code);
    info.frame_length = static_cast<unsigned int>(bytes.size());
  }

  std::vector<unsigned char> bytes;
  MV_FRAME_OUT_INFO_EX info{};
};

void deep_frame_callback(benchmark::State & state, LumoCameraNode * camera)
{
  const DeepFrame & deep = kDeepFrames[state.range(0)];
  DeepFrameBytes frame(deep);
  RotatingFrames frames(frame.bytes.size(), frame.info);
  if (!frames.ok()) {
    state.SkipWithError("no memory for the frames");
    return;
  }
  for (auto _ : state) {
    LumoCameraNode::ImageCallback(frames.next(), frames.info(), camera);
  }
  state.SetLabel(deep.name);
  state.counters["frame_bytes"] = static_cast<double>(frame.bytes.size());
}

// The frame callback with no subscriber: the camera's bytes copied as they
// are ("camera"), or unpacked into 16-bit samples ("ros16").
void BM_DeepPixels_Camera(benchmark::State & state)
{
  deep_frame_callback(state, g_camera.get());
}

void BM_DeepPixels_Ros16(benchmark::State & state)
{
  deep_frame_callback(state, g_camera_ros16.get());
}

// The three camera-path variants are interleaved per size so that each ratio
// compares neighbours in time.
void register_camera_path()
{
  for (int i = 0; i < lumo_bench::kFrameSizeCount; ++i) {
    benchmark::RegisterBenchmark("Baseline_MainMemoryCopy", BM_Baseline_MainMemoryCopy)
    ->Arg(static_cast<int64_t>(kFrameSizes[i].frame_bytes()))->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Baseline_Memcpy", BM_Baseline_Memcpy)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Baseline_AllocCopy", BM_Baseline_AllocCopy)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ImageCallback_NoSubscriber", BM_ImageCallback_NoSubscriber)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ImageCallback_OneSubscriber", BM_ImageCallback_OneSubscriber)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("FixedCost_NoSubscriber", BM_FixedCost_NoSubscriber)
  ->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("FixedCost_OneSubscriber", BM_FixedCost_OneSubscriber)
  ->UseRealTime()->Unit(benchmark::kMicrosecond);
#ifdef LUMO_BENCH_CAMERA_INFO
  for (int i = 0; i < lumo_bench::kFrameSizeCount; ++i) {
    benchmark::RegisterBenchmark("CameraPath_NoSubscriber", BM_CameraPath_NoSubscriber)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CameraPath_Viewer", BM_CameraPath_Viewer)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
      "CameraPath_ViewerAndCameraInfo", BM_CameraPath_ViewerAndCameraInfo)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
  }
#endif
  // The floor of the ros16 path: the message's bytes (16 bits a pixel)
  // copied through main memory.
  constexpr int64_t kDeepMessageBytes = 2448 * 2048 * 2;
  benchmark::RegisterBenchmark("DeepPixels_MainMemoryCopy", BM_Baseline_MainMemoryCopy)
  ->Arg(kDeepMessageBytes)->UseRealTime()->Unit(benchmark::kMicrosecond);
  for (int i = 0; i < 2; ++i) {
    benchmark::RegisterBenchmark("DeepPixels_Camera", BM_DeepPixels_Camera)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DeepPixels_Ros16", BM_DeepPixels_Ros16)
    ->Arg(i)->UseRealTime()->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Viewer_ImageCallback", BM_Viewer_ImageCallback)->UseRealTime();
  benchmark::RegisterBenchmark("Viewer_EmptyCallback", BM_Viewer_EmptyCallback)->UseRealTime();
}

}  // namespace

int main(int argc, char ** argv)
{
  rclcpp::init(0, nullptr);
  rcutils_logging_set_output_handler(&lumo_bench::quiet_log_handler);
  register_camera_path();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    rclcpp::shutdown();
    return 1;
  }
  std::string error;
  if (!camera_sim::load_config_string("devices: []\n", &error)) {
    std::fprintf(stderr, "simulated world rejected: %s\n", error.c_str());
    rclcpp::shutdown();
    return 1;
  }
  g_camera = std::make_shared<LumoCameraNode>(intra_process());
  g_camera_ros16 = std::make_shared<LumoCameraNode>(
    intra_process().parameter_overrides({rclcpp::Parameter("deep_pixel_encoding", "ros16")}));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_camera_ros16.reset();
  g_camera.reset();
  rclcpp::shutdown();
  return 0;
}
