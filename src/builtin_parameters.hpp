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


// The camera's built-in parameters ("frame_rate", ..., "brigthness"): their
// names, their log texts, how their values are printed and which values are
// refused before the camera is asked; and the settings a camera is
// configured from. Constant tables and pure functions: any thread.
#ifndef BUILTIN_PARAMETERS_HPP_
#define BUILTIN_PARAMETERS_HPP_

#include <string>
#include <utility>
#include <vector>

#include "rclcpp/logger.hpp"
#include "rclcpp/parameter.hpp"

namespace lumo_camera
{

// Parameter names; "brigthness" is spelled so on purpose, it is the public name.
constexpr const char kFrameRate[] = "frame_rate";
constexpr const char kExposureTime[] = "exposure_time";
constexpr const char kGain[] = "gain";
constexpr const char kPixelFormat[] = "pixel_format";
constexpr const char kAutoExposure[] = "auto_exposure";
constexpr const char kBrightness[] = "brigthness";

// A built-in camera parameter's log texts: "<announce><value>" and
// "<updated><value>" or "<failed>: <code>" for a live change, "<setting>
// <value>" and "<set_ok><value>" or "<set_fail>: <code>" at start-up.
struct Builtin
{
  const char * name;
  const char * announce;
  const char * updated;
  const char * failed;
  const char * setting;
  const char * set_ok;
  const char * set_fail;
};

// Every built-in parameter, in declaration order.
const std::vector<Builtin> & builtins();

// The texts of a built-in parameter, or null for any other name.
const Builtin * find_builtin(const std::string & name);

// Exposure-auto mode number for the "auto_exposure" parameter: continuous or off.
unsigned int exposure_auto_mode(bool auto_exposure);

// "brigthness" clamped into the SDK's unsigned 32-bit range.
unsigned int clamp_brightness(int64_t brightness);

// A built-in parameter's value as its log lines print it: a double with two
// decimals, auto exposure as its mode number, brightness as sent.
std::string log_value(const rclcpp::Parameter & parameter);

// Logs a live change as taken or stored: "Parameter changed: <name>" and,
// for a built-in parameter, "<announce><value>". Logged once the camera took
// the value (or it was stored for later), so that a refused value is logged
// as refused only.
void log_change(const rclcpp::Logger & logger, const rclcpp::Parameter & parameter);

// The value the camera is given for `parameter`: a brightness outside the
// SDK's unsigned 32 bits clamped into them, any other value as it is.
rclcpp::Parameter sendable_value(const rclcpp::Parameter & parameter);

// Why a built-in parameter's value cannot be sent to the camera at all (a
// double that a float cannot hold), or empty.
std::string unsendable_builtin(const rclcpp::Parameter & parameter);

// Why a value of a live set is refused before the camera is asked (the
// first such value), or empty.
std::string first_unsendable(const std::vector<rclcpp::Parameter> & parameters);

// The parameter values a camera is configured from.
struct CameraSettings
{
  // The built-in parameters, in declaration order.
  std::vector<rclcpp::Parameter> builtins;
  // "features.<Name>" parameters: name and value, in the order of application.
  std::vector<std::pair<std::string, rclcpp::ParameterValue>> features;

  const rclcpp::Parameter & builtin(const std::string & name) const;
  // A "features.<name>" parameter is among the features.
  bool has_feature(const std::string & name) const;
};

}  // namespace lumo_camera

#endif  // BUILTIN_PARAMETERS_HPP_
