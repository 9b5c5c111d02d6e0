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

// In-process topics: queue depth, QoS matching, intra-process copy rules, name resolution.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

using std_msgs::msg::String;

class TopicsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    rclcpp::init(0, nullptr);
    node_ = std::make_shared<rclcpp::Node>("topics");
  }
  void TearDown() override
  {
    node_.reset();
    rclcpp::shutdown();
  }

  static String text(const std::string & data)
  {
    String msg;
    msg.data = data;
    return msg;
  }

  rclcpp::Node::SharedPtr node_;
};

TEST_F(TopicsTest, QueueKeepsTheNewestDepthMessages)
{
  auto publisher = node_->create_publisher<String>("chatter", 100);
  std::vector<std::string> received;
  auto subscription = node_->create_subscription<String>(
    "chatter", 10, [&received](const String & msg) {received.push_back(msg.data);});
  for (int i = 0; i < 15; ++i) {
    publisher->publish(text(std::to_string(i)));
  }
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node_);
  executor.spin_some();  // one message per subscription, as a wait set serves it
  EXPECT_EQ(received, (std::vector<std::string>{"5"}));
  executor.spin_all(std::chrono::seconds(0));  // no time limit: until nothing is left
  EXPECT_EQ(
    received,
    (std::vector<std::string>{"5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}));
  EXPECT_EQ(subscription->standin_dropped_count(), 5u);
}

TEST_F(TopicsTest, DeliveryFollowsQosCompatibility)
{
  struct Case
  {
    const char * name;
    rclcpp::QoS publisher;
    rclcpp::QoS subscription;
    bool delivered;
  };
  const std::vector<Case> cases = {
    {"reliable to reliable", rclcpp::QoS(10), rclcpp::QoS(10), true},
    {"reliable to best effort", rclcpp::QoS(10), rclcpp::SensorDataQoS(), true},
    {"best effort to reliable", rclcpp::SensorDataQoS(), rclcpp::QoS(10), false},
    {"volatile to transient local", rclcpp::QoS(10), rclcpp::QoS(10).transient_local(), false},
  };
  int topic = 0;
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "qos_" + std::to_string(topic++);
    auto publisher = node_->create_publisher<String>(name, c.publisher);
    int received = 0;
    auto subscription = node_->create_subscription<String>(
      name, c.subscription, [&received](String::ConstSharedPtr) {++received;});
    EXPECT_EQ(publisher->get_subscription_count(), c.delivered ? 1u : 0u);
    publisher->publish(text("x"));
    rclcpp::spin_some(node_);
    EXPECT_EQ(received, c.delivered ? 1 : 0);
  }
}

TEST_F(TopicsTest, SharedTakersShareOneCopyAndTheLastOwnerGetsTheOriginal)
{
  auto publisher = node_->create_publisher<String>("copies", 10);
  const String * shared_a = nullptr;
  const String * shared_b = nullptr;
  const String * owned = nullptr;
  auto sub_a = node_->create_subscription<String>(
    "copies", 10, [&shared_a](String::ConstSharedPtr msg) {shared_a = msg.get();});
  auto sub_b = node_->create_subscription<String>(
    "copies", 10, [&shared_b](const String::ConstSharedPtr & msg) {shared_b = msg.get();});
  auto original = std::make_unique<String>(text("payload"));
  const String * original_address = original.get();
  publisher->publish(std::move(original));
  rclcpp::spin_some(node_);
  ASSERT_NE(shared_a, nullptr);
  EXPECT_EQ(shared_a, shared_b);              // one message shared by both
  EXPECT_EQ(shared_a, original_address);      // no owner: the original itself is shared

  auto sub_owner = node_->create_subscription<String>(
    "copies", 10, [&owned](String::UniquePtr msg) {owned = msg.get(); msg->data = "mine";});
  original = std::make_unique<String>(text("payload"));
  original_address = original.get();
  shared_a = shared_b = nullptr;
  publisher->publish(std::move(original));
  rclcpp::spin_some(node_);
  EXPECT_EQ(owned, original_address);         // the owner takes the original
  ASSERT_NE(shared_a, nullptr);
  EXPECT_EQ(shared_a, shared_b);
  EXPECT_NE(shared_a, original_address);      // shared takers got one copy
}

TEST_F(TopicsTest, RelativeNamesResolveInTheNamespaceAndRemapsApply)
{
  auto options = rclcpp::NodeOptions().arguments(
    {"--ros-args", "-r", "__ns:=/cam", "-r", "raw:=image_raw"});
  auto node = std::make_shared<rclcpp::Node>("resolver", options);
  EXPECT_STREQ(node->get_fully_qualified_name(), "/cam/resolver");
  struct Case
  {
    const char * name;
    const char * resolved;
  };
  const std::vector<Case> cases = {
    {"lumo_camera/image_raw", "/cam/lumo_camera/image_raw"},
    {"/absolute", "/absolute"},
    {"~/private", "/cam/resolver/private"},
    {"raw", "/cam/image_raw"},
  };
  for (const auto & c : cases) {
    auto publisher = node->create_publisher<String>(c.name, 10);
    EXPECT_STREQ(publisher->get_topic_name(), c.resolved) << c.name;
  }
  EXPECT_THROW(
    node->create_publisher<String>("bad name", 10), rclcpp::exceptions::InvalidTopicNameError);
}
