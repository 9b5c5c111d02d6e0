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

// rosgraph_msgs/msg/Clock as a plain struct (stand-in for the generated message).

#ifndef ROSGRAPH_MSGS__MSG__CLOCK_HPP_
#define ROSGRAPH_MSGS__MSG__CLOCK_HPP_

#include <ostream>

#include "builtin_interfaces/msg/time.hpp"
#include "rosidl_runtime_cpp/traits.hpp"

namespace rosgraph_msgs
{
namespace msg
{

struct Clock
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(Clock);

  builtin_interfaces::msg::Time clock;

  bool operator==(const Clock & other) const {return clock == other.clock;}
  bool operator!=(const Clock & other) const {return !(*this == other);}
};

inline void to_block_style_yaml(
  const Clock & msg, std::ostream & out, size_t indentation = 0, bool no_arr = false)
{
  rosidl_runtime_cpp_standin::indent(out, indentation);
  out << "clock:\n";
  to_block_style_yaml(msg.clock, out, indentation + 2, no_arr);
}

}  // namespace msg
}  // namespace rosgraph_msgs

ROSIDL_STANDIN_MESSAGE_TRAITS(rosgraph_msgs, Clock)

#endif  // ROSGRAPH_MSGS__MSG__CLOCK_HPP_
