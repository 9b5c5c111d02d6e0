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


#include "reconnection.hpp"

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera_features.hpp"
#include "feature_sequences.hpp"
#include "rclcpp/rclcpp.hpp"

namespace lumo_camera
{

namespace
{
constexpr auto kReconnectPause = std::chrono::seconds(2);
}  // namespace

Reconnection::Reconnection(
  const rclcpp::Logger & logger, CameraSession & session, FeatureSequences & features,
  Hooks hooks)
: logger_(logger), session_(session), features_(features), hooks_(std::move(hooks))
{
}

Reconnection::~Reconnection()
{
  stop();
}

void Reconnection::notice_loss()
{
  std::lock_guard<std::mutex> lock(worker_mutex_);
  // A notification during destruction must not start a worker on a dying node.
  if (destroying_) {
    return;
  }
  // Remembered for a running worker: it may have armed a new handle already,
  // and then this loss is that handle's (see finish_resume).
  loss_pending_ = true;
  ++losses_;
  session_.forget_rate();
  if (reconnecting_.exchange(true)) {
    return;
  }
  start_locked(false);
}

void Reconnection::hand_over()
{
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (destroying_) {
    return;
  }
  session_.forget_rate();
  // A loss notice that came meanwhile has started a worker already, which
  // releases and reopens this camera as well.
  if (reconnecting_.exchange(true)) {
    return;
  }
  RCLCPP_WARN(logger_, "Grabbing did not restart: reopening the camera");
  start_locked(false);
}

void Reconnection::retry(const char * why)
{
  // The camera may still be booting or powering up: the worker looks for it
  // every 2 seconds, as after a loss, unless a loss notice started it already.
  RCLCPP_WARN(logger_, "%s", why);
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (!reconnecting_.exchange(true)) {
    start_locked(true);
  }
}

void Reconnection::stop()
{
  {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    destroying_ = true;
    reconnecting_ = false;
  }
  worker_cv_.notify_all();
  if (worker_thread_.joinable()) {
    worker_thread_.join();
  }
}

bool Reconnection::should_run() const
{
  return rclcpp::ok() && reconnecting_;
}

void Reconnection::start_locked(bool wait_first)
{
  RCLCPP_WARN(logger_, "Starting reconnection thread...");
  // A previous worker has finished (it cleared reconnecting_ as its last
  // step, under worker_mutex_); collect it before starting the next.
  if (worker_thread_.joinable()) {
    worker_thread_.join();
  }
  try {
    worker_thread_ = std::thread(&Reconnection::run, this, wait_first);
  } catch (const std::exception & e) {
    reconnecting_ = false;
    RCLCPP_ERROR(logger_, "Failed to start reconnection thread: %s", e.what());
  }
}

void Reconnection::run(bool wait_first)
{
  bool wait = wait_first;
  while (true) {
    if (wait) {
      // The pause between passes; stop() cuts it short.
      std::unique_lock<std::mutex> lock(worker_mutex_);
      worker_cv_.wait_for(lock, kReconnectPause, [this] {return destroying_;});
    }
    if (!should_run()) {
      return;
    }
    switch (pass()) {
      case PassResult::kStreaming:
        return;
      case PassResult::kLostAgain:
        // The camera went away as it came back: look for it again at once.
        RCLCPP_WARN(logger_, "Device lost again during reconnection, retrying...");
        wait = false;
        break;
      case PassResult::kFailed:
        wait = true;
        break;
    }
  }
}

Reconnection::PassResult Reconnection::pass()
{
  session_.release_device();
  void * const handle = session_.open_camera();
  if (handle == nullptr) {
    return PassResult::kFailed;
  }
  return configure_and_resume(handle);
}

Reconnection::PassResult Reconnection::configure_and_resume(void * handle)
{
  CameraSettings settings;
  if (!read_settings(&settings) ||
    !session_.configure(settings, CameraSession::Flow::kRecovery, false))
  {
    // Ends the pass without configuring: the opened handle stays for the
    // next pass (or close()) to release.
    const auto lock = session_.lock_handle();
    session_.custody().release();
    return PassResult::kFailed;
  }
  // Notices from here on are about this handle; earlier ones were about
  // the lost one, which this pass has released.
  loss_pending_ = false;
  if (session_.resume_grabbing(handle, CameraSession::Flow::kRecovery) !=
    CameraSession::Resumed::kStreaming)
  {
    session_.drop_handle(handle);
    return PassResult::kFailed;
  }
  return finish_resume(handle);
}

bool Reconnection::read_settings(CameraSettings * settings)
{
  // The parameters are read without the handle lock (see
  // CameraSession::start_camera). The client library stores a value before
  // it lets a read through, so a change accepted before the phase below
  // begins is in what the read returns; one accepted after it is queued, and
  // applied once the camera streams (at worst twice, when it came just
  // before the read).
  if (!should_run()) {
    return false;
  }
  {
    const auto lock = session_.lock_handle();
    session_.custody().set_phase(HandleCustody::Phase::kConfiguring);
  }
  try {
    *settings = hooks_.read_settings();
    return true;
  } catch (const std::exception & e) {
    RCLCPP_ERROR(logger_, "Failed to read parameters for reconnection: %s", e.what());
    return false;
  }
}

Reconnection::PassResult Reconnection::finish_resume(void * handle)
{
  while (true) {
    std::vector<rclcpp::Parameter> changes;
    PassResult result = PassResult::kStreaming;
    if (end_recovery(&changes, &result)) {
      return result;
    }
    // Still the worker's handle: the changes are applied without the lock,
    // as the configuration was, and any that arrive meanwhile are queued.
    apply_queued(changes);
    if (session_.restart_failure() != MV_OK) {
      // Grabbing did not start again around a change: this pass failed, and
      // the next one reopens the camera with the stored values.
      session_.drop_handle(handle);
      return PassResult::kFailed;
    }
  }
}

bool Reconnection::end_recovery(std::vector<rclcpp::Parameter> * changes, PassResult * result)
{
  // worker_mutex_ first: notice_loss() tests reconnecting_ and remembers a
  // loss under it, so a notice either sees recovery still running and is
  // remembered here, or finds it ended and starts a new worker.
  std::lock_guard<std::mutex> worker_lock(worker_mutex_);
  const auto lock = session_.lock_handle();
  HandleCustody & custody = session_.custody();
  if (!should_run() || loss_pending_) {
    // Stopped (the handle stays for close()), or lost again (the next pass
    // releases it).
    custody.release();
    *result = loss_pending_ && should_run() ? PassResult::kLostAgain : PassResult::kFailed;
    return true;
  }
  if (custody.queued() == 0) {
    custody.set_phase(HandleCustody::Phase::kNone);
    reconnecting_ = false;
    ++reconnections_;
    RCLCPP_INFO(logger_, "Reconnection completed successfully!");
    *result = PassResult::kStreaming;
    return true;
  }
  *changes = custody.take_queued();
  session_.restart_failure() = MV_OK;
  return false;
}

void Reconnection::apply_queued(const std::vector<rclcpp::Parameter> & changes)
{
  RCLCPP_INFO(
    logger_, "Applying %d parameter change(s) made during reconnection",
    static_cast<int>(changes.size()));
  // Stored values by now: a change of binning among them writes the region
  // they give.
  features_.note_region_values(changes);
  for (const auto & change : changes) {
    if (!should_run() || session_.restart_failure() != MV_OK) {
      break;
    }
    apply_queued_change(change);
  }
}

void Reconnection::apply_queued_change(const rclcpp::Parameter & change)
{
  const std::string feature = feature_of(change.get_name());
  bool taken = false;
  if (!feature.empty()) {
    // Logs a refusal.
    taken = features_.apply(feature, change.get_parameter_value(), nullptr);
  } else {
    // Logged as a change once the camera took it; a refusal alone otherwise.
    std::string reason;
    taken = session_.change_builtin(change, &reason, true);
    if (!taken) {
      RCLCPP_ERROR(logger_, "%s, while reconnecting", reason.c_str());
    }
  }
  if (!taken) {
    hooks_.restore(change.get_name(), change.get_parameter_value());
    features_.region_value_refused(feature);
  }
}

}  // namespace lumo_camera
