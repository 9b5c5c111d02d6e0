#ifndef LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_
#define LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MvCameraControl.h"
#include "rcl_interfaces/msg/set_parameters_result.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

// Camera driver component: opens the first camera the SDK lists, configures
// it from ROS parameters, publishes every frame on "lumo_camera/image_raw",
// applies parameter changes live and recovers by itself from device loss.
//
// Threads that enter this object: the loader (constructor, destructor), the
// executor (rate timer, parameter callback), the SDK's grab thread
// (ImageCallback), the SDK's notification thread (ExceptionCallBack) and the
// reconnection worker. handle_mutex_ serialises every SDK call on
// camera_handle_ and every change of the handle or of is_grabbing_.
class LumoCameraNode : public rclcpp::Node
{
public:
  explicit LumoCameraNode(const rclcpp::NodeOptions & options);
  ~LumoCameraNode() override;

  LumoCameraNode(const LumoCameraNode &) = delete;
  LumoCameraNode & operator=(const LumoCameraNode &) = delete;

  // SDK frame callback (grab thread); pUser is the node.
  static void ImageCallback(
    unsigned char * pData, MV_FRAME_OUT_INFO_EX * pFrameInfo, void * pUser);
  // SDK exception callback (notification thread); pUser is the node.
  static void ExceptionCallBack(unsigned int nMsgType, void * pUser);

  // ROS image encoding of an SDK pixel type; "mono8" (with a warning on the
  // "lumo_camera" logger) for codes it does not know.
  static std::string pixelTypeToEncoding(MvGvspPixelType pixel_type);
  // Bytes per image row of a frame of the given pixel type and width.
  static uint32_t rowLength(MvGvspPixelType pixel_type, uint32_t width);
  // Exposure-auto mode number for the "auto_exposure" parameter.
  static unsigned int exposureAutoMode(bool auto_exposure);
  // "brigthness" parameter clamped into the SDK's unsigned 32-bit range.
  static unsigned int clampBrightness(int64_t brightness);

  // Logs the frame rate the camera reports (one-second timer).
  void fps_monitor_callback();

private:
  // The parameter values the camera is configured from.
  struct CameraSettings
  {
    double frame_rate = 0.0;
    double exposure_time = 0.0;
    double gain = 0.0;
    std::string pixel_format;
    bool auto_exposure = false;
    int64_t brightness = 0;
  };

  rcl_interfaces::msg::SetParametersResult on_parameters_set(
    const std::vector<rclcpp::Parameter> & parameters);
  // One parameter's SDK sequence; caller holds handle_mutex_.
  void apply_parameter_locked(const rclcpp::Parameter & parameter);
  // False, with a warning, while there is no handle; caller holds handle_mutex_.
  bool handle_available_locked();

  // Start-up after the handle is open: the logged configuration sequence.
  void configure_camera(bool is_gige);
  // Logs the list's entries as start-up and recovery report them.
  void log_device_list(const MV_DEVICE_INFO_LIST & list);

  // Starts the reconnection worker unless one is running.
  void reconnect();
  void reconnection_worker();
  // One recovery pass; true when the camera streams again.
  bool reconnection_pass();
  // Stops grabbing, unregisters both callbacks, closes and destroys the
  // handle; caller holds handle_mutex_.
  void release_device_locked();
  CameraSettings read_settings();
  // Silent configuration of a re-opened camera; caller holds handle_mutex_.
  void configure_silently_locked(const CameraSettings & settings, bool is_gige);
  // True while the worker should go on (context valid, not stopped).
  bool worker_should_run() const;

  // Synchronisation (declared first so it outlives everything below).
  std::mutex handle_mutex_;   // guards camera_handle_ and SDK sequences on it
  std::mutex worker_mutex_;   // guards worker_thread_, destroying_ and the wait
  std::condition_variable worker_cv_;
  std::thread worker_thread_;
  bool destroying_ = false;   // set once by the destructor, under worker_mutex_
  // Counts accepted changes of the camera's live parameters, so the worker
  // can tell that a value it read may have been overtaken.
  std::atomic<uint64_t> settings_generation_{0};

  void * camera_handle_ = nullptr;
  std::atomic<bool> is_grabbing_{false};
  std::atomic<bool> reconnecting_{false};
  rclcpp::Publisher<sensor_msgs::msg::Image>::SharedPtr image_publisher_;
  rclcpp::node_interfaces::OnSetParametersCallbackHandle::SharedPtr param_callback_handle_;
  rclcpp::TimerBase::SharedPtr fps_timer_;
};

#endif  // LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_
