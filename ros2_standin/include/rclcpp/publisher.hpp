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

// rclcpp::Publisher<MessageT>: in-process delivery with the intra-process copy rules.

#ifndef RCLCPP__PUBLISHER_HPP_
#define RCLCPP__PUBLISHER_HPP_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/publisher_base.hpp"
#include "rclcpp/publisher_options.hpp"
#include "rclcpp/subscription.hpp"

namespace rclcpp
{

/// A publisher publishes messages of any type to a topic.
template<typename MessageT, typename AllocatorT = std::allocator<void>>
class Publisher : public PublisherBase
{
public:
  using MessageDeleter = std::default_delete<MessageT>;
  using MessageUniquePtr = std::unique_ptr<MessageT, MessageDeleter>;
  using MessageSharedPtr = std::shared_ptr<const MessageT>;
  using ROSMessageType = MessageT;

  RCLCPP_SMART_PTR_DEFINITIONS(Publisher<MessageT, AllocatorT>)

  /// Constructed by Node::create_publisher.
  Publisher(
    rclcpp::Context::SharedPtr context,
    const std::string & topic_name,
    const rclcpp::QoS & qos,
    const std::string & logger_name,
    bool intra_process)
  : PublisherBase(
      std::move(context), topic_name, qos, detail::get_message_type_support<MessageT>(),
      logger_name, intra_process)
  {}

  virtual ~Publisher() = default;

  /// Publish a message on the topic, handing its ownership to the transport.
  /**
   * The message goes to every matching subscription as the intra-process manager hands it
   * on: subscriptions that take a shared const pointer share one message; each subscription
   * that takes ownership gets its own copy, and the last of them the original.
   * Once the context has been shut down, the message is dropped silently.
   */
  void
  publish(MessageUniquePtr msg)
  {
    if (!context_->is_valid()) {
      return;
    }
    auto subscriptions = context_->standin_topic_registry().matching_subscriptions(*this);
    deliver(subscriptions, std::move(msg));
  }

  /// Publish a message on the topic (the transport makes its own copy).
  /**
   * As rclcpp does with intra-process delivery, the copy is made before the
   * subscriptions are looked at, so it is paid also when nobody subscribes.
   */
  void
  publish(const MessageT & msg)
  {
    if (!context_->is_valid()) {
      return;
    }
    publish(std::make_unique<MessageT>(msg));
  }

private:
  void
  give_shared(SubscriptionBase * subscription, const MessageSharedPtr & message)
  {
    if (subscription->standin_type_support() == nullptr) {
      subscription->standin_add_erased(message, type_support_);
    } else {
      static_cast<detail::TypedSubscriptionBase<MessageT> *>(subscription)->add_shared(message);
    }
  }

  void
  give_owned(SubscriptionBase * subscription, MessageUniquePtr message)
  {
    if (subscription->standin_type_support() == nullptr) {
      subscription->standin_add_erased(MessageSharedPtr(std::move(message)), type_support_);
    } else {
      static_cast<detail::TypedSubscriptionBase<MessageT> *>(subscription)->add_unique(
        std::move(message));
    }
  }

  void
  deliver(
    const std::vector<std::shared_ptr<SubscriptionBase>> & subscriptions,
    MessageUniquePtr message)
  {
    if (subscriptions.empty()) {
      return;
    }
    std::vector<SubscriptionBase *> take_shared;
    std::vector<SubscriptionBase *> take_ownership;
    for (const auto & subscription : subscriptions) {
      (subscription->use_take_shared_method() ? take_shared : take_ownership).push_back(
        subscription.get());
    }
    if (take_ownership.empty()) {
      // No subscription needs ownership: promote the message to one shared message.
      MessageSharedPtr shared_message(std::move(message));
      for (auto * subscription : take_shared) {
        give_shared(subscription, shared_message);
      }
      return;
    }
    std::vector<SubscriptionBase *> owners;
    if (take_shared.size() <= 1) {
      // At most one shared taker: equivalent to all of them taking ownership.
      owners = take_shared;
    } else {
      MessageSharedPtr shared_message = std::make_shared<const MessageT>(*message);
      for (auto * subscription : take_shared) {
        give_shared(subscription, shared_message);
      }
    }
    owners.insert(owners.end(), take_ownership.begin(), take_ownership.end());
    for (size_t i = 0; i < owners.size(); ++i) {
      if (i + 1 == owners.size()) {
        give_owned(owners[i], std::move(message));
      } else {
        give_owned(owners[i], std::make_unique<MessageT>(*message));
      }
    }
  }
};

}  // namespace rclcpp

#endif  // RCLCPP__PUBLISHER_HPP_
