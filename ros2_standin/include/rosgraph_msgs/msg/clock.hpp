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
