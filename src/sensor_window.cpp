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

#include "sensor_window.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace lumo_camera
{

std::string size_text(uint64_t width, uint64_t height)
{
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string window_text(const ImageGeometry & geometry)
{
  std::vector<std::string> parts;
  if (geometry.x.factor() != 1 || geometry.y.factor() != 1) {
    parts.push_back("binning " + size_text(geometry.x.factor(), geometry.y.factor()));
  }
  if (geometry.x.offset != 0 || geometry.y.offset != 0) {
    parts.push_back(
      "OffsetX " + std::to_string(geometry.x.offset) + ", OffsetY " +
      std::to_string(geometry.y.offset));
  }
  if (geometry.x.size_set || geometry.y.size_set) {
    parts.push_back("Width or Height set");
  }
  std::string text;
  for (const auto & part : parts) {
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

void SensorWindow::feature_set(const std::string & name, const rclcpp::ParameterValue & value)
{
  if (value.get_type() != rclcpp::ParameterType::PARAMETER_INTEGER) {
    return;
  }
  const int64_t number = value.get<int64_t>();
  const auto to_u32 = [number](uint32_t minimum) {
      return static_cast<uint32_t>(
        std::clamp<int64_t>(number, minimum, std::numeric_limits<uint32_t>::max()));
    };
  const bool horizontal = name == "BinningHorizontal" || name == "DecimationHorizontal" ||
    name == "OffsetX" || name == "Width";
  const bool vertical = name == "BinningVertical" || name == "DecimationVertical" ||
    name == "OffsetY" || name == "Height";
  if (!horizontal && !vertical) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  AxisGeometry & axis = horizontal ? geometry_.x : geometry_.y;
  if (name.rfind("Binning", 0) == 0 || name.rfind("Decimation", 0) == 0) {
    const uint64_t before = axis.factor();
    (name[0] == 'B' ? axis.binning : axis.decimation) = to_u32(1);
    if (axis.factor() != before && axis.offset != 0) {
      axis.offset_known = false;
    }
  } else if (name.rfind("Offset", 0) == 0) {
    axis.offset = to_u32(0);
    axis.offset_known = true;
  } else {
    axis.size_set = true;
  }
}

ImageGeometry SensorWindow::geometry() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return geometry_;
}

}  // namespace lumo_camera
