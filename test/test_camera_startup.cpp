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

// Start-up and shutdown of the camera component against the simulated SDK:
// the log lines, the SDK calls in order, and no misuse of the SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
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

// Runs the camera node in worlds written as YAML and judges it by the captured log and the
// simulator's journal of SDK calls. The usual path is CameraStartup::start, which loads a world,
// builds the node and snapshots the calls its constructor made. The parameterised suites feed that
// path from case structs holding a world or options beside the expected outcome. The log and the
// journal are shared state that keeps growing during a test, so a check on a later step first
// clears the log or notes the journal's length. Several worlds are built by appending text to the
// constants here, so their indentation and final newline matter.
const char * kOneGige =
  "devices:\n"
  "  - transport: gige\n"
  "    model: SimCam GigE\n"
  "    ip: 192.168.1.10\n"
  "    width: 64\n"
  "    height: 48\n";

// Appends one fault to the one-camera world. The faults key starts in column 0 and so ends the
// device list, which relies on kOneGige ending in a newline. The code stands for what the SDK call
// returns: with MV_CC_GetOptimalPacketSize a code of -5 shows up in the log as "Get Packet Size
// fail: -5".
std::string with_fault(const std::string & op, int code, int count = -1)
{
  std::string yaml = std::string(kOneGige) + "faults:\n  - op: " + op + "\n    code: " +
    std::to_string(code) + "\n";
  // A negative count leaves the key out of the YAML, while 0 would be written as "count: 0". A
  // call with count 1 yields a fault for one call, which the retry tests need so that the second
  // attempt can succeed.
  if (count >= 0) {
    yaml += "    count: " + std::to_string(count) + "\n";
  }
  return yaml;
}

const int kErr = static_cast<int>(0x80000007u);  // any code with the top bit set
// The code as the log prints it; a std::string, so that tests can build lines with it.
const std::string kErrText = std::to_string(kErr);  // NOLINT(runtime/string)
// A refused value's line ends with the code in hex and its meaning.
const std::string kErrCoded =  // NOLINT(runtime/string)
  "-2147483641 (0x80000007), the camera locks this feature while it grabs";
const std::string kRangeCoded =  // NOLINT(runtime/string)
  "-2147483645 (0x80000003), a value the camera does not take (out of its range, off its "
  "step, or not one of its entries)";

// The SDK calls of a start-up that gets through every step on a GigE camera.
const std::vector<std::string> kFullStartupOps = {
  "MV_CC_GetSDKVersion", "MV_CC_Initialize", "MV_CC_EnumDevices", "MV_CC_CreateHandle",
  "MV_CC_OpenDevice", "MV_CC_GetOptimalPacketSize", "MV_CC_SetIntValueEx",
  "MV_CC_SetEnumValue", "MV_CC_SetBoolValue", "MV_CC_SetFloatValue", "MV_CC_SetFloatValue",
  "MV_CC_SetExposureAutoMode", "MV_CC_SetBrightness", "MV_CC_SetFloatValue",
  "MV_CC_SetEnumValueByString", "MV_CC_SetImageNodeNum", "MV_CC_RegisterImageCallBackEx",
  "MV_CC_StartGrabbing", "MV_CC_RegisterExceptionCallBack"};

// Base fixture for the tests that need one node in one world. The node itself lives in node_,
// inherited from CameraTest; this class adds the way to build it and the record of what its
// construction asked of the SDK.
class CameraStartup : public lumo_test::CameraTest
{
protected:
  // The order matters: the world must be in place before the node exists, because the node's
  // constructor already talks to the SDK, and the journal is cleared after loading so that it
  // begins with the node's first call. Calls made after the constructor returns, for instance by a
  // reconnection worker, reach the journal but not startup_ops_.
  void start(const std::string & world, const rclcpp::NodeOptions & options = rclcpp::NodeOptions())
  {
    lumo_test::load_world(world);
    camera_sim::clear_journal();
    node_ = std::make_shared<LumoCameraNode>(options);
    startup_ops_ = camera_sim::journal_ops();
  }

  // Names of the SDK calls in order, copied when the node's constructor returned. It stays empty
  // in a test that builds its node without start().
  std::vector<std::string> startup_ops_;
};

// The SDK calls are compared for equality, so one extra, missing or swapped call fails the test,
// while the log lines need only appear in order and may have others between them. The values in
// the lines are the node's defaults, so a changed default must be changed here too: 1000 for the
// frame rate, 10000 for the exposure time, 100 for the brightness.
TEST_F(CameraStartup, FullStartupLogsEveryStepInOrder)
{
  start(kOneGige);
  EXPECT_EQ(startup_ops_, kFullStartupOps);
  const std::vector<std::string> expected = {
    "SDK Initialized successfully!", "Enumerated 1 devices", "Device Model Name: SimCam GigE",
    "Device Serial Number: SIM00000", "GigE Device IP: 192.168.1.10",
    "Handle created successfully!", "Device opened successfully!",
    "Setting frame rate to: 1000.00", "Frame rate control enabled",
    "Frame rate set successfully: 1000.00", "Setting exposure time to: 10000.00",
    "Exposure time set successfully: 10000.00", "Setting auto exposure to: 0",
    "Auto exposure set successfully: 0", "Setting brigthness to: 100",
    "brigthness set successfully: 100", "Setting gain to: 0.00", "Gain set successfully: 0.00",
    "Setting pixel format to: Mono8", "Pixel format set successfully: Mono8",
    "Image callback registered", "Started grabbing", "Exception callback registered"};
  const auto messages = LogCapture::instance().messages();
  // Calling front() on an empty vector is undefined, so the test has to end here if nothing was
  // logged.
  ASSERT_FALSE(messages.empty());
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // version that follows the prefix is left open.
  EXPECT_EQ(messages.front().rfind("SDK Version: ", 0), 0u) << messages.front();
  EXPECT_TRUE(contains_in_order(messages, expected)) << join(messages);
  // Nothing on the way logged a warning or an error.
  for (const auto & line : LogCapture::instance().lines()) {
    EXPECT_LT(line.severity, RCUTILS_LOG_SEVERITY_WARN) << line.message;
  }
}

// One world and what start-up must make of it. The cases fill the fields by position, so a new
// field belongs at the end or in each case. An empty list checks nothing.
struct StartupCase
{
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char * name;
  std::string world;
  std::vector<std::string> lines;        // must appear in this order
  // Compared with whole messages, not parts of them. UsbFirstThenGige depends on this: "Device
  // Model Name: SimCam USB3" must be absent although "USB3 Device Model Name: SimCam USB3" is
  // logged.
  std::vector<std::string> absent_lines;
  std::vector<std::string> ops;          // SDK calls that must appear in this order
  std::vector<std::string> absent_ops;
  // Not the same as start-up having run to its end: GrabbingFails still registers the exception
  // callback, yet expects false here.
  bool grabbing;
};

class CameraStartupPaths : public CameraStartup,
  public ::testing::WithParamInterface<StartupCase> {};

// Absent calls are looked for in the snapshot from start(), absent lines in the log as it stands
// after the constructor. The log is cleared only after those checks, since the last one counts
// what a single monitor call adds.
TEST_P(CameraStartupPaths, LogsAndCalls)
{
  const StartupCase & c = GetParam();
  start(c.world);
  const auto messages = LogCapture::instance().messages();
  EXPECT_TRUE(contains_in_order(messages, c.lines)) << join(messages);
  for (const auto & line : c.absent_lines) {
    EXPECT_EQ(LogCapture::instance().count(line), 0u) << line;
  }
  EXPECT_TRUE(contains_in_order(startup_ops_, c.ops)) << join(startup_ops_);
  for (const auto & op : c.absent_ops) {
    for (const auto & seen : startup_ops_) {
      EXPECT_NE(seen, op);
    }
  }
  // Whether the camera ended up grabbing shows in the rate monitor, which is
  // silent unless it is.
  LogCapture::instance().clear();
  // Called directly, so the check needs neither an executor nor the passing of a timer period.
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count_prefix("=== CAMERA SDK FPS: "), c.grabbing ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
  Paths, CameraStartupPaths,
  ::testing::Values(
    StartupCase{
    "NoCamera", "devices: []\n",
    {"SDK Initialized successfully!", "Enumerated 0 devices", "No devices found"},
    {"Handle created successfully!"},
    {"MV_CC_GetSDKVersion", "MV_CC_Initialize", "MV_CC_EnumDevices"},
    {"MV_CC_CreateHandle"}, false},
    StartupCase{
    "InitializeFails", with_fault("MV_CC_Initialize", kErr),
    {"SDK Initialization failed with code: " + kErrCoded},
    {"SDK Initialized successfully!"},
    {"MV_CC_GetSDKVersion", "MV_CC_Initialize"}, {"MV_CC_EnumDevices"}, false},
    StartupCase{
    "EnumerationFails", with_fault("MV_CC_EnumDevices", kErr),
    {"Failed to enumerate devices: " + kErrText}, {"No devices found"},
    {"MV_CC_EnumDevices"}, {"MV_CC_CreateHandle"}, false},
    StartupCase{
    "UsbFirstThenGige",
    "devices:\n"
    "  - {transport: usb3, model: SimCam USB3, serial_number: USB-7, width: 64, height: 48}\n"
    "  - {transport: gige, model: Second GigE, ip: 10.0.0.7, width: 64, height: 48}\n",
    {"Enumerated 2 devices", "USB3 Device Model Name: SimCam USB3",
      "Device Serial Number: USB-7", "Device Model Name: Second GigE",
      "Device Serial Number: SIM00001", "GigE Device IP: 10.0.0.7",
      "Handle created successfully!", "Device opened successfully!", "Started grabbing"},
    {"Device Model Name: SimCam USB3", "Get Packet Size fail: 0"},
    {"MV_CC_OpenDevice", "MV_CC_SetEnumValue"},
    {"MV_CC_GetOptimalPacketSize", "MV_CC_SetIntValueEx"}, true},
    StartupCase{
    "NullListEntryIsReported",
    std::string(kOneGige) + "  - {transport: gige, model: Two, ip: 10.0.0.2}\n"
    "faults:\n  - {op: MV_CC_EnumDevices, null_entry: 1}\n",
    {"Enumerated 2 devices", "Device Model Name: SimCam GigE",
      "The Pointer of pstMVDevInfo is NULL!",
      "Handle created successfully!", "Started grabbing"},
    {}, {"MV_CC_CreateHandle", "MV_CC_StartGrabbing"}, {}, true},
    StartupCase{
    "PacketSizeZero", with_fault("MV_CC_GetOptimalPacketSize", 0),
    {"Get Packet Size fail: 0", "Started grabbing"}, {},
    {"MV_CC_GetOptimalPacketSize", "MV_CC_SetEnumValue"}, {"MV_CC_SetIntValueEx"}, true},
    StartupCase{
    "PacketSizeNegative", with_fault("MV_CC_GetOptimalPacketSize", -5),
    {"Get Packet Size fail: -5"}, {},
    {"MV_CC_GetOptimalPacketSize", "MV_CC_SetEnumValue"}, {"MV_CC_SetIntValueEx"}, true},
    StartupCase{
    "CreateHandleFails", with_fault("MV_CC_CreateHandle", kErr),
    {"Failed to create handle: " + kErrText}, {"Handle created successfully!"},
    {"MV_CC_CreateHandle"}, {"MV_CC_OpenDevice"}, false},
    StartupCase{
    "OpenFails", with_fault("MV_CC_OpenDevice", kErr),
    {"Handle created successfully!", "Failed to open device: " + kErrText},
    {"Device opened successfully!"}, {"MV_CC_OpenDevice"}, {"MV_CC_SetEnumValue"}, false},
    StartupCase{
    "FrameRateEnableRefused", with_fault("MV_CC_SetBoolValue", kErr),
    {"Setting frame rate to: 1000.00", "Failed to enable frame rate control: " + kErrText,
      "Frame rate set successfully: 1000.00", "Setting exposure time to: 10000.00"},
    {"Frame rate control enabled"}, {"MV_CC_SetBoolValue", "MV_CC_SetFloatValue"}, {}, true},
    StartupCase{
    "FrameRateValueRefused",
    "devices:\n  - {transport: gige, model: Slow, ip: 10.0.0.3, max_frame_rate: 500.0}\n",
    {"Frame rate control enabled", "Set frame rate fail: " + kRangeCoded,
      "Setting exposure time to: 10000.00",
      "Started grabbing"},
    {"Frame rate set successfully: 1000.00"}, {}, {}, true},
    // Grabbing without a frame callback would deliver to nobody: it does not
    // start, and the camera is reopened as after a loss.
    StartupCase{
    "ImageCallbackRegistrationFails", with_fault("MV_CC_RegisterImageCallBackEx", kErr),
    {"Failed to register image callback: " + kErrText, "Exception callback registered",
      "The camera was opened but does not stream; retrying every 2 seconds",
      "Starting reconnection thread..."},
    {"Image callback registered", "Started grabbing"},
    {"MV_CC_RegisterImageCallBackEx", "MV_CC_RegisterExceptionCallBack"},
    {"MV_CC_StartGrabbing"}, false},
    StartupCase{
    "GrabbingFails", with_fault("MV_CC_StartGrabbing", kErr),
    {"Image callback registered", "Start Grabbing fail: " + kErrText,
      "Exception callback registered",
      "The camera was opened but does not stream; retrying every 2 seconds"},
    {"Started grabbing"}, {"MV_CC_StartGrabbing", "MV_CC_RegisterExceptionCallBack"}, {},
    false},
    // A camera that does not leave trigger mode would grab and deliver
    // nothing: it does not start, and it is reopened as after a loss.
    StartupCase{
    "TriggerModeOffRefused", std::string(kOneGige) + "faults:\n"
    "  - {op: MV_CC_SetEnumValue, code: " + kErrText + ", count: 1}\n",
    {"Set Trigger Mode fail: " + kErrText,
      "The camera was opened but does not stream; retrying every 2 seconds"},
    {"Image callback registered", "Started grabbing"},
    {"MV_CC_SetEnumValue", "MV_CC_SetImageNodeNum"}, {"MV_CC_StartGrabbing"}, false},
    StartupCase{
    "EveryConfigurationStepRefusedStillStarts",
    std::string(kOneGige) + "faults:\n"
    "  - {op: MV_CC_SetFloatValue, code: " + kErrText + "}\n"
    "  - {op: MV_CC_SetExposureAutoMode, code: " + kErrText + "}\n"
    "  - {op: MV_CC_SetBrightness, code: " + kErrText + "}\n"
    "  - {op: MV_CC_SetEnumValueByString, code: " + kErrText + "}\n"
    "  - {op: MV_CC_SetImageNodeNum, code: " + kErrText + "}\n"
    "  - {op: MV_CC_SetIntValueEx, code: " + kErrText + "}\n",
    {"Set Packet Size fail: " + kErrText, "Set frame rate fail: " + kErrCoded,
      "Set exposure time fail: " + kErrCoded,
      "Auto exposure time fail: " + kErrCoded, "brigthness set fail: " + kErrCoded,
      "Set gain fail: " + kErrCoded, "Set pixel format fail: " + kErrCoded,
      "Set Image Node Num fail: " + kErrText, "Image callback registered"},
    {}, {"MV_CC_SetImageNodeNum", "MV_CC_RegisterImageCallBackEx"}, {}, true}),
  [](const ::testing::TestParamInfo<StartupCase> & info) {return std::string(info.param.name);});

TEST_F(CameraStartup, FailureSeveritiesMatchTheirSteps)
{
  // Trigger mode, callback registrations and grabbing are errors; the other
  // configuration steps are warnings. A refused trigger mode ends start-up
  // before grabbing: it has a start of its own.
  start(
    std::string(kOneGige) + "faults:\n"
    "  - {op: MV_CC_SetEnumValue, code: " + kErrText + "}\n");
  auto & log = LogCapture::instance();
  EXPECT_EQ(log.severity_of("Set Trigger Mode fail: " + kErrText), RCUTILS_LOG_SEVERITY_ERROR);
  node_.reset();
  LogCapture::instance().clear();
  start(
    std::string(kOneGige) + "faults:\n"
    "  - {op: MV_CC_SetFloatValue, code: " + kErrText + "}\n"
    "  - {op: MV_CC_StartGrabbing, code: " + kErrText + "}\n"
    "  - {op: MV_CC_RegisterExceptionCallBack, code: " + kErrText + "}\n");
  EXPECT_EQ(log.severity_of("Set gain fail: " + kErrCoded), RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(log.severity_of("Start Grabbing fail: " + kErrText), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_EQ(
    log.severity_of("Failed to register exception callback: " + kErrText),
    RCUTILS_LOG_SEVERITY_ERROR);
}

// Does not use start(), because the constructor throws and no node is left to store. The quotes
// make "25" a string where frame_rate is a double. The empty journal shows that the parameters are
// declared before the SDK is touched, so a constructor that throws here leaves no initialised SDK
// behind.
TEST_F(CameraStartup, WrongTypedOverrideFailsBeforeAnySdkCall)
{
  lumo_test::load_world(kOneGige);
  camera_sim::clear_journal();
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("frame_rate", "25")});
  EXPECT_THROW(
    std::make_shared<LumoCameraNode>(options),
    rclcpp::exceptions::InvalidParameterTypeException);
  EXPECT_TRUE(camera_sim::journal().empty()) << join(camera_sim::journal_ops());
}

// The values all differ from the defaults, so a line with the expected number cannot come from an
// ignored override. Auto exposure is given as a bool but logged as the mode sent, which is 2 for
// true.
TEST_F(CameraStartup, OverridesReachTheCamera)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 30.0), rclcpp::Parameter("exposure_time", 2000.0),
      rclcpp::Parameter("gain", 3.5), rclcpp::Parameter("pixel_format", "BGR8Packed"),
      rclcpp::Parameter("auto_exposure", true), rclcpp::Parameter("brigthness", 7)});
  start(kOneGige, options);
  const std::vector<std::string> expected = {
    "Frame rate set successfully: 30.00", "Exposure time set successfully: 2000.00",
    "Auto exposure set successfully: 2", "brigthness set successfully: 7",
    "Gain set successfully: 3.50", "Pixel format set successfully: BGR8Packed"};
  EXPECT_TRUE(contains_in_order(LogCapture::instance().messages(), expected))
    << join(LogCapture::instance().messages());
  // The log tells what the node believes it set; the journal's arguments tell what the SDK
  // received. Name and arguments are joined into one string so that both can be checked in order.
  std::vector<std::string> args;
  for (const auto & entry : camera_sim::journal()) {
    args.push_back(entry.op + " " + entry.args);
  }
  EXPECT_TRUE(
    contains_in_order(
      args, {"MV_CC_SetExposureAutoMode mode=2", "MV_CC_SetBrightness brightness=7"}))
    << join(args);
}

// "serial_number" chooses the camera, whatever its place in the list.
const char * kTwoCameras =
  "devices:\n"
  "  - {transport: gige, model: First, ip: 10.0.0.1, serial_number: CAM-A, width: 64,"
  " height: 48}\n"
  "  - {transport: usb3, model: Second, serial_number: CAM-B, width: 32, height: 16}\n";

// The serial number has to be given as an override at construction, since the parameter is
// read-only afterwards.
rclcpp::NodeOptions with_serial(const std::string & serial)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("serial_number", serial)});
  return options;
}

TEST_F(CameraStartup, SerialNumberOpensThatCamera)
{
  // Created before the node so that it is already there when the first image is published.
  lumo_test::ImageProbe probe;
  start(kTwoCameras, with_serial("CAM-B"));
  // last() may hold nothing before the first image, so the test must stop here rather than
  // dereference it. The size then tells the cameras apart: CAM-A is 64x48 and CAM-B is 32x16.
  ASSERT_TRUE(probe.wait_for(1));
  EXPECT_EQ(probe.last()->width, 32u);
  EXPECT_EQ(probe.last()->height, 16u);
  // The USB3 camera gets no packet-size step.
  for (const auto & op : startup_ops_) {
    EXPECT_NE(op, "MV_CC_GetOptimalPacketSize");
  }
  EXPECT_EQ(LogCapture::instance().count("Started grabbing"), 1u);
}

TEST_F(CameraStartup, UnlistedSerialNumberEndsStartUpLikeNoCamera)
{
  start(kTwoCameras, with_serial("CAM-X"));
  // The 2 is the number of devices in kTwoCameras, so adding a camera to that world changes this
  // line.
  const std::string line = "Camera with serial number CAM-X not found among 2 listed devices";
  EXPECT_EQ(LogCapture::instance().severity_of(line), RCUTILS_LOG_SEVERITY_WARN)
    << join(LogCapture::instance().messages());
  for (const auto & op : startup_ops_) {
    EXPECT_NE(op, "MV_CC_CreateHandle");
  }
  // Idle and loaded: a change finds no handle and is accepted.
  EXPECT_TRUE(node_->set_parameter(rclcpp::Parameter("gain", 1.0)).successful);
  EXPECT_EQ(LogCapture::instance().count("Camera handle not available"), 1u);
}

TEST_F(CameraStartup, SerialNumberIsReadOnly)
{
  start(kTwoCameras, with_serial("CAM-A"));
  // Construction has already filled the log; clearing it makes the count of callback lines below
  // speak for this one change.
  LogCapture::instance().clear();
  const auto result = node_->set_parameter(rclcpp::Parameter("serial_number", "CAM-B"));
  EXPECT_FALSE(result.successful);
  EXPECT_NE(result.reason.find("read-only"), std::string::npos) << result.reason;
  // Refused by the client library before the component's callback.
  EXPECT_EQ(LogCapture::instance().count("Parameter callback triggered"), 0u);
  EXPECT_EQ(node_->get_parameter("serial_number").as_string(), "CAM-A");
}

TEST_F(CameraStartup, EmptySerialNumberOpensTheFirstCameraListed)
{
  lumo_test::ImageProbe probe;
  start(kTwoCameras);
  EXPECT_EQ(node_->get_parameter("serial_number").as_string(), "");
  ASSERT_TRUE(probe.wait_for(1));
  // The width of 64 belongs to CAM-A, the first entry of kTwoCameras. The packet-size call below
  // confirms it, because that step is made for the GigE camera and not for the USB3 one.
  EXPECT_EQ(probe.last()->width, 64u);
  EXPECT_TRUE(
    contains_in_order(startup_ops_, {"MV_CC_GetOptimalPacketSize", "MV_CC_StartGrabbing"}));
}

// A null entry of the list is reported and skipped: the first usable entry
// is opened, and the SDK never gets a null record.
TEST_F(CameraStartup, NullEntryIsSkippedNotOpened)
{
  lumo_test::ImageProbe probe;
  start(
    std::string(kTwoCameras) +
    "faults:\n  - {op: MV_CC_EnumDevices, null_entry: 0, count: 1}\n");
  EXPECT_EQ(LogCapture::instance().count("The Pointer of pstMVDevInfo is NULL!"), 1u);
  ASSERT_TRUE(probe.wait_for(1)) << join(LogCapture::instance().messages());
  // Entry 0, the 64-pixel camera, is the one made null, so a width of 32 proves that the node went
  // on to entry 1.
  EXPECT_EQ(probe.last()->width, 32u);
  for (const auto & entry : camera_sim::journal()) {
    if (entry.op == "MV_CC_CreateHandle") {
      EXPECT_EQ(entry.args.find("device=null"), std::string::npos);
    }
  }
}

const char * const kStartingWorker = "Starting reconnection thread...";
const char * const kRecovered = "Reconnection completed successfully!";
const char * const kWaiting =
  "The camera does not stream; wait_for_camera is set, retrying every 2 seconds";

// Options for tests that wait for images or for recovery. A caller that needs a further parameter
// must extend this list rather than set a new one, since the setter replaces the overrides as a
// whole.
rclcpp::NodeOptions streaming_options(bool wait_for_camera)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 200.0), rclcpp::Parameter("exposure_time", 1000.0),
      rclcpp::Parameter("wait_for_camera", wait_for_camera)});
  return options;
}

// The camera is lost just as one start-up call returns. Once it is open, the
// node recovers by itself (a loss before the exception callback exists
// reaches nobody, so start-up finds it out, or the camera does not start);
// a camera that cannot be opened leaves the node idle, or hands over to
// recovery with wait_for_camera.
struct StartupLoss
{
  // The device is lost as this call returns. The name must begin with "MV_CC_", because the test
  // name is made by cutting off its first six characters.
  const char * op;
  bool wait_for_camera;
  // Decides which half of the test runs: waiting for recovery and images, or checking that no
  // worker starts and no image arrives.
  bool recovers;
};

class StartupLossWindows : public CameraStartup, public ::testing::WithParamInterface<StartupLoss>
{};

TEST_P(StartupLossWindows, RecoverOnceTheCameraIsOpen)
{
  const StartupLoss & c = GetParam();
  lumo_test::ImageProbe probe;
  start(
    std::string(kOneGige) + "    absent_for_s: 0.2\n"
    "faults:\n  - {op: " + c.op + ", lose: true, count: 1}\n",
    streaming_options(c.wait_for_camera));
  if (c.recovers) {
    ASSERT_TRUE(LogCapture::instance().wait_for(kRecovered, 1, std::chrono::seconds(15)))
      << join(LogCapture::instance().messages());
    EXPECT_TRUE(probe.wait_for(3));
    EXPECT_EQ(LogCapture::instance().count(kStartingWorker), 1u);
  } else {
    // A worker would start at once; the node stays loaded and idle.
    EXPECT_FALSE(
      LogCapture::instance().wait_for(kStartingWorker, 1, std::chrono::milliseconds(600)));
    EXPECT_EQ(probe.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Calls, StartupLossWindows,
  ::testing::Values(
    StartupLoss{"MV_CC_OpenDevice", false, true},
    StartupLoss{"MV_CC_RegisterImageCallBackEx", false, true},
    StartupLoss{"MV_CC_OpenDevice", true, true},
    StartupLoss{"MV_CC_RegisterImageCallBackEx", true, true},
    StartupLoss{"MV_CC_StartGrabbing", false, true},
    StartupLoss{"MV_CC_RegisterExceptionCallBack", false, true}),
  [](const ::testing::TestParamInfo<StartupLoss> & info) {
    const char * const waiting = info.param.wait_for_camera ? "_waiting" : "_not_waiting";
    return std::string(info.param.op).substr(6) + waiting;
  });

// With wait_for_camera, a start-up that ends before the camera streams hands
// over to the reconnection worker, which tries again every 2 seconds until
// the camera streams.
struct WaitCase
{
  const char * name;
  std::string world;
  // The serial number the node looks for. A camera attached later takes the same one, so that the
  // node accepts it.
  std::string serial;
  bool attach_later;  // the camera appears 1 s after start-up
};

class WaitForCamera : public CameraStartup, public ::testing::WithParamInterface<WaitCase> {};

// The camera appears about 1 s after start-up, within the worker's pause of 2 s, so the first
// retry can already find it. In the cases without a late camera the fault is used up by start-up
// itself, and the retry meets a working SDK.
TEST_P(WaitForCamera, StreamsOnceTheCameraAnswers)
{
  const WaitCase & c = GetParam();
  lumo_test::ImageProbe probe;
  rclcpp::NodeOptions options = streaming_options(true);
  // The setter below replaces the whole list, so the existing overrides are copied and extended;
  // setting the serial number alone would drop wait_for_camera and the rates.
  auto overrides = options.parameter_overrides();
  overrides.emplace_back("serial_number", c.serial);
  options.parameter_overrides(overrides);
  start(c.world, options);
  EXPECT_EQ(LogCapture::instance().severity_of(kWaiting), RCUTILS_LOG_SEVERITY_WARN)
    << join(LogCapture::instance().messages());
  ASSERT_EQ(LogCapture::instance().times_of(kStartingWorker).size(), 1u);
  if (c.attach_later) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    camera_sim::DeviceConfig camera;
    camera.width = 64;
    camera.height = 48;
    camera.serial = c.serial.empty() ? "LATE" : c.serial;
    ASSERT_GE(camera_sim::attach_device(camera), 0);
  }
  ASSERT_TRUE(LogCapture::instance().wait_for(kRecovered, 1, std::chrono::seconds(15)))
    << join(LogCapture::instance().messages());
  EXPECT_TRUE(probe.wait_for(3));
  EXPECT_EQ(probe.last()->width, 64u);
  // The first retry comes after the pause, not at once.
  const int64_t waiting = LogCapture::instance().times_of(kWaiting).at(0);
  // Finds the first line a reconnection pass logs about its enumeration. The comma in "No devices
  // found," matters, because start-up logs "No devices found" without it and would otherwise be
  // taken for the pass. If no such line exists the time stays 0, the difference is negative and
  // the check fails.
  int64_t first_pass = 0;
  for (const auto & line : LogCapture::instance().lines()) {
    if (line.message.rfind("Found ", 0) == 0 || line.message.rfind("No devices found,", 0) == 0) {
      first_pass = line.time_ns;
      break;
    }
  }
  // Log times are in nanoseconds. The limit is 1.9 s rather than 2 s to leave some slack around
  // the pause.
  EXPECT_GT(static_cast<double>(first_pass - waiting) / 1e9, 1.9);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, WaitForCamera,
  ::testing::Values(
    WaitCase{"NoCameraYet", "devices: []\n", "", true},
    WaitCase{"SerialNumberNotListedYet", kTwoCameras, "CAM-LATE", true},
    WaitCase{"OpenFails", with_fault("MV_CC_OpenDevice", kErr, 1), "", false},
    WaitCase{"StartFails", with_fault("MV_CC_StartGrabbing", kErr, 1), "", false}),
  [](const ::testing::TestParamInfo<WaitCase> & info) {return std::string(info.param.name);});

// With no camera listed, start-up ends early, which is just the state in which a waiting node
// would start its worker; the short wait shows that the default does not.
TEST_F(CameraStartup, WaitForCameraIsOffByDefaultAndReadOnly)
{
  start("devices: []\n");
  EXPECT_FALSE(node_->get_parameter("wait_for_camera").as_bool());
  EXPECT_FALSE(node_->set_parameter(rclcpp::Parameter("wait_for_camera", true)).successful);
  EXPECT_FALSE(
    LogCapture::instance().wait_for(kStartingWorker, 1, std::chrono::milliseconds(300)));
}

// Two camera nodes in one process share the SDK: the first initialises it,
// the last one to go finalises it, a failed initialisation counts for
// nothing. Whether the SDK counts its initialisations or not, unloading one
// node leaves the other streaming.
// A streaming camera node that opens the camera of `serial`, in namespace `ns`.
std::shared_ptr<LumoCameraNode> camera_in_namespace(
  const std::string & serial,
  const std::string & ns)
{
  rclcpp::NodeOptions options = streaming_options(false);
  auto overrides = options.parameter_overrides();
  overrides.emplace_back("serial_number", serial);
  options.parameter_overrides(overrides);
  options.arguments({"--ros-args", "-r", "__ns:=/" + ns});
  return std::make_shared<LumoCameraNode>(options);
}

// Two camera nodes in one process share the SDK: the first initialises it,
// the last one to go finalises it, a failed initialisation counts for
// nothing. Whether the SDK counts its initialisations or not, unloading one
// node leaves the other streaming.
struct SdkLifetimeCase
{
  const char * sdk_init;   // the simulated SDK: "counted" or "global"
  // Hits the first node, since the fault has count 1: that node gets no SDK, and the second one
  // must initialise it for itself.
  bool first_init_fails;
};

// Derives from CameraTest directly, because start() builds a single node and this suite needs two
// alive at once.
class SdkLifetime : public lumo_test::CameraTest,
  public ::testing::WithParamInterface<SdkLifetimeCase> {};

TEST_P(SdkLifetime, UnloadingOneCameraNodeLeavesTheOtherStreaming)
{
  const SdkLifetimeCase & c = GetParam();
  std::string world = std::string("sdk_init: ") + c.sdk_init + "\n"
    "devices:\n"
    "  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: LEFT, width: 64,"
    " height: 48}\n"
    "  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: RIGHT, width: 32,"
    " height: 16}\n";
  if (c.first_init_fails) {
    world += "faults:\n  - {op: MV_CC_Initialize, code: " + kErrText + ", count: 1}\n";
  }
  lumo_test::load_world(world);
  const auto make = camera_in_namespace;
  auto probe_node = std::make_shared<rclcpp::Node>("sdk_lifetime_probe");
  std::atomic<size_t> right_frames{0};
  auto subscription = probe_node->create_subscription<sensor_msgs::msg::Image>(
    "/cam_right/lumo_camera/image_raw", rclcpp::QoS(100),
    [&right_frames](sensor_msgs::msg::Image::ConstSharedPtr) {++right_frames;});
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(probe_node);
  std::thread spinner([&executor] {executor.spin();});

  auto left = make("LEFT", "cam_left");
  node_ = make("RIGHT", "cam_right");
  const bool streams = lumo_test::wait_until([&] {return right_frames >= 5;});
  EXPECT_EQ(
    LogCapture::instance().count("SDK Initialization failed with code: " + kErrCoded),
    c.first_init_fails ? 1u : 0u);
  left.reset();
  const size_t before = right_frames;
  const bool streams_on = lumo_test::wait_until([&] {return right_frames >= before + 20;});
  executor.cancel();
  spinner.join();
  ASSERT_TRUE(streams);
  EXPECT_TRUE(streams_on) << join(camera_sim::misuse_reports());
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count_prefix("=== CAMERA SDK FPS: "), 1u);
  // The last node finalises the SDK, once.
  const size_t mark = camera_sim::journal_ops().size();
  node_.reset();
  const auto ops = lumo_test::journal_ops_from(mark);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "MV_CC_Finalize"), 1) << join(ops);
}

INSTANTIATE_TEST_SUITE_P(
  Modes, SdkLifetime,
  ::testing::Values(
    SdkLifetimeCase{"counted", false}, SdkLifetimeCase{"counted", true},
    SdkLifetimeCase{"global", false}, SdkLifetimeCase{"global", true}),
  [](const ::testing::TestParamInfo<SdkLifetimeCase> & info) {
    return std::string(info.param.sdk_init) + (info.param.first_init_fails ? "_first_fails" : "");
  });

// An unload whose release calls the SDK refuses: the log says what failed,
// never "Stopped grabbing" or "Device closed and handle destroyed", and with
// a second camera keeping the SDK up, the refused camera's grab thread goes
// on calling back, which must reach no part of the unloaded node.
struct RefusedReleaseCase
{
  const char * name;
  bool second_camera;
};

class RefusedRelease : public lumo_test::CameraTest,
  public ::testing::WithParamInterface<RefusedReleaseCase> {};

TEST_P(RefusedRelease, LogsTheRefusalsAndNoCallbackReachesTheUnloadedNode)
{
  const RefusedReleaseCase & c = GetParam();
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: LEFT, width: 64,"
    " height: 48}\n"
    "  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: RIGHT, width: 32,"
    " height: 16}\n");
  auto left = camera_in_namespace("LEFT", "LEFT");
  if (c.second_camera) {
    node_ = camera_in_namespace("RIGHT", "RIGHT");
  }
  ASSERT_TRUE(lumo_test::wait_until([&] {return left->frames_published() >= 5;}));
  for (const char * op : {"MV_CC_StopGrabbing", "MV_CC_RegisterExceptionCallBack",
      "MV_CC_RegisterImageCallBackEx", "MV_CC_CloseDevice", "MV_CC_DestroyHandle"})
  {
    camera_sim::Fault fault;
    fault.op = op;
    fault.code = kErr;
    fault.count = 1;
    camera_sim::add_fault(fault);
  }
  LogCapture::instance().clear();
  left.reset();
  auto & log = LogCapture::instance();
  EXPECT_EQ(log.count("Stopped grabbing"), 0u);
  EXPECT_EQ(log.count("Device closed and handle destroyed"), 0u);
  for (const char * failure : {"Failed to stop grabbing", "Failed to unregister exception callback",
      "Failed to unregister image callback", "Failed to close device",
      "Failed to destroy handle"})
  {
    EXPECT_EQ(log.count(std::string(failure) + ": " + kErrText), 1u) << failure;
  }
  EXPECT_EQ(log.count_prefix("The camera SDK did not confirm the release of the callbacks"), 1u);
  if (c.second_camera) {
    // The left camera still grabs: its frames go on reaching the callback
    // registered for the unloaded node.
    const uint64_t delivered = camera_sim::frames_delivered();
    EXPECT_TRUE(
      lumo_test::wait_until([&] {return camera_sim::frames_delivered() >= delivered + 50;}));
    const uint64_t right = node_->frames_published();
    EXPECT_TRUE(lumo_test::wait_until([&] {return node_->frames_published() >= right + 5;}));
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cameras, RefusedRelease,
  ::testing::Values(RefusedReleaseCase{"OneCamera", false}, RefusedReleaseCase{"TwoCameras", true}),
  [](const ::testing::TestParamInfo<RefusedReleaseCase> & info) {
    return std::string(info.param.name);
  });

// "brigthness" and "auto_exposure" as the camera receives them: the
// brightness clamped into the unsigned 32-bit range, auto exposure as mode 2
// (continuous) or 0 (off).
struct SentValueCase
{
  int64_t brightness;
  bool auto_exposure;
  std::string brightness_arg;
  std::string mode_arg;
};

class CameraSentValues : public CameraStartup,
  public ::testing::WithParamInterface<SentValueCase> {};

// The journal is filtered down to the two setters and compared for equality, so the test also
// demands that each is called exactly once, the exposure mode before the brightness.
TEST_P(CameraSentValues, ReachTheCameraConverted)
{
  const SentValueCase & c = GetParam();
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("brigthness", c.brightness),
      rclcpp::Parameter("auto_exposure", c.auto_exposure)});
  start(kOneGige, options);
  std::vector<std::string> args;
  for (const auto & entry : camera_sim::journal()) {
    if (entry.op == "MV_CC_SetBrightness" || entry.op == "MV_CC_SetExposureAutoMode") {
      args.push_back(entry.op + " " + entry.args);
    }
  }
  EXPECT_EQ(
    args, (std::vector<std::string>{"MV_CC_SetExposureAutoMode " + c.mode_arg,
      "MV_CC_SetBrightness " + c.brightness_arg}));
}

// The numbers sit on both sides of the limits. 4294967295 is the largest unsigned 32-bit value and
// passes unchanged; 4294967296 is one more and must be clamped, where a plain cast would wrap it
// to 0. Likewise a cast would turn -5 into 4294967291 instead of 0.
INSTANTIATE_TEST_SUITE_P(
  Values, CameraSentValues,
  ::testing::Values(
    SentValueCase{-5, false, "brightness=0", "mode=0"},
    SentValueCase{0, true, "brightness=0", "mode=2"},
    SentValueCase{255, false, "brightness=255", "mode=0"},
    SentValueCase{4294967295LL, true, "brightness=4294967295", "mode=2"},
    SentValueCase{4294967296LL, false, "brightness=4294967295", "mode=0"},
    SentValueCase{INT64_MAX, false, "brightness=4294967295", "mode=0"},
    SentValueCase{INT64_MIN, true, "brightness=0", "mode=2"}));

// A double given at load time that a 32-bit float cannot hold is never
// narrowed (which is undefined) and sent: start-up logs why as an ERROR in
// place of the write and goes on with the next step.
struct UnsendableOverride
{
  rclcpp::Parameter override;
  const char * key;  // the float feature it would have set
  std::string error;
  std::string next;  // the next step's first line
};

class UnsendableOverrides : public CameraStartup,
  public ::testing::WithParamInterface<UnsendableOverride> {};

TEST_P(UnsendableOverrides, AreLoggedNotSent)
{
  const UnsendableOverride & c = GetParam();
  rclcpp::NodeOptions options;
  options.parameter_overrides({c.override});
  start(kOneGige, options);
  EXPECT_EQ(LogCapture::instance().severity_of(c.error), RCUTILS_LOG_SEVERITY_ERROR)
    << lumo_test::join(LogCapture::instance().messages());
  EXPECT_TRUE(contains_in_order(LogCapture::instance().messages(), {c.error, c.next}));
  for (const auto & entry : camera_sim::journal()) {
    if (entry.op.rfind("MV_CC_Set", 0) == 0) {
      EXPECT_EQ(entry.args.find(std::string(c.key) + "="), std::string::npos) << entry.args;
    }
  }
  EXPECT_EQ(LogCapture::instance().count("Started grabbing"), 1u);
  // The parameter says what the camera holds: its own value, as it answers.
  double holds = -1.0;
  for (const auto & entry : camera_sim::journal()) {
    if (entry.op == "MV_CC_GetFloatValue" && entry.args.rfind(std::string(c.key) + "=", 0) == 0) {
      holds = std::stod(entry.args.substr(std::string(c.key).size() + 1));
    }
  }
  EXPECT_EQ(node_->get_parameter(c.override.get_name()).as_double(), holds);
}

// Three ways to miss the range: not a number, a finite value far above the largest float of about
// 3.4e38, and an infinity, which a float could represent but the node refuses as well. The key
// doubles as the test's name, so a second case for the same feature would need another naming.
INSTANTIATE_TEST_SUITE_P(
  Values, UnsendableOverrides,
  ::testing::Values(
    UnsendableOverride{rclcpp::Parameter("frame_rate", std::nan("")), "AcquisitionFrameRate",
      "frame_rate = nan not set: not a value of the camera's 32-bit float features",
      "Setting exposure time to: 10000.00"},
    UnsendableOverride{rclcpp::Parameter("exposure_time", 1e300), "ExposureTime",
      "exposure_time = 1e+300 not set: not a value of the camera's 32-bit float features",
      "Setting auto exposure to: 0"},
    UnsendableOverride{rclcpp::Parameter("gain", -std::numeric_limits<double>::infinity()),
      "Gain", "gain = -inf not set: not a value of the camera's 32-bit float features",
      "Setting pixel format to: Mono8"}),
  [](const ::testing::TestParamInfo<UnsendableOverride> & info) {return info.param.key;});

// A start-up value the camera does not take leaves the parameter saying what
// the camera holds instead, as a live refusal does: the camera's own value
// where it can be asked, a brightness clamped into the SDK's range as sent.
TEST_F(CameraStartup, RefusedStartUpValuesLeaveTheParameterAtWhatTheCameraHolds)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("gain", 500.0), rclcpp::Parameter("brigthness", int64_t{-5})});
  start(kOneGige, options);
  auto & log = LogCapture::instance();
  EXPECT_EQ(log.count("Set gain fail: " + kRangeCoded), 1u)
    << lumo_test::join(log.messages());
  EXPECT_EQ(node_->get_parameter("gain").as_double(), 0.0);
  EXPECT_EQ(log.count("gain set back to 0, the last value the camera took"), 1u);
  EXPECT_EQ(
    log.severity_of("brigthness = -5 is outside the camera's range: clamped to 0"),
    RCUTILS_LOG_SEVERITY_WARN) << lumo_test::join(log.messages());
  EXPECT_EQ(node_->get_parameter("brigthness").as_int(), 0);
  EXPECT_EQ(log.count("Started grabbing"), 1u);
}

// A NaN is printed "nan" whatever its sign bit (printf's "-nan" is no value
// anybody set).
TEST_F(CameraStartup, NegativeNanIsPrintedAsNan)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("gain", -std::nan(""))});
  start(kOneGige, options);
  const auto messages = LogCapture::instance().messages();
  EXPECT_TRUE(
    contains_in_order(
      messages, {"Setting gain to: nan",
        "gain = nan not set: not a value of the camera's 32-bit float features"}))
    << lumo_test::join(messages);
  EXPECT_EQ(LogCapture::instance().count_containing("-nan"), 0u) << lumo_test::join(messages);
}

// Shutdown in every state: the calls after destruction begins, finalise last.
struct ShutdownCase
{
  const char * name;
  std::string world;
  // The complete list of calls made during destruction, compared for equality; an empty list means
  // that the SDK must not be called.
  std::vector<std::string> ops;
  bool logs_stopped;
  bool logs_closed;
};

class CameraShutdown : public CameraStartup,
  public ::testing::WithParamInterface<ShutdownCase> {};

// Resetting node_ runs the destructor, provided that nothing else holds the node. The journal's
// length is noted and the log cleared just before, so that start-up's calls and lines stay out of
// the comparison.
TEST_P(CameraShutdown, ReleasesInOrder)
{
  const ShutdownCase & c = GetParam();
  start(c.world);
  const size_t before = camera_sim::journal_ops().size();
  LogCapture::instance().clear();
  node_.reset();
  EXPECT_EQ(lumo_test::journal_ops_from(before), c.ops);
  EXPECT_EQ(LogCapture::instance().count("Stopped grabbing"), c.logs_stopped ? 1u : 0u);
  EXPECT_EQ(
    LogCapture::instance().count("Device closed and handle destroyed"), c.logs_closed ? 1u : 0u);
}

// The two register calls must come before the device is closed and the handle destroyed, and
// finalising comes after both. The same list is expected when opening failed, so closing is called
// for a handle that was created but never opened.
const std::vector<std::string> kReleaseOps = {
  "MV_CC_RegisterExceptionCallBack", "MV_CC_RegisterImageCallBackEx", "MV_CC_CloseDevice",
  "MV_CC_DestroyHandle", "MV_CC_Finalize"};

// Takes its argument by value, so putting the stop in front changes a copy and leaves kReleaseOps
// as it is for the other cases.
std::vector<std::string> with_stop(std::vector<std::string> ops)
{
  ops.insert(ops.begin(), "MV_CC_StopGrabbing");
  return ops;
}

// The states follow how far start-up got: nothing initialised, no handle, a handle not open, open
// but not grabbing, and grabbing. What was never reached is not undone: without a camera only
// MV_CC_Finalize is called, and MV_CC_StopGrabbing comes only when grabbing had started.
INSTANTIATE_TEST_SUITE_P(
  States, CameraShutdown,
  ::testing::Values(
    // A failed initialisation is not counted: there is nothing to finalise.
    ShutdownCase{"InitializeFailed", with_fault("MV_CC_Initialize", kErr), {},
      false, false},
    ShutdownCase{"NoCamera", "devices: []\n", {"MV_CC_Finalize"}, false, false},
    ShutdownCase{"HandleNotOpen", with_fault("MV_CC_OpenDevice", kErr), kReleaseOps, false, true},
    ShutdownCase{"OpenNotGrabbing", with_fault("MV_CC_StartGrabbing", kErr), kReleaseOps, false,
      true},
    ShutdownCase{"Grabbing", kOneGige, with_stop(kReleaseOps), true, true}),
  [](const ::testing::TestParamInfo<ShutdownCase> & info) {return std::string(info.param.name);});

// A pixel format the camera does not take at start-up: the line says why
// with the code in hex and its meaning, and once a frame came the parameter
// says the format the frames have (the SDK reads no enumeration back); here
// the camera's first format, not the parameter's default.
TEST_F(CameraStartup, RefusedPixelFormatBecomesTheFormatOfTheFrames)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("pixel_format", "Foo8"), rclcpp::Parameter("gain", 50.0)});
  start(std::string(kOneGige) + "    pixel_formats: [BGR8Packed, Mono8]\n", options);
  auto & log = LogCapture::instance();
  EXPECT_EQ(log.severity_of("Set pixel format fail: " + kRangeCoded), RCUTILS_LOG_SEVERITY_WARN)
    << join(log.messages());
  EXPECT_EQ(log.severity_of("Set gain fail: " + kRangeCoded), RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(node_->get_parameter("gain").as_double(), 0.0);
  ASSERT_TRUE(lumo_test::wait_until([&] {return node_->frames_published() >= 1;}));
  node_->fps_monitor_callback();
  EXPECT_EQ(node_->get_parameter("pixel_format").as_string(), "BGR8Packed");
  EXPECT_EQ(
    log.severity_of(
      "pixel_format set back to BGR8Packed, the format of the frames the camera delivers"),
    RCUTILS_LOG_SEVERITY_WARN) << join(log.messages());
  // Once: the next second sets nothing again.
  node_->fps_monitor_callback();
  EXPECT_EQ(log.count_prefix("pixel_format set back to"), 1u);
  // The camera took nothing else: a live set of the format it holds goes through.
  EXPECT_TRUE(node_->set_parameter(rclcpp::Parameter("pixel_format", "Mono8")).successful);
}

// A change made after the refusal, before the frames told the format, wins.
TEST_F(CameraStartup, ANewerPixelFormatWinsOverTheFramesFormat)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("pixel_format", "Foo8")});
  start(std::string(kOneGige) + "    pixel_formats: [BGR8Packed, Mono8]\n", options);
  ASSERT_TRUE(node_->set_parameter(rclcpp::Parameter("pixel_format", "Mono8")).successful);
  const uint64_t before = node_->frames_published();
  ASSERT_TRUE(lumo_test::wait_until([&] {return node_->frames_published() > before;}));
  node_->fps_monitor_callback();
  EXPECT_EQ(node_->get_parameter("pixel_format").as_string(), "Mono8");
  EXPECT_EQ(LogCapture::instance().count_prefix("pixel_format set back to"), 0u);
}

// Overrides of names the node does not have are named in one warning; its
// own, the features, the QoS overrides and the client library's are not.
TEST_F(CameraStartup, UndeclaredOverridesAreNamedInOneWarning)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rat", 30.0), rclcpp::Parameter("pixel_fromat", "Mono8"),
      rclcpp::Parameter("frame_rate", 30.0), rclcpp::Parameter("features.Width", 32),
      rclcpp::Parameter("use_sim_time", false),
      rclcpp::Parameter("qos_overrides./lumo_camera/image_raw.publisher.depth", 5)});
  start(kOneGige, options);
  auto & log = LogCapture::instance();
  const std::string warning = "Ignoring parameters that lumo_camera_node does not have: "
    "frame_rat, pixel_fromat (its parameters: ros2 param list, or the README's Parameters)";
  EXPECT_EQ(log.severity_of(warning), RCUTILS_LOG_SEVERITY_WARN) << join(log.messages());
  EXPECT_EQ(log.count_prefix("Ignoring parameters that"), 1u);
  node_.reset();
  log.clear();
  rclcpp::NodeOptions known;
  known.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 30.0), rclcpp::Parameter("use_sim_time", false)});
  start(kOneGige, known);
  EXPECT_EQ(log.count_prefix("Ignoring parameters that"), 0u) << join(log.messages());
}

// Every parameter says what it is: a description with its unit, read-only
// for those read at start-up, the range the node enforces, and where the
// camera's own limits apply.
TEST_F(CameraStartup, ParametersDescribeThemselves)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("features.Width", 32)});
  start(kOneGige, options);
  struct Expected
  {
    const char * name;
    const char * in_description;
    bool read_only;
    const char * in_constraints;
  };
  const Expected expected[] = {
    {"frame_rate", "(1/s", false, "camera: its AcquisitionFrameRate range"},
    {"exposure_time", "microseconds (us", false, "camera: its ExposureTime range"},
    {"gain", "decibels (dB", false, "camera: its Gain range"},
    {"pixel_format", "GigE Vision name", false, "camera: one of its PixelFormat entries"},
    {"auto_exposure", "auto exposure", false, "camera: "},
    {"brigthness", "brightness", false, "node: 0 to 4294967295"},
    {"serial_number", "Serial number", true, ""},
    {"wait_for_camera", "2 seconds", true, ""},
    {"frame_id", "TF frame", true, ""},
    {"deep_pixel_encoding", "ros16", true, "camera or ros16"},
    {"image_buffers", "Image buffers", true, ""},
    {"features.Width", "Width", false, "camera: the feature's own range"},
  };
  for (const auto & e : expected) {
    SCOPED_TRACE(e.name);
    const auto descriptor = node_->describe_parameter(e.name);
    EXPECT_NE(descriptor.description.find(e.in_description), std::string::npos)
      << descriptor.description;
    EXPECT_EQ(descriptor.read_only, e.read_only);
    EXPECT_NE(descriptor.additional_constraints.find(e.in_constraints), std::string::npos)
      << descriptor.additional_constraints;
  }
  const auto buffers = node_->describe_parameter("image_buffers");
  ASSERT_EQ(buffers.integer_range.size(), 1u);
  EXPECT_EQ(buffers.integer_range[0].from_value, 1);
  EXPECT_EQ(buffers.integer_range[0].to_value, 1000);
}

// An SDK that does not start (a simulated camera's file that cannot be
// read): with wait_for_camera the worker tries it again, and the camera
// streams once it starts; without, the node stays idle.
TEST_F(CameraStartup, WaitForCameraTriesTheSdkAgain)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("wait_for_camera", true)});
  start(with_fault("MV_CC_Initialize", kErr, 2), options);
  auto & log = LogCapture::instance();
  EXPECT_EQ(
    log.severity_of("SDK Initialization failed with code: " + kErrCoded),
    RCUTILS_LOG_SEVERITY_ERROR) << join(log.messages());
  ASSERT_TRUE(log.wait_for("Reconnection completed successfully!", 1, std::chrono::seconds(20)))
    << join(log.messages());
  EXPECT_EQ(
    log.severity_of("SDK Initialization failed with code: " + kErrCoded + ", will retry..."),
    RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(log.count("SDK Initialized successfully!"), 1u);
  const uint64_t before = node_->frames_published();
  EXPECT_TRUE(lumo_test::wait_until([&] {return node_->frames_published() > before;}));
  node_.reset();
  log.clear();
  start(with_fault("MV_CC_Initialize", kErr, 1));
  EXPECT_EQ(log.count_prefix("The camera SDK did not start"), 0u) << join(log.messages());
  EXPECT_EQ(log.count("Starting reconnection thread..."), 0u);
}

// feature_order is declared only when given: a parameters file cannot hold
// the empty list that `ros2 param dump` would write of it.
TEST_F(CameraStartup, FeatureOrderIsDeclaredOnlyWhenGiven)
{
  start(kOneGige);
  EXPECT_FALSE(node_->has_parameter("feature_order"));
  node_.reset();
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("features.Width", 32),
      rclcpp::Parameter("feature_order", std::vector<std::string>{"Width"})});
  start(kOneGige, options);
  ASSERT_TRUE(node_->has_parameter("feature_order"));
  EXPECT_EQ(
    node_->get_parameter("feature_order").as_string_array(), std::vector<std::string>{"Width"});
  EXPECT_TRUE(node_->describe_parameter("feature_order").read_only);
}

}  // namespace

// The environment must be added before the tests run, since GoogleTest sets it up ahead of the
// first test and tears it down after the last. GoogleTest takes ownership of the object, so it is
// not deleted here.
int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
