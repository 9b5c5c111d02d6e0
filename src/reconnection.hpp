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


#ifndef RECONNECTION_HPP_
#define RECONNECTION_HPP_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builtin_parameters.hpp"
#include "camera_session.hpp"
#include "rclcpp/logger.hpp"
#include "rclcpp/parameter.hpp"

namespace lumo_camera
{

// The reconnection worker: a thread of its own, started by a loss notice, by
// a live change around which grabbing did not restart, or by start-up with
// "wait_for_camera". Each pass releases the handle and opens, configures and
// starts a new one through the camera session, every 2 seconds until the
// camera streams; changes queued while it configured are applied before it
// hands the handle back.
//
// Threads: the SDK's notification thread (notice_loss), the executor
// (hand_over, running), the loader (wait_for_camera, stop) and the worker.
// worker_mutex_ guards the thread, destroying_ and the pause; it is taken
// before the session's handle lock, never after. A loss notice is never
// lost: one that arrives while a worker runs is remembered (loss_pending_)
// and, when it concerns the handle the worker has just armed, makes the
// worker start over instead of ending.
class FeatureSequences;

class Reconnection
{
public:
  struct Hooks
  {
    // The parameters a new handle is configured from (may throw).
    std::function<CameraSettings()> read_settings;
    // The camera refused `refused` for parameter `name`: set it back.
    std::function<void(const std::string & name, const rclcpp::ParameterValue & refused)> restore;
  };

  Reconnection(
    const rclcpp::Logger & logger, CameraSession & session, FeatureSequences & features,
    Hooks hooks);
  ~Reconnection();
  Reconnection(const Reconnection &) = delete;
  Reconnection & operator=(const Reconnection &) = delete;

  // A device-loss notice: starts the worker unless one runs.
  void notice_loss();
  // A live change stopped grabbing and it did not start again: the worker
  // releases, reopens, configures and starts the camera as after a loss.
  void hand_over();
  // Start-up found no streaming camera: the worker looks for it after a pause.
  void wait_for_camera();
  // Stops the worker and keeps notices from starting another; waits for it.
  void stop();

  // Recovery runs (or is about to).
  bool running() const {return reconnecting_;}
  // True while the worker should go on (context valid, not stopped).
  bool should_run() const;
  uint64_t losses() const {return losses_;}
  uint64_t reconnections() const {return reconnections_;}

private:
  enum class PassResult { kStreaming, kFailed, kLostAgain };
  // Starts the worker (caller holds worker_mutex_, reconnecting_ was just
  // set); with `wait_first` its first pass comes after the pause.
  void start_locked(bool wait_first);
  void run(bool wait_first);
  PassResult pass();
  // Configures the opened handle from the current parameters and starts
  // grabbing. On a failure to register or start, the handle is gone; when
  // the worker is stopped between two steps, it stays for close().
  PassResult configure_and_resume(void * handle);
  // Marks the handle as being configured and reads the parameters.
  bool read_settings(CameraSettings * settings);
  // Applies the queued changes, then hands the handle back and ends recovery,
  // unless the camera was lost again or grabbing did not restart around a
  // change (the handle is then released and the pass has failed).
  PassResult finish_resume(void * handle);
  // Under worker_mutex_ and the handle lock: ends the pass (true, with its
  // `result`) when the worker was stopped, the camera lost again or no
  // change is queued; else takes the queued changes.
  bool end_recovery(std::vector<rclcpp::Parameter> * changes, PassResult * result);
  void apply_queued(const std::vector<rclcpp::Parameter> & changes);
  void apply_queued_change(const rclcpp::Parameter & change);

  const rclcpp::Logger logger_;
  CameraSession & session_;
  FeatureSequences & features_;
  const Hooks hooks_;

  std::mutex worker_mutex_;
  std::condition_variable worker_cv_;
  std::thread worker_thread_;
  bool destroying_ = false;   // set once by stop(), under worker_mutex_
  std::atomic<bool> reconnecting_{false};
  // A loss notice came while a worker ran; cleared by the worker just before
  // it registers the exception callback on a new handle.
  std::atomic<bool> loss_pending_{false};
  std::atomic<uint64_t> losses_{0};
  std::atomic<uint64_t> reconnections_{0};
};

}  // namespace lumo_camera

#endif  // RECONNECTION_HPP_
