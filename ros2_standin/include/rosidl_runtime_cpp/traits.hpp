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

// Type traits of the message structs of this host's ROS 2 stand-in: the type names that
// rosidl_generator_traits gives real messages, and the YAML printing helpers that the
// message headers use for their to_yaml functions.

#ifndef ROSIDL_RUNTIME_CPP__TRAITS_HPP_
#define ROSIDL_RUNTIME_CPP__TRAITS_HPP_

#include <cstddef>
#include <memory>
#include <sstream>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace rosidl_generator_traits
{

template<typename T>
inline const char * data_type();

template<typename T>
inline const char * name();

template<typename T>
struct is_message : std::false_type {};

}  // namespace rosidl_generator_traits

namespace rosidl_runtime_cpp_standin
{

inline void indent(std::ostream & out, size_t indentation)
{
  for (size_t i = 0; i < indentation; ++i) {
    out << ' ';
  }
}

/// Formats a double as Python's repr() does (shortest text that reads back the same value,
/// "25.0" rather than "25"), which is how the ros2 command line prints doubles.
inline std::string python_float_repr(double value)
{
  if (value != value) {
    return "nan";
  }
  if (value == HUGE_VAL) {
    return "inf";
  }
  if (value == -HUGE_VAL) {
    return "-inf";
  }
  char buf[64];
  int precision = 1;
  for (; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof(buf), "%.*e", precision - 1, value);
    if (std::strtod(buf, nullptr) == value) {
      break;
    }
  }
  // buf holds d.ddde[+-]XX with the shortest digits; rebuild it in Python's layout.
  std::string text(buf);
  const auto e_pos = text.find('e');
  const int exponent = std::atoi(text.c_str() + e_pos + 1);
  std::string mantissa = text.substr(0, e_pos);
  const bool negative = mantissa[0] == '-';
  if (negative) {
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') {
      digits += c;
    }
  }
  std::string result;
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      result = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
      result = digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      result = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
        digits.substr(static_cast<size_t>(exponent) + 1);
    }
  } else {
    result = digits.substr(0, 1);
    if (digits.size() > 1) {
      result += "." + digits.substr(1);
    }
    char exp_buf[16];
    std::snprintf(
      exp_buf, sizeof(exp_buf), "e%c%02d", exponent < 0 ? '-' : '+',
      std::abs(exponent));
    result += exp_buf;
  }
  return negative ? "-" + result : result;
}

/// True when YAML would read the text as something other than a string.
inline bool yaml_needs_quotes(const std::string & value)
{
  if (value.empty() || value.front() == ' ' || value.back() == ' ') {
    return true;
  }
  static const char * const special_words[] = {
    "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes", "YES", "no", "No", "NO",
    "on", "On", "ON", "off", "Off", "OFF", "null", "Null", "NULL", "~", ".inf", ".nan"};
  for (const char * word : special_words) {
    if (value == word) {
      return true;
    }
  }
  if (std::string("-?:,[]{}#&*!|>'\"%@`").find(value.front()) != std::string::npos) {
    return true;
  }
  if (value.find(": ") != std::string::npos || value.find(" #") != std::string::npos) {
    return true;
  }
  char * end = nullptr;
  std::strtod(value.c_str(), &end);
  return end != value.c_str() && *end == '\0';
}

inline void yaml_value(std::ostream & out, const std::string & value)
{
  if (!yaml_needs_quotes(value)) {
    out << value;
    return;
  }
  out << '\'';
  for (char c : value) {
    if (c == '\'') {
      out << "''";
    } else {
      out << c;
    }
  }
  out << '\'';
}

inline void yaml_value(std::ostream & out, bool value) {out << (value ? "true" : "false");}

inline void yaml_value(std::ostream & out, double value)
{
  out << python_float_repr(value);
}

template<typename T>
inline typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value>::type
yaml_value(std::ostream & out, T value)
{
  if (std::is_signed<T>::value) {
    out << static_cast<int64_t>(value);
  } else {
    out << static_cast<uint64_t>(value);
  }
}

template<typename T>
inline void yaml_field(std::ostream & out, size_t indentation, const char * name, const T & value)
{
  indent(out, indentation);
  out << name << ": ";
  yaml_value(out, value);
  out << "\n";
}

/// A sequence field; with no_arr it is summarised as `ros2 topic echo --no-arr` does.
template<typename T>
inline void yaml_sequence(
  std::ostream & out, size_t indentation, const char * name, const std::vector<T> & values,
  const char * element_type, bool no_arr)
{
  indent(out, indentation);
  out << name << ":";
  if (no_arr) {
    out << " '<sequence type: " << element_type << ", length: " << values.size() << ">'\n";
    return;
  }
  if (values.empty()) {
    out << " []\n";
    return;
  }
  out << "\n";
  for (const auto & v : values) {
    indent(out, indentation);
    out << "- ";
    yaml_value(out, v);
    out << "\n";
  }
}

}  // namespace rosidl_runtime_cpp_standin

/// The pointer aliases that every generated message struct carries.
#define ROSIDL_STANDIN_MESSAGE_ALIASES(Type) \
  using SharedPtr = std::shared_ptr<Type>; \
  using ConstSharedPtr = std::shared_ptr<const Type>; \
  using UniquePtr = std::unique_ptr<Type>; \
  using ConstUniquePtr = std::unique_ptr<const Type>; \
  using WeakPtr = std::weak_ptr<Type>; \
  using ConstWeakPtr = std::weak_ptr<const Type>

/// Type names and the to_yaml entry points of one message type.
#define ROSIDL_STANDIN_MESSAGE_TRAITS(Pkg, Type) \
  namespace Pkg {namespace msg { \
  inline std::string to_yaml(const Type & msg, bool use_flow_style = false) \
  { \
    (void)use_flow_style; \
    std::ostringstream out; \
    to_block_style_yaml(msg, out); \
    return out.str(); \
  } \
  }} \
  namespace rosidl_generator_traits { \
  template<> inline const char * data_type<Pkg::msg::Type>() {return #Pkg "::msg::" #Type;} \
  template<> inline const char * name<Pkg::msg::Type>() {return #Pkg "/msg/" #Type;} \
  template<> \
  struct is_message<Pkg::msg::Type>: std::true_type {}; \
  }

#endif  // ROSIDL_RUNTIME_CPP__TRAITS_HPP_
