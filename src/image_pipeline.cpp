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

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ament_index_cpp/get_package_share_directory.hpp"
#include "camera_info_manager/camera_info_manager.hpp"
#include "diagnostic_msgs/msg/diagnostic_status.hpp"
#include "diagnostic_updater/diagnostic_updater.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "sensor_msgs/msg/camera_info.hpp"
#include "sensor_msgs/srv/set_camera_info.hpp"

namespace lumo_camera
{
namespace
{

using sensor_msgs::msg::CameraInfo;
using sensor_msgs::srv::SetCameraInfo;
using Level = diagnostic_msgs::msg::DiagnosticStatus;

// camera_info_manager's own defaults.
const char * const kDefaultCameraName = "camera";
const char * const kDefaultUrl = "file://${ROS_HOME}/camera_info/${NAME}.yaml";

// The stream is OK while it delivers at least this share of the set rate
// (less one frame, for the counting window's edges).
constexpr double kRateTolerance = 0.10;

constexpr auto kSubscriberCheckPeriod = std::chrono::milliseconds(100);

bool starts_with_nocase(const std::string & text, const std::string & prefix)
{
  return text.size() >= prefix.size() &&
         std::equal(
    prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
      std::tolower(static_cast<unsigned char>(b));
    });
}

// The calibration file that `url` names, in `file_out`, with its folder
// made ready; returns why a calibration cannot be stored there, or empty
// when it can be tried. camera_info_manager stores an invalid URL's
// calibration at its default URL and reports success, and throws out of its
// service when a package is unknown, which would end the whole process. The
// folder is made here: the manager's own making of a missing folder creates
// it below the working directory instead (the absolute path taken as
// relative), so that its first store at a new place always failed.
std::string calibration_file(
  camera_info_manager::CameraInfoManager & manager, const std::string & url,
  const std::string & camera_name, std::filesystem::path * file_out)
{
  const std::string resolved = manager.resolveURL(url.empty() ? kDefaultUrl : url, camera_name);
  // The manager takes only file:/// for a file: a relative path would name
  // a file below the working directory of whichever process loads the
  // component.
  if (starts_with_nocase(resolved, "file://") && !starts_with_nocase(resolved, "file:///")) {
    return "the path '" + resolved.substr(7) + "' is not absolute (file:///absolute/path.yaml)";
  }
  if (!manager.validateURL(url)) {
    return "it is not a file:// or package:// URL";
  }
  std::filesystem::path file;
  if (starts_with_nocase(resolved, "file://")) {
    file = resolved.substr(7);
  } else {
    // package://<package>/<path>; validateURL has checked the form.
    const size_t slash = resolved.find('/', 10);
    const std::string package = resolved.substr(10, slash - 10);
    try {
      file = std::filesystem::path(ament_index_cpp::get_package_share_directory(package)) /
        resolved.substr(slash + 1);
    } catch (const std::exception &) {
      return "package '" + package + "' is not installed";
    }
  }
  *file_out = file;
  std::error_code error;
  const std::filesystem::path folder = file.parent_path();
  if (!std::filesystem::is_directory(folder, error) &&
    !std::filesystem::create_directories(folder, error) && error)
  {
    return "folder '" + folder.string() + "' cannot be created: " + error.message();
  }
  return {};
}

std::string format_rate(double rate)
{
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.2f", rate);
  return buffer;
}

// The status of a free-running stream that published at `rate` over a
// window of `window` seconds (`whole`: the camera streamed all of it). It is
// judged against a rate the camera can reach: the lower of the set rate and
// the rate the camera reports, when it reported one; a camera that reports
// no usable rate (NaN, infinite, 0) is not judged OK, nor is a set rate
// that is not a finite number (never sent to the camera).
std::pair<uint8_t, std::string> judge_rate(
  const CameraStatus & status, double rate, double window, bool whole)
{
  const std::string streaming = "Streaming at " + format_rate(rate) + " Hz";
  const double set_rate = status.set_frame_rate;
  const double reported_rate = status.reported_frame_rate;
  const bool known = !(reported_rate < 0.0);  // NaN is an answer, a negative one none yet
  if (known && !(std::isfinite(reported_rate) && reported_rate > 0.0)) {
    return {Level::WARN, streaming + "; the camera reports no usable frame rate (" +
      format_rate(reported_rate) + ")"};
  }
  if (!std::isfinite(set_rate)) {
    return {Level::WARN, streaming + "; frame_rate is " + format_rate(set_rate) +
      ", no rate to judge it by"};
  }
  // A set rate of 0 or less (one the camera refused) bounds nothing.
  if (!known && !(set_rate > 0.0)) {
    return {Level::OK, streaming};
  }
  const bool camera_lower = known && !(set_rate > 0.0 && set_rate <= reported_rate);
  const double expected = camera_lower ? reported_rate : set_rate;
  if (whole && rate < (1.0 - kRateTolerance) * expected - 1.0 / window) {
    return {Level::WARN, camera_lower ?
      streaming + ", below the " + format_rate(reported_rate) + " Hz the camera reports (set " +
      format_rate(set_rate) + " Hz)" :
      streaming + ", below the set " + format_rate(set_rate) + " Hz"};
  }
  if (camera_lower && set_rate > reported_rate) {
    return {Level::OK, streaming + "; the camera reports " + format_rate(reported_rate) +
      " Hz of the set " + format_rate(set_rate) + " Hz"};
  }
  return {Level::OK, streaming};
}

// True when `info` holds a calibration (camera_info_manager's empty one has
// neither a size nor a camera matrix).
bool has_calibration(const CameraInfo & info)
{
  return info.width != 0 || info.height != 0 || info.k[0] != 0.0;
}

// Where the images lie on the sensor, from the features the camera took:
// binning, and the offsets of a region of interest in the camera's
// (binned) pixels. `windowed` once a size, offset or binning feature was
// set; until then images are taken to be the whole sensor.
struct ImageGeometry
{
  bool windowed = false;
  uint32_t binning_x = 1;
  uint32_t binning_y = 1;
  uint32_t offset_x = 0;
  uint32_t offset_y = 0;
};

class RosImagePipeline : public ImagePipeline
{
public:
  RosImagePipeline(
    rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status)
  : node_(node), sdk_kind_(sdk_kind), status_(std::move(status))
  {
    rcl_interfaces::msg::ParameterDescriptor name_descriptor;
    name_descriptor.description =
      "Camera name of the calibration (camera_info_manager): ${NAME} in camera_info_url";
    name_descriptor.read_only = true;
    camera_name_ =
      node.declare_parameter<std::string>("camera_name", kDefaultCameraName, name_descriptor);
    rcl_interfaces::msg::ParameterDescriptor url_descriptor;
    url_descriptor.description =
      "Where the calibration is read and stored: file:///path.yaml or package://pkg/path.yaml; "
      "empty: " + std::string(kDefaultUrl);
    url_descriptor.read_only = true;
    url_ = node.declare_parameter<std::string>("camera_info_url", "", url_descriptor);

    info_publisher_ =
      node.create_publisher<CameraInfo>("lumo_camera/camera_info", rclcpp::QoS(100));
    // The manager loads nothing yet (see load_calibration); it offers
    // set_camera_info from now on.
    manager_ = std::make_unique<camera_info_manager::CameraInfoManager>(&node_, camera_name_, url_);

    // Statuses named by the node's full name ("/left/lumo_camera_node:
    // Camera"), so that cameras in several namespaces stay apart on
    // /diagnostics; the parameter, diagnostic_updater's own, may say false.
    if (!node.has_parameter("diagnostic_updater.use_fqn")) {
      node.declare_parameter<bool>("diagnostic_updater.use_fqn", true);
    }
    updater_ = std::make_unique<diagnostic_updater::Updater>(&node, 1.0);
    updater_->setHardwareID("none");
    updater_->add("Camera", this, &RosImagePipeline::produce_diagnostics);
    last_run_ = node_.now();
  }

  void load_calibration() override
  {
    const std::string & url = url_;
    std::string problem;
    std::filesystem::path file;
    try {
      problem = calibration_file(*manager_, url, camera_name_, &file);
    } catch (const std::exception & e) {
      problem = e.what();
    }
    if (!problem.empty()) {
      // Nothing can be read from there either. The manager goes, and with it
      // its service; one that answers with the reason takes its place.
      manager_.reset();
      refusal_ = "camera_info_url '" + url + "' cannot hold a calibration: " + problem;
      if (url.empty()) {
        // The default place (ROS_HOME), on a machine that has none to give:
        // the user asked for nothing there.
        RCLCPP_WARN(
          node_.get_logger(), "%s; publishing uncalibrated camera_info", refusal_.c_str());
      } else {
        RCLCPP_ERROR(
          node_.get_logger(), "%s; publishing uncalibrated camera_info", refusal_.c_str());
      }
      refusing_service_ = node_.create_service<SetCameraInfo>(
        "set_camera_info",
        [this](
          const std::shared_ptr<SetCameraInfo::Request>,
          std::shared_ptr<SetCameraInfo::Response> response) {
          RCLCPP_ERROR(
            node_.get_logger(), "set_camera_info: calibration not stored: %s", refusal_.c_str());
          response->success = false;
          response->status_message = refusal_;
        });
      return;
    }
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
      // Not calibrated yet, the usual case before a first calibration: an
      // empty calibration marks it loaded, so that the manager does not
      // look for the file (and log an error) at the first image. The URL
      // stays the manager's, for set_camera_info to store at.
      manager_->setCameraInfo(CameraInfo());
      RCLCPP_INFO(
        node_.get_logger(), "No camera calibration at %s: publishing uncalibrated camera_info",
        file.c_str());
      return;
    }
    try {
      manager_->loadCameraInfo(url);
    } catch (const std::exception & e) {
      RCLCPP_ERROR(node_.get_logger(), "Failed to load the calibration: %s", e.what());
    }
    const CameraInfo info = manager_->getCameraInfo();
    if (manager_->isCalibrated()) {
      RCLCPP_INFO(
        node_.get_logger(), "Camera calibration loaded from %s for %ux%u images", file.c_str(),
        info.width, info.height);
    } else {
      // The manager has logged why.
      RCLCPP_WARN(
        node_.get_logger(), "No usable calibration in %s: publishing uncalibrated camera_info",
        file.c_str());
    }
  }

  void on_image(const sensor_msgs::msg::Image & image) noexcept override
  {
    try {
      if (!info_wanted()) {
        return;
      }
      ImageGeometry geometry;
      {
        std::lock_guard<std::mutex> lock(geometry_mutex_);
        geometry = geometry_;
      }
      auto info = std::make_unique<CameraInfo>(
        manager_ ? manager_->getCameraInfo() : CameraInfo());
      if (geometry.windowed) {
        fill_window(*info, image, geometry);
      } else if (info->width != image.width || info->height != image.height) {
        if (has_calibration(*info)) {
          warn_size_mismatch(*info, image);
        }
        // A calibration made for another size would misplace every pixel.
        *info = CameraInfo();
        info->width = image.width;
        info->height = image.height;
      }
      info->header = image.header;
      info_publisher_->publish(std::move(info));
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
      triggered_ = value.get<std::string>() != "Off";
      return;
    }
    if (value.get_type() != rclcpp::ParameterType::PARAMETER_INTEGER) {
      return;
    }
    const int64_t number = value.get<int64_t>();
    const auto to_u32 = [number](uint32_t minimum) {
        return static_cast<uint32_t>(
          std::clamp<int64_t>(number, minimum, std::numeric_limits<uint32_t>::max()));
      };
    std::lock_guard<std::mutex> lock(geometry_mutex_);
    if (name == "BinningHorizontal") {
      geometry_.binning_x = to_u32(1);
    } else if (name == "BinningVertical") {
      geometry_.binning_y = to_u32(1);
    } else if (name == "OffsetX") {
      geometry_.offset_x = to_u32(0);
    } else if (name == "OffsetY") {
      geometry_.offset_y = to_u32(0);
    } else if (name != "Width" && name != "Height") {
      return;
    }
    geometry_.windowed = true;
  }

private:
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

  // camera_info of an image that is a window of the sensor, binned or not:
  // binning and region of interest (in unbinned sensor pixels) as the
  // features set them, so that a calibration made at full resolution still
  // serves, as image_geometry expects. `info` holds the calibration; it is
  // kept when the window lies inside it, else replaced by an uncalibrated
  // one as large as the window's extent.
  void fill_window(
    CameraInfo & info, const sensor_msgs::msg::Image & image, const ImageGeometry & geometry)
  {
    const uint64_t bx = std::max<uint32_t>(geometry.binning_x, 1);
    const uint64_t by = std::max<uint32_t>(geometry.binning_y, 1);
    const uint64_t x = geometry.offset_x * bx;
    const uint64_t y = geometry.offset_y * by;
    const uint64_t width = image.width * bx;
    const uint64_t height = image.height * by;
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    if (x + width > kMax || y + height > kMax) {
      // Not a window of any sensor: the features and the images disagree.
      info = CameraInfo();
      info.width = image.width;
      info.height = image.height;
      return;
    }
    const bool calibrated = has_calibration(info);
    if (calibrated && info.width == image.width && info.height == image.height &&
      info.binning_x <= 1 && info.binning_y <= 1 && info.roi.width == 0 && info.roi.height == 0)
    {
      // A calibration made of these very images (set_camera_info while the
      // region was set): it describes them as they are.
      return;
    }
    if (!calibrated || x + width > info.width || y + height > info.height) {
      if (calibrated) {
        warn_size_mismatch(
          info, image, "region of " + std::to_string(width) + "x" + std::to_string(height) +
          " full-resolution pixels at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
      }
      info = CameraInfo();
      info.width = static_cast<uint32_t>(x + width);
      info.height = static_cast<uint32_t>(y + height);
    }
    info.binning_x = static_cast<uint32_t>(bx);
    info.binning_y = static_cast<uint32_t>(by);
    info.roi.x_offset = static_cast<uint32_t>(x);
    info.roi.y_offset = static_cast<uint32_t>(y);
    info.roi.width = static_cast<uint32_t>(width);
    info.roi.height = static_cast<uint32_t>(height);
    info.roi.do_rectify = !(x == 0 && y == 0 && width == info.width && height == info.height);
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

  void produce_diagnostics(diagnostic_updater::DiagnosticStatusWrapper & stat)
  {
    const CameraStatus status = status_();
    const rclcpp::Time now = node_.now();
    const double window = std::max((now - last_run_).seconds(), 1e-3);
    const uint64_t published = status.frames_published - last_published_;
    const uint64_t malformed = status.frames_dropped_malformed - last_malformed_;
    // A window in which the camera started or came back holds time without
    // frames: its rate says nothing about the stream, and is not judged.
    const bool whole_window = streamed_last_run_ && status.reconnections == last_reconnections_;
    last_run_ = now;
    last_published_ = status.frames_published;
    last_malformed_ = status.frames_dropped_malformed;
    last_reconnections_ = status.reconnections;
    streamed_last_run_ = status.state == CameraStatus::State::kStreaming;
    const double rate = static_cast<double>(published) / window;

    if (!status.model.empty()) {
      const std::string hardware_id = status.model + " " + status.serial_number;
      updater_->setHardwareID(hardware_id);
      stat.hardware_id = hardware_id;
    }
    switch (status.state) {
      case CameraStatus::State::kNoCamera:
        stat.summary(Level::ERROR, "No camera open");
        break;
      case CameraStatus::State::kOpenNotGrabbing:
        stat.summary(Level::ERROR, "Camera open but not grabbing");
        break;
      case CameraStatus::State::kReconnecting:
        // The worker also looks for a camera that never streamed
        // (wait_for_camera).
        stat.summary(
          Level::ERROR, status.model.empty() ? "No camera yet: looking for it every 2 s" :
          "Camera lost: reconnecting");
        break;
      case CameraStatus::State::kStreaming:
        if (malformed > 0) {
          stat.summaryf(
            Level::WARN, "Dropped %llu malformed frame(s)",
            static_cast<unsigned long long>(malformed));  // NOLINT(runtime/int): matches "%llu"
        } else if (triggered_ && whole_window && published == 0) {
          // Grabbing, but no trigger came: a line not wired, or a source
          // nothing pulses.
          stat.summary(Level::WARN, "No frame for a whole second: waiting for the trigger");
        } else if (triggered_) {
          // Frames come at the trigger's rate, which the node does not know.
          stat.summary(Level::OK, "Streaming at " + format_rate(rate) + " Hz (triggered)");
        } else {
          const auto judged = judge_rate(status, rate, window, whole_window);
          stat.summary(judged.first, judged.second);
        }
        break;
    }
    stat.add("Set frame rate (Hz)", format_rate(status.set_frame_rate));
    stat.add(
      "Reported frame rate (Hz)",
      status.reported_frame_rate < 0.0 ? std::string("unknown") :
      format_rate(status.reported_frame_rate));
    stat.add("Published frame rate (Hz)", format_rate(rate));
    stat.add("Frames published in the last second", published);
    stat.add("Frames published", status.frames_published);
    stat.add("Frames dropped as malformed", status.frames_dropped_malformed);
    stat.add("Frames lost by the camera", status.frames_lost);
    stat.add("Frames trimmed to their rows", status.frames_trimmed);
    stat.add("Device losses", status.losses);
    stat.add("Reconnections completed", status.reconnections);
    stat.add("SDK", sdk_kind_);
    // One byte each of major, minor, patch and build, highest first, and the
    // number as the start-up log prints it.
    const unsigned int v = status.sdk_version;
    stat.addf(
      "SDK version", "%u.%u.%u.%u (%u)", (v >> 24) & 0xFFu, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu,
      v & 0xFFu, v);
    stat.add("Model", status.model);
    stat.add("Serial number", status.serial_number);
  }

  rclcpp::Node & node_;
  const std::string sdk_kind_;
  const std::function<CameraStatus()> status_;
  // "camera_name" and "camera_info_url" (read-only).
  std::string camera_name_;
  std::string url_;

  rclcpp::Publisher<CameraInfo>::SharedPtr info_publisher_;
  // Whether camera_info has a subscriber, and when to ask again (steady
  // clock ticks). Atomic: frames may come from more than one thread.
  std::atomic<int64_t> next_subscriber_check_{0};
  std::atomic<bool> info_subscribed_{false};
  // Null when camera_info_url cannot be used; it is not changed after
  // load_calibration, which comes before any frame, and the manager guards
  // its calibration itself.
  std::unique_ptr<camera_info_manager::CameraInfoManager> manager_;
  rclcpp::Service<SetCameraInfo>::SharedPtr refusing_service_;
  std::string refusal_;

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

  // Any thread writes it, the grab thread reads it for camera_info.
  std::mutex geometry_mutex_;
  ImageGeometry geometry_;
  // A TriggerMode feature other than Off: frames follow the trigger, whose
  // rate the node does not know, so the rate is not judged.
  std::atomic<bool> triggered_{false};

  // The diagnostics' counting window (executor thread only).
  std::unique_ptr<diagnostic_updater::Updater> updater_;
  rclcpp::Time last_run_;
  uint64_t last_published_ = 0;
  uint64_t last_malformed_ = 0;
  uint64_t last_reconnections_ = 0;
  bool streamed_last_run_ = false;
};

}  // namespace

std::unique_ptr<ImagePipeline> make_image_pipeline(
  rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status)
{
  return std::make_unique<RosImagePipeline>(node, sdk_kind, std::move(status));
}

}  // namespace lumo_camera
