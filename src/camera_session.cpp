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


#include "camera_session.hpp"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "callback_gate.hpp"
#include "camera_features.hpp"
#include "camera_texts.hpp"
#include "device_list.hpp"
#include "pixel_formats.hpp"
#include "rclcpp/logging.hpp"
#include "sdk_calls.hpp"

namespace lumo_camera
{

namespace
{

constexpr unsigned int kExclusiveAccess = 1;

// The log lines of the create and open steps of the open sequence, at
// start-up and in recovery: "<failure>: <code>", or the success text (when
// not empty).
struct OpenTexts
{
  const char * create_failed;
  const char * created;
  const char * open_failed;
  const char * opened;
};

const OpenTexts kStartUpOpen = {"Failed to create handle", "Handle created successfully!",
  "Failed to open device", "Device opened successfully!"};
const OpenTexts kRecoveryOpen = {"Failed to recreate handle", "", "Failed to reopen device",
  "Device reconnected successfully!"};

// The camera answers a query (after an unwatched start: one that does not
// answer was lost before its exception callback existed).
bool camera_answers(void * handle)
{
  double rate = 0.0;
  return read_float(handle, "ResultingFrameRate", &rate) == MV_OK;
}

}  // namespace

CameraSession::CameraSession(
  const rclcpp::Logger & logger, const Callbacks & callbacks, Hooks hooks,
  unsigned int image_buffers, const std::string & serial_number)
: logger_(logger),
  gate_(std::make_unique<CallbackGate>(callbacks.frame, callbacks.exception, callbacks.user)),
  hooks_(std::move(hooks)),
  image_buffers_(image_buffers), target_serial_(serial_number)
{
}

CameraSession::~CameraSession() = default;

void CameraSession::log_sdk(const char * kind)
{
  sdk_version_ = MV_CC_GetSDKVersion();
  RCLCPP_INFO(logger_, "SDK Version: %u", sdk_version_);
  RCLCPP_INFO(logger_, "Camera SDK: %s, %s", kind, sdk_library_path().c_str());
}

bool CameraSession::acquire_sdk()
{
  const int ret = count_sdk_user();
  if (ret != MV_OK) {
    RCLCPP_ERROR(logger_, "SDK Initialization failed with code: %s", code_text(ret).c_str());
    return false;
  }
  sdk_acquired_ = true;
  RCLCPP_INFO(logger_, "SDK Initialized successfully!");
  return true;
}

CameraSession::Started CameraSession::start_camera(
  const std::function<CameraSettings()> & read_settings)
{
  sdk::DeviceList list;
  const sdk::DeviceInfo * const device = select_listed(&list, Flow::kStartUp);
  if (device == nullptr) {
    return Started::kNotStreaming;
  }
  // The settings are read before the handle lock is taken: the client library
  // holds its parameter lock while the parameter callback waits for the
  // handle lock, so parameters are never read under it. The lock is held
  // from the handle's creation to the end of the configuration, so that a
  // loss notice for the handle's exception callback, registered as the last
  // step, starts a worker that waits until start-up is done with the handle.
  const CameraSettings settings = read_settings();
  std::lock_guard<std::mutex> lock(mutex_);
  void * const handle = open_listed(*device, Flow::kStartUp);
  if (handle == nullptr) {
    return Started::kNotStreaming;
  }
  if (!configure(settings, Flow::kStartUp, is_gige(device))) {
    return Started::kStartFailed;  // it would not stream: the worker reopens it
  }
  // Without an exception callback no loss would be noticed: a camera that
  // does not answer now is taken as lost.
  if (resume_grabbing(handle, Flow::kStartUp) == Resumed::kUnwatched && !camera_answers(handle)) {
    return Started::kLostUnwatched;
  }
  return grabbing_ ? Started::kStreaming : Started::kStartFailed;
}

void * CameraSession::open_camera()
{
  // A start-up whose SDK did not come up (a simulated camera's file that
  // cannot be read, say) is looked at again by each pass.
  if (!sdk_acquired_) {
    const int ret = count_sdk_user();
    if (ret != MV_OK) {
      RCLCPP_WARN(
        logger_, "SDK Initialization failed with code: %s, will retry...", code_text(ret).c_str());
      return nullptr;
    }
    sdk_acquired_ = true;
    RCLCPP_INFO(logger_, "SDK Initialized successfully!");
  }
  sdk::DeviceList list;
  const sdk::DeviceInfo * const device = select_listed(&list, Flow::kRecovery);
  return device != nullptr && hooks_.keep_going() ?
         open_listed(*device, Flow::kRecovery) : nullptr;
}

const sdk::DeviceInfo * CameraSession::select_listed(sdk::DeviceList * list, Flow flow)
{
  const bool start_up = flow == Flow::kStartUp;
  listed_ = false;
  std::memset(list, 0, sizeof(*list));
  const int ret = MV_CC_EnumDevices(kLayerMask, list);
  const int count = static_cast<int>(sdk::device_count(*list));
  if (start_up) {
    if (ret != MV_OK) {
      RCLCPP_ERROR(logger_, "Failed to enumerate devices: %d", ret);
      return nullptr;
    }
    RCLCPP_INFO(logger_, "Enumerated %d devices", count);
  }
  log_device_list(logger_, *list);
  if (count == 0 || ret != MV_OK) {
    RCLCPP_WARN(logger_, "%s", start_up ? "No devices found" : "No devices found, will retry...");
    return nullptr;
  }
  if (!start_up) {
    RCLCPP_INFO(logger_, "Found %d device(s), attempting to connect...", count);
  }
  const int index = select_device(*list, target_serial_);
  listed_ = index >= 0;
  if (index >= 0) {
    return sdk::device_at(*list, static_cast<unsigned>(index));
  }
  const char * const serial = target_serial_.c_str();
  if (start_up && target_serial_.empty()) {
    RCLCPP_WARN(logger_, "No usable device among %d listed devices", count);
  } else if (start_up) {
    RCLCPP_WARN(
      logger_, "Camera with serial number %s not found among %d listed devices", serial, count);
  } else if (target_serial_.empty()) {
    RCLCPP_WARN(logger_, "No usable device listed, will retry...");
  } else {
    RCLCPP_WARN(logger_, "Camera with serial number %s not found, will retry...", serial);
  }
  return nullptr;
}

void * CameraSession::open_listed(const sdk::DeviceInfo & device, Flow flow)
{
  const bool recovering = flow == Flow::kRecovery;
  const OpenTexts & text = recovering ? kRecoveryOpen : kStartUpOpen;
  const Severity severity = recovering ? Severity::kWarn : Severity::kError;
  void * handle = nullptr;
  if (!report(
      logger_, MV_CC_CreateHandle(&handle, &device), severity, text.create_failed, text.created))
  {
    return nullptr;
  }
  // In recovery the worker owns the handle from here on: the executor's
  // callbacks leave it alone, and parameter changes to the worker; a worker
  // that stops leaves it to close() or the next pass, which releases it
  // first and reads the parameters.
  update_state(
    flow, [&] {
      handle_ = handle;
      ++handle_number_;
      if (recovering) {
        custody_.set_phase(HandleCustody::Phase::kOpening);
      }
    });
  bool opened = !recovering || hooks_.keep_going();
  if (opened) {
    opened = report(
      logger_, MV_CC_OpenDevice(handle, kExclusiveAccess, 0), severity, text.open_failed,
      text.opened);
  }
  update_state(
    flow, [&] {
      device_open_ = opened;
      if (!opened && recovering) {
        custody_.release();
      }
    });
  if (!opened) {
    return nullptr;
  }
  note_opened(device);
  return handle;
}

void CameraSession::update_state(Flow flow, const std::function<void()> & change)
{
  if (flow == Flow::kStartUp) {
    change();  // start-up holds the handle lock over the whole open and configuration
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  change();
}

void CameraSession::note_opened(const sdk::DeviceInfo & device)
{
  if (target_serial_.empty()) {
    target_serial_ = serial_number_of(device);
  }
  gige_ = is_gige(&device);
  std::lock_guard<std::mutex> lock(identity_mutex_);
  model_ = model_name_of(device);
  serial_ = serial_number_of(device);
}

// One step of configure; a kBuiltin step names its built-in parameter.
struct CameraSession::ConfigStep
{
  enum class Kind { kPacketSize, kTriggerMode, kBuiltin, kImageBuffers, kFeatures };
  Kind kind;
  const char * builtin;
};

bool CameraSession::configure(const CameraSettings & settings, Flow flow, bool gige)
{
  using Kind = ConfigStep::Kind;
  // The steps, in start-up's order. Features by name come last, so that
  // they can override what came before (TriggerMode, for one).
  static const ConfigStep kSteps[] = {
    {Kind::kPacketSize, nullptr}, {Kind::kTriggerMode, nullptr},
    {Kind::kBuiltin, kFrameRate}, {Kind::kBuiltin, kExposureTime},
    {Kind::kBuiltin, kAutoExposure}, {Kind::kBuiltin, kBrightness},
    {Kind::kBuiltin, kGain}, {Kind::kBuiltin, kPixelFormat},
    {Kind::kImageBuffers, nullptr}, {Kind::kFeatures, nullptr},
  };
  // Each flow's order, as indexes into kSteps: recovery takes the same
  // steps, but the gain comes right after the exposure time.
  static const int kStartUpOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  static const int kRecoveryOrder[] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 9};
  const bool recovering = flow == Flow::kRecovery;
  trigger_off_refused_ = false;
  for (const int index : recovering ? kRecoveryOrder : kStartUpOrder) {
    const ConfigStep & step = kSteps[index];
    // An unload waits for at most the step under way, not the whole pass.
    if (recovering && !hooks_.keep_going()) {
      return false;
    }
    if (!configure_step(step, settings, flow, gige)) {
      return false;
    }
  }
  return !trigger_off_refused_;
}

bool CameraSession::configure_step(
  const ConfigStep & step, const CameraSettings & settings, Flow flow, bool gige)
{
  const bool logged = flow == Flow::kStartUp;
  switch (step.kind) {
    case ConfigStep::Kind::kPacketSize:
      set_packet_size(flow, gige);
      break;
    case ConfigStep::Kind::kTriggerMode: {
        // A camera left waiting for triggers would grab and deliver
        // nothing, unless the trigger mode is a feature parameter of its own.
        const int ret = MV_CC_SetEnumValue(handle_, "TriggerMode", 0);
        report(logger_, ret, Severity::kError, "Set Trigger Mode fail");
        trigger_off_refused_ = ret != MV_OK && !settings.has_feature("TriggerMode");
        break;
      }
    case ConfigStep::Kind::kBuiltin:
      configure_builtin(settings.builtin(step.builtin), flow);
      break;
    case ConfigStep::Kind::kImageBuffers: {
        const int ret = MV_CC_SetImageNodeNum(handle_, image_buffers_);
        if (logged) {
          report(logger_, ret, Severity::kWarn, "Set Image Node Num fail");
        }
        break;
      }
    case ConfigStep::Kind::kFeatures:
      // One the camera refuses is logged; the rest go on.
      return hooks_.configure_features(settings, !logged);
  }
  return true;
}

void CameraSession::set_packet_size(Flow flow, bool gige)
{
  const bool logged = flow == Flow::kStartUp;
  // Recovery follows the camera's entry in a fresh enumeration.
  if (!(logged ? gige : listed_as_gige(target_serial_))) {
    return;
  }
  const int packet_size = MV_CC_GetOptimalPacketSize(handle_);
  if (packet_size <= 0) {
    if (logged) {
      RCLCPP_WARN(logger_, "Get Packet Size fail: %d", packet_size);
    }
    return;
  }
  const int ret =
    MV_CC_SetIntValueEx(handle_, "GevSCPSPacketSize", static_cast<int64_t>(packet_size));
  if (logged) {
    report(logger_, ret, Severity::kWarn, "Set Packet Size fail");
  }
}

void CameraSession::configure_builtin(const rclcpp::Parameter & given, Flow flow)
{
  const bool logged = flow == Flow::kStartUp;
  const Builtin & builtin = *find_builtin(given.get_name());
  const std::string value = log_value(given);
  if (logged) {
    RCLCPP_INFO(logger_, "%s%s", builtin.setting, value.c_str());
  }
  // A value that cannot be sent is not narrowed into one that can. Start-up
  // logs it; recovery leaves it unsent (a live change refuses one). Either
  // way the parameter then says what the camera holds.
  const std::string unsendable = unsendable_builtin(given);
  if (!unsendable.empty()) {
    if (logged) {
      RCLCPP_ERROR(logger_, "%s", unsendable.c_str());
    }
    note_refusal(given, flow);
    return;
  }
  const rclcpp::Parameter parameter = sendable_value(given);
  if (parameter != given) {
    RCLCPP_WARN(
      logger_, "%s is outside the camera's range: clamped to %s",
      named_value(given.get_name(), given.get_parameter_value()).c_str(), value.c_str());
  }
  int enable = MV_OK;
  const int ret = write_parameter(parameter, &enable);
  if (logged) {
    if (parameter.get_name() == kFrameRate) {
      report(
        logger_, enable, Severity::kWarn, "Failed to enable frame rate control",
        "Frame rate control enabled");
    }
    report_refusal(logger_, ret, Severity::kWarn, builtin.set_fail, builtin.set_ok + value);
  } else if (ret != MV_OK) {
    const std::string refusal =
      refusal_text(named_value(given.get_name(), given.get_parameter_value()), ret);
    RCLCPP_ERROR(logger_, "%s, while reconnecting", refusal.c_str());
  }
  if (ret != MV_OK || parameter != given) {
    note_refusal(given, flow);
  }
}

void CameraSession::note_refusal(const rclcpp::Parameter & given, Flow flow)
{
  const std::string & name = given.get_name();
  // Recovery gives the camera back the last value it took, when it takes
  // it again; otherwise the camera holds what it answers for it now.
  const auto held = held_.find(name);
  int enable = MV_OK;
  const bool given_back = flow == Flow::kRecovery && held != held_.end() &&
    held->second != given.get_parameter_value() &&
    write_parameter(rclcpp::Parameter(name, held->second), &enable) == MV_OK;
  rclcpp::ParameterValue holds;
  if (!given_back && read_builtin(handle_, name, &holds) == MV_OK) {
    held_[name] = holds;
  }
  if (held_.count(name) == 0) {
    if (name == kPixelFormat) {
      // The SDK reads no enumeration back: the first frame delivered from
      // now on tells the format (settle_format).
      std::lock_guard<std::mutex> lock(format_mutex_);
      format_refused_ = std::make_unique<rclcpp::ParameterValue>(given.get_parameter_value());
      delivered_format_ = -1;
    }
    return;  // what the camera holds is not known (yet)
  }
  // Start-up holds the handle lock, under which no parameter is set: the
  // node sets these once the camera is started (take_startup_refusals).
  if (flow == Flow::kStartUp) {
    startup_refusals_.emplace_back(name, given.get_parameter_value());
  } else {
    hooks_.restore(name, given.get_parameter_value());
  }
}

std::vector<std::pair<std::string, rclcpp::ParameterValue>> CameraSession::take_startup_refusals()
{
  std::vector<std::pair<std::string, rclcpp::ParameterValue>> refusals;
  refusals.swap(startup_refusals_);
  return refusals;
}

bool CameraSession::settle_format(rclcpp::ParameterValue * refused, std::string * delivered)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (custody_.worker_owns()) {
    return false;  // the worker's configuration may note another refusal
  }
  std::lock_guard<std::mutex> format_lock(format_mutex_);
  const int64_t code = delivered_format_.load(std::memory_order_relaxed);
  if (!format_refused_ || code < 0) {
    return false;
  }
  const PixelFormatInfo * const format = find_pixel_format(code);
  if (format == nullptr) {
    // A format the node has no name for: the parameter cannot name it.
    RCLCPP_WARN(
      logger_, "pixel_format %s was not taken, and the camera delivers pixel type 0x%08llX, "
      "which has no name here: the parameter keeps the value not taken",
      feature_value_text(*format_refused_).c_str(),
      static_cast<unsigned long long>(code));  // NOLINT(runtime/int): matches "%llX"
    format_refused_.reset();
    return false;
  }
  *refused = *format_refused_;
  format_refused_.reset();
  *delivered = format->name;
  held_[kPixelFormat] = rclcpp::ParameterValue(std::string(format->name));
  return true;
}

CameraSession::Resumed CameraSession::resume_grabbing(void * handle, Flow flow)
{
  const bool start_up = flow == Flow::kStartUp;
  // Recovery registers the exception callback first: a loss from then on is
  // this handle's. Without it a loss shows in the rate monitor's query.
  if (!start_up) {
    report(
      logger_, MV_CC_RegisterExceptionCallBack(handle, &CallbackGate::on_exception, gate_.get()),
      Severity::kError, "Failed to register exception callback");
  }
  // Without the frame callback grabbing would deliver to nobody: it does
  // not start.
  const bool registered = report(
    logger_, MV_CC_RegisterImageCallBackEx(handle, &CallbackGate::on_frame, gate_.get()),
    Severity::kError, "Failed to register image callback",
    start_up ? "Image callback registered" : "");
  const bool grabbing = registered && report(
    logger_, MV_CC_StartGrabbing(handle), Severity::kError,
    start_up ? "Start Grabbing fail" : "Failed to restart grabbing",
    start_up ? "Started grabbing" : "");
  if (grabbing) {
    grabbing_ = true;
  }
  if (!registered && !start_up) {
    return Resumed::kFailed;
  }
  // Start-up registers the exception callback last: a loss before it was
  // registered told nobody (see camera_answers).
  const bool watched = !start_up || report(
    logger_, MV_CC_RegisterExceptionCallBack(handle, &CallbackGate::on_exception, gate_.get()),
    Severity::kError, "Failed to register exception callback", "Exception callback registered");
  if (!grabbing) {
    return Resumed::kFailed;
  }
  return watched ? Resumed::kStreaming : Resumed::kUnwatched;
}

int CameraSession::write_parameter(const rclcpp::Parameter & parameter, int * enable)
{
  const int ret = write_builtin(handle_, parameter, enable);
  if (ret == MV_OK) {
    held_[parameter.get_name()] = parameter.get_parameter_value();
  }
  return ret;
}

bool CameraSession::change_builtin(
  const rclcpp::Parameter & parameter, std::string * reason, bool announce)
{
  // The camera locks its pixel format while grabbing: stop around the change.
  if (parameter.get_name() == kPixelFormat && grabbing_) {
    return with_grabbing_stopped(
      "Stopped grabbing to change pixel format",
      [&] {return write_live(parameter, reason, announce);},
      {"Failed to restart grabbing after pixel format change",
        "Restarted grabbing with new pixel format"},
      {"Failed to restore grabbing", "Restored grabbing after pixel format change failed"},
      named_value(parameter.get_name(), parameter.get_parameter_value()), reason);
  }
  return write_live(parameter, reason, announce);
}

bool CameraSession::write_live(
  const rclcpp::Parameter & parameter, std::string * reason, bool announce)
{
  const Builtin & builtin = *find_builtin(parameter.get_name());
  int enable = MV_OK;
  const int ret = write_parameter(parameter, &enable);
  if (parameter.get_name() == kFrameRate) {
    // The rate is written anyway: the control may be on already.
    report(logger_, enable, Severity::kWarn, "Failed to enable frame rate control");
  }
  if (ret == MV_OK && announce) {
    log_change(logger_, parameter);
  }
  if (report_refusal(
      logger_, ret, Severity::kError, builtin.failed, builtin.updated + log_value(parameter)))
  {
    return true;
  }
  if (reason != nullptr) {
    *reason = refusal_text(named_value(parameter.get_name(), parameter.get_parameter_value()), ret);
  }
  return false;
}

bool CameraSession::with_grabbing_stopped(
  const std::string & stopped, const std::function<bool()> & set,
  const RestartTexts & after_taken, const RestartTexts & after_refused, const std::string & what,
  std::string * reason)
{
  // A camera that goes on grabbing would refuse the change, or take it
  // under frames still in flight: the change is refused with the camera's
  // code, and grabbing goes on.
  const int stop = MV_CC_StopGrabbing(handle_);
  if (stop != MV_OK) {
    RCLCPP_ERROR(logger_, "Failed to stop grabbing: %d", stop);
    if (reason != nullptr) {
      *reason = refusal_text("to stop grabbing for " + what, stop);
    }
    return false;
  }
  grabbing_ = false;
  RCLCPP_INFO(logger_, "%s", stopped.c_str());
  const bool taken = set();
  const RestartTexts & restart = taken ? after_taken : after_refused;
  // A failed restart leaves grabbing off and its code in restart_failure_:
  // the camera then goes to the reconnection worker.
  const int ret = MV_CC_StartGrabbing(handle_);
  if (report(logger_, ret, Severity::kError, restart.failure.c_str(), restart.success)) {
    grabbing_ = true;
  } else {
    restart_failure_ = ret;
  }
  return taken;
}

bool CameraSession::query_frame_rate(int * ret, double * rate)
{
  // The check and the query happen under the lock that guards every other use
  // of the handle, so the worker cannot destroy it in between. The worker
  // never holds the lock across an SDK call, so this never waits for one.
  std::unique_lock<std::mutex> lock(mutex_);
  if (!streaming_locked()) {
    reported_rate_ = -1.0;  // the camera's last answer is no longer its rate
    return false;
  }
  *ret = read_float(handle_, "ResultingFrameRate", rate);
  lock.unlock();
  reported_rate_ = *ret == MV_OK ? *rate : -1.0;
  return true;
}

bool CameraSession::read_streaming(
  const std::function<void(void * handle, bool gige)> & read, uint64_t * handle_number)
{
  // As query_frame_rate: the worker never holds this lock across an SDK call.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streaming_locked()) {
    return false;
  }
  read(handle_, gige_);
  *handle_number = handle_number_;
  return true;
}

CameraSession::Status CameraSession::status()
{
  Status status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status.open = device_open_;
  }
  status.grabbing = grabbing_;
  status.reported_rate = reported_rate_;
  status.sdk_version = sdk_version_;
  status.listed = listed_;
  std::lock_guard<std::mutex> lock(identity_mutex_);
  status.model = model_;
  status.serial_number = serial_;
  return status;
}

}  // namespace lumo_camera
