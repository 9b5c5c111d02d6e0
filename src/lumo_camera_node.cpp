#include "lumo_camera/lumo_camera_node.hpp"

#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp_components/register_node_macro.hpp"

namespace
{

constexpr unsigned int kLayerMask = MV_GIGE_DEVICE | MV_USB_DEVICE;
constexpr unsigned int kExclusiveAccess = 1;
constexpr unsigned int kImageNodeNum = 10;
constexpr unsigned int kDeviceDisconnected = 0x8001;
constexpr auto kReconnectPause = std::chrono::seconds(2);

const char * const kFrameId = "lumo_camera_frame";

// Parameter names; "brigthness" is spelled so on purpose, it is the public name.
const char * const kFrameRate = "frame_rate";
const char * const kExposureTime = "exposure_time";
const char * const kGain = "gain";
const char * const kPixelFormat = "pixel_format";
const char * const kAutoExposure = "auto_exposure";
const char * const kBrightness = "brigthness";

constexpr int64_t kDefaultBrightness = 100;

bool is_gige(const MV_DEVICE_INFO * device)
{
  return device != nullptr && device->transport_layer_type == MV_GIGE_DEVICE;
}

}  // namespace

LumoCameraNode::LumoCameraNode(const rclcpp::NodeOptions & options)
: rclcpp::Node("lumo_camera_node", options)
{
  image_publisher_ = create_publisher<sensor_msgs::msg::Image>(
    "lumo_camera/image_raw", rclcpp::QoS(100));
  fps_timer_ = create_wall_timer(
    std::chrono::seconds(1), std::bind(&LumoCameraNode::fps_monitor_callback, this));

  declare_parameter<double>(kFrameRate, 1000.0);
  declare_parameter<double>(kExposureTime, 10000.0);
  declare_parameter<double>(kGain, 0.0);
  declare_parameter<std::string>(kPixelFormat, "Mono8");
  declare_parameter<bool>(kAutoExposure, false);
  declare_parameter<int64_t>(kBrightness, kDefaultBrightness);

  param_callback_handle_ = add_on_set_parameters_callback(
    std::bind(&LumoCameraNode::on_parameters_set, this, std::placeholders::_1));

  RCLCPP_INFO(get_logger(), "SDK Version: %u", MV_CC_GetSDKVersion());

  int ret = MV_CC_Initialize();
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "SDK Initialization failed with code: %d", ret);
    return;
  }
  RCLCPP_INFO(get_logger(), "SDK Initialized successfully!");

  MV_DEVICE_INFO_LIST device_list;
  std::memset(&device_list, 0, sizeof(device_list));
  ret = MV_CC_EnumDevices(kLayerMask, &device_list);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to enumerate devices: %d", ret);
    return;
  }
  RCLCPP_INFO(get_logger(), "Enumerated %d devices", static_cast<int>(device_list.device_count));
  log_device_list(device_list);

  if (device_list.device_count == 0) {
    RCLCPP_WARN(get_logger(), "No devices found");
    return;
  }

  // No lock is taken here: the node is not in an executor yet, and no SDK
  // callback that could start a reconnection worker exists before the last
  // step of the configuration, after which the constructor leaves the handle
  // alone. (The configuration reads parameters, which must never happen
  // while handle_mutex_ is held.)
  ret = MV_CC_CreateHandle(&camera_handle_, device_list.devices[0]);
  if (ret != MV_OK) {
    camera_handle_ = nullptr;
    RCLCPP_ERROR(get_logger(), "Failed to create handle: %d", ret);
    return;
  }
  RCLCPP_INFO(get_logger(), "Handle created successfully!");

  ret = MV_CC_OpenDevice(camera_handle_, kExclusiveAccess, 0);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to open device: %d", ret);
    return;
  }
  RCLCPP_INFO(get_logger(), "Device opened successfully!");

  configure_camera(is_gige(device_list.devices[0]));
}

void LumoCameraNode::log_device_list(const MV_DEVICE_INFO_LIST & list)
{
  for (unsigned int i = 0; i < list.device_count && i < MV_MAX_DEVICE_NUM; ++i) {
    const MV_DEVICE_INFO * device = list.devices[i];
    if (device == nullptr) {
      RCLCPP_ERROR(get_logger(), "The Pointer of pstMVDevInfo is NULL!");
      continue;
    }
    if (device->transport_layer_type == MV_GIGE_DEVICE) {
      const MV_GIGE_DEVICE_INFO & gige = device->info.gige;
      // The model name is a fixed-size field; never read past its end.
      const std::string model(
        gige.model_name, strnlen(gige.model_name, sizeof(gige.model_name)));
      RCLCPP_INFO(get_logger(), "Device Model Name: %s", model.c_str());
      const unsigned int ip = gige.current_ip;
      RCLCPP_INFO(
        get_logger(), "GigE Device IP: %d.%d.%d.%d",
        static_cast<int>((ip >> 24) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
        static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
    }
  }
}

// The logged configuration sequence of start-up, on the open handle.
void LumoCameraNode::configure_camera(bool is_gige_device)
{
  int ret;
  if (is_gige_device) {
    const int packet_size = MV_CC_GetOptimalPacketSize(camera_handle_);
    if (packet_size > 0) {
      ret = MV_CC_SetIntValueEx(
        camera_handle_, "GevSCPSPacketSize", static_cast<int64_t>(packet_size));
      if (ret != MV_OK) {
        RCLCPP_WARN(get_logger(), "Set Packet Size fail: %d", ret);
      }
    } else {
      RCLCPP_WARN(get_logger(), "Get Packet Size fail: %d", packet_size);
    }
  }

  ret = MV_CC_SetEnumValue(camera_handle_, "TriggerMode", 0);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Set Trigger Mode fail: %d", ret);
  }

  const double frame_rate = get_parameter(kFrameRate).as_double();
  RCLCPP_INFO(get_logger(), "Setting frame rate to: %.2f", frame_rate);
  ret = MV_CC_SetBoolValue(camera_handle_, "AcquisitionFrameRateEnable", true);
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Failed to enable frame rate control: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Frame rate control enabled");
  }
  ret = MV_CC_SetFloatValue(camera_handle_, "AcquisitionFrameRate", static_cast<float>(frame_rate));
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Set frame rate fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Frame rate set successfully: %.2f", frame_rate);
  }

  const double exposure_time = get_parameter(kExposureTime).as_double();
  RCLCPP_INFO(get_logger(), "Setting exposure time to: %.2f", exposure_time);
  ret = MV_CC_SetFloatValue(camera_handle_, "ExposureTime", static_cast<float>(exposure_time));
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Set exposure time fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Exposure time set successfully: %.2f", exposure_time);
  }

  const unsigned int exposure_mode = exposureAutoMode(get_parameter(kAutoExposure).as_bool());
  RCLCPP_INFO(get_logger(), "Setting auto exposure to: %d", static_cast<int>(exposure_mode));
  ret = MV_CC_SetExposureAutoMode(camera_handle_, exposure_mode);
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Auto exposure time fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Auto exposure set successfully: %d", static_cast<int>(exposure_mode));
  }

  const unsigned int brightness = clampBrightness(get_parameter(kBrightness).as_int());
  RCLCPP_INFO(get_logger(), "Setting brigthness to: %d", static_cast<int>(brightness));
  ret = MV_CC_SetBrightness(camera_handle_, brightness);
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "brigthness set fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "brigthness set successfully: %d", static_cast<int>(brightness));
  }

  const double gain = get_parameter(kGain).as_double();
  RCLCPP_INFO(get_logger(), "Setting gain to: %.2f", gain);
  ret = MV_CC_SetFloatValue(camera_handle_, "Gain", static_cast<float>(gain));
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Set gain fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Gain set successfully: %.2f", gain);
  }

  const std::string pixel_format = get_parameter(kPixelFormat).as_string();
  RCLCPP_INFO(get_logger(), "Setting pixel format to: %s", pixel_format.c_str());
  ret = MV_CC_SetEnumValueByString(camera_handle_, "PixelFormat", pixel_format.c_str());
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Set pixel format fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Pixel format set successfully: %s", pixel_format.c_str());
  }

  ret = MV_CC_SetImageNodeNum(camera_handle_, kImageNodeNum);
  if (ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "Set Image Node Num fail: %d", ret);
  }

  ret = MV_CC_RegisterImageCallBackEx(camera_handle_, &LumoCameraNode::ImageCallback, this);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to register image callback: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Image callback registered");
  }

  ret = MV_CC_StartGrabbing(camera_handle_);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Start Grabbing fail: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Started grabbing");
    is_grabbing_ = true;
  }

  ret = MV_CC_RegisterExceptionCallBack(camera_handle_, &LumoCameraNode::ExceptionCallBack, this);
  if (ret != MV_OK) {
    RCLCPP_ERROR(get_logger(), "Failed to register exception callback: %d", ret);
  } else {
    RCLCPP_INFO(get_logger(), "Exception callback registered");
  }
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
      MV_CC_RegisterExceptionCallBack(camera_handle_, nullptr, this);
      MV_CC_RegisterImageCallBackEx(camera_handle_, nullptr, this);
      MV_CC_CloseDevice(camera_handle_);
      MV_CC_DestroyHandle(camera_handle_);
      camera_handle_ = nullptr;
      RCLCPP_INFO(get_logger(), "Device closed and handle destroyed");
    }
  }
  MV_CC_Finalize();
}

// ---------------------------------------------------------------------------
// Frames

void LumoCameraNode::ImageCallback(
  unsigned char * pData, MV_FRAME_OUT_INFO_EX * pFrameInfo, void * pUser)
{
  if (pData == nullptr || pFrameInfo == nullptr || pUser == nullptr) {
    return;
  }
  auto * node = static_cast<LumoCameraNode *>(pUser);
  // Nothing may leave this function into the SDK's grab thread: a failure to
  // build or publish the message drops this frame and is logged, at most once
  // a second so that a failing publisher cannot flood the log.
  try {
    sensor_msgs::msg::Image msg;
    msg.header.stamp = node->now();
    msg.header.frame_id = kFrameId;
    msg.height = pFrameInfo->height;
    msg.width = pFrameInfo->width;
    msg.encoding = pixelTypeToEncoding(pFrameInfo->pixel_type);
    msg.is_bigendian = 0;
    msg.step = rowLength(pFrameInfo->pixel_type, pFrameInfo->width);
    // assign() over a byte range allocates once and copies once; resize()
    // followed by a copy would write every byte twice.
    msg.data.assign(pData, pData + pFrameInfo->frame_length);
    node->image_publisher_->publish(msg);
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

std::string LumoCameraNode::pixelTypeToEncoding(MvGvspPixelType pixel_type)
{
  switch (pixel_type) {
    case 0x01080001: return "mono8";
    case 0x01100003: return "mono10";
    case 0x010C0004: return "mono10";
    case 0x01100005: return "mono12";
    case 0x010C0006: return "mono12";
    case 0x01100007: return "mono16";
    case 0x02180014: return "rgb8";
    case 0x02180015: return "bgr8";
    case 0x02200016: return "rgba8";
    case 0x02200017: return "bgra8";
    case 0x0210003B: return "yuv422";
    case 0x0210001F: return "yuv422_yuy2";
    case 0x01080009: return "bayer_rggb8";
    case 0x0108000A: return "bayer_grbg8";
    case 0x01080008: return "bayer_gbrg8";
    case 0x0108000B: return "bayer_bggr8";
    case 0x0110000E: return "bayer_grbg10";
    case 0x01100012: return "bayer_grbg12";
    case 0x010C002C: return "bayer_grbg12";
    case 0x02300018: return "rgb10";
    case 0x0230001A: return "rgb12";
    default:
      RCLCPP_WARN(
        rclcpp::get_logger("lumo_camera"), "Unknown pixel type: %ld, defaulting to mono8",
        static_cast<long>(pixel_type));  // NOLINT(runtime/int): matches "%ld"
      return "mono8";
  }
}

uint32_t LumoCameraNode::rowLength(MvGvspPixelType pixel_type, uint32_t width)
{
  switch (pixel_type) {
    case 0x01100003:  // Mono10
    case 0x01100005:  // Mono12
    case 0x01100007:  // Mono16
    case 0x0110000E:  // BayerGB10
    case 0x01100012:  // BayerGB12
    case 0x0210001F:  // YUV422Packed
    case 0x0210003B:  // YCbCr422_8
      return 2 * width;
    case 0x02180014:  // RGB8Packed
    case 0x02180015:  // BGR8Packed
      return 3 * width;
    case 0x02200016:  // RGBA8Packed
    case 0x02200017:  // BGRA8Packed
    case 0x02300018:  // RGB10Packed
      return 4 * width;
    case 0x0230001A:  // RGB12Packed
      return 6 * width;
    case 0x010C0004:  // Mono10Packed
    case 0x010C0006:  // Mono12Packed
      return ((10 * width + 7) / 8) * 2;
    case 0x010C002C:  // BayerGB12Packed
      return ((12 * width + 7) / 8) * 2;
    default:
      return width;
  }
}

unsigned int LumoCameraNode::exposureAutoMode(bool auto_exposure)
{
  return auto_exposure ? MV_EXPOSURE_AUTO_CONTINUOUS : MV_EXPOSURE_AUTO_OFF;
}

unsigned int LumoCameraNode::clampBrightness(int64_t brightness)
{
  if (brightness < 0) {
    return 0;
  }
  if (brightness > static_cast<int64_t>(std::numeric_limits<unsigned int>::max())) {
    return std::numeric_limits<unsigned int>::max();
  }
  return static_cast<unsigned int>(brightness);
}

// ---------------------------------------------------------------------------
// Rate monitor

void LumoCameraNode::fps_monitor_callback()
{
  // The check and the query happen under the lock that guards every other use
  // of the handle, so the worker cannot destroy it in between.
  std::unique_lock<std::mutex> lock(handle_mutex_);
  if (camera_handle_ == nullptr || !is_grabbing_) {
    return;
  }
  MV_FLOAT_VALUE value;
  std::memset(&value, 0, sizeof(value));
  const int ret = MV_CC_GetFloatValue(camera_handle_, "ResultingFrameRate", &value);
  lock.unlock();
  if (ret == MV_OK) {
    RCLCPP_INFO(get_logger(), "=== CAMERA SDK FPS: %.2f ===", static_cast<double>(value.current));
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
  for (const auto & parameter : parameters) {
    RCLCPP_INFO(get_logger(), "Parameter changed: %s", parameter.get_name().c_str());
    // Tell a reconnection pass that the values it may have read are stale.
    ++settings_generation_;
    std::lock_guard<std::mutex> lock(handle_mutex_);
    apply_parameter_locked(parameter);
  }
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  result.reason = "";
  return result;
}

bool LumoCameraNode::handle_available_locked()
{
  if (camera_handle_ == nullptr) {
    RCLCPP_WARN(get_logger(), "Camera handle not available");
    return false;
  }
  return true;
}

void LumoCameraNode::apply_parameter_locked(const rclcpp::Parameter & parameter)
{
  const std::string & name = parameter.get_name();
  int ret;
  if (name == kFrameRate) {
    const double value = parameter.as_double();
    RCLCPP_INFO(get_logger(), "New frame rate: %.2f", value);
    if (!handle_available_locked()) {
      return;
    }
    ret = MV_CC_SetBoolValue(camera_handle_, "AcquisitionFrameRateEnable", true);
    if (ret != MV_OK) {
      RCLCPP_WARN(get_logger(), "Failed to enable frame rate control: %d", ret);
    }
    ret = MV_CC_SetFloatValue(camera_handle_, "AcquisitionFrameRate", static_cast<float>(value));
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to set frame rate: %d", ret);
    } else {
      RCLCPP_INFO(get_logger(), "Frame rate updated to: %.2f", value);
    }
  } else if (name == kExposureTime) {
    const double value = parameter.as_double();
    RCLCPP_INFO(get_logger(), "New exposure time: %.2f", value);
    if (!handle_available_locked()) {
      return;
    }
    ret = MV_CC_SetFloatValue(camera_handle_, "ExposureTime", static_cast<float>(value));
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to set exposure time: %d", ret);
    } else {
      RCLCPP_INFO(get_logger(), "Exposure time updated to: %.2f", value);
    }
  } else if (name == kGain) {
    const double value = parameter.as_double();
    RCLCPP_INFO(get_logger(), "New gain: %.2f", value);
    if (!handle_available_locked()) {
      return;
    }
    ret = MV_CC_SetFloatValue(camera_handle_, "Gain", static_cast<float>(value));
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to set gain: %d", ret);
    } else {
      RCLCPP_INFO(get_logger(), "Gain updated to: %.2f", value);
    }
  } else if (name == kPixelFormat) {
    const std::string value = parameter.as_string();
    RCLCPP_INFO(get_logger(), "New pixel format: %s", value.c_str());
    if (!handle_available_locked()) {
      return;
    }
    const bool was_grabbing = is_grabbing_;
    if (was_grabbing) {
      MV_CC_StopGrabbing(camera_handle_);
      is_grabbing_ = false;
      RCLCPP_INFO(get_logger(), "Stopped grabbing to change pixel format");
    }
    ret = MV_CC_SetEnumValueByString(camera_handle_, "PixelFormat", value.c_str());
    if (ret == MV_OK) {
      RCLCPP_INFO(get_logger(), "Pixel format updated to: %s", value.c_str());
      if (was_grabbing) {
        ret = MV_CC_StartGrabbing(camera_handle_);
        if (ret == MV_OK) {
          is_grabbing_ = true;
          RCLCPP_INFO(get_logger(), "Restarted grabbing with new pixel format");
        } else {
          RCLCPP_ERROR(get_logger(), "Failed to restart grabbing after pixel format change: %d", ret);
        }
      }
    } else {
      RCLCPP_ERROR(get_logger(), "Failed to set pixel format: %d", ret);
      if (was_grabbing) {
        ret = MV_CC_StartGrabbing(camera_handle_);
        if (ret == MV_OK) {
          is_grabbing_ = true;
          RCLCPP_INFO(get_logger(), "Restored grabbing after pixel format change failed");
        } else {
          RCLCPP_ERROR(get_logger(), "Failed to restore grabbing: %d", ret);
        }
      }
    }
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
  if (reconnecting_.exchange(true)) {
    return;
  }
  RCLCPP_WARN(get_logger(), "Starting reconnection thread...");
  // A previous worker has finished (it cleared reconnecting_ as its last
  // step); collect it before starting the next.
  if (worker_thread_.joinable()) {
    worker_thread_.join();
  }
  try {
    worker_thread_ = std::thread(&LumoCameraNode::reconnection_worker, this);
  } catch (const std::exception & e) {
    reconnecting_ = false;
    RCLCPP_ERROR(get_logger(), "Failed to start reconnection thread: %s", e.what());
  }
}

bool LumoCameraNode::worker_should_run() const
{
  return rclcpp::ok() && reconnecting_;
}

void LumoCameraNode::reconnection_worker()
{
  while (worker_should_run()) {
    if (reconnection_pass()) {
      return;
    }
    // Wait before the next pass; the destructor cuts the wait short.
    std::unique_lock<std::mutex> lock(worker_mutex_);
    worker_cv_.wait_for(lock, kReconnectPause, [this] {return destroying_;});
  }
}

void LumoCameraNode::release_device_locked()
{
  if (camera_handle_ == nullptr) {
    return;
  }
  if (is_grabbing_) {
    MV_CC_StopGrabbing(camera_handle_);
    is_grabbing_ = false;
  }
  MV_CC_RegisterExceptionCallBack(camera_handle_, nullptr, this);
  MV_CC_RegisterImageCallBackEx(camera_handle_, nullptr, this);
  MV_CC_CloseDevice(camera_handle_);
  MV_CC_DestroyHandle(camera_handle_);
  camera_handle_ = nullptr;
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
  return settings;
}

bool LumoCameraNode::reconnection_pass()
{
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    release_device_locked();
  }

  MV_DEVICE_INFO_LIST device_list;
  std::memset(&device_list, 0, sizeof(device_list));
  const int enum_ret = MV_CC_EnumDevices(kLayerMask, &device_list);
  log_device_list(device_list);
  if (device_list.device_count == 0 || enum_ret != MV_OK) {
    RCLCPP_WARN(get_logger(), "No devices found, will retry...");
    return false;
  }
  RCLCPP_INFO(
    get_logger(), "Found %d device(s), attempting to connect...",
    static_cast<int>(device_list.device_count));

  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    if (!reconnecting_) {
      return false;
    }
    int ret = MV_CC_CreateHandle(&camera_handle_, device_list.devices[0]);
    if (ret != MV_OK) {
      camera_handle_ = nullptr;
      RCLCPP_WARN(get_logger(), "Failed to recreate handle: %d", ret);
      return false;
    }
    ret = MV_CC_OpenDevice(camera_handle_, kExclusiveAccess, 0);
    if (ret != MV_OK) {
      // The next pass releases the handle first.
      RCLCPP_WARN(get_logger(), "Failed to reopen device: %d", ret);
      return false;
    }
    RCLCPP_INFO(get_logger(), "Device reconnected successfully!");
  }

  // The parameters are read without the handle lock: the client library holds
  // its parameter lock while the parameter callback waits for the handle lock,
  // so reading them under the handle lock could deadlock. A change accepted
  // after the read bumps settings_generation_, and the values are read again;
  // a change accepted after the check below waits for the handle lock and
  // reaches the configured device itself.
  while (true) {
    if (!worker_should_run()) {
      return false;
    }
    const uint64_t generation = settings_generation_.load();
    CameraSettings settings;
    try {
      settings = read_settings();
    } catch (const std::exception & e) {
      RCLCPP_ERROR(get_logger(), "Failed to read parameters for reconnection: %s", e.what());
      return false;
    }

    MV_DEVICE_INFO_LIST packet_list;
    std::memset(&packet_list, 0, sizeof(packet_list));
    MV_CC_EnumDevices(kLayerMask, &packet_list);
    const bool gige = packet_list.device_count != 0 && is_gige(packet_list.devices[0]);

    std::lock_guard<std::mutex> lock(handle_mutex_);
    if (generation != settings_generation_.load()) {
      continue;
    }
    if (!reconnecting_ || camera_handle_ == nullptr) {
      return false;
    }
    configure_silently_locked(settings, gige);

    MV_CC_RegisterExceptionCallBack(camera_handle_, &LumoCameraNode::ExceptionCallBack, this);
    // A pass that cannot resume releases its handle before the wait, so that
    // parameter changes meanwhile find no handle.
    auto close_and_forget = [this] {
        MV_CC_CloseDevice(camera_handle_);
        MV_CC_DestroyHandle(camera_handle_);
        camera_handle_ = nullptr;
      };
    int ret = MV_CC_RegisterImageCallBackEx(camera_handle_, &LumoCameraNode::ImageCallback, this);
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to register image callback: %d", ret);
      close_and_forget();
      return false;
    }
    ret = MV_CC_StartGrabbing(camera_handle_);
    if (ret != MV_OK) {
      RCLCPP_ERROR(get_logger(), "Failed to restart grabbing: %d", ret);
      close_and_forget();
      return false;
    }
    is_grabbing_ = true;
    reconnecting_ = false;
    RCLCPP_INFO(get_logger(), "Reconnection completed successfully!");
    return true;
  }
}

void LumoCameraNode::configure_silently_locked(const CameraSettings & settings, bool gige)
{
  if (gige) {
    const int packet_size = MV_CC_GetOptimalPacketSize(camera_handle_);
    if (packet_size > 0) {
      MV_CC_SetIntValueEx(camera_handle_, "GevSCPSPacketSize", static_cast<int64_t>(packet_size));
    }
  }
  MV_CC_SetEnumValue(camera_handle_, "TriggerMode", 0);
  MV_CC_SetBoolValue(camera_handle_, "AcquisitionFrameRateEnable", true);
  MV_CC_SetFloatValue(
    camera_handle_, "AcquisitionFrameRate", static_cast<float>(settings.frame_rate));
  MV_CC_SetFloatValue(camera_handle_, "ExposureTime", static_cast<float>(settings.exposure_time));
  MV_CC_SetFloatValue(camera_handle_, "Gain", static_cast<float>(settings.gain));
  MV_CC_SetExposureAutoMode(camera_handle_, exposureAutoMode(settings.auto_exposure));
  MV_CC_SetBrightness(camera_handle_, clampBrightness(settings.brightness));
  MV_CC_SetEnumValueByString(camera_handle_, "PixelFormat", settings.pixel_format.c_str());
  MV_CC_SetImageNodeNum(camera_handle_, kImageNodeNum);
}

RCLCPP_COMPONENTS_REGISTER_NODE(LumoCameraNode)
