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

// rclcpp::Subscription<MessageT>: a typed subscription with a keep-last queue.

#ifndef RCLCPP__SUBSCRIPTION_HPP_
#define RCLCPP__SUBSCRIPTION_HPP_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "rclcpp/message_memory_strategy.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/subscription_options.hpp"

namespace rclcpp
{

namespace detail
{

/// How a subscription callback wants its message, told from what it can be called with.
enum class CallbackKind
{
  ConstRef,         // void(const MessageT &)
  ConstSharedPtr,   // void(std::shared_ptr<const MessageT>) or a const reference to it
  SharedPtr,        // void(std::shared_ptr<MessageT>) or a const reference to it
  UniquePtr,        // void(std::unique_ptr<MessageT>)
};

template<typename MessageT, typename CallbackT>
constexpr CallbackKind
callback_kind()
{
  using F = std::decay_t<CallbackT> &;
  if constexpr (std::is_invocable<F, const MessageT &>::value) {
    return CallbackKind::ConstRef;
  } else if constexpr (std::is_invocable<F, std::shared_ptr<const MessageT>>::value) {
    return CallbackKind::ConstSharedPtr;
  } else if constexpr (std::is_invocable<F, std::shared_ptr<MessageT>>::value) {
    return CallbackKind::SharedPtr;
  } else {
    static_assert(
      std::is_invocable<F, std::unique_ptr<MessageT>>::value,
      "subscription callback must take the message as const MessageT &, "
      "std::shared_ptr<const MessageT>, std::shared_ptr<MessageT> or std::unique_ptr<MessageT>");
    return CallbackKind::UniquePtr;
  }
}

/// The part of a subscription that a publisher of MessageT delivers to.
template<typename MessageT>
class TypedSubscriptionBase : public SubscriptionBase
{
public:
  using SubscriptionBase::SubscriptionBase;

  /// Delivery of a message shared with other subscriptions.
  virtual void add_shared(std::shared_ptr<const MessageT> message) = 0;

  /// Delivery of a message this subscription owns.
  virtual void add_unique(std::unique_ptr<MessageT> message) = 0;
};

}  // namespace detail

/// Subscription implementation, templated on the type of message this subscription receives.
template<typename MessageT, typename AllocatorT = std::allocator<void>>
class Subscription : public detail::TypedSubscriptionBase<MessageT>
{
public:
  using MessageMemoryStrategyType =
    message_memory_strategy::MessageMemoryStrategy<MessageT, AllocatorT>;
  using ConstMessageSharedPtr = std::shared_ptr<const MessageT>;
  using MessageUniquePtr = std::unique_ptr<MessageT>;

  RCLCPP_SMART_PTR_DEFINITIONS(Subscription)

  /// Constructed by Node::create_subscription.
  template<typename CallbackT>
  Subscription(
    rclcpp::Context::SharedPtr context,
    std::shared_ptr<detail::Notifier> notifier,
    const std::string & topic_name,
    const rclcpp::QoS & qos,
    CallbackT && callback,
    const std::string & logger_name)
  : detail::TypedSubscriptionBase<MessageT>(
      std::move(context), std::move(notifier), topic_name, qos,
      &detail::get_message_type_support<MessageT>(), logger_name),
    kind_(detail::callback_kind<MessageT, CallbackT>())
  {
    using F = std::decay_t<CallbackT>;
    auto stored = std::make_shared<F>(std::forward<CallbackT>(callback));
    constexpr auto kind = detail::callback_kind<MessageT, CallbackT>();
    dispatch_ = [stored](Item && item) {
        F & cb = *stored;
        if constexpr (kind == detail::CallbackKind::ConstRef) {
          if (item.unique) {
            cb(static_cast<const MessageT &>(*item.unique));
          } else {
            cb(static_cast<const MessageT &>(*item.shared));
          }
        } else if constexpr (kind == detail::CallbackKind::ConstSharedPtr) {
          ConstMessageSharedPtr message =
            item.unique ? ConstMessageSharedPtr(std::move(item.unique)) : item.shared;
          cb(std::move(message));
        } else if constexpr (kind == detail::CallbackKind::SharedPtr) {
          std::shared_ptr<MessageT> message =
            item.unique ? std::shared_ptr<MessageT>(std::move(item.unique)) :
            std::make_shared<MessageT>(*item.shared);
          cb(std::move(message));
        } else {
          MessageUniquePtr message =
            item.unique ? std::move(item.unique) : std::make_unique<MessageT>(*item.shared);
          cb(std::move(message));
        }
      };
  }

  bool
  use_take_shared_method() const override
  {
    return kind_ == detail::CallbackKind::ConstSharedPtr;
  }

  void
  add_shared(ConstMessageSharedPtr message) override
  {
    Item item;
    item.shared = std::move(message);
    enqueue(std::move(item));
  }

  void
  add_unique(MessageUniquePtr message) override
  {
    Item item;
    if (use_take_shared_method()) {
      item.shared = ConstMessageSharedPtr(std::move(message));
    } else {
      item.unique = std::move(message);
    }
    enqueue(std::move(item));
  }

  std::function<void()>
  take_work() override
  {
    std::lock_guard<std::mutex> lock(this->queue_mutex_);
    if (queue_.empty()) {
      return {};
    }
    auto item = std::make_shared<Item>(std::move(queue_.front()));
    queue_.pop_front();
    auto dispatch = dispatch_;
    return [dispatch, item]() {dispatch(std::move(*item));};
  }

  /// Delivers messages on the publisher's thread instead of queueing them for an executor.
  /// Stand-in internal (the node's time source takes /clock this way).
  void
  standin_set_immediate(bool immediate)
  {
    immediate_ = immediate;
  }

private:
  struct Item
  {
    ConstMessageSharedPtr shared;
    MessageUniquePtr unique;
  };

  void
  enqueue(Item && item)
  {
    if (immediate_) {
      dispatch_(std::move(item));
      return;
    }
    Item dropped;  // released after the lock, outside the queue's critical section
    {
      std::lock_guard<std::mutex> lock(this->queue_mutex_);
      queue_.push_back(std::move(item));
      if (queue_.size() > this->capacity()) {
        dropped = std::move(queue_.front());
        queue_.pop_front();
        ++this->dropped_;
      }
    }
    this->notifier_->notify();
  }

  const detail::CallbackKind kind_;
  std::function<void(Item &&)> dispatch_;
  std::deque<Item> queue_;
  bool immediate_ = false;
};

}  // namespace rclcpp

#endif  // RCLCPP__SUBSCRIPTION_HPP_
