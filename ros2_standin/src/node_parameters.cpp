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

// Parameters of a node: declaration, typed sets, on-set callbacks, one recursive lock.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rclcpp/exceptions.hpp"
#include "rclcpp/node_interfaces/node_parameters.hpp"

namespace rclcpp
{
namespace node_interfaces
{

namespace
{

/// Refuses declarations, sets and callback changes while an on-set callback runs.
class ParameterMutationRecursionGuard
{
public:
  // Takes a reference to the owner's flag. The recursive mutex lets the same thread enter again,
  // so the lock alone would not stop a callback from setting parameters; this flag does. Create
  // the guard only once the mutex is held.
  explicit ParameterMutationRecursionGuard(bool & allow_mod)
  : allow_modification_(allow_mod)
  {
    // When this throws, the object was never constructed and its destructor does not run, so the
    // flag stays false until the outer guard ends.
    if (!allow_modification_) {
      throw rclcpp::exceptions::ParameterModifiedInCallbackException(
              "cannot set or declare a parameter, or change the callback from within set callback");
    }
    allow_modification_ = false;
  }

  // Also runs when an exception unwinds the guarded method, so a failed set or declaration does
  // not leave later changes blocked.
  ~ParameterMutationRecursionGuard()
  {
    allow_modification_ = true;
  }

private:
  // Must be a reference: a copy would be invisible to a nested call, which builds its own guard on
  // the same flag.
  bool & allow_modification_;
};

// Takes no lock itself, so callers must already hold the node's mutex.
bool
lockless_has_parameter(
  const std::map<std::string, ParameterInfo> & parameters, const std::string & name)
{
  return parameters.find(name) != parameters.end();
}

// see https://en.cppreference.com/w/cpp/types/numeric_limits/epsilon
bool
are_doubles_equal(double x, double y, double ulp = 100.0)
{
  // The tolerance grows with the size of the operands. For x and y near 1.0 it is about 2.2e-16 *
  // 2 * 100 = 4.4e-14. Using <= lets 0.0 compare equal to 0.0, where the tolerance is zero.
  return std::abs(x - y) <= std::numeric_limits<double>::epsilon() * std::abs(x + y) * ulp;
}

std::string
format_range_reason(const std::string & name, const char * range_type)
{
  std::ostringstream ss;
  ss << "Parameter {" << name << "} doesn't comply with " << range_type << " range.";
  return ss.str();
}

// Applies a range only when the value has the matching type, so an integer range says nothing
// about a double held by a dynamically typed parameter. A descriptor without ranges accepts the
// value. Failure is reported in the result, not thrown.
rcl_interfaces::msg::SetParametersResult
check_parameter_value_in_range(
  const rcl_interfaces::msg::ParameterDescriptor & descriptor,
  const rclcpp::ParameterValue & value)
{
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  if (!descriptor.integer_range.empty() && value.get_type() == rclcpp::PARAMETER_INTEGER) {
    int64_t v = value.get<int64_t>();
    // Only the first range entry is consulted.
    auto integer_range = descriptor.integer_range.at(0);
    // Both ends are accepted before the step is looked at, so the upper end need not lie on a
    // step. With range 0 to 10 and step 3, 10 passes although 10 % 3 is 1.
    if (v == integer_range.from_value || v == integer_range.to_value) {
      return result;
    }
    if ((v < integer_range.from_value) || (v > integer_range.to_value)) {
      result.successful = false;
      result.reason = format_range_reason(descriptor.name, "integer");
      return result;
    }
    // A zero step means each integer inside the range is allowed; returning here also keeps the
    // modulo below from dividing by zero.
    if (integer_range.step == 0) {
      return result;
    }
    // Steps are counted from from_value, not from zero. With from_value 2 and step 3, 8 passes
    // because (8 - 2) % 3 is 0, while 9 leaves 1 and is refused.
    if (((v - integer_range.from_value) % static_cast<int64_t>(integer_range.step)) == 0) {
      return result;
    }
    result.successful = false;
    result.reason = format_range_reason(descriptor.name, "integer");
    return result;
  }

  if (!descriptor.floating_point_range.empty() && value.get_type() == rclcpp::PARAMETER_DOUBLE) {
    double v = value.get<double>();
    auto fp_range = descriptor.floating_point_range.at(0);
    // The ends are compared with tolerance before the strict bounds check, so a value that misses
    // a bound only by rounding error is still accepted.
    if (are_doubles_equal(v, fp_range.from_value) || are_doubles_equal(v, fp_range.to_value)) {
      return result;
    }
    if ((v < fp_range.from_value) || (v > fp_range.to_value)) {
      result.successful = false;
      result.reason = format_range_reason(descriptor.name, "floating point");
      return result;
    }
    // A zero step allows the whole continuous interval and avoids the division below.
    if (fp_range.step == 0.0) {
      return result;
    }
    // Finds the nearest step, then compares with tolerance, since decimal steps are rarely exact
    // in binary. With from_value 0.0 and step 0.1, 0.3 rounds to step 3 and matches 3 * 0.1 within
    // tolerance; 0.35 is about 0.05 from its nearest step and is refused.
    double rounded_div = std::round((v - fp_range.from_value) / fp_range.step);
    if (are_doubles_equal(v, fp_range.from_value + rounded_div * fp_range.step)) {
      return result;
    }
    result.successful = false;
    result.reason = format_range_reason(descriptor.name, "floating point");
    return result;
  }
  return result;
}

std::string
format_type_reason(
  const std::string & name, const std::string & old_type, const std::string & new_type)
{
  std::ostringstream ss;
  // A condition later depends on this message starting with "Wrong parameter type",
  // check `declare_parameter` if you modify this!
  ss << "Wrong parameter type, parameter {" << name << "} is of type {" << old_type <<
    "}, setting it to {" << new_type << "} is not allowed.";
  return ss.str();
}

// Return true if parameter values comply with the descriptors in parameter_infos.
rcl_interfaces::msg::SetParametersResult
check_parameters(
  std::map<std::string, ParameterInfo> & parameter_infos,
  const std::vector<rclcpp::Parameter> & parameters,
  bool allow_undeclared)
{
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  // Stops at the first parameter that fails, so the reason describes that one only. An empty list
  // succeeds.
  for (const rclcpp::Parameter & parameter : parameters) {
    std::string name = parameter.get_name();
    // A copy, so the name filled in below and the dynamic typing flag do not reach the stored
    // descriptors.
    rcl_interfaces::msg::ParameterDescriptor descriptor;
    if (allow_undeclared) {
      auto it = parameter_infos.find(name);
      if (it != parameter_infos.cend()) {
        descriptor = it->second.descriptor;
      } else {
        // implicitly declared parameters are dynamically typed!
        descriptor.dynamic_typing = true;
      }
    } else {
      // operator[] would insert an empty entry for an unknown name. Callers that pass
      // allow_undeclared as false have already made sure the name is in the map.
      descriptor = parameter_infos[name].descriptor;
    }
    // The range check takes the name for its message from the descriptor, which may have been
    // passed in without one.
    if (descriptor.name.empty()) {
      descriptor.name = name;
    }
    const auto new_type = parameter.get_type();
    const auto specified_type = static_cast<rclcpp::ParameterType>(descriptor.type);
    // A statically typed parameter accepts its declared type and nothing else: one declared as an
    // integer refuses a double, and also refuses PARAMETER_NOT_SET, so it cannot be cleared
    // through a set.
    result.successful = descriptor.dynamic_typing || specified_type == new_type;
    if (!result.successful) {
      result.reason = format_type_reason(
        name, rclcpp::to_string(specified_type), rclcpp::to_string(new_type));
      return result;
    }
    result = check_parameter_value_in_range(descriptor, parameter.get_parameter_value());
    if (!result.successful) {
      return result;
    }
  }
  return result;
}

using OnSetCallbacksHandleContainer = NodeParameters::OnSetCallbacksHandleContainer;

// Runs the callbacks in container order and stops at the first refusal, so later ones may not see
// the proposed values. With no live callbacks the result is success. Each callback receives the
// complete list of parameters, not one at a time.
rcl_interfaces::msg::SetParametersResult
call_on_set_parameters_callbacks(
  const std::vector<rclcpp::Parameter> & parameters,
  OnSetCallbacksHandleContainer & callback_container)
{
  rcl_interfaces::msg::SetParametersResult result;
  result.successful = true;
  auto it = callback_container.begin();
  while (it != callback_container.end()) {
    // The container does not keep handles alive. Locking yields a shared pointer that holds the
    // handle for the duration of its callback, even if its owner releases it meanwhile.
    auto shared_handle = it->lock();
    if (nullptr != shared_handle) {
      result = shared_handle->callback(parameters);
      if (!result.successful) {
        return result;
      }
      it++;
    } else {
      // The handle's owner has let go of it, so the entry is dropped here. erase returns the next
      // element, which is why the iterator is not advanced in this branch.
      it = callback_container.erase(it);
    }
  }
  return result;
}

// Works in three phases: descriptor checks, callbacks, then writes. Nothing is written until the
// first two have passed for the whole list, and callbacks are only asked about values that already
// fit their descriptors.
rcl_interfaces::msg::SetParametersResult
set_parameters_atomically_common(
  const std::vector<rclcpp::Parameter> & parameters,
  std::map<std::string, ParameterInfo> & parameter_infos,
  OnSetCallbacksHandleContainer & callback_container,
  bool allow_undeclared = false)
{
  // Check if the value being set complies with the descriptor.
  rcl_interfaces::msg::SetParametersResult result = check_parameters(
    parameter_infos, parameters, allow_undeclared);
  if (!result.successful) {
    return result;
  }
  // Call the user callbacks to see if the new value(s) are allowed.
  result = call_on_set_parameters_callbacks(parameters, callback_container);
  // A callback's refusal returns with its own reason, before a value has been written.
  if (!result.successful) {
    return result;
  }
  // If accepted, actually set the values.
  for (size_t i = 0; i < parameters.size(); ++i) {
    // Values are stored in list order, so if a name occurs twice the later value stays.
    const std::string & name = parameters[i].get_name();
    parameter_infos[name].descriptor.name = parameters[i].get_name();
    // Keeps the descriptor's type in step with the value, which matters for dynamically typed
    // parameters whose type may change on a set.
    parameter_infos[name].descriptor.type = parameters[i].get_type();
    parameter_infos[name].value = parameters[i].get_parameter_value();
  }
  return result;
}

// Builds the parameter in a private one-entry map and copies it to parameters_out only on success,
// so a refused declaration leaves the output map as it was. It reports refusal in the result and
// leaves throwing to its caller.
rcl_interfaces::msg::SetParametersResult
declare_parameter_common(
  const std::string & name,
  const rclcpp::ParameterValue & default_value,
  const rcl_interfaces::msg::ParameterDescriptor & parameter_descriptor,
  std::map<std::string, ParameterInfo> & parameters_out,
  const std::map<std::string, rclcpp::ParameterValue> & overrides,
  OnSetCallbacksHandleContainer & callback_container,
  bool ignore_override = false)
{
  std::map<std::string, ParameterInfo> parameter_infos {{name, ParameterInfo()}};
  parameter_infos.at(name).descriptor = parameter_descriptor;

  // Use the value from the overrides if available, otherwise use the default.
  const rclcpp::ParameterValue * initial_value = &default_value;
  auto overrides_it = overrides.find(name);
  // An override replaces the default before validation, so it must pass the same type, range and
  // callback checks. If the default is 5 and the override is 7, only 7 is checked.
  if (!ignore_override && overrides_it != overrides.end()) {
    initial_value = &overrides_it->second;
  }

  // If there is no initial value, then skip initialization
  if (initial_value->get_type() == rclcpp::PARAMETER_NOT_SET) {
    // Add declared parameters to storage (without a value)
    parameter_infos[name].descriptor.name = name;
    // Without a value, a dynamically typed parameter has no type yet, whereas a static one keeps
    // its declared type so that later sets can be checked against it.
    if (parameter_descriptor.dynamic_typing) {
      parameter_infos[name].descriptor.type = rclcpp::PARAMETER_NOT_SET;
    } else {
      parameter_infos[name].descriptor.type = parameter_descriptor.type;
    }
    parameters_out[name] = parameter_infos.at(name);
    rcl_interfaces::msg::SetParametersResult result;
    result.successful = true;
    // Returns before the callbacks are consulted, since there is no value for them to judge.
    return result;
  }

  // Check with the user's callbacks to see if the initial value can be set.
  std::vector<rclcpp::Parameter> parameter_wrappers {rclcpp::Parameter(name, *initial_value)};
  // This function also takes care of default vs initial value.
  auto result = set_parameters_atomically_common(
    parameter_wrappers, parameter_infos, callback_container);
  if (!result.successful) {
    return result;
  }

  // Add declared parameters to storage.
  parameters_out[name] = parameter_infos.at(name);
  return result;
}

// Shared by both declare_parameter overloads, which must hold the mutex and the guard. Resolves
// the static type, declares the parameter, and turns a refusal into an exception.
const rclcpp::ParameterValue &
declare_parameter_helper(
  const std::string & name,
  rclcpp::ParameterType type,
  const rclcpp::ParameterValue & default_value,
  rcl_interfaces::msg::ParameterDescriptor parameter_descriptor,
  bool ignore_override,
  std::map<std::string, ParameterInfo> & parameters,
  const std::map<std::string, rclcpp::ParameterValue> & overrides,
  OnSetCallbacksHandleContainer & callback_container)
{
  if (name.empty()) {
    throw rclcpp::exceptions::InvalidParametersException("parameter name must not be empty");
  }

  // Error if this parameter has already been declared and is different
  if (lockless_has_parameter(parameters, name)) {
    throw rclcpp::exceptions::ParameterAlreadyDeclaredException(
            "parameter '" + name + "' has already been declared");
  }

  if (!parameter_descriptor.dynamic_typing) {
    // The overload without a type argument lands here and takes the type from the default value: a
    // default of 5 makes an integer parameter, and an override holding a string is then refused.
    if (rclcpp::PARAMETER_NOT_SET == type) {
      type = default_value.get_type();
    }
    // Neither the caller nor the default supplied a type, so there is nothing to check later sets
    // against.
    if (rclcpp::PARAMETER_NOT_SET == type) {
      throw rclcpp::exceptions::InvalidParameterTypeException{
              name,
              "cannot declare a statically typed parameter with an uninitialized value"
      };
    }
    // Replaces whatever type the caller's descriptor held; the deduced or requested type is the
    // one enforced.
    parameter_descriptor.type = static_cast<uint8_t>(type);
  }

  auto result = declare_parameter_common(
    name, default_value, parameter_descriptor, parameters, overrides, callback_container,
    ignore_override);

  // If it failed to be set, then throw an exception.
  if (!result.successful) {
    // The result carries only text, so the kind of failure is recognised by how the reason starts.
    // sizeof counts the terminating null, hence the minus one: 21 - 1 = 20 characters are
    // compared. The wording must match format_type_reason.
    constexpr const char type_error_msg_start[] = "Wrong parameter type";
    if (
      0u == std::strncmp(
        result.reason.c_str(), type_error_msg_start, sizeof(type_error_msg_start) - 1))
    {
      throw rclcpp::exceptions::InvalidParameterTypeException(name, result.reason);
    }
    throw rclcpp::exceptions::InvalidParameterValueException(
            "parameter '" + name + "' could not be set: " + result.reason);
  }

  return parameters.at(name).value;
}

}  // namespace

NodeParameters::NodeParameters(
  const std::map<std::string, rclcpp::ParameterValue> & parameter_overrides,
  bool allow_undeclared_parameters,
  bool automatically_declare_parameters_from_overrides)
: parameter_overrides_(parameter_overrides),
  allow_undeclared_(allow_undeclared_parameters)
{
  // Declares the overrides up front as dynamically typed parameters, since no declaration has
  // fixed their types. The value passed is already the override, so ignore_override is true.
  if (automatically_declare_parameters_from_overrides) {
    rcl_interfaces::msg::ParameterDescriptor descriptor;
    descriptor.dynamic_typing = true;
    for (const auto & pair : parameter_overrides_) {
      if (!has_parameter(pair.first)) {
        declare_parameter(pair.first, pair.second, descriptor, true);
      }
    }
  }
}

NodeParameters::~NodeParameters() {}

const rclcpp::ParameterValue &
NodeParameters::declare_parameter(
  const std::string & name,
  const rclcpp::ParameterValue & default_value,
  const rcl_interfaces::msg::ParameterDescriptor & parameter_descriptor,
  bool ignore_override)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Declared after the lock so that it is destroyed first: the flag is reset while the mutex is
  // still held.
  ParameterMutationRecursionGuard guard(parameter_modification_enabled_);

  return declare_parameter_helper(
    name, rclcpp::PARAMETER_NOT_SET, default_value, parameter_descriptor, ignore_override,
    parameters_, parameter_overrides_, on_parameters_set_callback_container_);
}

// Declares by type with no default. If no override exists, the parameter is declared but has no
// value, and reading it with the throwing get_parameter fails until it is set, unless undeclared
// parameters are allowed.
const rclcpp::ParameterValue &
NodeParameters::declare_parameter(
  const std::string & name,
  rclcpp::ParameterType type,
  const rcl_interfaces::msg::ParameterDescriptor & parameter_descriptor,
  bool ignore_override)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ParameterMutationRecursionGuard guard(parameter_modification_enabled_);

  // An unset type would make the helper fall back on the type of the default, which is empty in
  // this overload.
  if (rclcpp::PARAMETER_NOT_SET == type) {
    throw std::invalid_argument{
            "declare_parameter(): the provided parameter type cannot be rclcpp::PARAMETER_NOT_SET"};
  }

  // A fixed type and dynamic typing contradict each other, so the combination is refused instead
  // of letting one win.
  if (parameter_descriptor.dynamic_typing == true) {
    throw std::invalid_argument{
            "declare_parameter(): cannot declare parameter of specific type and pass descriptor"
            "with `dynamic_typing=true`"};
  }

  return declare_parameter_helper(
    name, type, rclcpp::ParameterValue{}, parameter_descriptor, ignore_override,
    parameters_, parameter_overrides_, on_parameters_set_callback_container_);
}

// Only a parameter that is declared, writable and dynamically typed can be removed. The checks run
// in that order, and each throws its own exception without changing the map.
void
NodeParameters::undeclare_parameter(const std::string & name)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ParameterMutationRecursionGuard guard(parameter_modification_enabled_);

  auto parameter_info = parameters_.find(name);
  if (parameter_info == parameters_.end()) {
    throw rclcpp::exceptions::ParameterNotDeclaredException(
            "cannot undeclare parameter '" + name + "' which has not yet been declared");
  }
  if (parameter_info->second.descriptor.read_only) {
    throw rclcpp::exceptions::ParameterImmutableException(
            "cannot undeclare parameter '" + name + "' because it is read-only");
  }
  if (!parameter_info->second.descriptor.dynamic_typing) {
    throw rclcpp::exceptions::InvalidParameterTypeException{
            name, "cannot undeclare an statically typed parameter"};
  }
  parameters_.erase(parameter_info);
}

bool
NodeParameters::has_parameter(const std::string & name) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return lockless_has_parameter(parameters_, name);
}

// Sets each parameter as a separate transaction, so one refusal does not stop the rest and results
// line up with the input by index. The mutex is not held between items. An exception, such as for
// an undeclared name, ends the call while earlier items stay set.
std::vector<rcl_interfaces::msg::SetParametersResult>
NodeParameters::set_parameters(const std::vector<rclcpp::Parameter> & parameters)
{
  std::vector<rcl_interfaces::msg::SetParametersResult> results;
  results.reserve(parameters.size());
  for (const auto & p : parameters) {
    auto result = set_parameters_atomically({{p}});
    results.push_back(result);
  }
  return results;
}

// Applies the whole list or nothing: changes are made on a copy of the parameters, which replaces
// parameters_ only after checks and callbacks succeed. Refusals come back in the result, while
// empty or undeclared names throw.
rcl_interfaces::msg::SetParametersResult
NodeParameters::set_parameters_atomically(const std::vector<rclcpp::Parameter> & parameters)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ParameterMutationRecursionGuard guard(parameter_modification_enabled_);

  rcl_interfaces::msg::SetParametersResult result;

  // Check if any of the parameters are read-only, or if any parameters are not declared.
  std::vector<const rclcpp::Parameter *> parameters_to_be_declared;
  for (const auto & parameter : parameters) {
    const std::string & name = parameter.get_name();
    if (name.empty()) {
      throw rclcpp::exceptions::InvalidParametersException("parameter name must not be empty");
    }
    auto parameter_info = parameters_.find(name);
    if (parameter_info == parameters_.end()) {
      if (allow_undeclared_) {
        // Stores pointers into the caller's list, which outlives this call.
        parameters_to_be_declared.push_back(&parameter);
        continue;
      } else {
        throw rclcpp::exceptions::ParameterNotDeclaredException(
                "parameter '" + name + "' cannot be set because it was not declared");
      }
    }
    // A single read-only parameter refuses the whole list, before the callbacks run.
    if (parameter_info->second.descriptor.read_only) {
      result.successful = false;
      result.reason = "parameter '" + name + "' cannot be set because it is read-only";
      return result;
    }
  }

  // Declare parameters into a temporary "staging area", in case one of the declares fail.
  std::map<std::string, ParameterInfo> staged_parameter_changes;
  // Staging uses no callbacks, so the user's callbacks run once, in the final pass, with the full
  // list instead of separately for each implicit declaration.
  OnSetCallbacksHandleContainer empty_callback_container;
  rcl_interfaces::msg::ParameterDescriptor descriptor;
  // Implicitly declared parameters may change type later. The final argument in the call below
  // makes the value being set win over a stored override of the same name.
  descriptor.dynamic_typing = true;
  for (auto parameter_to_be_declared : parameters_to_be_declared) {
    result = declare_parameter_common(
      parameter_to_be_declared->get_name(),
      parameter_to_be_declared->get_parameter_value(),
      descriptor,
      staged_parameter_changes,
      parameter_overrides_,
      empty_callback_container,
      true);
    if (!result.successful) {
      return result;
    }
  }

  // Collect parameters who will have had their type changed to PARAMETER_NOT_SET so they can
  // later be implicitly undeclared.
  std::vector<const rclcpp::Parameter *> parameters_to_be_undeclared;
  // Must happen before parameters_ is replaced: afterwards the stored value would already be
  // PARAMETER_NOT_SET, and the test for a previous value would fail.
  for (const auto & parameter : parameters) {
    if (rclcpp::PARAMETER_NOT_SET == parameter.get_type()) {
      auto it = parameters_.find(parameter.get_name());
      if (it != parameters_.end() && rclcpp::PARAMETER_NOT_SET != it->second.value.get_type()) {
        parameters_to_be_undeclared.push_back(&parameter);
      }
    }
  }

  // Set all of the parameters including the ones declared implicitly above.
  std::map<std::string, ParameterInfo> working = parameters_;
  // Adds the implicit declarations to the copy, so a later refusal discards them together with the
  // new values.
  for (const auto & kv_pair : staged_parameter_changes) {
    working[kv_pair.first] = kv_pair.second;
  }
  result = set_parameters_atomically_common(
    parameters, working, on_parameters_set_callback_container_, allow_undeclared_);
  if (!result.successful) {
    return result;
  }
  parameters_ = std::move(working);

  // Undeclare parameters that need to be.
  for (auto parameter_to_undeclare : parameters_to_be_undeclared) {
    auto it = parameters_.find(parameter_to_undeclare->get_name());
    // The list may name the same parameter twice, in which case the second lookup finds nothing to
    // erase.
    if (it != parameters_.end()) {
      parameters_.erase(it);
    }
  }

  // Runs after the change is in place, but still under the mutex and the guard. The hook can
  // therefore read parameters on this thread, while setting or declaring one throws. It receives
  // the list as passed in, including parameters just undeclared.
  if (post_set_hook_) {
    post_set_hook_(parameters);
  }
  return result;
}

std::vector<rclcpp::Parameter>
NodeParameters::get_parameters(const std::vector<std::string> & names) const
{
  // Held across the loop so that the values belong to one consistent state. get_parameter locks
  // again on the same thread, which needs the recursive mutex.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<rclcpp::Parameter> results;
  results.reserve(names.size());
  for (auto & name : names) {
    results.emplace_back(this->get_parameter(name));
  }
  return results;
}

rclcpp::Parameter
NodeParameters::get_parameter(const std::string & name) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);

  auto param_iter = parameters_.find(name);
  // A dynamically typed parameter counts as readable even when it has no value, because being
  // unset is a valid state for it. A static one must have a value.
  if (
    parameters_.end() != param_iter &&
    (param_iter->second.value.get_type() != rclcpp::ParameterType::PARAMETER_NOT_SET ||
    param_iter->second.descriptor.dynamic_typing))
  {
    return rclcpp::Parameter{name, param_iter->second.value};
  } else if (this->allow_undeclared_) {
    // Covers both an unknown name and a static parameter without a value; the returned parameter
    // is empty and does not carry the requested name.
    return rclcpp::Parameter{};
  } else if (parameters_.end() == param_iter) {
    throw rclcpp::exceptions::ParameterNotDeclaredException(name);
  } else {
    // Reached only for a declared static parameter that has not yet been given a value.
    throw rclcpp::exceptions::ParameterUninitializedException(name);
  }
}

// The non-throwing variant: returns false for unknown names and for parameters without a value,
// even dynamically typed ones, and then leaves the output argument untouched.
bool
NodeParameters::get_parameter(const std::string & name, rclcpp::Parameter & parameter) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);

  auto param_iter = parameters_.find(name);
  if (
    parameters_.end() != param_iter &&
    param_iter->second.value.get_type() != rclcpp::ParameterType::PARAMETER_NOT_SET)
  {
    parameter = {name, param_iter->second.value};
    return true;
  } else {
    return false;
  }
}

bool
NodeParameters::get_parameters_by_prefix(
  const std::string & prefix,
  std::map<std::string, rclcpp::Parameter> & parameters) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);

  // The dot keeps a prefix from matching part of a longer name: "cam" finds "cam.gain" and stores
  // it under the key "gain", but skips "camera.gain". An empty prefix gets no dot and matches
  // names from their first character, keeping them whole.
  std::string prefix_with_dot = prefix.empty() ? prefix : prefix + ".";
  // Stays false if nothing matches. Entries already in the output map are not cleared, though a
  // matching key is overwritten.
  bool ret = false;
  for (const auto & param : parameters_) {
    if (param.first.find(prefix_with_dot) == 0 && param.first.length() > prefix_with_dot.length()) {
      // Found one!
      parameters[param.first.substr(prefix_with_dot.length())] = rclcpp::Parameter(param.second);
      ret = true;
    }
  }
  return ret;
}

// Results follow the order of the requested names. One unknown name throws and discards the
// results so far, unless undeclared parameters are allowed.
std::vector<rcl_interfaces::msg::ParameterDescriptor>
NodeParameters::describe_parameters(const std::vector<std::string> & names) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<rcl_interfaces::msg::ParameterDescriptor> results;
  results.reserve(names.size());
  for (const auto & name : names) {
    auto it = parameters_.find(name);
    if (it != parameters_.cend()) {
      results.push_back(it->second.descriptor);
    } else if (allow_undeclared_) {
      // parameter not found, but undeclared allowed, so return empty
      rcl_interfaces::msg::ParameterDescriptor default_description;
      default_description.name = name;
      results.push_back(default_description);
    } else {
      throw rclcpp::exceptions::ParameterNotDeclaredException(name);
    }
  }
  return results;
}

std::vector<uint8_t>
NodeParameters::get_parameter_types(const std::vector<std::string> & names) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<uint8_t> results;
  results.reserve(names.size());
  for (const auto & name : names) {
    auto it = parameters_.find(name);
    if (it != parameters_.cend()) {
      // Reports the type of the current value, not the declared one, so an integer parameter
      // declared without a value is reported as PARAMETER_NOT_SET.
      results.push_back(it->second.value.get_type());
    } else if (allow_undeclared_) {
      results.push_back(rcl_interfaces::msg::ParameterType::PARAMETER_NOT_SET);
    } else {
      throw rclcpp::exceptions::ParameterNotDeclaredException(name);
    }
  }
  return results;
}

// The container does not own the handle, so the caller must keep the returned pointer. Once it is
// released, the callback is no longer called and its entry is removed when a later set or
// declaration reaches it.
OnSetParametersCallbackHandle::SharedPtr
NodeParameters::add_on_set_parameters_callback(OnParametersSetCallbackType callback)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ParameterMutationRecursionGuard guard(parameter_modification_enabled_);

  auto handle = std::make_shared<OnSetParametersCallbackHandle>();
  handle->callback = callback;
  // the last callback registered is executed first.
  on_parameters_set_callback_container_.emplace_front(handle);
  return handle;
}

// Refused while a callback is running, because erasing an entry then could invalidate the iterator
// that walks the container.
void
NodeParameters::remove_on_set_parameters_callback(
  const OnSetParametersCallbackHandle * const handle)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ParameterMutationRecursionGuard guard(parameter_modification_enabled_);

  auto it = std::find_if(
    on_parameters_set_callback_container_.begin(),
    on_parameters_set_callback_container_.end(),
    [handle](const auto & weak_handle) {
      // Matches by handle address. An expired entry locks to null and so does not match a live
      // handle.
      return handle == weak_handle.lock().get();
    });
  if (it != on_parameters_set_callback_container_.end()) {
    on_parameters_set_callback_container_.erase(it);
  } else {
    throw std::runtime_error("Callback doesn't exist");
  }
}

const std::map<std::string, rclcpp::ParameterValue> &
NodeParameters::get_parameter_overrides() const
{
  // Needs no lock here: the map is filled by the constructor, and the other methods only read it.
  return parameter_overrides_;
}

void
NodeParameters::standin_set_post_set_hook(
  std::function<void(const std::vector<rclcpp::Parameter> &)> hook)
{
  // Takes the mutex so the hook is not swapped while another thread is in a set. An empty function
  // turns the hook off, since it is tested before being called.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  post_set_hook_ = std::move(hook);
}

}  // namespace node_interfaces
}  // namespace rclcpp
