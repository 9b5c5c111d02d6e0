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

// The camera beside a peer: one process hosting, as a container does (one
// single-threaded executor, intra-process on), the viewer component and one
// source of images on "lumo_camera/image_raw":
//   --source camera           the camera component on the simulated camera;
//   --source image_publisher  ROS's image_publisher component publishing the
//                             image file IMAGE at the same rate;
//   --source sdk              the simulated SDK alone, set up as the camera
//                             component sets it up, streaming to an image
//                             callback that only counts: what the SDK's own
//                             threads cost, with the viewer idle.
// image_publisher is loaded from its library through its component factory,
// as component_container loads it. Its component declares no "filename"
// (its executable declares it after construction, and the component loads
// the file from its parameter callback), so the node is created accepting
// undeclared parameters and "filename" is then set through its parameter
// service, which runs the same callback.
//
//   lumo_bench_peer --source camera|image_publisher|sdk --size 0..3 --fps R
//                   [--seconds S] [--warmup W] [--image FILE]
//
// Both publish BGR8 (image_publisher always publishes "bgr8"). Before the
// warm-up one subscription checks that the first image has the size and
// encoding asked, and is removed. Prints one line of JSON: the frames the
// viewer counted in the window (from its own rate lines, caught by an rcutils
// output handler), the delivered rate, the process's CPU per second, per
// delivered frame and per delivered MB, and its page faults per delivered
// frame.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MvCameraControl.h"
#include "ament_index_cpp/get_resource.hpp"
#include "bench_support.hpp"
#include "camera_world.hpp"
#include "class_loader/class_loader.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "lumo_camera/lumo_image_viewer_node.hpp"
#include "rclcpp/rclcpp.hpp"
#include "rclcpp_components/node_factory.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr lumo_bench::FrameSize kSizes[] = {
  {"640x480 BGR8", 640, 480, "BGR8Packed", 0x02180015, 3},
  {"1280x1024 BGR8", 1280, 1024, "BGR8Packed", 0x02180015, 3},
  {"1920x1080 BGR8", 1920, 1080, "BGR8Packed", 0x02180015, 3},
  {"2448x2048 BGR8", 2448, 2048, "BGR8Packed", 0x02180015, 3},
};
constexpr int kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

// The viewer's rate lines: log time (ns since the epoch), frames, seconds.
struct RateLine
{
  int64_t at_ns;
  int64_t frames;
  double seconds;
};
std::mutex g_lines_mutex;
std::vector<RateLine> g_lines;
std::atomic<int> g_warnings{0};

void capture_handler(
  const rcutils_log_location_t *, int severity, const char *,
  rcutils_time_point_value_t timestamp, const char * format, va_list * args)
{
  if (severity >= RCUTILS_LOG_SEVERITY_WARN) {
    g_warnings.fetch_add(1);
  }
  int64_t frames = 0;
  double seconds = 0.0;
  if (lumo_bench::viewer_rate_line(format, args, frames, seconds)) {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    g_lines.push_back({timestamp, frames, seconds});
  }
}

// Page faults served without I/O, the whole process: with frames larger than
// glibc's mmap threshold, every fresh frame-sized allocation faults in its
// pages one by one.
int64_t minor_faults()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int64_t system_now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::system_clock::now().time_since_epoch()).count();
}

// image_publisher's component, made by its factory from the library the
// ament index names for it; the loader must outlive the node.
struct LoadedComponent
{
  std::unique_ptr<class_loader::ClassLoader> loader;
  rclcpp_components::NodeInstanceWrapper node;
};

bool load_image_publisher(
  const rclcpp::NodeOptions & options, LoadedComponent & out, std::string & error)
{
  std::string content;
  std::string prefix;
  if (!ament_index_cpp::get_resource("rclcpp_components", "image_publisher", content, &prefix)) {
    error = "image_publisher is not in the ament index (is ROS's image_publisher installed?)";
    return false;
  }
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    const auto separator = line.find(';');
    if (separator == std::string::npos ||
      line.compare(0, separator, "image_publisher::ImagePublisher") != 0)
    {
      continue;
    }
    out.loader = std::make_unique<class_loader::ClassLoader>(
      prefix + "/" + line.substr(separator + 1));
    auto factory = out.loader->createInstance<rclcpp_components::NodeFactory>(
      "rclcpp_components::NodeFactoryTemplate<image_publisher::ImagePublisher>");
    out.node = factory->create_node_instance(options);
    return true;
  }
  error = "the ament index lists no image_publisher::ImagePublisher";
  return false;
}

// Sets image_publisher's "filename" through its parameter service.
bool set_filename(
  rclcpp::Executor & executor, const std::string & node_name, const std::string & image,
  std::string & error)
{
  auto client_node = std::make_shared<rclcpp::Node>("bench_peer_parameters");
  executor.add_node(client_node);
  auto client = std::make_shared<rclcpp::AsyncParametersClient>(client_node, node_name);
  bool ok = false;
  if (!client->wait_for_service(std::chrono::seconds(10))) {
    error = "image_publisher's parameter service did not come up";
  } else {
    auto future = client->set_parameters({rclcpp::Parameter("filename", image)});
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      error = "setting image_publisher's filename timed out";
    } else if (future.get().empty() || !future.get()[0].successful) {
      error = "image_publisher refused its filename";
    } else {
      ok = true;
    }
  }
  client.reset();
  executor.remove_node(client_node);
  return ok;
}

// Waits for the first image on the topic; true when it has `size` in "bgr8".
bool first_image_matches(
  rclcpp::Executor & executor, const lumo_bench::FrameSize & size, std::string & error)
{
  auto node = std::make_shared<rclcpp::Node>(
    "bench_peer_check", rclcpp::NodeOptions().use_intra_process_comms(true));
  // Shared with the callback: remove_node() does not wait for a callback the
  // executor is running at that moment, so the callback must not refer to
  // this function's locals.
  struct Seen
  {
    std::promise<std::string> first;
    std::atomic<bool> done{false};
  };
  auto seen = std::make_shared<Seen>();
  auto future = seen->first.get_future();
  auto subscription = node->create_subscription<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(1),
    [seen](sensor_msgs::msg::Image::ConstSharedPtr msg) {
      if (!seen->done.exchange(true)) {
        seen->first.set_value(
          std::to_string(msg->width) + "x" + std::to_string(msg->height) + " " + msg->encoding);
      }
    });
  executor.add_node(node);
  const bool arrived = future.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  executor.remove_node(node);
  const std::string want =
    std::to_string(size.width) + "x" + std::to_string(size.height) + " bgr8";
  if (!arrived) {
    error = "no image arrived within 15 s";
    return false;
  }
  const std::string got = future.get();
  if (got != want) {
    error = "the first image was " + got + ", not " + want;
    return false;
  }
  return true;
}

// The simulated SDK streaming on its own: the first camera listed, opened
// and configured with the calls and values the camera component uses, its
// frames counted and the first one's geometry and pixel type kept.
class SdkAlone
{
public:
  bool start(const lumo_bench::FrameSize & size, double fps, std::string & error)
  {
    MV_DEVICE_INFO_LIST list{};
    const float exposure = static_cast<float>(std::min(1000.0, 0.5e6 / fps));
    const struct
    {
      const char * what;
      std::function<int()> call;
    } steps[] = {
      {"Initialize", [] {return MV_CC_Initialize();}},
      {"EnumDevices", [&] {
          const int ret = MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list);
          return ret != MV_OK ? ret : list.device_count == 0 ? -1 : MV_OK;
        }},
      {"CreateHandle", [&] {return MV_CC_CreateHandle(&handle_, list.devices[0]);}},
      {"OpenDevice", [&] {return MV_CC_OpenDevice(handle_, MV_ACCESS_EXCLUSIVE, 0);}},
      {"TriggerMode", [&] {return MV_CC_SetEnumValue(handle_, "TriggerMode", 0);}},
      {"PixelFormat", [&] {
          return MV_CC_SetEnumValueByString(handle_, "PixelFormat", size.pixel_format);
        }},
      {"ExposureTime", [&] {return MV_CC_SetFloatValue(handle_, "ExposureTime", exposure);}},
      {"AcquisitionFrameRateEnable", [&] {
          return MV_CC_SetBoolValue(handle_, "AcquisitionFrameRateEnable", true);
        }},
      {"AcquisitionFrameRate", [&] {
          return MV_CC_SetFloatValue(handle_, "AcquisitionFrameRate", static_cast<float>(fps));
        }},
      {"ImageNodeNum", [&] {return MV_CC_SetImageNodeNum(handle_, 10);}},
      {"RegisterImageCallBackEx", [&] {
          return MV_CC_RegisterImageCallBackEx(handle_, &SdkAlone::on_frame, this);
        }},
      {"StartGrabbing", [&] {return MV_CC_StartGrabbing(handle_);}},
    };
    for (const auto & step : steps) {
      const int ret = step.call();
      if (ret != MV_OK) {
        error = std::string("the simulated SDK refused ") + step.what + ": " +
          std::to_string(ret);
        return false;
      }
    }
    return true;
  }

  void stop()
  {
    if (handle_ != nullptr) {
      MV_CC_StopGrabbing(handle_);
      MV_CC_CloseDevice(handle_);
      MV_CC_DestroyHandle(handle_);
      handle_ = nullptr;
    }
  }

  ~SdkAlone() {stop();}

  int64_t frames() const {return frames_.load();}

  // "WIDTHxHEIGHT" of the first frame, or "" before it; true when its pixel
  // type is `pixel_type`.
  std::string first(int64_t pixel_type, bool & type_matches) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    type_matches = first_type_ == pixel_type;
    return first_;
  }

private:
  // The first frame's geometry is stored before the count shows the frame,
  // so that whoever sees a frame counted also sees what it was. Frames come
  // from the SDK's one grab thread, so only the first takes the lock.
  static void on_frame(unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user)
  {
    auto * self = static_cast<SdkAlone *>(user);
    if (self->frames_.load() == 0 && info != nullptr) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->first_ = std::to_string(info->width) + "x" + std::to_string(info->height);
      self->first_type_ = info->pixel_type;
    }
    self->frames_.fetch_add(1);
  }

  void * handle_ = nullptr;
  std::atomic<int64_t> frames_{0};
  mutable std::mutex mutex_;
  std::string first_;
  int64_t first_type_ = 0;
};

int usage()
{
  std::fprintf(
    stderr, "usage: lumo_bench_peer --source camera|image_publisher|sdk --size 0..%d --fps R"
    " [--seconds S] [--warmup W] [--image FILE]\n", kSizeCount - 1);
  return 2;
}

}  // namespace

int main(int argc, char ** argv)
{
  std::string source;
  std::string image;
  int size_index = -1;
  double fps = 0.0;
  double seconds = 10.0;
  double warmup = 2.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--source") {
      source = argv[i + 1];
    } else if (arg == "--size") {
      size_index = std::atoi(argv[i + 1]);
    } else if (arg == "--fps") {
      fps = std::atof(argv[i + 1]);
    } else if (arg == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (arg == "--warmup") {
      warmup = std::atof(argv[i + 1]);
    } else if (arg == "--image") {
      image = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0 || size_index < 0 || size_index >= kSizeCount || !(fps > 0.0) ||
    !(seconds > 0.0) || !(warmup >= 0.0) ||
    (source != "camera" && source != "sdk" && !(source == "image_publisher" && !image.empty())))
  {
    return usage();
  }
  const lumo_bench::FrameSize & size = kSizes[size_index];
  if (source != "image_publisher" && !lumo_bench::load_camera_world(size, fps)) {
    return 1;
  }

  rclcpp::init(0, nullptr);
  rcutils_logging_set_output_handler(&capture_handler);
  rclcpp::executors::SingleThreadedExecutor executor;
  auto viewer = std::make_shared<LumoImageViewerNode>(
    rclcpp::NodeOptions().use_intra_process_comms(true));
  executor.add_node(viewer);
  lumo_bench::Spinner spinner(executor);

  std::string error;
  std::shared_ptr<LumoCameraNode> camera;
  LoadedComponent peer;
  SdkAlone sdk;
  // A failure stops the executor before the nodes go: image_publisher's
  // library is unloaded with its node, and no callback of it may still run.
  auto fail = [&spinner](const std::string & what) {
      std::fprintf(stderr, "lumo_bench_peer: %s\n", what.c_str());
      spinner.stop();
      return 1;
    };
  if (source == "sdk") {
    if (!sdk.start(size, fps, error)) {
      return fail(error);
    }
  } else if (source == "camera") {
    camera = std::make_shared<LumoCameraNode>(lumo_bench::camera_options(size, fps));
    executor.add_node(camera);
  } else {
    auto options = rclcpp::NodeOptions()
      .use_intra_process_comms(true)
      .allow_undeclared_parameters(true)
      .arguments(
      {"--ros-args", "-r", "__node:=bench_image_publisher",
        "-r", "image_raw:=lumo_camera/image_raw"});
    options.append_parameter_override("publish_rate", fps);
    if (!load_image_publisher(options, peer, error)) {
      return fail(error);
    }
    executor.add_node(peer.node.get_node_base_interface());
    if (!set_filename(executor, "bench_image_publisher", image, error)) {
      return fail(error);
    }
  }
  if (source == "sdk") {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (sdk.frames() == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool type_matches = false;
    const std::string first = sdk.first(size.pixel_type, type_matches);
    const std::string want = std::to_string(size.width) + "x" + std::to_string(size.height);
    if (first != want || !type_matches) {
      return fail(
        "sdk: the first frame was '" + first + "'" +
        (type_matches ? "" : " of another pixel type") + ", not " + want + " " +
        size.pixel_format);
    }
  } else if (!first_image_matches(executor, size, error)) {
    return fail(source + ": " + error);
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  const int64_t window_start = system_now_ns();
  const int64_t faults0 = minor_faults();
  const int64_t sdk_frames0 = sdk.frames();
  const double cpu0 = lumo_bench::cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = lumo_bench::cpu_seconds();
  const int64_t faults1 = minor_faults();
  const int64_t sdk_frames1 = sdk.frames();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const int64_t window_end = system_now_ns();

  spinner.stop();
  sdk.stop();
  if (camera) {
    executor.remove_node(camera);
    camera.reset();
  } else if (source == "image_publisher") {
    executor.remove_node(peer.node.get_node_base_interface());
    peer.node = rclcpp_components::NodeInstanceWrapper();
  }
  executor.remove_node(viewer);
  viewer.reset();
  rclcpp::shutdown();

  // The viewer's lines inside the window: each counts the frames of the
  // interval that ends at its log time.
  int64_t frames = 0;
  double counted_seconds = 0.0;
  {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    for (const RateLine & line : g_lines) {
      if (line.at_ns - static_cast<int64_t>(line.seconds * 1e9) >= window_start &&
        line.at_ns <= window_end)
      {
        frames += line.frames;
        counted_seconds += line.seconds;
      }
    }
  }
  if (source == "sdk") {
    // Nothing reaches the viewer: the frames are the callback's.
    frames = sdk_frames1 - sdk_frames0;
    counted_seconds = wall;
  }
  const double cpu_cores = (cpu1 - cpu0) / wall;
  const double delivered_fps = counted_seconds > 0.0 ? frames / counted_seconds : 0.0;
  const double frame_mb = static_cast<double>(size.frame_bytes()) / 1e6;
  const double per_frame_us = delivered_fps > 0.0 ? cpu_cores * 1e6 / delivered_fps : -1.0;
  std::printf(
    "{\"source\": \"%s\", \"size\": \"%s\", \"frame_bytes\": %zu, \"fps_requested\": %.1f, "
    "\"seconds\": %.2f, \"frames\": %lld, \"counted_seconds\": %.2f, \"delivered_fps\": %.1f, "
    "\"cpu_cores\": %.4f, \"cpu_us_per_frame\": %.1f, \"cpu_us_per_mb\": %.1f, "
    "\"page_faults_per_frame\": %.1f, \"warnings\": %d}\n",
    source.c_str(), size.name, size.frame_bytes(), fps, wall,
    static_cast<long long>(frames), counted_seconds, delivered_fps,  // NOLINT(runtime/int)
    cpu_cores, per_frame_us, per_frame_us > 0.0 ? per_frame_us / frame_mb : -1.0,
    delivered_fps > 0.0 ? static_cast<double>(faults1 - faults0) / wall / delivered_fps : -1.0,
    g_warnings.load());
  return counted_seconds > 0.0 ? 0 : 3;
}
