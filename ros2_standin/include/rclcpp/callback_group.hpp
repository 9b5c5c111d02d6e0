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

// rclcpp::CallbackGroup: the unit of mutual exclusion of callbacks under an executor.

#ifndef RCLCPP__CALLBACK_GROUP_HPP_
#define RCLCPP__CALLBACK_GROUP_HPP_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rclcpp/macros.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class SubscriptionBase;
class TimerBase;
namespace detail
{
class TaskQueue;
}  // namespace detail

enum class CallbackGroupType
{
  MutuallyExclusive,
  Reentrant
};

class CallbackGroup
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(CallbackGroup)

  /// Constructor for CallbackGroup.
  /**
   * A MutuallyExclusive group never runs two of its callbacks at once; a Reentrant group
   * may run any of them in parallel (with a multi-threaded executor).
   */
  RCLCPP_PUBLIC
  explicit CallbackGroup(
    CallbackGroupType group_type,
    bool automatically_add_to_executor_with_node = true);

  RCLCPP_PUBLIC
  std::atomic_bool &
  can_be_taken_from();

  RCLCPP_PUBLIC
  const CallbackGroupType &
  type() const;

  RCLCPP_PUBLIC
  std::atomic_bool &
  get_associated_with_executor_atomic();

  RCLCPP_PUBLIC
  bool
  automatically_add_to_executor_with_node() const;

  /// Number of live entities in the group.
  RCLCPP_PUBLIC
  size_t
  size() const;

  // Stand-in internals: registration of entities and their lookup by an executor.
  RCLCPP_PUBLIC
  void
  add_subscription(const std::shared_ptr<rclcpp::SubscriptionBase> & subscription_ptr);

  RCLCPP_PUBLIC
  void
  add_timer(const std::shared_ptr<rclcpp::TimerBase> & timer_ptr);

  RCLCPP_PUBLIC
  void
  add_task_queue(const std::shared_ptr<rclcpp::detail::TaskQueue> & task_queue);

  RCLCPP_PUBLIC
  std::vector<std::shared_ptr<rclcpp::TimerBase>>
  standin_timers() const;

  RCLCPP_PUBLIC
  std::vector<std::shared_ptr<rclcpp::SubscriptionBase>>
  standin_subscriptions() const;

  RCLCPP_PUBLIC
  std::vector<std::shared_ptr<rclcpp::detail::TaskQueue>>
  standin_task_queues() const;

protected:
  RCLCPP_DISABLE_COPY(CallbackGroup)

private:
  CallbackGroupType type_;
  mutable std::mutex mutex_;
  std::atomic_bool associated_with_executor_;
  mutable std::vector<std::weak_ptr<rclcpp::SubscriptionBase>> subscription_ptrs_;
  mutable std::vector<std::weak_ptr<rclcpp::TimerBase>> timer_ptrs_;
  mutable std::vector<std::weak_ptr<rclcpp::detail::TaskQueue>> task_queue_ptrs_;
  std::atomic_bool can_be_taken_from_;
  const bool automatically_add_to_executor_with_node_;
};

}  // namespace rclcpp

#endif  // RCLCPP__CALLBACK_GROUP_HPP_
