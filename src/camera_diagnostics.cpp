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

#include "camera_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "diagnostic_msgs/msg/diagnostic_status.hpp"

namespace lumo_camera
{
namespace
{

using Level = diagnostic_msgs::msg::DiagnosticStatus;

// The stream is OK while it delivers at least this share of the set rate
// (less one frame, for the counting window's edges).
constexpr double kRateTolerance = 0.10;

std::string format_rate(double rate)
{
  if (std::isnan(rate)) {
    return "nan";  // printf prints a NaN with its sign bit set as "-nan"
  }
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.2f", rate);
  return buffer;
}

// The status of a free-running stream that published at `rate` over a
// window of `window` seconds (`whole`: the camera streamed all of it). It is
// judged against a rate the camera can reach: the lower of the set rate and
// the rate the camera reports, when it reported one; a camera that reports
// no usable rate (NaN, infinite, 0) is not judged OK, nor is a set rate
// that is not a finite number (never sent to the camera).
std::pair<uint8_t, std::string> judge_rate(
  const CameraStatus & status, double rate, double window, bool whole)
{
  const std::string streaming = "Streaming at " + format_rate(rate) + " Hz";
  const double set_rate = status.set_frame_rate;
  const double reported_rate = status.reported_frame_rate;
  const bool known = !(reported_rate < 0.0);  // NaN is an answer, a negative one none yet
  if (known && !(std::isfinite(reported_rate) && reported_rate > 0.0)) {
    return {Level::WARN, streaming + "; the camera reports no usable frame rate (" +
      format_rate(reported_rate) + ")"};
  }
  if (!std::isfinite(set_rate)) {
    return {Level::WARN, streaming + "; frame_rate is " + format_rate(set_rate) +
      ", no rate to judge it by"};
  }
  // A set rate of 0 or less (one the camera refused) bounds nothing.
  if (!known && !(set_rate > 0.0)) {
    return {Level::OK, streaming};
  }
  const bool camera_lower = known && !(set_rate > 0.0 && set_rate <= reported_rate);
  const double expected = camera_lower ? reported_rate : set_rate;
  if (whole && rate < (1.0 - kRateTolerance) * expected - 1.0 / window) {
    return {Level::WARN, camera_lower ?
      streaming + ", below the " + format_rate(reported_rate) + " Hz the camera reports (set " +
      format_rate(set_rate) + " Hz)" :
      streaming + ", below the set " + format_rate(set_rate) + " Hz"};
  }
  if (camera_lower && set_rate > reported_rate) {
    return {Level::OK, streaming + "; the camera reports " + format_rate(reported_rate) +
      " Hz of the set " + format_rate(set_rate) + " Hz"};
  }
  return {Level::OK, streaming};
}

}  // namespace

CameraDiagnostics::CameraDiagnostics(
  rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status)
: node_(node), sdk_kind_(sdk_kind), status_(std::move(status))
{
  // Statuses named by the node's full name ("/left/lumo_camera_node:
  // Camera"), so that cameras in several namespaces stay apart on
  // /diagnostics; the parameter, diagnostic_updater's own, may say false.
  if (!node.has_parameter("diagnostic_updater.use_fqn")) {
    node.declare_parameter<bool>("diagnostic_updater.use_fqn", true);
  }
  updater_ = std::make_unique<diagnostic_updater::Updater>(&node, 1.0);
  updater_->setHardwareID("none");
  updater_->add("Camera", this, &CameraDiagnostics::produce);
  last_run_ = node_.now();
}

void CameraDiagnostics::produce(diagnostic_updater::DiagnosticStatusWrapper & stat)
{
  const CameraStatus status = status_();
  const Window window = count(status);
  if (!status.model.empty()) {
    const std::string hardware_id = status.model + " " + status.serial_number;
    updater_->setHardwareID(hardware_id);
    stat.hardware_id = hardware_id;
  }
  summarize(stat, status, window);
  add_values(stat, status, window);
}

// Ends the counting window at `status` and starts the next.
CameraDiagnostics::Window CameraDiagnostics::count(const CameraStatus & status)
{
  const rclcpp::Time now = node_.now();
  Window window;
  window.seconds = std::max((now - last_run_).seconds(), 1e-3);
  window.published = status.frames_published - last_published_;
  window.malformed = status.frames_dropped_malformed - last_malformed_;
  // A window in which the camera started or came back holds time without
  // frames: its rate says nothing about the stream, and is not judged.
  window.whole = streamed_last_run_ && status.reconnections == last_reconnections_;
  last_run_ = now;
  last_published_ = status.frames_published;
  last_malformed_ = status.frames_dropped_malformed;
  last_reconnections_ = status.reconnections;
  streamed_last_run_ = status.state == CameraStatus::State::kStreaming;
  window.rate = static_cast<double>(window.published) / window.seconds;
  return window;
}

namespace
{

// What the reconnection worker is doing. It also looks for a camera that
// start-up did not find (wait_for_camera), and reopens one that it opened
// but could not start, or whose grabbing did not start again around a change.
const char * reconnecting_summary(const CameraStatus & status)
{
  if (status.model.empty() && status.camera_listed) {
    return "Camera listed but it does not open: trying every 2 s";
  }
  if (status.model.empty()) {
    return "No camera yet: looking for it every 2 s";
  }
  if (status.losses == 0) {
    return "Camera open but not streaming: reopening it every 2 s";
  }
  return "Camera lost: reconnecting";
}

}  // namespace

void CameraDiagnostics::summarize(
  diagnostic_updater::DiagnosticStatusWrapper & stat, const CameraStatus & status,
  const Window & window) const
{
  const bool triggered = triggered_.load();
  switch (status.state) {
    case CameraStatus::State::kNoCamera:
      stat.summary(Level::ERROR, "No camera open");
      break;
    case CameraStatus::State::kOpenNotGrabbing:
      stat.summary(Level::ERROR, "Camera open but not grabbing");
      break;
    case CameraStatus::State::kReconnecting:
      stat.summary(Level::ERROR, reconnecting_summary(status));
      break;
    case CameraStatus::State::kStreaming:
      if (window.malformed > 0) {
        stat.summaryf(
          Level::WARN, "Dropped %llu malformed frame(s)",
          static_cast<unsigned long long>(window.malformed));  // NOLINT(runtime/int): "%llu"
      } else if (triggered && window.whole && window.published == 0) {
        // Grabbing, but no trigger came: a line not wired, or a source
        // nothing pulses.
        stat.summary(Level::WARN, "No frame for a whole second: waiting for the trigger");
      } else if (triggered) {
        // Frames come at the trigger's rate, which the node does not know.
        stat.summary(Level::OK, "Streaming at " + format_rate(window.rate) + " Hz (triggered)");
      } else {
        const auto judged = judge_rate(status, window.rate, window.seconds, window.whole);
        stat.summary(judged.first, judged.second);
      }
      break;
  }
}

void CameraDiagnostics::add_values(
  diagnostic_updater::DiagnosticStatusWrapper & stat, const CameraStatus & status,
  const Window & window) const
{
  stat.add("Set frame rate (Hz)", format_rate(status.set_frame_rate));
  stat.add(
    "Reported frame rate (Hz)",
    status.reported_frame_rate < 0.0 ? std::string("unknown") :
    format_rate(status.reported_frame_rate));
  stat.add("Published frame rate (Hz)", format_rate(window.rate));
  stat.add("Frames published in the last second", window.published);
  stat.add("Frames published", status.frames_published);
  stat.add("Frames dropped as malformed", status.frames_dropped_malformed);
  stat.add("Frames lost by the camera", status.frames_lost);
  stat.add("Frames trimmed to their rows", status.frames_trimmed);
  stat.add("Frames sent to other processes", status.frames_sent_to_middleware);
  stat.add("Frames not sent to other processes", status.frames_dropped_for_middleware);
  stat.add("Device losses", status.losses);
  stat.add("Reconnections completed", status.reconnections);
  stat.add("SDK", sdk_kind_);
  // One byte each of major, minor, patch and build, highest first, and the
  // number as the start-up log prints it.
  const unsigned int v = status.sdk_version;
  stat.addf(
    "SDK version", "%u.%u.%u.%u (%u)", (v >> 24) & 0xFFu, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu,
    v & 0xFFu, v);
  stat.add("Model", status.model);
  stat.add("Serial number", status.serial_number);
  stat.add("Stamp source", status.stamp_source);
  stat.add("Stamped as", status.stamped_as);
  stat.addf("Stamp offset to the camera clock (s)", "%.9f", status.stamp_offset_s);
  stat.addf("Camera clock drift (ppm)", "%.3f", status.stamp_drift_ppm);
  stat.add("PTP state", status.ptp_state.empty() ? std::string("not read") : status.ptp_state);
  stat.add("Stamp mapping restarts", status.stamp_restarts);
}

}  // namespace lumo_camera
