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

// A program of a package downstream of lumo_camera: it creates a
// LumoCameraNode and a LumoImageViewerNode itself (manual composition, no
// component container) and a subscription of its own to
// "lumo_camera/image_raw", all in one executor, and waits for frames.
//
//   lumo_camera_downstream [--frames N] [--timeout SECONDS] [--size WIDTHxHEIGHT]
//                          [--encoding ENCODING]
//
// Exits 0 once the subscription has received N frames (default 20) within
// SECONDS (default 30), each with as many bytes as its height and row length
// say, the first of the size and encoding given (when given); 1 otherwise, 2
// for bad arguments. Prints what it received either way.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "lumo_camera/lumo_image_viewer_node.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace
{

struct Options
{
  int frames = 20;
  double timeout_s = 30.0;
  int width = 0;    // 0: any
  int height = 0;
  std::string encoding;  // empty: any
};

bool parse_options(const std::vector<std::string> & args, Options & options)
{
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string & arg = args[i];
    if (i + 1 >= args.size()) {
      return false;
    }
    const std::string & value = args[++i];
    char * end = nullptr;
    if (arg == "--frames") {
      options.frames = static_cast<int>(std::strtol(value.c_str(), &end, 10));
      if (*end != '\0' || options.frames < 1) {return false;}
    } else if (arg == "--timeout") {
      options.timeout_s = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(options.timeout_s > 0.0)) {return false;}
    } else if (arg == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &options.width, &options.height) != 2 ||
        options.width < 1 || options.height < 1)
      {
        return false;
      }
    } else if (arg == "--encoding") {
      options.encoding = value;
    } else {
      return false;
    }
  }
  return true;
}

// What the subscription saw. Written by its callback and read after the
// executor stopped; both on this thread (single-threaded executor).
struct Received
{
  int frames = 0;
  int malformed = 0;   // data size other than height * step, or step < width
  sensor_msgs::msg::Image first;  // without its data
  std::chrono::steady_clock::time_point first_at;
};

}  // namespace

int main(int argc, char ** argv)
{
  // Line by line, so that its report and the nodes' log lines (stderr) come
  // out in the order they were written, also into a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> args = rclcpp::init_and_remove_ros_arguments(argc, argv);
  Options options;
  if (!parse_options(args, options)) {
    std::fprintf(
      stderr, "usage: lumo_camera_downstream [--frames N] [--timeout SECONDS] "
      "[--size WIDTHxHEIGHT] [--encoding ENCODING]\n");
    rclcpp::shutdown();
    return 2;
  }

  // Intra-process delivery between the nodes of this process, as in the
  // package's launch file. The camera runs fast, so that the frames come soon.
  rclcpp::NodeOptions camera_options;
  camera_options.use_intra_process_comms(true);
  camera_options.parameter_overrides().emplace_back("frame_rate", 200.0);
  camera_options.parameter_overrides().emplace_back("exposure_time", 1000.0);
  auto camera = std::make_shared<LumoCameraNode>(camera_options);
  auto viewer = std::make_shared<LumoImageViewerNode>(
    rclcpp::NodeOptions().use_intra_process_comms(true));
  auto listener = std::make_shared<rclcpp::Node>(
    "lumo_camera_downstream", rclcpp::NodeOptions().use_intra_process_comms(true));

  Received received;
  std::promise<void> enough;
  auto subscription = listener->create_subscription<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(10),
    [&](sensor_msgs::msg::Image::ConstSharedPtr image) {
      if (received.frames == 0) {
        received.first.header = image->header;
        received.first.width = image->width;
        received.first.height = image->height;
        received.first.encoding = image->encoding;
        received.first.step = image->step;
        received.first_at = std::chrono::steady_clock::now();
      }
      if (image->step < image->width ||
      image->data.size() != static_cast<size_t>(image->height) * image->step)
      {
        ++received.malformed;
      }
      if (++received.frames == options.frames) {
        enough.set_value();
      }
    });

  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(camera);
  executor.add_node(viewer);
  executor.add_node(listener);
  const auto result = executor.spin_until_future_complete(
    enough.get_future(), std::chrono::duration<double>(options.timeout_s));
  const double elapsed_s =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  executor.remove_node(listener);
  executor.remove_node(viewer);
  executor.remove_node(camera);

  std::printf(
    "lumo_camera_downstream: received %d frames on %s in %.2f s (wanted %d within %g s)\n",
    received.frames, subscription->get_topic_name(), elapsed_s, options.frames,
    options.timeout_s);
  std::vector<std::string> faults;
  if (result != rclcpp::FutureReturnCode::SUCCESS) {
    faults.push_back("too few frames");
  }
  if (received.frames > 0) {
    const auto & first = received.first;
    std::printf(
      "lumo_camera_downstream: first frame %ux%u %s, row length %u, frame_id '%s', "
      "%.2f s after the program started\n", first.width, first.height, first.encoding.c_str(),
      first.step, first.header.frame_id.c_str(),
      std::chrono::duration<double>(received.first_at - start).count());
    if (options.width != 0 &&
      (first.width != static_cast<uint32_t>(options.width) ||
      first.height != static_cast<uint32_t>(options.height)))
    {
      faults.push_back(
        "size is not " + std::to_string(options.width) + "x" +
        std::to_string(options.height));
    }
    if (!options.encoding.empty() && first.encoding != options.encoding) {
      faults.push_back("encoding is not " + options.encoding);
    }
  }
  if (received.malformed > 0) {
    faults.push_back(
      std::to_string(received.malformed) +
      " frames with a data size other than height * row length");
  }

  subscription.reset();
  listener.reset();
  viewer.reset();
  camera.reset();
  rclcpp::shutdown();

  if (!faults.empty()) {
    std::string text;
    for (const auto & fault : faults) {
      text += (text.empty() ? "" : "; ") + fault;
    }
    std::printf("lumo_camera_downstream: FAIL: %s\n", text.c_str());
    return 1;
  }
  std::printf("lumo_camera_downstream: PASS\n");
  return 0;
}
