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

// rclcpp::CallbackGroup.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "rclcpp/callback_group.hpp"
#include "rclcpp/detail/standin_wait.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/timer.hpp"

namespace rclcpp
{

namespace
{

template<typename T>
std::vector<std::shared_ptr<T>>
lock_all(std::vector<std::weak_ptr<T>> & weak_ptrs)
{
  std::vector<std::shared_ptr<T>> result;
  result.reserve(weak_ptrs.size());
  bool expired = false;
  for (auto & weak : weak_ptrs) {
    if (auto ptr = weak.lock()) {
      result.push_back(std::move(ptr));
    } else {
      expired = true;
    }
  }
  if (expired) {
    weak_ptrs.erase(
      std::remove_if(
        weak_ptrs.begin(), weak_ptrs.end(),
        [](const std::weak_ptr<T> & w) {return w.expired();}),
      weak_ptrs.end());
  }
  return result;
}

}  // namespace

CallbackGroup::CallbackGroup(
  CallbackGroupType group_type,
  bool automatically_add_to_executor_with_node)
: type_(group_type), associated_with_executor_(false),
  can_be_taken_from_(true),
  automatically_add_to_executor_with_node_(automatically_add_to_executor_with_node)
{}

std::atomic_bool &
CallbackGroup::can_be_taken_from()
{
  return can_be_taken_from_;
}

const CallbackGroupType &
CallbackGroup::type() const
{
  return type_;
}

std::atomic_bool &
CallbackGroup::get_associated_with_executor_atomic()
{
  return associated_with_executor_;
}

bool
CallbackGroup::automatically_add_to_executor_with_node() const
{
  return automatically_add_to_executor_with_node_;
}

size_t
CallbackGroup::size() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lock_all(subscription_ptrs_).size() + lock_all(timer_ptrs_).size() +
         lock_all(task_queue_ptrs_).size();
}

void
CallbackGroup::add_subscription(const std::shared_ptr<rclcpp::SubscriptionBase> & subscription_ptr)
{
  std::lock_guard<std::mutex> lock(mutex_);
  subscription_ptrs_.push_back(subscription_ptr);
}

void
CallbackGroup::add_timer(const std::shared_ptr<rclcpp::TimerBase> & timer_ptr)
{
  std::lock_guard<std::mutex> lock(mutex_);
  timer_ptrs_.push_back(timer_ptr);
}

void
CallbackGroup::add_task_queue(const std::shared_ptr<rclcpp::detail::TaskQueue> & task_queue)
{
  std::lock_guard<std::mutex> lock(mutex_);
  task_queue_ptrs_.push_back(task_queue);
}

std::vector<std::shared_ptr<rclcpp::TimerBase>>
CallbackGroup::standin_timers() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lock_all(timer_ptrs_);
}

std::vector<std::shared_ptr<rclcpp::SubscriptionBase>>
CallbackGroup::standin_subscriptions() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lock_all(subscription_ptrs_);
}

std::vector<std::shared_ptr<rclcpp::detail::TaskQueue>>
CallbackGroup::standin_task_queues() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lock_all(task_queue_ptrs_);
}

}  // namespace rclcpp
