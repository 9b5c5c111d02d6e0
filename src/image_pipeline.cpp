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

#include "image_pipeline.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "calibration_store.hpp"
#include "camera_diagnostics.hpp"
#include "sensor_msgs/msg/camera_info.hpp"
#include "sensor_msgs/srv/set_camera_info.hpp"
#include "sensor_window.hpp"

namespace lumo_camera
{
namespace
{

using sensor_msgs::msg::CameraInfo;
using sensor_msgs::srv::SetCameraInfo;

// Beside the camera's topics (lumo_camera/image_raw, lumo_camera/camera_info),
// resolved as they are, so that one namespace or remapping moves all three.
const char * const kSetCameraInfo = "lumo_camera/set_camera_info";

constexpr auto kSubscriberCheckPeriod = std::chrono::milliseconds(100);

// The camera_info beside every image, and the wiring of the parts: the
// sensor window (features), the calibration store (camera_info_url and
// set_camera_info) and the diagnostics. on_image runs on the SDK's grab
// thread (or whichever thread delivers frames), feature_set on any thread,
// load_calibration once before the first frame, the service on the executor.
// Its own lock is mismatch_mutex_, a leaf taken on the grab thread only to
// warn once per size pair; the parts lock for themselves.
class RosImagePipeline : public ImagePipeline
{
public:
  RosImagePipeline(
    rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status)
  : node_(node), calibration_(node, window_)
  {
    info_publisher_ =
      node.create_publisher<CameraInfo>("lumo_camera/camera_info", rclcpp::QoS(100));
    // Answered from load_calibration on (the node joins an executor after it).
    service_ = node.create_service<SetCameraInfo>(
      kSetCameraInfo,
      [this](
        const std::shared_ptr<SetCameraInfo::Request> request,
        std::shared_ptr<SetCameraInfo::Response> response) {
        calibration_.set_camera_info(*request, *response);
      });
    diagnostics_ = std::make_unique<CameraDiagnostics>(node, sdk_kind, std::move(status));
  }

  void load_calibration() override
  {
    calibration_.load();
  }

  void on_image(const sensor_msgs::msg::Image & image) noexcept override
  {
    try {
      publish_info(image);
    } catch (const std::exception & e) {
      // Nothing may leave into the SDK's grab thread, not even from logging.
      try {
        RCLCPP_ERROR_THROTTLE(
          node_.get_logger(), *node_.get_clock(), 1000, "Failed to publish camera_info: %s",
          e.what());
      } catch (...) {
      }
    } catch (...) {
    }
  }

  void feature_set(const std::string & name, const rclcpp::ParameterValue & value) noexcept override
  {
    if (name == "TriggerMode" && value.get_type() == rclcpp::ParameterType::PARAMETER_STRING) {
      diagnostics_->set_triggered(value.get<std::string>() != "Off");
      return;
    }
    window_.feature_set(name, value);
  }

private:
  void publish_info(const sensor_msgs::msg::Image & image)
  {
    calibration_.image_seen(image.width, image.height);
    if (!info_wanted()) {
      return;
    }
    const ImageGeometry geometry = window_.geometry();
    const std::shared_ptr<const CameraInfo> calibration = calibration_.calibration();
    auto info = std::make_unique<CameraInfo>();
    const bool described = geometry.known() &&
      (!geometry.windowed() || fill_window(*info, image, geometry, calibration.get()));
    if (!described) {
      warn_withheld();
      return;
    }
    withheld_warned_.store(false, std::memory_order_relaxed);
    if (!geometry.windowed()) {
      fill_whole(*info, image, calibration.get());
    }
    info->header = image.header;
    info_publisher_->publish(std::move(info));
  }

  // True when camera_info has a subscriber (grab thread). Nobody may want
  // it: publishing it then would cost a small image's path about a tenth
  // more, mostly in the middleware's matched-reader count that every publish
  // asks for. The count is asked at most every 100 ms instead, so that a new
  // subscriber gets camera_info from at most 100 ms after it subscribed.
  bool info_wanted()
  {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (now >= next_subscriber_check_.load(std::memory_order_relaxed)) {
      next_subscriber_check_.store(
        now + std::chrono::steady_clock::duration(kSubscriberCheckPeriod).count(),
        std::memory_order_relaxed);
      info_subscribed_.store(
        info_publisher_->get_subscription_count() > 0 ||
        info_publisher_->get_intra_process_subscription_count() > 0,
        std::memory_order_relaxed);
    }
    return info_subscribed_.load(std::memory_order_relaxed);
  }

  // camera_info of an image of the whole sensor, unbinned: the calibration
  // when it is of the image's size, else uncalibrated.
  void fill_whole(
    CameraInfo & info, const sensor_msgs::msg::Image & image, const CameraInfo * calibration)
  {
    if (calibration && calibration->width == image.width &&
      calibration->height == image.height)
    {
      info = *calibration;
    } else {
      if (calibration) {
        // A calibration made for another size would misplace every pixel.
        warn_size_mismatch(*calibration, image);
      }
      // Uncalibrated, as ROS defines it: zero matrices, the image's size.
      info.width = image.width;
      info.height = image.height;
    }
    // The whole image, unbinned, said as a region would be, so that every
    // camera_info's roi / binning is its image's size.
    info.binning_x = 1;
    info.binning_y = 1;
    info.roi = sensor_msgs::msg::RegionOfInterest();
    info.roi.width = image.width;
    info.roi.height = image.height;
  }

  // camera_info of an image that is a region of the sensor, binned or not
  // (REP 104): binning, and the region in full-resolution pixels (the
  // offsets and the image's size times the factors). A calibration is of
  // the full sensor, and is kept when the region lies inside it; else the
  // info is uncalibrated: zero matrices, and width and height 0, as the size
  // of the sensor is not known. False when the region is no region of any
  // sensor (the features and the images disagree).
  bool fill_window(
    CameraInfo & info, const sensor_msgs::msg::Image & image, const ImageGeometry & geometry,
    const CameraInfo * calibration)
  {
    const uint64_t bx = geometry.x.factor();
    const uint64_t by = geometry.y.factor();
    const uint64_t x = geometry.x.offset * bx;
    const uint64_t y = geometry.y.offset * by;
    const uint64_t width = image.width * bx;
    const uint64_t height = image.height * by;
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    if (x + width > kMax || y + height > kMax) {
      return false;
    }
    if (calibration && x + width <= calibration->width && y + height <= calibration->height) {
      info = *calibration;
      info.roi.do_rectify =
        !(x == 0 && y == 0 && width == calibration->width && height == calibration->height);
    } else {
      if (calibration) {
        warn_size_mismatch(
          *calibration, image, "region of " + size_text(width, height) +
          " full-resolution pixels at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
      }
      info = CameraInfo();
    }
    info.binning_x = static_cast<uint32_t>(bx);
    info.binning_y = static_cast<uint32_t>(by);
    info.roi.x_offset = static_cast<uint32_t>(x);
    info.roi.y_offset = static_cast<uint32_t>(y);
    info.roi.width = static_cast<uint32_t>(width);
    info.roi.height = static_cast<uint32_t>(height);
    return true;
  }

  // Logs once, until camera_info flows again, that it is withheld because
  // where the images lie on the sensor is not known.
  void warn_withheld()
  {
    if (withheld_warned_.exchange(true, std::memory_order_relaxed)) {
      return;
    }
    RCLCPP_ERROR(
      node_.get_logger(),
      "camera_info withheld: where the images lie on the sensor is not known (a binning "
      "changed and the camera took no offset since)");
  }

  // Warns once per (calibration size, image size) pair that the calibration
  // does not fit the images; `region` describes a window of the sensor that
  // lies outside the calibration, empty for whole-sensor images.
  void warn_size_mismatch(
    const CameraInfo & info, const sensor_msgs::msg::Image & image,
    const std::string & region = {})
  {
    std::lock_guard<std::mutex> lock(mismatch_mutex_);
    if (info.width == warned_.calibration_width && info.height == warned_.calibration_height &&
      image.width == warned_.image_width && image.height == warned_.image_height)
    {
      return;
    }
    warned_ = {info.width, info.height, image.width, image.height};
    if (region.empty()) {
      RCLCPP_WARN(
        node_.get_logger(),
        "The calibration is for %ux%u images but the camera delivers %ux%u: publishing "
        "uncalibrated camera_info", info.width, info.height, image.width, image.height);
    } else {
      RCLCPP_WARN(
        node_.get_logger(),
        "The calibration is for %ux%u images but the camera's %ux%u images are its %s: "
        "publishing uncalibrated camera_info", info.width, info.height, image.width,
        image.height, region.c_str());
    }
  }

  rclcpp::Node & node_;
  // Declared before the calibration store, which reads it.
  SensorWindow window_;
  CalibrationStore calibration_;

  rclcpp::Publisher<CameraInfo>::SharedPtr info_publisher_;
  // Whether camera_info has a subscriber, and when to ask again (steady
  // clock ticks). Atomic: frames may come from more than one thread.
  std::atomic<int64_t> next_subscriber_check_{0};
  std::atomic<bool> info_subscribed_{false};
  rclcpp::Service<SetCameraInfo>::SharedPtr service_;

  // The last size mismatch warned about (grab thread).
  struct Mismatch
  {
    uint32_t calibration_width = 0;
    uint32_t calibration_height = 0;
    uint32_t image_width = 0;
    uint32_t image_height = 0;
  };
  std::mutex mismatch_mutex_;
  Mismatch warned_;
  // camera_info is withheld and that was logged.
  std::atomic<bool> withheld_warned_{false};

  // Created last, so that its parameter follows the calibration's and its
  // updater stops first.
  std::unique_ptr<CameraDiagnostics> diagnostics_;
};

}  // namespace

std::unique_ptr<ImagePipeline> make_image_pipeline(
  rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status)
{
  return std::make_unique<RosImagePipeline>(node, sdk_kind, std::move(status));
}

}  // namespace lumo_camera
