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

// The camera's status on /diagnostics (diagnostic_updater), one a second:
// whether a camera is open and streaming, the published rate judged against
// the set and reported frame rates, and the frame counts.
#ifndef CAMERA_DIAGNOSTICS_HPP_
#define CAMERA_DIAGNOSTICS_HPP_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "diagnostic_updater/diagnostic_updater.hpp"
#include "image_pipeline.hpp"
#include "rclcpp/rclcpp.hpp"

namespace lumo_camera
{

// The "Camera" status. produce() runs on the executor thread only (the
// updater's timer), which alone owns the counting window; set_triggered() may
// come from any thread and is an atomic. No lock.
class CameraDiagnostics
{
public:
  // Declares diagnostic_updater.use_fqn (true) unless it is there, and
  // starts the updater; `status` is asked once a status.
  CameraDiagnostics(
    rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status);

  // Frames follow a hardware trigger (a TriggerMode other than Off), whose
  // rate the node does not know, so the rate is not judged.
  void set_triggered(bool triggered) {triggered_.store(triggered);}

private:
  // What the last counting window held.
  struct Window
  {
    double seconds;
    uint64_t published;
    uint64_t malformed;
    double rate;
    bool whole;  // the camera streamed all of it
  };

  void produce(diagnostic_updater::DiagnosticStatusWrapper & stat);
  Window count(const CameraStatus & status);
  void summarize(
    diagnostic_updater::DiagnosticStatusWrapper & stat, const CameraStatus & status,
    const Window & window) const;
  void add_values(
    diagnostic_updater::DiagnosticStatusWrapper & stat, const CameraStatus & status,
    const Window & window) const;

  rclcpp::Node & node_;
  const std::string sdk_kind_;
  const std::function<CameraStatus()> status_;
  std::atomic<bool> triggered_{false};

  // The counting window (executor thread only).
  std::unique_ptr<diagnostic_updater::Updater> updater_;
  rclcpp::Time last_run_;
  uint64_t last_published_ = 0;
  uint64_t last_malformed_ = 0;
  uint64_t last_reconnections_ = 0;
  bool streamed_last_run_ = false;
};

}  // namespace lumo_camera

#endif  // CAMERA_DIAGNOSTICS_HPP_
