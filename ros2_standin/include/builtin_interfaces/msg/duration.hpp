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

// builtin_interfaces/msg/Duration as a plain struct (stand-in for the generated message).

#ifndef BUILTIN_INTERFACES__MSG__DURATION_HPP_
#define BUILTIN_INTERFACES__MSG__DURATION_HPP_

#include <cstdint>
#include <ostream>

#include "rosidl_runtime_cpp/traits.hpp"

namespace builtin_interfaces
{
namespace msg
{

struct Duration
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(Duration);

  int32_t sec = 0;
  uint32_t nanosec = 0;

  bool operator==(const Duration & other) const
  {
    return sec == other.sec && nanosec == other.nanosec;
  }
  bool operator!=(const Duration & other) const {return !(*this == other);}
};

inline void to_block_style_yaml(
  const Duration & msg, std::ostream & out, size_t indentation = 0, bool no_arr = false)
{
  (void)no_arr;
  rosidl_runtime_cpp_standin::yaml_field(out, indentation, "sec", msg.sec);
  rosidl_runtime_cpp_standin::yaml_field(out, indentation, "nanosec", msg.nanosec);
}

}  // namespace msg
}  // namespace builtin_interfaces

ROSIDL_STANDIN_MESSAGE_TRAITS(builtin_interfaces, Duration)

#endif  // BUILTIN_INTERFACES__MSG__DURATION_HPP_
