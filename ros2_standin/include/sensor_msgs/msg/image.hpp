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

// sensor_msgs/msg/Image as a plain struct (stand-in for the generated message).

#ifndef SENSOR_MSGS__MSG__IMAGE_HPP_
#define SENSOR_MSGS__MSG__IMAGE_HPP_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "rosidl_runtime_cpp/traits.hpp"
#include "std_msgs/msg/header.hpp"

namespace sensor_msgs
{
namespace msg
{

struct Image
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(Image);

  std_msgs::msg::Header header;
  uint32_t height = 0;
  uint32_t width = 0;
  std::string encoding;
  uint8_t is_bigendian = 0;
  uint32_t step = 0;
  std::vector<uint8_t> data;

  bool operator==(const Image & other) const
  {
    return header == other.header && height == other.height && width == other.width &&
           encoding == other.encoding && is_bigendian == other.is_bigendian &&
           step == other.step && data == other.data;
  }
  bool operator!=(const Image & other) const {return !(*this == other);}
};

inline void to_block_style_yaml(
  const Image & msg, std::ostream & out, size_t indentation = 0, bool no_arr = false)
{
  using rosidl_runtime_cpp_standin::yaml_field;
  rosidl_runtime_cpp_standin::indent(out, indentation);
  out << "header:\n";
  to_block_style_yaml(msg.header, out, indentation + 2, no_arr);
  yaml_field(out, indentation, "height", msg.height);
  yaml_field(out, indentation, "width", msg.width);
  yaml_field(out, indentation, "encoding", msg.encoding);
  yaml_field(out, indentation, "is_bigendian", msg.is_bigendian);
  yaml_field(out, indentation, "step", msg.step);
  rosidl_runtime_cpp_standin::yaml_sequence(out, indentation, "data", msg.data, "uint8", no_arr);
}

}  // namespace msg
}  // namespace sensor_msgs

ROSIDL_STANDIN_MESSAGE_TRAITS(sensor_msgs, Image)

#endif  // SENSOR_MSGS__MSG__IMAGE_HPP_
