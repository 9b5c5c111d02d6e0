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


#include "builtin_parameters.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_features.hpp"
#include "camera_texts.hpp"
#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/logging.hpp"

namespace lumo_camera
{

const std::vector<Builtin> & builtins()
{
  static const std::vector<Builtin> table = {
    {kFrameRate, "New frame rate: ", "Frame rate updated to: ", "Failed to set frame rate",
      "Setting frame rate to: ", "Frame rate set successfully: ", "Set frame rate fail"},
    {kExposureTime, "New exposure time: ", "Exposure time updated to: ",
      "Failed to set exposure time", "Setting exposure time to: ",
      "Exposure time set successfully: ", "Set exposure time fail"},
    {kGain, "New gain: ", "Gain updated to: ", "Failed to set gain", "Setting gain to: ",
      "Gain set successfully: ", "Set gain fail"},
    {kPixelFormat, "New pixel format: ", "Pixel format updated to: ",
      "Failed to set pixel format", "Setting pixel format to: ",
      "Pixel format set successfully: ", "Set pixel format fail"},
    {kAutoExposure, "New auto exposure: ", "Auto exposure updated to: ",
      "Failed to set auto exposure", "Setting auto exposure to: ",
      "Auto exposure set successfully: ", "Auto exposure time fail"},
    {kBrightness, "New brigthness: ", "brigthness updated to: ", "Failed to set brigthness",
      "Setting brigthness to: ", "brigthness set successfully: ", "brigthness set fail"},
  };
  return table;
}

const Builtin * find_builtin(const std::string & name)
{
  for (const Builtin & builtin : builtins()) {
    if (name == builtin.name) {
      return &builtin;
    }
  }
  return nullptr;
}

unsigned int exposure_auto_mode(bool auto_exposure)
{
  return auto_exposure ? MV_EXPOSURE_AUTO_CONTINUOUS : MV_EXPOSURE_AUTO_OFF;
}

unsigned int clamp_brightness(int64_t brightness)
{
  if (brightness < 0) {
    return 0;
  }
  if (brightness > static_cast<int64_t>(std::numeric_limits<unsigned int>::max())) {
    return std::numeric_limits<unsigned int>::max();
  }
  return static_cast<unsigned int>(brightness);
}

rclcpp::Parameter sendable_value(const rclcpp::Parameter & parameter)
{
  if (parameter.get_name() != kBrightness) {
    return parameter;
  }
  return rclcpp::Parameter(
    parameter.get_name(), static_cast<int64_t>(clamp_brightness(parameter.as_int())));
}

std::string log_value(const rclcpp::Parameter & parameter)
{
  switch (parameter.get_type()) {
    case rclcpp::ParameterType::PARAMETER_DOUBLE:
      return number_text("%.2f", parameter.as_double());
    case rclcpp::ParameterType::PARAMETER_BOOL:
      return std::to_string(static_cast<int>(exposure_auto_mode(parameter.as_bool())));
    case rclcpp::ParameterType::PARAMETER_INTEGER:
      return std::to_string(static_cast<int>(clamp_brightness(parameter.as_int())));
    default:
      return parameter.as_string();
  }
}

void log_change(const rclcpp::Logger & logger, const rclcpp::Parameter & parameter)
{
  RCLCPP_INFO(logger, "Parameter changed: %s", parameter.get_name().c_str());
  const Builtin * const builtin = find_builtin(parameter.get_name());
  if (builtin != nullptr) {
    RCLCPP_INFO(logger, "%s%s", builtin->announce, log_value(parameter).c_str());
  }
}

std::string unsendable_builtin(const rclcpp::Parameter & parameter)
{
  if (parameter.get_type() != rclcpp::ParameterType::PARAMETER_DOUBLE) {
    return {};
  }
  const std::string problem = float_value_problem(parameter.as_double());
  return problem.empty() ? problem :
         named_value(parameter.get_name(), parameter.get_parameter_value()) + " not set: " +
         problem;
}

namespace
{

// Why a live change of a built-in parameter is refused before the camera is
// asked: a value that cannot be sent, a negative frame rate or exposure time,
// or a brightness outside the SDK's unsigned 32 bits. Empty when it may go.
// A negative gain goes to the camera: some cameras' gains go below 0 dB.
std::string live_value_refusal(const rclcpp::Parameter & parameter)
{
  const std::string & name = parameter.get_name();
  std::string problem;
  if (name == kFrameRate || name == kExposureTime) {
    if (parameter.as_double() < 0.0) {
      problem = name == kFrameRate ? "a frame rate is never negative" :
        "an exposure time is never negative";
    }
  } else if (name == kBrightness) {
    const int64_t value = parameter.as_int();
    if (value < 0 || value > static_cast<int64_t>(std::numeric_limits<unsigned int>::max())) {
      problem = "not a value of the camera's brightness (0 to 4294967295)";
    }
  }
  const std::string unsendable = unsendable_builtin(parameter);
  if (!unsendable.empty() || problem.empty()) {
    return unsendable;
  }
  return named_value(name, parameter.get_parameter_value()) + " not set: " + problem;
}

}  // namespace

std::string first_unsendable(const std::vector<rclcpp::Parameter> & parameters)
{
  for (const auto & parameter : parameters) {
    const std::string feature = feature_of(parameter.get_name());
    const std::string reason = !feature.empty() ?
      feature_value_refusal(feature, parameter.get_parameter_value()) :
      find_builtin(parameter.get_name()) != nullptr ? live_value_refusal(parameter) : "";
    if (!reason.empty()) {
      return reason;
    }
  }
  return {};
}

const rclcpp::Parameter & CameraSettings::builtin(const std::string & name) const
{
  const auto found = std::find_if(
    builtins.begin(), builtins.end(),
    [&](const rclcpp::Parameter & parameter) {return parameter.get_name() == name;});
  if (found == builtins.end()) {
    throw std::logic_error("no built-in parameter " + name);  // a settings read reads every one
  }
  return *found;
}

bool CameraSettings::has_feature(const std::string & name) const
{
  return std::any_of(
    features.begin(), features.end(),
    [&](const std::pair<std::string, rclcpp::ParameterValue> & feature) {
      return feature.first == name;
    });
}

}  // namespace lumo_camera
