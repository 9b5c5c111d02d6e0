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


#ifndef FRAME_PATH_HPP_
#define FRAME_PATH_HPP_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "frame_accounting.hpp"
#include "image_sender.hpp"
#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace lumo_camera
{

class FrameStamp;
class ImagePipeline;
struct PixelFormatInfo;

// The image publisher, keep-last 100 and reliable, whose QoS can be
// overridden at start-up.
ImagePublisherPtr make_image_publisher(rclcpp::Node & node);

// From an SDK frame to a published sensor_msgs/Image: the frame's layout and
// encoding, the checks of its length, one allocation and one copy (or the
// unpack into ROS's 16-bit encodings), camera_info through the image
// pipeline, the publish (through the image sender: this process's
// subscribers at once, the middleware on the sender's thread), and the
// accounting of what was published, dropped and lost. Entered by the SDK's
// grab thread (on_frame), and by the executor for its counters. No lock: the
// counters are atomics, the rest is fixed before the first frame can come.
class FramePath
{
public:
  // `pipeline` may be null; it, `sender` and `stamp` outlive this object.
  FramePath(
    rclcpp::Node & node, ImageSender & sender, ImagePipeline * pipeline,
    const std::string & frame_id, bool deep_as_ros16, FrameStamp & stamp);

  // One frame of the SDK. Never throws into the grab thread.
  void on_frame(const unsigned char * data, const sdk::FrameInfo & info) noexcept;
  // A callback without the frame's data or its information: counted and
  // logged (at most once a second) as a malformed frame.
  void drop_missing() noexcept;

  uint64_t published() const {return published_;}
  uint64_t dropped_malformed() const {return dropped_malformed_;}
  uint64_t lost() const {return accounting_.lost_total();}
  uint64_t trimmed() const {return accounting_.trimmed();}
  // Frames lost since the previous call.
  uint64_t take_lost() {return accounting_.take_lost();}

private:
  void publish(std::unique_ptr<sensor_msgs::msg::Image> msg);
  // Counts and logs (at most once a second) a frame of no row or no column.
  void drop_empty(uint32_t width, uint32_t height, sdk::PixelType pixel_type) noexcept;
  // Counts and logs (at most once a second) a frame shorter than its size
  // and format need.
  void drop_malformed(
    uint32_t length, uint32_t width, uint32_t height, sdk::PixelType pixel_type,
    uint64_t needed, uint32_t step) noexcept;
  // Logs (at most once a second) a frame dropped because building or
  // publishing it threw `what` (null: not a std::exception).
  void log_dropped(const char * what) noexcept;
  // Warns about a frame's pixel format: a code outside the table (at most
  // once a second, with a count), and a format published in an encoding that
  // is no ROS image encoding (once each time the format changes).
  void warn_about_format(sdk::PixelType pixel_type, const PixelFormatInfo * format) noexcept;

  const rclcpp::Logger logger_;
  const rclcpp::Clock::SharedPtr clock_;
  ImageSender & sender_;
  ImagePipeline * const pipeline_;
  FrameStamp & stamp_;
  const std::string frame_id_;
  // The 10- and 12-bit formats are published in ROS's 16-bit encodings.
  const bool deep_as_ros16_;
  FrameAccounting accounting_;
  std::atomic<uint64_t> published_{0};
  std::atomic<uint64_t> dropped_malformed_{0};
};

}  // namespace lumo_camera

#endif  // FRAME_PATH_HPP_
