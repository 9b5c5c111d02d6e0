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


#ifndef CAMERA_SESSION_HPP_
#define CAMERA_SESSION_HPP_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "builtin_parameters.hpp"
#include "handle_custody.hpp"
#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/logger.hpp"
#include "rclcpp/parameter.hpp"

namespace lumo_camera
{

class CallbackGate;

// The camera's SDK handle and the sequences that use it: the SDK's start,
// open (enumerate, select, create, open), configure (one table of steps in
// start-up's or recovery's order), resume (callbacks, start of grabbing),
// stop-set-restart around a change that the camera takes only while it does
// not grab, and release. With the feature writes (FeatureSequences, which
// use its handle), the only code that calls the SDK.
//
// Threads: the loader (start-up, unload), the executor (live changes, the
// rate monitor, the diagnostics' status) and the reconnection worker. The
// handle lock (lock_handle) guards the handle, device_open_ and the custody;
// a thread uses the handle while it holds the lock, except the worker while
// the custody says it owns the handle: it then runs the sequences without the
// lock (Flow::kRecovery), so that a slow camera never stalls the executor.
// held_ and restart_failure_ belong to whoever uses the handle.
class CameraSession
{
public:
  // Start-up logs every step and holds the handle lock throughout; recovery
  // is silent but for what goes wrong, and checks between two steps whether
  // it should stop.
  enum class Flow { kStartUp, kRecovery };

  // What the SDK's callbacks reach, through a gate (CallbackGate) that is
  // registered on every handle and closed at unload.
  struct Callbacks
  {
    void (* frame)(unsigned char *, sdk::FrameInfo *, void *);
    void (* exception)(unsigned int, void *);
    void * user;
  };
  struct Hooks
  {
    // Recovery may go on (the worker was not stopped).
    std::function<bool()> keep_going;
    // Recovery could not give the camera `refused` for parameter `name`:
    // the parameter goes back to what the camera holds.
    std::function<void(const std::string & name, const rclcpp::ParameterValue & refused)> restore;
    // The camera took `value` for feature `name`.
    std::function<void(const std::string & name, const rclcpp::ParameterValue & value)> taken;
    // The configuration's last step: the "features.<Name>" parameters of
    // `settings`. False when recovery was stopped between two writes.
    std::function<bool(const CameraSettings & settings, bool recovering)> configure_features;
  };

  CameraSession(
    const rclcpp::Logger & logger, const Callbacks & callbacks, Hooks hooks,
    unsigned int image_buffers, const std::string & serial_number);
  ~CameraSession();
  CameraSession(const CameraSession &) = delete;
  CameraSession & operator=(const CameraSession &) = delete;

  // Logs the SDK's version, `kind` and the library's path.
  void log_sdk(const char * kind);
  // Counts this session among the process's users of the SDK, initialising
  // it for the first; logs the result. True when the SDK is up.
  bool acquire_sdk();

  // kNotStreaming: no camera was opened; kStartFailed: one was opened but
  // does not grab.
  enum class Started { kStreaming, kNotStreaming, kStartFailed, kLostUnwatched };
  // Start-up: enumerates, opens, configures from `read_settings` (read
  // without the handle lock) and starts the camera. kLostUnwatched: it
  // grabs without an exception callback and does not answer.
  Started start_camera(const std::function<CameraSettings()> & read_settings);
  // Recovery: enumerates, creates a handle for the camera, puts it on the
  // session in the worker's custody and opens it. Null when none opened (a
  // handle created but not opened stays, for the next pass or close()).
  void * open_camera();
  // Walks the configuration steps in `flow`'s order on the session's
  // handle; `gige`: a GigE camera (recovery asks a fresh enumeration).
  // False when recovery was stopped between two steps, or when the camera
  // refused to leave trigger mode (it would not stream).
  bool configure(const CameraSettings & settings, Flow flow, bool gige);
  // Grabbing, and the exception callback registered (kStreaming); grabbing
  // without an exception callback, at start-up (kUnwatched); no grabbing.
  enum class Resumed { kStreaming, kUnwatched, kFailed };
  // Registers the callbacks on `handle` and starts grabbing. Start-up logs
  // each step, goes on after a failure and registers the exception callback
  // last; recovery registers it first and stops at the first failure.
  Resumed resume_grabbing(void * handle, Flow flow);

  // A live change of a built-in parameter, with its log lines (pixel_format
  // with grabbing stopped around it); `announce`: the change's own lines
  // (log_change) come first once the camera took it. True when the camera
  // took it; otherwise `reason` (when given) says why.
  bool change_builtin(
    const rclcpp::Parameter & parameter, std::string * reason, bool announce = false);
  // Stops grabbing (logs `stopped`), runs `set` and starts grabbing again,
  // logging the texts of a change taken or refused. A failed restart leaves
  // its code in restart_failure(). Returns what `set` returned; false when
  // the camera refused to stop, with why in `reason` (when given), naming
  // `what` ("pixel_format = BGR8Packed").
  struct RestartTexts
  {
    std::string failure;
    std::string success;
  };
  bool with_grabbing_stopped(
    const std::string & stopped, const std::function<bool()> & set,
    const RestartTexts & after_taken, const RestartTexts & after_refused,
    const std::string & what, std::string * reason);

  // The built-in parameters whose start-up value the camera did not take,
  // with that value: the caller sets each to what the camera holds
  // (CameraParameters::restore_refused), without the handle lock.
  std::vector<std::pair<std::string, rclcpp::ParameterValue>> take_startup_refusals();

  // The pixel format of a frame the camera delivered (grab thread): what the
  // camera holds of its format, which the SDK cannot be asked.
  void note_delivered_format(sdk::PixelType type)
  {
    delivered_format_.store(static_cast<int64_t>(type), std::memory_order_relaxed);
  }
  // A pixel format the camera did not take at a configuration, whose place
  // a frame delivered since tells: true, with the value refused and the name
  // of the format the frames have. Executor, without the handle lock.
  bool settle_format(rclcpp::ParameterValue * refused, std::string * delivered);

  // Recovery: takes the lost (or unopened) handle off the session and
  // releases it.
  void release_device();
  // Takes `handle` off the session and ends the worker's custody (under the
  // lock), then closes and destroys it.
  void drop_handle(void * handle);
  // Unload: stops grabbing, releases the handle and the SDK, with log lines,
  // and closes the callbacks' gate: no callback reaches the node afterwards.
  void close();

  // Asks the streaming camera its frame rate: false, with no query, when
  // the node does not use a grabbing handle now; else `ret` and `rate`.
  bool query_frame_rate(int * ret, double * rate);
  // The same path for other reads of the streaming camera (the frame stamp's
  // latch): runs `read` on the handle (and whether its camera is a GigE
  // one) under the handle lock and gives the
  // handle's number (counted up for every handle the session makes, so that
  // a caller tells a new camera connection from the old); false, without
  // calling `read`, when the node does not use a grabbing handle now.
  bool read_streaming(
    const std::function<void(void * handle, bool gige)> & read,
    uint64_t * handle_number);
  void forget_rate() {reported_rate_ = -1.0;}

  // The lock over the handle, device_open_ and the custody.
  std::unique_lock<std::mutex> lock_handle() {return std::unique_lock<std::mutex>(mutex_);}
  // Under the handle lock.
  HandleCustody & custody() {return custody_;}
  bool has_handle() const {return handle_ != nullptr;}
  // Under the handle lock, or by the worker that owns the handle.
  void * handle() const {return handle_;}
  std::map<std::string, rclcpp::ParameterValue> & held() {return held_;}
  int & restart_failure() {return restart_failure_;}
  bool grabbing() const {return grabbing_;}

  // What the diagnostics show of the session.
  struct Status
  {
    bool open = false;
    bool grabbing = false;
    double reported_rate = -1.0;
    std::string model;
    std::string serial_number;
    unsigned int sdk_version = 0;
    bool listed = false;  // the last enumeration listed the camera to open
  };
  Status status();

private:
  // Under the handle lock: the node uses a grabbing handle now (the worker
  // does not own it).
  bool streaming_locked() const
  {
    return handle_ != nullptr && !custody_.worker_owns() && grabbing_;
  }
  const sdk::DeviceInfo * select_listed(sdk::DeviceList * list, Flow flow);
  void * open_listed(const sdk::DeviceInfo & device, Flow flow);
  // Runs `change` of the handle's state under the handle lock: start-up
  // holds it already, recovery takes it for this change.
  void update_state(Flow flow, const std::function<void()> & change);
  // Notes the camera just opened: its serial number (the one recovery
  // reopens) and its model, for the diagnostics.
  void note_opened(const sdk::DeviceInfo & device);
  struct ConfigStep;
  bool configure_step(
    const ConfigStep & step, const CameraSettings & settings, Flow flow,
    bool gige);
  void set_packet_size(Flow flow, bool gige);
  void configure_builtin(const rclcpp::Parameter & given, Flow flow);
  // The camera did not take `given` at configuration (refused, unsendable or
  // clamped): notes what it holds instead and has the parameter set to it
  // (recovery at once, start-up through take_startup_refusals).
  void note_refusal(const rclcpp::Parameter & given, Flow flow);
  // Writes a built-in parameter and, when the camera takes it, notes it in
  // held_; the frame rate's control is enabled first, its result in `enable`.
  int write_parameter(const rclcpp::Parameter & parameter, int * enable);
  // Closes the gate; keeps it for the process when a release was unsettled.
  void close_gate();
  bool write_live(const rclcpp::Parameter & parameter, std::string * reason, bool announce);

  const rclcpp::Logger logger_;
  // The user pointer of every handle's callbacks.
  std::unique_ptr<CallbackGate> gate_;
  const Hooks hooks_;
  const unsigned int image_buffers_;
  // The camera this session drives: "serial_number", or else the serial
  // number of the camera it opened first, so that recovery reopens that
  // camera. Written at start-up before any worker can start, and by the
  // worker.
  std::string target_serial_;

  std::mutex mutex_;
  void * handle_ = nullptr;
  uint64_t handle_number_ = 0;  // of handle_, counted up for each new one
  bool device_open_ = false;  // handle_ is opened, not only created
  HandleCustody custody_;
  std::atomic<bool> grabbing_{false};
  // The code of the last failed restart of grabbing around a change (MV_OK:
  // none), and the last value the camera took of each built-in parameter
  // and feature, by parameter name.
  int restart_failure_ = 0;
  // The last configuration's TriggerMode Off was refused, and no
  // "features.TriggerMode" sets the mode itself.
  bool trigger_off_refused_ = false;
  std::map<std::string, rclcpp::ParameterValue> held_;
  std::vector<std::pair<std::string, rclcpp::ParameterValue>> startup_refusals_;
  // A refused pixel format whose replacement the frames tell (settle_format),
  // and the code of the last frame's format since (-1: none yet).
  std::mutex format_mutex_;
  std::unique_ptr<rclcpp::ParameterValue> format_refused_;
  std::atomic<int64_t> delivered_format_{-1};

  // A release of a handle in this session's life ended without the SDK
  // confirming that it can no longer call back.
  std::atomic<bool> unsettled_{false};
  bool sdk_acquired_ = false;
  unsigned int sdk_version_ = 0;
  // The rate the camera last reported; negative while none is known.
  std::atomic<double> reported_rate_{-1.0};
  std::atomic<bool> listed_{false};  // the last enumeration listed the camera to open
  std::atomic<bool> gige_{false};    // the camera opened last is a GigE one
  std::mutex identity_mutex_;  // model and serial number of the camera opened last
  std::string model_;
  std::string serial_;
};

}  // namespace lumo_camera

#endif  // CAMERA_SESSION_HPP_
