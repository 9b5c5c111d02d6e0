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

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "builtin_parameters.hpp"
#include "camera_session.hpp"
#include "feature_sequences.hpp"
#include "frame_path.hpp"
#include "frame_stamp.hpp"
#include "image_pipeline.hpp"
#include "image_sender.hpp"
#include "parameters.hpp"
#include "pixel_formats.hpp"
#include "reconnection.hpp"
#include "rclcpp_components/register_node_macro.hpp"

// What the component is built against, for its start-up log: "simulated" for
// the package's simulated camera SDK, "vendor" for the camera vendor's SDK.
#ifndef LUMO_CAMERA_SDK_KIND
#define LUMO_CAMERA_SDK_KIND "vendor"
#endif

namespace sdk = lumo_camera::sdk;

namespace
{
constexpr unsigned int kDeviceDisconnected = 0x8001;
}  // namespace

LumoCameraNode::LumoCameraNode(const rclcpp::NodeOptions & options)
: rclcpp::Node("lumo_camera_node", options)
{
  auto publisher = lumo_camera::make_image_publisher(*this);
  fps_timer_ = create_wall_timer(
    std::chrono::seconds(1), std::bind(&LumoCameraNode::fps_monitor_callback, this));
  const lumo_camera::StartupParameters startup = lumo_camera::declare_camera_parameters(*this);

  // camera_info and diagnostics, where ROS's image tools are installed. Made
  // before the parameter callback is added: the parameters that they declare
  // are no camera changes.
  pipeline_ = lumo_camera::make_image_pipeline(
    *this, LUMO_CAMERA_SDK_KIND, [this] {return camera_status();});
  lumo_camera::warn_undeclared_overrides(*this);
  make_parts(startup, std::move(publisher));
  param_callback_handle_ = add_on_set_parameters_callback(
    std::bind(&lumo_camera::CameraParameters::on_set, parameters_.get(), std::placeholders::_1));

  start_up(startup.wait_for_camera);
  if (startup.stamp_source != lumo_camera::StampSource::kHost) {
    refuse_unusable_stamps();
    // A due measurement is taken at the next tick: the first ones come soon
    // after each connection, then every few seconds.
    stamp_timer_ = create_wall_timer(
      std::chrono::milliseconds(100), [this] {frame_stamp_->measure(*session_, *get_clock());});
  }
}

void LumoCameraNode::refuse_unusable_stamps()
{
  const std::string reason = frame_stamp_->check_camera(*session_);
  if (reason.empty()) {
    return;
  }
  // A read-only choice that this camera cannot serve: the node is not made,
  // and the loader reports why. The camera is released first, as at unload.
  RCLCPP_ERROR(get_logger(), "%s", reason.c_str());
  reconnection_->stop();
  session_->close();
  throw std::invalid_argument(reason);
}

void LumoCameraNode::make_parts(
  const lumo_camera::StartupParameters & startup,
  std::shared_ptr<lumo_camera::ImagePublisher> publisher)
{
  sender_ = std::make_unique<lumo_camera::ImageSender>(get_logger(), std::move(publisher));
  sender_->start();
  frame_stamp_ = std::make_unique<lumo_camera::FrameStamp>(
    get_logger(), startup.stamp_source, startup.tai_utc_offset_s);
  frame_path_ = std::make_unique<lumo_camera::FramePath>(
    *this, *sender_, pipeline_.get(), startup.frame_id, startup.deep_as_ros16, *frame_stamp_);

  // The parts call each other only through these hooks, which the parts
  // made after them answer; none is called before start_up().
  lumo_camera::CameraSession::Hooks session_hooks;
  session_hooks.keep_going = [this] {return reconnection_->should_run();};
  session_hooks.restore = [this](const std::string & name, const rclcpp::ParameterValue & value) {
      parameters_->restore_refused(name, value);
    };
  session_hooks.taken = [this](const std::string & name, const rclcpp::ParameterValue & value) {
      if (pipeline_) {
        pipeline_->feature_set(name, value);
      }
    };
  lumo_camera::CameraSession::Hooks features_hooks = session_hooks;
  session_hooks.configure_features = [this](
    const lumo_camera::CameraSettings & settings, bool recovering) {
      return features_->configure(settings, recovering);
    };
  session_ = std::make_unique<lumo_camera::CameraSession>(
    get_logger(), lumo_camera::CameraSession::Callbacks{&ImageCallback, &ExceptionCallBack, this},
    std::move(session_hooks), startup.image_buffers, startup.serial_number);
  features_ = std::make_unique<lumo_camera::FeatureSequences>(
    *session_, get_logger(), std::move(features_hooks));
  reconnection_ = std::make_unique<lumo_camera::Reconnection>(
    get_logger(), *session_, *features_, lumo_camera::Reconnection::Hooks{
    [this] {return parameters_->read();},
    [this](const std::string & name, const rclcpp::ParameterValue & value) {
      parameters_->restore_refused(name, value);
    }});
  parameters_ = std::make_unique<lumo_camera::CameraParameters>(
    *this, *session_, *features_, *reconnection_, startup.feature_names);
}

void LumoCameraNode::start_up(bool wait_for_camera)
{
  session_->log_sdk(LUMO_CAMERA_SDK_KIND);
  // Before any camera is opened: the first frame has its calibration.
  if (pipeline_) {
    pipeline_->load_calibration();
  }
  if (!session_->acquire_sdk()) {
    if (wait_for_camera) {
      reconnection_->retry(
        "The camera SDK did not start; wait_for_camera is set, retrying every 2 seconds");
    }
    return;
  }
  using Started = lumo_camera::CameraSession::Started;
  const Started started = session_->start_camera([this] {return parameters_->read();});
  // What the camera did not take of the start-up values: the parameters say
  // what it holds instead.
  for (const auto & [name, refused] : session_->take_startup_refusals()) {
    parameters_->restore_refused(name, refused);
  }
  if (started == Started::kLostUnwatched) {
    // No notice will come for this camera: recover as a notice would.
    ExceptionCallBack(kDeviceDisconnected, this);
    return;
  }
  if (started == Started::kStreaming) {
    return;
  }
  if (wait_for_camera) {
    reconnection_->retry(
      "The camera does not stream; wait_for_camera is set, retrying every 2 seconds");
  } else if (started == Started::kStartFailed) {
    // Opened, but it does not stream: the worker reopens it, as after a loss.
    reconnection_->retry("The camera was opened but does not stream; retrying every 2 seconds");
  }
}

LumoCameraNode::~LumoCameraNode()
{
  // Stop a running reconnection worker and keep a device-loss notification
  // that arrives from now on from starting another one; then release the
  // camera, and the SDK unless another camera node of the process uses it.
  reconnection_->stop();
  session_->close();
  // No frame comes from here on: the frame under way to other processes is
  // sent (or refused by the middleware) and the sender's thread ends.
  sender_->stop();
}

void LumoCameraNode::ImageCallback(
  unsigned char * pData, sdk::FrameInfo * pFrameInfo, void * pUser)
{
  if (pUser == nullptr) {
    return;
  }
  auto * node = static_cast<LumoCameraNode *>(pUser);
  if (pData == nullptr || pFrameInfo == nullptr) {
    node->frame_path_->drop_missing();
    return;
  }
  node->session_->note_delivered_format(sdk::frame_pixel_type(*pFrameInfo));
  node->frame_path_->on_frame(pData, *pFrameInfo);
}

void LumoCameraNode::ExceptionCallBack(unsigned int nMsgType, void * pUser)
{
  if (nMsgType != kDeviceDisconnected || pUser == nullptr) {
    return;
  }
  auto * node = static_cast<LumoCameraNode *>(pUser);
  RCLCPP_WARN(node->get_logger(), "Device disconnected, attempting to reconnect...");
  node->reconnection_->notice_loss();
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

void LumoCameraNode::fps_monitor_callback()
{
  // A pixel format the camera did not take: the parameter says the format
  // its frames have, once one came.
  rclcpp::ParameterValue refused;
  std::string delivered;
  if (session_->settle_format(&refused, &delivered)) {
    parameters_->set_back(
      lumo_camera::kPixelFormat, refused, rclcpp::ParameterValue(delivered),
      "the format of the frames the camera delivers");
  }
  const uint64_t lost = frame_path_->take_lost();
  if (lost > 0) {
    RCLCPP_WARN(
      get_logger(), "Camera lost %llu frames in the last second",
      static_cast<unsigned long long>(lost));  // NOLINT(runtime/int): matches "%llu"
  }
  const uint64_t not_sent = sender_->take_dropped();
  if (not_sent > 0) {
    // Without intra-process delivery every subscriber is the middleware's.
    const char * const whom = sender_->in_process_delivery() ?
      "subscribers in other processes (subscribers in this process got them; " :
      "any subscriber (the node runs without intra-process delivery; ";
    RCLCPP_WARN(
      get_logger(), "The middleware fell behind: %llu frames of the last second not sent to "
      "%sthe camera lost none of them)",
      static_cast<unsigned long long>(not_sent), whom);  // NOLINT(runtime/int)
  }
  int ret = MV_OK;
  double rate = 0.0;
  if (!session_->query_frame_rate(&ret, &rate)) {
    return;  // no camera streams for the node now
  }
  if (ret == MV_OK) {
    RCLCPP_INFO(get_logger(), "=== CAMERA SDK FPS: %.2f ===", rate);
    return;
  }
  RCLCPP_WARN(get_logger(), "Failed to get ResultingFrameRate: %d", ret);
  if (sdk::is_device_lost(ret)) {
    // The camera is gone though no loss notice came (its exception callback
    // may not be registered): recover as a notice would.
    RCLCPP_WARN(get_logger(), "The camera answers that it is lost, attempting to reconnect...");
    reconnection_->notice_loss();
  }
}

uint64_t LumoCameraNode::frames_dropped_malformed() const
{
  return frame_path_->dropped_malformed();
}
uint64_t LumoCameraNode::frames_published() const {return frame_path_->published();}
uint64_t LumoCameraNode::frames_lost() const {return frame_path_->lost();}
uint64_t LumoCameraNode::frames_trimmed() const {return frame_path_->trimmed();}
uint64_t LumoCameraNode::frames_dropped_for_middleware() const
{
  return sender_->dropped() + sender_->failed();
}

lumo_camera::CameraStatus LumoCameraNode::camera_status()
{
  lumo_camera::CameraStatus status;
  if (!session_ || !reconnection_) {
    return status;  // asked before the parts are made: no camera yet
  }
  const lumo_camera::CameraSession::Status session = session_->status();
  if (reconnection_->running()) {
    status.state = lumo_camera::CameraStatus::State::kReconnecting;
  } else if (session.grabbing) {
    status.state = lumo_camera::CameraStatus::State::kStreaming;
  } else if (session.open) {
    status.state = lumo_camera::CameraStatus::State::kOpenNotGrabbing;
  }
  status.set_frame_rate = get_parameter(lumo_camera::kFrameRate).as_double();
  status.reported_frame_rate = session.reported_rate;
  status.frames_published = frame_path_->published();
  status.frames_dropped_malformed = frame_path_->dropped_malformed();
  status.frames_lost = frame_path_->lost();
  status.frames_trimmed = frame_path_->trimmed();
  status.frames_sent_to_middleware = sender_->sent();
  status.frames_dropped_for_middleware = sender_->dropped() + sender_->failed();
  status.losses = reconnection_->losses();
  status.reconnections = reconnection_->reconnections();
  status.sdk_version = session.sdk_version;
  status.model = session.model;
  status.serial_number = session.serial_number;
  status.camera_listed = session.listed;
  const lumo_camera::StampStatus stamps = frame_stamp_->status();
  status.stamp_source = stamps.source;
  status.stamped_as = stamps.stamped_as;
  status.stamp_offset_s = stamps.offset_s;
  status.stamp_drift_ppm = stamps.drift_ppm;
  status.ptp_state = stamps.ptp_state;
  status.stamp_restarts = stamps.restarts;
  return status;
}

RCLCPP_COMPONENTS_REGISTER_NODE(LumoCameraNode)
