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

// Time arithmetic rules and the node clock following /clock under use_sim_time.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "rclcpp/rclcpp.hpp"
#include "rosgraph_msgs/msg/clock.hpp"

class TimeTest : public ::testing::Test
{
protected:
  void SetUp() override {rclcpp::init(0, nullptr);}
  void TearDown() override {rclcpp::shutdown();}

  static rosgraph_msgs::msg::Clock clock_at(int32_t sec, uint32_t nanosec)
  {
    rosgraph_msgs::msg::Clock msg;
    msg.clock.sec = sec;
    msg.clock.nanosec = nanosec;
    return msg;
  }
};

TEST_F(TimeTest, ArithmeticAndClockTypeRules)
{
  const rclcpp::Time ros(5, 500000000, RCL_ROS_TIME);
  const rclcpp::Time steady(1, 0, RCL_STEADY_TIME);
  EXPECT_DOUBLE_EQ((ros - rclcpp::Time(4, 0, RCL_ROS_TIME)).seconds(), 1.5);
  EXPECT_EQ((ros + rclcpp::Duration::from_seconds(0.5)).nanoseconds(), 6000000000LL);
  EXPECT_THROW(ros - steady, std::runtime_error);
  EXPECT_THROW((void)(ros < steady), std::runtime_error);
  EXPECT_THROW(rclcpp::Time(-1, 0), std::runtime_error);
  const builtin_interfaces::msg::Time msg = rclcpp::Time(-1500000000LL, RCL_ROS_TIME);
  EXPECT_EQ(msg.sec, -2);
  EXPECT_EQ(msg.nanosec, 500000000u);
}

TEST_F(TimeTest, NodeClockFollowsClockTopicUnderSimTime)
{
  auto node = std::make_shared<rclcpp::Node>(
    "sim", rclcpp::NodeOptions().append_parameter_override("use_sim_time", true));
  EXPECT_EQ(node->now().get_clock_type(), RCL_ROS_TIME);
  EXPECT_EQ(node->now().nanoseconds(), 0);  // no /clock yet
  auto source = std::make_shared<rclcpp::Node>("clock_source");
  auto publisher =
    source->create_publisher<rosgraph_msgs::msg::Clock>("/clock", rclcpp::ClockQoS());
  publisher->publish(clock_at(12, 345));
  EXPECT_EQ(node->now().nanoseconds(), 12000000345LL);

  // Turning sim time off returns to system time; on again restarts from 0 until /clock.
  ASSERT_TRUE(node->set_parameter(rclcpp::Parameter("use_sim_time", false)).successful);
  EXPECT_GT(node->now().seconds(), 1e9);
  ASSERT_TRUE(node->set_parameter(rclcpp::Parameter("use_sim_time", true)).successful);
  EXPECT_EQ(node->now().nanoseconds(), 0);
  publisher->publish(clock_at(20, 0));
  EXPECT_EQ(node->now().nanoseconds(), 20000000000LL);
}
