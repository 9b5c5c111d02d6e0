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
