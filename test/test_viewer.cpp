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

// The viewer component: sampled image lines, the rate line per window, and
// its subscription's queue. Time is driven through simulated time (/clock),
// so windows have exact lengths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo_camera/lumo_image_viewer_node.hpp"
#include "rosgraph_msgs/msg/clock.hpp"
#include "support.hpp"

using lumo_test::LogCapture;
using lumo_test::join;

namespace
{

const char * const kViewerLogger = "lumo_image_viewer_node";

class Viewer : public ::testing::Test
{
protected:
  void SetUp() override
  {
    LogCapture::instance().clear();
    clock_node_ = std::make_shared<rclcpp::Node>("test_clock");
    clock_publisher_ = clock_node_->create_publisher<rosgraph_msgs::msg::Clock>(
      "/clock", rclcpp::ClockQoS());
    rclcpp::NodeOptions options;
    options.parameter_overrides({rclcpp::Parameter("use_sim_time", true)});
    viewer_ = std::make_shared<LumoImageViewerNode>(options);
    executor_.add_node(viewer_);
    set_time(1'000'000'000);
    // The first window began at construction, before any clock message;
    // close it so each test starts with a fresh window at a known time.
    viewer_->fps_callback();
    LogCapture::instance().clear();
  }

  void TearDown() override
  {
    EXPECT_EQ(
      rcutils_logging_set_logger_level(kViewerLogger, RCUTILS_LOG_SEVERITY_UNSET), RCUTILS_RET_OK);
  }

  // Moves simulated time to `ns` and waits until the viewer's clock shows it.
  void set_time(int64_t ns)
  {
    rosgraph_msgs::msg::Clock msg;
    msg.clock = rclcpp::Time(ns);
    clock_publisher_->publish(msg);
    ASSERT_TRUE(
      lumo_test::wait_until(
        [&] {
          executor_.spin_some();
          return viewer_->now().nanoseconds() == ns;
        })) << "the viewer's clock did not follow /clock";
    now_ns_ = ns;
  }

  void advance(double seconds)
  {
    set_time(now_ns_ + static_cast<int64_t>(seconds * 1e9));
  }

  void receive(int count, const std::string & encoding = "mono8")
  {
    for (int i = 0; i < count; ++i) {
      auto msg = std::make_shared<sensor_msgs::msg::Image>();
      msg->width = 64;
      msg->height = 48;
      msg->encoding = encoding;
      msg->header.stamp.sec = 3;
      msg->header.stamp.nanosec = static_cast<uint32_t>(1000 + i);
      viewer_->image_callback(msg);
    }
  }

  std::vector<std::string> lines_with(const std::string & prefix)
  {
    std::vector<std::string> out;
    for (const auto & line : LogCapture::instance().lines()) {
      if (line.message.compare(0, prefix.size(), prefix) == 0) {
        EXPECT_EQ(line.logger, kViewerLogger);
        EXPECT_EQ(line.severity, RCUTILS_LOG_SEVERITY_INFO);
        out.push_back(line.message);
      }
    }
    return out;
  }

  rclcpp::Node::SharedPtr clock_node_;
  rclcpp::Publisher<rosgraph_msgs::msg::Clock>::SharedPtr clock_publisher_;
  std::shared_ptr<LumoImageViewerNode> viewer_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  int64_t now_ns_ = 0;
};

TEST_F(Viewer, WindowWithoutImagesLogsZeroRate)
{
  advance(1.0);
  viewer_->fps_callback();
  EXPECT_EQ(
    lines_with("=== VIEWER"),
    std::vector<std::string>{"=== VIEWER RECEIVED FPS: 0.00 === (frames: 0 in 1.00 seconds)"});
}

TEST_F(Viewer, SamplesEveryFiveHundredthImageOfAWindow)
{
  receive(499);
  EXPECT_TRUE(lines_with("Received image").empty());
  advance(1.0);
  viewer_->fps_callback();
  EXPECT_EQ(
    lines_with("=== VIEWER"),
    std::vector<std::string>{"=== VIEWER RECEIVED FPS: 499.00 === (frames: 499 in 1.00 seconds)"});

  LogCapture::instance().clear();
  receive(1000);
  // The 500th and the 1000th image of the window; frame_num is the stamp's
  // nanoseconds field.
  EXPECT_EQ(
    lines_with("Received image"),
    (std::vector<std::string>{"Received image: 64x48, encoding: mono8, frame_num: 1499",
      "Received image: 64x48, encoding: mono8, frame_num: 1999"}));
  advance(0.5);
  viewer_->fps_callback();
  EXPECT_EQ(
    lines_with("=== VIEWER"),
    std::vector<std::string>{
      "=== VIEWER RECEIVED FPS: 2000.00 === (frames: 1000 in 0.50 seconds)"});

  // The next window counts from 1 again.
  LogCapture::instance().clear();
  receive(500, "");
  EXPECT_EQ(
    lines_with("Received image"),
    std::vector<std::string>{"Received image: 64x48, encoding: , frame_num: 1499"});
}

TEST_F(Viewer, ClockStandingStillOrSteppingBackLogsNoRateButStartsANewWindow)
{
  for (double step : {0.0, -0.5}) {
    LogCapture::instance().clear();
    receive(300);
    advance(step);
    viewer_->fps_callback();
    EXPECT_TRUE(lines_with("=== VIEWER").empty()) << "step " << step;
    receive(10);
    advance(1.0);
    viewer_->fps_callback();
    EXPECT_EQ(
      lines_with("=== VIEWER"),
      std::vector<std::string>{"=== VIEWER RECEIVED FPS: 10.00 === (frames: 10 in 1.00 seconds)"})
      << "step " << step;
  }
}

TEST_F(Viewer, CountingGoesOnWithInfoDisabled)
{
  ASSERT_EQ(
    rcutils_logging_set_logger_level(kViewerLogger, RCUTILS_LOG_SEVERITY_WARN), RCUTILS_RET_OK);
  receive(700);
  advance(1.0);
  viewer_->fps_callback();   // closes the window silently
  receive(300);
  EXPECT_TRUE(LogCapture::instance().lines().empty());
  ASSERT_EQ(
    rcutils_logging_set_logger_level(kViewerLogger, RCUTILS_LOG_SEVERITY_INFO), RCUTILS_RET_OK);
  receive(200);
  EXPECT_EQ(
    lines_with("Received image"),
    std::vector<std::string>{"Received image: 64x48, encoding: mono8, frame_num: 1199"});
}

TEST_F(Viewer, SubscriptionKeepsTheLastTenImages)
{
  // Published while the viewer does not spin: the keep-last queue of depth
  // 10 holds the newest ten.
  auto publisher_node = std::make_shared<rclcpp::Node>("test_image_source");
  auto publisher = publisher_node->create_publisher<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(100));
  ASSERT_EQ(publisher->get_subscription_count(), 1u);
  for (int i = 0; i < 25; ++i) {
    sensor_msgs::msg::Image msg;
    msg.header.stamp.nanosec = static_cast<uint32_t>(i);
    publisher->publish(msg);
  }
  // spin_some takes one message of a subscription per call, as in rclcpp.
  for (int i = 0; i < 30; ++i) {
    executor_.spin_some();
  }
  advance(1.0);
  viewer_->fps_callback();
  EXPECT_EQ(
    lines_with("=== VIEWER"),
    std::vector<std::string>{"=== VIEWER RECEIVED FPS: 10.00 === (frames: 10 in 1.00 seconds)"});
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
