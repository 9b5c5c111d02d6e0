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

// Where the camera's images lie on its sensor, as the features it took say:
// binning and decimation factors, the offsets, whether a size was set. The
// camera_info of every image and the set_camera_info service's checks read it.
#ifndef SENSOR_WINDOW_HPP_
#define SENSOR_WINDOW_HPP_

#include <cstdint>
#include <mutex>
#include <string>

#include "rclcpp/rclcpp.hpp"

namespace lumo_camera
{

// "WIDTHxHEIGHT".
std::string size_text(uint64_t width, uint64_t height);

// Where one axis of the images lies on the sensor, from the features the
// camera took: binning and decimation factors, the offset in the camera's
// own (binned) pixels, and whether a size feature was set. A change of the
// factor makes a camera rescale, clamp or reset the offset in its own way:
// an offset other than 0 is then unknown until the camera takes one again
// (the node writes it right after, with grabbing stopped).
struct AxisGeometry
{
  uint32_t binning = 1;
  uint32_t decimation = 1;
  uint32_t offset = 0;
  bool offset_known = true;
  bool size_set = false;

  uint64_t factor() const {return static_cast<uint64_t>(binning) * decimation;}
  bool windowed() const {return factor() != 1 || offset != 0 || size_set;}
};

struct ImageGeometry
{
  AxisGeometry x;
  AxisGeometry y;

  bool known() const {return x.offset_known && y.offset_known;}
  // The images may be a region of the sensor, or binned: until a region or
  // binning feature was taken, they are taken to be the whole sensor.
  bool windowed() const {return x.windowed() || y.windowed();}
};

// The features that make the images a region or binned, for a refusal.
std::string window_text(const ImageGeometry & geometry);

// The image geometry the camera's features give. Any thread enters it: the
// node tells every feature value from its parameter callbacks and its
// recovery worker, the grab thread and the executor (set_camera_info) read
// copies. One mutex guards the geometry; it is held only to copy or update
// it, and nothing else is locked or called under it.
class SensorWindow
{
public:
  // The camera took `value` for its feature `name`; features other than
  // binning, decimation, offset and size are ignored.
  void feature_set(const std::string & name, const rclcpp::ParameterValue & value);

  // A copy of the geometry as it is now.
  ImageGeometry geometry() const;

private:
  mutable std::mutex mutex_;
  ImageGeometry geometry_;
};

}  // namespace lumo_camera

#endif  // SENSOR_WINDOW_HPP_
