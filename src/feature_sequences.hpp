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


#ifndef FEATURE_SEQUENCES_HPP_
#define FEATURE_SEQUENCES_HPP_

#include <map>
#include <string>
#include <vector>

#include "builtin_parameters.hpp"
#include "camera_features.hpp"
#include "camera_session.hpp"
#include "rclcpp/logger.hpp"
#include "rclcpp/parameter.hpp"

namespace lumo_camera
{

// The writes of camera features by name ("features.<Name>") on the
// session's handle: in passes at configuration (features depend on each
// other), live with grabbing stopped around those the camera locks, and the
// region written again after a change of binning or decimation, undone when
// a live change leaves a region the camera refuses. Writes on the camera
// session's handle; no lock of its own: it is used by whoever uses that
// handle (the holder of the handle lock, or the worker that owns the handle).
class FeatureSequences
{
public:
  // `hooks` (keep_going, restore, taken) as the session's.
  FeatureSequences(
    CameraSession & session, const rclcpp::Logger & logger, CameraSession::Hooks hooks);

  // The features of `settings` with grabbing off, in their order, then
  // those refused again while a pass takes any; logs each once. In recovery
  // (`recovering`: the worker owns the handle) a feature still refused is
  // set back, and false is returned when the worker was stopped between two
  // writes.
  bool configure(const CameraSettings & settings, bool recovering);

  // Sets one feature, before grabbing starts or live. While grabbing, a
  // feature that changes the image size, or that the camera refuses, is set
  // with grabbing stopped and restarted around it. Logs the result; on a
  // refusal, `reason` (when given) says why. True when the camera took it.
  bool apply(const std::string & name, const rclcpp::ParameterValue & value, std::string * reason);

  // The region features' values (Width, Height, OffsetX, OffsetY, by feature
  // name) that the parameters hold, or will hold once the live set under way
  // is accepted: what a change of binning writes again.
  const std::map<std::string, rclcpp::ParameterValue> & region() const {return region_;}
  void set_region(const std::map<std::string, rclcpp::ParameterValue> & region) {region_ = region;}
  // Notes the region features among `parameters`.
  void note_region_values(const std::vector<rclcpp::Parameter> & parameters);
  // Recovery could not give the camera `value` of `feature`: the parameter
  // and the region go back to what the camera holds.
  void refused_in_recovery(const std::string & feature, const rclcpp::ParameterValue & value);
  // The region feature `feature` goes back to the value the camera holds.
  void region_value_refused(const std::string & feature);

private:
  struct Attempt;
  bool write_passes(std::vector<Attempt> * pending, bool recovering);
  bool sendable(const std::string & name, const rclcpp::ParameterValue & value, bool recovering);
  // Notes the camera's answer (note) and, for a binning it took, writes the
  // region again (write_region_again).
  bool take(
    const std::string & name, const rclcpp::ParameterValue & value, const FeatureWrite & write,
    std::string * reason);
  // Logs the camera's answer to one feature and notes a value it took; a
  // value taken is logged only when `log_taken` (a binning's is logged once
  // its region is written again: log_taken_value).
  bool note(
    const std::string & name, const rclcpp::ParameterValue & value, const FeatureWrite & write,
    std::string * reason, bool log_taken = true);
  void log_taken_value(
    const std::string & name, const rclcpp::ParameterValue & value, const FeatureWrite & write);
  // Writes one feature and notes a value the camera takes, without a log line.
  int write_noted(const std::string & name, const rclcpp::ParameterValue & value);
  // The camera took binning or decimation `name` = `value`, which scales the
  // region of `axis` in the camera's own way: writes that axis' region
  // features given as parameters again (offset 0 first, so that the size
  // fits wherever the camera moved the offset, then size and offset), so
  // that the camera holds the region the parameters say. A live change
  // (`reason` given) whose region the camera refuses at that binning is
  // undone and refused; elsewhere the refusal is logged. True when the
  // camera holds the region.
  bool write_region_again(
    const std::string & name, const rclcpp::ParameterValue & value, const RegionAxis & axis,
    const rclcpp::ParameterValue * factor_before, std::string * reason);
  std::string undo_binning(
    const std::string & name, const rclcpp::ParameterValue & back, const RegionAxis & axis,
    const std::map<std::string, rclcpp::ParameterValue> & region_before);
  bool write_region(
    const RegionAxis & axis, const std::map<std::string, rclcpp::ParameterValue> & values,
    std::string * failure);

  CameraSession & session_;
  const rclcpp::Logger logger_;
  const CameraSession::Hooks hooks_;
  std::map<std::string, rclcpp::ParameterValue> region_;
};

}  // namespace lumo_camera

#endif  // FEATURE_SEQUENCES_HPP_
