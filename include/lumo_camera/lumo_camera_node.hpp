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

#include <cstdint>
#include <memory>
#include <string>

#include "MvCameraControl.h"
#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace lumo_camera
{
class CameraParameters;
class CameraSession;
class FeatureSequences;
class FramePath;
class FrameStamp;
class ImagePipeline;
class ImagePublisher;
class ImageSender;
class Reconnection;
struct CameraStatus;
struct StartupParameters;
}  // namespace lumo_camera

// Camera driver component: opens the first camera the SDK lists (or the one
// with the serial number given in "serial_number"), configures it from ROS
// parameters, publishes every frame on "lumo_camera/image_raw", applies
// parameter changes live and recovers by itself from device loss.
//
// A shell over the parts that each own one job, their state and their lock
// (src/): the camera session (the SDK handle and its sequences: open,
// configure, resume, stop-set-restart, release) and its feature writes, the
// reconnection worker,
// the frame path (SDK frame to published image) and its stamps (the
// camera's clock, measured on a timer of the executor), the parameters (live
// sets, all or nothing). The node makes them, wires them together, and hands
// each event to the part it concerns: SDK frames (grab thread) to the frame
// path, loss notices (the SDK's notification thread) to the reconnection,
// parameter sets (executor) to the parameters; the rate monitor (executor)
// asks the session. The loader's thread runs start-up in the constructor and
// the release in the destructor.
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
  uint64_t frames_dropped_malformed() const;
  // Frames handed to the publisher since start-up.
  uint64_t frames_published() const;
  // Frames the camera or the SDK lost (gaps in the camera's frame numbers),
  // and frames published without the bytes beyond their last row, since
  // start-up.
  uint64_t frames_lost() const;
  uint64_t frames_trimmed() const;
  // Frames that subscribers in this process got but the middleware did not
  // send to other processes (it fell behind, or refused them), since start-up.
  uint64_t frames_dropped_for_middleware() const;

private:
  // Makes the frame path, the camera session and its feature writes, the
  // reconnection and the parameters, and wires them together.
  void make_parts(
    const lumo_camera::StartupParameters & startup,
    std::shared_ptr<lumo_camera::ImagePublisher> publisher);
  // Brings the SDK up and starts the camera, or hands it to the worker when
  // it does not stream and `wait_for_camera` is set.
  void start_up(bool wait_for_camera);
  // Start-up with camera or ptp stamps: throws std::invalid_argument, with
  // the camera released, when the streaming camera cannot give them.
  void refuse_unusable_stamps();
  // The node's state for the diagnostics (executor thread).
  lumo_camera::CameraStatus camera_status();

  // Declared in the order they are made; each is gone before what it uses.
  // The sender holds the image publisher; the destructor stops its thread
  // once no frame can come.
  std::unique_ptr<lumo_camera::ImageSender> sender_;
  std::unique_ptr<lumo_camera::FrameStamp> frame_stamp_;
  std::unique_ptr<lumo_camera::FramePath> frame_path_;
  std::unique_ptr<lumo_camera::CameraSession> session_;
  std::unique_ptr<lumo_camera::FeatureSequences> features_;
  std::unique_ptr<lumo_camera::Reconnection> reconnection_;
  std::unique_ptr<lumo_camera::CameraParameters> parameters_;
  rclcpp::node_interfaces::OnSetParametersCallbackHandle::SharedPtr param_callback_handle_;
  rclcpp::TimerBase::SharedPtr fps_timer_;
  // Measures the camera's clock for the stamps (not made for host stamps).
  rclcpp::TimerBase::SharedPtr stamp_timer_;
  // camera_info and diagnostics, where ROS's image tools are installed (null
  // elsewhere). Declared last, so that it goes first: its timer and its
  // status callback read the parts above; the frame path and the session's
  // feature writes use it only while the camera is open.
  std::unique_ptr<lumo_camera::ImagePipeline> pipeline_;
};

#endif  // LUMO_CAMERA__LUMO_CAMERA_NODE_HPP_
