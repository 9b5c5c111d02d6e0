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


#include "frame_path.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "camera_texts.hpp"
#include "deep_pixels.hpp"
#include "frame_stamp.hpp"
#include "image_pipeline.hpp"
#include "pixel_formats.hpp"

namespace lumo_camera
{

namespace
{

// How one frame is published.
struct FrameLayout
{
  const PixelFormatInfo * format;  // null: a code outside the table
  uint32_t camera_step;  // bytes of a row as the camera sends it
  uint32_t step;         // bytes of a published row
  const char * encoding;
  bool to_ros16;         // a deep format, published in its ROS 16-bit encoding
};

FrameLayout frame_layout(sdk::PixelType code, uint32_t width, bool deep_as_ros16)
{
  FrameLayout layout{};
  layout.format = find_pixel_format(code);
  if (layout.format == nullptr) {
    layout.camera_step = unknown_row_length(code, width);
    layout.step = layout.camera_step;
    layout.encoding = "mono8";
    return layout;
  }
  layout.camera_step = row_length(*layout.format, width);
  layout.to_ros16 = deep_as_ros16 && layout.format->ros16_encoding != nullptr;
  if (layout.to_ros16) {
    layout.step = ros16_row_length(*layout.format, width);
    layout.encoding = layout.format->ros16_encoding;
  } else {
    layout.step = layout.camera_step;
    layout.encoding = layout.format->encoding;
  }
  return layout;
}

// The message of one frame: `bytes` of `data` (a frame of `width` x `height`
// laid out as `layout` says), unpacked into ROS's 16-bit encoding when the
// layout says so. Built on the heap so that its ownership can be handed to
// publish(): with intra-process delivery it then reaches a subscriber that
// takes ownership without a copy, and with no subscriber it is freed without
// one. A publish by reference would copy every frame once more, and the
// second frame-sized allocation per frame makes glibc return the top of the
// heap to the kernel and fault it back in at every frame.
std::unique_ptr<sensor_msgs::msg::Image> make_image(
  const rclcpp::Time & stamp, const std::string & frame_id, const unsigned char * data,
  const FrameLayout & layout, uint32_t width, uint32_t height, uint64_t bytes)
{
  auto msg = std::make_unique<sensor_msgs::msg::Image>();
  msg->header.stamp = stamp;
  msg->header.frame_id = frame_id;
  msg->height = height;
  msg->width = width;
  msg->encoding = layout.encoding;
  msg->is_bigendian = 0;
  msg->step = layout.step;
  if (layout.to_ros16) {
    msg->data.resize(static_cast<size_t>(layout.step) * height);
    unpack_to_ros16(*layout.format, data, width, height, msg->data.data());
  } else {
    // assign() over a byte range allocates once and copies once; resize()
    // followed by a copy would write every byte twice.
    msg->data.assign(data, data + bytes);
  }
  return msg;
}

}  // namespace

ImagePublisherPtr make_image_publisher(rclcpp::Node & node)
{
  // Keep-last 100, reliable. Across processes the middleware's writer history
  // holds the last that many frames, so the history policy, depth and
  // reliability may be overridden at start-up through rclcpp's read-only
  // parameters, e.g.
  // "qos_overrides./lumo_camera/image_raw.publisher.depth". An override that
  // cannot be used is logged and the topic keeps its own QoS.
  rclcpp::PublisherOptions image_options;
  // No QoS event callbacks: with one, the executor's wait reads the writer's
  // status under the writer's lock, which Cyclone DDS holds while a write
  // waits for a slow reader, and every callback of the executor would wait
  // with it.
  image_options.use_default_callbacks = false;
  image_options.qos_overriding_options = rclcpp::QosOverridingOptions::with_default_policies(
    [](const rclcpp::QoS & qos) {
      rclcpp::QosCallbackResult result;
      result.successful = qos.history() != rclcpp::HistoryPolicy::KeepLast || qos.depth() > 0;
      if (!result.successful) {
        result.reason = "a keep-last history needs a depth of at least 1";
      }
      return result;
    });
  try {
    return node.create_publisher<sensor_msgs::msg::Image, std::allocator<void>, ImagePublisher>(
      "lumo_camera/image_raw", rclcpp::QoS(100), image_options);
  } catch (const std::exception & e) {
    RCLCPP_ERROR(
      node.get_logger(), "Unusable QoS override of lumo_camera/image_raw (%s): publishing with "
      "keep-last 100, reliable", e.what());
    return node.create_publisher<sensor_msgs::msg::Image, std::allocator<void>, ImagePublisher>(
      "lumo_camera/image_raw", rclcpp::QoS(100));
  }
}

FramePath::FramePath(
  rclcpp::Node & node, ImageSender & sender, ImagePipeline * pipeline,
  const std::string & frame_id, bool deep_as_ros16, FrameStamp & stamp)
: logger_(node.get_logger()), clock_(node.get_clock()), sender_(sender),
  pipeline_(pipeline), stamp_(stamp), frame_id_(frame_id), deep_as_ros16_(deep_as_ros16)
{
}

void FramePath::on_frame(const unsigned char * data, const sdk::FrameInfo & info) noexcept
{
  const sdk::PixelType pixel_type = sdk::frame_pixel_type(info);
  const uint32_t width = sdk::frame_width(info);
  const uint32_t height = sdk::frame_height(info);
  const uint32_t length = sdk::frame_length(info);
  accounting_.frame_number(sdk::frame_number(info));
  if (width == 0 || height == 0) {
    drop_empty(width, height, pixel_type);
    return;
  }
  const FrameLayout layout = frame_layout(pixel_type, width, deep_as_ros16_);
  // A consumer reads step x height bytes: a shorter frame would make it read
  // past the end of the data, so it is dropped; a longer one (chunk data
  // after the image, for one) is published without its trailing bytes, so
  // that data and step x height agree. 64 bits: step x height can exceed 32
  // bits.
  const uint64_t needed = static_cast<uint64_t>(layout.camera_step) * height;
  if (length < needed) {
    drop_malformed(length, width, height, pixel_type, needed, layout.camera_step);
    return;
  }
  if (length > needed) {
    accounting_.frame_trimmed();
  }
  warn_about_format(pixel_type, layout.format);
  // Nothing may leave this function into the SDK's grab thread: a failure to
  // build or publish the message drops this frame and is logged, at most once
  // a second so that a failing publisher cannot flood the log.
  try {
    const rclcpp::Time arrival = clock_->now();
    const rclcpp::Time stamp(
      stamp_.stamp(info, arrival.nanoseconds()), arrival.get_clock_type());
    publish(make_image(stamp, frame_id_, data, layout, width, height, needed));
  } catch (const std::exception & e) {
    log_dropped(e.what());
  } catch (...) {
    log_dropped(nullptr);
  }
}

void FramePath::publish(std::unique_ptr<sensor_msgs::msg::Image> msg)
{
  if (pipeline_ != nullptr) {
    pipeline_->on_image(*msg);
  }
  sender_.publish(std::move(msg));
  ++published_;
}

void FramePath::drop_malformed(
  uint32_t length, uint32_t width, uint32_t height, sdk::PixelType pixel_type, uint64_t needed,
  uint32_t step) noexcept
{
  ++dropped_malformed_;
  try {
    RCLCPP_WARN_THROTTLE(
      logger_, *clock_, 1000,
      "Dropped a malformed frame: %u bytes, %ux%u pixel type 0x%08llx needs %llu "
      "(%u bytes per row)", length, width, height,
      static_cast<unsigned long long>(pixel_type),  // NOLINT(runtime/int): matches "%llx"
      static_cast<unsigned long long>(needed), step);  // NOLINT(runtime/int)
  } catch (...) {
  }
}

void FramePath::drop_empty(uint32_t width, uint32_t height, sdk::PixelType pixel_type) noexcept
{
  ++dropped_malformed_;
  try {
    RCLCPP_WARN_THROTTLE(
      logger_, *clock_, 1000,
      "Dropped a malformed frame: %ux%u pixels of pixel type 0x%08llx (an image has at least one "
      "row and one column)", width, height,
      static_cast<unsigned long long>(pixel_type));  // NOLINT(runtime/int): matches "%llx"
  } catch (...) {
  }
}

void FramePath::drop_missing() noexcept
{
  ++dropped_malformed_;
  try {
    RCLCPP_WARN_THROTTLE(
      logger_, *clock_, 1000,
      "Dropped a malformed frame: the SDK gave no image data or no frame information");
  } catch (...) {
  }
}

void FramePath::log_dropped(const char * what) noexcept
{
  try {
    if (what != nullptr) {
      RCLCPP_ERROR_THROTTLE(logger_, *clock_, 1000, "Dropped a frame: %s", what);
    } else {
      RCLCPP_ERROR_THROTTLE(logger_, *clock_, 1000, "Dropped a frame: unknown error");
    }
  } catch (...) {
  }
}

void FramePath::warn_about_format(
  sdk::PixelType pixel_type, const PixelFormatInfo * format) noexcept
{
  const bool changed = accounting_.pixel_type_changed(pixel_type);
  try {
    if (format == nullptr) {
      // Once a second at most, with the number of such frames: a camera
      // streaming an unknown format would otherwise log every frame.
      const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
      const uint64_t frames = accounting_.unknown_pixel_type(now_ns);
      std::string count;
      if (frames > 1) {
        count = lumo_camera::format(
          " (%llu frames since the last warning)",
          static_cast<unsigned long long>(frames));  // NOLINT(runtime/int): matches "%llu"
      }
      if (frames > 0) {
        // The node's logger: with several cameras, the line says which.
        RCLCPP_WARN(
          logger_, "Unknown pixel type: %ld, defaulting to mono8%s",
          static_cast<long>(pixel_type), count.c_str());  // NOLINT(runtime/int): matches "%ld"
      }
    } else if (changed && format->ros16_encoding != nullptr && !deep_as_ros16_) {
      RCLCPP_WARN(
        logger_, "%s is published as \"%s\", which is no ROS image encoding: image_proc "
        "and compressed image_transport abort on it. Start the camera with "
        "deep_pixel_encoding ros16 to publish it as \"%s\"", format->name, format->encoding,
        format->ros16_encoding);
    }
  } catch (...) {
  }
}

}  // namespace lumo_camera
