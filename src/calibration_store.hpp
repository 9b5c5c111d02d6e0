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

// The camera's calibration: camera_info_url (with ${NAME} and ${ROS_HOME})
// resolved to a file, the calibration read from it at start-up, and the
// lumo_camera/set_camera_info service's checks and store to that file.
#ifndef CALIBRATION_STORE_HPP_
#define CALIBRATION_STORE_HPP_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/camera_info.hpp"
#include "sensor_msgs/srv/set_camera_info.hpp"

namespace lumo_camera
{

class SensorWindow;

// Declares "camera_name" and "camera_info_url" and keeps the calibration in
// use. load() runs once on the thread that builds the node, set_camera_info()
// on the executor thread, calibration() and image_seen() on the grab thread.
// store_mutex_ guards what load() found and serialises the stores; under it
// the sensor window's mutex and calibration_mutex_ are taken, never the other
// way round. calibration_mutex_ only guards the pointer in use.
class CalibrationStore
{
public:
  CalibrationStore(rclcpp::Node & node, const SensorWindow & window);

  // Resolves camera_info_url and reads the calibration there, logging what
  // it finds.
  void load();

  // The calibration in use; null: none.
  std::shared_ptr<const sensor_msgs::msg::CameraInfo> calibration() const;

  // The size of the image the camera delivered last.
  void image_seen(uint32_t width, uint32_t height);

  // set_camera_info: a calibration of the full sensor, at the size of the
  // images the camera delivers without region or binning, is stored at
  // camera_info_url and used from the next image on; any other is refused
  // with the reason, and the file stays as it was.
  void set_camera_info(
    const sensor_msgs::srv::SetCameraInfo::Request & request,
    sensor_msgs::srv::SetCameraInfo::Response & response);

private:
  // Refuses (throws std::invalid_argument, logged) a camera_name that is
  // no camera name when camera_info_url puts it into a path with ${NAME};
  // warns about it when the URL does not.
  void check_camera_name() const;
  // Reads the calibration in `file`, which camera_info_url names; caller
  // holds store_mutex_.
  void read_file(const std::filesystem::path & file);
  // False, logged with the reason, when the calibration read from `file`
  // cannot be used: a number that is not finite, or no camera matrix.
  bool usable(const std::filesystem::path & file, const sensor_msgs::msg::CameraInfo & info) const;
  void set_calibration(std::shared_ptr<const sensor_msgs::msg::CameraInfo> calibration);
  std::string calibration_refusal(const sensor_msgs::msg::CameraInfo & info);
  std::string store(const sensor_msgs::msg::CameraInfo & info);

  rclcpp::Node & node_;
  const SensorWindow & window_;
  // "camera_name" and "camera_info_url" (read-only).
  std::string camera_name_;
  std::string url_;

  // Guards loaded_, file_ and refusal_, and serialises the stores.
  std::mutex store_mutex_;
  bool loaded_ = false;
  // The calibration file, once load found camera_info_url usable.
  std::filesystem::path file_;
  // Why camera_info_url cannot hold a calibration; empty when it can.
  std::string refusal_;
  // The calibration in use (null: none), replaced whole by set_camera_info.
  mutable std::mutex calibration_mutex_;
  std::shared_ptr<const sensor_msgs::msg::CameraInfo> calibration_;
  // Width (high half) and height of the last image; 0 before the first.
  std::atomic<uint64_t> last_image_size_{0};
};

}  // namespace lumo_camera

#endif  // CALIBRATION_STORE_HPP_
