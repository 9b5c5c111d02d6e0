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

#include "calibration_store.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "ament_index_cpp/get_package_share_directory.hpp"
#include "camera_calibration_parsers/parse.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "sensor_window.hpp"

namespace lumo_camera
{
namespace
{

namespace fs = std::filesystem;
using sensor_msgs::msg::CameraInfo;
using sensor_msgs::srv::SetCameraInfo;

// The defaults that ROS's camera drivers share (camera_info_manager's).
const char * const kDefaultCameraName = "camera";
const char * const kDefaultUrl = "file://${ROS_HOME}/camera_info/${NAME}.yaml";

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

// True when `info` holds a calibration: as ROS defines it, an uncalibrated
// camera's K[0] is 0.
bool is_calibrated(const CameraInfo & info)
{
  return info.k[0] != 0.0;
}

}  // namespace

CalibrationStore::CalibrationStore(rclcpp::Node & node, const SensorWindow & window)
: node_(node), window_(window)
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
}

void CalibrationStore::load()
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
  read_file(file);
}

void CalibrationStore::read_file(const fs::path & file)
{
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
  // binning that lies inside it (see fill_window in image_pipeline.cpp).
  RCLCPP_INFO(
    node_.get_logger(), "Camera calibration loaded from %s for %ux%u images", file.c_str(),
    info->width, info->height);
  set_calibration(std::move(info));
}

std::shared_ptr<const CameraInfo> CalibrationStore::calibration() const
{
  std::lock_guard<std::mutex> lock(calibration_mutex_);
  return calibration_;
}

void CalibrationStore::image_seen(uint32_t width, uint32_t height)
{
  last_image_size_.store(
    (static_cast<uint64_t>(width) << 32) | height, std::memory_order_relaxed);
}

void CalibrationStore::set_calibration(std::shared_ptr<const CameraInfo> calibration)
{
  std::lock_guard<std::mutex> lock(calibration_mutex_);
  calibration_ = std::move(calibration);
}

void CalibrationStore::set_camera_info(
  const SetCameraInfo::Request & request, SetCameraInfo::Response & response)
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

// Why `info` is not taken as the calibration, or empty when it is.
std::string CalibrationStore::calibration_refusal(const CameraInfo & info)
{
  if (!loaded_) {
    return "the camera node is still starting";
  }
  if (!refusal_.empty()) {
    return refusal_;
  }
  const ImageGeometry geometry = window_.geometry();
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

// Writes `info` to the calibration file: to a new file beside it first,
// which then replaces it, so that a failed write never leaves a broken or
// truncated calibration. Returns why it was not stored, or empty.
std::string CalibrationStore::store(const CameraInfo & info)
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

}  // namespace lumo_camera
