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

#include "lumo_camera/lumo_image_viewer_node.hpp"

#include <chrono>
#include <functional>

#include "rclcpp_components/register_node_macro.hpp"

LumoImageViewerNode::LumoImageViewerNode(const rclcpp::NodeOptions & options)
: rclcpp::Node("lumo_image_viewer_node", options),
  frame_count_(0),
  window_start_(now())
{
  image_subscription_ = create_subscription<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(10),
    std::bind(&LumoImageViewerNode::image_callback, this, std::placeholders::_1));
  fps_timer_ = create_wall_timer(
    std::chrono::seconds(1), std::bind(&LumoImageViewerNode::fps_callback, this));
  RCLCPP_INFO(
    get_logger(), "LumoImageViewerNode initialized, subscribing to lumo_camera/image_raw");
}

void LumoImageViewerNode::image_callback(sensor_msgs::msg::Image::SharedPtr msg)
{
  ++frame_count_;
  if (frame_count_ % 500 != 0) {
    return;
  }
  RCLCPP_INFO(
    get_logger(), "Received image: %dx%d, encoding: %s, frame_num: %u",
    static_cast<int>(msg->width), static_cast<int>(msg->height), msg->encoding.c_str(),
    msg->header.stamp.nanosec);
}

void LumoImageViewerNode::fps_callback()
{
  const rclcpp::Time current = now();
  const double elapsed = (current - window_start_).seconds();
  if (elapsed > 0.0) {
    const double rate = static_cast<double>(frame_count_) / elapsed;
    RCLCPP_INFO(
      get_logger(), "=== VIEWER RECEIVED FPS: %.2f === (frames: %d in %.2f seconds)",
      rate, frame_count_, elapsed);
  }
  frame_count_ = 0;
  window_start_ = current;
}

RCLCPP_COMPONENTS_REGISTER_NODE(LumoImageViewerNode)
