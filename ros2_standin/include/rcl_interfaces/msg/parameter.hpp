// rcl_interfaces/msg/Parameter as a plain struct (stand-in for the generated message).

#ifndef RCL_INTERFACES__MSG__PARAMETER_HPP_
#define RCL_INTERFACES__MSG__PARAMETER_HPP_

#include <string>

#include "rcl_interfaces/msg/parameter_value.hpp"
#include "rosidl_runtime_cpp/traits.hpp"

namespace rcl_interfaces
{
namespace msg
{

struct Parameter
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(Parameter);

  std::string name;
  ParameterValue value;

  bool operator==(const Parameter & o) const {return name == o.name && value == o.value;}
  bool operator!=(const Parameter & o) const {return !(*this == o);}
};

}  // namespace msg
}  // namespace rcl_interfaces

#endif  // RCL_INTERFACES__MSG__PARAMETER_HPP_
