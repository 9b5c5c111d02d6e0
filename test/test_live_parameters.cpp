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

// Live parameter changes and the camera's rate log, against the simulated SDK.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::LogCapture;
using lumo_test::contains_in_order;
using lumo_test::join;

namespace
{

const int kErr = static_cast<int>(0x80000007u);
// The code as the log prints it; a std::string, so that tests can build lines with it.
const std::string kErrText = std::to_string(kErr);  // NOLINT(runtime/string)
// Out of range, as the log prints it.
const std::string kRange = std::to_string(static_cast<int>(0x80000003u));  // NOLINT
// A refused value's line ends with the code in hex and its meaning.
const std::string kErrCoded =  // NOLINT(runtime/string)
  "-2147483641 (0x80000007), the camera locks this feature while it grabs";
const std::string kRangeCoded =  // NOLINT(runtime/string)
  "-2147483645 (0x80000003), a value the camera does not take (out of its range, off its "
  "step, or not one of its entries)";

// The meaning the refusals give for the simulator's "out of range" code.
const char * const kRangeMeaning =
  ", a value the camera does not take (out of its range, off its step, or not one of its entries)";

class LiveParameters : public lumo_test::CameraTest
{
protected:
  void start(
    const std::string & world = lumo_test::kFastCamera,
    const std::vector<rclcpp::Parameter> & overrides = {})
  {
    lumo_test::load_world(world);
    rclcpp::NodeOptions options;
    options.parameter_overrides(overrides);
    node_ = std::make_shared<LumoCameraNode>(options);
    LogCapture::instance().clear();
    journal_start_ = camera_sim::journal_ops().size();
  }

  // Sets the parameters in one request and checks that it was accepted.
  void set(const std::vector<rclcpp::Parameter> & parameters)
  {
    const auto result = node_->set_parameters_atomically(parameters);
    EXPECT_TRUE(result.successful);
    EXPECT_EQ(result.reason, "");
  }

  bool rate_monitor_logs()
  {
    LogCapture::instance().clear();
    node_->fps_monitor_callback();
    return LogCapture::instance().count_prefix("=== CAMERA SDK FPS: ") == 1;
  }

  std::vector<std::string> ops_since_start() {return lumo_test::journal_ops_from(journal_start_);}

  size_t journal_start_ = 0;
};

struct ChangeCase
{
  const char * name;
  rclcpp::Parameter parameter;
  std::vector<camera_sim::Fault> faults;   // added after start-up
  std::vector<std::string> lines;
  std::vector<std::string> ops;            // SDK calls of the change, exactly
  std::string refusal;                     // the reason of a refused set; empty: accepted
};

class ParameterChanges : public LiveParameters,
  public ::testing::WithParamInterface<ChangeCase> {};

// Each built-in parameter reaches the open camera at once through its SDK
// calls. A value the camera refuses refuses the set with the parameter's
// name, the SDK's code and its meaning, and the parameter keeps the value
// the camera holds. Grabbing goes on either way. A change is logged as one
// ("Parameter changed", "New ...") only once the camera took it: a refused
// one logs its refusal alone.
TEST_P(ParameterChanges, ReachTheOpenCamera)
{
  const ChangeCase & c = GetParam();
  start();
  const rclcpp::Parameter before = node_->get_parameter(c.parameter.get_name());
  for (const auto & fault : c.faults) {
    camera_sim::add_fault(fault);
  }
  const auto result = node_->set_parameters_atomically({c.parameter});
  EXPECT_EQ(result.successful, c.refusal.empty());
  EXPECT_EQ(result.reason, c.refusal);
  std::vector<std::string> expected = {"Parameter callback triggered"};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(LogCapture::instance().messages(), expected);
  EXPECT_EQ(ops_since_start(), c.ops);
  EXPECT_EQ(node_->get_parameter(c.parameter.get_name()), c.refusal.empty() ? c.parameter : before);
  camera_sim::clear_faults();
  EXPECT_TRUE(rate_monitor_logs());
}

std::string refused(const std::string & what, int code, const std::string & meaning)
{
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned int>(code));
  return "The camera refused " + what + ": error " + std::to_string(code) + " (" + hex + ")" +
         meaning;
}

const int kRangeCode = static_cast<int>(0x80000003u);
const char * const kLockedMeaning = ", the camera locks this feature while it grabs";

INSTANTIATE_TEST_SUITE_P(
  Names, ParameterChanges,
  ::testing::Values(
    ChangeCase{"FrameRate", rclcpp::Parameter("frame_rate", 25.0), {},
      {"Parameter changed: frame_rate", "New frame rate: 25.00", "Frame rate updated to: 25.00"},
      {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"}, ""},
    ChangeCase{"FrameRateRefused", rclcpp::Parameter("frame_rate", 5000.0), {},
      {"Failed to set frame rate: " + kRangeCoded},
      {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"},
      refused("frame_rate = 5000", kRangeCode, kRangeMeaning)},
    ChangeCase{"FrameRateEnableRefused", rclcpp::Parameter("frame_rate", 30.0),
      {{"MV_CC_SetBoolValue", kErr, 1}},
      {"Failed to enable frame rate control: " + kErrText, "Parameter changed: frame_rate",
        "New frame rate: 30.00", "Frame rate updated to: 30.00"},
      {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"}, ""},
    ChangeCase{"ExposureTime", rclcpp::Parameter("exposure_time", 5000.0), {},
      {"Parameter changed: exposure_time", "New exposure time: 5000.00",
        "Exposure time updated to: 5000.00"},
      {"MV_CC_SetFloatValue"}, ""},
    ChangeCase{"ExposureTimeRefused", rclcpp::Parameter("exposure_time", 1.0), {},
      {"Failed to set exposure time: " + kRangeCoded},
      {"MV_CC_SetFloatValue"}, refused("exposure_time = 1", kRangeCode, kRangeMeaning)},
    ChangeCase{"Gain", rclcpp::Parameter("gain", 5.5), {},
      {"Parameter changed: gain", "New gain: 5.50", "Gain updated to: 5.50"},
      {"MV_CC_SetFloatValue"}, ""},
    ChangeCase{"GainRefused", rclcpp::Parameter("gain", 100.0), {},
      {"Failed to set gain: " + kRangeCoded}, {"MV_CC_SetFloatValue"},
      refused("gain = 100", kRangeCode, kRangeMeaning)},
    // Below 0 dB is the camera's to refuse: some cameras' gains go there.
    ChangeCase{"NegativeGainRefused", rclcpp::Parameter("gain", -1.0), {},
      {"Failed to set gain: " + kRangeCoded}, {"MV_CC_SetFloatValue"},
      refused("gain = -1", kRangeCode, kRangeMeaning)},
    ChangeCase{"PixelFormatWhileGrabbing", rclcpp::Parameter("pixel_format", "BGR8Packed"), {},
      {"Stopped grabbing to change pixel format", "Parameter changed: pixel_format",
        "New pixel format: BGR8Packed", "Pixel format updated to: BGR8Packed",
        "Restarted grabbing with new pixel format"},
      {"MV_CC_StopGrabbing", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"}, ""},
    ChangeCase{"PixelFormatRefused", rclcpp::Parameter("pixel_format", "NoSuchFormat"), {},
      {"Stopped grabbing to change pixel format", "Failed to set pixel format: " + kRangeCoded,
        "Restored grabbing after pixel format change failed"},
      {"MV_CC_StopGrabbing", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"},
      refused("pixel_format = NoSuchFormat", kRangeCode, kRangeMeaning)},
    // A camera that does not stop grabbing keeps its format: refused with its code.
    ChangeCase{"PixelFormatStopRefused", rclcpp::Parameter("pixel_format", "BGR8Packed"),
      {{"MV_CC_StopGrabbing", kErr, 1}},
      {"Failed to stop grabbing: " + kErrText},
      {"MV_CC_StopGrabbing"},
      refused("to stop grabbing for pixel_format = BGR8Packed", kErr, kLockedMeaning)},
    // auto_exposure and brigthness take effect at once, through start-up's calls.
    ChangeCase{"AutoExposure", rclcpp::Parameter("auto_exposure", true), {},
      {"Parameter changed: auto_exposure", "New auto exposure: 2", "Auto exposure updated to: 2"},
      {"MV_CC_SetExposureAutoMode"}, ""},
    ChangeCase{"AutoExposureRefused", rclcpp::Parameter("auto_exposure", true),
      {{"MV_CC_SetExposureAutoMode", kErr, 1}},
      {"Failed to set auto exposure: " + kErrCoded},
      {"MV_CC_SetExposureAutoMode"}, refused("auto_exposure = true", kErr, kLockedMeaning)},
    ChangeCase{"Brightness", rclcpp::Parameter("brigthness", 5), {},
      {"Parameter changed: brigthness", "New brigthness: 5", "brigthness updated to: 5"},
      {"MV_CC_SetBrightness"}, ""},
    ChangeCase{"BrightnessRefused", rclcpp::Parameter("brigthness", 300), {},
      {"Failed to set brigthness: " + kRangeCoded}, {"MV_CC_SetBrightness"},
      refused("brigthness = 300", kRangeCode, kRangeMeaning)},
    // A code the SDK's header does not name is given in numbers only.
    ChangeCase{"UnnamedCode", rclcpp::Parameter("gain", 2.0),
      {{"MV_CC_SetFloatValue", static_cast<int>(0x80000123u), 1}},
      {"Failed to set gain: -2147483357 (0x80000123)"},
      {"MV_CC_SetFloatValue"}, refused("gain = 2", static_cast<int>(0x80000123u), "")}),
  [](const ::testing::TestParamInfo<ChangeCase> & info) {return std::string(info.param.name);});

struct UnsendableCase
{
  const char * name;
  std::vector<rclcpp::Parameter> set;  // one atomic set
  std::string reason;
};

class UnsendableValues : public LiveParameters,
  public ::testing::WithParamInterface<UnsendableCase> {};

// A value that cannot be sent to the camera refuses the whole set, with the
// reason, before the camera is asked: nothing of the set reaches the SDK and
// no parameter changes.
TEST_P(UnsendableValues, AreRefusedBeforeTheCameraIsAsked)
{
  const UnsendableCase & c = GetParam();
  start();
  std::vector<std::string> names;
  for (const auto & parameter : c.set) {
    names.push_back(parameter.get_name());
  }
  const auto before = node_->get_parameters(names);
  const auto result = node_->set_parameters_atomically(c.set);
  EXPECT_FALSE(result.successful);
  EXPECT_EQ(result.reason, c.reason);
  EXPECT_EQ(LogCapture::instance().severity_of(c.reason), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_TRUE(ops_since_start().empty()) << join(ops_since_start());
  EXPECT_EQ(node_->get_parameters(names), before);
}

const char * const kNotAFloat = " not set: not a value of the camera's 32-bit float features";
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
  Values, UnsendableValues,
  ::testing::Values(
    UnsendableCase{"FrameRateNaN", {rclcpp::Parameter("frame_rate", std::nan(""))},
      std::string("frame_rate = nan") + kNotAFloat},
    UnsendableCase{"FrameRateInfinite", {rclcpp::Parameter("frame_rate", kInf)},
      std::string("frame_rate = inf") + kNotAFloat},
    UnsendableCase{"FrameRateNegative", {rclcpp::Parameter("frame_rate", -5.0)},
      "frame_rate = -5 not set: a frame rate is never negative"},
    UnsendableCase{"ExposureTimeBeyondFloat", {rclcpp::Parameter("exposure_time", 1e300)},
      std::string("exposure_time = 1e+300") + kNotAFloat},
    UnsendableCase{"ExposureTimeNegative", {rclcpp::Parameter("exposure_time", -1.0)},
      "exposure_time = -1 not set: an exposure time is never negative"},
    UnsendableCase{"GainNegativeInfinity", {rclcpp::Parameter("gain", -kInf)},
      std::string("gain = -inf") + kNotAFloat},
    UnsendableCase{"GainJustBeyondFloat", {rclcpp::Parameter("gain", 3.5e38)},
      std::string("gain = 3.5e+38") + kNotAFloat},
    UnsendableCase{"BrightnessNegative", {rclcpp::Parameter("brigthness", -1)},
      "brigthness = -1 not set: not a value of the camera's brightness (0 to 4294967295)"},
    UnsendableCase{"BrightnessBeyond32Bits", {rclcpp::Parameter("brigthness", int64_t{1} << 32)},
      "brigthness = 4294967296 not set: not a value of the camera's brightness (0 to "
      "4294967295)"},
    // Listed after a value that could go: that one is not sent either.
    UnsendableCase{"SecondOfASet",
      {rclcpp::Parameter("gain", 2.0), rclcpp::Parameter("frame_rate", std::nan(""))},
      std::string("frame_rate = nan") + kNotAFloat}),
  [](const ::testing::TestParamInfo<UnsendableCase> & info) {
    return std::string(info.param.name);
  });

// A set of several parameters is all or nothing, built-in parameters and
// features alike: when the camera refuses one, those it took before are
// given their stored values back, the last first, and nothing is stored.
TEST_F(LiveParameters, RefusedSetRestoresWhatTheCameraTook)
{
  start(lumo_test::kFastCamera, {rclcpp::Parameter("features.GevSCPD", 500)});
  const std::vector<std::string> names = {"features.GevSCPD", "gain", "exposure_time"};
  const auto before = node_->get_parameters(names);
  const size_t from = camera_sim::journal().size();
  const auto result = node_->set_parameters_atomically(
    {rclcpp::Parameter("features.GevSCPD", 700), rclcpp::Parameter("gain", 2.0),
      rclcpp::Parameter("exposure_time", 1.0)});
  EXPECT_FALSE(result.successful);
  EXPECT_EQ(result.reason, refused("exposure_time = 1", kRangeCode, kRangeMeaning));
  EXPECT_EQ(node_->get_parameters(names), before);
  std::vector<std::string> writes;
  const auto journal = camera_sim::journal();
  for (size_t i = from; i < journal.size(); ++i) {
    if (journal[i].op == "MV_CC_SetFloatValue" || journal[i].op == "MV_CC_SetIntValueEx") {
      writes.push_back(journal[i].args + (journal[i].result == 0 ? "" : " refused"));
    }
  }
  EXPECT_EQ(
    writes, (std::vector<std::string>{"GevSCPD=700", "Gain=2.000", "ExposureTime=1.000 refused",
      "Gain=0.000", "GevSCPD=500"}));
  EXPECT_TRUE(rate_monitor_logs());
}

TEST_F(LiveParameters, FailureSeverities)
{
  start();
  EXPECT_FALSE(node_->set_parameter(rclcpp::Parameter("gain", 100.0)).successful);
  EXPECT_EQ(
    LogCapture::instance().severity_of("Failed to set gain: " + kRangeCoded),
    RCUTILS_LOG_SEVERITY_ERROR);
  camera_sim::add_fault({"MV_CC_SetBoolValue", kErr, 1});
  set({rclcpp::Parameter("frame_rate", 20.0)});
  EXPECT_EQ(
    LogCapture::instance().severity_of("Failed to enable frame rate control: " + kErrText),
    RCUTILS_LOG_SEVERITY_WARN);
}

// A camera that opened but did not start is reopened by the worker: a change
// meanwhile is stored, not sent to the handle the worker will release, and
// the reopened camera is configured with it.
TEST_F(LiveParameters, PixelFormatWhileTheStartIsRetriedGoesToTheRetry)
{
  start(
    std::string(lumo_test::kFastCamera) + "faults:\n  - {op: MV_CC_StartGrabbing, code: " +
    kErrText + ", count: 1}\n");
  set({rclcpp::Parameter("pixel_format", "BGR8Packed")});
  EXPECT_EQ(
    LogCapture::instance().messages(),
    (std::vector<std::string>{"Parameter callback triggered", "Parameter changed: pixel_format",
      "New pixel format: BGR8Packed",
      "Reconnection in progress: pixel_format will be applied by the reconnection pass"}));
  EXPECT_TRUE(ops_since_start().empty());
  ASSERT_TRUE(
    LogCapture::instance().wait_for(
      "Reconnection completed successfully!", 1, std::chrono::seconds(15)));
  bool sent = false;
  for (const auto & entry : camera_sim::journal()) {
    sent = sent || (entry.op == "MV_CC_SetEnumValueByString" &&
      entry.args.find("BGR8Packed") != std::string::npos && entry.result == 0);
  }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(rate_monitor_logs());
}

TEST_F(LiveParameters, WithoutHandleEveryChangeIsAcceptedAndReported)
{
  start("devices: []\n");
  set({rclcpp::Parameter("frame_rate", 25.0)});
  set({rclcpp::Parameter("exposure_time", 500.0)});
  set({rclcpp::Parameter("gain", 1.0)});
  set({rclcpp::Parameter("pixel_format", "BGR8Packed")});
  const std::vector<std::string> expected = {
    "New frame rate: 25.00", "Camera handle not available",
    "New exposure time: 500.00", "Camera handle not available",
    "New gain: 1.00", "Camera handle not available",
    "New pixel format: BGR8Packed", "Camera handle not available"};
  EXPECT_TRUE(contains_in_order(LogCapture::instance().messages(), expected))
    << join(LogCapture::instance().messages());
  EXPECT_EQ(
    LogCapture::instance().severity_of("Camera handle not available"),
    RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_TRUE(ops_since_start().empty()) << join(ops_since_start());
  EXPECT_EQ(node_->get_parameter("pixel_format").as_string(), "BGR8Packed");
}

TEST_F(LiveParameters, AtomicSetIsHandledInRequestOrder)
{
  start();
  set({rclcpp::Parameter("gain", 2.0), rclcpp::Parameter("exposure_time", 3000.0)});
  EXPECT_EQ(
    LogCapture::instance().messages(),
    (std::vector<std::string>{"Parameter callback triggered", "Parameter changed: gain",
      "New gain: 2.00", "Gain updated to: 2.00", "Parameter changed: exposure_time",
      "New exposure time: 3000.00", "Exposure time updated to: 3000.00"}));
  std::vector<std::string> args;
  for (const auto & entry : camera_sim::journal()) {
    if (entry.op == "MV_CC_SetFloatValue") {
      args.push_back(entry.args);
    }
  }
  ASSERT_GE(args.size(), 2u);
  EXPECT_NE(args[args.size() - 2].find("Gain"), std::string::npos) << join(args);
  EXPECT_NE(args.back().find("ExposureTime"), std::string::npos) << join(args);
}

TEST_F(LiveParameters, WrongTypeIsRefusedBeforeTheCallback)
{
  start();
  const auto result = node_->set_parameter(rclcpp::Parameter("frame_rate", 30));
  EXPECT_FALSE(result.successful);
  EXPECT_EQ(LogCapture::instance().count("Parameter callback triggered"), 0u);
  EXPECT_TRUE(ops_since_start().empty());
}

// ---------------------------------------------------------------------------
// Rate monitor

TEST_F(LiveParameters, RateMonitorReportsTheCameraRate)
{
  // 1e6 / 33367 us = 29.97 frames per second.
  lumo_test::load_world(lumo_test::kFastCamera);
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 100.0), rclcpp::Parameter("exposure_time", 33367.0)});
  node_ = std::make_shared<LumoCameraNode>(options);
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(
    LogCapture::instance().messages(),
    std::vector<std::string>{"=== CAMERA SDK FPS: 29.97 ==="});

  camera_sim::add_fault({"MV_CC_GetFloatValue", kErr, 1});
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(
    LogCapture::instance().messages(),
    std::vector<std::string>{"Failed to get ResultingFrameRate: " + kErrText});
  EXPECT_EQ(LogCapture::instance().lines().at(0).severity, RCUTILS_LOG_SEVERITY_WARN);
}

TEST_F(LiveParameters, RateMonitorIsSilentWithoutAGrabbingCamera)
{
  start("devices: []\n");
  EXPECT_FALSE(rate_monitor_logs());
  node_.reset();
  start(
    std::string(lumo_test::kFastCamera) + "faults:\n  - {op: MV_CC_StartGrabbing, code: " +
    kErrText + "}\n");
  EXPECT_FALSE(rate_monitor_logs());
  EXPECT_TRUE(ops_since_start().empty()) << join(ops_since_start());
}

// The rate monitor running on another thread never gets between the stop and
// the restart of a pixel-format change: every SDK sequence on the handle is
// serialised.
TEST_F(LiveParameters, PixelFormatSequenceIsNotInterleaved)
{
  start();
  std::atomic<bool> done{false};
  std::thread monitor([&] {
      while (!done) {
        node_->fps_monitor_callback();
      }
    });
  for (int i = 0; i < 40; ++i) {
    set({rclcpp::Parameter("pixel_format", i % 2 ? "Mono8" : "BGR8Packed")});
  }
  done = true;
  monitor.join();

  const auto journal = camera_sim::journal();
  bool inside = false;
  std::thread::id owner;
  size_t sequences = 0;
  for (const auto & entry : journal) {
    if (entry.op == "MV_CC_StopGrabbing") {
      inside = true;
      owner = entry.thread;
      ++sequences;
    } else if (inside) {
      EXPECT_EQ(entry.thread, owner) << entry.op << " interleaved at seq " << entry.seq;
      if (entry.op == "MV_CC_StartGrabbing") {
        inside = false;
      }
    }
  }
  EXPECT_EQ(sequences, 40u);
  EXPECT_TRUE(rate_monitor_logs());
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
