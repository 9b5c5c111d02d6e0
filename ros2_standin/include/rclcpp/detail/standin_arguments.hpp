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

// Internals of the ROS 2 stand-in: parsing of ROS command-line arguments (--ros-args) and of
// parameter values written as YAML. Not part of the rclcpp API.

#ifndef RCLCPP__DETAIL__STANDIN_ARGUMENTS_HPP_
#define RCLCPP__DETAIL__STANDIN_ARGUMENTS_HPP_

#include <string>
#include <utility>
#include <vector>

#include "rclcpp/parameter_value.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{
namespace detail
{

/// A rule that applies to every node, or only to the node named in `node`.
struct ParameterRule
{
  std::string node;
  std::string name;
  rclcpp::ParameterValue value;
};

struct RemapRule
{
  std::string node;
  std::string from;
  std::string to;
};

struct LogLevelRule
{
  std::string logger;  // empty: the default level
  int level;
};

/// The ROS arguments of a command line or of NodeOptions::arguments().
struct RosArguments
{
  std::vector<ParameterRule> parameters;
  std::vector<RemapRule> remaps;  // including __node and __ns
  std::vector<LogLevelRule> log_levels;
};

/// Parses the arguments that follow "--ros-args" (until "--"); other arguments are skipped.
/**
 * \throws rclcpp::exceptions::RCLInvalidROSArgsError for a malformed rule or missing value
 * \throws rclcpp::exceptions::UnknownROSArgsError for arguments it does not know
 */
RCLCPP_PUBLIC
RosArguments
parse_ros_arguments(const std::vector<std::string> & arguments);

/// Types a value as a YAML scalar or flow sequence, as the ROS 2 command line tools do:
/// true/false (and the other YAML 1.1 booleans) bool, 25 integer, 25.0 double, [1, 2] an
/// array, anything else a string.
/**
 * \param keep_quoted_text when true a quoted scalar stays a string with its quotes (as
 *   `ros2 param set` keeps the text it was given); when false the quotes are removed.
 */
RCLCPP_PUBLIC
rclcpp::ParameterValue
parse_parameter_value(const std::string & text, bool keep_quoted_text = false);

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__STANDIN_ARGUMENTS_HPP_
