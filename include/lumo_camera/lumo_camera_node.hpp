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
#include "lumo_camera/sdk_records.hpp"
#include "rcl_interfaces/msg/set_parameters_result.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

// Camera driver component: opens the first camera the SDK lists (or the one
// with the serial number given in "serial_number"), configures
// it from ROS parameters, publishes every frame on "lumo_camera/image_raw",
// applies parameter changes live and recovers by itself from device loss.
//
// Threads that enter this object: the loader (constructor, destructor), the
// executor (rate timer, parameter callback), the SDK's grab thread
// (ImageCallback), the SDK's notification thread (ExceptionCallBack) and the
// reconnection worker.
//
// handle_mutex_ guards camera_handle_, worker_phase_ and pending_changes_,
// and serialises every SDK sequence that the executor and the destructor run
// on the handle. It is never held across a call that may be slow on another
// thread's behalf: the reconnection worker makes its SDK calls (open,
// configure, start; release of a lost device) without it. While the worker
// opens and configures a new handle it owns it (worker_phase_); a parameter
// change that arrives then is left to the worker, so the executor never waits
// for the camera: before the worker reads the parameters, its configuration
// applies the change; after that, the change is queued and applied as soon as
// the camera streams.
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

  enum class Severity { kInfo, kWarn, kError };

  void log_line(Severity severity, const std::string & text);
  // Logs "<failure>: <code>" at `severity` when `ret` is an error, else
  // `success` (when not empty) at INFO. True when `ret` is a success.
  bool report(int ret, Severity severity, const char * failure, const std::string & success = {});

  CameraSettings read_settings();
  // Logs the list's entries as start-up and recovery report them.
  void log_device_list(const lumo_camera::sdk::DeviceList & list);
  // Index of the device to open: the first entry, or with "serial_number"
  // set the entry with that serial number; -1 when there is none.
  int select_device(const lumo_camera::sdk::DeviceList & list) const;
  // Start-up after the handle is open: the logged configuration sequence;
  // caller holds handle_mutex_.
  void configure_camera_locked(const CameraSettings & settings, bool is_gige);

  rcl_interfaces::msg::SetParametersResult on_parameters_set(
    const std::vector<rclcpp::Parameter> & parameters);
  // One parameter's SDK sequence; caller holds handle_mutex_.
  void apply_parameter_locked(const rclcpp::Parameter & parameter);
  // True when the handle may be used now. Otherwise logs why not: no handle,
  // or the worker owns it and applies the change itself (queued, when the
  // worker has read the parameters already); caller holds handle_mutex_.
  bool camera_ready_locked(const rclcpp::Parameter & parameter);
  void apply_pixel_format_locked(const std::string & pixel_format);

  // Starts the reconnection worker unless one is running.
  void reconnect();
  void reconnection_worker();
  // True while the worker should go on (context valid, not stopped).
  bool worker_should_run() const;
  // One recovery pass; true when the camera streams again.
  bool reconnection_pass();
  // Takes the lost (or unopened) handle off the node and releases it.
  void release_device();
  // Enumerates, logs the list and opens its first entry. Returns the opened
  // handle, or null (a handle that was created but not opened stays in
  // camera_handle_ for the next pass to release).
  void * find_and_open_device();
  // Configures the opened handle from the current parameters and starts
  // grabbing. True when it streams; on failure the handle is gone.
  bool configure_and_resume(void * handle);
  // Gives the handle back to the node at the end of a successful pass and
  // applies the changes queued while the worker configured it.
  void finish_resume(void * handle);
  // Takes the handle off the node (under the lock), then closes and destroys
  // it, so that no other thread can reach a handle being destroyed.
  void drop_handle(void * handle);
  // Ends the worker's ownership of the handle, which stays on the node;
  // caller holds handle_mutex_.
  void release_ownership_locked();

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

  // "serial_number", read once at start-up (the parameter is read-only).
  std::string serial_number_;

  void * camera_handle_ = nullptr;
  std::atomic<bool> is_grabbing_{false};
  std::atomic<bool> reconnecting_{false};
  rclcpp::Publisher<sensor_msgs::msg::Image>::SharedPtr image_publisher_;
  rclcpp::node_interfaces::OnSetParametersCallbackHandle::SharedPtr param_callback_handle_;
  rclcpp::TimerBase::SharedPtr fps_timer_;
};

#endif  // LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_
