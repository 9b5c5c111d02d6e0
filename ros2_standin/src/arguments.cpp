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

// Parsing of ROS command-line arguments and of YAML-typed parameter values.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/standin_arguments.hpp"
#include "rclcpp/exceptions.hpp"
#include "rcutils/logging.h"

namespace rclcpp
{
namespace detail
{

namespace
{

// Flags that route log output (rosout, stdout, external libraries).
bool is_output_routing_flag(const std::string & arg)
{
  // Matches whole arguments only. These flags carry no value, so the parser drops just the one
  // argument and goes on with the next.
  return arg == "--enable-rosout-logs" || arg == "--disable-rosout-logs" ||
         arg == "--enable-stdout-logs" || arg == "--disable-stdout-logs" ||
         arg == "--enable-external-lib-logs" || arg == "--disable-external-lib-logs";
}

// Trims spaces and tabs only, so other whitespace such as a newline stays. Text that is blank or
// empty gives an empty string.
std::string strip(const std::string & text)
{
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) {
    return "";
  }
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Accepts only the listed spellings, so "tRUE" or "y" stays a string. On failure value is left
// untouched.
bool is_yaml_bool(const std::string & text, bool & value)
{
  static const char * const true_words[] = {"true", "True", "TRUE", "yes", "Yes", "YES", "on",
    "On", "ON"};
  static const char * const false_words[] = {"false", "False", "FALSE", "no", "No", "NO", "off",
    "Off", "OFF"};
  for (const char * word : true_words) {
    if (text == word) {
      value = true;
      return true;
    }
  }
  for (const char * word : false_words) {
    if (text == word) {
      value = false;
      return true;
    }
  }
  return false;
}

// Accepts an optional sign, an optional lowercase "0x" prefix and digits in which underscores are
// ignored: "-0x1F" gives -31 and "1_000" gives 1000. The value is written only on success, so a
// false return lets the caller try the next type.
bool is_yaml_int(const std::string & text, int64_t & value)
{
  std::string digits;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (text.compare(i, 2, "0x") == 0) {
    base = 16;
    i += 2;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      continue;
    }
    const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 :
      (c >= '0' && c <= '9');
    if (!ok) {
      return false;
    }
    digits += c;
  }
  // Catches text that held no digit at all, such as "", "+", "_" or "0x".
  if (digits.empty()) {
    return false;
  }
  if (base == 10 && digits.size() > 1 && digits[0] == '0') {
    return false;  // YAML 1.1 reads a leading 0 as octal; leave such text a string
  }
  // strtoull reports overflow only through errno, so it has to be cleared first. The limit then
  // allows a magnitude up to 2^63, one more than the largest int64_t, because the most negative
  // value needs it; the next check takes that extra value away from non-negative numbers.
  errno = 0;
  char * end = nullptr;
  const uint64_t magnitude = std::strtoull(digits.c_str(), &end, base);
  if (errno != 0 || *end != '\0' ||
    magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1U)
  {
    return false;
  }
  if (!negative &&
    magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
  {
    return false;
  }
  // Negating in unsigned arithmetic avoids signed overflow for a magnitude of 2^63, which has no
  // positive int64_t counterpart.
  value = negative ? static_cast<int64_t>(0ULL - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A decimal point is required, so "1e3" is not a float here and ends up as a string, while "5."
// and ".5" both pass. The scan checks the syntax and builds a copy without underscores; value is
// written only on success.
bool is_yaml_float(const std::string & text, double & value)
{
  std::string t = text;
  std::string sign;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    sign = t.substr(0, 1);
    t = t.substr(1);
  }
  if (t == ".inf" || t == ".Inf" || t == ".INF") {
    value = sign == "-" ? -std::numeric_limits<double>::infinity() :
      std::numeric_limits<double>::infinity();
    return true;
  }
  // NaN takes no sign: "-.nan" falls through to the digit scan and is rejected there, as it has no
  // digits.
  if (sign.empty() && (t == ".nan" || t == ".NaN" || t == ".NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // [0-9][0-9_]*.[0-9_]*([eE][-+][0-9]+)? or .[0-9_]+([eE][-+][0-9]+)?
  size_t i = 0;
  std::string cleaned;
  size_t int_digits = 0;
  // An underscore counts only after a first digit, so "_1.5" is rejected, while "1_000.5" is
  // collected as "1000.5".
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || (t[i] == '_' && int_digits > 0))) {
    if (t[i] != '_') {
      cleaned += t[i];
      ++int_digits;
    }
    ++i;
  }
  if (i >= t.size() || t[i] != '.') {
    return false;
  }
  cleaned += t[i++];
  size_t frac_digits = 0;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '_')) {
    if (t[i] != '_') {
      cleaned += t[i];
      ++frac_digits;
    }
    ++i;
  }
  if (int_digits == 0 && frac_digits == 0) {
    return false;
  }
  // Whatever follows the fraction must be an exponent with an explicit sign and at least one
  // digit: "1.5e+3" gives 1500.0, but "1.5e3" is not a float.
  if (i < t.size()) {
    if ((t[i] != 'e' && t[i] != 'E') || i + 2 >= t.size() ||
      (t[i + 1] != '+' && t[i + 1] != '-'))
    {
      return false;
    }
    cleaned += t.substr(i, 2);
    i += 2;
    if (i >= t.size()) {
      return false;
    }
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') {
        return false;
      }
      cleaned += t[i];
    }
  }
  // strtod would stop at an underscore, so it gets the cleaned text, with the sign that was cut
  // off at the start put back.
  value = std::strtod((sign + cleaned).c_str(), nullptr);
  return true;
}

// The length check keeps a lone quote character from counting as both the opening and the closing
// quote.
bool is_quoted(const std::string & text)
{
  return text.size() >= 2 &&
         ((text.front() == '\'' && text.back() == '\'') ||
         (text.front() == '"' && text.back() == '"'));
}

// Splits at commas outside quotes: "1, 'a,b'" gives the items "1" and "'a,b'". The quotes stay on
// the items so that the caller can still tell the string '1' from the integer 1.
std::vector<std::string> split_flow_sequence(const std::string & inner)
{
  std::vector<std::string> items;
  std::string current;
  char quote = 0;
  for (char c : inner) {
    if (quote) {
      current += c;
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      current += c;
    } else if (c == ',') {
      items.push_back(strip(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // Blank input gives no items, but once a comma has been seen the last item is kept even if
  // empty, so "1," gives "1" and "".
  if (!strip(current).empty() || !items.empty()) {
    items.push_back(strip(current));
  }
  return items;
}

enum class ScalarKind {Bool, Int, Double, String};

// Sets only the output that belongs to the returned kind; the others keep the caller's initial
// values, and for String none is written.
ScalarKind classify(const std::string & text, bool & b, int64_t & i, double & d)
{
  if (is_yaml_bool(text, b)) {
    return ScalarKind::Bool;
  }
  if (is_yaml_int(text, i)) {
    return ScalarKind::Int;
  }
  if (is_yaml_float(text, d)) {
    return ScalarKind::Double;
  }
  return ScalarKind::String;
}

// Removes one outer pair of quotes and leaves the inside as it is, with no escape processing.
std::string unquote(const std::string & text)
{
  return is_quoted(text) ? text.substr(1, text.size() - 2) : text;
}

}  // namespace

// Infers the parameter type from the text: a bracketed list becomes an array if its items share
// one type, and anything else is a scalar. With keep_quoted_text, a quoted scalar keeps its
// quotes, an empty list stays text and a plain string is returned unstripped.
rclcpp::ParameterValue
parse_parameter_value(const std::string & raw_text, bool keep_quoted_text)
{
  const std::string text = strip(raw_text);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    const auto items = split_flow_sequence(text.substr(1, text.size() - 2));
    std::vector<bool> bools;
    std::vector<int64_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    bool all_bool = true;
    bool all_int = true;
    bool all_double = true;
    bool all_string = true;
    for (const auto & item : items) {
      bool b = false;
      int64_t i = 0;
      double d = 0.0;
      // Quotes force a string, so "['1', '2']" is a string array although its items look like
      // integers.
      const auto kind = is_quoted(item) ? ScalarKind::String : classify(item, b, i, d);
      all_bool = all_bool && kind == ScalarKind::Bool;
      all_int = all_int && kind == ScalarKind::Int;
      all_double = all_double && kind == ScalarKind::Double;
      all_string = all_string && kind == ScalarKind::String;
      // Every vector gets an entry for each item, with a placeholder where the kind differs. A
      // vector is returned only when its flag shows that all items matched.
      bools.push_back(b);
      ints.push_back(i);
      doubles.push_back(d);
      strings.push_back(unquote(item));
    }
    // Must come before the flag checks: with no items all four flags are still true, and the list
    // would become a bool array.
    if (items.empty()) {
      return keep_quoted_text ? rclcpp::ParameterValue(text) :
             rclcpp::ParameterValue(std::vector<std::string>{});
    }
    if (all_bool) {
      return rclcpp::ParameterValue(bools);
    }
    if (all_int) {
      return rclcpp::ParameterValue(ints);
    }
    if (all_double) {
      return rclcpp::ParameterValue(doubles);
    }
    if (all_string) {
      return rclcpp::ParameterValue(strings);
    }
    // Mixed items are not promoted to a common type: "[1, 2.5]" becomes a single string with that
    // text.
    return rclcpp::ParameterValue(text);
  }
  if (is_quoted(text)) {
    return rclcpp::ParameterValue(keep_quoted_text ? text : unquote(text));
  }
  bool b = false;
  int64_t i = 0;
  double d = 0.0;
  switch (classify(text, b, i, d)) {
    case ScalarKind::Bool:
      return rclcpp::ParameterValue(b);
    case ScalarKind::Int:
      return rclcpp::ParameterValue(i);
    case ScalarKind::Double:
      return rclcpp::ParameterValue(d);
    case ScalarKind::String:
      break;
  }
  return rclcpp::ParameterValue(keep_quoted_text ? raw_text : text);
}

namespace
{

// Splits "[node:]lhs:=rhs"; returns false when there is no ":=".
bool split_rule(
  const std::string & rule, std::string & node, std::string & lhs, std::string & rhs)
{
  // The first ":=" splits the rule, and a node prefix is looked for only to its left, so the right
  // side may hold colons. "talker:rate:=5" gives node "talker", lhs "rate" and rhs "5".
  const auto assign = rule.find(":=");
  if (assign == std::string::npos) {
    return false;
  }
  lhs = rule.substr(0, assign);
  rhs = rule.substr(assign + 2);
  node.clear();
  const auto colon = lhs.find(':');
  if (colon != std::string::npos) {
    node = lhs.substr(0, colon);
    lhs = lhs.substr(colon + 1);
  }
  // An empty name fails the rule, but an empty right side passes; callers that need a value check
  // it themselves, as the remap branch does.
  return !lhs.empty();
}

}  // namespace

// Reads only the arguments between "--ros-args" and "--" or the end of the list, and skips the
// rest; several such sections may occur. Rules are stored in command-line order with duplicates
// kept. A malformed known flag throws at once, whereas unknown arguments are gathered and reported
// together after the loop.
RosArguments
parse_ros_arguments(const std::vector<std::string> & arguments)
{
  RosArguments result;
  std::vector<std::string> unknown;
  bool in_ros_args = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string & arg = arguments[i];
    if (arg == "--ros-args") {
      in_ros_args = true;
      continue;
    }
    if (!in_ros_args) {
      continue;
    }
    if (arg == "--") {
      in_ros_args = false;
      continue;
    }
    // Consumes the value by advancing the loop index, so the main loop won't see it again. A
    // section marker or the end of the list counts as a missing value; other text is accepted even
    // if it starts with a dash.
    auto next_value = [&](const char * what) -> std::string {
        if (i + 1 >= arguments.size() || arguments[i + 1] == "--" ||
          arguments[i + 1] == "--ros-args")
        {
          throw rclcpp::exceptions::RCLInvalidROSArgsError(
                  std::string("failed to parse arguments: argument ") + arg +
                  " must be followed by " + what);
        }
        return arguments[++i];
      };
    if (arg == "-p" || arg == "--param") {
      const std::string rule = next_value("a parameter rule NAME:=VALUE");
      ParameterRule parameter;
      std::string value;
      if (!split_rule(rule, parameter.node, parameter.name, value)) {
        throw rclcpp::exceptions::RCLInvalidROSArgsError(
                "failed to parse arguments: couldn't parse parameter override rule: '" + rule +
                "'");
      }
      parameter.value = parse_parameter_value(value);
      result.parameters.push_back(parameter);
    } else if (arg == "-r" || arg == "--remap") {
      const std::string rule = next_value("a remap rule FROM:=TO");
      RemapRule remap;
      if (!split_rule(rule, remap.node, remap.from, remap.to) || remap.to.empty()) {
        throw rclcpp::exceptions::RCLInvalidROSArgsError(
                "failed to parse arguments: couldn't parse remap rule: '" + rule + "'");
      }
      result.remaps.push_back(remap);
    } else if (arg == "--log-level") {
      const std::string rule = next_value("a log level");
      LogLevelRule level_rule;
      std::string level_text = rule;
      // "talker:=debug" sets the level of logger "talker"; a bare "debug" leaves the rule's logger
      // at its default.
      const auto assign = rule.find(":=");
      if (assign != std::string::npos) {
        level_rule.logger = rule.substr(0, assign);
        level_text = rule.substr(assign + 2);
      }
      int level = 0;
      if (rcutils_logging_severity_level_from_string(
          level_text.c_str(), rcutils_get_default_allocator(), &level) != RCUTILS_RET_OK)
      {
        throw rclcpp::exceptions::RCLInvalidROSArgsError(
                "failed to parse arguments: argument --log-level has an invalid level: '" +
                rule + "'");
      }
      level_rule.level = level;
      result.log_levels.push_back(level_rule);
    } else if (is_output_routing_flag(arg)) {
      // Output routing: this host logs to the console only.
    } else {
      // A value after an unknown flag is also collected, since nothing here tells whether the flag
      // takes one.
      unknown.push_back(arg);
    }
  }
  if (!unknown.empty()) {
    throw rclcpp::exceptions::UnknownROSArgsError(std::move(unknown));
  }
  return result;
}

}  // namespace detail
}  // namespace rclcpp
