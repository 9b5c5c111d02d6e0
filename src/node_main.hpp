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

#ifndef NODE_MAIN_HPP_
#define NODE_MAIN_HPP_

// The executables that run one of the package's components alone (`ros2 run
// lumo_camera lumo_camera_node`). They do what rclcpp_components' generated
// executables do (one node, a single-threaded executor, until interrupted),
// except that a node that cannot start or that throws while it runs ends the
// process with a FATAL line and exit status 1 instead of std::terminate: an
// override of the wrong type (`-p frame_rate:=abc`) is then a clear error, not
// an abort with a core dump.

#include <exception>
#include <iostream>
#include <memory>

#include "rclcpp/rclcpp.hpp"

namespace lumo_camera
{

template<typename NodeT>
int run_node(int argc, char ** argv, const char * name)
{
  try {
    rclcpp::init(argc, argv);
  } catch (const std::exception & e) {
    // Malformed ROS arguments: no context, so no ROS logging yet.
    std::cerr << name << ": " << e.what() << std::endl;
    return 2;
  }
  int status = 0;
  try {
    auto node = std::make_shared<NodeT>(rclcpp::NodeOptions());
    rclcpp::executors::SingleThreadedExecutor executor;
    executor.add_node(node);
    executor.spin();
    executor.remove_node(node);
  } catch (const std::exception & e) {
    RCLCPP_FATAL(rclcpp::get_logger(name), "Could not run: %s", e.what());
    status = 1;
  }
  rclcpp::shutdown();
  return status;
}

}  // namespace lumo_camera

#endif  // NODE_MAIN_HPP_
