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


// The camera session's release of a handle: after a loss (recovery), after
// a failed resume, and at unload, where each refused call is logged and the
// callbacks' gate is kept when the SDK did not confirm that it can no longer
// call back. The rest of the session is in camera_session.cpp.

#include <memory>
#include <mutex>
#include <utility>

#include "callback_gate.hpp"
#include "camera_session.hpp"
#include "camera_texts.hpp"
#include "rclcpp/logging.hpp"
#include "sdk_calls.hpp"

namespace lumo_camera
{

namespace
{

// The SDK's answers to the release of one handle, in the order of the calls.
struct Release
{
  int exception = MV_OK;  // unregistering the exception callback
  int frame = MV_OK;      // unregistering the frame callback
  int close = MV_OK;
  int destroy = MV_OK;

  // The SDK has said that it can no longer call back through this handle:
  // each callback was unregistered, or the handle destroyed.
  bool settled() const
  {
    return destroy == MV_OK || (exception == MV_OK && frame == MV_OK);
  }
};

// Unregisters both callbacks (when `unregister`), closes and destroys `handle`.
Release release_handle(void * handle, void * user, bool unregister)
{
  Release release;
  if (unregister) {
    release.exception = MV_CC_RegisterExceptionCallBack(handle, nullptr, user);
    release.frame = MV_CC_RegisterImageCallBackEx(handle, nullptr, user);
  }
  release.close = MV_CC_CloseDevice(handle);
  release.destroy = MV_CC_DestroyHandle(handle);
  return release;
}

// Logs the release of a handle at unload: one line when the SDK took every
// call, else each refusal with its code. A handle that was created but not
// opened (`opened` false) cannot be closed: that refusal is no failure.
void log_release(const rclcpp::Logger & logger, const Release & release, bool opened)
{
  const bool closed = release.close == MV_OK || !opened;
  if (closed && release.destroy == MV_OK && release.settled()) {
    RCLCPP_INFO(logger, "Device closed and handle destroyed");
    return;
  }
  report(logger, release.exception, Severity::kError, "Failed to unregister exception callback");
  report(logger, release.frame, Severity::kError, "Failed to unregister image callback");
  if (!closed) {
    report(logger, release.close, Severity::kError, "Failed to close device");
  }
  report(logger, release.destroy, Severity::kError, "Failed to destroy handle");
}

}  // namespace

void CameraSession::release_device()
{
  void * handle = nullptr;
  bool was_grabbing = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = handle_;
    handle_ = nullptr;
    device_open_ = false;
    was_grabbing = grabbing_.exchange(false);
  }
  if (handle == nullptr) {
    return;
  }
  // Releasing a lost device can take long; nobody else can reach it now. A
  // lost device answers with errors; recovery goes on, but remembers when
  // the SDK did not confirm that it can no longer call back.
  if (was_grabbing) {
    MV_CC_StopGrabbing(handle);
  }
  if (!release_handle(handle, gate_.get(), true).settled()) {
    unsettled_ = true;
  }
}

void CameraSession::drop_handle(void * handle)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = nullptr;
    device_open_ = false;
    custody_.release();
  }
  // Parameter changes find no handle from now on and are applied by the
  // next pass, which reads them. The callbacks go with the handle.
  if (!release_handle(handle, gate_.get(), false).settled()) {
    unsettled_ = true;
  }
}

void CameraSession::close()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (grabbing_) {
      grabbing_ = false;
      report(
        logger_, MV_CC_StopGrabbing(handle_), Severity::kError, "Failed to stop grabbing",
        "Stopped grabbing");
    }
    if (handle_ != nullptr) {
      const Release release = release_handle(handle_, gate_.get(), true);
      log_release(logger_, release, device_open_);
      if (!release.settled()) {
        unsettled_ = true;
      }
      handle_ = nullptr;
      device_open_ = false;
    }
  }
  close_gate();
  // The SDK stays up while another camera node of the process uses it.
  if (sdk_acquired_) {
    sdk_acquired_ = false;
    uncount_sdk_user();
  }
}

void CameraSession::close_gate()
{
  // No callback reaches the node once this returns.
  gate_->close();
  if (unsettled_) {
    // The SDK did not confirm that it can no longer call back: what it would
    // call stays, closed, until the process ends.
    RCLCPP_WARN(
      logger_, "The camera SDK did not confirm the release of the callbacks; they are kept, "
      "closed, until the process ends");
    CallbackGate::keep(std::move(gate_));
  }
}

}  // namespace lumo_camera
