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

#include <algorithm>
#include <memory>
#include <stdexcept>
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
   * As rclcpp does: without intra-process delivery, the message goes through the middleware
   * (here: in process, with the intra-process copy rules, to every matching subscription).
   * With it, subscriptions that take intra-process delivery get it as the intra-process
   * manager hands it on: subscriptions that take a shared const pointer share one message;
   * each subscription that takes ownership gets its own copy, and the last of them the
   * original. The others get it through the middleware (do_inter_process_publish), each its
   * own copy as a deserialised message. Once the context has been shut down, the message is
   * dropped silently.
   */
  void
  publish(MessageUniquePtr msg)
  {
    if (!context_->is_valid()) {
      return;
    }
    if (!intra_process_is_enabled_) {
      // Through the middleware, which a test may hold as a slow reader holds
      // a DDS writer.
      detail::standin_middleware_hold(topic_name_);
      auto subscriptions = context_->standin_topic_registry().matching_subscriptions(*this);
      deliver(subscriptions, std::move(msg));
      return;
    }
    if (get_subscription_count() > get_intra_process_subscription_count()) {
      auto shared_msg = do_intra_process_ros_message_publish_and_return_shared(std::move(msg));
      do_inter_process_publish(*shared_msg);
    } else {
      do_intra_process_ros_message_publish(std::move(msg));
    }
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

protected:
  /// In-process delivery to the subscriptions that take intra-process delivery.
  void
  do_intra_process_ros_message_publish(MessageUniquePtr msg)
  {
    if (!msg) {
      throw std::runtime_error("cannot publish msg which is a null pointer");
    }
    deliver(intra_process_subscriptions(), std::move(msg));
  }

  /// In-process delivery as above, returning the message shared for the middleware: as
  /// rclcpp's intra-process manager, it is the message itself when no subscription takes
  /// ownership, and a copy otherwise.
  std::shared_ptr<const MessageT>
  do_intra_process_ros_message_publish_and_return_shared(MessageUniquePtr msg)
  {
    if (!msg) {
      throw std::runtime_error("cannot publish msg which is a null pointer");
    }
    std::vector<SubscriptionBase *> take_shared;
    std::vector<SubscriptionBase *> take_ownership;
    const auto subscriptions = intra_process_subscriptions();
    for (const auto & subscription : subscriptions) {
      (subscription->use_take_shared_method() ? take_shared : take_ownership).push_back(
        subscription.get());
    }
    if (take_ownership.empty()) {
      MessageSharedPtr shared_message(std::move(msg));
      for (auto * subscription : take_shared) {
        give_shared(subscription, shared_message);
      }
      return shared_message;
    }
    MessageSharedPtr shared_message = std::make_shared<const MessageT>(*msg);
    for (auto * subscription : take_shared) {
      give_shared(subscription, shared_message);
    }
    for (size_t i = 0; i < take_ownership.size(); ++i) {
      if (i + 1 == take_ownership.size()) {
        give_owned(take_ownership[i], std::move(msg));
      } else {
        give_owned(take_ownership[i], std::make_unique<MessageT>(*msg));
      }
    }
    return shared_message;
  }

  /// Delivery through the middleware: to every matching subscription when the publisher has
  /// no intra-process delivery, else to those that do not take it; each gets its own copy.
  /// A hold set with detail::standin_set_middleware_hold runs first, on this thread.
  void
  do_inter_process_publish(const MessageT & msg)
  {
    detail::standin_middleware_hold(topic_name_);
    if (!context_->is_valid()) {
      return;
    }
    for (const auto & subscription :
      context_->standin_topic_registry().matching_subscriptions(*this))
    {
      if (intra_process_is_enabled_ && subscription->standin_intra_process()) {
        continue;
      }
      give_owned(subscription.get(), std::make_unique<MessageT>(msg));
    }
  }

private:
  std::vector<std::shared_ptr<SubscriptionBase>>
  intra_process_subscriptions()
  {
    auto subscriptions = context_->standin_topic_registry().matching_subscriptions(*this);
    subscriptions.erase(
      std::remove_if(
        subscriptions.begin(), subscriptions.end(),
        [](const std::shared_ptr<SubscriptionBase> & subscription) {
          return !subscription->standin_intra_process();
        }),
      subscriptions.end());
    return subscriptions;
  }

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
