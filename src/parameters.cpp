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


#include "parameters.hpp"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "camera_features.hpp"
#include "camera_session.hpp"
#include "camera_texts.hpp"
#include "feature_sequences.hpp"
#include "rcl_interfaces/msg/integer_range.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "reconnection.hpp"

namespace lumo_camera
{

namespace
{

// The "image_buffers" default and range: frames the SDK holds while the node
// has not taken them.
constexpr int64_t kDefaultImageBuffers = 10;
constexpr int64_t kMaxImageBuffers = 1000;
constexpr int64_t kDefaultBrightness = 100;

const char * const kDefaultFrameId = "lumo_camera_frame";
const char * const kSerialNumber = "serial_number";
const char * const kWaitForCamera = "wait_for_camera";
const char * const kFrameIdParameter = "frame_id";
const char * const kFeatureOrder = "feature_order";
const char * const kDeepPixelEncoding = "deep_pixel_encoding";
const char * const kImageBuffers = "image_buffers";
const char * const kTimestampSource = "timestamp_source";
const char * const kTaiUtcOffset = "tai_utc_offset";

// Set by the reconnection worker around its own set of a parameter that the
// camera refused back to the value the camera took: the parameter callback
// then takes the set without the camera, provided the parameter still holds
// the refused value (a newer change wins).
struct Restoring
{
  const void * owner = nullptr;
  const rclcpp::ParameterValue * refused = nullptr;
};
thread_local Restoring restoring;

// The same value, a NaN the same as a NaN (a NaN is no value the camera
// took, and a parameter that holds one is set back all the same).
bool same_value(const rclcpp::ParameterValue & a, const rclcpp::ParameterValue & b)
{
  if (a.get_type() == rclcpp::ParameterType::PARAMETER_DOUBLE &&
    b.get_type() == rclcpp::ParameterType::PARAMETER_DOUBLE &&
    std::isnan(a.get<double>()) && std::isnan(b.get<double>()))
  {
    return true;
  }
  return a == b;
}

// A read-only parameter's descriptor: read at start-up only, so the client
// library refuses a change with its own reason.
rcl_interfaces::msg::ParameterDescriptor read_only(const char * description)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description = description;
  descriptor.read_only = true;
  return descriptor;
}

unsigned int declare_image_buffers(rclcpp::Node & node)
{
  // Read by every configuration of a handle (start-up and recovery); the SDK
  // takes the count only when grabbing starts, so it is read-only. A value
  // outside the range fails the load with the client library's reason.
  rcl_interfaces::msg::ParameterDescriptor descriptor = read_only(
    "Image buffers of the camera's SDK: frames it keeps while the node is late to take them");
  rcl_interfaces::msg::IntegerRange range;
  range.from_value = 1;
  range.to_value = kMaxImageBuffers;
  range.step = 1;
  descriptor.integer_range.push_back(range);
  return static_cast<unsigned int>(
    node.declare_parameter<int64_t>(kImageBuffers, kDefaultImageBuffers, descriptor));
}

std::string declare_frame_id(rclcpp::Node & node)
{
  // The frames' frame id, read once: the grab thread reads it without a lock.
  const std::string frame_id = node.declare_parameter<std::string>(
    kFrameIdParameter, kDefaultFrameId,
    read_only("TF frame of the camera, in the header of every image"));
  if (frame_id.empty()) {
    // Consumers that look the frame up in TF cannot use an empty one.
    RCLCPP_WARN(node.get_logger(), "frame_id is empty; the images carry %s", kDefaultFrameId);
    return kDefaultFrameId;
  }
  return frame_id;
}

bool declare_deep_pixel_encoding(rclcpp::Node & node)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description =
    "How the 10- and 12-bit pixel formats are published: camera (the camera's bytes, in "
    "encodings that are no ROS image encodings) or ros16 (ROS's 16-bit encodings, unpacked, "
    "each sample in the top bits)";
  descriptor.additional_constraints = "camera or ros16";
  descriptor.read_only = true;
  const std::string value =
    node.declare_parameter<std::string>(kDeepPixelEncoding, "camera", descriptor);
  if (value != "camera" && value != "ros16") {
    // A read-only value cannot be set right later: the node is not made,
    // and the loader reports why.
    const std::string reason =
      std::string(kDeepPixelEncoding) + " '" + value + "' is neither camera nor ros16";
    RCLCPP_ERROR(node.get_logger(), "%s", reason.c_str());
    throw std::invalid_argument(reason);
  }
  return value == "ros16";
}

StampSource declare_timestamp_source(rclcpp::Node & node)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description =
    "What the images' stamps say: host (the node's clock when the frame arrived), camera (the "
    "camera's clock at the exposure, mapped onto the node's clock) or ptp (the camera's PTP "
    "time less tai_utc_offset, while the camera reports a synchronised PTP status)";
  descriptor.additional_constraints = "host, camera or ptp";
  descriptor.read_only = true;
  const std::string value =
    node.declare_parameter<std::string>(kTimestampSource, "host", descriptor);
  StampSource source = StampSource::kHost;
  if (!parse_stamp_source(value, &source)) {
    const std::string reason =
      std::string(kTimestampSource) + " '" + value + "' is none of host, camera and ptp";
    RCLCPP_ERROR(node.get_logger(), "%s", reason.c_str());
    throw std::invalid_argument(reason);
  }
  return source;
}

double declare_tai_utc_offset(rclcpp::Node & node)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor = read_only(
    "Seconds TAI is ahead of UTC (37 since 2017), taken off the camera's PTP time with "
    "timestamp_source ptp");
  rcl_interfaces::msg::FloatingPointRange range;
  range.from_value = 0.0;
  range.to_value = 100.0;
  descriptor.floating_point_range.push_back(range);
  return node.declare_parameter<double>(kTaiUtcOffset, 37.0, descriptor);
}

// False, with an error logged, when a "features.<Name>" override `parameter`
// names no feature or has a type no feature takes.
bool usable_feature_override(
  const rclcpp::Logger & logger, const std::string & parameter, const std::string & name,
  const rclcpp::ParameterValue & value)
{
  if (!is_feature_name(name)) {
    RCLCPP_ERROR(
      logger, "Ignoring parameter %s: '%s' is not a camera feature name (a letter, "
      "then letters, digits and '_')", parameter.c_str(), name.c_str());
    return false;
  }
  if (!is_feature_type(value.get_type())) {
    RCLCPP_ERROR(
      logger, "Ignoring parameter %s: a camera feature takes a string (enumeration), "
      "an integer, a double or a bool; this is a %s", parameter.c_str(),
      rclcpp::to_string(value.get_type()).c_str());
    return false;
  }
  return true;
}

// Declares a parameter for every "features.<Name>" override and the
// read-only "feature_order"; returns the features in their order.
std::vector<std::string> declare_features(rclcpp::Node & node)
{
  // Declared only when given, as the features are: a parameters file holds
  // no empty list, so the dump of a node that declared an empty one
  // ("feature_order: []") could not be loaded again.
  const auto & overrides = node.get_node_parameters_interface()->get_parameter_overrides();
  std::vector<std::string> order;
  if (overrides.count(kFeatureOrder) != 0) {
    order = node.declare_parameter<std::vector<std::string>>(
      kFeatureOrder, std::vector<std::string>{},
      read_only(
        "Camera features (features.<Name>) applied first, in this order; the rest follow in "
        "name order"));
  }

  std::vector<std::string> names;
  for (const auto & entry : overrides) {
    const std::string & parameter = entry.first;
    const std::string name = feature_of(parameter);
    if (name.empty() ||
      !usable_feature_override(node.get_logger(), parameter, name, entry.second))
    {
      continue;
    }
    rcl_interfaces::msg::ParameterDescriptor descriptor;
    descriptor.description = "Camera feature " + name +
      " (GenICam name, in the feature's own unit), set with the SDK setter of this "
      "parameter's type";
    descriptor.additional_constraints =
      "camera: the feature's own range, step or entries, refused with its code outside them";
    node.declare_parameter(parameter, entry.second, descriptor);
    names.push_back(name);
  }
  std::vector<std::string> unknown;
  std::vector<std::string> ordered = order_features(names, order, &unknown);
  for (const auto & name : unknown) {
    RCLCPP_WARN(
      node.get_logger(), "%s names %s, which is not given as %s%s", kFeatureOrder, name.c_str(),
      kFeaturePrefix, name.c_str());
  }
  return ordered;
}

}  // namespace

// A live parameter's descriptor: what it does with its unit, and in
// additional_constraints what bounds it: the node's own (what a live set
// refuses before the camera is asked) and the camera's (which the camera
// answers for itself, with its code; the parameter then keeps what the
// camera holds). No range the client library would enforce: a start-up
// value outside the node's bounds is clamped or refused with the camera's
// own answer and the parameter set to what the camera holds, not a failed
// load.
rcl_interfaces::msg::ParameterDescriptor live(
  const std::string & description, const std::string & constraints)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description = description;
  descriptor.additional_constraints = constraints;
  return descriptor;
}

const char * const kFloatBound = "a value a 32-bit float holds (a live set refuses NaN, infinity "
  "and beyond +-3.4e38)";

void declare_builtins(rclcpp::Node & node)
{
  node.declare_parameter<double>(
    kFrameRate, 1000.0,
    live(
      "Frames per second asked of the camera (1/s, the camera's AcquisitionFrameRate); it "
      "delivers at most 1e6 / exposure_time",
      std::string("node: not negative, ") + kFloatBound + "; camera: its AcquisitionFrameRate "
      "range, refused with its code outside it"));
  node.declare_parameter<double>(
    kExposureTime, 10000.0,
    live(
      "Exposure time in microseconds (us, the camera's ExposureTime)",
      std::string("node: not negative, ") + kFloatBound + "; camera: its ExposureTime range, "
      "refused with its code outside it"));
  node.declare_parameter<double>(
    kGain, 0.0,
    live(
      "Gain in decibels (dB, the camera's Gain)",
      std::string("node: ") + kFloatBound + " (negative gains go to the camera); camera: its "
      "Gain range, refused with its code outside it"));
  node.declare_parameter<std::string>(
    kPixelFormat, "Mono8",
    live(
      "Pixel format by its GigE Vision name (Mono8, Mono12, BayerRG8, RGB8Packed, BGR8Packed, "
      "...); grabbing stops and restarts around a change",
      "camera: one of its PixelFormat entries, refused with its code otherwise"));
  node.declare_parameter<bool>(
    kAutoExposure, false,
    live(
      "Continuous auto exposure (true) or off (false)",
      "camera: refused with its code when it has no auto exposure"));
  node.declare_parameter<int64_t>(
    kBrightness, kDefaultBrightness,
    live(
      "Target brightness of auto exposure (grey level; the name is spelled so)",
      "node: 0 to 4294967295 (the SDK's unsigned 32 bits; a live set outside is refused, a "
      "start-up value clamped); camera: its own range, refused with its code outside it (the "
      "simulated camera: 0 to 255)"));
}

StartupParameters declare_camera_parameters(rclcpp::Node & node)
{
  declare_builtins(node);
  StartupParameters startup;
  // Which camera to open and whether to wait for it take effect only at
  // start-up, so these parameters are read-only: the client library refuses
  // a change with its own reason.
  startup.serial_number = node.declare_parameter<std::string>(
    kSerialNumber, "",
    read_only("Serial number of the camera to open; empty: the first camera listed"));
  startup.wait_for_camera = node.declare_parameter<bool>(
    kWaitForCamera, false,
    read_only(
      "Keep looking for the camera every 2 seconds when start-up finds none to open"));
  startup.image_buffers = declare_image_buffers(node);
  startup.frame_id = declare_frame_id(node);
  startup.deep_as_ros16 = declare_deep_pixel_encoding(node);
  startup.stamp_source = declare_timestamp_source(node);
  startup.tai_utc_offset_s = declare_tai_utc_offset(node);
  startup.feature_names = declare_features(node);
  return startup;
}

void warn_undeclared_overrides(rclcpp::Node & node)
{
  // The client library ignores an override of a name the node does not
  // declare: a misspelt one would pass without a word. features.<Name> are
  // declared from the overrides themselves (an unusable one is an error of
  // its own), and qos_overrides.* are the publishers' (the client library's
  // own, like use_sim_time, are declared).
  std::string unknown;
  for (const auto & entry : node.get_node_parameters_interface()->get_parameter_overrides()) {
    const std::string & name = entry.first;
    if (node.has_parameter(name) || !feature_of(name).empty() ||
      name.rfind(kFeaturePrefix, 0) == 0 || name.rfind("qos_overrides.", 0) == 0)
    {
      continue;
    }
    unknown += (unknown.empty() ? "" : ", ") + name;
  }
  if (!unknown.empty()) {
    RCLCPP_WARN(
      node.get_logger(), "Ignoring parameters that %s does not have: %s (its parameters: "
      "ros2 param list, or the README's Parameters)", node.get_name(), unknown.c_str());
  }
}

CameraParameters::CameraParameters(
  rclcpp::Node & node, CameraSession & session, FeatureSequences & features,
  Reconnection & reconnection, std::vector<std::string> feature_names)
: node_(node), session_(session), features_(features), reconnection_(reconnection),
  feature_names_(std::move(feature_names))
{
}

CameraSettings CameraParameters::read() const
{
  CameraSettings settings;
  for (const Builtin & builtin : builtins()) {
    settings.builtins.push_back(node_.get_parameter(builtin.name));
  }
  for (const auto & name : feature_names_) {
    settings.features.emplace_back(
      name, node_.get_parameter(kFeaturePrefix + name).get_parameter_value());
  }
  return settings;
}

rcl_interfaces::msg::SetParametersResult CameraParameters::on_set(
  const std::vector<rclcpp::Parameter> & parameters)
{
  if (restoring.owner == this) {
    return accept_restore(parameters);
  }
  RCLCPP_INFO(node_.get_logger(), "Parameter callback triggered");
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  // A value that cannot be sent refuses the set before the camera is asked.
  result.reason = first_unsendable(parameters);
  if (!result.reason.empty()) {
    RCLCPP_ERROR(node_.get_logger(), "%s", result.reason.c_str());
    result.successful = false;
    return result;
  }
  if (apply_set(parameters, &result)) {
    reconnection_.hand_over();
  }
  return result;
}

bool CameraParameters::apply_set(
  const std::vector<rclcpp::Parameter> & parameters,
  rcl_interfaces::msg::SetParametersResult * result)
{
  // All or nothing, in request order. The lock is held over the whole set,
  // so that a reconnection cannot begin or end between two of its changes.
  const auto lock = session_.lock_handle();
  const SetStart start = begin_set(parameters);
  std::vector<const rclcpp::Parameter *> taken;
  for (const auto & parameter : parameters) {
    const Outcome outcome = apply_change(parameter, &result->reason);
    if (outcome == Outcome::kTaken) {
      taken.push_back(&parameter);
    }
    if (outcome == Outcome::kTaken || outcome == Outcome::kLeft) {
      continue;
    }
    // Refused: nothing of this set is stored, so nothing of it may stay
    // queued for the reconnection, nor on the camera.
    result->successful = false;
    session_.custody().keep_queued(start.queued);
    if (start.own_region) {
      features_.set_region(start.region);
    }
    if (outcome != Outcome::kStopped && roll_back(taken, &result->reason)) {
      return false;
    }
    // The reconnection worker configures the camera from the stored values,
    // which this refusal leaves as they were.
    result->reason += std::string(result->reason.empty() ? "" : "; ") +
      restart_failure_text(parameter.get_name(), session_.restart_failure());
    return true;
  }
  return false;
}

CameraParameters::SetStart CameraParameters::begin_set(
  const std::vector<rclcpp::Parameter> & parameters)
{
  SetStart start;
  start.queued = session_.custody().queued();
  // A change of binning in this set writes the region of this set, wherever
  // the region's features stand in it. The worker's while it owns the
  // handle: it reads the stored values itself.
  start.own_region = !session_.custody().worker_owns();
  if (start.own_region) {
    start.region = features_.region();
    features_.note_region_values(parameters);
  }
  return start;
}

rcl_interfaces::msg::SetParametersResult CameraParameters::accept_restore(
  const std::vector<rclcpp::Parameter> & parameters)
{
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = parameters.size() == 1 && restoring.refused != nullptr &&
    same_value(
    node_.get_parameter(parameters.front().get_name()).get_parameter_value(),
    *restoring.refused);
  if (!result.successful) {
    result.reason = "changed again meanwhile: the newer value stays";
  }
  return result;
}

CameraParameters::Outcome CameraParameters::apply_change(
  const rclcpp::Parameter & parameter, std::string * reason)
{
  const std::string & name = parameter.get_name();
  const std::string feature = feature_of(name);
  const Builtin * const builtin = find_builtin(name);
  if (builtin == nullptr && feature.empty()) {
    log_change(node_.get_logger(), parameter);
    return Outcome::kLeft;  // no camera parameter
  }
  // The change's own lines come once the camera took it (or it is stored
  // for later), so that a refused value is logged as refused, not as a
  // change.
  if (!camera_ready(parameter)) {
    return Outcome::kLeft;  // stored, and applied when the camera streams (again)
  }
  session_.restart_failure() = MV_OK;
  const bool taken = builtin != nullptr ?
    session_.change_builtin(parameter, reason, true) :
    features_.apply(feature, parameter.get_parameter_value(), reason);
  if (taken && builtin == nullptr) {
    log_change(node_.get_logger(), parameter);
  }
  if (session_.restart_failure() != MV_OK) {
    return Outcome::kStopped;
  }
  return taken ? Outcome::kTaken : Outcome::kRefused;
}

bool CameraParameters::roll_back(
  const std::vector<const rclcpp::Parameter *> & taken, std::string * reason)
{
  // The last first, as each may depend on those set before it (an offset on
  // its width).
  for (auto earlier = taken.rbegin(); earlier != taken.rend(); ++earlier) {
    const std::string & name = (*earlier)->get_name();
    const rclcpp::Parameter stored = node_.get_parameter(name);
    const std::string feature = feature_of(name);
    const bool restored = feature.empty() ?
      session_.change_builtin(stored, nullptr) :
      features_.apply(feature, stored.get_parameter_value(), nullptr);
    if (!restored) {
      *reason += "; the camera also refused to restore " + name +
        ", whose stored value it no longer holds";
    }
    if (session_.restart_failure() != MV_OK) {
      return false;  // the reconnection worker applies the stored values
    }
  }
  return true;
}

bool CameraParameters::camera_ready(const rclcpp::Parameter & parameter)
{
  const bool ready = session_.has_handle() &&
    session_.custody().phase() == HandleCustody::Phase::kNone && !reconnection_.running();
  if (ready) {
    return true;
  }
  // Stored for the camera: the change is logged as one.
  log_change(node_.get_logger(), parameter);
  if (!session_.has_handle()) {
    RCLCPP_WARN(node_.get_logger(), "Camera handle not available");
    return false;
  }
  const char * const name = parameter.get_name().c_str();
  switch (session_.custody().phase()) {
    case HandleCustody::Phase::kNone:
      if (!reconnection_.running()) {
        return true;
      }
      // Recovery runs and has not read the parameters yet: the handle is
      // one it is about to release (a lost one, or one it could not open).
      [[fallthrough]];
    case HandleCustody::Phase::kOpening:
      // The worker reads the parameters after this change is stored.
      RCLCPP_INFO(
        node_.get_logger(),
        "Reconnection in progress: %s will be applied by the reconnection pass", name);
      return false;
    case HandleCustody::Phase::kConfiguring:
      session_.custody().queue(parameter);
      RCLCPP_INFO(
        node_.get_logger(),
        "Reconnection in progress: %s will be applied when the camera streams again", name);
      return false;
  }
  return false;
}

void CameraParameters::restore_refused(
  const std::string & name, const rclcpp::ParameterValue & refused)
{
  const auto & held = session_.held();
  const auto found = held.find(name);
  if (found == held.end() || found->second == refused) {
    return;  // the camera has taken no other value of it
  }
  set_back(name, refused, found->second);
}

void CameraParameters::set_back(
  const std::string & name, const rclcpp::ParameterValue & refused,
  const rclcpp::ParameterValue & back, const char * what)
{
  // The parameter callback lets this set through without the camera
  // (accept_restore); nothing else on this thread sets parameters meanwhile.
  restoring = {this, &refused};
  bool restored = false;
  try {
    restored = node_.set_parameter(rclcpp::Parameter(name, back)).successful;
  } catch (const std::exception & e) {
    RCLCPP_ERROR(node_.get_logger(), "Failed to set %s back: %s", name.c_str(), e.what());
  }
  restoring = {};
  if (restored) {
    RCLCPP_WARN(
      node_.get_logger(), "%s set back to %s, %s", name.c_str(),
      feature_value_text(back).c_str(), what);
  }
}

}  // namespace lumo_camera
