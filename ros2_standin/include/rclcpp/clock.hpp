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

// rclcpp::Clock: system, steady or ROS time (ROS time may follow /clock).

#ifndef RCLCPP__CLOCK_HPP_
#define RCLCPP__CLOCK_HPP_

#include <atomic>
#include <memory>
#include <mutex>

#include "rcl/time.h"
#include "rclcpp/macros.hpp"
#include "rclcpp/time.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class Clock
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(Clock)

  /// Default c'tor
  /**
   * Initializes the clock instance with the given clock_type.
   * \param clock_type type of the clock.
   */
  RCLCPP_PUBLIC
  explicit Clock(rcl_clock_type_t clock_type = RCL_SYSTEM_TIME);

  RCLCPP_PUBLIC
  ~Clock();

  /// Return the current time of this clock (thread-safe).
  /**
   * A ROS-time clock whose time source has simulated time active returns the time of the
   * last /clock message (0 before the first one); otherwise the system time.
   */
  RCLCPP_PUBLIC
  Time
  now() const;

  /// Return true if the clock is of type RCL_ROS_TIME and simulated time is active.
  RCLCPP_PUBLIC
  bool
  ros_time_is_active();

  RCLCPP_PUBLIC
  rcl_clock_type_t
  get_clock_type() const noexcept;

  RCLCPP_PUBLIC
  std::mutex &
  get_clock_mutex() noexcept;

  /// Turns the ROS time override (simulated time) on or off. Stand-in internal: the node's
  /// time source calls it as use_sim_time changes.
  RCLCPP_PUBLIC
  void
  standin_enable_ros_time_override(bool enabled);

  /// Sets the simulated time. Stand-in internal: the node's time source calls it per /clock.
  RCLCPP_PUBLIC
  void
  standin_set_ros_time_override(rcl_time_point_value_t nanoseconds);

private:
  rcl_clock_type_t clock_type_;
  std::atomic<bool> ros_time_active_{false};
  std::atomic<rcl_time_point_value_t> ros_time_{0};
  std::mutex clock_mutex_;
};

}  // namespace rclcpp

#endif  // RCLCPP__CLOCK_HPP_
