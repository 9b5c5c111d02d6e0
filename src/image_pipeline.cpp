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
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ament_index_cpp/get_package_share_directory.hpp"
#include "camera_calibration_parsers/parse.hpp"
#include "diagnostic_msgs/msg/diagnostic_status.hpp"
#include "diagnostic_updater/diagnostic_updater.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "sensor_msgs/msg/camera_info.hpp"
#include "sensor_msgs/srv/set_camera_info.hpp"

namespace lumo_camera
{
namespace
{

namespace fs = std::filesystem;
using sensor_msgs::msg::CameraInfo;
using sensor_msgs::srv::SetCameraInfo;
using Level = diagnostic_msgs::msg::DiagnosticStatus;

// The defaults that ROS's camera drivers share (camera_info_manager's).
const char * const kDefaultCameraName = "camera";
const char * const kDefaultUrl = "file://${ROS_HOME}/camera_info/${NAME}.yaml";

// Beside the camera's topics (lumo_camera/image_raw, lumo_camera/camera_info),
// resolved as they are, so that one namespace or remapping moves all three.
const char * const kSetCameraInfo = "lumo_camera/set_camera_info";

// The stream is OK while it delivers at least this share of the set rate
// (less one frame, for the counting window's edges).
constexpr double kRateTolerance = 0.10;

constexpr auto kSubscriberCheckPeriod = std::chrono::milliseconds(100);

bool starts_with_nocase(const std::string & text, const std::string & prefix)
{
  return text.size() >= prefix.size() &&
         std::equal(
    prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
      const auto lower = [](char c) {return std::tolower(static_cast<unsigned char>(c));};
      return lower(a) == lower(b);
    });
}

// `url` with ${NAME} (the camera name) and ${ROS_HOME} ($ROS_HOME, else
// $HOME/.ros) put in, as ROS's camera drivers read it; false, with the
// reason, for any other ${...}, which would otherwise name a folder of that
// name.
bool resolve_url(
  const std::string & url, const std::string & camera_name, std::string * resolved,
  std::string * problem)
{
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t dollar = url.find("${", from);
    if (dollar == std::string::npos) {
      out += url.substr(from);
      break;
    }
    out += url.substr(from, dollar - from);
    const size_t close = url.find('}', dollar);
    const std::string variable =
      url.substr(dollar, close == std::string::npos ? std::string::npos : close - dollar + 1);
    if (variable == "${NAME}") {
      out += camera_name;
    } else if (variable == "${ROS_HOME}") {
      const char * const ros_home = std::getenv("ROS_HOME");
      const char * const home = std::getenv("HOME");
      if (ros_home != nullptr) {
        out += ros_home;
      } else if (home != nullptr) {
        out += std::string(home) + "/.ros";
      } else {
        *problem = "${ROS_HOME} names nothing: neither ROS_HOME nor HOME is set";
        return false;
      }
    } else {
      *problem = "it names " + variable + ", which is neither ${NAME} nor ${ROS_HOME}";
      return false;
    }
    from = close + 1;
  }
  *resolved = out;
  return true;
}

// Makes `folder` (and its parents) unless it is there; returns why it
// cannot be made, or empty.
std::string make_folder(const fs::path & folder)
{
  std::error_code error;
  if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error) && error) {
    return "folder '" + folder.string() + "' cannot be created: " + error.message();
  }
  return {};
}

// The calibration file that `url` names (empty: the default URL), in
// `file_out`, with its folder made ready; returns why a calibration cannot
// be stored there, or empty when it can be tried.
std::string calibration_file(
  const std::string & url, const std::string & camera_name, fs::path * file_out)
{
  std::string resolved;
  std::string problem;
  if (!resolve_url(url.empty() ? kDefaultUrl : url, camera_name, &resolved, &problem)) {
    return problem;
  }
  // A file:// URL of a relative path would name a file below the working
  // directory of whichever process loads the component.
  if (starts_with_nocase(resolved, "file://") && !starts_with_nocase(resolved, "file:///")) {
    return "the path '" + resolved.substr(7) + "' is not absolute (file:///absolute/path.yaml)";
  }
  fs::path file;
  if (starts_with_nocase(resolved, "file:///")) {
    file = resolved.substr(7);
  } else if (starts_with_nocase(resolved, "package://")) {
    const size_t slash = resolved.find('/', 10);
    if (slash == std::string::npos || slash == 10 || slash + 1 == resolved.size()) {
      return "a package:// URL names a package and a file in it";
    }
    const std::string package = resolved.substr(10, slash - 10);
    try {
      file = fs::path(ament_index_cpp::get_package_share_directory(package)) /
        resolved.substr(slash + 1);
    } catch (const std::exception &) {
      return "package '" + package + "' is not installed";
    }
  } else {
    return "it is neither file:///absolute/path nor package://package/path";
  }
  const std::string extension = file.extension().string();
  if (extension != ".yaml" && extension != ".yml" && extension != ".ini") {
    return "its file '" + file.string() + "' is not a .yaml, .yml or .ini file";
  }
  *file_out = file;
  return make_folder(file.parent_path());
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

std::string size_text(uint64_t width, uint64_t height)
{
  return std::to_string(width) + "x" + std::to_string(height);
}

// True when `info` holds a calibration: as ROS defines it, an uncalibrated
// camera's K[0] is 0.
bool is_calibrated(const CameraInfo & info)
{
  return info.k[0] != 0.0;
}

// Where one axis of the images lies on the sensor, from the features the
// camera took: binning and decimation factors, the offset in the camera's
// own (binned) pixels, and whether a size feature was set. A change of the
// factor makes a camera rescale, clamp or reset the offset in its own way:
// an offset other than 0 is then unknown until the camera takes one again
// (the node writes it right after, with grabbing stopped).
struct AxisGeometry
{
  uint32_t binning = 1;
  uint32_t decimation = 1;
  uint32_t offset = 0;
  bool offset_known = true;
  bool size_set = false;

  uint64_t factor() const {return static_cast<uint64_t>(binning) * decimation;}
  bool windowed() const {return factor() != 1 || offset != 0 || size_set;}
};

struct ImageGeometry
{
  AxisGeometry x;
  AxisGeometry y;

  bool known() const {return x.offset_known && y.offset_known;}
  // The images may be a region of the sensor, or binned: until a region or
  // binning feature was taken, they are taken to be the whole sensor.
  bool windowed() const {return x.windowed() || y.windowed();}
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
      "Camera name of the calibration: ${NAME} in camera_info_url, the name in its file";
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
    // Answered from load_calibration on (the node joins an executor after it).
    service_ = node.create_service<SetCameraInfo>(
      kSetCameraInfo,
      [this](
        const std::shared_ptr<SetCameraInfo::Request> request,
        std::shared_ptr<SetCameraInfo::Response> response) {
        set_camera_info(*request, *response);
      });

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
    std::lock_guard<std::mutex> lock(store_mutex_);
    std::string problem;
    fs::path file;
    try {
      problem = calibration_file(url_, camera_name_, &file);
    } catch (const std::exception & e) {
      problem = e.what();
    }
    loaded_ = true;
    if (!problem.empty()) {
      // Nothing can be read from there either; set_camera_info answers
      // with the reason.
      refusal_ = "camera_info_url '" + url_ + "' cannot hold a calibration: " + problem;
      if (url_.empty()) {
        // The default place (ROS_HOME), on a machine that has none to give:
        // the user asked for nothing there.
        RCLCPP_WARN(
          node_.get_logger(), "%s; publishing uncalibrated camera_info", refusal_.c_str());
      } else {
        RCLCPP_ERROR(
          node_.get_logger(), "%s; publishing uncalibrated camera_info", refusal_.c_str());
      }
      return;
    }
    file_ = file;
    std::error_code error;
    if (!fs::exists(file, error)) {
      // Not calibrated yet, the usual case before a first calibration.
      RCLCPP_INFO(
        node_.get_logger(), "No camera calibration at %s: publishing uncalibrated camera_info",
        file.c_str());
      return;
    }
    auto info = std::make_shared<CameraInfo>();
    std::string name;
    bool read = false;
    try {
      read = camera_calibration_parsers::readCalibration(file.string(), name, *info);
    } catch (const std::exception & e) {
      RCLCPP_ERROR(node_.get_logger(), "%s", e.what());
    }
    if (!read) {
      // The parser has logged why.
      RCLCPP_ERROR(
        node_.get_logger(), "Failed to read the calibration in %s: publishing uncalibrated "
        "camera_info", file.c_str());
      return;
    }
    if (!is_calibrated(*info)) {
      RCLCPP_WARN(
        node_.get_logger(), "No calibration in %s (its camera matrix is zero): publishing "
        "uncalibrated camera_info", file.c_str());
      return;
    }
    if (name != camera_name_) {
      RCLCPP_WARN(
        node_.get_logger(), "The calibration in %s is of camera '%s', not of camera_name '%s'; "
        "it is used all the same", file.c_str(), name.c_str(), camera_name_.c_str());
    }
    // A calibration is of the full sensor: it serves every region and
    // binning that lies inside it (see fill_window).
    RCLCPP_INFO(
      node_.get_logger(), "Camera calibration loaded from %s for %ux%u images", file.c_str(),
      info->width, info->height);
    set_calibration(std::move(info));
  }

  void on_image(const sensor_msgs::msg::Image & image) noexcept override
  {
    try {
      last_image_size_.store(
        (static_cast<uint64_t>(image.width) << 32) | image.height, std::memory_order_relaxed);
      if (!info_wanted()) {
        return;
      }
      ImageGeometry geometry;
      {
        std::lock_guard<std::mutex> lock(geometry_mutex_);
        geometry = geometry_;
      }
      std::shared_ptr<const CameraInfo> calibration;
      {
        std::lock_guard<std::mutex> lock(calibration_mutex_);
        calibration = calibration_;
      }
      auto info = std::make_unique<CameraInfo>();
      const bool described = geometry.known() &&
        (!geometry.windowed() || fill_window(*info, image, geometry, calibration.get()));
      if (!described) {
        warn_withheld();
        return;
      }
      withheld_warned_.store(false, std::memory_order_relaxed);
      if (!geometry.windowed()) {
        if (calibration && calibration->width == image.width &&
          calibration->height == image.height)
        {
          *info = *calibration;
        } else {
          if (calibration) {
            // A calibration made for another size would misplace every pixel.
            warn_size_mismatch(*calibration, image);
          }
          // Uncalibrated, as ROS defines it: zero matrices, the image's size.
          info->width = image.width;
          info->height = image.height;
        }
        // The whole image, unbinned, said as a region would be, so that every
        // camera_info's roi / binning is its image's size.
        info->binning_x = 1;
        info->binning_y = 1;
        info->roi = sensor_msgs::msg::RegionOfInterest();
        info->roi.width = image.width;
        info->roi.height = image.height;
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
    const bool horizontal = name == "BinningHorizontal" || name == "DecimationHorizontal" ||
      name == "OffsetX" || name == "Width";
    const bool vertical = name == "BinningVertical" || name == "DecimationVertical" ||
      name == "OffsetY" || name == "Height";
    if (!horizontal && !vertical) {
      return;
    }
    std::lock_guard<std::mutex> lock(geometry_mutex_);
    AxisGeometry & axis = horizontal ? geometry_.x : geometry_.y;
    if (name.rfind("Binning", 0) == 0 || name.rfind("Decimation", 0) == 0) {
      const uint64_t before = axis.factor();
      (name[0] == 'B' ? axis.binning : axis.decimation) = to_u32(1);
      if (axis.factor() != before && axis.offset != 0) {
        axis.offset_known = false;
      }
    } else if (name.rfind("Offset", 0) == 0) {
      axis.offset = to_u32(0);
      axis.offset_known = true;
    } else {
      axis.size_set = true;
    }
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

  void set_calibration(std::shared_ptr<const CameraInfo> calibration)
  {
    std::lock_guard<std::mutex> lock(calibration_mutex_);
    calibration_ = std::move(calibration);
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

  // set_camera_info (executor thread): a calibration of the full sensor, at
  // the size of the images the camera delivers without region or binning,
  // is stored at camera_info_url and used from the next image on; any other
  // is refused with the reason, and the file stays as it was.
  void set_camera_info(const SetCameraInfo::Request & request, SetCameraInfo::Response & response)
  {
    std::lock_guard<std::mutex> lock(store_mutex_);
    const CameraInfo & info = request.camera_info;
    std::string refusal = calibration_refusal(info);
    if (refusal.empty()) {
      refusal = store(info);
    }
    if (!refusal.empty()) {
      RCLCPP_ERROR(
        node_.get_logger(), "set_camera_info: calibration not stored: %s", refusal.c_str());
      response.success = false;
      response.status_message = refusal;
      return;
    }
    set_calibration(std::make_shared<CameraInfo>(info));
    response.success = true;
    response.status_message = "calibration for " + size_text(info.width, info.height) +
      " images stored at " + file_.string();
    RCLCPP_INFO(node_.get_logger(), "set_camera_info: %s", response.status_message.c_str());
  }

  // Why `info` is not taken as the calibration, or empty when it is; caller
  // holds store_mutex_.
  std::string calibration_refusal(const CameraInfo & info)
  {
    if (!loaded_) {
      return "the camera node is still starting";
    }
    if (!refusal_.empty()) {
      return refusal_;
    }
    ImageGeometry geometry;
    {
      std::lock_guard<std::mutex> lock(geometry_mutex_);
      geometry = geometry_;
    }
    if (geometry.windowed()) {
      return "the camera delivers a region of its sensor or binned images (" +
             window_text(geometry) + "), and a calibration is of the full sensor: calibrate "
             "without region and binning features; the calibration then serves every region "
             "and binning";
    }
    if (info.binning_x > 1 || info.binning_y > 1 || info.roi.x_offset != 0 ||
      info.roi.y_offset != 0 || info.roi.width != 0 || info.roi.height != 0)
    {
      return "a calibration of the full sensor has no binning and no region of interest "
             "(binning_x and binning_y 0 or 1, roi all 0)";
    }
    const uint64_t size = last_image_size_.load(std::memory_order_relaxed);
    if (size == 0) {
      return "no image has come from the camera yet, so the size of its images is not known";
    }
    const uint32_t width = static_cast<uint32_t>(size >> 32);
    const uint32_t height = static_cast<uint32_t>(size & 0xFFFFFFFFu);
    if (info.width != width || info.height != height) {
      return "the calibration is for " + size_text(info.width, info.height) +
             " images, but the camera delivers " + size_text(width, height) + " images";
    }
    return {};
  }

  // The features that make the images a region or binned, for a refusal.
  static std::string window_text(const ImageGeometry & geometry)
  {
    std::vector<std::string> parts;
    if (geometry.x.factor() != 1 || geometry.y.factor() != 1) {
      parts.push_back("binning " + size_text(geometry.x.factor(), geometry.y.factor()));
    }
    if (geometry.x.offset != 0 || geometry.y.offset != 0) {
      parts.push_back(
        "OffsetX " + std::to_string(geometry.x.offset) + ", OffsetY " +
        std::to_string(geometry.y.offset));
    }
    if (geometry.x.size_set || geometry.y.size_set) {
      parts.push_back("Width or Height set");
    }
    std::string text;
    for (const auto & part : parts) {
      text += (text.empty() ? "" : "; ") + part;
    }
    return text;
  }

  // Writes `info` to the calibration file: to a new file beside it first,
  // which then replaces it, so that a failed write never leaves a broken or
  // truncated calibration. Returns why it was not stored, or empty.
  std::string store(const CameraInfo & info)
  {
    const fs::path folder = file_.parent_path();
    const std::string folder_problem = make_folder(folder);
    if (!folder_problem.empty()) {
      return folder_problem;
    }
    std::error_code error;
    // The parser chooses the format by the extension.
    const fs::path written =
      folder / ("." + file_.stem().string() + ".new" + file_.extension().string());
    bool wrote = false;
    try {
      wrote = camera_calibration_parsers::writeCalibration(written.string(), camera_name_, info);
    } catch (const std::exception & e) {
      RCLCPP_ERROR(node_.get_logger(), "%s", e.what());
    }
    if (!wrote) {
      fs::remove(written, error);
      return "'" + written.string() + "' cannot be written (the line before says why); '" +
             file_.string() + "' is unchanged";
    }
    fs::rename(written, file_, error);
    if (error) {
      const std::string why = error.message();
      fs::remove(written, error);
      return "'" + file_.string() + "' cannot be replaced: " + why;
    }
    return {};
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
  rclcpp::Service<SetCameraInfo>::SharedPtr service_;

  // Guards loaded_, file_ and refusal_, and serialises the stores.
  std::mutex store_mutex_;
  bool loaded_ = false;
  // The calibration file, once load_calibration found camera_info_url usable.
  fs::path file_;
  // Why camera_info_url cannot hold a calibration; empty when it can.
  std::string refusal_;
  // The calibration in use (null: none), replaced whole by set_camera_info.
  std::mutex calibration_mutex_;
  std::shared_ptr<const CameraInfo> calibration_;
  // Width (high half) and height of the last image; 0 before the first.
  std::atomic<uint64_t> last_image_size_{0};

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
