// Start-up and shutdown of the camera component against the simulated SDK:
// the log lines, the SDK calls in order, and no misuse of the SDK.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::LogCapture;
using lumo_test::contains_in_order;
using lumo_test::join;

namespace
{

const char * kOneGige =
  "devices:\n"
  "  - transport: gige\n"
  "    model: SimCam GigE\n"
  "    ip: 192.168.1.10\n"
  "    width: 64\n"
  "    height: 48\n";

std::string with_fault(const std::string & op, int code, int count = -1)
{
  std::string yaml = std::string(kOneGige) + "faults:\n  - op: " + op + "\n    code: " +
    std::to_string(code) + "\n";
  if (count >= 0) {
    yaml += "    count: " + std::to_string(count) + "\n";
  }
  return yaml;
}

const int kErr = static_cast<int>(0x80000007u);  // any code with the top bit set
const std::string kErrText = std::to_string(kErr);

// The SDK calls of a start-up that gets through every step on a GigE camera.
const std::vector<std::string> kFullStartupOps = {
  "MV_CC_GetSDKVersion", "MV_CC_Initialize", "MV_CC_EnumDevices", "MV_CC_CreateHandle",
  "MV_CC_OpenDevice", "MV_CC_GetOptimalPacketSize", "MV_CC_SetIntValueEx",
  "MV_CC_SetEnumValue", "MV_CC_SetBoolValue", "MV_CC_SetFloatValue", "MV_CC_SetFloatValue",
  "MV_CC_SetExposureAutoMode", "MV_CC_SetBrightness", "MV_CC_SetFloatValue",
  "MV_CC_SetEnumValueByString", "MV_CC_SetImageNodeNum", "MV_CC_RegisterImageCallBackEx",
  "MV_CC_StartGrabbing", "MV_CC_RegisterExceptionCallBack"};

class CameraStartup : public lumo_test::CameraTest
{
protected:
  void start(const std::string & world, const rclcpp::NodeOptions & options = rclcpp::NodeOptions())
  {
    lumo_test::load_world(world);
    camera_sim::clear_journal();
    node_ = std::make_shared<LumoCameraNode>(options);
    startup_ops_ = camera_sim::journal_ops();
  }

  std::vector<std::string> startup_ops_;
};

TEST_F(CameraStartup, FullStartupLogsEveryStepInOrder)
{
  start(kOneGige);
  EXPECT_EQ(startup_ops_, kFullStartupOps);
  const std::vector<std::string> expected = {
    "SDK Initialized successfully!", "Enumerated 1 devices", "Device Model Name: SimCam GigE",
    "GigE Device IP: 192.168.1.10", "Handle created successfully!", "Device opened successfully!",
    "Setting frame rate to: 1000.00", "Frame rate control enabled",
    "Frame rate set successfully: 1000.00", "Setting exposure time to: 10000.00",
    "Exposure time set successfully: 10000.00", "Setting auto exposure to: 0",
    "Auto exposure set successfully: 0", "Setting brigthness to: 100",
    "brigthness set successfully: 100", "Setting gain to: 0.00", "Gain set successfully: 0.00",
    "Setting pixel format to: Mono8", "Pixel format set successfully: Mono8",
    "Image callback registered", "Started grabbing", "Exception callback registered"};
  const auto messages = LogCapture::instance().messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().rfind("SDK Version: ", 0), 0u) << messages.front();
  EXPECT_TRUE(contains_in_order(messages, expected)) << join(messages);
  // Nothing on the way logged a warning or an error.
  for (const auto & line : LogCapture::instance().lines()) {
    EXPECT_LT(line.severity, RCUTILS_LOG_SEVERITY_WARN) << line.message;
  }
}

struct StartupCase
{
  const char * name;
  std::string world;
  std::vector<std::string> lines;        // must appear in this order
  std::vector<std::string> absent_lines;
  std::vector<std::string> ops;          // SDK calls that must appear in this order
  std::vector<std::string> absent_ops;
  bool grabbing;
};

class CameraStartupPaths : public CameraStartup,
  public ::testing::WithParamInterface<StartupCase> {};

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
      {"SDK Initialization failed with code: " + kErrText},
      {"SDK Initialized successfully!"},
      {"MV_CC_GetSDKVersion", "MV_CC_Initialize"}, {"MV_CC_EnumDevices"}, false},
    StartupCase{
      "EnumerationFails", with_fault("MV_CC_EnumDevices", kErr),
      {"Failed to enumerate devices: " + kErrText}, {"No devices found"},
      {"MV_CC_EnumDevices"}, {"MV_CC_CreateHandle"}, false},
    StartupCase{
      "UsbFirstThenGige",
      "devices:\n"
      "  - {transport: usb3, model: SimCam USB3, width: 64, height: 48}\n"
      "  - {transport: gige, model: Second GigE, ip: 10.0.0.7, width: 64, height: 48}\n",
      {"Enumerated 2 devices", "Device Model Name: Second GigE", "GigE Device IP: 10.0.0.7",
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
      {"Frame rate control enabled", "Set frame rate fail: " + std::to_string(
          static_cast<int>(0x80000003u)), "Setting exposure time to: 10000.00",
        "Started grabbing"},
      {"Frame rate set successfully: 1000.00"}, {}, {}, true},
    StartupCase{
      "ImageCallbackRegistrationFails", with_fault("MV_CC_RegisterImageCallBackEx", kErr),
      {"Failed to register image callback: " + kErrText, "Started grabbing",
        "Exception callback registered"},
      {"Image callback registered"},
      {"MV_CC_RegisterImageCallBackEx", "MV_CC_StartGrabbing", "MV_CC_RegisterExceptionCallBack"},
      {}, true},
    StartupCase{
      "GrabbingFails", with_fault("MV_CC_StartGrabbing", kErr),
      {"Image callback registered", "Start Grabbing fail: " + kErrText,
        "Exception callback registered"},
      {"Started grabbing"}, {"MV_CC_StartGrabbing", "MV_CC_RegisterExceptionCallBack"}, {},
      false},
    StartupCase{
      "EveryConfigurationStepRefusedStillStarts",
      std::string(kOneGige) + "faults:\n"
      "  - {op: MV_CC_SetEnumValue, code: " + kErrText + "}\n"
      "  - {op: MV_CC_SetFloatValue, code: " + kErrText + "}\n"
      "  - {op: MV_CC_SetExposureAutoMode, code: " + kErrText + "}\n"
      "  - {op: MV_CC_SetBrightness, code: " + kErrText + "}\n"
      "  - {op: MV_CC_SetEnumValueByString, code: " + kErrText + "}\n"
      "  - {op: MV_CC_SetImageNodeNum, code: " + kErrText + "}\n"
      "  - {op: MV_CC_SetIntValueEx, code: " + kErrText + "}\n",
      {"Set Packet Size fail: " + kErrText, "Set Trigger Mode fail: " + kErrText,
        "Set frame rate fail: " + kErrText, "Set exposure time fail: " + kErrText,
        "Auto exposure time fail: " + kErrText, "brigthness set fail: " + kErrText,
        "Set gain fail: " + kErrText, "Set pixel format fail: " + kErrText,
        "Set Image Node Num fail: " + kErrText, "Image callback registered"},
      {}, {"MV_CC_SetImageNodeNum", "MV_CC_RegisterImageCallBackEx"}, {}, true}),
  [](const ::testing::TestParamInfo<StartupCase> & info) {return std::string(info.param.name);});

TEST_F(CameraStartup, FailureSeveritiesMatchTheirSteps)
{
  // Trigger mode, callback registrations and grabbing are errors; the other
  // configuration steps are warnings.
  start(
    std::string(kOneGige) + "faults:\n"
    "  - {op: MV_CC_SetEnumValue, code: " + kErrText + "}\n"
    "  - {op: MV_CC_SetFloatValue, code: " + kErrText + "}\n"
    "  - {op: MV_CC_StartGrabbing, code: " + kErrText + "}\n"
    "  - {op: MV_CC_RegisterExceptionCallBack, code: " + kErrText + "}\n");
  auto & log = LogCapture::instance();
  EXPECT_EQ(log.severity_of("Set Trigger Mode fail: " + kErrText), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_EQ(log.severity_of("Set gain fail: " + kErrText), RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(log.severity_of("Start Grabbing fail: " + kErrText), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_EQ(
    log.severity_of("Failed to register exception callback: " + kErrText),
    RCUTILS_LOG_SEVERITY_ERROR);
}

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

rclcpp::NodeOptions with_serial(const std::string & serial)
{
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("serial_number", serial)});
  return options;
}

TEST_F(CameraStartup, SerialNumberOpensThatCamera)
{
  lumo_test::ImageProbe probe;
  start(kTwoCameras, with_serial("CAM-B"));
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
  EXPECT_EQ(probe.last()->width, 64u);
  EXPECT_TRUE(
    contains_in_order(startup_ops_, {"MV_CC_GetOptimalPacketSize", "MV_CC_StartGrabbing"}));
}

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

// Shutdown in every state: the calls after destruction begins, finalise last.
struct ShutdownCase
{
  const char * name;
  std::string world;
  std::vector<std::string> ops;
  bool logs_stopped;
  bool logs_closed;
};

class CameraShutdown : public CameraStartup,
  public ::testing::WithParamInterface<ShutdownCase> {};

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

const std::vector<std::string> kReleaseOps = {
  "MV_CC_RegisterExceptionCallBack", "MV_CC_RegisterImageCallBackEx", "MV_CC_CloseDevice",
  "MV_CC_DestroyHandle", "MV_CC_Finalize"};

std::vector<std::string> with_stop(std::vector<std::string> ops)
{
  ops.insert(ops.begin(), "MV_CC_StopGrabbing");
  return ops;
}

INSTANTIATE_TEST_SUITE_P(
  States, CameraShutdown,
  ::testing::Values(
    ShutdownCase{"InitializeFailed", with_fault("MV_CC_Initialize", kErr), {"MV_CC_Finalize"},
      false, false},
    ShutdownCase{"NoCamera", "devices: []\n", {"MV_CC_Finalize"}, false, false},
    ShutdownCase{"HandleNotOpen", with_fault("MV_CC_OpenDevice", kErr), kReleaseOps, false, true},
    ShutdownCase{"OpenNotGrabbing", with_fault("MV_CC_StartGrabbing", kErr), kReleaseOps, false,
      true},
    ShutdownCase{"Grabbing", kOneGige, with_stop(kReleaseOps), true, true}),
  [](const ::testing::TestParamInfo<ShutdownCase> & info) {return std::string(info.param.name);});

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
