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

// rclcpp::node_interfaces::NodeLoggingInterface: the node's logger.

#ifndef RCLCPP__NODE_INTERFACES__NODE_LOGGING_INTERFACE_HPP_
#define RCLCPP__NODE_INTERFACES__NODE_LOGGING_INTERFACE_HPP_

#include <string>

#include "rclcpp/logger.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{
namespace node_interfaces
{

/// Pure virtual interface class for the NodeLogging part of the Node API.
class NodeLoggingInterface
{
public:
  RCLCPP_SMART_PTR_ALIASES_ONLY(NodeLoggingInterface)

  RCLCPP_PUBLIC
  virtual
  ~NodeLoggingInterface() = default;

  /// Return the logger of the node.
  RCLCPP_PUBLIC
  virtual
  rclcpp::Logger
  get_logger() const = 0;

  /// Return the logger name associated with the node.
  RCLCPP_PUBLIC
  virtual
  const char *
  get_logger_name() const = 0;
};

/// Implementation of the NodeLogging part of the Node API.
class NodeLogging : public NodeLoggingInterface
{
public:
  RCLCPP_SMART_PTR_ALIASES_ONLY(NodeLogging)

  RCLCPP_PUBLIC
  explicit NodeLogging(const std::string & logger_name)
  : logger_(logger_name) {}

  RCLCPP_PUBLIC
  rclcpp::Logger
  get_logger() const override {return logger_;}

  RCLCPP_PUBLIC
  const char *
  get_logger_name() const override {return logger_.get_name();}

private:
  rclcpp::Logger logger_;
};

}  // namespace node_interfaces
}  // namespace rclcpp

#endif  // RCLCPP__NODE_INTERFACES__NODE_LOGGING_INTERFACE_HPP_
