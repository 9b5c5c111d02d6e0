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

// Internals of the ROS 2 stand-in: the in-process topic registry that connects publishers
// and subscriptions of one context. Not part of the rclcpp API.

#ifndef RCLCPP__DETAIL__STANDIN_TOPICS_HPP_
#define RCLCPP__DETAIL__STANDIN_TOPICS_HPP_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "rclcpp/qos.hpp"
#include "rclcpp/visibility_control.hpp"
#include "rosidl_runtime_cpp/traits.hpp"

namespace rclcpp
{

class SubscriptionBase;
class PublisherBase;

namespace detail
{

/// What the transport knows of a message type: its identity, its name and how to print it.
struct MessageTypeSupport
{
  const std::type_info * type;
  const char * name;  // e.g. "sensor_msgs/msg/Image"
  void (* to_yaml)(const void * message, std::ostream & out, bool no_arr);
};

template<typename MessageT>
void
message_to_yaml(const void * message, std::ostream & out, bool no_arr)
{
  to_block_style_yaml(*static_cast<const MessageT *>(message), out, 0, no_arr);
}

template<typename MessageT>
const MessageTypeSupport &
get_message_type_support()
{
  static const MessageTypeSupport type_support{
    &typeid(MessageT), rosidl_generator_traits::name<MessageT>(), &message_to_yaml<MessageT>};
  return type_support;
}

/// Returns the policy that makes a publisher and a subscription incompatible, or nullptr.
RCLCPP_PUBLIC
const char *
incompatible_qos_policy(const rclcpp::QoS & publisher_qos, const rclcpp::QoS & subscription_qos);

/// A stand-in for a middleware writer that waits for its readers: while set, every publish
/// through the middleware (to subscriptions that do not take intra-process delivery) calls
/// `hold` with the topic's name first, on the publishing thread, and delivers when it
/// returns. Tests make it block, as a reliable DDS writer blocks for a slow reader. An empty
/// function removes it.
RCLCPP_PUBLIC
void
standin_set_middleware_hold(std::function<void(const std::string & topic)> hold);

/// Calls the hold set by standin_set_middleware_hold, if any.
RCLCPP_PUBLIC
void
standin_middleware_hold(const std::string & topic);

/// Publishers and subscriptions of one context, by fully qualified topic name.
class TopicRegistry
{
public:
  RCLCPP_PUBLIC
  void
  add_subscription(const std::shared_ptr<SubscriptionBase> & subscription);

  RCLCPP_PUBLIC
  void
  remove_subscription(const SubscriptionBase * subscription);

  RCLCPP_PUBLIC
  void
  add_publisher(PublisherBase * publisher);

  RCLCPP_PUBLIC
  void
  remove_publisher(const PublisherBase * publisher);

  /// Live subscriptions that receive what the publisher publishes (same topic, same or any
  /// type, compatible QoS).
  RCLCPP_PUBLIC
  std::vector<std::shared_ptr<SubscriptionBase>>
  matching_subscriptions(const PublisherBase & publisher);

  RCLCPP_PUBLIC
  size_t
  count_matching_subscriptions(const PublisherBase & publisher);

  RCLCPP_PUBLIC
  size_t
  count_matching_publishers(const SubscriptionBase & subscription);

  /// Number of publishers / live subscriptions on a topic, whatever their type and QoS.
  RCLCPP_PUBLIC
  size_t
  count_publishers(const std::string & topic_name);

  RCLCPP_PUBLIC
  size_t
  count_subscriptions(const std::string & topic_name);

  /// Topic names with the type names of their publishers.
  RCLCPP_PUBLIC
  std::map<std::string, std::vector<std::string>>
  get_topic_names_and_types();

private:
  struct Topic
  {
    std::vector<std::weak_ptr<SubscriptionBase>> subscriptions;
    std::vector<PublisherBase *> publishers;
  };

  std::mutex mutex_;
  std::map<std::string, Topic> topics_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__STANDIN_TOPICS_HPP_
