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

// Shared fixtures of the component tests: a ROS context for the whole test
// program, a capture of every log line, waiting helpers and journal queries
// on the simulated SDK.
#ifndef SUPPORT_HPP_
#define SUPPORT_HPP_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_sim/control.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "rclcpp/rclcpp.hpp"
#include "rcutils/logging.h"
#include "sensor_msgs/msg/image.hpp"

namespace lumo_test
{

struct LogLine
{
  int severity;
  std::string logger;
  std::string message;
  int64_t time_ns;  // when it was logged (system time)
};

// Collects every log line of the process through rcutils' output handler.
// Set LUMO_TEST_VERBOSE=1 to also see them on stderr.
class LogCapture
{
public:
  static LogCapture & instance()
  {
    static LogCapture capture;
    return capture;
  }

  void install()
  {
    rcutils_logging_set_output_handler(&LogCapture::handler);
    rcutils_logging_set_default_logger_level(RCUTILS_LOG_SEVERITY_INFO);
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    ++epoch_;
  }

  std::vector<LogLine> lines() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  std::vector<std::string> messages() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const auto & line : lines_) {
      out.push_back(line.message);
    }
    return out;
  }

  size_t count(const std::string & message) const
  {
    return count_if([&](const LogLine & line) {return line.message == message;});
  }

  size_t count_prefix(const std::string & prefix) const
  {
    return count_if(
      [&](const LogLine & line) {return line.message.compare(0, prefix.size(), prefix) == 0;});
  }

  // Lines whose message holds `part`, of this severity (any when negative).
  size_t count_containing(const std::string & part, int severity = -1) const
  {
    return count_if(
      [&](const LogLine & line) {
        if (severity >= 0 && line.severity != severity) {
          return false;
        }
        return line.message.find(part) != std::string::npos;
      });
  }

  // Times of every line with this exact message.
  std::vector<int64_t> times_of(const std::string & message) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> out;
    for (const auto & line : lines_) {
      if (line.message == message) {
        out.push_back(line.time_ns);
      }
    }
    return out;
  }

  // Waits until `message` was logged `count` times in all (since the last
  // clear). Each line is looked at once: the wait scans only what was added
  // since it last looked, woken by each new line.
  bool wait_for(
    const std::string & message, size_t count = 1,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t epoch = epoch_;
    size_t scanned = 0;
    size_t found = 0;
    while (true) {
      if (epoch != epoch_) {  // cleared meanwhile: start over
        epoch = epoch_;
        scanned = 0;
        found = 0;
      }
      for (; scanned < lines_.size(); ++scanned) {
        found += lines_[scanned].message == message ? 1 : 0;
      }
      if (found >= count) {
        return true;
      }
      if (added_.wait_until(lock, deadline) == std::cv_status::timeout) {
        for (; scanned < lines_.size(); ++scanned) {
          found += lines_[scanned].message == message ? 1 : 0;
        }
        return found >= count;
      }
    }
  }

  // Severity of the first line with this exact message, or -1.
  int severity_of(const std::string & message) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto & line : lines_) {
      if (line.message == message) {
        return line.severity;
      }
    }
    return -1;
  }

private:
  static void handler(
    const rcutils_log_location_t *, int severity, const char * name,
    rcutils_time_point_value_t timestamp, const char * format, va_list * args)
  {
    va_list copy;
    va_copy(copy, *args);
    char buffer[2048];
    std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    LogCapture & self = instance();
    {
      std::lock_guard<std::mutex> lock(self.mutex_);
      self.lines_.push_back({severity, name ? name : "", buffer, timestamp});
    }
    self.added_.notify_all();
    static const bool verbose = std::getenv("LUMO_TEST_VERBOSE") != nullptr;
    if (verbose) {
      std::fprintf(stderr, "[%d] [%s]: %s\n", severity, name ? name : "", buffer);
    }
  }

  template<typename Predicate>
  size_t count_if(Predicate predicate) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto & line : lines_) {
      n += predicate(line) ? 1 : 0;
    }
    return n;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<LogLine> lines_;
  uint64_t epoch_ = 0;  // bumped by clear()
};

// rclcpp::init for the whole test program and log capture.
class RosEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    rclcpp::init(0, nullptr);
    LogCapture::instance().install();
  }
  void TearDown() override
  {
    rclcpp::shutdown();
  }
};

inline bool wait_until(
  const std::function<bool()> & condition,
  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// True when `expected` appears in `actual` in this order (other items may
// stand between them).
inline bool contains_in_order(
  const std::vector<std::string> & actual, const std::vector<std::string> & expected)
{
  size_t next = 0;
  for (const auto & item : actual) {
    if (next < expected.size() && item == expected[next]) {
      ++next;
    }
  }
  return next == expected.size();
}

inline std::string join(const std::vector<std::string> & items)
{
  std::string out;
  for (const auto & item : items) {
    out += "  " + item + "\n";
  }
  return out;
}

// A node subscribed to the camera's topic, spun on a thread of its own, that
// counts what it receives and keeps the first `keep` images.
class ImageProbe
{
public:
  explicit ImageProbe(size_t keep = 1000)
  : keep_(keep)
  {
    node_ = std::make_shared<rclcpp::Node>("image_probe");
    subscription_ = node_->create_subscription<sensor_msgs::msg::Image>(
      "lumo_camera/image_raw", rclcpp::QoS(100),
      [this](sensor_msgs::msg::Image::ConstSharedPtr msg) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (images_.size() < keep_) {
          images_.push_back(msg);
        }
        last_ = msg;
        ++count_;
      });
    executor_.add_node(node_);
    spinner_ = std::thread([this] {executor_.spin();});
  }

  ~ImageProbe()
  {
    executor_.cancel();
    spinner_.join();
  }

  ImageProbe(const ImageProbe &) = delete;
  ImageProbe & operator=(const ImageProbe &) = delete;

  // Waits until `count` images arrived in all.
  bool wait_for(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
  {
    return wait_until([&] {return size() >= count;}, timeout);
  }

  size_t size()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

  sensor_msgs::msg::Image::ConstSharedPtr at(size_t i)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return images_.at(i);
  }

  sensor_msgs::msg::Image::ConstSharedPtr last()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

private:
  const size_t keep_;
  rclcpp::Node::SharedPtr node_;
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr subscription_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
  std::mutex mutex_;
  std::vector<sensor_msgs::msg::Image::ConstSharedPtr> images_;
  sensor_msgs::msg::Image::ConstSharedPtr last_;
  size_t count_ = 0;
};

// Journal operations from index `from` on.
inline std::vector<std::string> journal_ops_from(size_t from)
{
  auto ops = camera_sim::journal_ops();
  if (from >= ops.size()) {
    return {};
  }
  return std::vector<std::string>(ops.begin() + static_cast<std::ptrdiff_t>(from), ops.end());
}

// Base of the camera tests: a fresh simulated SDK and an empty log for each
// test, and at its end, with the node destroyed, no misuse of the SDK.
class CameraTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    camera_sim::reset();
    LogCapture::instance().clear();
  }

  void TearDown() override
  {
    node_.reset();
    EXPECT_EQ(camera_sim::misuse_count(), 0u) << join(camera_sim::misuse_reports());
    camera_sim::reset();
  }

  std::shared_ptr<LumoCameraNode> node_;
};

// Loads a simulated world; fails the test when the YAML is rejected.
inline void load_world(const std::string & yaml)
{
  std::string error;
  ASSERT_TRUE(camera_sim::load_config_string(yaml, &error)) << error;
}

// A GigE camera streaming fast enough for tests, without a loss script.
inline const char * kFastCamera =
  "devices:\n"
  "  - transport: gige\n"
  "    model: SimCam GigE\n"
  "    ip: 192.168.1.10\n"
  "    width: 64\n"
  "    height: 48\n"
  "    max_frame_rate: 2000.0\n";

}  // namespace lumo_test

#endif  // SUPPORT_HPP_
