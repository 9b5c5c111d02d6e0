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

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "ament_index_cpp/get_package_share_directory.hpp"
#include "camera_calibration_parsers/parse.hpp"
#include "camera_calibration_parsers/parse_ini.hpp"
#include "camera_calibration_parsers/parse_yml.hpp"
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

bool same_nocase(char a, char b)
{
  const int lower_a = std::tolower(static_cast<unsigned char>(a));
  const int lower_b = std::tolower(static_cast<unsigned char>(b));
  return lower_a == lower_b;
}

bool starts_with_nocase(const std::string & text, const std::string & prefix)
{
  if (text.size() < prefix.size()) {
    return false;
  }
  return std::equal(prefix.begin(), prefix.end(), text.begin(), same_nocase);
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

bool is_name_character(char c)
{
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool digit = c >= '0' && c <= '9';
  return letter || digit || c == '_';
}

// True for a camera name of ROS's calibration conventions: letters, digits
// and _ only, so that ${NAME} names one file in the URL's folder.
bool is_camera_name(const std::string & name)
{
  return !name.empty() && std::all_of(name.begin(), name.end(), is_name_character);
}

// The first number of `values` that is not finite, as "FIELD[i] (KEY) is
// nan"; empty when all are finite.
template<typename Values>
std::string non_finite_in(const char * field, const char * key, const Values & values)
{
  for (size_t i = 0; i < values.size(); ++i) {
    const double value = values[i];
    if (!std::isfinite(value)) {
      const char * text = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
      return std::string(field) + "[" + std::to_string(i) + "] (" + key + ") is " + text;
    }
  }
  return {};
}

// Why `info`'s numbers are no calibration (one of D, K, R, P is not
// finite: camera_info would carry it to every consumer), or empty.
std::string non_finite(const CameraInfo & info)
{
  std::string found = non_finite_in("k", "camera_matrix", info.k);
  if (found.empty()) {
    found = non_finite_in("d", "distortion_coefficients", info.d);
  }
  if (found.empty()) {
    found = non_finite_in("r", "rectification_matrix", info.r);
  }
  if (found.empty()) {
    found = non_finite_in("p", "projection_matrix", info.p);
  }
  return found.empty() ? found : found + ": a calibration's numbers are all finite";
}

std::string errno_text(int code)
{
  return std::error_code(code, std::generic_category()).message();
}

// Writes all of `text` to the open file `fd`; returns 0 or the errno.
int write_all(int fd, const std::string & text)
{
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return wrote < 0 ? errno : EIO;
    }
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

// Writes `text` to the new file `path`, syncs and closes it, checking each
// step; returns why that failed (the file then removed), or empty.
std::string write_synced(const fs::path & path, const std::string & text)
{
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    return "cannot be created: " + errno_text(errno);
  }
  std::string failed;
  int code = write_all(fd, text);
  if (code != 0) {
    failed = "cannot be written: ";
  } else if (::fsync(fd) != 0) {
    code = errno;
    failed = "cannot be synced to the disk: ";
  }
  if (::close(fd) != 0 && code == 0) {
    code = errno;
    failed = "cannot be closed: ";
  }
  if (code != 0) {
    ::unlink(path.c_str());
    return failed + errno_text(code);
  }
  return {};
}

// Makes the renames in `folder` durable; returns why not, or empty.
std::string sync_folder(const fs::path & folder)
{
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno_text(errno);
  }
  const int code = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return code != 0 ? errno_text(code) : std::string();
}

// `info` as camera_calibration_parsers writes it into `file`, in the format
// of its extension; false when the parser refuses it (it logs why).
bool calibration_text(
  const fs::path & file, const std::string & camera_name, const CameraInfo & info,
  std::string * text)
{
  std::ostringstream out;
  const bool made = file.extension() == ".ini" ?
    camera_calibration_parsers::writeCalibrationIni(out, camera_name, info) :
    camera_calibration_parsers::writeCalibrationYml(out, camera_name, info);
  if (!made || !out) {
    return false;
  }
  *text = out.str();
  return true;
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
  check_camera_name();
}

void CalibrationStore::check_camera_name() const
{
  if (is_camera_name(camera_name_)) {
    return;
  }
  const std::string url = url_.empty() ? kDefaultUrl : url_;
  const std::string rule = "camera_name '" + camera_name_ + "' is no camera name of letters, "
    "digits and _ only";
  if (url.find("${NAME}") == std::string::npos) {
    RCLCPP_WARN(
      node_.get_logger(), "%s; camera_info_url does not use ${NAME}, so it only names the "
      "camera in the calibration file", rule.c_str());
    return;
  }
  // ${NAME} would make it a path of folders, anywhere: a read-only value
  // cannot be set right later, so the node is not made, and the loader
  // reports why.
  const std::string reason = rule + ", which ${NAME} in camera_info_url '" + url +
    "' would put into a path";
  RCLCPP_ERROR(node_.get_logger(), "%s", reason.c_str());
  throw std::invalid_argument(reason);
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
  if (!usable(file, *info)) {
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

bool CalibrationStore::usable(const fs::path & file, const CameraInfo & info) const
{
  const std::string unusable = non_finite(info);
  if (!unusable.empty()) {
    RCLCPP_ERROR(
      node_.get_logger(), "The calibration in %s is not usable (%s): publishing uncalibrated "
      "camera_info", file.c_str(), unusable.c_str());
    return false;
  }
  if (!is_calibrated(info)) {
    RCLCPP_WARN(
      node_.get_logger(), "No calibration in %s (its camera matrix is zero): publishing "
      "uncalibrated camera_info", file.c_str());
    return false;
  }
  return true;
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
  const std::string unusable = non_finite(info);
  if (!unusable.empty()) {
    return unusable;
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
// written, synced and closed, which then replaces it, so that a failed write
// (a full disk) never leaves a broken or truncated calibration. Returns why
// it was not stored, or empty.
std::string CalibrationStore::store(const CameraInfo & info)
{
  const fs::path folder = file_.parent_path();
  const std::string folder_problem = make_folder(folder);
  if (!folder_problem.empty()) {
    return folder_problem;
  }
  const fs::path written =
    folder / ("." + file_.stem().string() + ".new" + file_.extension().string());
  const std::string unchanged = "; '" + file_.string() + "' is unchanged";
  std::string text;
  bool made = false;
  try {
    made = calibration_text(file_, camera_name_, info, &text);
  } catch (const std::exception & e) {
    RCLCPP_ERROR(node_.get_logger(), "%s", e.what());
  }
  if (!made) {
    return "'" + written.string() + "' cannot be written (the line before says why)" + unchanged;
  }
  const std::string write_problem = write_synced(written, text);
  if (!write_problem.empty()) {
    return "'" + written.string() + "' " + write_problem + unchanged;
  }
  std::error_code error;
  fs::rename(written, file_, error);
  if (error) {
    const std::string why = error.message();
    fs::remove(written, error);
    return "'" + file_.string() + "' cannot be replaced: " + why;
  }
  const std::string sync_problem = sync_folder(folder);
  if (!sync_problem.empty()) {
    // The new file is in place and is what a reader gets; only a power loss
    // before the folder reaches the disk could bring back the old one.
    RCLCPP_WARN(
      node_.get_logger(), "set_camera_info: folder '%s' cannot be synced to the disk: %s",
      folder.c_str(), sync_problem.c_str());
  }
  return {};
}

}  // namespace lumo_camera
