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

// rcl_interfaces/msg/ParameterValue as a plain struct (stand-in for the generated message).

#ifndef RCL_INTERFACES__MSG__PARAMETER_VALUE_HPP_
#define RCL_INTERFACES__MSG__PARAMETER_VALUE_HPP_

#include <cstdint>
#include <string>
#include <vector>

#include "rosidl_runtime_cpp/traits.hpp"

namespace rcl_interfaces
{
namespace msg
{

struct ParameterValue
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(ParameterValue);

  uint8_t type = 0;
  bool bool_value = false;
  int64_t integer_value = 0;
  double double_value = 0.0;
  std::string string_value;
  std::vector<uint8_t> byte_array_value;
  std::vector<bool> bool_array_value;
  std::vector<int64_t> integer_array_value;
  std::vector<double> double_array_value;
  std::vector<std::string> string_array_value;

  bool operator==(const ParameterValue & o) const
  {
    return type == o.type && bool_value == o.bool_value && integer_value == o.integer_value &&
           double_value == o.double_value && string_value == o.string_value &&
           byte_array_value == o.byte_array_value && bool_array_value == o.bool_array_value &&
           integer_array_value == o.integer_array_value &&
           double_array_value == o.double_array_value &&
           string_array_value == o.string_array_value;
  }
  bool operator!=(const ParameterValue & o) const {return !(*this == o);}
};

}  // namespace msg
}  // namespace rcl_interfaces

#endif  // RCL_INTERFACES__MSG__PARAMETER_VALUE_HPP_
