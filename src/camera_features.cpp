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


#include "camera_features.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MvCameraControl.h"
#include "lumo_camera/sdk_records.hpp"

namespace lumo_camera
{

namespace
{
// write_feature's answer for a value of no feature type (it has the top bit
// set, as the SDK's error codes do, so that it is never taken for success).
constexpr int kNotAFeatureValue = -1;
}  // namespace

std::string feature_of(const std::string & parameter_name)
{
  const size_t length = sizeof(kFeaturePrefix) - 1;
  if (parameter_name.compare(0, length, kFeaturePrefix) != 0) {
    return {};
  }
  return parameter_name.substr(length);
}

bool is_feature_name(const std::string & name)
{
  const auto letter = [](char c) {return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');};
  const auto digit = [](char c) {return c >= '0' && c <= '9';};
  if (name.empty() || !letter(name.front())) {
    return false;
  }
  return std::all_of(
    name.begin(), name.end(), [&](char c) {return letter(c) || digit(c) || c == '_';});
}

bool is_feature_type(rclcpp::ParameterType type)
{
  return type == rclcpp::ParameterType::PARAMETER_STRING ||
         type == rclcpp::ParameterType::PARAMETER_INTEGER ||
         type == rclcpp::ParameterType::PARAMETER_DOUBLE ||
         type == rclcpp::ParameterType::PARAMETER_BOOL;
}

std::vector<std::string> order_features(
  const std::vector<std::string> & names, const std::vector<std::string> & order,
  std::vector<std::string> * unknown)
{
  std::vector<std::string> rest = names;
  std::sort(rest.begin(), rest.end());
  rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
  std::vector<std::string> ordered;
  for (const auto & name : order) {
    const auto found = std::find(rest.begin(), rest.end(), name);
    if (found != rest.end()) {
      ordered.push_back(name);
      rest.erase(found);
      continue;
    }
    const bool seen = std::find(ordered.begin(), ordered.end(), name) != ordered.end();
    if (unknown != nullptr && !seen &&
      std::find(unknown->begin(), unknown->end(), name) == unknown->end())
    {
      unknown->push_back(name);
    }
  }
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

std::string float_value_problem(double value)
{
  // Narrowing a double beyond float's range to float is undefined.
  if (!std::isfinite(value) ||
    std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
  {
    return "not a value of the camera's 32-bit float features";
  }
  return {};
}

std::string feature_value_refusal(const std::string & name, const rclcpp::ParameterValue & value)
{
  if (value.get_type() != rclcpp::ParameterType::PARAMETER_DOUBLE) {
    return {};
  }
  const std::string problem = float_value_problem(value.get<double>());
  if (!problem.empty()) {
    return "Feature " + name + " = " + feature_value_text(value) + " not set: " + problem;
  }
  return {};
}

int write_feature(void * handle, const std::string & name, const rclcpp::ParameterValue & value)
{
  const char * const key = name.c_str();
  switch (value.get_type()) {
    case rclcpp::ParameterType::PARAMETER_STRING:
      return MV_CC_SetEnumValueByString(handle, key, value.get<std::string>().c_str());
    case rclcpp::ParameterType::PARAMETER_INTEGER:
      return MV_CC_SetIntValueEx(handle, key, value.get<int64_t>());
    case rclcpp::ParameterType::PARAMETER_DOUBLE:
      return MV_CC_SetFloatValue(handle, key, static_cast<float>(value.get<double>()));
    case rclcpp::ParameterType::PARAMETER_BOOL:
      return MV_CC_SetBoolValue(handle, key, value.get<bool>());
    default:
      // Not declared as a feature (is_feature_type): never reaches the SDK.
      // The SDK's own codes differ from SDK to SDK, so none of them is named.
      return kNotAFeatureValue;
  }
}

bool may_mean_wrong_type(int code)
{
#ifdef MV_ERR_TYPE
  return code == MV_ERR_TYPE;
#else
  return sdk::error_meaning(code) == nullptr;
#endif
}

FeatureWrite write_feature_or_entry(
  void * handle, const std::string & name, const rclcpp::ParameterValue & value)
{
  FeatureWrite write;
  write.result = write_feature(handle, name, value);
  if (write.result != MV_OK && value.get_type() == rclcpp::ParameterType::PARAMETER_BOOL &&
    may_mean_wrong_type(write.result))
  {
    write.entry = value.get<bool>() ? "On" : "Off";
    write.entry_result = MV_CC_SetEnumValueByString(handle, name.c_str(), write.entry.c_str());
  }
  return write;
}

std::string feature_value_text(const rclcpp::ParameterValue & value)
{
  switch (value.get_type()) {
    case rclcpp::ParameterType::PARAMETER_STRING:
      return value.get<std::string>();
    case rclcpp::ParameterType::PARAMETER_INTEGER:
      return std::to_string(value.get<int64_t>());
    case rclcpp::ParameterType::PARAMETER_DOUBLE: {
        if (std::isnan(value.get<double>())) {
          return "nan";  // to_chars prints a NaN with its sign bit set as "-nan"
        }
        // The shortest text that reads back as the same double.
        std::array<char, 32> buffer{};
        const auto result =
          std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<double>());
        return std::string(buffer.data(), result.ptr);
      }
    case rclcpp::ParameterType::PARAMETER_BOOL:
      return value.get<bool>() ? "true" : "false";
    default:
      return "(not a feature value)";
  }
}

std::string feature_type_hint(const rclcpp::ParameterValue & value, int code)
{
  if (value.get_type() != rclcpp::ParameterType::PARAMETER_INTEGER || !may_mean_wrong_type(code)) {
    return {};
  }
  return "if this feature is a float, give its value with a decimal point (5000.0): an "
         "integer sets an integer feature";
}

bool changes_image_geometry(const std::string & name)
{
  static const char * const kGeometryFeatures[] = {
    "Width", "Height", "OffsetX", "OffsetY", "BinningHorizontal", "BinningVertical",
    "DecimationHorizontal", "DecimationVertical", "PixelFormat",
  };
  return std::any_of(
    std::begin(kGeometryFeatures), std::end(kGeometryFeatures),
    [&](const char * geometry_feature) {return name == geometry_feature;});
}

bool is_region_feature(const std::string & name)
{
  return name == "Width" || name == "Height" || name == "OffsetX" || name == "OffsetY";
}

const RegionAxis * scaled_region(const std::string & name)
{
  static const RegionAxis kHorizontal{"OffsetX", "Width"};
  static const RegionAxis kVertical{"OffsetY", "Height"};
  if (name == "BinningHorizontal" || name == "DecimationHorizontal") {
    return &kHorizontal;
  }
  if (name == "BinningVertical" || name == "DecimationVertical") {
    return &kVertical;
  }
  return nullptr;
}

}  // namespace lumo_camera
