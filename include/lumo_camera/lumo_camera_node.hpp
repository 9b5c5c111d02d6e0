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

#ifndef LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_
#define LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MvCameraControl.h"
#include "lumo_camera/sdk_records.hpp"
#include "rcl_interfaces/msg/set_parameters_result.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace lumo_camera
{
class FrameAccounting;
class ImagePipeline;
struct PixelFormatInfo;
struct CameraStatus;
struct FeatureWrite;
struct RegionAxis;
}  // namespace lumo_camera

// Camera driver component: opens the first camera the SDK lists (or the one
// with the serial number given in "serial_number"), configures it from ROS
// parameters, publishes every frame on "lumo_camera/image_raw", applies
// parameter changes live and recovers by itself from device loss.
//
// Three flows drive the camera, through the same sequences: open
// (select_listed, open_listed), configure (configure: one table of steps,
// each flow in its own order), resume (resume_grabbing: callbacks and start
// of grabbing) and, around a change the camera takes only while it does not
// grab, stop-set-restart (with_grabbing_stopped).
// - Start-up: the constructor, on the thread that loads the component (in a
//   component_container, the container's executor thread). It opens,
//   configures and starts the camera, logging every step, so that the load
//   answers with the camera streaming, or with it handed to the worker
//   ("wait_for_camera").
// - Recovery: the reconnection worker, a thread of its own, started by a
//   loss notice, by a live change around which grabbing did not restart, or
//   by start-up with "wait_for_camera". It releases the handle and opens,
//   configures and starts a new one, silent but for what goes wrong, every
//   2 seconds until the camera streams.
// - Live parameter changes: the parameter callback, on the thread that sets
//   the parameters: the executor's, for the node's parameter services. (The
//   worker's own set of a refused value back passes it without the camera.)
//
// Threads that enter this object: the loader (constructor, destructor), the
// executor (rate timer, parameter callback), the SDK's grab thread
// (ImageCallback), the SDK's notification thread (ExceptionCallBack) and the
// reconnection worker.
//
// handle_mutex_ guards camera_handle_, device_open_, worker_phase_,
// pending_changes_, restart_failure_, camera_holds_ and region_values_ (the
// last three are the worker's while it owns the handle).
// The constructor holds it over the whole configuration of the camera it
// opens; the parameter callback holds it over the SDK sequences of a whole
// set (for a pixel format: stop grabbing, set, start again); the rate monitor
// over its one query; the destructor over the release of the camera. The
// reconnection worker never holds it across an SDK call: while it opens,
// configures and starts a new handle it owns that handle (worker_phase_), and
// the executor's callbacks leave it alone, so recovering a slow camera never
// stalls the executor (start-up and live changes do wait for the camera; see
// doc/design.md). A live change whose stop and restart of grabbing fails to
// restart hands the camera to the worker too. A parameter change that
// arrives while recovery runs is left to the worker:
// before the worker reads the parameters, its configuration applies the
// change; after that, the change is queued and the worker applies it once
// the camera streams, before it hands the handle back.
//
// A device-loss notice is never lost: one that arrives while a worker runs
// is remembered (loss_pending_) and, when it concerns the handle that the
// worker has just armed, makes the worker start over instead of ending.
class LumoCameraNode : public rclcpp::Node
{
public:
  explicit LumoCameraNode(const rclcpp::NodeOptions & options);
  ~LumoCameraNode() override;

  LumoCameraNode(const LumoCameraNode &) = delete;
  LumoCameraNode & operator=(const LumoCameraNode &) = delete;

  // SDK frame callback (grab thread); pUser is the node.
  static void ImageCallback(
    unsigned char * pData, lumo_camera::sdk::FrameInfo * pFrameInfo, void * pUser);
  // SDK exception callback (notification thread); pUser is the node.
  static void ExceptionCallBack(unsigned int nMsgType, void * pUser);

  // ROS image encoding of an SDK pixel type; "mono8" (with a warning on the
  // "lumo_camera" logger) for codes it does not know.
  static std::string pixelTypeToEncoding(lumo_camera::sdk::PixelType pixel_type);

  // Logs the frame rate the camera reports (one-second timer).
  void fps_monitor_callback();

  // Frames dropped because they held fewer bytes than their width, height
  // and pixel format need.
  uint64_t frames_dropped_malformed() const {return frames_dropped_malformed_;}
  // Frames handed to the publisher since start-up.
  uint64_t frames_published() const {return frames_published_;}
  // Frames the camera or the SDK lost (gaps in the camera's frame numbers),
  // and frames published without the bytes beyond their last row, since
  // start-up.
  uint64_t frames_lost() const;
  uint64_t frames_trimmed() const;

private:
  // The parameter values the camera is configured from.
  struct CameraSettings
  {
    // The built-in parameters ("frame_rate", ..., "brigthness").
    std::vector<rclcpp::Parameter> builtins;
    // "features.<Name>" parameters: name and value, in the order of application.
    std::vector<std::pair<std::string, rclcpp::ParameterValue>> features;

    const rclcpp::Parameter & builtin(const std::string & name) const;
  };

  enum class Severity { kInfo, kWarn, kError };

  // Start-up, in the constructor's order.
  void create_image_publisher();
  // Declares the built-in and read-only parameters and the features; returns
  // "wait_for_camera".
  bool declare_parameters();
  void declare_frame_id();
  // Brings the SDK up and starts the camera (start_camera), or hands it to
  // the worker when it does not stream and `wait_for_camera` is set.
  void start_up(bool wait_for_camera);

  void log_line(Severity severity, const std::string & text);
  // Logs "<failure>: <code>" at `severity` when `ret` is an error, else
  // `success` (when not empty) at INFO. True when `ret` is a success.
  bool report(int ret, Severity severity, const char * failure, const std::string & success = {});

  CameraSettings read_settings();
  // Logs the list's entries as start-up and recovery report them.
  void log_device_list(const lumo_camera::sdk::DeviceList & list);
  // Index of the device to open: the first entry that is not null, or, once
  // a serial number is known (the "serial_number" parameter, or the camera
  // opened first), the entry with that serial number; -1 when there is none.
  int select_device(const lumo_camera::sdk::DeviceList & list) const;

  // The two flows that open and configure a camera. Start-up (constructor):
  // logs every step, holds handle_mutex_ from the handle's creation to the
  // end of its configuration. Recovery (reconnection worker): silent but for
  // what goes wrong, owns the handle (worker_phase_) instead of holding the
  // lock, and checks between two steps whether it should stop.
  enum class Flow { kStartUp, kRecovery };
  // Start-up after the SDK is up: enumerates, opens and configures the
  // camera. True when it streams.
  bool start_camera();
  // The open sequence, first half: enumerates into `list`, logs it and
  // selects the camera to open (select_device). Null when there is none.
  const lumo_camera::sdk::DeviceInfo * select_listed(
    lumo_camera::sdk::DeviceList * list, Flow flow);
  // The open sequence, second half: creates a handle for `device`, puts it
  // on the node and opens it. Returns the opened handle, or null (a handle
  // that was created but not opened stays in camera_handle_, for the next
  // recovery pass or the destructor to release).
  void * open_listed(const lumo_camera::sdk::DeviceInfo & device, Flow flow);
  // Runs `update` of the node's handle state under handle_mutex_: start-up
  // holds it already, recovery takes it for this update.
  void update_handle_state(Flow flow, const std::function<void()> & update);
  // Walks the configuration steps of camera_handle_ in `flow`'s order (see
  // kStartUpSteps, kRecoverySteps in the .cpp); `gige`: the camera is a GigE
  // camera (start-up; recovery asks a fresh enumeration). False when the
  // worker was stopped between two steps.
  bool configure(const CameraSettings & settings, Flow flow, bool gige);
  // One step of configure; a kBuiltin step names its built-in parameter.
  enum class StepKind { kPacketSize, kTriggerMode, kBuiltin, kImageBuffers, kFeatures };
  struct ConfigStep
  {
    StepKind kind;
    const char * builtin;
  };
  // Runs one step of configure; false when configure_features was stopped.
  bool configure_step(
    const ConfigStep & step, const CameraSettings & settings, Flow flow, bool gige);
  // The GigE packet size step of configure.
  void set_packet_size(Flow flow, bool gige);
  // Whether the camera to open is a GigE camera, as a fresh enumeration lists it.
  bool listed_as_gige();
  // The write of a built-in parameter at configuration: at start-up with
  // its log lines; in recovery silently, but a value the camera refuses is
  // logged and the parameter set back (restore_refused).
  void configure_builtin(const rclcpp::Parameter & parameter, Flow flow);
  // What the resume sequence achieved: grabbing, and the exception callback
  // registered (kStreaming); grabbing without an exception callback, at
  // start-up (kUnwatched); or no grabbing (kFailed).
  enum class Resumed { kStreaming, kUnwatched, kFailed };
  // The resume sequence: registers the frame and exception callbacks on
  // `handle` and starts grabbing. Start-up logs each step and goes on after
  // a failure, registering the exception callback last; recovery registers
  // it first (a loss from then on is this handle's) and stops at the first
  // failure.
  Resumed resume_grabbing(void * handle, Flow flow);
  // The camera answers a query (after an unwatched start: one that does not
  // answer was lost before its exception callback existed).
  static bool camera_answers(void * handle);
  // Writes a built-in parameter to camera_handle_ (its table entry's writer) and, when
  // the camera takes it, notes it in camera_holds_; the caller holds
  // handle_mutex_, or is the worker that owns the handle.
  int write_parameter(const rclcpp::Parameter & parameter, int * enable = nullptr);

  rcl_interfaces::msg::SetParametersResult on_parameters_set(
    const std::vector<rclcpp::Parameter> & parameters);
  // Applies a set that can be sent, all or nothing, and fills `result`. True
  // when grabbing did not start again around a change: the caller then
  // hands the camera to the recovery worker, without handle_mutex_.
  bool apply_set(
    const std::vector<rclcpp::Parameter> & parameters,
    rcl_interfaces::msg::SetParametersResult * result);
  // The recovery worker's own set of a refused parameter back to the value
  // the camera took (see restore_refused).
  rcl_interfaces::msg::SetParametersResult accept_restore(
    const std::vector<rclcpp::Parameter> & parameters);
  enum class Outcome { kTaken, kLeft, kRefused, kStopped };
  // One change of a live set, logged: taken by the camera, left (no camera
  // parameter, or stored for the recovery worker), refused with `reason`, or
  // stopped: grabbing did not start again around it (restart_failure_).
  // Caller holds handle_mutex_.
  Outcome apply_change_locked(const rclcpp::Parameter & parameter, std::string * reason);
  // Gives the camera the stored values back of the changes of a refused set
  // that it took, the last first; caller holds handle_mutex_. False when
  // grabbing did not start again around one of them (restart_failure_).
  bool roll_back_locked(
    const std::vector<const rclcpp::Parameter *> & taken, std::string * reason);
  // True when the handle may be used now. Otherwise logs why not: no handle,
  // or recovery runs and the worker applies the change itself (queued, when
  // it has read the parameters already); caller holds handle_mutex_.
  bool camera_ready_locked(const rclcpp::Parameter & parameter);
  // A change of a built-in parameter on the camera, with its log lines
  // (pixel_format with grabbing stopped around it). True when the camera
  // took it; otherwise `reason` (when given) says why.
  bool change_builtin(const rclcpp::Parameter & parameter, std::string * reason);
  // The write of a live change of a built-in parameter, with its log lines.
  bool write_live(const rclcpp::Parameter & parameter, std::string * reason);
  // The log lines of a restart of grabbing: "<failure>: <code>", or success.
  struct RestartTexts
  {
    std::string failure;
    std::string success;
  };
  // The stop-set-restart of a live change: stops grabbing (logs `stopped`),
  // runs `set` and starts grabbing again (restart_grabbing), with the texts
  // of a change the camera took or refused. Returns what `set` returned.
  bool with_grabbing_stopped(
    const std::string & stopped, const std::function<bool()> & set,
    const RestartTexts & after_taken, const RestartTexts & after_refused);
  // Starts grabbing again after a stop around a change and logs the result.
  // A failure leaves grabbing off and its code in restart_failure_: the
  // camera then goes to the recovery worker (hand_camera_to_worker).
  bool restart_grabbing(const std::string & failure, const std::string & success);
  // A live change stopped grabbing and it did not start again: the recovery
  // worker releases, reopens, configures and starts the camera as after a
  // loss. Called without handle_mutex_.
  void hand_camera_to_worker();
  // The worker's application of a change queued while it configured.
  void apply_queued_change(const rclcpp::Parameter & change);
  // The camera refused `refused` for parameter `name` while recovery applied
  // it: sets the parameter back to the last value the camera took, unless a
  // newer change came meanwhile or no such value is known. Worker thread,
  // no lock held.
  void restore_refused(const std::string & name, const rclcpp::ParameterValue & refused);

  // Declares a parameter for every "features.<Name>" override and the
  // read-only "feature_order"; sets feature_names_.
  void declare_features();
  // False, with an error logged, when a "features.<Name>" override `parameter`
  // names no feature or has a type no feature takes.
  bool usable_feature_override(
    const std::string & parameter, const std::string & name, const rclcpp::ParameterValue & value);
  // Declares "deep_pixel_encoding"; throws std::invalid_argument for a value
  // other than "camera" or "ros16".
  void declare_deep_pixel_encoding();
  // The frame callback's warnings about a frame's pixel format: a code
  // outside the table (at most once a second, with a count), and a format
  // published in an encoding that is no ROS image encoding (once each time
  // the format changes). Grab thread; never throws.
  // Counts and logs (at most once a second) a frame shorter than its size
  // and format need. Grab thread; never throws.
  void drop_malformed(
    uint32_t length, uint32_t width, uint32_t height, lumo_camera::sdk::PixelType pixel_type,
    uint64_t needed, uint32_t step) noexcept;
  // Hands a frame's message to the image pipeline and the publisher.
  void publish_frame(std::unique_ptr<sensor_msgs::msg::Image> msg);
  // Logs (at most once a second) a frame dropped because building or
  // publishing it threw `what` (null: not a std::exception). Never throws.
  void log_dropped(const char * what) noexcept;
  void warn_about_format(
    lumo_camera::sdk::PixelType pixel_type, const lumo_camera::PixelFormatInfo * format) noexcept;
  // Sets one feature on camera_handle_ (the caller holds handle_mutex_, or
  // is the worker that owns the handle): before grabbing starts at start-up
  // and in recovery, or live. While grabbing, a feature that changes the
  // image size, or that the camera refuses, is set with grabbing stopped and
  // restarted around it. Logs the result; on a refusal, `reason` (when
  // given) says why. True when the camera took it.
  bool apply_feature(
    const std::string & name, const rclcpp::ParameterValue & value, std::string * reason);
  // Notes the camera's answer to a write of one feature (note_feature) and,
  // for a binning it took, writes the region again (write_region_again).
  bool take_feature(
    const std::string & name, const rclcpp::ParameterValue & value,
    const lumo_camera::FeatureWrite & write, std::string * reason);
  // Logs the camera's answer to one feature, notes a value it took in
  // camera_holds_ and tells the image pipeline about it; on a refusal,
  // `reason` (when given) says why. True when the camera took it.
  bool note_feature(
    const std::string & name, const rclcpp::ParameterValue & value,
    const lumo_camera::FeatureWrite & write, std::string * reason);
  // The features of `settings` on camera_handle_ with grabbing off, in
  // their order, then those refused again while a pass takes any; logs each
  // once. In recovery (`recovering`: the worker owns the handle) a feature
  // still refused is set back (restore_refused), and false is returned when
  // the worker was stopped between two writes.
  bool configure_features(const CameraSettings & settings, bool recovering);
  // Writes the features of `pending` in passes while a pass takes any, and
  // leaves in it those still refused, with the camera's last answer. False
  // when the worker was stopped between two writes.
  struct FeatureAttempt;
  bool write_features(std::vector<FeatureAttempt> * pending, bool recovering);
  // False, with the reason logged, when feature `name` cannot be sent with
  // `value` at all; in recovery the parameter is then set back.
  bool feature_sendable(
    const std::string & name, const rclcpp::ParameterValue & value, bool recovering);
  // Recovery could not give the camera `value` of `feature`: the parameter
  // and region_values_ go back to what the camera holds.
  void refused_in_recovery(const std::string & feature, const rclcpp::ParameterValue & value);
  // Writes one feature and, when the camera takes it, notes it as
  // note_feature does, without a log line; returns the SDK's result.
  int write_noted(const std::string & name, const rclcpp::ParameterValue & value);
  // The camera took binning or decimation `name` = `value`, which scales the
  // region of `axis` in the camera's own way: writes that axis' region
  // features given as parameters again, with the values in `values` (offset
  // 0 first, so that the size fits wherever the camera moved the offset,
  // then size and offset), so that the camera holds the region the
  // parameters say, at the new binning. Grabbing is stopped. A live change
  // (`reason` given) whose region the camera refuses at that binning is
  // undone (the old factor and region written back) and refused; elsewhere
  // (start-up, recovery, a roll back) the refusal is logged. True when the
  // camera holds the region.
  bool write_region_again(
    const std::string & name, const rclcpp::ParameterValue & value,
    const lumo_camera::RegionAxis & axis, const rclcpp::ParameterValue * factor_before,
    std::string * reason);
  // Writes binning `name` = `back` and the region `region_before` again, to
  // undo a live change of binning; returns why that failed, or empty.
  std::string undo_binning(
    const std::string & name, const rclcpp::ParameterValue & back,
    const lumo_camera::RegionAxis & axis,
    const std::map<std::string, rclcpp::ParameterValue> & region_before);
  // Writes the region features of `axis` found in `values` (feature name to
  // value) as write_region_again describes; on a refusal, `failure` says
  // which. True when the camera took all of them.
  bool write_region(
    const lumo_camera::RegionAxis & axis,
    const std::map<std::string, rclcpp::ParameterValue> & values, std::string * failure);
  // Notes the region features among `parameters` in region_values_.
  void note_region_values(const std::vector<rclcpp::Parameter> & parameters);
  // The region features among `features`, by feature name.
  static std::map<std::string, rclcpp::ParameterValue> region_of(
    const std::vector<std::pair<std::string, rclcpp::ParameterValue>> & features);
  // The camera refused region feature `feature` while recovery applied it:
  // the parameter goes back to the value the camera holds (restore_refused),
  // and so does region_values_.
  void region_value_refused(const std::string & feature);

  // Starts the reconnection worker unless one is running; a notice that
  // comes while one runs is remembered for it.
  void reconnect();
  // Starts the worker (caller holds worker_mutex_, reconnecting_ was just
  // set); with `wait_first` its first pass comes after the pause.
  void start_worker_locked(bool wait_first);
  void reconnection_worker(bool wait_first);
  // True while the worker should go on (context valid, not stopped).
  bool worker_should_run() const;
  enum class PassResult { kStreaming, kFailed, kLostAgain };
  // One recovery pass.
  PassResult reconnection_pass();
  // Takes the lost (or unopened) handle off the node and releases it.
  void release_device();
  // Configures the opened handle from the current parameters and starts
  // grabbing. On a failure to register or start, the handle is gone; when
  // the worker is stopped between two steps, the handle stays on the node
  // for the destructor.
  PassResult configure_and_resume(void * handle);
  // Marks the worker's handle as being configured and reads the parameters
  // into `settings`. False when the worker was stopped or the read failed.
  bool read_recovery_settings(CameraSettings * settings);
  // Applies the changes queued while the worker configured the handle, then
  // gives the handle back to the node and ends recovery, unless the camera
  // was lost again meanwhile, or grabbing did not start again around a
  // change (the handle is then released and the pass has failed).
  PassResult finish_resume(void * handle);
  // Under worker_mutex_ and handle_mutex_: ends the pass (true, with its
  // `result`) when the worker was stopped, the camera lost again or no
  // change is queued (recovery then ends); else takes the queued changes.
  bool end_recovery(std::vector<rclcpp::Parameter> * changes, PassResult * result);
  // Applies changes queued during recovery, in order, until grabbing does
  // not start again around one or the worker is stopped.
  void apply_queued_changes(const std::vector<rclcpp::Parameter> & changes);
  // Takes the handle off the node (under the lock), then closes and destroys
  // it, so that no other thread can reach a handle being destroyed.
  void drop_handle(void * handle);
  // Ends the worker's ownership of the handle, which stays on the node;
  // caller holds handle_mutex_.
  void release_ownership_locked();
  // Notes the camera just opened, for the diagnostics.
  void set_camera_identity(const lumo_camera::sdk::DeviceInfo & device);
  // The node's state for the diagnostics (executor thread).
  lumo_camera::CameraStatus camera_status();

  // Synchronisation (declared first so it outlives everything below).
  std::mutex handle_mutex_;   // see the class comment
  std::mutex worker_mutex_;   // guards worker_thread_, destroying_ and the wait
  std::condition_variable worker_cv_;
  std::thread worker_thread_;
  bool destroying_ = false;   // set once by the destructor, under worker_mutex_
  enum class WorkerPhase
  {
    kNone,          // the handle is free for the executor's callbacks
    kOpening,       // the worker owns it and has not read the parameters yet
    kConfiguring,   // the worker owns it and configures it from what it read
  };
  WorkerPhase worker_phase_ = WorkerPhase::kNone;
  // Changes accepted while the worker configures, in arrival order.
  std::vector<rclcpp::Parameter> pending_changes_;
  // The code of the last failed restart of grabbing around a change (MV_OK:
  // none), and the last value the camera took of each built-in parameter
  // and feature, by parameter name. Used only by whoever uses the handle:
  // the holder of handle_mutex_ while the worker does not own it, or the
  // worker that owns it.
  int restart_failure_ = 0;
  std::map<std::string, rclcpp::ParameterValue> camera_holds_;
  // The values of the region features (Width, Height, OffsetX, OffsetY, by
  // feature name) that the parameters hold, or will hold once the live set
  // under way is accepted: what a change of binning writes again. Used as
  // camera_holds_ is.
  std::map<std::string, rclcpp::ParameterValue> region_values_;
  // camera_handle_ is an opened device (not one created but not opened).
  bool device_open_ = false;

  // The "features.<Name>" parameters' names, in the order of application;
  // fixed by the constructor (only declared parameters can be set).
  std::vector<std::string> feature_names_;

  // "serial_number", read once at start-up (the parameter is read-only).
  std::string serial_number_;
  // The camera this node drives: "serial_number", or else the serial number
  // of the camera it opened first, so that recovery reopens that camera and
  // not another one on the same host. Written by the constructor before any
  // worker can start, and by the worker.
  std::string target_serial_;
  // "frame_id" (read-only): the frame id of every image; set before any SDK
  // callback is registered and never changed, so the grab thread reads it
  // without a lock.
  std::string frame_id_;
  // "deep_pixel_encoding" (read-only) is "ros16": the 10- and 12-bit formats
  // are published in ROS's 16-bit encodings. Set before any SDK callback is
  // registered and never changed, like frame_id_.
  bool deep_as_ros16_ = false;
  // "image_buffers" (read-only): the SDK's image buffer count, for every
  // configuration of a handle.
  unsigned int image_buffers_ = 10;
  // Frame numbers, trimmed frames and format warnings of the frame callback.
  const std::unique_ptr<lumo_camera::FrameAccounting> frame_accounting_;
  // MV_CC_GetSDKVersion's answer, read once by the constructor.
  unsigned int sdk_version_ = 0;
  // This node counts among the process's users of the SDK (it initialised
  // it or found it initialised) and so releases it once in its destructor.
  bool sdk_acquired_ = false;
  // A loss notice came while a worker ran; cleared by the worker just before
  // it registers the exception callback on a new handle.
  std::atomic<bool> loss_pending_{false};
  std::atomic<uint64_t> frames_dropped_malformed_{0};
  std::atomic<uint64_t> frames_published_{0};
  std::atomic<uint64_t> losses_{0};
  std::atomic<uint64_t> reconnections_{0};
  // The rate the camera last reported; negative while none is known.
  std::atomic<double> reported_frame_rate_{-1.0};
  // Model and serial number of the camera opened last.
  std::mutex identity_mutex_;
  std::string camera_model_;
  std::string camera_serial_;

  void * camera_handle_ = nullptr;
  std::atomic<bool> is_grabbing_{false};
  std::atomic<bool> reconnecting_{false};
  rclcpp::Publisher<sensor_msgs::msg::Image>::SharedPtr image_publisher_;
  rclcpp::node_interfaces::OnSetParametersCallbackHandle::SharedPtr param_callback_handle_;
  rclcpp::TimerBase::SharedPtr fps_timer_;
  // camera_info and diagnostics, where ROS's image tools are installed (null
  // elsewhere). Declared last, so that it goes first: its timer and its
  // status callback read the members above.
  std::unique_ptr<lumo_camera::ImagePipeline> pipeline_;
};

#endif  // LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_
