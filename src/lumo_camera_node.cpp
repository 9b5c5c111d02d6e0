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

#include "lumo_camera/lumo_camera_node.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera_features.hpp"
#include "image_pipeline.hpp"
#include "pixel_formats.hpp"
#include "rcl_interfaces/msg/parameter_descriptor.hpp"
#include "rclcpp_components/register_node_macro.hpp"

// What the component is built against, for its start-up log: "simulated" for
// the package's simulated camera SDK, "vendor" for the camera vendor's SDK.
#ifndef LUMO_CAMERA_SDK_KIND
#define LUMO_CAMERA_SDK_KIND "vendor"
#endif

namespace sdk = lumo_camera::sdk;

namespace
{

constexpr unsigned int kLayerMask = sdk::kGigE | sdk::kUsb3;
constexpr unsigned int kExclusiveAccess = 1;
constexpr unsigned int kImageNodeNum = 10;
constexpr unsigned int kDeviceDisconnected = 0x8001;
constexpr auto kReconnectPause = std::chrono::seconds(2);

const char * const kDefaultFrameId = "lumo_camera_frame";

// Parameter names; "brigthness" is spelled so on purpose, it is the public name.
const char * const kFrameRate = "frame_rate";
const char * const kExposureTime = "exposure_time";
const char * const kGain = "gain";
const char * const kPixelFormat = "pixel_format";
const char * const kAutoExposure = "auto_exposure";
const char * const kBrightness = "brigthness";
const char * const kSerialNumber = "serial_number";
const char * const kWaitForCamera = "wait_for_camera";
const char * const kFrameIdParameter = "frame_id";
const char * const kFeatureOrder = "feature_order";

constexpr int64_t kDefaultBrightness = 100;

bool is_gige(const sdk::DeviceInfo * device)
{
  return device != nullptr && sdk::transport_layer(*device) == sdk::kGigE;
}

std::string serial_number_of(const sdk::DeviceInfo & device)
{
  return sdk::transport_layer(device) == sdk::kGigE ?
         sdk::gige_serial_number(device) : sdk::usb3_serial_number(device);
}

std::string model_name_of(const sdk::DeviceInfo & device)
{
  return sdk::transport_layer(device) == sdk::kGigE ?
         sdk::gige_model_name(device) : sdk::usb3_model_name(device);
}

// Path of the camera SDK library this process loaded, for the start-up log.
std::string sdk_library_path()
{
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&MV_CC_GetSDKVersion), &info) != 0 &&
    info.dli_fname != nullptr)
  {
    return info.dli_fname;
  }
  return "unknown location";
}

// printf into a std::string, for log lines assembled before they are logged.
__attribute__((format(printf, 1, 2)))
std::string format(const char * fmt, ...)
{
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return buffer;
}

// Exposure-auto mode number for the "auto_exposure" parameter: continuous or off.
unsigned int exposure_auto_mode(bool auto_exposure)
{
  return auto_exposure ? MV_EXPOSURE_AUTO_CONTINUOUS : MV_EXPOSURE_AUTO_OFF;
}

// "brigthness" clamped into the SDK's unsigned 32-bit range.
unsigned int clamp_brightness(int64_t brightness)
{
  if (brightness < 0) {
    return 0;
  }
  if (brightness > static_cast<int64_t>(std::numeric_limits<unsigned int>::max())) {
    return std::numeric_limits<unsigned int>::max();
  }
  return static_cast<unsigned int>(brightness);
}

// Frame-rate control: enable it, then write the rate. Both results, in that order.
struct FrameRateResult
{
  int enable;
  int value;
};

FrameRateResult write_frame_rate(void * handle, double frame_rate)
{
  const int enable = MV_CC_SetBoolValue(handle, "AcquisitionFrameRateEnable", true);
  const int value =
    MV_CC_SetFloatValue(handle, "AcquisitionFrameRate", static_cast<float>(frame_rate));
  return {enable, value};
}

void unregister_callbacks(void * handle, void * user)
{
  MV_CC_RegisterExceptionCallBack(handle, nullptr, user);
  MV_CC_RegisterImageCallBackEx(handle, nullptr, user);
}

void close_and_destroy(void * handle)
{
  MV_CC_CloseDevice(handle);
  MV_CC_DestroyHandle(handle);
}

// The SDK is initialised once per process and finalised when its last user
// goes: several camera nodes can share a process (a component container),
// and an SDK that does not count its initialisations would end for all of
// them at the first node's MV_CC_Finalize.
std::mutex & sdk_users_mutex()
{
  static std::mutex mutex;
  return mutex;
}
int sdk_users = 0;  // guarded by sdk_users_mutex()

// Counts a user of the SDK, initialising it for the first. Returns the
// result of MV_CC_Initialize (MV_OK when the SDK is up already); a failed
// initialisation is not counted.
int acquire_sdk()
{
  std::lock_guard<std::mutex> lock(sdk_users_mutex());
  if (sdk_users == 0) {
    const int ret = MV_CC_Initialize();
    if (ret != MV_OK) {
      return ret;
    }
  }
  ++sdk_users;
  return MV_OK;
}

// Ends a user's use of the SDK; the last one finalises it.
void release_sdk()
{
  std::lock_guard<std::mutex> lock(sdk_users_mutex());
  if (sdk_users > 0 && --sdk_users == 0) {
    MV_CC_Finalize();
  }
}

}  // namespace

LumoCameraNode::LumoCameraNode(const rclcpp::NodeOptions & options)
: rclcpp::Node("lumo_camera_node", options)
{
  // Keep-last 100, reliable. Across processes the middleware's writer history
  // holds the last that many frames, so the history policy, depth and
  // reliability may be overridden at start-up through rclcpp's read-only
  // parameters, e.g.
  // "qos_overrides./lumo_camera/image_raw.publisher.depth". An override that
  // cannot be used is logged and the topic keeps its own QoS.
  rclcpp::PublisherOptions image_options;
  image_options.qos_overriding_options = rclcpp::QosOverridingOptions::with_default_policies(
    [](const rclcpp::QoS & qos) {
      rclcpp::QosCallbackResult result;
      result.successful = qos.history() != rclcpp::HistoryPolicy::KeepLast || qos.depth() > 0;
      if (!result.successful) {
        result.reason = "a keep-last history needs a depth of at least 1";
      }
      return result;
    });
  try {
    image_publisher_ = create_publisher<sensor_msgs::msg::Image>(
      "lumo_camera/image_raw", rclcpp::QoS(100), image_options);
  } catch (const std::exception & e) {
    RCLCPP_ERROR(
      get_logger(), "Unusable QoS override of lumo_camera/image_raw (%s): publishing with "
      "keep-last 100, reliable", e.what());
    image_publisher_ = create_publisher<sensor_msgs::msg::Image>(
      "lumo_camera/image_raw", rclcpp::QoS(100));
  }
  fps_timer_ = create_wall_timer(
    std::chrono::seconds(1), std::bind(&LumoCameraNode::fps_monitor_callback, this));

  declare_parameter<double>(kFrameRate, 1000.0);
  declare_parameter<double>(kExposureTime, 10000.0);
  declare_parameter<double>(kGain, 0.0);
  declare_parameter<std::string>(kPixelFormat, "Mono8");
  declare_parameter<bool>(kAutoExposure, false);
  declare_parameter<int64_t>(kBrightness, kDefaultBrightness);
  // Which camera to open and whether to wait for it take effect only at
  // start-up, so these parameters are read-only: the client library refuses
  // a change with its own reason.
  rcl_interfaces::msg::ParameterDescriptor serial_descriptor;
  serial_descriptor.description =
    "Serial number of the camera to open; empty: the first camera listed";
  serial_descriptor.read_only = true;
  serial_number_ = declare_parameter<std::string>(kSerialNumber, "", serial_descriptor);
  rcl_interfaces::msg::ParameterDescriptor wait_descriptor;
  wait_descriptor.description =
    "Keep looking for the camera every 2 seconds when it does not stream at start-up";
  wait_descriptor.read_only = true;
  const bool wait_for_camera = declare_parameter<bool>(kWaitForCamera, false, wait_descriptor);
  // The frames' frame id, read once: the grab thread reads it without a lock.
  rcl_interfaces::msg::ParameterDescriptor frame_id_descriptor;
  frame_id_descriptor.description = "TF frame of the camera, in the header of every image";
  frame_id_descriptor.read_only = true;
  frame_id_ = declare_parameter<std::string>(
    kFrameIdParameter, kDefaultFrameId, frame_id_descriptor);
  if (frame_id_.empty()) {
    // Consumers that look the frame up in TF cannot use an empty one.
    RCLCPP_WARN(get_logger(), "frame_id is empty; the images carry %s", kDefaultFrameId);
    frame_id_ = kDefaultFrameId;
  }
  target_serial_ = serial_number_;
  declare_features();

  // camera_info and diagnostics, where ROS's image tools are installed. Made
  // before the parameter callback is added: the parameters that they declare
  // are no camera changes.
  pipeline_ = lumo_camera::make_image_pipeline(
    *this, LUMO_CAMERA_SDK_KIND, [this] {return camera_status();});

  param_callback_handle_ = add_on_set_parameters_callback(
    std::bind(&LumoCameraNode::on_parameters_set, this, std::placeholders::_1));

  sdk_version_ = MV_CC_GetSDKVersion();
  RCLCPP_INFO(get_logger(), "SDK Version: %u", sdk_version_);
  RCLCPP_INFO(
    get_logger(), "Camera SDK: %s, %s", LUMO_CAMERA_SDK_KIND, sdk_library_path().c_str());
  // Before any camera is opened: the first frame has its calibration.
  if (pipeline_) {
    pipeline_->load_calibration();
  }

  const int ret = acquire_sdk();
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "SDK Initialization failed with code: %d", ret);
    return;
  }
  sdk_acquired_ = true;
  RCLCPP_INFO(get_logger(), "SDK Initialized successfully!");

  if (start_camera() || !wait_for_camera) {
    return;
  }
  // The camera may still be booting or powering up: the worker looks for it
  // every 2 seconds, as after a loss, unless a loss notice started it already.
  RCLCPP_WARN(
    get_logger(), "The camera does not stream; wait_for_camera is set, retrying every 2 seconds");
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (!reconnecting_.exchange(true)) {
    start_worker_locked(true);
  }
}

bool LumoCameraNode::start_camera()
{
  sdk::DeviceList device_list;
  std::memset(&device_list, 0, sizeof(device_list));
  int ret = MV_CC_EnumDevices(kLayerMask, &device_list);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to enumerate devices: %d", ret);
    return false;
  }
  const int device_count = static_cast<int>(sdk::device_count(device_list));
  RCLCPP_INFO(get_logger(), "Enumerated %d devices", device_count);
  log_device_list(device_list);

  if (device_count == 0) {
    RCLCPP_WARN(get_logger(), "No devices found");
    return false;
  }
  const int index = select_device(device_list);
  if (index < 0) {
    if (serial_number_.empty()) {
      RCLCPP_WARN(get_logger(), "No usable device among %d listed devices", device_count);
    } else {
      RCLCPP_WARN(
        get_logger(), "Camera with serial number %s not found among %d listed devices",
        serial_number_.c_str(), device_count);
    }
    return false;
  }
  const sdk::DeviceInfo * const device = sdk::device_at(device_list, static_cast<unsigned>(index));

  // The settings are read before the handle lock is taken: the client library
  // holds its parameter lock while the parameter callback waits for the
  // handle lock, so parameters are never read under it. The lock is held
  // from the handle's creation to the end of the configuration, so that a
  // loss notice for the handle's exception callback, registered as the last
  // step, starts a worker that waits until the constructor is done with the
  // handle.
  const CameraSettings settings = read_settings();
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    ret = MV_CC_CreateHandle(&camera_handle_, device);
    if (ret != MV_OK) {
      camera_handle_ = nullptr;
      RCLCPP_ERROR(get_logger(), "Failed to create handle: %d", ret);
      return false;
    }
    RCLCPP_INFO(get_logger(), "Handle created successfully!");

    ret = MV_CC_OpenDevice(camera_handle_, kExclusiveAccess, 0);
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to open device: %d", ret);
      return false;
    }
    RCLCPP_INFO(get_logger(), "Device opened successfully!");
    if (target_serial_.empty()) {
      target_serial_ = serial_number_of(*device);
    }
    set_camera_identity(*device);
    lost = configure_camera_locked(settings, is_gige(device));
  }
  if (lost) {
    // No notice will come for this camera: recover as a notice would.
    ExceptionCallBack(kDeviceDisconnected, this);
    return true;
  }
  return is_grabbing_;
}

void LumoCameraNode::log_line(Severity severity, const std::string & text)
{
  switch (severity) {
    case Severity::kInfo:
      RCLCPP_INFO(get_logger(), "%s", text.c_str());
      break;
    case Severity::kWarn:
      RCLCPP_WARN(get_logger(), "%s", text.c_str());
      break;
    case Severity::kError:
      RCLCPP_ERROR(get_logger(), "%s", text.c_str());
      break;
  }
}

bool LumoCameraNode::report(
  int ret, Severity severity, const char * failure, const std::string & success)
{
  if (ret != MV_OK) {
    log_line(severity, format("%s: %d", failure, ret));
    return false;
  }
  if (!success.empty()) {
    log_line(Severity::kInfo, success);
  }
  return true;
}

LumoCameraNode::CameraSettings LumoCameraNode::read_settings()
{
  CameraSettings settings;
  settings.frame_rate = get_parameter(kFrameRate).as_double();
  settings.exposure_time = get_parameter(kExposureTime).as_double();
  settings.gain = get_parameter(kGain).as_double();
  settings.auto_exposure = get_parameter(kAutoExposure).as_bool();
  settings.brightness = get_parameter(kBrightness).as_int();
  settings.pixel_format = get_parameter(kPixelFormat).as_string();
  for (const auto & name : feature_names_) {
    settings.features.emplace_back(
      name, get_parameter(lumo_camera::kFeaturePrefix + name).get_parameter_value());
  }
  return settings;
}

void LumoCameraNode::log_device_list(const sdk::DeviceList & list)
{
  for (unsigned int i = 0; i < sdk::device_count(list) && i < sdk::kMaxDevices; ++i) {
    const sdk::DeviceInfo * device = sdk::device_at(list, i);
    if (device == nullptr) {
      RCLCPP_ERROR(get_logger(), "The Pointer of pstMVDevInfo is NULL!");
      continue;
    }
    if (is_gige(device)) {
      RCLCPP_INFO(get_logger(), "Device Model Name: %s", sdk::gige_model_name(*device).c_str());
      const unsigned int ip = sdk::gige_current_ip(*device);
      RCLCPP_INFO(
        get_logger(), "GigE Device IP: %d.%d.%d.%d",
        static_cast<int>((ip >> 24) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
        static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
    }
  }
}

int LumoCameraNode::select_device(const sdk::DeviceList & list) const
{
  const unsigned int count = std::min(sdk::device_count(list), sdk::kMaxDevices);
  for (unsigned int i = 0; i < count; ++i) {
    const sdk::DeviceInfo * device = sdk::device_at(list, i);
    // A null entry is never handed to the SDK.
    if (device != nullptr &&
      (target_serial_.empty() || serial_number_of(*device) == target_serial_))
    {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool LumoCameraNode::configure_camera_locked(const CameraSettings & settings, bool is_gige_device)
{
  void * const handle = camera_handle_;
  if (is_gige_device) {
    const int packet_size = MV_CC_GetOptimalPacketSize(handle);
    if (packet_size > 0) {
      report(
        MV_CC_SetIntValueEx(handle, "GevSCPSPacketSize", static_cast<int64_t>(packet_size)),
        Severity::kWarn, "Set Packet Size fail");
    } else {
      RCLCPP_WARN(get_logger(), "Get Packet Size fail: %d", packet_size);
    }
  }

  report(MV_CC_SetEnumValue(handle, "TriggerMode", 0), Severity::kError, "Set Trigger Mode fail");

  RCLCPP_INFO(get_logger(), "Setting frame rate to: %.2f", settings.frame_rate);
  const FrameRateResult rate = write_frame_rate(handle, settings.frame_rate);
  report(
    rate.enable, Severity::kWarn, "Failed to enable frame rate control",
    "Frame rate control enabled");
  report(
    rate.value, Severity::kWarn, "Set frame rate fail",
    format("Frame rate set successfully: %.2f", settings.frame_rate));

  RCLCPP_INFO(get_logger(), "Setting exposure time to: %.2f", settings.exposure_time);
  report(
    MV_CC_SetFloatValue(handle, "ExposureTime", static_cast<float>(settings.exposure_time)),
    Severity::kWarn, "Set exposure time fail",
    format("Exposure time set successfully: %.2f", settings.exposure_time));

  const unsigned int mode = exposure_auto_mode(settings.auto_exposure);
  RCLCPP_INFO(get_logger(), "Setting auto exposure to: %d", static_cast<int>(mode));
  report(
    MV_CC_SetExposureAutoMode(handle, mode), Severity::kWarn, "Auto exposure time fail",
    format("Auto exposure set successfully: %d", static_cast<int>(mode)));

  const unsigned int brightness = clamp_brightness(settings.brightness);
  RCLCPP_INFO(get_logger(), "Setting brigthness to: %d", static_cast<int>(brightness));
  report(
    MV_CC_SetBrightness(handle, brightness), Severity::kWarn, "brigthness set fail",
    format("brigthness set successfully: %d", static_cast<int>(brightness)));

  RCLCPP_INFO(get_logger(), "Setting gain to: %.2f", settings.gain);
  report(
    MV_CC_SetFloatValue(handle, "Gain", static_cast<float>(settings.gain)),
    Severity::kWarn, "Set gain fail", format("Gain set successfully: %.2f", settings.gain));

  const char * const pixel_format = settings.pixel_format.c_str();
  RCLCPP_INFO(get_logger(), "Setting pixel format to: %s", pixel_format);
  report(
    MV_CC_SetEnumValueByString(handle, "PixelFormat", pixel_format), Severity::kWarn,
    "Set pixel format fail", std::string("Pixel format set successfully: ") + pixel_format);

  report(
    MV_CC_SetImageNodeNum(handle, kImageNodeNum), Severity::kWarn, "Set Image Node Num fail");

  // Features by name come last, so that they can override what came before
  // (TriggerMode, for one). One the camera refuses is logged; the rest go on.
  for (const auto & feature : settings.features) {
    apply_feature(feature.first, feature.second, nullptr);
  }

  report(
    MV_CC_RegisterImageCallBackEx(handle, &LumoCameraNode::ImageCallback, this),
    Severity::kError, "Failed to register image callback", "Image callback registered");

  if (report(
      MV_CC_StartGrabbing(handle), Severity::kError, "Start Grabbing fail", "Started grabbing"))
  {
    is_grabbing_ = true;
  }

  if (report(
      MV_CC_RegisterExceptionCallBack(handle, &LumoCameraNode::ExceptionCallBack, this),
      Severity::kError, "Failed to register exception callback", "Exception callback registered"))
  {
    return false;
  }
  if (!is_grabbing_) {
    return false;
  }
  // A camera lost just after grabbing started told nobody: the callback was
  // not registered yet. Without a callback no later loss would be noticed
  // either, so a camera that does not answer now is taken as lost.
  sdk::FloatValue value;
  std::memset(&value, 0, sizeof(value));
  return MV_CC_GetFloatValue(handle, "ResultingFrameRate", &value) != MV_OK;
}

LumoCameraNode::~LumoCameraNode()
{
  // Stop a running reconnection worker and keep a device-loss notification
  // that arrives from now on from starting another one; then wait for it.
  {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    destroying_ = true;
    reconnecting_ = false;
  }
  worker_cv_.notify_all();
  if (worker_thread_.joinable()) {
    worker_thread_.join();
  }

  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    if (is_grabbing_) {
      is_grabbing_ = false;
      MV_CC_StopGrabbing(camera_handle_);
      RCLCPP_INFO(get_logger(), "Stopped grabbing");
    }
    if (camera_handle_ != nullptr) {
      unregister_callbacks(camera_handle_, this);
      close_and_destroy(camera_handle_);
      camera_handle_ = nullptr;
      RCLCPP_INFO(get_logger(), "Device closed and handle destroyed");
    }
  }
  // The SDK stays up while another camera node of the process uses it.
  if (sdk_acquired_) {
    release_sdk();
  }
}

// ---------------------------------------------------------------------------
// Frames

void LumoCameraNode::ImageCallback(
  unsigned char * pData, sdk::FrameInfo * pFrameInfo, void * pUser)
{
  if (pData == nullptr || pFrameInfo == nullptr || pUser == nullptr) {
    return;
  }
  auto * node = static_cast<LumoCameraNode *>(pUser);
  const sdk::PixelType pixel_type = sdk::frame_pixel_type(*pFrameInfo);
  const uint32_t width = sdk::frame_width(*pFrameInfo);
  const uint32_t height = sdk::frame_height(*pFrameInfo);
  const uint32_t length = sdk::frame_length(*pFrameInfo);
  // One look-up in the format table per frame, for the row length and the
  // encoding both.
  const lumo_camera::PixelFormatInfo * const format = lumo_camera::find_pixel_format(pixel_type);
  const uint32_t step = lumo_camera::row_length(format, width);
  // A consumer reads step x height bytes: a shorter frame would make it read
  // past the end of the data, so it is dropped (a longer one is published
  // whole). 64 bits: step x height can exceed 32 bits.
  const uint64_t needed = static_cast<uint64_t>(step) * height;
  if (length < needed) {
    ++node->frames_dropped_malformed_;
    try {
      RCLCPP_WARN_THROTTLE(
        node->get_logger(), *node->get_clock(), 1000,
        "Dropped a malformed frame: %u bytes, %ux%u pixel type 0x%08llx needs %llu "
        "(%u bytes per row)", length, width, height,
        static_cast<unsigned long long>(pixel_type),  // NOLINT(runtime/int): matches "%llx"
        static_cast<unsigned long long>(needed), step);  // NOLINT(runtime/int): matches "%llu"
    } catch (...) {
    }
    return;
  }
  // Nothing may leave this function into the SDK's grab thread: a failure to
  // build or publish the message drops this frame and is logged, at most once
  // a second so that a failing publisher cannot flood the log.
  try {
    // The message is built on the heap and its ownership handed to publish():
    // with intra-process delivery it then reaches a subscriber that takes
    // ownership without a copy, and with no subscriber it is freed without
    // one. A publish by reference would copy every frame once more, and the
    // second frame-sized allocation per frame makes glibc return the top of
    // the heap to the kernel and fault it back in at every frame.
    auto msg = std::make_unique<sensor_msgs::msg::Image>();
    msg->header.stamp = node->now();
    msg->header.frame_id = node->frame_id_;
    msg->height = height;
    msg->width = width;
    // A code outside the table takes pixelTypeToEncoding's fallback, warning included.
    msg->encoding = format != nullptr ? format->encoding : pixelTypeToEncoding(pixel_type);
    msg->is_bigendian = 0;
    msg->step = step;
    // assign() over a byte range allocates once and copies once; resize()
    // followed by a copy would write every byte twice.
    msg->data.assign(pData, pData + length);
    if (node->pipeline_) {
      node->pipeline_->on_image(*msg);
    }
    node->image_publisher_->publish(std::move(msg));
    ++node->frames_published_;
  } catch (const std::exception & e) {
    try {
      RCLCPP_ERROR_THROTTLE(
        node->get_logger(), *node->get_clock(), 1000, "Dropped a frame: %s", e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      RCLCPP_ERROR_THROTTLE(
        node->get_logger(), *node->get_clock(), 1000, "Dropped a frame: unknown error");
    } catch (...) {
    }
  }
}

std::string LumoCameraNode::pixelTypeToEncoding(sdk::PixelType pixel_type)
{
  const lumo_camera::PixelFormatInfo * format = lumo_camera::find_pixel_format(pixel_type);
  if (format != nullptr) {
    return format->encoding;
  }
  RCLCPP_WARN(
    rclcpp::get_logger("lumo_camera"), "Unknown pixel type: %ld, defaulting to mono8",
    static_cast<long>(pixel_type));  // NOLINT(runtime/int): matches "%ld"
  return "mono8";
}

// ---------------------------------------------------------------------------
// Rate monitor

void LumoCameraNode::fps_monitor_callback()
{
  // The check and the query happen under the lock that guards every other use
  // of the handle, so the worker cannot destroy it in between. The worker
  // never holds the lock across an SDK call, so this never waits for one.
  std::unique_lock<std::mutex> lock(handle_mutex_);
  if (camera_handle_ == nullptr || worker_phase_ != WorkerPhase::kNone || !is_grabbing_) {
    reported_frame_rate_ = -1.0;  // the camera's last answer is no longer its rate
    return;
  }
  sdk::FloatValue value;
  std::memset(&value, 0, sizeof(value));
  const int ret = MV_CC_GetFloatValue(camera_handle_, "ResultingFrameRate", &value);
  lock.unlock();
  reported_frame_rate_ = ret == MV_OK ? static_cast<double>(sdk::float_current(value)) : -1.0;
  if (ret == MV_OK) {
    RCLCPP_INFO(
      get_logger(), "=== CAMERA SDK FPS: %.2f ===", static_cast<double>(sdk::float_current(value)));
  } else {
    RCLCPP_WARN(get_logger(), "Failed to get ResultingFrameRate: %d", ret);
  }
}

// ---------------------------------------------------------------------------
// Live parameter changes

rcl_interfaces::msg::SetParametersResult LumoCameraNode::on_parameters_set(
  const std::vector<rclcpp::Parameter> & parameters)
{
  RCLCPP_INFO(get_logger(), "Parameter callback triggered");
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  result.reason = "";
  // Features first: the camera may refuse one, and then nothing of this set
  // is stored, so nothing else of it may reach the camera either. The lock
  // is held over all of them, so that a reconnection cannot begin or end
  // between two features of one set.
  const auto is_feature = [](const rclcpp::Parameter & parameter) {
      return !lumo_camera::feature_of(parameter.get_name()).empty();
    };
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    const size_t queued_before = pending_changes_.size();
    std::vector<const rclcpp::Parameter *> taken;
    for (const auto & parameter : parameters) {
      if (!is_feature(parameter)) {
        continue;
      }
      RCLCPP_INFO(get_logger(), "Parameter changed: %s", parameter.get_name().c_str());
      const std::string feature = lumo_camera::feature_of(parameter.get_name());
      result.reason =
        lumo_camera::feature_value_refusal(feature, parameter.get_parameter_value());
      if (!result.reason.empty()) {
        RCLCPP_ERROR(get_logger(), "%s", result.reason.c_str());
        result.successful = false;
      } else if (!camera_ready_locked(parameter)) {
        // Stored, and applied when the camera streams (again).
        continue;
      } else if (apply_feature(feature, parameter.get_parameter_value(), &result.reason)) {
        taken.push_back(&parameter);
        continue;
      } else {
        result.successful = false;
      }
      // Refused: what this set queued for the reconnection goes, and the
      // features that the camera took get their stored values back, the last
      // first, as each may depend on those set before it (an offset on its
      // width).
      pending_changes_.resize(queued_before);
      for (auto earlier = taken.rbegin(); earlier != taken.rend(); ++earlier) {
        const std::string & name = (*earlier)->get_name();
        if (!apply_feature(
            lumo_camera::feature_of(name), get_parameter(name).get_parameter_value(), nullptr))
        {
          result.reason += "; the camera also refused to restore " + name +
            ", whose stored value it no longer holds";
        }
      }
      return result;
    }
  }
  for (const auto & parameter : parameters) {
    if (is_feature(parameter)) {
      continue;
    }
    RCLCPP_INFO(get_logger(), "Parameter changed: %s", parameter.get_name().c_str());
    std::lock_guard<std::mutex> lock(handle_mutex_);
    apply_parameter_locked(parameter);
  }
  return result;
}

bool LumoCameraNode::camera_ready_locked(const rclcpp::Parameter & parameter)
{
  if (camera_handle_ == nullptr) {
    RCLCPP_WARN(get_logger(), "Camera handle not available");
    return false;
  }
  const char * const name = parameter.get_name().c_str();
  switch (worker_phase_) {
    case WorkerPhase::kNone:
      return true;
    case WorkerPhase::kOpening:
      // The worker reads the parameters after this change is stored.
      RCLCPP_INFO(
        get_logger(), "Reconnection in progress: %s will be applied by the reconnection pass",
        name);
      return false;
    case WorkerPhase::kConfiguring:
      pending_changes_.push_back(parameter);
      RCLCPP_INFO(
        get_logger(), "Reconnection in progress: %s will be applied when the camera streams again",
        name);
      return false;
  }
  return false;
}

void LumoCameraNode::apply_parameter_locked(const rclcpp::Parameter & parameter)
{
  if (announce_parameter(parameter) && camera_ready_locked(parameter)) {
    write_parameter(parameter);
  }
}

bool LumoCameraNode::announce_parameter(const rclcpp::Parameter & parameter)
{
  const std::string & name = parameter.get_name();
  if (name == kFrameRate) {
    RCLCPP_INFO(get_logger(), "New frame rate: %.2f", parameter.as_double());
  } else if (name == kExposureTime) {
    RCLCPP_INFO(get_logger(), "New exposure time: %.2f", parameter.as_double());
  } else if (name == kGain) {
    RCLCPP_INFO(get_logger(), "New gain: %.2f", parameter.as_double());
  } else if (name == kPixelFormat) {
    RCLCPP_INFO(get_logger(), "New pixel format: %s", parameter.as_string().c_str());
  } else {
    return false;
  }
  return true;
}

void LumoCameraNode::write_parameter(const rclcpp::Parameter & parameter)
{
  const std::string & name = parameter.get_name();
  if (name == kFrameRate) {
    const double value = parameter.as_double();
    const FrameRateResult rate = write_frame_rate(camera_handle_, value);
    report(rate.enable, Severity::kWarn, "Failed to enable frame rate control");
    report(
      rate.value, Severity::kError, "Failed to set frame rate",
      format("Frame rate updated to: %.2f", value));
  } else if (name == kExposureTime) {
    const double value = parameter.as_double();
    report(
      MV_CC_SetFloatValue(camera_handle_, "ExposureTime", static_cast<float>(value)),
      Severity::kError, "Failed to set exposure time",
      format("Exposure time updated to: %.2f", value));
  } else if (name == kGain) {
    const double value = parameter.as_double();
    report(
      MV_CC_SetFloatValue(camera_handle_, "Gain", static_cast<float>(value)),
      Severity::kError, "Failed to set gain", format("Gain updated to: %.2f", value));
  } else if (name == kPixelFormat) {
    apply_pixel_format(parameter.as_string());
  }
}

void LumoCameraNode::apply_pixel_format(const std::string & pixel_format)
{
  // The camera locks its pixel format while grabbing: stop around the change.
  const bool was_grabbing = is_grabbing_;
  if (was_grabbing) {
    MV_CC_StopGrabbing(camera_handle_);
    is_grabbing_ = false;
    RCLCPP_INFO(get_logger(), "Stopped grabbing to change pixel format");
  }
  const bool changed = report(
    MV_CC_SetEnumValueByString(camera_handle_, "PixelFormat", pixel_format.c_str()),
    Severity::kError, "Failed to set pixel format", "Pixel format updated to: " + pixel_format);
  if (!was_grabbing) {
    return;
  }
  bool restarted;
  if (changed) {
    restarted = report(
      MV_CC_StartGrabbing(camera_handle_), Severity::kError,
      "Failed to restart grabbing after pixel format change",
      "Restarted grabbing with new pixel format");
  } else {
    restarted = report(
      MV_CC_StartGrabbing(camera_handle_), Severity::kError, "Failed to restore grabbing",
      "Restored grabbing after pixel format change failed");
  }
  if (restarted) {
    is_grabbing_ = true;
  }
}

// ---------------------------------------------------------------------------
// Camera features by name

void LumoCameraNode::declare_features()
{
  rcl_interfaces::msg::ParameterDescriptor order_descriptor;
  order_descriptor.description =
    "Camera features (features.<Name>) applied first, in this order; the rest follow in "
    "name order";
  order_descriptor.read_only = true;
  const auto order = declare_parameter<std::vector<std::string>>(
    kFeatureOrder, std::vector<std::string>{}, order_descriptor);

  std::vector<std::string> names;
  for (const auto & entry : get_node_parameters_interface()->get_parameter_overrides()) {
    const std::string & parameter = entry.first;
    const std::string name = lumo_camera::feature_of(parameter);
    if (name.empty()) {
      continue;
    }
    if (!lumo_camera::is_feature_name(name)) {
      RCLCPP_ERROR(
        get_logger(), "Ignoring parameter %s: '%s' is not a camera feature name (a letter, "
        "then letters, digits and '_')", parameter.c_str(), name.c_str());
      continue;
    }
    if (!lumo_camera::is_feature_type(entry.second.get_type())) {
      RCLCPP_ERROR(
        get_logger(), "Ignoring parameter %s: a camera feature takes a string (enumeration), "
        "an integer, a double or a bool; this is a %s", parameter.c_str(),
        rclcpp::to_string(entry.second.get_type()).c_str());
      continue;
    }
    rcl_interfaces::msg::ParameterDescriptor descriptor;
    descriptor.description = "Camera feature " + name +
      " (GenICam name), set with the SDK setter of this parameter's type";
    declare_parameter(parameter, entry.second, descriptor);
    names.push_back(name);
  }
  std::vector<std::string> unknown;
  feature_names_ = lumo_camera::order_features(names, order, &unknown);
  for (const auto & name : unknown) {
    RCLCPP_WARN(
      get_logger(), "%s names %s, which is not given as %s%s", kFeatureOrder, name.c_str(),
      lumo_camera::kFeaturePrefix, name.c_str());
  }
}

bool LumoCameraNode::note_feature(
  const std::string & name, const rclcpp::ParameterValue & value, int ret, std::string * reason)
{
  const std::string text = lumo_camera::feature_value_text(value);
  if (ret == MV_OK) {
    RCLCPP_INFO(get_logger(), "Feature %s = %s: OK", name.c_str(), text.c_str());
    if (pipeline_) {
      pipeline_->feature_set(name, value);
    }
    return true;
  }
  const std::string hint = lumo_camera::feature_type_hint(value);
  const std::string refusal = format(
    "The camera refused feature %s = %s: error %d (0x%08X)", name.c_str(), text.c_str(), ret,
    static_cast<unsigned int>(ret)) + (hint.empty() ? "" : "; " + hint);
  RCLCPP_ERROR(get_logger(), "%s", refusal.c_str());
  if (reason != nullptr) {
    *reason = refusal;
  }
  return false;
}

bool LumoCameraNode::apply_feature(
  const std::string & name, const rclcpp::ParameterValue & value, std::string * reason)
{
  const std::string refusal = lumo_camera::feature_value_refusal(name, value);
  if (!refusal.empty()) {
    RCLCPP_ERROR(get_logger(), "%s", refusal.c_str());
    if (reason != nullptr) {
      *reason = refusal;
    }
    return false;
  }
  void * const handle = camera_handle_;
  // A feature that changes the image size is locked by cameras while they
  // grab; any other is tried live first, and set again with grabbing
  // stopped when the camera refuses it while grabbing.
  const bool size_feature = lumo_camera::changes_image_size(name);
  int ret = MV_OK;
  if (!size_feature || !is_grabbing_) {
    ret = lumo_camera::write_feature(handle, name, value);
  }
  const bool stop = is_grabbing_ && (size_feature || ret != MV_OK);
  if (stop) {
    MV_CC_StopGrabbing(handle);
    is_grabbing_ = false;
    RCLCPP_INFO(get_logger(), "Stopped grabbing to set feature %s", name.c_str());
    ret = lumo_camera::write_feature(handle, name, value);
  }
  const bool taken = note_feature(name, value, ret, reason);
  if (stop) {
    const int restart = MV_CC_StartGrabbing(handle);
    if (restart == MV_OK) {
      is_grabbing_ = true;
      RCLCPP_INFO(get_logger(), "Restarted grabbing after setting feature %s", name.c_str());
    } else {
      RCLCPP_ERROR(
        get_logger(), "Failed to restart grabbing after setting feature %s: %d", name.c_str(),
        restart);
    }
  }
  return taken;
}

// ---------------------------------------------------------------------------
// Device-loss recovery

void LumoCameraNode::ExceptionCallBack(unsigned int nMsgType, void * pUser)
{
  if (nMsgType != kDeviceDisconnected || pUser == nullptr) {
    return;
  }
  auto * node = static_cast<LumoCameraNode *>(pUser);
  RCLCPP_WARN(node->get_logger(), "Device disconnected, attempting to reconnect...");
  node->reconnect();
}

void LumoCameraNode::reconnect()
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
  reported_frame_rate_ = -1.0;
  if (reconnecting_.exchange(true)) {
    return;
  }
  start_worker_locked(false);
}

void LumoCameraNode::start_worker_locked(bool wait_first)
{
  RCLCPP_WARN(get_logger(), "Starting reconnection thread...");
  // A previous worker has finished (it cleared reconnecting_ as its last
  // step, under worker_mutex_); collect it before starting the next.
  if (worker_thread_.joinable()) {
    worker_thread_.join();
  }
  try {
    worker_thread_ = std::thread(&LumoCameraNode::reconnection_worker, this, wait_first);
  } catch (const std::exception & e) {
    reconnecting_ = false;
    RCLCPP_ERROR(get_logger(), "Failed to start reconnection thread: %s", e.what());
  }
}

bool LumoCameraNode::worker_should_run() const
{
  return rclcpp::ok() && reconnecting_;
}

void LumoCameraNode::reconnection_worker(bool wait_first)
{
  bool wait = wait_first;
  while (true) {
    if (wait) {
      // The pause between passes; the destructor cuts it short.
      std::unique_lock<std::mutex> lock(worker_mutex_);
      worker_cv_.wait_for(lock, kReconnectPause, [this] {return destroying_;});
    }
    if (!worker_should_run()) {
      return;
    }
    switch (reconnection_pass()) {
      case PassResult::kStreaming:
        return;
      case PassResult::kLostAgain:
        // The camera went away as it came back: look for it again at once.
        RCLCPP_WARN(get_logger(), "Device lost again during reconnection, retrying...");
        wait = false;
        break;
      case PassResult::kFailed:
        wait = true;
        break;
    }
  }
}

LumoCameraNode::PassResult LumoCameraNode::reconnection_pass()
{
  release_device();
  void * const handle = find_and_open_device();
  if (handle == nullptr) {
    return PassResult::kFailed;
  }
  return configure_and_resume(handle);
}

void LumoCameraNode::release_device()
{
  void * handle = nullptr;
  bool was_grabbing = false;
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    handle = camera_handle_;
    camera_handle_ = nullptr;
    was_grabbing = is_grabbing_.exchange(false);
  }
  if (handle == nullptr) {
    return;
  }
  // Releasing a lost device can take long; nobody else can reach it now.
  if (was_grabbing) {
    MV_CC_StopGrabbing(handle);
  }
  unregister_callbacks(handle, this);
  close_and_destroy(handle);
}

void * LumoCameraNode::find_and_open_device()
{
  sdk::DeviceList device_list;
  std::memset(&device_list, 0, sizeof(device_list));
  const int enum_ret = MV_CC_EnumDevices(kLayerMask, &device_list);
  log_device_list(device_list);
  if (sdk::device_count(device_list) == 0 || enum_ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "No devices found, will retry...");
    return nullptr;
  }
  RCLCPP_INFO(
    get_logger(), "Found %d device(s), attempting to connect...",
    static_cast<int>(sdk::device_count(device_list)));
  const int index = select_device(device_list);
  if (index < 0) {
    if (target_serial_.empty()) {
      RCLCPP_WARN(get_logger(), "No usable device listed, will retry...");
    } else {
      RCLCPP_WARN(
        get_logger(), "Camera with serial number %s not found, will retry...",
        target_serial_.c_str());
    }
    return nullptr;
  }
  if (!worker_should_run()) {
    return nullptr;
  }

  const sdk::DeviceInfo * const device = sdk::device_at(device_list, static_cast<unsigned>(index));
  void * handle = nullptr;
  int ret = MV_CC_CreateHandle(&handle, device);
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Failed to recreate handle: %d", ret);
    return nullptr;
  }
  // From here on the worker owns the handle: the executor's callbacks leave
  // it alone, and parameter changes to the worker. It is on the node, so a
  // worker that stops leaves it to the destructor or the next pass.
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    camera_handle_ = handle;
    worker_phase_ = WorkerPhase::kOpening;
  }
  if (!worker_should_run()) {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    release_ownership_locked();
    return nullptr;
  }
  ret = MV_CC_OpenDevice(handle, kExclusiveAccess, 0);
  if (ret != MV_OK) {
    // The next pass releases the handle first, and reads the parameters.
    RCLCPP_WARN(get_logger(), "Failed to reopen device: %d", ret);
    std::lock_guard<std::mutex> lock(handle_mutex_);
    release_ownership_locked();
    return nullptr;
  }
  RCLCPP_INFO(get_logger(), "Device reconnected successfully!");
  if (target_serial_.empty()) {
    target_serial_ = serial_number_of(*device);
  }
  set_camera_identity(*device);
  return handle;
}

LumoCameraNode::PassResult LumoCameraNode::configure_and_resume(void * handle)
{
  // The parameters are read without the handle lock (see start_camera). The
  // client library stores a value before it lets a read through, so a
  // change accepted before the phase below begins is in what the read
  // returns; one accepted after it is queued, and applied once the camera
  // streams (at worst twice, when it came just before the read).
  CameraSettings settings;
  bool settings_read = false;
  if (worker_should_run()) {
    {
      std::lock_guard<std::mutex> lock(handle_mutex_);
      worker_phase_ = WorkerPhase::kConfiguring;
    }
    try {
      settings = read_settings();
      settings_read = true;
    } catch (const std::exception & e) {
      RCLCPP_ERROR(get_logger(), "Failed to read parameters for reconnection: %s", e.what());
    }
  }

  // The silent configuration: nothing is checked, every step runs. The
  // packet size follows the camera's entry in a fresh enumeration.
  const std::function<void()> steps[] = {
    [&] {
      sdk::DeviceList packet_list;
      std::memset(&packet_list, 0, sizeof(packet_list));
      MV_CC_EnumDevices(kLayerMask, &packet_list);
      const int packet_index = select_device(packet_list);
      if (packet_index >= 0 &&
        is_gige(sdk::device_at(packet_list, static_cast<unsigned>(packet_index))))
      {
        const int packet_size = MV_CC_GetOptimalPacketSize(handle);
        if (packet_size > 0) {
          MV_CC_SetIntValueEx(handle, "GevSCPSPacketSize", static_cast<int64_t>(packet_size));
        }
      }
    },
    [&] {MV_CC_SetEnumValue(handle, "TriggerMode", 0);},
    [&] {write_frame_rate(handle, settings.frame_rate);},
    [&] {
      MV_CC_SetFloatValue(handle, "ExposureTime", static_cast<float>(settings.exposure_time));
    },
    [&] {MV_CC_SetFloatValue(handle, "Gain", static_cast<float>(settings.gain));},
    [&] {MV_CC_SetExposureAutoMode(handle, exposure_auto_mode(settings.auto_exposure));},
    [&] {MV_CC_SetBrightness(handle, clamp_brightness(settings.brightness));},
    [&] {MV_CC_SetEnumValueByString(handle, "PixelFormat", settings.pixel_format.c_str());},
    [&] {MV_CC_SetImageNodeNum(handle, kImageNodeNum);},
  };
  // Ends the pass without configuring: the opened handle stays for the next
  // pass (or the destructor) to release.
  const auto abandon = [this] {
      std::lock_guard<std::mutex> lock(handle_mutex_);
      release_ownership_locked();
      return PassResult::kFailed;
    };
  if (!settings_read) {
    return abandon();
  }
  for (const auto & step : steps) {
    // An unload waits for at most the step under way, not the whole pass.
    if (!worker_should_run()) {
      return abandon();
    }
    step();
  }
  // The features, in their order and logged as at start-up.
  for (const auto & feature : settings.features) {
    if (!worker_should_run()) {
      return abandon();
    }
    apply_feature(feature.first, feature.second, nullptr);
  }

  // Notices from here on are about this handle; earlier ones were about the
  // lost one, which this pass has released.
  loss_pending_ = false;
  MV_CC_RegisterExceptionCallBack(handle, &LumoCameraNode::ExceptionCallBack, this);
  int ret = MV_CC_RegisterImageCallBackEx(handle, &LumoCameraNode::ImageCallback, this);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to register image callback: %d", ret);
    drop_handle(handle);
    return PassResult::kFailed;
  }
  ret = MV_CC_StartGrabbing(handle);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to restart grabbing: %d", ret);
    drop_handle(handle);
    return PassResult::kFailed;
  }
  is_grabbing_ = true;
  return finish_resume();
}

LumoCameraNode::PassResult LumoCameraNode::finish_resume()
{
  while (true) {
    std::vector<rclcpp::Parameter> changes;
    {
      // worker_mutex_ first: reconnect() tests reconnecting_ and remembers a
      // loss under it, so a notice either sees recovery still running and
      // is remembered here, or finds it ended and starts a new worker.
      std::lock_guard<std::mutex> worker_lock(worker_mutex_);
      std::lock_guard<std::mutex> lock(handle_mutex_);
      if (!worker_should_run() || loss_pending_) {
        // Stopped (the handle stays for the destructor), or lost again (the
        // next pass releases it).
        release_ownership_locked();
        return loss_pending_ && worker_should_run() ? PassResult::kLostAgain : PassResult::kFailed;
      }
      if (pending_changes_.empty()) {
        worker_phase_ = WorkerPhase::kNone;
        reconnecting_ = false;
        ++reconnections_;
        RCLCPP_INFO(get_logger(), "Reconnection completed successfully!");
        return PassResult::kStreaming;
      }
      changes.swap(pending_changes_);
    }
    // Still the worker's handle: the changes are applied without the lock,
    // as the configuration was, and any that arrive meanwhile are queued.
    RCLCPP_INFO(
      get_logger(), "Applying %d parameter change(s) made during reconnection",
      static_cast<int>(changes.size()));
    for (const auto & change : changes) {
      if (!worker_should_run()) {
        break;
      }
      const std::string feature = lumo_camera::feature_of(change.get_name());
      if (!feature.empty()) {
        apply_feature(feature, change.get_parameter_value(), nullptr);
      } else {
        announce_parameter(change);
        write_parameter(change);
      }
    }
  }
}

void LumoCameraNode::drop_handle(void * handle)
{
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    camera_handle_ = nullptr;
    release_ownership_locked();
  }
  // Parameter changes find no handle from now on and are applied by the
  // next pass, which reads them.
  close_and_destroy(handle);
}

void LumoCameraNode::release_ownership_locked()
{
  // Queued changes are stored parameters by now: the next pass reads them.
  worker_phase_ = WorkerPhase::kNone;
  pending_changes_.clear();
}

// ---------------------------------------------------------------------------
// Status for the diagnostics

void LumoCameraNode::set_camera_identity(const sdk::DeviceInfo & device)
{
  std::lock_guard<std::mutex> lock(identity_mutex_);
  camera_model_ = model_name_of(device);
  camera_serial_ = serial_number_of(device);
}

lumo_camera::CameraStatus LumoCameraNode::camera_status()
{
  lumo_camera::CameraStatus status;
  if (reconnecting_) {
    status.state = lumo_camera::CameraStatus::State::kReconnecting;
  } else if (is_grabbing_) {
    status.state = lumo_camera::CameraStatus::State::kStreaming;
  }
  status.set_frame_rate = get_parameter(kFrameRate).as_double();
  status.reported_frame_rate = reported_frame_rate_;
  status.frames_published = frames_published_;
  status.frames_dropped_malformed = frames_dropped_malformed_;
  status.losses = losses_;
  status.reconnections = reconnections_;
  status.sdk_version = sdk_version_;
  std::lock_guard<std::mutex> lock(identity_mutex_);
  status.model = camera_model_;
  status.serial_number = camera_serial_;
  return status;
}

RCLCPP_COMPONENTS_REGISTER_NODE(LumoCameraNode)
