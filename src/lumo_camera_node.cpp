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
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "camera_features.hpp"
#include "deep_pixels.hpp"
#include "frame_accounting.hpp"
#include "image_pipeline.hpp"
#include "pixel_formats.hpp"
#include "rcl_interfaces/msg/integer_range.hpp"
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
// The "image_buffers" default and range: frames the SDK holds while the node
// has not taken them.
constexpr int64_t kDefaultImageBuffers = 10;
constexpr int64_t kMaxImageBuffers = 1000;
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
const char * const kDeepPixelEncoding = "deep_pixel_encoding";
const char * const kImageBuffers = "image_buffers";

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
// The text is as long as it needs to be: a line that names a long feature or
// value keeps the SDK's code at its end.
__attribute__((format(printf, 1, 2)))
std::string format(const char * fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // vsnprintf writes the terminating NUL too; std::string has room for it.
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  }
  va_end(args);
  return text;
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

// The SDK calls that give the camera one built-in parameter, one writer per
// parameter; start-up, recovery and live changes all write through these
// (LumoCameraNode::write_parameter). Each returns the result of the value's
// write; the frame rate's control is enabled first, and that result goes to
// `enable`. The value can be sent (unsendable_builtin).
using BuiltinWriter = int (*)(void * handle, const rclcpp::Parameter & parameter, int * enable);

int write_frame_rate(void * handle, const rclcpp::Parameter & parameter, int * enable)
{
  *enable = MV_CC_SetBoolValue(handle, "AcquisitionFrameRateEnable", true);
  return MV_CC_SetFloatValue(
    handle, "AcquisitionFrameRate", static_cast<float>(parameter.as_double()));
}

int write_exposure_time(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetFloatValue(handle, "ExposureTime", static_cast<float>(parameter.as_double()));
}

int write_gain(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetFloatValue(handle, "Gain", static_cast<float>(parameter.as_double()));
}

int write_pixel_format(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetEnumValueByString(handle, "PixelFormat", parameter.as_string().c_str());
}

int write_auto_exposure(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetExposureAutoMode(handle, exposure_auto_mode(parameter.as_bool()));
}

int write_brightness(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetBrightness(handle, clamp_brightness(parameter.as_int()));
}

// A built-in camera parameter: its writer and its log texts,
// "<announce><value>" and "<updated><value>" or "<failed>: <code>" for a
// live change, "<setting> <value>" and "<set_ok><value>" or "<set_fail>:
// <code>" at start-up.
struct Builtin
{
  const char * name;
  BuiltinWriter write;
  const char * announce;
  const char * updated;
  const char * failed;
  const char * setting;
  const char * set_ok;
  const char * set_fail;
};

const Builtin kBuiltins[] = {
  {kFrameRate, write_frame_rate, "New frame rate: ", "Frame rate updated to: ",
    "Failed to set frame rate", "Setting frame rate to: ", "Frame rate set successfully: ",
    "Set frame rate fail"},
  {kExposureTime, write_exposure_time, "New exposure time: ", "Exposure time updated to: ",
    "Failed to set exposure time", "Setting exposure time to: ",
    "Exposure time set successfully: ", "Set exposure time fail"},
  {kGain, write_gain, "New gain: ", "Gain updated to: ", "Failed to set gain",
    "Setting gain to: ", "Gain set successfully: ", "Set gain fail"},
  {kPixelFormat, write_pixel_format, "New pixel format: ", "Pixel format updated to: ",
    "Failed to set pixel format", "Setting pixel format to: ", "Pixel format set successfully: ",
    "Set pixel format fail"},
  {kAutoExposure, write_auto_exposure, "New auto exposure: ", "Auto exposure updated to: ",
    "Failed to set auto exposure", "Setting auto exposure to: ", "Auto exposure set successfully: ",
    "Auto exposure time fail"},
  {kBrightness, write_brightness, "New brigthness: ", "brigthness updated to: ",
    "Failed to set brigthness", "Setting brigthness to: ", "brigthness set successfully: ",
    "brigthness set fail"},
};

// The texts of a built-in parameter, or null for any other name.
const Builtin * find_builtin(const std::string & name)
{
  for (const Builtin & builtin : kBuiltins) {
    if (name == builtin.name) {
      return &builtin;
    }
  }
  return nullptr;
}

// A built-in parameter's value as its log lines print it: a double with two
// decimals, auto exposure as its mode number, brightness as sent.
std::string log_value(const rclcpp::Parameter & parameter)
{
  switch (parameter.get_type()) {
    case rclcpp::ParameterType::PARAMETER_DOUBLE:
      return format("%.2f", parameter.as_double());
    case rclcpp::ParameterType::PARAMETER_BOOL:
      return std::to_string(static_cast<int>(exposure_auto_mode(parameter.as_bool())));
    case rclcpp::ParameterType::PARAMETER_INTEGER:
      return std::to_string(static_cast<int>(clamp_brightness(parameter.as_int())));
    default:
      return parameter.as_string();
  }
}

// "name = value", as a refusal names a value.
std::string named_value(const std::string & name, const rclcpp::ParameterValue & value)
{
  return name + " = " + lumo_camera::feature_value_text(value);
}

// Why a built-in parameter's value cannot be sent to the camera at all (a
// double that a float cannot hold), or empty.
std::string unsendable_builtin(const rclcpp::Parameter & parameter)
{
  if (parameter.get_type() != rclcpp::ParameterType::PARAMETER_DOUBLE) {
    return {};
  }
  const std::string problem = lumo_camera::float_value_problem(parameter.as_double());
  return problem.empty() ? problem :
         named_value(parameter.get_name(), parameter.get_parameter_value()) + " not set: " +
         problem;
}

// Why a live change of a built-in parameter is refused before the camera is
// asked: a value that cannot be sent, a negative frame rate or exposure time,
// or a brightness outside the SDK's unsigned 32 bits. Empty when it may go.
// A negative gain goes to the camera: some cameras' gains go below 0 dB.
std::string live_value_refusal(const rclcpp::Parameter & parameter)
{
  const std::string & name = parameter.get_name();
  std::string problem;
  if (name == kFrameRate || name == kExposureTime) {
    if (parameter.as_double() < 0.0) {
      problem = name == kFrameRate ? "a frame rate is never negative" :
        "an exposure time is never negative";
    }
  } else if (name == kBrightness) {
    const int64_t value = parameter.as_int();
    if (value < 0 || value > static_cast<int64_t>(std::numeric_limits<unsigned int>::max())) {
      problem = "not a value of the camera's brightness (0 to 4294967295)";
    }
  }
  const std::string unsendable = unsendable_builtin(parameter);
  if (!unsendable.empty() || problem.empty()) {
    return unsendable;
  }
  return named_value(name, parameter.get_parameter_value()) + " not set: " + problem;
}

// Why a value of a set is refused before the camera is asked (the first
// such value), or empty.
std::string first_unsendable(const std::vector<rclcpp::Parameter> & parameters)
{
  for (const auto & parameter : parameters) {
    const std::string feature = lumo_camera::feature_of(parameter.get_name());
    const std::string reason = !feature.empty() ?
      lumo_camera::feature_value_refusal(feature, parameter.get_parameter_value()) :
      find_builtin(parameter.get_name()) != nullptr ? live_value_refusal(parameter) : "";
    if (!reason.empty()) {
      return reason;
    }
  }
  return {};
}

// An SDK result in decimal and hex, and what it means when the SDK's header
// names it: "error -2147483645 (0x80000003), a value the camera ...".
std::string error_text(int ret)
{
  const char * const meaning = sdk::error_meaning(ret);
  return format("error %d (0x%08X)", ret, static_cast<unsigned int>(ret)) +
         (meaning != nullptr ? std::string(", ") + meaning : std::string());
}

// The camera's refusal of `what` ("gain = 50"), as a reason and a log line.
std::string refusal_text(const std::string & what, int ret)
{
  return "The camera refused " + what + ": " + error_text(ret);
}

// Why a live set was refused when grabbing did not start again around its
// change of `name`.
std::string restart_failure_text(const std::string & name, int ret)
{
  return "grabbing did not restart after setting " + name + ": " + error_text(ret) +
         "; the camera is reopened with the stored parameters";
}

// write_parameter's answer for a name that is no built-in parameter (the top
// bit set, as the SDK's error codes have it, so that it is never success).
constexpr int kNotABuiltin = -1;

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

// Set by the recovery worker around its own set of a parameter that the
// camera refused back to the value the camera took: the node's parameter
// callback then takes the set without the camera, provided the parameter
// still holds the refused value (a newer change wins).
struct Restoring
{
  const void * node = nullptr;
  const rclcpp::ParameterValue * refused = nullptr;
};
thread_local Restoring restoring;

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

// A read-only parameter's descriptor: read at start-up only, so the client
// library refuses a change with its own reason.
rcl_interfaces::msg::ParameterDescriptor read_only(const char * description)
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description = description;
  descriptor.read_only = true;
  return descriptor;
}

// How one frame is published.
struct FrameLayout
{
  const lumo_camera::PixelFormatInfo * format;  // null: a code outside the table
  uint32_t camera_step;  // bytes of a row as the camera sends it
  uint32_t step;         // bytes of a published row
  const char * encoding;
  bool to_ros16;         // a deep format, published in its ROS 16-bit encoding
};

FrameLayout frame_layout(sdk::PixelType code, uint32_t width, bool deep_as_ros16)
{
  FrameLayout layout{};
  layout.format = lumo_camera::find_pixel_format(code);
  if (layout.format == nullptr) {
    layout.camera_step = lumo_camera::unknown_row_length(code, width);
    layout.step = layout.camera_step;
    layout.encoding = "mono8";
    return layout;
  }
  layout.camera_step = lumo_camera::row_length(*layout.format, width);
  layout.to_ros16 = deep_as_ros16 && layout.format->ros16_encoding != nullptr;
  if (layout.to_ros16) {
    layout.step = lumo_camera::ros16_row_length(*layout.format, width);
    layout.encoding = layout.format->ros16_encoding;
  } else {
    layout.step = layout.camera_step;
    layout.encoding = layout.format->encoding;
  }
  return layout;
}

// The message of one frame: `bytes` of `data` (a frame of `width` x `height`
// laid out as `layout` says), unpacked into ROS's 16-bit encoding when the
// layout says so. Built on the heap so that its ownership can be handed to
// publish(): with intra-process delivery it then reaches a subscriber that
// takes ownership without a copy, and with no subscriber it is freed without
// one. A publish by reference would copy every frame once more, and the
// second frame-sized allocation per frame makes glibc return the top of the
// heap to the kernel and fault it back in at every frame.
std::unique_ptr<sensor_msgs::msg::Image> make_image(
  const rclcpp::Time & stamp, const std::string & frame_id, const unsigned char * data,
  const FrameLayout & layout, uint32_t width, uint32_t height, uint64_t bytes)
{
  auto msg = std::make_unique<sensor_msgs::msg::Image>();
  msg->header.stamp = stamp;
  msg->header.frame_id = frame_id;
  msg->height = height;
  msg->width = width;
  msg->encoding = layout.encoding;
  msg->is_bigendian = 0;
  msg->step = layout.step;
  if (layout.to_ros16) {
    msg->data.resize(static_cast<size_t>(layout.step) * height);
    lumo_camera::unpack_to_ros16(*layout.format, data, width, height, msg->data.data());
  } else {
    // assign() over a byte range allocates once and copies once; resize()
    // followed by a copy would write every byte twice.
    msg->data.assign(data, data + bytes);
  }
  return msg;
}

}  // namespace

LumoCameraNode::LumoCameraNode(const rclcpp::NodeOptions & options)
: rclcpp::Node("lumo_camera_node", options),
  frame_accounting_(std::make_unique<lumo_camera::FrameAccounting>())
{
  create_image_publisher();
  fps_timer_ = create_wall_timer(
    std::chrono::seconds(1), std::bind(&LumoCameraNode::fps_monitor_callback, this));
  const bool wait_for_camera = declare_parameters();

  // camera_info and diagnostics, where ROS's image tools are installed. Made
  // before the parameter callback is added: the parameters that they declare
  // are no camera changes.
  pipeline_ = lumo_camera::make_image_pipeline(
    *this, LUMO_CAMERA_SDK_KIND, [this] {return camera_status();});

  param_callback_handle_ = add_on_set_parameters_callback(
    std::bind(&LumoCameraNode::on_parameters_set, this, std::placeholders::_1));

  start_up(wait_for_camera);
}

void LumoCameraNode::create_image_publisher()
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
}

bool LumoCameraNode::declare_parameters()
{
  declare_parameter<double>(kFrameRate, 1000.0);
  declare_parameter<double>(kExposureTime, 10000.0);
  declare_parameter<double>(kGain, 0.0);
  declare_parameter<std::string>(kPixelFormat, "Mono8");
  declare_parameter<bool>(kAutoExposure, false);
  declare_parameter<int64_t>(kBrightness, kDefaultBrightness);
  // Which camera to open and whether to wait for it take effect only at
  // start-up, so these parameters are read-only: the client library refuses
  // a change with its own reason.
  serial_number_ = declare_parameter<std::string>(
    kSerialNumber, "",
    read_only("Serial number of the camera to open; empty: the first camera listed"));
  const bool wait_for_camera = declare_parameter<bool>(
    kWaitForCamera, false,
    read_only("Keep looking for the camera every 2 seconds when it does not stream at start-up"));
  // Read by every configuration of a handle (start-up and recovery); the SDK
  // takes the count only when grabbing starts, so it is read-only. A value
  // outside the range fails the load with the client library's reason.
  rcl_interfaces::msg::ParameterDescriptor buffers_descriptor = read_only(
    "Image buffers of the camera's SDK: frames it keeps while the node is late to take them");
  rcl_interfaces::msg::IntegerRange buffers_range;
  buffers_range.from_value = 1;
  buffers_range.to_value = kMaxImageBuffers;
  buffers_range.step = 1;
  buffers_descriptor.integer_range.push_back(buffers_range);
  image_buffers_ = static_cast<unsigned int>(
    declare_parameter<int64_t>(kImageBuffers, kDefaultImageBuffers, buffers_descriptor));
  declare_frame_id();
  declare_deep_pixel_encoding();
  target_serial_ = serial_number_;
  declare_features();
  return wait_for_camera;
}

void LumoCameraNode::declare_frame_id()
{
  // The frames' frame id, read once: the grab thread reads it without a lock.
  frame_id_ = declare_parameter<std::string>(
    kFrameIdParameter, kDefaultFrameId,
    read_only("TF frame of the camera, in the header of every image"));
  if (frame_id_.empty()) {
    // Consumers that look the frame up in TF cannot use an empty one.
    RCLCPP_WARN(get_logger(), "frame_id is empty; the images carry %s", kDefaultFrameId);
    frame_id_ = kDefaultFrameId;
  }
}

void LumoCameraNode::start_up(bool wait_for_camera)
{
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

void LumoCameraNode::declare_deep_pixel_encoding()
{
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  descriptor.description =
    "How the 10- and 12-bit pixel formats are published: camera (the camera's bytes, in "
    "encodings that are no ROS image encodings) or ros16 (ROS's 16-bit encodings, unpacked, "
    "each sample in the top bits)";
  descriptor.additional_constraints = "camera or ros16";
  descriptor.read_only = true;
  const std::string value =
    declare_parameter<std::string>(kDeepPixelEncoding, "camera", descriptor);
  if (value != "camera" && value != "ros16") {
    // A read-only value cannot be set right later: the node is not made,
    // and the loader reports why.
    const std::string reason =
      std::string(kDeepPixelEncoding) + " '" + value + "' is neither camera nor ros16";
    RCLCPP_ERROR(get_logger(), "%s", reason.c_str());
    throw std::invalid_argument(reason);
  }
  deep_as_ros16_ = value == "ros16";
}

bool LumoCameraNode::start_camera()
{
  sdk::DeviceList list;
  const sdk::DeviceInfo * const device = select_listed(&list, Flow::kStartUp);
  if (device == nullptr) {
    return false;
  }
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
    void * const handle = open_listed(*device, Flow::kStartUp);
    if (handle == nullptr) {
      return false;
    }
    configure(settings, Flow::kStartUp, is_gige(device));
    // Without an exception callback no loss would be noticed: a camera that
    // does not answer now is taken as lost.
    lost = resume_grabbing(handle, Flow::kStartUp) == Resumed::kUnwatched &&
      !camera_answers(handle);
  }
  if (lost) {
    // No notice will come for this camera: recover as a notice would.
    ExceptionCallBack(kDeviceDisconnected, this);
    return true;
  }
  return is_grabbing_;
}

const sdk::DeviceInfo * LumoCameraNode::select_listed(sdk::DeviceList * list, Flow flow)
{
  const bool start_up = flow == Flow::kStartUp;
  std::memset(list, 0, sizeof(*list));
  const int ret = MV_CC_EnumDevices(kLayerMask, list);
  const int count = static_cast<int>(sdk::device_count(*list));
  if (start_up) {
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to enumerate devices: %d", ret);
      return nullptr;
    }
    RCLCPP_INFO(get_logger(), "Enumerated %d devices", count);
  }
  log_device_list(*list);
  if (count == 0 || ret != MV_OK) {
    RCLCPP_WARN(
      get_logger(), "%s", start_up ? "No devices found" : "No devices found, will retry...");
    return nullptr;
  }
  if (!start_up) {
    RCLCPP_INFO(get_logger(), "Found %d device(s), attempting to connect...", count);
  }
  const int index = select_device(*list);
  if (index >= 0) {
    return sdk::device_at(*list, static_cast<unsigned>(index));
  }
  const char * const serial = target_serial_.c_str();
  if (start_up && target_serial_.empty()) {
    RCLCPP_WARN(get_logger(), "No usable device among %d listed devices", count);
  } else if (start_up) {
    RCLCPP_WARN(
      get_logger(), "Camera with serial number %s not found among %d listed devices", serial,
      count);
  } else if (target_serial_.empty()) {
    RCLCPP_WARN(get_logger(), "No usable device listed, will retry...");
  } else {
    RCLCPP_WARN(get_logger(), "Camera with serial number %s not found, will retry...", serial);
  }
  return nullptr;
}

void * LumoCameraNode::open_listed(const sdk::DeviceInfo & device, Flow flow)
{
  const bool recovering = flow == Flow::kRecovery;
  const OpenTexts & text = recovering ? kRecoveryOpen : kStartUpOpen;
  const Severity severity = recovering ? Severity::kWarn : Severity::kError;
  void * handle = nullptr;
  if (!report(MV_CC_CreateHandle(&handle, &device), severity, text.create_failed, text.created)) {
    return nullptr;
  }
  // In recovery the worker owns the handle from here on: the executor's
  // callbacks leave it alone, and parameter changes to the worker; a worker
  // that stops leaves it to the destructor or the next pass, which releases
  // it first and reads the parameters.
  update_handle_state(
    flow, [&] {
      camera_handle_ = handle;
      if (recovering) {
        worker_phase_ = WorkerPhase::kOpening;
      }
    });
  bool opened = !recovering || worker_should_run();
  if (opened) {
    opened = report(
      MV_CC_OpenDevice(handle, kExclusiveAccess, 0), severity, text.open_failed, text.opened);
  }
  update_handle_state(
    flow, [&] {
      device_open_ = opened;
      if (!opened && recovering) {
        release_ownership_locked();
      }
    });
  if (!opened) {
    return nullptr;
  }
  if (target_serial_.empty()) {
    target_serial_ = serial_number_of(device);
  }
  set_camera_identity(device);
  return handle;
}

void LumoCameraNode::update_handle_state(Flow flow, const std::function<void()> & update)
{
  if (flow == Flow::kStartUp) {
    update();  // start-up holds handle_mutex_ over the whole open and configuration
    return;
  }
  std::lock_guard<std::mutex> lock(handle_mutex_);
  update();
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
  for (const Builtin & builtin : kBuiltins) {
    settings.builtins.push_back(get_parameter(builtin.name));
  }
  for (const auto & name : feature_names_) {
    settings.features.emplace_back(
      name, get_parameter(lumo_camera::kFeaturePrefix + name).get_parameter_value());
  }
  return settings;
}

const rclcpp::Parameter & LumoCameraNode::CameraSettings::builtin(const std::string & name) const
{
  const auto found = std::find_if(
    builtins.begin(), builtins.end(),
    [&](const rclcpp::Parameter & parameter) {return parameter.get_name() == name;});
  if (found == builtins.end()) {
    throw std::logic_error("no built-in parameter " + name);  // read_settings reads every one
  }
  return *found;
}

void LumoCameraNode::log_device_list(const sdk::DeviceList & list)
{
  for (unsigned int i = 0; i < sdk::device_count(list) && i < sdk::kMaxDevices; ++i) {
    const sdk::DeviceInfo * device = sdk::device_at(list, i);
    if (device == nullptr) {
      RCLCPP_ERROR(get_logger(), "The Pointer of pstMVDevInfo is NULL!");
      continue;
    }
    // Each device's serial number beside its model: the value that
    // "serial_number" takes to open that camera.
    if (is_gige(device)) {
      RCLCPP_INFO(get_logger(), "Device Model Name: %s", sdk::gige_model_name(*device).c_str());
      RCLCPP_INFO(get_logger(), "Device Serial Number: %s", serial_number_of(*device).c_str());
      const unsigned int ip = sdk::gige_current_ip(*device);
      RCLCPP_INFO(
        get_logger(), "GigE Device IP: %d.%d.%d.%d",
        static_cast<int>((ip >> 24) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
        static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
    } else if (sdk::transport_layer(*device) == sdk::kUsb3) {
      RCLCPP_INFO(
        get_logger(), "USB3 Device Model Name: %s", sdk::usb3_model_name(*device).c_str());
      RCLCPP_INFO(get_logger(), "Device Serial Number: %s", serial_number_of(*device).c_str());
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

bool LumoCameraNode::configure(const CameraSettings & settings, Flow flow, bool gige)
{
  // The steps, in start-up's order. Features by name come last, so that
  // they can override what came before (TriggerMode, for one).
  static const ConfigStep kStartUpSteps[] = {
    {StepKind::kPacketSize, nullptr}, {StepKind::kTriggerMode, nullptr},
    {StepKind::kBuiltin, kFrameRate}, {StepKind::kBuiltin, kExposureTime},
    {StepKind::kBuiltin, kAutoExposure}, {StepKind::kBuiltin, kBrightness},
    {StepKind::kBuiltin, kGain}, {StepKind::kBuiltin, kPixelFormat},
    {StepKind::kImageBuffers, nullptr}, {StepKind::kFeatures, nullptr},
  };
  // Recovery's order: the same steps, but the gain comes right after the
  // exposure time.
  static const ConfigStep kRecoverySteps[] = {
    {StepKind::kPacketSize, nullptr}, {StepKind::kTriggerMode, nullptr},
    {StepKind::kBuiltin, kFrameRate}, {StepKind::kBuiltin, kExposureTime},
    {StepKind::kBuiltin, kGain}, {StepKind::kBuiltin, kAutoExposure},
    {StepKind::kBuiltin, kBrightness}, {StepKind::kBuiltin, kPixelFormat},
    {StepKind::kImageBuffers, nullptr}, {StepKind::kFeatures, nullptr},
  };
  const bool recovering = flow == Flow::kRecovery;
  for (const ConfigStep & step : recovering ? kRecoverySteps : kStartUpSteps) {
    // An unload waits for at most the step under way, not the whole pass.
    if (recovering && !worker_should_run()) {
      return false;
    }
    if (!configure_step(step, settings, flow, gige)) {
      return false;
    }
  }
  return true;
}

bool LumoCameraNode::configure_step(
  const ConfigStep & step, const CameraSettings & settings, Flow flow, bool gige)
{
  void * const handle = camera_handle_;
  const bool logged = flow == Flow::kStartUp;
  switch (step.kind) {
    case StepKind::kPacketSize:
      set_packet_size(flow, gige);
      break;
    case StepKind::kTriggerMode: {
        const int ret = MV_CC_SetEnumValue(handle, "TriggerMode", 0);
        if (logged) {
          report(ret, Severity::kError, "Set Trigger Mode fail");
        }
        break;
      }
    case StepKind::kBuiltin:
      configure_builtin(settings.builtin(step.builtin), flow);
      break;
    case StepKind::kImageBuffers: {
        const int ret = MV_CC_SetImageNodeNum(handle, image_buffers_);
        if (logged) {
          report(ret, Severity::kWarn, "Set Image Node Num fail");
        }
        break;
      }
    case StepKind::kFeatures:
      // One the camera refuses is logged; the rest go on.
      region_values_ = region_of(settings.features);
      return configure_features(settings, !logged);
  }
  return true;
}

void LumoCameraNode::set_packet_size(Flow flow, bool gige)
{
  const bool logged = flow == Flow::kStartUp;
  // Recovery follows the camera's entry in a fresh enumeration.
  if (!(logged ? gige : listed_as_gige())) {
    return;
  }
  void * const handle = camera_handle_;
  const int packet_size = MV_CC_GetOptimalPacketSize(handle);
  if (packet_size <= 0) {
    if (logged) {
      RCLCPP_WARN(get_logger(), "Get Packet Size fail: %d", packet_size);
    }
    return;
  }
  const int ret =
    MV_CC_SetIntValueEx(handle, "GevSCPSPacketSize", static_cast<int64_t>(packet_size));
  if (logged) {
    report(ret, Severity::kWarn, "Set Packet Size fail");
  }
}

bool LumoCameraNode::listed_as_gige()
{
  sdk::DeviceList list;
  std::memset(&list, 0, sizeof(list));
  MV_CC_EnumDevices(kLayerMask, &list);
  const int index = select_device(list);
  return index >= 0 && is_gige(sdk::device_at(list, static_cast<unsigned>(index)));
}

void LumoCameraNode::configure_builtin(const rclcpp::Parameter & parameter, Flow flow)
{
  const bool logged = flow == Flow::kStartUp;
  const Builtin & builtin = *find_builtin(parameter.get_name());
  const std::string value = log_value(parameter);
  if (logged) {
    RCLCPP_INFO(get_logger(), "%s%s", builtin.setting, value.c_str());
  }
  // A value that cannot be sent is not narrowed into one that can. Start-up
  // logs it; recovery leaves it unsent (a live change refuses one).
  const std::string unsendable = unsendable_builtin(parameter);
  if (!unsendable.empty()) {
    if (logged) {
      RCLCPP_ERROR(get_logger(), "%s", unsendable.c_str());
    }
    return;
  }
  int enable = MV_OK;
  const int ret = write_parameter(parameter, &enable);
  if (logged) {
    if (parameter.get_name() == kFrameRate) {
      report(
        enable, Severity::kWarn, "Failed to enable frame rate control",
        "Frame rate control enabled");
    }
    report(ret, Severity::kWarn, builtin.set_fail, builtin.set_ok + value);
  } else if (ret != MV_OK) {
    const std::string refusal =
      refusal_text(named_value(parameter.get_name(), parameter.get_parameter_value()), ret);
    RCLCPP_ERROR(get_logger(), "%s, while reconnecting", refusal.c_str());
    restore_refused(parameter.get_name(), parameter.get_parameter_value());
  }
}

LumoCameraNode::Resumed LumoCameraNode::resume_grabbing(void * handle, Flow flow)
{
  const bool start_up = flow == Flow::kStartUp;
  if (!start_up) {
    // Notices from here on are about this handle; earlier ones were about
    // the lost one, which this pass has released.
    loss_pending_ = false;
    MV_CC_RegisterExceptionCallBack(handle, &LumoCameraNode::ExceptionCallBack, this);
  }
  const bool registered = report(
    MV_CC_RegisterImageCallBackEx(handle, &LumoCameraNode::ImageCallback, this),
    Severity::kError, "Failed to register image callback",
    start_up ? "Image callback registered" : "");
  if (!registered && !start_up) {
    return Resumed::kFailed;
  }
  const bool grabbing = report(
    MV_CC_StartGrabbing(handle), Severity::kError,
    start_up ? "Start Grabbing fail" : "Failed to restart grabbing",
    start_up ? "Started grabbing" : "");
  if (grabbing) {
    is_grabbing_ = true;
  }
  // Start-up registers the exception callback last: a loss before it was
  // registered told nobody (see camera_answers).
  const bool watched = !start_up || report(
    MV_CC_RegisterExceptionCallBack(handle, &LumoCameraNode::ExceptionCallBack, this),
    Severity::kError, "Failed to register exception callback", "Exception callback registered");
  if (!grabbing) {
    return Resumed::kFailed;
  }
  return watched ? Resumed::kStreaming : Resumed::kUnwatched;
}

bool LumoCameraNode::camera_answers(void * handle)
{
  sdk::FloatValue value;
  std::memset(&value, 0, sizeof(value));
  return MV_CC_GetFloatValue(handle, "ResultingFrameRate", &value) == MV_OK;
}

int LumoCameraNode::write_parameter(const rclcpp::Parameter & parameter, int * enable)
{
  const Builtin * const builtin = find_builtin(parameter.get_name());
  if (builtin == nullptr) {
    return kNotABuiltin;
  }
  int enabled = MV_OK;
  const int ret = builtin->write(camera_handle_, parameter, enable != nullptr ? enable : &enabled);
  if (ret == MV_OK) {
    camera_holds_[parameter.get_name()] = parameter.get_parameter_value();
  }
  return ret;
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
      device_open_ = false;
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
  node->frame_accounting_->frame_number(sdk::frame_number(*pFrameInfo));
  const FrameLayout layout = frame_layout(pixel_type, width, node->deep_as_ros16_);
  // A consumer reads step x height bytes: a shorter frame would make it read
  // past the end of the data, so it is dropped; a longer one (chunk data
  // after the image, for one) is published without its trailing bytes, so
  // that data and step x height agree. 64 bits: step x height can exceed 32
  // bits.
  const uint64_t needed = static_cast<uint64_t>(layout.camera_step) * height;
  if (length < needed) {
    node->drop_malformed(length, width, height, pixel_type, needed, layout.camera_step);
    return;
  }
  if (length > needed) {
    node->frame_accounting_->frame_trimmed();
  }
  node->warn_about_format(pixel_type, layout.format);
  // Nothing may leave this function into the SDK's grab thread: a failure to
  // build or publish the message drops this frame and is logged, at most once
  // a second so that a failing publisher cannot flood the log.
  try {
    node->publish_frame(
      make_image(node->now(), node->frame_id_, pData, layout, width, height, needed));
  } catch (const std::exception & e) {
    node->log_dropped(e.what());
  } catch (...) {
    node->log_dropped(nullptr);
  }
}

void LumoCameraNode::drop_malformed(
  uint32_t length, uint32_t width, uint32_t height, sdk::PixelType pixel_type, uint64_t needed,
  uint32_t step) noexcept
{
  ++frames_dropped_malformed_;
  try {
    RCLCPP_WARN_THROTTLE(
      get_logger(), *get_clock(), 1000,
      "Dropped a malformed frame: %u bytes, %ux%u pixel type 0x%08llx needs %llu "
      "(%u bytes per row)", length, width, height,
      static_cast<unsigned long long>(pixel_type),  // NOLINT(runtime/int): matches "%llx"
      static_cast<unsigned long long>(needed), step);  // NOLINT(runtime/int)
  } catch (...) {
  }
}

void LumoCameraNode::publish_frame(std::unique_ptr<sensor_msgs::msg::Image> msg)
{
  if (pipeline_) {
    pipeline_->on_image(*msg);
  }
  image_publisher_->publish(std::move(msg));
  ++frames_published_;
}

void LumoCameraNode::log_dropped(const char * what) noexcept
{
  try {
    if (what != nullptr) {
      RCLCPP_ERROR_THROTTLE(get_logger(), *get_clock(), 1000, "Dropped a frame: %s", what);
    } else {
      RCLCPP_ERROR_THROTTLE(get_logger(), *get_clock(), 1000, "Dropped a frame: unknown error");
    }
  } catch (...) {
  }
}

void LumoCameraNode::warn_about_format(
  sdk::PixelType pixel_type, const lumo_camera::PixelFormatInfo * format) noexcept
{
  const bool changed = frame_accounting_->pixel_type_changed(pixel_type);
  try {
    if (format == nullptr) {
      // Once a second at most, with the number of such frames: a camera
      // streaming an unknown format would otherwise log every frame.
      const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
      const uint64_t frames = frame_accounting_->unknown_pixel_type(now_ns);
      std::string count;
      if (frames > 1) {
        count = ::format(
          " (%llu frames since the last warning)",
          static_cast<unsigned long long>(frames));  // NOLINT(runtime/int): matches "%llu"
      }
      if (frames > 0) {
        RCLCPP_WARN(
          rclcpp::get_logger("lumo_camera"), "Unknown pixel type: %ld, defaulting to mono8%s",
          static_cast<long>(pixel_type), count.c_str());  // NOLINT(runtime/int): matches "%ld"
      }
    } else if (changed && format->ros16_encoding != nullptr && !deep_as_ros16_) {
      RCLCPP_WARN(
        get_logger(), "%s is published as \"%s\", which is no ROS image encoding: image_proc "
        "and compressed image_transport abort on it. Start the camera with "
        "deep_pixel_encoding ros16 to publish it as \"%s\"", format->name, format->encoding,
        format->ros16_encoding);
    }
  } catch (...) {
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
  const uint64_t lost = frame_accounting_->take_lost();
  if (lost > 0) {
    RCLCPP_WARN(
      get_logger(), "Camera lost %llu frames in the last second",
      static_cast<unsigned long long>(lost));  // NOLINT(runtime/int): matches "%llu"
  }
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
  if (restoring.node == this) {
    return accept_restore(parameters);
  }
  RCLCPP_INFO(get_logger(), "Parameter callback triggered");
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  // A value that cannot be sent refuses the set before the camera is asked.
  result.reason = first_unsendable(parameters);
  if (!result.reason.empty()) {
    RCLCPP_ERROR(get_logger(), "%s", result.reason.c_str());
    result.successful = false;
    return result;
  }
  if (apply_set(parameters, &result)) {
    hand_camera_to_worker();
  }
  return result;
}

bool LumoCameraNode::apply_set(
  const std::vector<rclcpp::Parameter> & parameters,
  rcl_interfaces::msg::SetParametersResult * result)
{
  // All or nothing, in request order. The lock is held over the whole set,
  // so that a reconnection cannot begin or end between two of its changes.
  std::lock_guard<std::mutex> lock(handle_mutex_);
  const size_t queued_before = pending_changes_.size();
  // A change of binning in this set writes the region of this set (see
  // write_region_again), wherever the region's features stand in it. The
  // worker's while it owns the handle: it reads the stored values itself.
  const bool own_region = worker_phase_ == WorkerPhase::kNone;
  std::map<std::string, rclcpp::ParameterValue> region_before;
  if (own_region) {
    region_before = region_values_;
    note_region_values(parameters);
  }
  std::vector<const rclcpp::Parameter *> taken;
  for (const auto & parameter : parameters) {
    const Outcome outcome = apply_change_locked(parameter, &result->reason);
    if (outcome == Outcome::kTaken) {
      taken.push_back(&parameter);
    }
    if (outcome == Outcome::kTaken || outcome == Outcome::kLeft) {
      continue;
    }
    // Refused: nothing of this set is stored, so nothing of it may stay
    // queued for the reconnection, nor on the camera.
    result->successful = false;
    pending_changes_.resize(queued_before);
    if (own_region) {
      region_values_ = region_before;
    }
    if (outcome != Outcome::kStopped && roll_back_locked(taken, &result->reason)) {
      return false;
    }
    // The recovery worker configures the camera from the stored values,
    // which this refusal leaves as they were.
    result->reason += std::string(result->reason.empty() ? "" : "; ") +
      restart_failure_text(parameter.get_name(), restart_failure_);
    return true;
  }
  return false;
}

rcl_interfaces::msg::SetParametersResult LumoCameraNode::accept_restore(
  const std::vector<rclcpp::Parameter> & parameters)
{
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = parameters.size() == 1 && restoring.refused != nullptr &&
    get_parameter(parameters.front().get_name()).get_parameter_value() == *restoring.refused;
  if (!result.successful) {
    result.reason = "changed again meanwhile: the newer value stays";
  }
  return result;
}

LumoCameraNode::Outcome LumoCameraNode::apply_change_locked(
  const rclcpp::Parameter & parameter, std::string * reason)
{
  const std::string & name = parameter.get_name();
  RCLCPP_INFO(get_logger(), "Parameter changed: %s", name.c_str());
  const std::string feature = lumo_camera::feature_of(name);
  const Builtin * const builtin = find_builtin(name);
  if (builtin != nullptr) {
    RCLCPP_INFO(get_logger(), "%s%s", builtin->announce, log_value(parameter).c_str());
  } else if (feature.empty()) {
    return Outcome::kLeft;  // no camera parameter
  }
  if (!camera_ready_locked(parameter)) {
    return Outcome::kLeft;  // stored, and applied when the camera streams (again)
  }
  restart_failure_ = MV_OK;
  const bool taken = builtin != nullptr ?
    change_builtin(parameter, reason) :
    apply_feature(feature, parameter.get_parameter_value(), reason);
  if (restart_failure_ != MV_OK) {
    return Outcome::kStopped;
  }
  return taken ? Outcome::kTaken : Outcome::kRefused;
}

bool LumoCameraNode::roll_back_locked(
  const std::vector<const rclcpp::Parameter *> & taken, std::string * reason)
{
  // The last first, as each may depend on those set before it (an offset on
  // its width).
  for (auto earlier = taken.rbegin(); earlier != taken.rend(); ++earlier) {
    const std::string & name = (*earlier)->get_name();
    const rclcpp::Parameter stored = get_parameter(name);
    const std::string feature = lumo_camera::feature_of(name);
    const bool restored = feature.empty() ?
      change_builtin(stored, nullptr) :
      apply_feature(feature, stored.get_parameter_value(), nullptr);
    if (!restored) {
      *reason += "; the camera also refused to restore " + name +
        ", whose stored value it no longer holds";
    }
    if (restart_failure_ != MV_OK) {
      return false;  // the recovery worker applies the stored values
    }
  }
  return true;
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
      if (!reconnecting_) {
        return true;
      }
      // Recovery runs and has not read the parameters yet: the handle is
      // one it is about to release (a lost one, or one it could not open).
      [[fallthrough]];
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

bool LumoCameraNode::change_builtin(const rclcpp::Parameter & parameter, std::string * reason)
{
  // The camera locks its pixel format while grabbing: stop around the change.
  if (parameter.get_name() == kPixelFormat && is_grabbing_) {
    return with_grabbing_stopped(
      "Stopped grabbing to change pixel format",
      [&] {return write_live(parameter, reason);},
      {"Failed to restart grabbing after pixel format change",
        "Restarted grabbing with new pixel format"},
      {"Failed to restore grabbing", "Restored grabbing after pixel format change failed"});
  }
  return write_live(parameter, reason);
}

bool LumoCameraNode::write_live(const rclcpp::Parameter & parameter, std::string * reason)
{
  const Builtin & builtin = *find_builtin(parameter.get_name());
  int enable = MV_OK;
  const int ret = write_parameter(parameter, &enable);
  if (parameter.get_name() == kFrameRate) {
    // The rate is written anyway: the control may be on already.
    report(enable, Severity::kWarn, "Failed to enable frame rate control");
  }
  if (report(ret, Severity::kError, builtin.failed, builtin.updated + log_value(parameter))) {
    return true;
  }
  if (reason != nullptr) {
    *reason = refusal_text(named_value(parameter.get_name(), parameter.get_parameter_value()), ret);
  }
  return false;
}

bool LumoCameraNode::with_grabbing_stopped(
  const std::string & stopped, const std::function<bool()> & set,
  const RestartTexts & after_taken, const RestartTexts & after_refused)
{
  MV_CC_StopGrabbing(camera_handle_);
  is_grabbing_ = false;
  RCLCPP_INFO(get_logger(), "%s", stopped.c_str());
  const bool taken = set();
  const RestartTexts & restart = taken ? after_taken : after_refused;
  restart_grabbing(restart.failure, restart.success);
  return taken;
}

bool LumoCameraNode::restart_grabbing(const std::string & failure, const std::string & success)
{
  const int ret = MV_CC_StartGrabbing(camera_handle_);
  if (report(ret, Severity::kError, failure.c_str(), success)) {
    is_grabbing_ = true;
    return true;
  }
  restart_failure_ = ret;
  return false;
}

void LumoCameraNode::hand_camera_to_worker()
{
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (destroying_) {
    return;
  }
  reported_frame_rate_ = -1.0;
  // A loss notice that came meanwhile has started a worker already, which
  // releases and reopens this camera as well.
  if (reconnecting_.exchange(true)) {
    return;
  }
  RCLCPP_WARN(get_logger(), "Grabbing did not restart: reopening the camera");
  start_worker_locked(false);
}

// ---------------------------------------------------------------------------
// Camera features by name

void LumoCameraNode::declare_features()
{
  const auto order = declare_parameter<std::vector<std::string>>(
    kFeatureOrder, std::vector<std::string>{},
    read_only(
      "Camera features (features.<Name>) applied first, in this order; the rest follow in "
      "name order"));

  std::vector<std::string> names;
  for (const auto & entry : get_node_parameters_interface()->get_parameter_overrides()) {
    const std::string & parameter = entry.first;
    const std::string name = lumo_camera::feature_of(parameter);
    if (name.empty() || !usable_feature_override(parameter, name, entry.second)) {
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

bool LumoCameraNode::usable_feature_override(
  const std::string & parameter, const std::string & name, const rclcpp::ParameterValue & value)
{
  if (!lumo_camera::is_feature_name(name)) {
    RCLCPP_ERROR(
      get_logger(), "Ignoring parameter %s: '%s' is not a camera feature name (a letter, "
      "then letters, digits and '_')", parameter.c_str(), name.c_str());
    return false;
  }
  if (!lumo_camera::is_feature_type(value.get_type())) {
    RCLCPP_ERROR(
      get_logger(), "Ignoring parameter %s: a camera feature takes a string (enumeration), "
      "an integer, a double or a bool; this is a %s", parameter.c_str(),
      rclcpp::to_string(value.get_type()).c_str());
    return false;
  }
  return true;
}

bool LumoCameraNode::note_feature(
  const std::string & name, const rclcpp::ParameterValue & value,
  const lumo_camera::FeatureWrite & write, std::string * reason)
{
  const std::string text = lumo_camera::feature_value_text(value);
  if (write.taken()) {
    if (write.result == MV_OK) {
      RCLCPP_INFO(get_logger(), "Feature %s = %s: OK", name.c_str(), text.c_str());
    } else {
      RCLCPP_INFO(
        get_logger(), "Feature %s = %s: OK as the enumeration entry %s (the camera refused the "
        "bool: %s)", name.c_str(), text.c_str(), write.entry.c_str(),
        error_text(write.result).c_str());
    }
    camera_holds_[lumo_camera::kFeaturePrefix + name] = value;
    if (pipeline_) {
      // What the camera holds: the entry, when the bool became one.
      pipeline_->feature_set(
        name, write.entry.empty() ? value : rclcpp::ParameterValue(write.entry));
    }
    return true;
  }
  std::string refusal = refusal_text("feature " + named_value(name, value), write.result);
  if (!write.entry.empty()) {
    refusal += "; nor the enumeration entry " + write.entry + ": " +
      error_text(write.entry_result);
  }
  const std::string hint = lumo_camera::feature_type_hint(value, write.result);
  if (!hint.empty()) {
    refusal += "; " + hint;
  }
  RCLCPP_ERROR(get_logger(), "%s", refusal.c_str());
  if (reason != nullptr) {
    *reason = refusal;
  }
  return false;
}

// A feature that configure_features writes, and the camera's answer to its
// last write.
struct LumoCameraNode::FeatureAttempt
{
  const std::pair<std::string, rclcpp::ParameterValue> * feature;
  lumo_camera::FeatureWrite write;
};

bool LumoCameraNode::configure_features(const CameraSettings & settings, bool recovering)
{
  std::vector<FeatureAttempt> pending;
  for (const auto & feature : settings.features) {
    if (feature_sendable(feature.first, feature.second, recovering)) {
      pending.push_back({&feature, {}});
    }
  }
  if (!write_features(&pending, recovering)) {
    return false;
  }
  // Only those still refused are reported.
  for (const FeatureAttempt & attempt : pending) {
    note_feature(attempt.feature->first, attempt.feature->second, attempt.write, nullptr);
    if (recovering) {
      refused_in_recovery(attempt.feature->first, attempt.feature->second);
    }
  }
  return true;
}

bool LumoCameraNode::write_features(std::vector<FeatureAttempt> * pending, bool recovering)
{
  // Grabbing is off here (start-up before it starts, recovery before it
  // restarts), so each feature is written as it is, in order. Features
  // depend on each other (an offset on the width that leaves room for it),
  // and name order may put one before what it needs: the refused ones are
  // written again while a pass takes any.
  bool progress = true;
  while (progress && !pending->empty()) {
    progress = false;
    std::vector<FeatureAttempt> refused;
    for (FeatureAttempt & attempt : *pending) {
      if (recovering && !worker_should_run()) {
        return false;  // an unload waits for one write at most
      }
      const auto & [name, value] = *attempt.feature;
      attempt.write = lumo_camera::write_feature_or_entry(camera_handle_, name, value);
      if (!attempt.write.taken()) {
        refused.push_back(attempt);
        continue;
      }
      // Logged; a binning has its region written again (a refusal is logged).
      take_feature(name, value, attempt.write, nullptr);
      progress = true;
    }
    pending->swap(refused);
  }
  return true;
}

bool LumoCameraNode::feature_sendable(
  const std::string & name, const rclcpp::ParameterValue & value, bool recovering)
{
  const std::string problem = lumo_camera::feature_value_refusal(name, value);
  if (problem.empty()) {
    return true;
  }
  RCLCPP_ERROR(get_logger(), "%s", problem.c_str());
  if (recovering) {
    refused_in_recovery(name, value);
  }
  return false;
}

void LumoCameraNode::refused_in_recovery(
  const std::string & feature, const rclcpp::ParameterValue & value)
{
  restore_refused(lumo_camera::kFeaturePrefix + feature, value);
  region_value_refused(feature);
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
  // A feature that changes the image's size or place on the sensor is set
  // with grabbing stopped: cameras lock them while they grab, and frames
  // made before the change must not reach camera_info's region after it.
  // Any other is tried live first, and set again with grabbing stopped when
  // the camera refuses it while grabbing.
  const bool geometry_feature = lumo_camera::changes_image_geometry(name);
  lumo_camera::FeatureWrite write;
  if (!geometry_feature || !is_grabbing_) {
    write = lumo_camera::write_feature_or_entry(camera_handle_, name, value);
  }
  if (!is_grabbing_ || (!geometry_feature && write.taken())) {
    return take_feature(name, value, write, reason);
  }
  const RestartTexts restart{"Failed to restart grabbing after setting feature " + name,
    "Restarted grabbing after setting feature " + name};
  return with_grabbing_stopped(
    "Stopped grabbing to set feature " + name,
    [&] {
      return take_feature(
        name, value, lumo_camera::write_feature_or_entry(camera_handle_, name, value), reason);
    }, restart, restart);
}

bool LumoCameraNode::take_feature(
  const std::string & name, const rclcpp::ParameterValue & value,
  const lumo_camera::FeatureWrite & write, std::string * reason)
{
  // The binning (or decimation) the camera held before, for a live change
  // that has to be undone.
  const lumo_camera::RegionAxis * const axis = lumo_camera::scaled_region(name);
  std::unique_ptr<rclcpp::ParameterValue> factor_before;
  const auto held = camera_holds_.find(lumo_camera::kFeaturePrefix + name);
  if (axis != nullptr && held != camera_holds_.end()) {
    factor_before = std::make_unique<rclcpp::ParameterValue>(held->second);
  }
  bool taken = note_feature(name, value, write, reason);
  if (taken && axis != nullptr) {
    taken = write_region_again(name, value, *axis, factor_before.get(), reason);
  }
  return taken;
}

int LumoCameraNode::write_noted(const std::string & name, const rclcpp::ParameterValue & value)
{
  const int ret = lumo_camera::write_feature(camera_handle_, name, value);
  if (ret == MV_OK) {
    camera_holds_[lumo_camera::kFeaturePrefix + name] = value;
    if (pipeline_) {
      pipeline_->feature_set(name, value);
    }
  }
  return ret;
}

bool LumoCameraNode::write_region(
  const lumo_camera::RegionAxis & axis,
  const std::map<std::string, rclcpp::ParameterValue> & values, std::string * failure)
{
  const auto offset = values.find(axis.offset);
  const auto size = values.find(axis.size);
  std::vector<std::pair<std::string, rclcpp::ParameterValue>> writes;
  if (offset != values.end()) {
    writes.emplace_back(axis.offset, rclcpp::ParameterValue(int64_t{0}));
  }
  if (size != values.end()) {
    writes.emplace_back(axis.size, size->second);
  }
  if (offset != values.end() && offset->second != rclcpp::ParameterValue(int64_t{0})) {
    writes.emplace_back(axis.offset, offset->second);
  }
  for (const auto & write : writes) {
    const int ret = write_noted(write.first, write.second);
    if (ret != MV_OK) {
      *failure = refusal_text("feature " + named_value(write.first, write.second), ret);
      return false;
    }
  }
  return true;
}

bool LumoCameraNode::write_region_again(
  const std::string & name, const rclcpp::ParameterValue & value,
  const lumo_camera::RegionAxis & axis, const rclcpp::ParameterValue * factor_before,
  std::string * reason)
{
  // What the camera held of the region before, for an undo.
  std::map<std::string, rclcpp::ParameterValue> region_before;
  for (const char * feature : {axis.offset, axis.size}) {
    const auto held = camera_holds_.find(std::string(lumo_camera::kFeaturePrefix) + feature);
    if (held != camera_holds_.end()) {
      region_before.emplace(feature, held->second);
    }
  }
  std::string failure;
  if (write_region(axis, region_values_, &failure)) {
    return true;
  }
  const std::string after = named_value(name, value);
  if (reason == nullptr) {
    // Start-up, recovery or a roll back: the camera goes on with what it
    // holds, which the image pipeline was told.
    RCLCPP_ERROR(
      get_logger(), "%s, when written again after %s", failure.c_str(), after.c_str());
    return true;
  }
  // A live change: undone, so that the camera holds what the stored
  // parameters say. A camera that held no value of the factor yet has its
  // power-on factor, 1.
  const rclcpp::ParameterValue back =
    factor_before != nullptr ? *factor_before : rclcpp::ParameterValue(int64_t{1});
  const std::string undo_failure = undo_binning(name, back, axis, region_before);
  *reason = "Feature " + after + " refused: at that binning the camera does not take the "
    "region the parameters give (" + failure + "); " + name + " set back to " +
    lumo_camera::feature_value_text(back) + ". Give a region that fits the new binning in the "
    "same set";
  if (!undo_failure.empty()) {
    *reason += "; undoing it failed too: " + undo_failure;
  }
  RCLCPP_ERROR(get_logger(), "%s", reason->c_str());
  return false;
}

std::string LumoCameraNode::undo_binning(
  const std::string & name, const rclcpp::ParameterValue & back,
  const lumo_camera::RegionAxis & axis,
  const std::map<std::string, rclcpp::ParameterValue> & region_before)
{
  const int ret = write_noted(name, back);
  if (ret != MV_OK) {
    return refusal_text("feature " + named_value(name, back), ret);
  }
  std::string failure;
  write_region(axis, region_before, &failure);
  return failure;
}

std::map<std::string, rclcpp::ParameterValue> LumoCameraNode::region_of(
  const std::vector<std::pair<std::string, rclcpp::ParameterValue>> & features)
{
  std::map<std::string, rclcpp::ParameterValue> region;
  for (const auto & feature : features) {
    if (lumo_camera::is_region_feature(feature.first)) {
      region[feature.first] = feature.second;
    }
  }
  return region;
}

void LumoCameraNode::note_region_values(const std::vector<rclcpp::Parameter> & parameters)
{
  for (const auto & parameter : parameters) {
    const std::string feature = lumo_camera::feature_of(parameter.get_name());
    if (lumo_camera::is_region_feature(feature)) {
      region_values_[feature] = parameter.get_parameter_value();
    }
  }
}

void LumoCameraNode::region_value_refused(const std::string & feature)
{
  if (!lumo_camera::is_region_feature(feature)) {
    return;
  }
  const auto held = camera_holds_.find(lumo_camera::kFeaturePrefix + feature);
  if (held != camera_holds_.end()) {
    region_values_[feature] = held->second;
  }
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
  sdk::DeviceList list;
  const sdk::DeviceInfo * const device = select_listed(&list, Flow::kRecovery);
  void * const handle = device != nullptr && worker_should_run() ?
    open_listed(*device, Flow::kRecovery) : nullptr;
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
    device_open_ = false;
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

LumoCameraNode::PassResult LumoCameraNode::configure_and_resume(void * handle)
{
  CameraSettings settings;
  if (!read_recovery_settings(&settings) || !configure(settings, Flow::kRecovery, false)) {
    // Ends the pass without configuring: the opened handle stays for the
    // next pass (or the destructor) to release.
    std::lock_guard<std::mutex> lock(handle_mutex_);
    release_ownership_locked();
    return PassResult::kFailed;
  }
  if (resume_grabbing(handle, Flow::kRecovery) != Resumed::kStreaming) {
    drop_handle(handle);
    return PassResult::kFailed;
  }
  return finish_resume(handle);
}

bool LumoCameraNode::read_recovery_settings(CameraSettings * settings)
{
  // The parameters are read without the handle lock (see start_camera). The
  // client library stores a value before it lets a read through, so a
  // change accepted before the phase below begins is in what the read
  // returns; one accepted after it is queued, and applied once the camera
  // streams (at worst twice, when it came just before the read).
  if (!worker_should_run()) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    worker_phase_ = WorkerPhase::kConfiguring;
  }
  try {
    *settings = read_settings();
    return true;
  } catch (const std::exception & e) {
    RCLCPP_ERROR(get_logger(), "Failed to read parameters for reconnection: %s", e.what());
    return false;
  }
}

void LumoCameraNode::restore_refused(
  const std::string & name, const rclcpp::ParameterValue & refused)
{
  const auto held = camera_holds_.find(name);
  if (held == camera_holds_.end() || held->second == refused) {
    return;  // the camera has taken no other value of it
  }
  const rclcpp::ParameterValue back = held->second;
  // The node's parameter callback lets this set through without the camera
  // (accept_restore); nothing else on this thread sets parameters meanwhile.
  restoring = {this, &refused};
  bool restored = false;
  try {
    restored = set_parameter(rclcpp::Parameter(name, back)).successful;
  } catch (const std::exception & e) {
    RCLCPP_ERROR(get_logger(), "Failed to set %s back: %s", name.c_str(), e.what());
  }
  restoring = {};
  if (restored) {
    RCLCPP_WARN(
      get_logger(), "%s set back to %s, the last value the camera took", name.c_str(),
      lumo_camera::feature_value_text(back).c_str());
  }
}

LumoCameraNode::PassResult LumoCameraNode::finish_resume(void * handle)
{
  while (true) {
    std::vector<rclcpp::Parameter> changes;
    PassResult result = PassResult::kStreaming;
    if (end_recovery(&changes, &result)) {
      return result;
    }
    // Still the worker's handle: the changes are applied without the lock,
    // as the configuration was, and any that arrive meanwhile are queued.
    apply_queued_changes(changes);
    if (restart_failure_ != MV_OK) {
      // Grabbing did not start again around a change: this pass failed, and
      // the next one reopens the camera with the stored values.
      drop_handle(handle);
      return PassResult::kFailed;
    }
  }
}

bool LumoCameraNode::end_recovery(std::vector<rclcpp::Parameter> * changes, PassResult * result)
{
  // worker_mutex_ first: reconnect() tests reconnecting_ and remembers a
  // loss under it, so a notice either sees recovery still running and is
  // remembered here, or finds it ended and starts a new worker.
  std::lock_guard<std::mutex> worker_lock(worker_mutex_);
  std::lock_guard<std::mutex> lock(handle_mutex_);
  if (!worker_should_run() || loss_pending_) {
    // Stopped (the handle stays for the destructor), or lost again (the
    // next pass releases it).
    release_ownership_locked();
    *result = loss_pending_ && worker_should_run() ? PassResult::kLostAgain : PassResult::kFailed;
    return true;
  }
  if (pending_changes_.empty()) {
    worker_phase_ = WorkerPhase::kNone;
    reconnecting_ = false;
    ++reconnections_;
    RCLCPP_INFO(get_logger(), "Reconnection completed successfully!");
    *result = PassResult::kStreaming;
    return true;
  }
  changes->swap(pending_changes_);
  restart_failure_ = MV_OK;
  return false;
}

void LumoCameraNode::apply_queued_changes(const std::vector<rclcpp::Parameter> & changes)
{
  RCLCPP_INFO(
    get_logger(), "Applying %d parameter change(s) made during reconnection",
    static_cast<int>(changes.size()));
  // Stored values by now: a change of binning among them writes the region
  // they give.
  note_region_values(changes);
  for (const auto & change : changes) {
    if (!worker_should_run() || restart_failure_ != MV_OK) {
      break;
    }
    apply_queued_change(change);
  }
}

void LumoCameraNode::apply_queued_change(const rclcpp::Parameter & change)
{
  const std::string feature = lumo_camera::feature_of(change.get_name());
  bool taken = false;
  if (!feature.empty()) {
    taken = apply_feature(feature, change.get_parameter_value(), nullptr);  // logs a refusal
  } else {
    const Builtin & text = *find_builtin(change.get_name());
    RCLCPP_INFO(get_logger(), "%s%s", text.announce, log_value(change).c_str());
    std::string reason;
    taken = change_builtin(change, &reason);
    if (!taken) {
      RCLCPP_ERROR(get_logger(), "%s, while reconnecting", reason.c_str());
    }
  }
  if (!taken) {
    restore_refused(change.get_name(), change.get_parameter_value());
    region_value_refused(feature);
  }
}

void LumoCameraNode::drop_handle(void * handle)
{
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    camera_handle_ = nullptr;
    device_open_ = false;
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

uint64_t LumoCameraNode::frames_lost() const {return frame_accounting_->lost_total();}
uint64_t LumoCameraNode::frames_trimmed() const {return frame_accounting_->trimmed();}

lumo_camera::CameraStatus LumoCameraNode::camera_status()
{
  lumo_camera::CameraStatus status;
  bool open = false;
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    open = device_open_;
  }
  if (reconnecting_) {
    status.state = lumo_camera::CameraStatus::State::kReconnecting;
  } else if (is_grabbing_) {
    status.state = lumo_camera::CameraStatus::State::kStreaming;
  } else if (open) {
    status.state = lumo_camera::CameraStatus::State::kOpenNotGrabbing;
  }
  status.set_frame_rate = get_parameter(kFrameRate).as_double();
  status.reported_frame_rate = reported_frame_rate_;
  status.frames_published = frames_published_;
  status.frames_dropped_malformed = frames_dropped_malformed_;
  status.frames_lost = frame_accounting_->lost_total();
  status.frames_trimmed = frame_accounting_->trimmed();
  status.losses = losses_;
  status.reconnections = reconnections_;
  status.sdk_version = sdk_version_;
  std::lock_guard<std::mutex> lock(identity_mutex_);
  status.model = camera_model_;
  status.serial_number = camera_serial_;
  return status;
}

RCLCPP_COMPONENTS_REGISTER_NODE(LumoCameraNode)
