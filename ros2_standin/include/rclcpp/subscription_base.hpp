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

// rclcpp::SubscriptionBase: the message-type independent part of a subscription.

#ifndef RCLCPP__SUBSCRIPTION_BASE_HPP_
#define RCLCPP__SUBSCRIPTION_BASE_HPP_

#include <memory>
#include <string>

#include "rclcpp/context.hpp"
#include "rclcpp/detail/standin_topics.hpp"
#include "rclcpp/detail/standin_wait.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class SubscriptionBase : public detail::Executable,
  public std::enable_shared_from_this<SubscriptionBase>
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(SubscriptionBase)

  RCLCPP_PUBLIC
  virtual ~SubscriptionBase();

  /// Get the topic that this subscription is subscribed on.
  RCLCPP_PUBLIC
  const char *
  get_topic_name() const;

  /// Get the actual QoS settings.
  RCLCPP_PUBLIC
  rclcpp::QoS
  get_actual_qos() const;

  /// Get the number of publishers that match this subscription (type and QoS).
  RCLCPP_PUBLIC
  size_t
  get_publisher_count() const;

  /// True if the callback takes a shared pointer to a const message (so the transport may
  /// share one message between such subscriptions); false if it takes ownership.
  virtual bool
  use_take_shared_method() const = 0;

  RCLCPP_PUBLIC
  bool
  is_serialized() const {return false;}

  // Stand-in internals.

  /// The message type; nullptr for a subscription that takes messages of any type.
  RCLCPP_PUBLIC
  const detail::MessageTypeSupport *
  standin_type_support() const {return type_support_;}

  /// Delivery of a message of any type (subscriptions with no type of their own).
  RCLCPP_PUBLIC
  virtual void
  standin_add_erased(std::shared_ptr<const void>, const detail::MessageTypeSupport &) {}

  RCLCPP_PUBLIC
  const std::string &
  standin_logger_name() const {return logger_name_;}

  /// Whether the subscription takes messages of intra-process publishers in process (set
  /// once, by Node::create_subscription). One that does not is reached by such a publisher
  /// through the middleware only, as in rclcpp.
  RCLCPP_PUBLIC
  void
  standin_set_intra_process(bool intra_process) {intra_process_ = intra_process;}

  RCLCPP_PUBLIC
  bool
  standin_intra_process() const {return intra_process_;}

  /// Number of messages dropped because the queue held its depth already.
  RCLCPP_PUBLIC
  size_t
  standin_dropped_count() const;

protected:
  RCLCPP_PUBLIC
  SubscriptionBase(
    rclcpp::Context::SharedPtr context,
    std::shared_ptr<detail::Notifier> notifier,
    const std::string & topic_name,
    const rclcpp::QoS & qos,
    const detail::MessageTypeSupport * type_support,
    const std::string & logger_name);

  /// Queue capacity: the depth for keep-last, unbounded for keep-all.
  RCLCPP_PUBLIC
  size_t
  capacity() const;

  rclcpp::Context::SharedPtr context_;
  std::shared_ptr<detail::Notifier> notifier_;
  const std::string topic_name_;
  const rclcpp::QoS qos_;
  const detail::MessageTypeSupport * type_support_;
  const std::string logger_name_;
  mutable std::mutex queue_mutex_;
  size_t dropped_ = 0;
  bool intra_process_ = false;
};

}  // namespace rclcpp

#endif  // RCLCPP__SUBSCRIPTION_BASE_HPP_
