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

// rcl_interfaces/msg/SetParametersResult as a plain struct (stand-in for the generated message).

#ifndef RCL_INTERFACES__MSG__SET_PARAMETERS_RESULT_HPP_
#define RCL_INTERFACES__MSG__SET_PARAMETERS_RESULT_HPP_

#include <ostream>
#include <string>

#include "rosidl_runtime_cpp/traits.hpp"

namespace rcl_interfaces
{
namespace msg
{

struct SetParametersResult
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(SetParametersResult);

  bool successful = false;
  std::string reason;

  bool operator==(const SetParametersResult & other) const
  {
    return successful == other.successful && reason == other.reason;
  }
  bool operator!=(const SetParametersResult & other) const {return !(*this == other);}
};

inline void to_block_style_yaml(
  const SetParametersResult & msg, std::ostream & out, size_t indentation = 0,
  bool no_arr = false)
{
  (void)no_arr;
  rosidl_runtime_cpp_standin::yaml_field(out, indentation, "successful", msg.successful);
  rosidl_runtime_cpp_standin::yaml_field(out, indentation, "reason", msg.reason);
}

}  // namespace msg
}  // namespace rcl_interfaces

ROSIDL_STANDIN_MESSAGE_TRAITS(rcl_interfaces, SetParametersResult)

#endif  // RCL_INTERFACES__MSG__SET_PARAMETERS_RESULT_HPP_
