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

// rclcpp::TimerBase: period kept on the steady clock (next = last + period).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "rclcpp/timer.hpp"

namespace rclcpp
{

TimerBase::TimerBase(
  Clock::SharedPtr clock,
  std::chrono::nanoseconds period,
  rclcpp::Context::SharedPtr context)
: clock_(std::move(clock)), context_(std::move(context)), period_(period),
  next_call_time_(std::chrono::steady_clock::now() + period)
{}

TimerBase::~TimerBase() {}

void
TimerBase::cancel()
{
  std::lock_guard<std::mutex> lock(mutex_);
  canceled_ = true;
}

bool
TimerBase::is_canceled()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return canceled_;
}

void
TimerBase::reset()
{
  std::shared_ptr<detail::Notifier> notifier;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = false;
    next_call_time_ = std::chrono::steady_clock::now() + period_;
    notifier = notifier_;
  }
  if (notifier) {
    notifier->notify();
  }
}

bool
TimerBase::call()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (canceled_) {
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < next_call_time_) {
    return false;
  }
  // Always move the next call time by exactly one period, not from now, so that the time
  // between expiry and callback does not stretch the period; skip the periods missed.
  next_call_time_ += period_;
  if (next_call_time_ < now) {
    if (period_.count() == 0) {
      next_call_time_ = now;
    } else {
      const auto now_ahead = now - next_call_time_;
      const auto periods_ahead = 1 + (now_ahead.count() - 1) / period_.count();
      next_call_time_ += periods_ahead * period_;
    }
  }
  return true;
}

std::chrono::nanoseconds
TimerBase::time_until_trigger()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (canceled_) {
    return std::chrono::nanoseconds::max();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
    next_call_time_ - std::chrono::steady_clock::now());
}

bool
TimerBase::is_ready()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return !canceled_ && std::chrono::steady_clock::now() >= next_call_time_;
}

std::chrono::steady_clock::time_point
TimerBase::standin_next_call_time()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (canceled_) {
    return std::chrono::steady_clock::time_point::max();
  }
  return next_call_time_;
}

void
TimerBase::standin_set_notifier(std::shared_ptr<detail::Notifier> notifier)
{
  std::lock_guard<std::mutex> lock(mutex_);
  notifier_ = std::move(notifier);
}

std::function<void()>
TimerBase::take_work()
{
  if (!call()) {
    return {};
  }
  return [this]() {execute_callback();};
}

}  // namespace rclcpp
