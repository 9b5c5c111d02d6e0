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

// A small component for the container's tests: publishes a sensor_msgs/Image at "rate" Hz on
// "standin_test/image" (step = width), and declares parameters of each type.

#include <chrono>
#include <memory>

#include "rclcpp/rclcpp.hpp"
#include "rclcpp_components/register_node_macro.hpp"
#include "sensor_msgs/msg/image.hpp"

class StandinTestPublisher : public rclcpp::Node
{
public:
  explicit StandinTestPublisher(const rclcpp::NodeOptions & options)
  : Node("standin_test_publisher", options)
  {
    publisher_ = create_publisher<sensor_msgs::msg::Image>("standin_test/image", 100);
    rate_ = declare_parameter("rate", 50.0);
    width_ = declare_parameter("width", 4);
    declare_parameter("label", "Mono8");
    declare_parameter("enabled", true);
    param_handle_ = add_on_set_parameters_callback(
      [this](const std::vector<rclcpp::Parameter> & parameters) {
        for (const auto & p : parameters) {
          if (p.get_name() == "rate") {
            RCLCPP_INFO(get_logger(), "New rate: %.2f", p.as_double());
          }
        }
        rcl_interfaces::msg::SetParametersResult result;
        result.successful = true;
        return result;
      });
    timer_ = create_wall_timer(
      std::chrono::duration<double>(1.0 / rate_), [this]() {publish_one();});
    RCLCPP_INFO(get_logger(), "StandinTestPublisher up, rate %.2f", rate_);
  }

  ~StandinTestPublisher() override
  {
    RCLCPP_INFO(get_logger(), "StandinTestPublisher down after %d images", count_);
  }

private:
  void publish_one()
  {
    sensor_msgs::msg::Image image;
    image.header.stamp = now();
    image.header.frame_id = "standin_frame";
    image.height = 2;
    image.width = static_cast<uint32_t>(width_);
    image.encoding = "mono8";
    image.step = image.width;
    image.data.assign(image.step * image.height, static_cast<uint8_t>(count_));
    publisher_->publish(image);
    ++count_;
  }

  rclcpp::Publisher<sensor_msgs::msg::Image>::SharedPtr publisher_;
  OnSetParametersCallbackHandle::SharedPtr param_handle_;
  rclcpp::TimerBase::SharedPtr timer_;
  double rate_ = 0.0;
  int64_t width_ = 0;
  int count_ = 0;
};

/// A component whose constructor fails (a wrong-typed override of "rate" does it too).
class StandinTestThrower : public rclcpp::Node
{
public:
  explicit StandinTestThrower(const rclcpp::NodeOptions & options)
  : Node("standin_test_thrower", options)
  {
    declare_parameter("must_be_double", 1.0);
  }
};

RCLCPP_COMPONENTS_REGISTER_NODE(StandinTestPublisher)
RCLCPP_COMPONENTS_REGISTER_NODE(StandinTestThrower)
