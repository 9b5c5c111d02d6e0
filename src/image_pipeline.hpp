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

// What connects the camera node to ROS's image tools: a
// sensor_msgs/CameraInfo beside every image, with the calibration read from
// and stored at camera_info_url (camera_calibration_parsers' files) through
// the lumo_camera/set_camera_info service, and the camera's status on
// /diagnostics (diagnostic_updater). It is built where those packages are
// installed (real ROS 2); the node uses only this interface.
#ifndef IMAGE_PIPELINE_HPP_
#define IMAGE_PIPELINE_HPP_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace lumo_camera
{

// The camera node's state, as the diagnostics report it.
struct CameraStatus
{
  // No camera open; open but not grabbing; recovery looking for it or
  // reopening it; streaming.
  enum class State { kNoCamera, kOpenNotGrabbing, kReconnecting, kStreaming };
  State state = State::kNoCamera;
  double set_frame_rate = 0.0;        // the "frame_rate" parameter
  double reported_frame_rate = -1.0;  // the camera's last answer; < 0: none yet
  uint64_t frames_published = 0;      // since start-up
  uint64_t frames_dropped_malformed = 0;
  uint64_t frames_lost = 0;           // gaps in the camera's frame numbers
  uint64_t frames_trimmed = 0;        // published without bytes beyond their rows
  // Sent through the middleware to other processes, and not sent (the
  // middleware fell behind or refused them; this process's subscribers got
  // them), by the image sender's thread.
  uint64_t frames_sent_to_middleware = 0;
  uint64_t frames_dropped_for_middleware = 0;
  uint64_t losses = 0;                // device-loss notices
  uint64_t reconnections = 0;         // recoveries that ended streaming
  std::string model;                  // empty until a camera was opened
  std::string serial_number;
  // The last enumeration listed the camera to open (its open may have failed).
  bool camera_listed = false;
  unsigned int sdk_version = 0;
  // The images' stamps: timestamp_source, what they are now (and why), the
  // mapping's offset of the node's clock to the camera's and the camera
  // clock's drift, the camera's PTP status, the mapping's restarts.
  std::string stamp_source;
  std::string stamped_as;
  double stamp_offset_s = 0.0;
  double stamp_drift_ppm = 0.0;
  std::string ptp_state;
  uint64_t stamp_restarts = 0;
};


class ImagePipeline
{
public:
  virtual ~ImagePipeline() = default;

  // Loads the calibration from camera_info_url, once, before the camera
  // can deliver a frame (it logs what it finds). A calibration is of the
  // full sensor.
  virtual void load_calibration() = 0;

  // Publishes the camera_info of `image` (its header, its size). Called by the
  // SDK's grab thread for every image, before the image is published; it
  // never throws.
  virtual void on_image(const sensor_msgs::msg::Image & image) noexcept = 0;

  // The camera took `value` for its feature `name` ("features.<Name>"): the
  // binning, decimation and region-of-interest features give camera_info's
  // binning and roi, TriggerMode says whether frames follow frame_rate or a
  // hardware trigger. The node tells every value the camera took, with
  // grabbing stopped for those that move the image on the sensor. Any thread.
  virtual void feature_set(
    const std::string & name,
    const rclcpp::ParameterValue & value) noexcept =
    0;
};

// Declares the "camera_name" and "camera_info_url" parameters on `node`,
// offers lumo_camera/set_camera_info and starts the diagnostics (one status a second,
// `status` called on the node's executor); it logs nothing. `sdk_kind` is
// "simulated" or "vendor". Null where the package is built without ROS's
// image tools.
std::unique_ptr<ImagePipeline> make_image_pipeline(
  rclcpp::Node & node, const std::string & sdk_kind, std::function<CameraStatus()> status);

}  // namespace lumo_camera

#endif  // IMAGE_PIPELINE_HPP_
