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


// The texts the camera component logs and answers with: SDK results in
// decimal and hex with their meaning, refusals, and printf into a string.
// Also the one way a result is logged at a level. Any thread; no state.
#ifndef CAMERA_TEXTS_HPP_
#define CAMERA_TEXTS_HPP_

#include <string>

#include "rclcpp/logger.hpp"
#include "rclcpp/parameter_value.hpp"

namespace lumo_camera
{

// printf into a std::string, as long as the text needs: a line that names a
// long feature or value keeps the SDK's code at its end.
__attribute__((format(printf, 1, 2)))
std::string format(const char * fmt, ...);

// `value` as printf's `fmt` ("%.2f") prints it, but a NaN as "nan" whatever
// its sign bit: printf and to_chars print a negative one as "-nan", which is
// no value anybody set.
std::string number_text(const char * fmt, double value);

// An SDK result in decimal and hex, and what it means when the SDK's header
// names it: "error -2147483645 (0x80000003), a value the camera ...".
std::string error_text(int ret);

// An SDK result as a failure line ends: "-2147483645 (0x80000003), a value
// ..." (the decimal first, as "<failure>: %d" has it).
std::string code_text(int ret);

// "name = value", as a refusal names a value.
std::string named_value(const std::string & name, const rclcpp::ParameterValue & value);

// The camera's refusal of `what` ("gain = 50"), as a reason and a log line.
std::string refusal_text(const std::string & what, int ret);

// Why a live set was refused when grabbing did not start again around its
// change of `name`.
std::string restart_failure_text(const std::string & name, int ret);

enum class Severity { kInfo, kWarn, kError };

void log_line(const rclcpp::Logger & logger, Severity severity, const std::string & text);

// Logs "<failure>: <code>" at `severity` when `ret` is an error, else
// `success` (when not empty) at INFO. True when `ret` is a success.
bool report(
  const rclcpp::Logger & logger, int ret, Severity severity, const char * failure,
  const std::string & success = {});

// As report, with the code in decimal, in hex and its meaning: for a value
// the camera refused ("Set gain fail: -2147483645 (0x80000003), ...").
bool report_refusal(
  const rclcpp::Logger & logger, int ret, Severity severity, const char * failure,
  const std::string & success = {});

}  // namespace lumo_camera

#endif  // CAMERA_TEXTS_HPP_
