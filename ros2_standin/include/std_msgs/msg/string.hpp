// std_msgs/msg/String as a plain struct (stand-in for the generated message).

#ifndef STD_MSGS__MSG__STRING_HPP_
#define STD_MSGS__MSG__STRING_HPP_

#include <ostream>
#include <string>

#include "rosidl_runtime_cpp/traits.hpp"

namespace std_msgs
{
namespace msg
{

struct String
{
  ROSIDL_STANDIN_MESSAGE_ALIASES(String);

  std::string data;

  bool operator==(const String & other) const {return data == other.data;}
  bool operator!=(const String & other) const {return !(*this == other);}
};

inline void to_block_style_yaml(
  const String & msg, std::ostream & out, size_t indentation = 0, bool no_arr = false)
{
  (void)no_arr;
  rosidl_runtime_cpp_standin::yaml_field(out, indentation, "data", msg.data);
}

}  // namespace msg
}  // namespace std_msgs

ROSIDL_STANDIN_MESSAGE_TRAITS(std_msgs, String)

#endif  // STD_MSGS__MSG__STRING_HPP_
