// rcl_interfaces/msg/IntegerRange as a plain struct (stand-in for the generated message).

#ifndef RCL_INTERFACES__MSG__INTEGER_RANGE_HPP_
#define RCL_INTERFACES__MSG__INTEGER_RANGE_HPP_

#include <cstdint>

#include "rosidl_runtime_cpp/traits.hpp"

namespace rcl_interfaces
{
namespace msg
{

struct IntegerRange
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(IntegerRange);

  int64_t from_value = 0;
  int64_t to_value = 0;
  uint64_t step = 0;

  bool operator==(const IntegerRange & o) const
  {
    return from_value == o.from_value && to_value == o.to_value && step == o.step;
  }
  bool operator!=(const IntegerRange & o) const {return !(*this == o);}
};

}  // namespace msg
}  // namespace rcl_interfaces

#endif  // RCL_INTERFACES__MSG__INTEGER_RANGE_HPP_
