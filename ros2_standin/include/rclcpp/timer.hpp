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

// rclcpp::TimerBase, GenericTimer and WallTimer: periodic callbacks run by an executor.

#ifndef RCLCPP__TIMER_HPP_
#define RCLCPP__TIMER_HPP_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "rclcpp/clock.hpp"
#include "rclcpp/context.hpp"
#include "rclcpp/detail/standin_wait.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class TimerBase : public detail::Executable
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(TimerBase)

  /// TimerBase constructor
  /**
   * \param clock A clock to use for time and sleeping (the stand-in keeps the period on the
   *   steady clock whatever the clock is)
   * \param period The interval at which the timer fires
   * \param context node context
   */
  RCLCPP_PUBLIC
  explicit TimerBase(
    Clock::SharedPtr clock,
    std::chrono::nanoseconds period,
    rclcpp::Context::SharedPtr context);

  /// TimerBase destructor
  RCLCPP_PUBLIC
  virtual
  ~TimerBase();

  /// Cancel the timer.
  RCLCPP_PUBLIC
  void
  cancel();

  /// Return the timer cancellation state.
  RCLCPP_PUBLIC
  bool
  is_canceled();

  /// Reset the timer: it is no longer canceled and next fires a full period from now.
  RCLCPP_PUBLIC
  void
  reset();

  /// Advance the timer as if it fired (next = last + period, skipping missed periods).
  /** \return true if the timer was ready and not canceled */
  RCLCPP_PUBLIC
  virtual bool
  call();

  /// Call the callback function
  RCLCPP_PUBLIC
  virtual void
  execute_callback() = 0;

  /// Check how long the timer has until its next scheduled callback.
  RCLCPP_PUBLIC
  std::chrono::nanoseconds
  time_until_trigger();

  /// Is the clock steady (i.e. is the time between ticks constant?)
  RCLCPP_PUBLIC
  virtual bool is_steady() = 0;

  /// Check if the timer is ready to trigger the callback.
  RCLCPP_PUBLIC
  bool
  is_ready();

  /// The steady-clock time of the next expiry; max() while canceled. Stand-in internal.
  RCLCPP_PUBLIC
  std::chrono::steady_clock::time_point
  standin_next_call_time();

  /// Sets the notifier that wakes the executor on reset(). Stand-in internal.
  RCLCPP_PUBLIC
  void
  standin_set_notifier(std::shared_ptr<detail::Notifier> notifier);

  RCLCPP_PUBLIC
  std::function<void()>
  take_work() override;

protected:
  Clock::SharedPtr clock_;
  rclcpp::Context::SharedPtr context_;

private:
  std::mutex mutex_;
  std::chrono::nanoseconds period_;
  std::chrono::steady_clock::time_point next_call_time_;
  bool canceled_ = false;
  std::shared_ptr<detail::Notifier> notifier_;
};

using VoidCallbackType = std::function<void ()>;
using TimerCallbackType = std::function<void (TimerBase &)>;

/// Generic timer. Periodically executes a user-specified callback.
template<typename FunctorT, typename std::enable_if<
    std::is_invocable<FunctorT &>::value ||
    std::is_invocable<FunctorT &, TimerBase &>::value
  >::type * = nullptr>
class GenericTimer : public TimerBase
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(GenericTimer)

  /// Default constructor.
  explicit GenericTimer(
    Clock::SharedPtr clock, std::chrono::nanoseconds period, FunctorT && callback,
    rclcpp::Context::SharedPtr context
  )
  : TimerBase(clock, period, context), callback_(std::forward<FunctorT>(callback))
  {
  }

  /// Default destructor.
  virtual ~GenericTimer()
  {
    // Stop the timer from running.
    cancel();
  }

  void
  execute_callback() override
  {
    if constexpr (std::is_invocable<FunctorT &>::value) {
      callback_();
    } else {
      callback_(*this);
    }
  }

  bool
  is_steady() override
  {
    return clock_->get_clock_type() == RCL_STEADY_TIME;
  }

protected:
  RCLCPP_DISABLE_COPY(GenericTimer)

  FunctorT callback_;
};

template<typename FunctorT, typename std::enable_if<
    std::is_invocable<FunctorT &>::value ||
    std::is_invocable<FunctorT &, TimerBase &>::value
  >::type * = nullptr>
class WallTimer : public GenericTimer<FunctorT>
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(WallTimer)

  /// Wall timer constructor: a timer on the steady clock.
  WallTimer(
    std::chrono::nanoseconds period,
    FunctorT && callback,
    rclcpp::Context::SharedPtr context)
  : GenericTimer<FunctorT>(
      std::make_shared<Clock>(RCL_STEADY_TIME), period, std::move(callback), context)
  {}

protected:
  RCLCPP_DISABLE_COPY(WallTimer)
};

}  // namespace rclcpp

#endif  // RCLCPP__TIMER_HPP_
