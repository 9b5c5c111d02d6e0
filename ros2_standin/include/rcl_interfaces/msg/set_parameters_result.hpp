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
