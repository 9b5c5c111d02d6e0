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

class LiveParameters : public lumo_test::CameraTest
{
protected:
  void start(const std::string & world = lumo_test::kFastCamera)
  {
    lumo_test::load_world(world);
    node_ = std::make_shared<LumoCameraNode>(rclcpp::NodeOptions());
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
  bool grabbing_after;
};

class ParameterChanges : public LiveParameters,
  public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ParameterChanges, ReachTheOpenCamera)
{
  const ChangeCase & c = GetParam();
  start();
  for (const auto & fault : c.faults) {
    camera_sim::add_fault(fault);
  }
  set({c.parameter});
  std::vector<std::string> expected = {
    "Parameter callback triggered", "Parameter changed: " + c.parameter.get_name()};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(LogCapture::instance().messages(), expected);
  EXPECT_EQ(ops_since_start(), c.ops);
  camera_sim::clear_faults();
  EXPECT_EQ(rate_monitor_logs(), c.grabbing_after);
}

INSTANTIATE_TEST_SUITE_P(
  Names, ParameterChanges,
  ::testing::Values(
    ChangeCase{"FrameRate", rclcpp::Parameter("frame_rate", 25.0), {},
      {"New frame rate: 25.00", "Frame rate updated to: 25.00"},
      {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"}, true},
    ChangeCase{"FrameRateRefused", rclcpp::Parameter("frame_rate", 5000.0), {},
      {"New frame rate: 5000.00", "Failed to set frame rate: " + kRange},
      {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"}, true},
    ChangeCase{"FrameRateEnableRefused", rclcpp::Parameter("frame_rate", 30.0),
      {{"MV_CC_SetBoolValue", kErr, 1}},
      {"New frame rate: 30.00", "Failed to enable frame rate control: " + kErrText,
        "Frame rate updated to: 30.00"},
      {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"}, true},
    ChangeCase{"ExposureTime", rclcpp::Parameter("exposure_time", 5000.0), {},
      {"New exposure time: 5000.00", "Exposure time updated to: 5000.00"},
      {"MV_CC_SetFloatValue"}, true},
    ChangeCase{"ExposureTimeRefused", rclcpp::Parameter("exposure_time", 1.0), {},
      {"New exposure time: 1.00", "Failed to set exposure time: " + kRange},
      {"MV_CC_SetFloatValue"}, true},
    ChangeCase{"Gain", rclcpp::Parameter("gain", 5.5), {},
      {"New gain: 5.50", "Gain updated to: 5.50"}, {"MV_CC_SetFloatValue"}, true},
    ChangeCase{"GainRefused", rclcpp::Parameter("gain", 100.0), {},
      {"New gain: 100.00", "Failed to set gain: " + kRange}, {"MV_CC_SetFloatValue"}, true},
    ChangeCase{"PixelFormatWhileGrabbing", rclcpp::Parameter("pixel_format", "BGR8Packed"), {},
      {"New pixel format: BGR8Packed", "Stopped grabbing to change pixel format",
        "Pixel format updated to: BGR8Packed", "Restarted grabbing with new pixel format"},
      {"MV_CC_StopGrabbing", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"}, true},
    ChangeCase{"PixelFormatRefused", rclcpp::Parameter("pixel_format", "NoSuchFormat"), {},
      {"New pixel format: NoSuchFormat", "Stopped grabbing to change pixel format",
        "Failed to set pixel format: " + kRange,
        "Restored grabbing after pixel format change failed"},
      {"MV_CC_StopGrabbing", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"}, true},
    ChangeCase{"PixelFormatRestartFails", rclcpp::Parameter("pixel_format", "Mono8"),
      {{"MV_CC_StartGrabbing", kErr, 1}},
      {"New pixel format: Mono8", "Stopped grabbing to change pixel format",
        "Pixel format updated to: Mono8",
        "Failed to restart grabbing after pixel format change: " + kErrText},
      {"MV_CC_StopGrabbing", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"}, false},
    ChangeCase{"PixelFormatRestoreFails", rclcpp::Parameter("pixel_format", "NoSuchFormat"),
      {{"MV_CC_StartGrabbing", kErr, 1}},
      {"New pixel format: NoSuchFormat", "Stopped grabbing to change pixel format",
        "Failed to set pixel format: " + kRange, "Failed to restore grabbing: " + kErrText},
      {"MV_CC_StopGrabbing", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"}, false},
    ChangeCase{"AutoExposureIsOnlyLogged", rclcpp::Parameter("auto_exposure", true), {}, {}, {},
      true},
    ChangeCase{"BrightnessIsOnlyLogged", rclcpp::Parameter("brigthness", 5), {}, {}, {}, true}),
  [](const ::testing::TestParamInfo<ChangeCase> & info) {return std::string(info.param.name);});

TEST_F(LiveParameters, FailureSeverities)
{
  start();
  set({rclcpp::Parameter("gain", 100.0)});
  EXPECT_EQ(
    LogCapture::instance().severity_of("Failed to set gain: " + kRange),
    RCUTILS_LOG_SEVERITY_ERROR);
  camera_sim::add_fault({"MV_CC_SetBoolValue", kErr, 1});
  set({rclcpp::Parameter("frame_rate", 20.0)});
  EXPECT_EQ(
    LogCapture::instance().severity_of("Failed to enable frame rate control: " + kErrText),
    RCUTILS_LOG_SEVERITY_WARN);
}

TEST_F(LiveParameters, PixelFormatWhileNotGrabbingNeitherStopsNorStarts)
{
  start(
    std::string(lumo_test::kFastCamera) + "faults:\n  - {op: MV_CC_StartGrabbing, code: " +
    kErrText + ", count: 1}\n");
  set({rclcpp::Parameter("pixel_format", "BGR8Packed")});
  EXPECT_EQ(
    LogCapture::instance().messages(),
    (std::vector<std::string>{"Parameter callback triggered", "Parameter changed: pixel_format",
      "New pixel format: BGR8Packed", "Pixel format updated to: BGR8Packed"}));
  EXPECT_EQ(ops_since_start(), std::vector<std::string>{"MV_CC_SetEnumValueByString"});
  EXPECT_FALSE(rate_monitor_logs());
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
