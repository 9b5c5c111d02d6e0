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

// The simulated world and camera settings of the benchmarks that stream: one
// camera of the frame size measured, paced by the camera's frame rate.
#ifndef BENCH__CAMERA_WORLD_HPP_
#define BENCH__CAMERA_WORLD_HPP_

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "camera_sim/control.hpp"
#include "rclcpp/node_options.hpp"

namespace lumo_bench
{

// One camera of `size` whose sensor can do `fps` and a little more, so that
// the camera's frame-rate setting is what paces it. Prints why on failure.
inline bool load_camera_world(const FrameSize & size, double fps)
{
  char world[512];
  std::snprintf(
    world, sizeof(world),
    "devices:\n"
    "  - width: %u\n"
    "    height: %u\n"
    "    pixel_formats: [%s]\n"
    "    max_frame_rate: %.1f\n",
    size.width, size.height, size.pixel_format, std::max(2000.0, fps));
  std::string error;
  if (!camera_sim::load_config_string(world, &error)) {
    std::fprintf(stderr, "simulated world rejected: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The camera component's options: intra-process on, the rate asked, an
// exposure short enough not to limit it, the pixel format of `size`.
inline rclcpp::NodeOptions camera_options(const FrameSize & size, double fps)
{
  auto options = rclcpp::NodeOptions().use_intra_process_comms(true);
  options.append_parameter_override("frame_rate", fps);
  options.append_parameter_override("exposure_time", std::min(1000.0, 0.5e6 / fps));
  options.append_parameter_override("pixel_format", std::string(size.pixel_format));
  return options;
}

}  // namespace lumo_bench

#endif  // BENCH__CAMERA_WORLD_HPP_
