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


// Camera features reached by their GenICam name through "features.<Name>"
// parameters: which names are taken, in which order they are applied, and
// the SDK setter that each parameter type chooses. The node keeps the
// parameters and the logging; this file keeps what is the same everywhere.
#ifndef CAMERA_FEATURES_HPP_
#define CAMERA_FEATURES_HPP_

#include <string>
#include <vector>

#include "rclcpp/parameter_value.hpp"

namespace lumo_camera
{

// Prefix of the parameters that name a camera feature.
constexpr const char kFeaturePrefix[] = "features.";

// The feature a parameter names ("features.Width": "Width"), or empty for a
// parameter that names none.
std::string feature_of(const std::string & parameter_name);

// True for a GenICam feature name: a letter, then letters, digits and '_'.
bool is_feature_name(const std::string & name);

// True for the parameter types that choose a setter: string (enumeration),
// integer, double (float) and bool.
bool is_feature_type(rclcpp::ParameterType type);

// The order in which features are applied: the names of `order` that are
// among `names`, in that order (a repeated name counts once), then the rest
// of `names` in name order. Names of `order` that are not among `names` are
// added to `unknown` (when given).
std::vector<std::string> order_features(
  const std::vector<std::string> & names, const std::vector<std::string> & order,
  std::vector<std::string> * unknown = nullptr);

// Why a double cannot be sent to a 32-bit float of the camera ("not a value
// of the camera's 32-bit float features": not finite, or beyond float's
// range), or empty when it can.
std::string float_value_problem(double value);

// Why feature `name` cannot be given `value` at all, as the log and a
// refused set say it ("Feature Gain = nan not set: ..."), or empty when it
// can: a double that is not finite or does not fit the SDK's 32-bit float.
std::string feature_value_refusal(const std::string & name, const rclcpp::ParameterValue & value);

// Sets feature `name` of the opened camera `handle` to `value` with the
// setter of the value's type; returns the SDK's result. The value has no
// refusal (feature_value_refusal) and one of the feature types.
int write_feature(void * handle, const std::string & name, const rclcpp::ParameterValue & value);

// True for an SDK result that can mean that the feature has another type
// than the value's: the SDK's own code for that where its header names one;
// with a header that names none, any code it does not name for something
// else (a camera SDK's codes are its own).
bool may_mean_wrong_type(int code);

// What write_feature_or_entry did; results are the SDK's, 0 for success.
struct FeatureWrite
{
  int result = 0;            // the SDK's result for the value as given
  std::string entry;         // the enumeration entry tried instead of a bool; empty: none
  int entry_result = 0;      // the SDK's result for that entry
  bool taken() const {return result == 0 || (!entry.empty() && entry_result == 0);}
};

// write_feature, and for a bool that the camera refuses with a code that can
// mean a wrong type, the enumeration entry "On" (true) or "Off" (false)
// once: YAML reads an unquoted On or Off as a bool, and cameras switch
// modes such as TriggerMode with those two entries.
FeatureWrite write_feature_or_entry(
  void * handle, const std::string & name, const rclcpp::ParameterValue & value);

// The value as the log and the set result show it: 640, 2.5, true, On.
std::string feature_value_text(const rclcpp::ParameterValue & value);

// A hint for a value that the camera refused with `code`, when the code can
// mean a wrong type (may_mean_wrong_type); empty otherwise: an integer for a
// float feature. A bool has none: write_feature_or_entry has tried its
// enumeration entry.
std::string feature_type_hint(const rclcpp::ParameterValue & value, int code);

// True for features that change the size of the image or where it lies on
// the sensor (and that cameras lock while grabbing): they are set with
// grabbing stopped, so that no frame made before the change is published as
// one made after it.
bool changes_image_geometry(const std::string & name);

// True for the features of a region of interest: Width, Height, OffsetX,
// OffsetY.
bool is_region_feature(const std::string & name);

// The region features of one axis: its offset and its size.
struct RegionAxis
{
  const char * offset;  // "OffsetX"
  const char * size;    // "Width"
};

// The region features of the axis that `name` scales, for a binning or
// decimation feature ("BinningHorizontal": OffsetX and Width); null for any
// other name. Cameras rescale, clamp or reset an axis' region when its
// binning changes, each in its own way.
const RegionAxis * scaled_region(const std::string & name);

}  // namespace lumo_camera

#endif  // CAMERA_FEATURES_HPP_
