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

// Device-loss recovery scenarios against the simulated SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::ImageProbe;
using lumo_test::LogCapture;
using lumo_test::contains_in_order;
using lumo_test::join;
using namespace std::chrono_literals;

namespace
{

const int kErr = static_cast<int>(0x80000007u);
// The code as the log prints it; a std::string, so that tests can build lines with it.
const std::string kErrText = std::to_string(kErr);  // NOLINT(runtime/string)

const char * const kLost = "Device disconnected, attempting to reconnect...";
const char * const kStarting = "Starting reconnection thread...";
const char * const kNoDevices = "No devices found, will retry...";
const char * const kFound = "Found 1 device(s), attempting to connect...";
const char * const kReopened = "Device reconnected successfully!";
const char * const kDone = "Reconnection completed successfully!";

// A streaming GigE camera that, once lost, stays unlisted for `absent_s`.
std::string camera_absent_for(double absent_s)
{
  return std::string(lumo_test::kFastCamera) + "    absent_for_s: " + std::to_string(absent_s) +
         "\n";
}

class Recovery : public lumo_test::CameraTest
{
protected:
  void start(const std::string & world, const std::vector<rclcpp::Parameter> & extra = {})
  {
    lumo_test::load_world(world);
    rclcpp::NodeOptions options;
    std::vector<rclcpp::Parameter> overrides{
      rclcpp::Parameter("frame_rate", 200.0), rclcpp::Parameter("exposure_time", 1000.0)};
    overrides.insert(overrides.end(), extra.begin(), extra.end());
    options.parameter_overrides(overrides);
    node_ = std::make_shared<LumoCameraNode>(options);
    ASSERT_TRUE(probe_.wait_for(3)) << "the camera does not stream";
  }

  // Loses device 0 and waits for the recovery to complete `done` times in all.
  void lose_and_recover(size_t done = 1, std::chrono::milliseconds timeout = 10s)
  {
    camera_sim::lose_device(0);
    ASSERT_TRUE(LogCapture::instance().wait_for(kDone, done, timeout))
      << join(LogCapture::instance().messages());
  }

  bool frames_resume()
  {
    const size_t seen = probe_.size();
    return probe_.wait_for(seen + 3);
  }

  // Destroys the node and returns how long that took.
  std::chrono::milliseconds destroy_node()
  {
    const auto begin = std::chrono::steady_clock::now();
    node_.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  }

  ImageProbe probe_{10};
};

TEST_F(Recovery, LossAndReturnResumeStreamingAndArmAFreshWorker)
{
  start(camera_absent_for(0.5));
  lose_and_recover();
  EXPECT_TRUE(
    contains_in_order(
      LogCapture::instance().messages(),
      {kLost, kStarting, kNoDevices, "Device Model Name: SimCam GigE",
        "GigE Device IP: 192.168.1.10", kFound, kReopened, kDone}))
    << join(LogCapture::instance().messages());
  EXPECT_EQ(LogCapture::instance().severity_of(kLost), RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(LogCapture::instance().severity_of(kStarting), RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(LogCapture::instance().severity_of(kNoDevices), RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(LogCapture::instance().severity_of(kDone), RCUTILS_LOG_SEVERITY_INFO);
  EXPECT_TRUE(frames_resume());
  // Grabbing again: the rate monitor reports.
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count_prefix("=== CAMERA SDK FPS: "), 1u);

  // A second loss starts a fresh worker.
  lose_and_recover(1);
  EXPECT_EQ(LogCapture::instance().count(kStarting), 1u);
  EXPECT_TRUE(frames_resume());
}

// Without an exception callback (its registration refused, at start-up or in
// a recovery pass) no notice comes when the camera is lost: the rate
// monitor's query that answers "device lost" starts recovery instead.
struct UnwatchedCase
{
  const char * name;
  bool refused_in_recovery;
};

class UnwatchedLoss : public Recovery, public ::testing::WithParamInterface<UnwatchedCase> {};

TEST_P(UnwatchedLoss, IsNoticedByTheRateQuery)
{
  const UnwatchedCase & c = GetParam();
  // In recovery, the pass's registration comes after start-up's and after
  // the release of the lost handle's.
  const std::string refused = "  - {op: MV_CC_RegisterExceptionCallBack, code: " + kErrText +
    ", count: 1" + (c.refused_in_recovery ? ", after: 2" : "") + "}\n";
  start(camera_absent_for(0.2) + "faults:\n" + refused);
  if (c.refused_in_recovery) {
    lose_and_recover();
    EXPECT_EQ(
      LogCapture::instance().count("Failed to register exception callback: " + kErrText),
      1u) << join(LogCapture::instance().messages());
  }
  LogCapture::instance().clear();
  camera_sim::lose_device(0);
  // No notice: the loss shows only in what the camera answers.
  EXPECT_FALSE(LogCapture::instance().wait_for(kLost, 1, std::chrono::milliseconds(300)));
  node_->fps_monitor_callback();
  EXPECT_EQ(
    LogCapture::instance().count(
      "The camera answers that it is lost, attempting to reconnect..."), 1u)
    << join(LogCapture::instance().messages());
  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 10s))
    << join(LogCapture::instance().messages());
  EXPECT_TRUE(frames_resume());
}

INSTANTIATE_TEST_SUITE_P(
  Passes, UnwatchedLoss,
  ::testing::Values(UnwatchedCase{"AtStartUp", false}, UnwatchedCase{"InRecovery", true}),
  [](const ::testing::TestParamInfo<UnwatchedCase> & info) {return std::string(info.param.name);});

// "image_buffers" is the SDK's image buffer count at start-up and at every
// reconnection; it is read-only (the SDK takes it when grabbing starts), and a
// value outside 1..1000 fails the load.
TEST_F(Recovery, ImageBuffersReachTheSdkAtStartupAndAfterAReconnection)
{
  const auto buffer_counts = [] {
      std::vector<std::string> counts;
      for (const auto & entry : camera_sim::journal()) {
        if (entry.op == "MV_CC_SetImageNodeNum") {
          counts.push_back(entry.args + (entry.result == MV_OK ? "" : " refused"));
        }
      }
      return counts;
    };
  camera_sim::clear_journal();
  start(camera_absent_for(0.5), {rclcpp::Parameter("image_buffers", 64)});
  EXPECT_EQ(buffer_counts(), std::vector<std::string>{"num=64"});
  lose_and_recover();
  EXPECT_EQ(buffer_counts(), (std::vector<std::string>{"num=64", "num=64"}));
  EXPECT_TRUE(frames_resume());

  const auto refused = node_->set_parameter(rclcpp::Parameter("image_buffers", 32));
  EXPECT_FALSE(refused.successful);
  EXPECT_NE(refused.reason.find("read-only"), std::string::npos) << refused.reason;
  EXPECT_EQ(node_->get_parameter("image_buffers").as_int(), 64);

  for (const int64_t outside : {int64_t{0}, int64_t{1001}}) {
    rclcpp::NodeOptions options;
    options.parameter_overrides({rclcpp::Parameter("image_buffers", outside)});
    EXPECT_THROW(
      LumoCameraNode node(options),
      rclcpp::exceptions::InvalidParameterValueException) << outside;
  }
}

TEST_F(Recovery, RetriesEveryTwoSecondsWhileNoCameraIsListed)
{
  start(camera_absent_for(4.5));
  lose_and_recover(1, 15s);
  const auto times = LogCapture::instance().times_of(kNoDevices);
  ASSERT_EQ(times.size(), 3u) << join(LogCapture::instance().messages());
  // A 2-second pause between passes: never shorter, and no back-off (a
  // busy machine may stretch a gap, but not to twice the pause).
  for (size_t i = 1; i < times.size(); ++i) {
    const double gap_s = static_cast<double>(times[i] - times[i - 1]) / 1e9;
    EXPECT_GT(gap_s, 1.9);
    EXPECT_LT(gap_s, 3.5);
  }
  EXPECT_TRUE(frames_resume());
}

TEST_F(Recovery, OtherMessagesAndRepeatedNotificationsStartNoSecondWorker)
{
  start(camera_absent_for(1.0));
  LogCapture::instance().clear();
  LumoCameraNode::ExceptionCallBack(0x1234, node_.get());
  EXPECT_TRUE(LogCapture::instance().lines().empty());

  camera_sim::lose_device(0);
  ASSERT_TRUE(LogCapture::instance().wait_for(kNoDevices));
  // Recovery is running: another notification logs its warning only.
  LumoCameraNode::ExceptionCallBack(0x8001, node_.get());
  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 10s));
  EXPECT_EQ(LogCapture::instance().count(kLost), 2u);
  EXPECT_EQ(LogCapture::instance().count(kStarting), 1u);
}

TEST_F(Recovery, FailedOpenIsReleasedByTheNextPass)
{
  start(camera_absent_for(0.0));
  camera_sim::add_fault({"MV_CC_OpenDevice", kErr, 1});
  const size_t mark = camera_sim::journal_ops().size();
  lose_and_recover(1, 10s);
  EXPECT_EQ(LogCapture::instance().count("Failed to reopen device: " + kErrText), 1u);
  // Pass 1 creates and fails to open; pass 2 releases that handle before it
  // enumerates again.
  const auto ops = lumo_test::journal_ops_from(mark);
  EXPECT_TRUE(
    contains_in_order(
      ops, {"MV_CC_CreateHandle", "MV_CC_OpenDevice", "MV_CC_RegisterExceptionCallBack",
        "MV_CC_RegisterImageCallBackEx", "MV_CC_CloseDevice", "MV_CC_DestroyHandle",
        "MV_CC_EnumDevices", "MV_CC_CreateHandle", "MV_CC_OpenDevice", "MV_CC_StartGrabbing"}))
    << join(ops);
  EXPECT_TRUE(frames_resume());
}

TEST_F(Recovery, ChangesWhileTheCameraIsAwayReachTheDevice)
{
  start(camera_absent_for(0.0));
  camera_sim::add_fault({"MV_CC_StartGrabbing", kErr, 1});
  camera_sim::lose_device(0);
  ASSERT_TRUE(LogCapture::instance().wait_for("Failed to restart grabbing: " + kErrText));
  // The failed pass released its handle before waiting.
  std::vector<std::string> ops;
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        ops = camera_sim::journal_ops();
        return !ops.empty() && ops.back() == "MV_CC_DestroyHandle";
      }));
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(
    std::vector<std::string>(ops.end() - 3, ops.end()),
    (std::vector<std::string>{"MV_CC_StartGrabbing", "MV_CC_CloseDevice", "MV_CC_DestroyHandle"}));
  // A change now finds no handle, is accepted, and is applied by the next pass,
  // a refused pixel format included.
  EXPECT_TRUE(node_->set_parameter(rclcpp::Parameter("exposure_time", 1234.0)).successful);
  EXPECT_TRUE(node_->set_parameter(rclcpp::Parameter("pixel_format", "NoSuchFormat")).successful);
  EXPECT_EQ(LogCapture::instance().count("Camera handle not available"), 2u);
  const size_t mark = camera_sim::journal().size();
  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 10s));
  bool exposure_applied = false;
  bool format_tried = false;
  const auto journal = camera_sim::journal();
  for (size_t i = mark; i < journal.size(); ++i) {
    const auto & entry = journal[i];
    exposure_applied |= entry.op == "MV_CC_SetFloatValue" &&
      entry.args.find("ExposureTime") != std::string::npos &&
      entry.args.find("1234") != std::string::npos && entry.result == 0;
    format_tried |= entry.op == "MV_CC_SetEnumValueByString" &&
      entry.args.find("NoSuchFormat") != std::string::npos && entry.result != 0;
  }
  EXPECT_TRUE(exposure_applied);
  EXPECT_TRUE(format_tried);
  EXPECT_TRUE(frames_resume());
}

// A live change that stops grabbing and cannot start it again hands the
// camera to the recovery worker, as a device loss does: it is released,
// reopened, configured with the stored parameters (which the refused set left
// as they were) and streams again. The set is refused with the SDK's code.
struct RestartCase
{
  const char * name;
  std::vector<rclcpp::Parameter> extra;  // given at start-up
  rclcpp::Parameter change;
  std::vector<std::string> reason_parts;
  const char * failure_line;             // the ERROR line of the failed start
};

class FailedRestart : public Recovery, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(FailedRestart, HandsTheCameraToRecovery)
{
  const RestartCase & c = GetParam();
  // Start-up's start of grabbing succeeds; the first restart fails.
  start(
    camera_absent_for(0.0) +
    "faults:\n  - {op: MV_CC_StartGrabbing, code: -2147483644, after: 1, count: 1}\n", c.extra);
  const rclcpp::Parameter before = node_->get_parameter(c.change.get_name());
  const size_t mark = camera_sim::journal().size();
  const auto began = std::chrono::steady_clock::now();
  const auto result = node_->set_parameter(c.change);
  EXPECT_FALSE(result.successful);
  for (const auto & part : c.reason_parts) {
    EXPECT_NE(result.reason.find(part), std::string::npos) << result.reason;
  }
  EXPECT_EQ(node_->get_parameter(c.change.get_name()), before);

  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 10s))
    << join(LogCapture::instance().messages());
  const size_t seen = probe_.size();
  ASSERT_TRUE(probe_.wait_for(seen + 3, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  // Streaming with the stored values: start-up's format and width.
  EXPECT_EQ(probe_.last()->encoding, "mono8");
  EXPECT_EQ(probe_.last()->width, 64u);
  EXPECT_TRUE(
    contains_in_order(
      LogCapture::instance().messages(),
      {c.failure_line, "Grabbing did not restart: reopening the camera", kStarting, kFound,
        kReopened, kDone}))
    << join(LogCapture::instance().messages());
  EXPECT_EQ(LogCapture::instance().count(kLost), 0u);
  // Released as a lost camera is, then opened and started again.
  EXPECT_TRUE(
    contains_in_order(
      lumo_test::journal_ops_from(mark),
      {"MV_CC_StartGrabbing", "MV_CC_RegisterExceptionCallBack", "MV_CC_RegisterImageCallBackEx",
        "MV_CC_CloseDevice", "MV_CC_DestroyHandle", "MV_CC_EnumDevices", "MV_CC_CreateHandle",
        "MV_CC_OpenDevice", "MV_CC_SetEnumValueByString", "MV_CC_StartGrabbing"}))
    << join(lumo_test::journal_ops_from(mark));
  // Grabbing, and recovery armed again for a loss.
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count_prefix("=== CAMERA SDK FPS: "), 1u);
  lose_and_recover(1);
}

const char * const kNoRestart =
  "error -2147483644 (0x80000004), the SDK ran out of resources; the camera is reopened with "
  "the stored parameters";

INSTANTIATE_TEST_SUITE_P(
  Changes, FailedRestart,
  ::testing::Values(
    RestartCase{"PixelFormat", {}, rclcpp::Parameter("pixel_format", "BGR8Packed"),
      {std::string("grabbing did not restart after setting pixel_format: ") + kNoRestart},
      "Failed to restart grabbing after pixel format change: -2147483644"},
    // Refused, and grabbing not restored either.
    RestartCase{"RefusedPixelFormat", {}, rclcpp::Parameter("pixel_format", "NoSuchFormat"),
      {"The camera refused pixel_format = NoSuchFormat: error -2147483645 (0x80000003)",
        std::string("grabbing did not restart after setting pixel_format: ") + kNoRestart},
      "Failed to restore grabbing: -2147483644"},
    RestartCase{"SizeFeature", {rclcpp::Parameter("features.Width", 64)},
      rclcpp::Parameter("features.Width", 32),
      {std::string("grabbing did not restart after setting features.Width: ") + kNoRestart},
      "Failed to restart grabbing after setting feature Width: -2147483644"}),
  [](const ::testing::TestParamInfo<RestartCase> & info) {return std::string(info.param.name);});

// A change made while the camera is away is accepted and applied by
// recovery: by the next pass's configuration (no handle when it came), or
// right after grabbing restarts (it came while the pass configured). A value
// that the camera then refuses is logged as an ERROR, and the parameter is
// set back to the last value the camera took, so that it never reports a
// value the camera refused.
struct AwayCase
{
  const char * name;
  rclcpp::Parameter change;
  std::vector<camera_sim::Fault> faults;  // added once the change is accepted
  rclcpp::Parameter held;                 // start-up's value, which the camera took
  const char * held_text;
  const char * refusal;                   // the start of the ERROR line
};

class RefusedWhileAway : public Recovery,
  public ::testing::WithParamInterface<std::tuple<AwayCase, bool>> {};

TEST_P(RefusedWhileAway, SetsTheParameterBack)
{
  const AwayCase & c = std::get<0>(GetParam());
  const bool while_configuring = std::get<1>(GetParam());
  start(camera_absent_for(0.0));
  camera_sim::Fault fault;
  fault.op = "MV_CC_StartGrabbing";
  fault.count = 1;
  if (while_configuring) {
    fault.delay_ms = 2000;  // the pass has read the parameters: the change is queued
  } else {
    fault.code = kErr;  // the pass fails and releases its handle
  }
  camera_sim::add_fault(fault);
  camera_sim::lose_device(0);
  if (while_configuring) {
    ASSERT_TRUE(lumo_test::wait_until([] {return camera_sim::calls_in_delay() == 1;}));
  } else {
    ASSERT_TRUE(LogCapture::instance().wait_for("Failed to restart grabbing: " + kErrText));
    ASSERT_TRUE(
      lumo_test::wait_until(
        [] {
          const auto ops = camera_sim::journal_ops();
          return !ops.empty() && ops.back() == "MV_CC_DestroyHandle";
        }));
  }
  const auto result = node_->set_parameter(c.change);
  const bool still_slow = camera_sim::calls_in_delay() == 1;
  EXPECT_TRUE(result.successful) << result.reason;
  for (const auto & extra : c.faults) {
    camera_sim::add_fault(extra);
  }
  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 10s))
    << join(LogCapture::instance().messages());
  if (while_configuring) {
    ASSERT_TRUE(still_slow) << "the set came after the slow call";
    EXPECT_EQ(
      LogCapture::instance().count("Applying 1 parameter change(s) made during reconnection"), 1u);
  }
  EXPECT_EQ(node_->get_parameter(c.change.get_name()), c.held);
  EXPECT_EQ(LogCapture::instance().count_prefix(c.refusal), 1u)
    << join(LogCapture::instance().messages());
  EXPECT_GE(LogCapture::instance().count_containing(c.refusal, RCUTILS_LOG_SEVERITY_ERROR), 1u);
  const std::string set_back = c.held.get_name() + " set back to " + c.held_text +
    ", the last value the camera took";
  EXPECT_EQ(LogCapture::instance().count(set_back), 1u) << join(LogCapture::instance().messages());
  EXPECT_TRUE(frames_resume());
}

INSTANTIATE_TEST_SUITE_P(
  Parameters, RefusedWhileAway,
  ::testing::Combine(
    ::testing::Values(
      AwayCase{"FrameRate", rclcpp::Parameter("frame_rate", 5000.0), {},
        rclcpp::Parameter("frame_rate", 200.0), "200",
        "The camera refused frame_rate = 5000: error -2147483645 (0x80000003)"},
      AwayCase{"ExposureTime", rclcpp::Parameter("exposure_time", 1.0), {},
        rclcpp::Parameter("exposure_time", 1000.0), "1000",
        "The camera refused exposure_time = 1: error -2147483645 (0x80000003)"},
      AwayCase{"Gain", rclcpp::Parameter("gain", 100.0), {}, rclcpp::Parameter("gain", 0.0), "0",
        "The camera refused gain = 100: error -2147483645 (0x80000003)"},
      AwayCase{"PixelFormat", rclcpp::Parameter("pixel_format", "NoSuchFormat"), {},
        rclcpp::Parameter("pixel_format", "Mono8"), "Mono8",
        "The camera refused pixel_format = NoSuchFormat: error -2147483645 (0x80000003)"},
      AwayCase{"AutoExposure", rclcpp::Parameter("auto_exposure", true),
        {{"MV_CC_SetExposureAutoMode", kErr, 1}}, rclcpp::Parameter("auto_exposure", false),
        "false", "The camera refused auto_exposure = true: error -2147483641 (0x80000007)"},
      AwayCase{"Brightness", rclcpp::Parameter("brigthness", 300), {},
        rclcpp::Parameter("brigthness", 100), "100",
        "The camera refused brigthness = 300: error -2147483645 (0x80000003)"}),
    ::testing::Bool()),
  [](const ::testing::TestParamInfo<std::tuple<AwayCase, bool>> & info) {
    const char * const when = std::get<1>(info.param) ? "_WhileConfiguring" : "_WithoutHandle";
    return std::string(std::get<0>(info.param).name) + when;
  });

// A value refused while reconnecting leaves the new handle at the last value
// the camera took, not at its power-on value, so that the parameter set back
// to it says what the camera holds.
TEST_F(Recovery, RefusedWhileReconnectingTheCameraGetsTheLastValueItTookAgain)
{
  start(camera_absent_for(0.3));
  const auto before = camera_sim::journal();
  const uint64_t before_loss = before.empty() ? 0 : before.back().seq;
  camera_sim::lose_device(0);
  ASSERT_TRUE(LogCapture::instance().wait_for(kStarting));
  EXPECT_TRUE(node_->set_parameter(rclcpp::Parameter("frame_rate", 5000.0)).successful);
  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 10s))
    << join(LogCapture::instance().messages());
  EXPECT_EQ(node_->get_parameter("frame_rate").as_double(), 200.0);
  // The last frame rate the new handle took is the one the parameter says.
  std::string last_taken;
  for (const auto & entry : camera_sim::journal()) {
    if (entry.seq > before_loss && entry.op == "MV_CC_SetFloatValue" && entry.result == 0 &&
      entry.args.rfind("AcquisitionFrameRate=", 0) == 0)
    {
      last_taken = entry.args;
    }
  }
  EXPECT_EQ(last_taken, "AcquisitionFrameRate=200.000");
  EXPECT_TRUE(frames_resume());
}

// A camera whose open (or start) takes 3 s during recovery: the executor that
// serves the camera node (and every other node of the container) keeps
// running, the rate monitor and a parameter change return at once, and the
// change reaches the camera: through the pass's configuration when it came
// before the pass read the parameters, right after the pass otherwise.
struct SlowCase
{
  const char * slow_op;
  std::vector<std::string> lines;  // in this order
  bool written_after_start;        // the new exposure time is written after grabbing restarts
};

class SlowRecovery : public Recovery, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowRecovery, StallsNeitherTheExecutorNorParameterChanges)
{
  const SlowCase & c = GetParam();
  start(camera_absent_for(0.0));
  // Another component's timer on the executor that serves the camera node.
  auto other = std::make_shared<rclcpp::Node>("other_component");
  std::atomic<int> ticks{0};
  auto timer = other->create_wall_timer(50ms, [&ticks] {++ticks;});
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node_);
  executor.add_node(other);
  std::thread spinner([&executor] {executor.spin();});

  camera_sim::Fault slow;
  slow.op = c.slow_op;
  slow.delay_ms = 3000;
  slow.count = 1;
  camera_sim::add_fault(slow);
  camera_sim::lose_device(0);
  ASSERT_TRUE(lumo_test::wait_until([] {return camera_sim::calls_in_delay() == 1;}));

  // The camera node's one-second timer fires in this window; the other
  // timer's ticks go on around it.
  const int ticks_before = ticks;
  std::this_thread::sleep_for(1200ms);
  const int ticks_during = ticks - ticks_before;

  auto begin = std::chrono::steady_clock::now();
  node_->fps_monitor_callback();
  const auto monitor_time = std::chrono::steady_clock::now() - begin;
  begin = std::chrono::steady_clock::now();
  const bool accepted = node_->set_parameter(rclcpp::Parameter("exposure_time", 2345.0)).successful;
  const auto set_time = std::chrono::steady_clock::now() - begin;
  const bool still_slow = camera_sim::calls_in_delay() == 1;

  // The last expected line: the pass logs its completion after it has
  // applied the changes queued meanwhile.
  const bool done = LogCapture::instance().wait_for(c.lines.back(), 1, 15s);
  executor.cancel();
  spinner.join();
  executor.remove_node(node_);
  ASSERT_TRUE(done) << join(LogCapture::instance().messages());

  ASSERT_TRUE(still_slow) << "the checks took longer than the 3-second call";
  // 24 ticks expected in 1.2 s; an executor stalled by the camera gives none.
  EXPECT_GE(ticks_during, 6);
  EXPECT_LT(monitor_time, 500ms);
  EXPECT_LT(set_time, 500ms);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(contains_in_order(LogCapture::instance().messages(), c.lines))
    << join(LogCapture::instance().messages());
  // The new exposure time reaches the camera once, before or after the start.
  const auto journal = camera_sim::journal();
  size_t start_index = 0;
  std::vector<size_t> writes;
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].op == "MV_CC_StartGrabbing") {
      start_index = i;
    }
    if (journal[i].op == "MV_CC_SetFloatValue" &&
      journal[i].args.find("ExposureTime=2345") != std::string::npos && journal[i].result == 0)
    {
      writes.push_back(i);
    }
  }
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0] > start_index, c.written_after_start);
  EXPECT_TRUE(frames_resume());
}

INSTANTIATE_TEST_SUITE_P(
  Calls, SlowRecovery,
  ::testing::Values(
    SlowCase{"MV_CC_OpenDevice",
      {"New exposure time: 2345.00",
        "Reconnection in progress: exposure_time will be applied by the reconnection pass",
        kReopened, kDone},
      false},
    SlowCase{"MV_CC_StartGrabbing",
      {kReopened, "New exposure time: 2345.00",
        "Reconnection in progress: exposure_time will be applied when the camera streams again",
        "Applying 1 parameter change(s) made during reconnection",
        "New exposure time: 2345.00", "Exposure time updated to: 2345.00", kDone},
      true}),
  [](const ::testing::TestParamInfo<SlowCase> & info) {
    return std::string(info.param.slow_op).substr(6);
  });

TEST_F(Recovery, NullListEntryIsReportedAndTheNextPassRecovers)
{
  start(camera_absent_for(0.0));
  camera_sim::Fault fault;
  fault.op = "MV_CC_EnumDevices";
  fault.null_entry = 0;
  fault.count = 1;
  camera_sim::add_fault(fault);
  lose_and_recover(1, 10s);
  EXPECT_TRUE(
    contains_in_order(
      LogCapture::instance().messages(),
      {kStarting, "The Pointer of pstMVDevInfo is NULL!", kFound, kDone}))
    << join(LogCapture::instance().messages());
  // Recovery is not stuck: a later loss is recovered by a fresh worker.
  lose_and_recover(2, 10s);
  EXPECT_EQ(LogCapture::instance().count(kStarting), 2u);
}

// With "serial_number" empty, recovery reopens the camera that start-up
// opened, not whichever is listed first: with two cameras on a host, a lost
// camera's node must not take the other camera.
TEST_F(Recovery, ReopensTheCameraItOpenedNotAnother)
{
  start(
    "devices:\n"
    "  - {transport: usb3, model: SimCam USB3, serial_number: USB0, width: 32, height: 16,"
    " absent_for_s: 2.5}\n"
    "  - {transport: gige, model: Other, ip: 10.0.0.2, serial_number: OTHER, width: 64,"
    " height: 48}\n");
  ASSERT_EQ(probe_.last()->width, 32u);
  camera_sim::lose_device(0);
  ASSERT_TRUE(
    LogCapture::instance().wait_for(
      "Camera with serial number USB0 not found, will retry..."))
    << join(LogCapture::instance().messages());
  ASSERT_TRUE(LogCapture::instance().wait_for(kDone, 1, 15s))
    << join(LogCapture::instance().messages());
  const size_t seen = probe_.size();
  ASSERT_TRUE(probe_.wait_for(seen + 3));
  EXPECT_EQ(probe_.last()->width, 32u);
  // The other camera was never opened, and the USB3 camera got no
  // packet-size step.
  bool other_opened = false;
  size_t last_enum = 0;
  const auto journal = camera_sim::journal();
  for (size_t i = 0; i < journal.size(); ++i) {
    other_opened |= journal[i].op == "MV_CC_CreateHandle" &&
      journal[i].args.find("OTHER") != std::string::npos;
    if (journal[i].op == "MV_CC_EnumDevices") {
      last_enum = i;
    }
  }
  EXPECT_FALSE(other_opened);
  for (size_t i = last_enum; i < journal.size(); ++i) {
    EXPECT_NE(journal[i].op, "MV_CC_GetOptimalPacketSize");
  }
}

// The camera is lost again just as one call of a recovery pass returns. Every
// such window ends with frames flowing, the rate monitor reporting, and the
// passes made by one worker at a time.
struct LossWindow
{
  const char * op;
  int count;  // calls of `op` that lose the camera as they return
};

class RecoveryLossWindows : public Recovery, public ::testing::WithParamInterface<LossWindow> {};

TEST_P(RecoveryLossWindows, EndStreamingWithOneWorkerAtATime)
{
  const LossWindow & c = GetParam();
  start(camera_absent_for(0.2));
  const size_t mark = camera_sim::journal().size();
  camera_sim::Fault fault;
  fault.op = c.op;
  fault.lose = true;
  fault.count = c.count;
  camera_sim::add_fault(fault);
  camera_sim::lose_device(0);
  // The pass that trips the fault fails or starts over; a later one streams.
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        const auto done = LogCapture::instance().count(kDone);
        return done >= 1 && done >= LogCapture::instance().count(kStarting);
      }, 20s)) << join(LogCapture::instance().messages());
  ASSERT_TRUE(frames_resume()) << join(LogCapture::instance().messages());
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count_prefix("=== CAMERA SDK FPS: "), 1u);

  // Only workers called the SDK since the loss (the grab and notification
  // threads make no calls): one thread's calls never interleave another's.
  const auto journal = camera_sim::journal();
  std::vector<std::thread::id> finished;
  std::thread::id current;
  for (size_t i = mark; i < journal.size(); ++i) {
    if (journal[i].op == "MV_CC_GetFloatValue") {
      break;  // the rate query above, from this thread
    }
    if (journal[i].thread == current) {
      continue;
    }
    EXPECT_EQ(std::count(finished.begin(), finished.end(), journal[i].thread), 0)
      << "two workers at once, at " << journal[i].op;
    finished.push_back(current);
    current = journal[i].thread;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Calls, RecoveryLossWindows,
  ::testing::Values(
    LossWindow{"MV_CC_OpenDevice", 1},
    // The first enumeration of the pass has nothing open; the second one,
    // for the packet size, comes after the open.
    LossWindow{"MV_CC_EnumDevices", 2},
    LossWindow{"MV_CC_GetOptimalPacketSize", 1},
    LossWindow{"MV_CC_SetIntValueEx", 1},
    LossWindow{"MV_CC_SetEnumValue", 1},
    LossWindow{"MV_CC_SetBoolValue", 1},
    LossWindow{"MV_CC_SetFloatValue", 1},
    LossWindow{"MV_CC_SetExposureAutoMode", 1},
    LossWindow{"MV_CC_SetBrightness", 1},
    LossWindow{"MV_CC_SetEnumValueByString", 1},
    LossWindow{"MV_CC_SetImageNodeNum", 1},
    LossWindow{"MV_CC_RegisterExceptionCallBack", 2},
    LossWindow{"MV_CC_RegisterImageCallBackEx", 2},
    LossWindow{"MV_CC_StartGrabbing", 1},
    LossWindow{"MV_CC_StartGrabbing", 2}),
  [](const ::testing::TestParamInfo<LossWindow> & info) {
    return std::string(info.param.op).substr(6) + "_" + std::to_string(info.param.count);
  });

// Two camera components, each with its own serial number and namespace, in
// one process: each streams its own camera, and the loss of one leaves the
// other streaming and untouched. Recovery waits for its own camera.
TEST_F(Recovery, TwoCamerasBySerialNumberRecoverApart)
{
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, model: Left, ip: 10.0.0.1, serial_number: LEFT, width: 64,"
    " height: 48, absent_for_s: 2.5}\n"
    "  - {transport: gige, model: Right, ip: 10.0.0.2, serial_number: RIGHT, width: 32,"
    " height: 16}\n");
  auto make = [](const std::string & serial, const std::string & ns) {
      rclcpp::NodeOptions options;
      options.parameter_overrides(
        {rclcpp::Parameter("serial_number", serial), rclcpp::Parameter("frame_rate", 200.0),
          rclcpp::Parameter("exposure_time", 1000.0)});
      options.arguments({"--ros-args", "-r", "__ns:=/" + ns});
      return std::make_shared<LumoCameraNode>(options);
    };
  // Listed second, opened by the first node created.
  auto right = make("RIGHT", "cam_right");
  node_ = make("LEFT", "cam_left");
  auto probe_node = std::make_shared<rclcpp::Node>("two_camera_probe");
  std::mutex mutex;
  size_t left_frames = 0;
  size_t right_frames = 0;
  bool wrong_size = false;
  auto count_into = [&](size_t & frames, uint32_t width) {
      return [&, width](sensor_msgs::msg::Image::ConstSharedPtr msg) {
               std::lock_guard<std::mutex> lock(mutex);
               ++frames;
               wrong_size |= msg->width != width;
             };
    };
  auto left_sub = probe_node->create_subscription<sensor_msgs::msg::Image>(
    "/cam_left/lumo_camera/image_raw", rclcpp::QoS(100), count_into(left_frames, 64));
  auto right_sub = probe_node->create_subscription<sensor_msgs::msg::Image>(
    "/cam_right/lumo_camera/image_raw", rclcpp::QoS(100), count_into(right_frames, 32));
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(probe_node);
  std::thread spinner([&executor] {executor.spin();});
  auto frames = [&](size_t & n) {
      std::lock_guard<std::mutex> lock(mutex);
      return n;
    };

  const bool both_stream = lumo_test::wait_until(
    [&] {return frames(left_frames) >= 5 && frames(right_frames) >= 5;});
  camera_sim::lose_device(0);
  const bool left_lost = LogCapture::instance().wait_for(kLost);
  // While the left camera is away, the right one streams on.
  const size_t right_before = frames(right_frames);
  const bool right_streams = lumo_test::wait_until(
    [&] {return frames(right_frames) >= right_before + 50;});
  const bool left_waits = LogCapture::instance().wait_for(
    "Camera with serial number LEFT not found, will retry...");
  const bool left_back = LogCapture::instance().wait_for(kDone, 1, 15s);
  const size_t left_after = frames(left_frames);
  const bool left_streams = lumo_test::wait_until(
    [&] {return frames(left_frames) >= left_after + 5;});
  executor.cancel();
  spinner.join();

  EXPECT_TRUE(both_stream);
  ASSERT_TRUE(left_lost);
  EXPECT_TRUE(right_streams);
  EXPECT_TRUE(left_waits) << join(LogCapture::instance().messages());
  EXPECT_TRUE(left_back) << join(LogCapture::instance().messages());
  EXPECT_TRUE(left_streams);
  EXPECT_FALSE(wrong_size);
  // One loss, one worker: the right camera's node saw nothing of it.
  EXPECT_EQ(LogCapture::instance().count(kLost), 1u);
  EXPECT_EQ(LogCapture::instance().count(kStarting), 1u);
  for (const auto & line : LogCapture::instance().lines()) {
    if (line.logger.find("cam_right") != std::string::npos) {
      EXPECT_LT(line.severity, RCUTILS_LOG_SEVERITY_WARN) << line.message;
    }
  }
  right.reset();
}

TEST_F(Recovery, UnloadDuringTheWaitIsPrompt)
{
  start(camera_absent_for(30.0));
  camera_sim::lose_device(0);
  ASSERT_TRUE(LogCapture::instance().wait_for(kNoDevices));
  std::this_thread::sleep_for(100ms);
  // Cut short: well under the 2-second pause.
  EXPECT_LT(destroy_node().count(), 1000);
  // Nothing more from a worker after destruction.
  const size_t lines = LogCapture::instance().lines().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(LogCapture::instance().lines().size(), lines);
}

TEST_F(Recovery, UnloadDuringAPassIsPrompt)
{
  start(camera_absent_for(0.0));
  for (int i = 0; i < 20; ++i) {
    camera_sim::lose_device(0);
    ASSERT_TRUE(LogCapture::instance().wait_for(kStarting, static_cast<size_t>(i) + 1));
    EXPECT_LT(destroy_node().count(), 1000);
    node_ = std::make_shared<LumoCameraNode>(rclcpp::NodeOptions());
  }
}

// An unload while a pass configures a slow camera waits for the call under
// way, not for the rest of the pass.
TEST_F(Recovery, UnloadDuringASlowPassWaitsForOneCallOnly)
{
  start(camera_absent_for(0.0));
  camera_sim::Fault slow;
  slow.op = "MV_CC_SetFloatValue";
  slow.delay_ms = 1500;
  slow.count = -1;  // three calls in a pass: 4.5 s in all
  camera_sim::add_fault(slow);
  camera_sim::lose_device(0);
  ASSERT_TRUE(lumo_test::wait_until([] {return camera_sim::calls_in_delay() == 1;}));
  const size_t mark = camera_sim::journal().size();
  EXPECT_LT(destroy_node().count(), 2800);
  // After the slow call the worker made no further configuration call; the
  // destructor released the handle.
  const auto ops = lumo_test::journal_ops_from(mark);
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), "MV_CC_SetFloatValue") << join(ops);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "MV_CC_SetFloatValue"), 1) << join(ops);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "MV_CC_SetBrightness"), 0) << join(ops);
  EXPECT_EQ(ops.back(), "MV_CC_Finalize") << join(ops);
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
