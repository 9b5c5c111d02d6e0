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


#include "feature_sequences.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera_texts.hpp"
#include "rclcpp/logging.hpp"

namespace lumo_camera
{

namespace
{

// The region features among `features`, by feature name.
std::map<std::string, rclcpp::ParameterValue> region_of(
  const std::vector<std::pair<std::string, rclcpp::ParameterValue>> & features)
{
  std::map<std::string, rclcpp::ParameterValue> region;
  for (const auto & feature : features) {
    if (is_region_feature(feature.first)) {
      region[feature.first] = feature.second;
    }
  }
  return region;
}

}  // namespace

// A feature that configure writes, and the camera's answer to its last write.
struct FeatureSequences::Attempt
{
  const std::pair<std::string, rclcpp::ParameterValue> * feature;
  FeatureWrite write;
};

FeatureSequences::FeatureSequences(
  CameraSession & session, const rclcpp::Logger & logger, CameraSession::Hooks hooks)
: session_(session), logger_(logger), hooks_(std::move(hooks))
{
}

bool FeatureSequences::configure(const CameraSettings & settings, bool recovering)
{
  region_ = region_of(settings.features);
  std::vector<Attempt> pending;
  for (const auto & feature : settings.features) {
    if (sendable(feature.first, feature.second, recovering)) {
      pending.push_back({&feature, {}});
    }
  }
  if (!write_passes(&pending, recovering)) {
    return false;
  }
  // Only those still refused are reported.
  for (const Attempt & attempt : pending) {
    note(attempt.feature->first, attempt.feature->second, attempt.write, nullptr);
    if (recovering) {
      refused_in_recovery(attempt.feature->first, attempt.feature->second);
    }
  }
  return true;
}

bool FeatureSequences::write_passes(std::vector<Attempt> * pending, bool recovering)
{
  // Grabbing is off here (start-up before it starts, recovery before it
  // restarts), so each feature is written as it is, in order. Features
  // depend on each other (an offset on the width that leaves room for it),
  // and name order may put one before what it needs: the refused ones are
  // written again while a pass takes any.
  bool progress = true;
  while (progress && !pending->empty()) {
    progress = false;
    std::vector<Attempt> refused;
    for (Attempt & attempt : *pending) {
      if (recovering && !hooks_.keep_going()) {
        return false;  // an unload waits for one write at most
      }
      const auto & [name, value] = *attempt.feature;
      attempt.write = write_feature_or_entry(session_.handle(), name, value);
      if (!attempt.write.taken()) {
        refused.push_back(attempt);
        continue;
      }
      // Logged; a binning has its region written again (a refusal is logged).
      take(name, value, attempt.write, nullptr);
      progress = true;
    }
    pending->swap(refused);
  }
  return true;
}

bool FeatureSequences::sendable(
  const std::string & name, const rclcpp::ParameterValue & value, bool recovering)
{
  const std::string problem = feature_value_refusal(name, value);
  if (problem.empty()) {
    return true;
  }
  RCLCPP_ERROR(logger_, "%s", problem.c_str());
  if (recovering) {
    refused_in_recovery(name, value);
  }
  return false;
}

void FeatureSequences::refused_in_recovery(
  const std::string & feature, const rclcpp::ParameterValue & value)
{
  hooks_.restore(kFeaturePrefix + feature, value);
  region_value_refused(feature);
}

bool FeatureSequences::apply(
  const std::string & name, const rclcpp::ParameterValue & value, std::string * reason)
{
  const std::string refusal = feature_value_refusal(name, value);
  if (!refusal.empty()) {
    RCLCPP_ERROR(logger_, "%s", refusal.c_str());
    if (reason != nullptr) {
      *reason = refusal;
    }
    return false;
  }
  // A feature that changes the image's size or place on the sensor is set
  // with grabbing stopped: cameras lock them while they grab, and frames
  // made before the change must not reach camera_info's region after it.
  // Any other is tried live first, and set again with grabbing stopped when
  // the camera refuses it while grabbing.
  const bool geometry_feature = changes_image_geometry(name);
  const bool grabbing = session_.grabbing();
  FeatureWrite write;
  if (!geometry_feature || !grabbing) {
    write = write_feature_or_entry(session_.handle(), name, value);
  }
  if (!grabbing || (!geometry_feature && write.taken())) {
    return take(name, value, write, reason);
  }
  const CameraSession::RestartTexts restart{
    "Failed to restart grabbing after setting feature " + name,
    "Restarted grabbing after setting feature " + name};
  return session_.with_grabbing_stopped(
    "Stopped grabbing to set feature " + name,
    [&] {
      return take(name, value, write_feature_or_entry(session_.handle(), name, value), reason);
    }, restart, restart, "feature " + named_value(name, value), reason);
}

bool FeatureSequences::take(
  const std::string & name, const rclcpp::ParameterValue & value, const FeatureWrite & write,
  std::string * reason)
{
  // The binning (or decimation) the camera held before, for a live change
  // that has to be undone.
  const RegionAxis * const axis = scaled_region(name);
  std::unique_ptr<rclcpp::ParameterValue> factor_before;
  const auto & held = session_.held();
  const auto found = held.find(kFeaturePrefix + name);
  if (axis != nullptr && found != held.end()) {
    factor_before = std::make_unique<rclcpp::ParameterValue>(found->second);
  }
  // A binning is logged as taken once the camera took its region too: a
  // live one that does not fit is undone and logged as refused only.
  bool taken = note(name, value, write, reason, axis == nullptr);
  if (taken && axis != nullptr) {
    taken = write_region_again(name, value, *axis, factor_before.get(), reason);
    if (taken) {
      log_taken_value(name, value, write);
    }
  }
  return taken;
}

void FeatureSequences::log_taken_value(
  const std::string & name, const rclcpp::ParameterValue & value, const FeatureWrite & write)
{
  const std::string text = feature_value_text(value);
  if (write.result == MV_OK) {
    RCLCPP_INFO(logger_, "Feature %s = %s: OK", name.c_str(), text.c_str());
  } else {
    RCLCPP_INFO(
      logger_, "Feature %s = %s: OK as the enumeration entry %s (the camera refused the "
      "bool: %s)", name.c_str(), text.c_str(), write.entry.c_str(),
      error_text(write.result).c_str());
  }
}

bool FeatureSequences::note(
  const std::string & name, const rclcpp::ParameterValue & value, const FeatureWrite & write,
  std::string * reason, bool log_taken)
{
  if (write.taken()) {
    if (log_taken) {
      log_taken_value(name, value, write);
    }
    session_.held()[kFeaturePrefix + name] = value;
    // What the camera holds: the entry, when the bool became one.
    hooks_.taken(name, write.entry.empty() ? value : rclcpp::ParameterValue(write.entry));
    return true;
  }
  std::string refusal = refusal_text("feature " + named_value(name, value), write.result);
  if (!write.entry.empty()) {
    refusal += "; nor the enumeration entry " + write.entry + ": " +
      error_text(write.entry_result);
  }
  const std::string hint = feature_type_hint(value, write.result);
  if (!hint.empty()) {
    refusal += "; " + hint;
  }
  RCLCPP_ERROR(logger_, "%s", refusal.c_str());
  if (reason != nullptr) {
    *reason = refusal;
  }
  return false;
}

int FeatureSequences::write_noted(const std::string & name, const rclcpp::ParameterValue & value)
{
  const int ret = write_feature(session_.handle(), name, value);
  if (ret == MV_OK) {
    session_.held()[kFeaturePrefix + name] = value;
    hooks_.taken(name, value);
  }
  return ret;
}

bool FeatureSequences::write_region(
  const RegionAxis & axis, const std::map<std::string, rclcpp::ParameterValue> & values,
  std::string * failure)
{
  const auto offset = values.find(axis.offset);
  const auto size = values.find(axis.size);
  std::vector<std::pair<std::string, rclcpp::ParameterValue>> writes;
  if (offset != values.end()) {
    writes.emplace_back(axis.offset, rclcpp::ParameterValue(int64_t{0}));
  }
  if (size != values.end()) {
    writes.emplace_back(axis.size, size->second);
  }
  if (offset != values.end() && offset->second != rclcpp::ParameterValue(int64_t{0})) {
    writes.emplace_back(axis.offset, offset->second);
  }
  for (const auto & write : writes) {
    const int ret = write_noted(write.first, write.second);
    if (ret != MV_OK) {
      *failure = refusal_text("feature " + named_value(write.first, write.second), ret);
      return false;
    }
  }
  return true;
}

bool FeatureSequences::write_region_again(
  const std::string & name, const rclcpp::ParameterValue & value, const RegionAxis & axis,
  const rclcpp::ParameterValue * factor_before, std::string * reason)
{
  // What the camera held of the region before, for an undo.
  std::map<std::string, rclcpp::ParameterValue> region_before;
  for (const char * feature : {axis.offset, axis.size}) {
    const auto held = session_.held().find(std::string(kFeaturePrefix) + feature);
    if (held != session_.held().end()) {
      region_before.emplace(feature, held->second);
    }
  }
  std::string failure;
  if (write_region(axis, region_, &failure)) {
    return true;
  }
  const std::string after = named_value(name, value);
  if (reason == nullptr) {
    // Start-up, recovery or a roll back: the camera goes on with what it
    // holds, which the image pipeline was told.
    RCLCPP_ERROR(logger_, "%s, when written again after %s", failure.c_str(), after.c_str());
    return true;
  }
  // A live change: undone, so that the camera holds what the stored
  // parameters say. A camera that held no value of the factor yet has its
  // power-on factor, 1.
  const rclcpp::ParameterValue back =
    factor_before != nullptr ? *factor_before : rclcpp::ParameterValue(int64_t{1});
  const std::string undo_failure = undo_binning(name, back, axis, region_before);
  *reason = "Feature " + after + " refused: at that binning the camera does not take the "
    "region the parameters give (" + failure + "); " + name + " set back to " +
    feature_value_text(back) + ". Give a region that fits the new binning in the same set";
  if (!undo_failure.empty()) {
    *reason += "; undoing it failed too: " + undo_failure;
  }
  RCLCPP_ERROR(logger_, "%s", reason->c_str());
  return false;
}

std::string FeatureSequences::undo_binning(
  const std::string & name, const rclcpp::ParameterValue & back, const RegionAxis & axis,
  const std::map<std::string, rclcpp::ParameterValue> & region_before)
{
  const int ret = write_noted(name, back);
  if (ret != MV_OK) {
    return refusal_text("feature " + named_value(name, back), ret);
  }
  std::string failure;
  write_region(axis, region_before, &failure);
  return failure;
}

void FeatureSequences::note_region_values(const std::vector<rclcpp::Parameter> & parameters)
{
  for (const auto & parameter : parameters) {
    const std::string feature = feature_of(parameter.get_name());
    if (is_region_feature(feature)) {
      region_[feature] = parameter.get_parameter_value();
    }
  }
}

void FeatureSequences::region_value_refused(const std::string & feature)
{
  if (!is_region_feature(feature)) {
    return;
  }
  const auto held = session_.held().find(kFeaturePrefix + feature);
  if (held != session_.held().end()) {
    region_[feature] = held->second;
  }
}

}  // namespace lumo_camera
