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

#ifndef LUMO_CAMERA__LUMO_IMAGE_VIEWER_NODE_HPP_
#define LUMO_CAMERA__LUMO_IMAGE_VIEWER_NODE_HPP_

#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

// Viewer component: subscribes to "lumo_camera/image_raw", logs every 500th
// image of a one-second window and, once a second, the rate it received.
// Both callbacks run in the node's default (mutually exclusive) callback
// group, which is what keeps frame_count_ and window_start_ consistent.
class LumoImageViewerNode : public rclcpp::Node
{
public:
  explicit LumoImageViewerNode(const rclcpp::NodeOptions & options);

  void image_callback(sensor_msgs::msg::Image::SharedPtr msg);
  void fps_callback();

private:
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr image_subscription_;
  rclcpp::TimerBase::SharedPtr fps_timer_;
  int frame_count_;
  rclcpp::Time window_start_;
};

#endif  // LUMO_CAMERA__LUMO_IMAGE_VIEWER_NODE_HPP_
