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

// rclcpp::Duration, rclcpp::Time and rclcpp::Clock.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "rclcpp/clock.hpp"
#include "rclcpp/duration.hpp"
#include "rclcpp/time.hpp"

namespace rclcpp
{

namespace
{

constexpr int64_t kNsPerSec = 1000000000LL;

// The four checks below run before the arithmetic, because signed overflow is undefined in C++ and
// cannot be tested afterwards. Each moves y to the other side of the comparison, and the sign test
// on y keeps that step itself in range. For x = max - 1 and y = 2, max - y is max - 2, which is
// less than x, so the sum is refused.
bool add_will_overflow(int64_t x, int64_t y)
{
  return (y > 0) && (x > (std::numeric_limits<int64_t>::max() - y));
}

bool add_will_underflow(int64_t x, int64_t y)
{
  return (y < 0) && (x < (std::numeric_limits<int64_t>::min() - y));
}

bool sub_will_overflow(int64_t x, int64_t y)
{
  return (y < 0) && (x > (std::numeric_limits<int64_t>::max() + y));
}

bool sub_will_underflow(int64_t x, int64_t y)
{
  return (y > 0) && (x < (std::numeric_limits<int64_t>::min() + y));
}

}  // namespace

// ---------------------------------------------------------------------------- Duration

Duration::Duration()
: nanoseconds_(0) {}

// The nanoseconds are added to the signed seconds, so (-1, 500000000) means -0.5 s. They need not
// be below one second: (1, 1500000000) is 2.5 s. The largest 32-bit inputs stay well within
// int64_t.
Duration::Duration(int32_t seconds, uint32_t nanoseconds)
: nanoseconds_(static_cast<int64_t>(seconds) * kNsPerSec + static_cast<int64_t>(nanoseconds))
{}

Duration::Duration(std::chrono::nanoseconds nanoseconds)
: nanoseconds_(nanoseconds.count()) {}

Duration::Duration(const builtin_interfaces::msg::Duration & duration_msg)
: nanoseconds_(
    static_cast<int64_t>(duration_msg.sec) * kNsPerSec +
    static_cast<int64_t>(duration_msg.nanosec))
{}

Duration::Duration(const Duration & rhs) = default;

// The message keeps nanosec unsigned, so a negative duration is written as the next lower whole
// second plus a positive remainder. std::lldiv truncates toward zero and gives the remainder the
// sign of the dividend, hence the two branches.
Duration::operator builtin_interfaces::msg::Duration() const
{
  builtin_interfaces::msg::Duration msg_duration;
  constexpr int64_t max_sec = std::numeric_limits<int32_t>::max();
  constexpr int64_t min_sec = std::numeric_limits<int32_t>::min();
  const auto result =
    std::lldiv(nanoseconds_, kNsPerSec);
  if (result.rem >= 0) {
    // saturate if we will overflow
    if (result.quot > max_sec) {
      // The largest message value is 2147483647 s and 999999999 ns; longer durations are clamped
      // to it instead of wrapping in the 32-bit field.
      msg_duration.sec = static_cast<int32_t>(max_sec);
      msg_duration.nanosec = static_cast<uint32_t>(kNsPerSec - 1);
    } else {
      msg_duration.sec = static_cast<int32_t>(result.quot);
      msg_duration.nanosec = static_cast<uint32_t>(result.rem);
    }
  } else {
    // Equality counts as out of range here because this branch still subtracts one second, which
    // would fall below the int32_t minimum.
    if (result.quot <= min_sec) {
      msg_duration.sec = static_cast<int32_t>(min_sec);
      msg_duration.nanosec = 0u;
    } else {
      // Borrows one second to make the remainder positive: -1.5 s divides into -1 and -500000000,
      // and becomes sec = -2, nanosec = 500000000.
      msg_duration.sec = static_cast<int32_t>(result.quot - 1);
      msg_duration.nanosec = static_cast<uint32_t>(kNsPerSec + result.rem);
    }
  }
  return msg_duration;
}

Duration & Duration::operator=(const Duration & rhs) = default;

Duration &
Duration::operator=(const builtin_interfaces::msg::Duration & duration_msg)
{
  *this = Duration(duration_msg);
  return *this;
}

bool Duration::operator==(const Duration & rhs) const {return nanoseconds_ == rhs.nanoseconds_;}
bool Duration::operator!=(const Duration & rhs) const {return nanoseconds_ != rhs.nanoseconds_;}
bool Duration::operator<(const Duration & rhs) const {return nanoseconds_ < rhs.nanoseconds_;}
bool Duration::operator<=(const Duration & rhs) const {return nanoseconds_ <= rhs.nanoseconds_;}
bool Duration::operator>=(const Duration & rhs) const {return nanoseconds_ >= rhs.nanoseconds_;}
bool Duration::operator>(const Duration & rhs) const {return nanoseconds_ > rhs.nanoseconds_;}

// Throws instead of wrapping: overflow_error when the sum is above the int64_t range,
// underflow_error when it is below. Subtraction follows the same pattern.
Duration
Duration::operator+(const Duration & rhs) const
{
  if (add_will_overflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::overflow_error("addition leads to int64_t overflow");
  }
  if (add_will_underflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::underflow_error("addition leads to int64_t underflow");
  }
  return Duration::from_nanoseconds(nanoseconds_ + rhs.nanoseconds_);
}

// Built on operator+, so if that throws, the assignment does not happen and this duration keeps
// its value. The other compound operators work alike.
Duration &
Duration::operator+=(const Duration & rhs)
{
  *this = *this + rhs;
  return *this;
}

Duration
Duration::operator-(const Duration & rhs) const
{
  if (sub_will_overflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::overflow_error("duration subtraction leads to int64_t overflow");
  }
  if (sub_will_underflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::underflow_error("duration subtraction leads to int64_t underflow");
  }
  return Duration::from_nanoseconds(nanoseconds_ - rhs.nanoseconds_);
}

Duration &
Duration::operator-=(const Duration & rhs)
{
  *this = *this - rhs;
  return *this;
}

Duration
Duration::operator*(double scale) const
{
  // NaN must be rejected first, because it compares false with both limits below and would reach
  // the integer cast.
  if (!std::isfinite(scale)) {
    throw std::runtime_error("abnormal scale in rclcpp::Duration");
  }
  // Scaling is done in floating point so the product can be compared with the int64_t limits
  // before it is cast back. The cast drops any fraction: 10 ns times 0.25 is 2.5 and gives 2 ns.
  const long double scaled = static_cast<long double>(nanoseconds_) * scale;
  if (scaled > static_cast<long double>(std::numeric_limits<int64_t>::max())) {
    throw std::overflow_error("duration scaling leads to int64_t overflow");
  }
  if (scaled < static_cast<long double>(std::numeric_limits<int64_t>::min())) {
    throw std::underflow_error("duration scaling leads to int64_t underflow");
  }
  return Duration::from_nanoseconds(static_cast<int64_t>(scaled));
}

Duration &
Duration::operator*=(double scale)
{
  *this = *this * scale;
  return *this;
}

// This is the largest duration that fits the message type, not the int64_t limit, so adding a
// second to it still succeeds.
Duration
Duration::max()
{
  return Duration(std::numeric_limits<int32_t>::max(), 999999999);
}

rcl_duration_value_t
Duration::nanoseconds() const
{
  return nanoseconds_;
}

// A double has 53 bits of precision, so above roughly 104 days single nanoseconds may be lost. Use
// nanoseconds() for exact work.
double
Duration::seconds() const
{
  return std::chrono::duration<double>(std::chrono::nanoseconds(nanoseconds_)).count();
}

// Rounds to the nearest nanosecond, so small binary errors in the product do not shorten the
// result by one.
Duration
Duration::from_seconds(double seconds)
{
  Duration ret;
  ret.nanoseconds_ = static_cast<int64_t>(std::llround(seconds * 1e9));
  return ret;
}

Duration
Duration::from_nanoseconds(rcl_duration_value_t nanoseconds)
{
  Duration ret;
  ret.nanoseconds_ = nanoseconds;
  return ret;
}

// ---------------------------------------------------------------------------- Time

Time::Time(int32_t seconds, uint32_t nanoseconds, rcl_clock_type_t clock_type)
: clock_type_(clock_type)
{
  if (seconds < 0) {
    throw std::runtime_error("cannot store a negative time point in rclcpp::Time");
  }
  nanoseconds_ = static_cast<int64_t>(seconds) * kNsPerSec + static_cast<int64_t>(nanoseconds);
}

// Takes the count as it is, negative values included, unlike the constructors from seconds. The
// arithmetic operators return through this one, so a subtraction may give a time before zero.
Time::Time(int64_t nanoseconds, rcl_clock_type_t clock_type)
: nanoseconds_(nanoseconds), clock_type_(clock_type) {}

Time::Time(const Time & rhs) = default;

Time::Time(const builtin_interfaces::msg::Time & time_msg, rcl_clock_type_t clock_type)
: clock_type_(clock_type)
{
  if (time_msg.sec < 0) {
    throw std::runtime_error("cannot store a negative time point in rclcpp::Time");
  }
  nanoseconds_ = static_cast<int64_t>(time_msg.sec) * kNsPerSec +
    static_cast<int64_t>(time_msg.nanosec);
}

Time::~Time() {}

// Negative times use the same borrow as Duration: -0.25 s becomes sec = -1, nanosec = 750000000.
Time::operator builtin_interfaces::msg::Time() const
{
  builtin_interfaces::msg::Time msg_time;
  const auto result =
    std::lldiv(nanoseconds_, kNsPerSec);
  if (result.rem >= 0) {
    msg_time.sec = static_cast<std::int32_t>(result.quot);
    msg_time.nanosec = static_cast<std::uint32_t>(result.rem);
  } else {
    msg_time.sec = static_cast<std::int32_t>(result.quot - 1);
    msg_time.nanosec = static_cast<std::uint32_t>(kNsPerSec + result.rem);
  }
  return msg_time;
}

Time & Time::operator=(const Time & rhs) = default;

// The message carries no clock type, so the constructor's default one is used and replaces the
// type this object had before.
Time &
Time::operator=(const builtin_interfaces::msg::Time & time_msg)
{
  *this = Time(time_msg);
  return *this;
}

namespace
{

// Counts from different clocks have unrelated zero points, so comparing or subtracting them has no
// meaning. The caller supplies the error text.
void check_same_clock(const Time & a, const Time & b, const char * what)
{
  if (a.get_clock_type() != b.get_clock_type()) {
    throw std::runtime_error(what);
  }
}

}  // namespace

bool
Time::operator==(const rclcpp::Time & rhs) const
{
  check_same_clock(*this, rhs, "can't compare times with different time sources");
  return nanoseconds_ == rhs.nanoseconds_;
}

// Negates operator==, so it too throws on different clock types rather than returning true.
bool
Time::operator!=(const rclcpp::Time & rhs) const
{
  return !(*this == rhs);
}

bool
Time::operator<(const rclcpp::Time & rhs) const
{
  check_same_clock(*this, rhs, "can't compare times with different time sources");
  return nanoseconds_ < rhs.nanoseconds_;
}

bool
Time::operator<=(const rclcpp::Time & rhs) const
{
  check_same_clock(*this, rhs, "can't compare times with different time sources");
  return nanoseconds_ <= rhs.nanoseconds_;
}

bool
Time::operator>=(const rclcpp::Time & rhs) const
{
  check_same_clock(*this, rhs, "can't compare times with different time sources");
  return nanoseconds_ >= rhs.nanoseconds_;
}

bool
Time::operator>(const rclcpp::Time & rhs) const
{
  check_same_clock(*this, rhs, "can't compare times with different time sources");
  return nanoseconds_ > rhs.nanoseconds_;
}

// A Duration has no clock type, so there is nothing to compare; the result keeps the clock type of
// this time.
Time
Time::operator+(const rclcpp::Duration & rhs) const
{
  if (add_will_overflow(rhs.nanoseconds(), nanoseconds_)) {
    throw std::overflow_error("addition leads to int64_t overflow");
  }
  if (add_will_underflow(rhs.nanoseconds(), nanoseconds_)) {
    throw std::underflow_error("addition leads to int64_t underflow");
  }
  return Time(nanoseconds_ + rhs.nanoseconds(), clock_type_);
}

// The difference is signed: an earlier time minus a later one is a negative Duration. The clock
// check comes before the range checks, so mixed clocks are reported as such.
Duration
Time::operator-(const rclcpp::Time & rhs) const
{
  check_same_clock(*this, rhs, "can't subtract times with different time sources");
  if (sub_will_overflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::overflow_error("time subtraction leads to int64_t overflow");
  }
  if (sub_will_underflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::underflow_error("time subtraction leads to int64_t underflow");
  }
  return Duration::from_nanoseconds(nanoseconds_ - rhs.nanoseconds_);
}

Time
Time::operator-(const rclcpp::Duration & rhs) const
{
  if (sub_will_overflow(nanoseconds_, rhs.nanoseconds())) {
    throw std::overflow_error("time subtraction leads to int64_t overflow");
  }
  if (sub_will_underflow(nanoseconds_, rhs.nanoseconds())) {
    throw std::underflow_error("time subtraction leads to int64_t underflow");
  }
  return Time(nanoseconds_ - rhs.nanoseconds(), clock_type_);
}

Time &
Time::operator+=(const rclcpp::Duration & rhs)
{
  *this = *this + rhs;
  return *this;
}

Time &
Time::operator-=(const rclcpp::Duration & rhs)
{
  *this = *this - rhs;
  return *this;
}

rcl_time_point_value_t
Time::nanoseconds() const
{
  return nanoseconds_;
}

// Matches Duration::max() in size, and carries the constructor's default clock type.
Time
Time::max()
{
  return Time(std::numeric_limits<int32_t>::max(), 999999999);
}

// Fine detail is lost in a double for large values: near 1.7 billion seconds, neighbouring doubles
// are about 238 ns apart.
double
Time::seconds() const
{
  return std::chrono::duration<double>(std::chrono::nanoseconds(nanoseconds_)).count();
}

rcl_clock_type_t
Time::get_clock_type() const
{
  return clock_type_;
}

// Lets a Duration stand on the left; range checks and clock type come from Time::operator+.
Time
operator+(const rclcpp::Duration & lhs, const rclcpp::Time & rhs)
{
  return rhs + lhs;
}

// ---------------------------------------------------------------------------- Clock

Clock::Clock(rcl_clock_type_t clock_type)
: clock_type_(clock_type) {}

Clock::~Clock() {}

// Chooses the source on every call. A ROS clock returns the override value while that is active
// and otherwise falls through to the system clock, still tagged as ROS time. A steady clock's zero
// point is unspecified, so its times are useful only relative to each other.
Time
Clock::now() const
{
  if (clock_type_ == RCL_ROS_TIME && ros_time_active_.load()) {
    return Time(ros_time_.load(), RCL_ROS_TIME);
  }
  if (clock_type_ == RCL_STEADY_TIME) {
    return Time(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count(), clock_type_);
  }
  return Time(
    std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count(), clock_type_);
}

bool
Clock::ros_time_is_active()
{
  return clock_type_ == RCL_ROS_TIME && ros_time_active_.load();
}

rcl_clock_type_t
Clock::get_clock_type() const noexcept
{
  return clock_type_;
}

// The caller does the locking; now() and the override setters do not take this mutex themselves.
std::mutex &
Clock::get_clock_mutex() noexcept
{
  return clock_mutex_;
}

// Changes what now() returns on RCL_ROS_TIME clocks only. The flag and the time are stored
// separately, so set the time first if now() must not return the earlier override value once
// enabled.
void
Clock::standin_enable_ros_time_override(bool enabled)
{
  ros_time_active_.store(enabled);
}

// The value is kept even while the override is off, and takes effect when it is turned on.
void
Clock::standin_set_ros_time_override(rcl_time_point_value_t nanoseconds)
{
  ros_time_.store(nanoseconds);
}

}  // namespace rclcpp
