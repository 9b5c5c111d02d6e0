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

// Internals of the ROS 2 stand-in: how entities wake the executor that serves them.
// Not part of the rclcpp API; product code must not include this header.

#ifndef RCLCPP__DETAIL__STANDIN_WAIT_HPP_
#define RCLCPP__DETAIL__STANDIN_WAIT_HPP_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rclcpp
{
namespace detail
{

/// The wait state of one executor: its selection lock and the condition it sleeps on.
class WaitState
{
public:
  /// Wakes every thread of the executor that waits for work.
  void notify()
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++generation;
    }
    condition.notify_all();
  }

  std::mutex mutex;
  std::condition_variable condition;
  uint64_t generation = 0;
};

/// One per node: forwards "work may be ready" to the executor the node was added to.
class Notifier
{
public:
  void set(const std::shared_ptr<WaitState> & wait_state)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wait_state_ = wait_state;
  }

  void notify()
  {
    std::shared_ptr<WaitState> wait_state;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wait_state = wait_state_.lock();
    }
    if (wait_state) {
      wait_state->notify();
    }
  }

private:
  std::mutex mutex_;
  std::weak_ptr<WaitState> wait_state_;
};

/// Something an executor can run: a subscription, a timer or a task queue.
class Executable
{
public:
  virtual ~Executable() = default;

  /// Takes one unit of ready work (popping a message, advancing a timer) and returns the
  /// call that performs it, or an empty function when nothing is ready.
  virtual std::function<void()> take_work() = 0;
};

/// Work handed to a node from outside its executor (the container's parameter requests, as
/// parameter services would be), run by the executor in the node's default callback group.
class TaskQueue : public Executable
{
public:
  explicit TaskQueue(std::shared_ptr<Notifier> notifier)
  : notifier_(std::move(notifier)) {}

  void post(std::function<void()> task)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    notifier_->notify();
  }

  std::function<void()> take_work() override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) {
      return {};
    }
    auto task = std::move(tasks_.front());
    tasks_.erase(tasks_.begin());
    return task;
  }

private:
  std::shared_ptr<Notifier> notifier_;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DETAIL__STANDIN_WAIT_HPP_
