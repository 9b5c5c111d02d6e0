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

// std_msgs/msg/Header as a plain struct (stand-in for the generated message).

#ifndef STD_MSGS__MSG__HEADER_HPP_
#define STD_MSGS__MSG__HEADER_HPP_

#include <ostream>
#include <string>

#include "builtin_interfaces/msg/time.hpp"
#include "rosidl_runtime_cpp/traits.hpp"

namespace std_msgs
{
namespace msg
{

struct Header
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(Header);

  builtin_interfaces::msg::Time stamp;
  std::string frame_id;

  bool operator==(const Header & other) const
  {
    return stamp == other.stamp && frame_id == other.frame_id;
  }
  bool operator!=(const Header & other) const {return !(*this == other);}
};

inline void to_block_style_yaml(
  const Header & msg, std::ostream & out, size_t indentation = 0, bool no_arr = false)
{
  rosidl_runtime_cpp_standin::indent(out, indentation);
  out << "stamp:\n";
  to_block_style_yaml(msg.stamp, out, indentation + 2, no_arr);
  rosidl_runtime_cpp_standin::yaml_field(out, indentation, "frame_id", msg.frame_id);
}

}  // namespace msg
}  // namespace std_msgs

ROSIDL_STANDIN_MESSAGE_TRAITS(std_msgs, Header)

#endif  // STD_MSGS__MSG__HEADER_HPP_
