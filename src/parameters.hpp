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


#ifndef PARAMETERS_HPP_
#define PARAMETERS_HPP_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "builtin_parameters.hpp"
#include "frame_stamp.hpp"
#include "rcl_interfaces/msg/set_parameters_result.hpp"
#include "rclcpp/rclcpp.hpp"

namespace lumo_camera
{

class CameraSession;
class FeatureSequences;
class Reconnection;

// What the start-up parameters say, read once: they are read-only.
struct StartupParameters
{
  bool wait_for_camera = false;
  std::string serial_number;
  unsigned int image_buffers = 10;
  std::string frame_id;
  bool deep_as_ros16 = false;
  // "timestamp_source" and "tai_utc_offset".
  StampSource stamp_source = StampSource::kHost;
  double tai_utc_offset_s = 37.0;
  // The "features.<Name>" parameters' names, in the order of application.
  std::vector<std::string> feature_names;
};

// Declares the camera's parameters on `node`: the built-in ones, the
// read-only start-up ones, and one for every "features.<Name>" override.
// Throws std::invalid_argument for a "deep_pixel_encoding" other than
// "camera" or "ros16", a "timestamp_source" other than "host", "camera" or
// "ptp" and a "tai_utc_offset" that is no number of seconds (the load then
// fails with that reason).
StartupParameters declare_camera_parameters(rclcpp::Node & node);

// Logs one WARN naming the parameter overrides given to `node` that it has
// not declared (a misspelt name), once every part declared its own.
void warn_undeclared_overrides(rclcpp::Node & node);

// The camera's live parameters: a set is applied to the camera all or
// nothing, in request order, with the changes the camera took rolled back
// when it refuses one; a change that arrives while recovery runs is left to
// the reconnection worker. Also the settings a camera is configured from,
// and the worker's set of a refused value back to what the camera holds.
// Threads: the executor, for the node's parameter services (on_set), the
// loader and the worker (read, restore_refused). No lock of its own: a set
// holds the camera session's handle lock throughout, so that a reconnection
// cannot begin or end between two of its changes.
class CameraParameters
{
public:
  CameraParameters(
    rclcpp::Node & node, CameraSession & session, FeatureSequences & features,
    Reconnection & reconnection, std::vector<std::string> feature_names);

  // The built-in and feature parameters as they stand.
  CameraSettings read() const;
  // The node's on-set callback.
  rcl_interfaces::msg::SetParametersResult on_set(
    const std::vector<rclcpp::Parameter> & parameters);
  // The camera refused `refused` for parameter `name` while recovery applied
  // it: sets the parameter back to the last value the camera took, unless a
  // newer change came meanwhile or no such value is known. Worker thread, no
  // lock held.
  void restore_refused(const std::string & name, const rclcpp::ParameterValue & refused);
  // As restore_refused, to `back`, what the camera is known to hold (a
  // pixel format its frames have), which the log line calls `what`.
  // Executor or worker, no lock held.
  void set_back(
    const std::string & name, const rclcpp::ParameterValue & refused,
    const rclcpp::ParameterValue & back, const char * what = "the last value the camera took");

private:
  enum class Outcome { kTaken, kLeft, kRefused, kStopped };
  // Applies a set that can be sent and fills `result`. True when grabbing
  // did not start again around a change: the caller then hands the camera
  // to the worker, without the handle lock.
  bool apply_set(
    const std::vector<rclcpp::Parameter> & parameters,
    rcl_interfaces::msg::SetParametersResult * result);
  // What a refused set puts back: the changes queued for the worker before
  // it, and the region values, when the set noted its own (the worker does
  // not own the handle).
  struct SetStart
  {
    size_t queued = 0;
    bool own_region = false;
    std::map<std::string, rclcpp::ParameterValue> region;
  };
  SetStart begin_set(const std::vector<rclcpp::Parameter> & parameters);
  // Gives the camera the stored values back of the changes of a refused
  // set that it took, the last first. False when grabbing did not start
  // again around one of them.
  bool roll_back(const std::vector<const rclcpp::Parameter *> & taken, std::string * reason);
  // One change of a live set, logged: taken by the camera, left (no camera
  // parameter, or stored for the worker), refused with `reason`, or
  // stopped: grabbing did not start again around it.
  Outcome apply_change(const rclcpp::Parameter & parameter, std::string * reason);
  // True when the handle may be used now. Otherwise logs why not: no handle,
  // or recovery runs and the worker applies the change itself (queued, when
  // it has read the parameters already).
  bool camera_ready(const rclcpp::Parameter & parameter);
  // The worker's own set of a refused parameter back (see restore_refused).
  rcl_interfaces::msg::SetParametersResult accept_restore(
    const std::vector<rclcpp::Parameter> & parameters);

  rclcpp::Node & node_;
  CameraSession & session_;
  FeatureSequences & features_;
  Reconnection & reconnection_;
  // Fixed at start-up: only declared parameters can be set.
  const std::vector<std::string> feature_names_;
};

}  // namespace lumo_camera

#endif  // PARAMETERS_HPP_
