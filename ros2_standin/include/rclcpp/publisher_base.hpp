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

// rclcpp::PublisherBase: the message-type independent part of a publisher.

#ifndef RCLCPP__PUBLISHER_BASE_HPP_
#define RCLCPP__PUBLISHER_BASE_HPP_

#include <memory>
#include <string>

#include "rclcpp/context.hpp"
#include "rclcpp/detail/standin_topics.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class PublisherBase : public std::enable_shared_from_this<PublisherBase>
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(PublisherBase)

  RCLCPP_PUBLIC
  virtual ~PublisherBase();

  /// Get the topic that this publisher publishes on.
  RCLCPP_PUBLIC
  const char *
  get_topic_name() const;

  /// Get the queue size for this publisher.
  RCLCPP_PUBLIC
  size_t
  get_queue_size() const;

  /// Get subscription count: subscriptions that match this publisher (type and QoS).
  RCLCPP_PUBLIC
  size_t
  get_subscription_count() const;

  /// Get intraprocess subscription count: for a publisher with intra-process delivery, the
  /// matching subscriptions that use it too; the others are reached through the middleware.
  RCLCPP_PUBLIC
  size_t
  get_intra_process_subscription_count() const;

  /// Get the actual QoS settings.
  RCLCPP_PUBLIC
  rclcpp::QoS
  get_actual_qos() const;

  /// Check if publisher instance can loan messages (never, in process).
  RCLCPP_PUBLIC
  bool
  can_loan_messages() const {return false;}

  // Stand-in internals.
  RCLCPP_PUBLIC
  const detail::MessageTypeSupport &
  standin_type_support() const {return type_support_;}

  RCLCPP_PUBLIC
  const std::string &
  standin_logger_name() const {return logger_name_;}

protected:
  RCLCPP_PUBLIC
  PublisherBase(
    rclcpp::Context::SharedPtr context,
    const std::string & topic_name,
    const rclcpp::QoS & qos,
    const detail::MessageTypeSupport & type_support,
    const std::string & logger_name,
    bool intra_process);

  rclcpp::Context::SharedPtr context_;
  const std::string topic_name_;
  const rclcpp::QoS qos_;
  const detail::MessageTypeSupport & type_support_;
  const std::string logger_name_;
  const bool intra_process_is_enabled_;
};

}  // namespace rclcpp

#endif  // RCLCPP__PUBLISHER_BASE_HPP_
