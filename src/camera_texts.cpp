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


#include "camera_texts.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "camera_features.hpp"
#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/logging.hpp"

namespace lumo_camera
{

std::string format(const char * fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // vsnprintf writes the terminating NUL too; std::string has room for it.
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  }
  va_end(args);
  return text;
}

std::string number_text(const char * fmt, double value)
{
  if (std::isnan(value)) {
    return "nan";
  }
  return format(fmt, value);
}

std::string error_text(int ret)
{
  return "error " + code_text(ret);
}

std::string code_text(int ret)
{
  const char * const meaning = sdk::error_meaning(ret);
  return format("%d (0x%08X)", ret, static_cast<unsigned int>(ret)) +
         (meaning != nullptr ? std::string(", ") + meaning : std::string());
}

std::string named_value(const std::string & name, const rclcpp::ParameterValue & value)
{
  return name + " = " + feature_value_text(value);
}

std::string refusal_text(const std::string & what, int ret)
{
  return "The camera refused " + what + ": " + error_text(ret);
}

std::string restart_failure_text(const std::string & name, int ret)
{
  return "grabbing did not restart after setting " + name + ": " + error_text(ret) +
         "; the camera is reopened with the stored parameters";
}

void log_line(const rclcpp::Logger & logger, Severity severity, const std::string & text)
{
  switch (severity) {
    case Severity::kInfo:
      RCLCPP_INFO(logger, "%s", text.c_str());
      break;
    case Severity::kWarn:
      RCLCPP_WARN(logger, "%s", text.c_str());
      break;
    case Severity::kError:
      RCLCPP_ERROR(logger, "%s", text.c_str());
      break;
  }
}

bool report(
  const rclcpp::Logger & logger, int ret, Severity severity, const char * failure,
  const std::string & success)
{
  if (ret != MV_OK) {
    log_line(logger, severity, format("%s: %d", failure, ret));
    return false;
  }
  if (!success.empty()) {
    log_line(logger, Severity::kInfo, success);
  }
  return true;
}

bool report_refusal(
  const rclcpp::Logger & logger, int ret, Severity severity, const char * failure,
  const std::string & success)
{
  if (ret != MV_OK) {
    log_line(logger, severity, std::string(failure) + ": " + code_text(ret));
    return false;
  }
  if (!success.empty()) {
    log_line(logger, Severity::kInfo, success);
  }
  return true;
}

}  // namespace lumo_camera
