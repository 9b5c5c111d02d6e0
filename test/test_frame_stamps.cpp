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

// The images' stamps from the camera's clock (timestamp_source camera and
// ptp) judged against the simulated camera's true exposure times: under a
// machine loaded by two busy loops, with and without the camera's latch,
// across a clock jump and a reconnection, the PTP time of two cameras on one
// trigger line, and the refusals at load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::LogCapture;
using lumo_test::join;
using namespace std::chrono_literals;

namespace
{

// The stamps of one camera's images, in the order they arrive.
class StampProbe
{
public:
  explicit StampProbe(const std::string & topic)
  {
    node_ = std::make_shared<rclcpp::Node>("stamp_probe");
    subscription_ = node_->create_subscription<sensor_msgs::msg::Image>(
      topic, rclcpp::QoS(5000), [this](sensor_msgs::msg::Image::ConstSharedPtr msg) {
        std::lock_guard<std::mutex> lock(mutex_);
        stamps_.push_back(rclcpp::Time(msg->header.stamp).nanoseconds());
      });
    executor_.add_node(node_);
    spinner_ = std::thread([this] {executor_.spin();});
  }
  ~StampProbe()
  {
    executor_.cancel();
    spinner_.join();
  }
  StampProbe(const StampProbe &) = delete;
  StampProbe & operator=(const StampProbe &) = delete;

  std::vector<int64_t> stamps()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
  }

private:
  rclcpp::Node::SharedPtr node_;
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr subscription_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
  std::mutex mutex_;
  std::vector<int64_t> stamps_;
};

// Spins a camera node (its rate monitor and clock measurements) on a thread.
class Spinner
{
public:
  explicit Spinner(const std::shared_ptr<LumoCameraNode> & node)
  : node_(node)
  {
    executor_.add_node(node_);
    thread_ = std::thread([this] {executor_.spin();});
  }
  ~Spinner()
  {
    executor_.cancel();
    thread_.join();
    executor_.remove_node(node_);
  }

private:
  std::shared_ptr<LumoCameraNode> node_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread thread_;
};

// Threads that spin until destroyed: a machine busy with other work.
class BusyLoops
{
public:
  explicit BusyLoops(int count)
  {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back(
        [this] {
          volatile uint64_t x = 0;
          while (!stop_.load(std::memory_order_relaxed)) {
            x = x + 1;
          }
        });
    }
  }
  ~BusyLoops()
  {
    stop_ = true;
    for (auto & t : threads_) {
      t.join();
    }
  }

private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::shared_ptr<LumoCameraNode> make_camera(
  const std::string & ns, const std::string & serial, const std::string & source,
  std::vector<rclcpp::Parameter> extra = {})
{
  rclcpp::NodeOptions options;
  std::vector<rclcpp::Parameter> parameters = {
    rclcpp::Parameter("serial_number", serial), rclcpp::Parameter("frame_rate", 100.0),
    rclcpp::Parameter("exposure_time", 5000.0), rclcpp::Parameter("timestamp_source", source)};
  parameters.insert(parameters.end(), extra.begin(), extra.end());
  options.parameter_overrides(parameters);
  if (!ns.empty()) {
    options.arguments({"--ros-args", "-r", "__ns:=/" + ns});
  }
  return std::make_shared<LumoCameraNode>(options);
}

// A GigE camera at 100 fps whose clock is 5000 s in and runs 40 ppm fast,
// counting 125 MHz ticks, whose frames arrive 3 ms after their exposure
// began, plus up to 1 ms.
std::string clocked_camera(const std::string & serial, const std::string & more = "")
{
  return "  - {transport: gige, serial_number: " + serial + ", width: 64, height: 48, "
         "max_frame_rate: 100.0, clock_offset_s: 5000.0, clock_drift_ppm: 40.0, "
         "timestamp_tick_hz: 125000000, delivery_latency_s: 0.003, "
         "delivery_jitter_s: 0.001" + more + "}\n";
}

// How the stamps of one camera compare with its frames' true exposure times
// (node clock), over the frames whose exposure began `from_ns` or later.
struct Judgement
{
  size_t frames = 0;
  int64_t min_error_ns = INT64_MAX;  // stamp minus true exposure
  int64_t max_error_ns = INT64_MIN;
  double mean_error_ns = 0.0;
  int64_t max_interval_error_ns = 0;  // |stamp interval - true interval|
  size_t intervals_off = 0;  // intervals off by more than 1 us
  size_t backwards = 0;  // stamps not later than the one before (over all frames)
};

Judgement judge(
  const std::vector<int64_t> & stamps, const std::vector<camera_sim::FrameTime> & truth,
  int64_t from_ns)
{
  Judgement j;
  double sum = 0.0;
  for (size_t i = 0; i < stamps.size() && i < truth.size(); ++i) {
    if (i > 0 && stamps[i] <= stamps[i - 1]) {
      ++j.backwards;
    }
    if (truth[i].exposure_system_ns < from_ns) {
      continue;
    }
    const int64_t error = stamps[i] - truth[i].exposure_system_ns;
    j.min_error_ns = std::min(j.min_error_ns, error);
    j.max_error_ns = std::max(j.max_error_ns, error);
    sum += static_cast<double>(error);
    ++j.frames;
    if (i > 0 && truth[i - 1].exposure_system_ns >= from_ns) {
      const int64_t interval = stamps[i] - stamps[i - 1];
      const int64_t true_interval = truth[i].exposure_system_ns - truth[i - 1].exposure_system_ns;
      const int64_t off = static_cast<int64_t>(std::llabs(interval - true_interval));
      j.max_interval_error_ns = std::max(j.max_interval_error_ns, off);
      j.intervals_off += off > 1000 ? 1 : 0;
    }
  }
  j.mean_error_ns = j.frames > 0 ? sum / static_cast<double>(j.frames) : 0.0;
  return j;
}

void print(const char * what, const Judgement & j)
{
  std::printf(
    "%s: %zu frames; stamp - exposure: min %.1f us, mean %.1f us, max %.1f us; "
    "largest interval error %.3f us (%zu over 1 us)\n", what, j.frames, j.min_error_ns / 1e3,
    j.mean_error_ns / 1e3, j.max_error_ns / 1e3, j.max_interval_error_ns / 1e3, j.intervals_off);
}

int64_t first_exposure(const std::vector<camera_sim::FrameTime> & truth)
{
  return truth.empty() ? 0 : truth.front().exposure_system_ns;
}

class FrameStamps : public lumo_test::CameraTest
{
protected:
  void TearDown() override
  {
    spinner_.reset();
    other_spinner_.reset();
    other_.reset();
    lumo_test::CameraTest::TearDown();
  }

  // Stops the cameras and waits until each probe holds every frame handed
  // out, so that image i is frame i of the simulator's truth.
  void stop_and_collect(
    StampProbe & probe, int device, std::vector<int64_t> * stamps,
    std::vector<camera_sim::FrameTime> * truth)
  {
    *truth = camera_sim::frame_times(device);
    ASSERT_TRUE(
      lumo_test::wait_until([&] {return probe.stamps().size() >= truth->size();}, 5000ms)) <<
      probe.stamps().size() << " images of " << truth->size() << " frames";
    *stamps = probe.stamps();
    ASSERT_EQ(stamps->size(), truth->size()) << "every frame handed out is one image";
  }

  std::shared_ptr<LumoCameraNode> other_;
  std::unique_ptr<Spinner> spinner_;
  std::unique_ptr<Spinner> other_spinner_;
};

// Two cameras with the same clock, latency and jitter, one stamped from its
// clock and one by the host, 10 s at 100 fps with two busy loops on the
// machine. After the first second (the mapping's first measurements), every
// camera stamp is within 100 us of the exposure and each interval the
// exposures' own within 1 us; the host stamps are late by the delivery.
TEST_F(FrameStamps, CameraStampsFollowTheExposureUnderLoad)
{
  lumo_test::load_world("devices:\n" + clocked_camera("CAMSTAMP") + clocked_camera("HOSTSTAMP"));
  StampProbe camera_probe("/cam/lumo_camera/image_raw");
  StampProbe host_probe("/host/lumo_camera/image_raw");
  {
    BusyLoops load(2);
    node_ = make_camera("cam", "CAMSTAMP", "camera");
    other_ = make_camera("host", "HOSTSTAMP", "host");
    spinner_ = std::make_unique<Spinner>(node_);
    other_spinner_ = std::make_unique<Spinner>(other_);
    std::this_thread::sleep_for(10s);
    spinner_.reset();
    other_spinner_.reset();
    node_.reset();
    other_.reset();
  }
  std::vector<int64_t> stamps, host_stamps;
  std::vector<camera_sim::FrameTime> truth, host_truth;
  stop_and_collect(camera_probe, 0, &stamps, &truth);
  stop_and_collect(host_probe, 1, &host_stamps, &host_truth);
  ASSERT_GE(truth.size(), 800u) << "100 fps for 10 s";
  const Judgement camera = judge(stamps, truth, first_exposure(truth) + 1000000000);
  const Judgement host = judge(host_stamps, host_truth, first_exposure(host_truth) + 1000000000);
  print("camera", camera);
  print("host", host);
  EXPECT_EQ(camera.backwards, 0u);
  EXPECT_LE(camera.max_interval_error_ns, 1000);
  EXPECT_LE(camera.max_error_ns, 100000);
  EXPECT_GE(camera.min_error_ns, -100000);
  // The host stamps a frame when it arrives: never before its delivery.
  EXPECT_GE(host.min_error_ns, 3000000);
  EXPECT_EQ(LogCapture::instance().count_containing("cannot latch"), 0u);
}

// A camera without the latch, on the machine loaded by two busy loops:
// mapped by the lowest lag of its frames (less a margin of 50 us), so late by
// about the shortest delivery (3 ms here, and the host's least delay), with
// the camera's intervals but where a frame arrived faster than the fastest
// of every window before it (a window in which the host was busy throughout):
// that one is stamped at its arrival and the mapping goes under it, so at most
// 1 % of the intervals are off, each by less than 300 us. The log says so once.
TEST_F(FrameStamps, WithoutLatchTheStampsAreLateByTheShortestDelivery)
{
  lumo_test::load_world(
    "devices:\n" + clocked_camera("NOLATCH", ", timestamp_latch: false"));
  StampProbe probe("/cam/lumo_camera/image_raw");
  {
    BusyLoops load(2);
    node_ = make_camera("cam", "NOLATCH", "camera");
    spinner_ = std::make_unique<Spinner>(node_);
    std::this_thread::sleep_for(8s);
    spinner_.reset();
    node_.reset();
  }
  std::vector<int64_t> stamps;
  std::vector<camera_sim::FrameTime> truth;
  stop_and_collect(probe, 0, &stamps, &truth);
  // From the third window of frames (2 s each) on: the second gave the drift.
  const Judgement j = judge(stamps, truth, first_exposure(truth) + 4500000000);
  print("camera without latch", j);
  EXPECT_EQ(j.backwards, 0u);
  EXPECT_LE(j.intervals_off, j.frames / 100);
  EXPECT_LE(j.max_interval_error_ns, 300000);
  EXPECT_GE(j.min_error_ns, 3000000 - 100000);
  EXPECT_LE(j.max_error_ns, 3000000 + 500000);
  EXPECT_EQ(
    LogCapture::instance().count_containing(
      "The camera cannot latch its clock (TimestampLatch: -2147483647): stamps are mapped by "
      "the lowest lag"), 1u) << join(LogCapture::instance().messages());
}

// An older GigE camera that latches by GevTimestampControlLatch and
// GevTimestampValue: latched all the same, within 100 us after a second.
TEST_F(FrameStamps, OlderGigeLatchNames)
{
  lumo_test::load_world("devices:\n" + clocked_camera("OLDGEV", ", gev_timestamp_latch: true"));
  StampProbe probe("/cam/lumo_camera/image_raw");
  node_ = make_camera("cam", "OLDGEV", "camera");
  spinner_ = std::make_unique<Spinner>(node_);
  std::this_thread::sleep_for(3s);
  spinner_.reset();
  node_.reset();
  std::vector<int64_t> stamps;
  std::vector<camera_sim::FrameTime> truth;
  stop_and_collect(probe, 0, &stamps, &truth);
  const Judgement j = judge(stamps, truth, first_exposure(truth) + 1000000000);
  print("older latch names", j);
  EXPECT_GE(j.frames, 150u);
  EXPECT_LE(j.max_error_ns, 100000);
  EXPECT_GE(j.min_error_ns, -100000);
  EXPECT_EQ(LogCapture::instance().count_containing("cannot latch"), 0u) <<
    join(LogCapture::instance().messages());
}

// The device clock set back 500 s (a reset), later forward by 50 ms (found
// by the next latch), then the camera lost and found again: each restarts
// the mapping, logged once, no stamp goes back, and a second after each the
// stamps are within 100 us of the exposures again.
TEST_F(FrameStamps, ClockJumpsAndReconnectionRestartTheMapping)
{
  lumo_test::load_world("devices:\n" + clocked_camera("JUMPY", ", absent_for_s: 0.3"));
  StampProbe probe("/cam/lumo_camera/image_raw");
  node_ = make_camera("cam", "JUMPY", "camera");
  spinner_ = std::make_unique<Spinner>(node_);
  std::this_thread::sleep_for(2000ms);
  const int64_t back_at = rclcpp::Clock().now().nanoseconds();
  camera_sim::jump_device_clock(0, -500.0);
  std::this_thread::sleep_for(2500ms);
  const int64_t forward_at = rclcpp::Clock().now().nanoseconds();
  camera_sim::jump_device_clock(0, 0.05);
  std::this_thread::sleep_for(4000ms);
  const int64_t lost_at = rclcpp::Clock().now().nanoseconds();
  camera_sim::lose_device(0);
  ASSERT_TRUE(
    LogCapture::instance().wait_for("Reconnection completed successfully!", 1, 10s)) <<
    join(LogCapture::instance().messages());
  const int64_t back_on = rclcpp::Clock().now().nanoseconds();
  std::this_thread::sleep_for(2000ms);
  spinner_.reset();
  node_.reset();
  std::vector<int64_t> stamps;
  std::vector<camera_sim::FrameTime> truth;
  stop_and_collect(probe, 0, &stamps, &truth);
  // Each stretch from a second after its event up to 50 ms before the next
  // (a frame made just before a jump may be given the jumped clock).
  const struct
  {
    const char * what;
    int64_t from;
    int64_t to;
  } stretches[] = {
    {"before the jumps", first_exposure(truth) + 1000000000, back_at - 50000000},
    {"after the reset", back_at + 1000000000, forward_at - 50000000},
    {"after the forward jump", forward_at + 3000000000, lost_at - 50000000},
    {"after the reconnection", back_on + 1000000000, INT64_MAX},
  };
  for (const auto & stretch : stretches) {
    std::vector<int64_t> s;
    std::vector<camera_sim::FrameTime> t;
    for (size_t i = 0; i < truth.size(); ++i) {
      if (truth[i].exposure_system_ns >= stretch.from && truth[i].exposure_system_ns < stretch.to) {
        s.push_back(stamps[i]);
        t.push_back(truth[i]);
      }
    }
    const Judgement j = judge(s, t, stretch.from);
    print(stretch.what, j);
    EXPECT_GE(j.frames, 50u) << stretch.what;
    EXPECT_LE(j.max_error_ns, 100000) << stretch.what;
    EXPECT_GE(j.min_error_ns, -100000) << stretch.what;
  }
  EXPECT_EQ(judge(stamps, truth, 0).backwards, 0u) << "no stamp goes back";
  auto & log = LogCapture::instance();
  EXPECT_EQ(
    log.count(
      "The camera's clock jumped: the stamps' mapping onto the node's clock starts again"),
    2u) << join(log.messages());
  EXPECT_EQ(
    log.count(
      "A new connection to the camera: the stamps' mapping onto the node's clock starts again"),
    1u) << join(log.messages());
}

std::vector<rclcpp::Parameter> ptp_on_trigger()
{
  return {
    rclcpp::Parameter("features.PtpEnable", true),
    rclcpp::Parameter("features.TriggerSelector", "FrameStart"),
    rclcpp::Parameter("features.TriggerMode", "On"),
    rclcpp::Parameter("features.TriggerSource", "Line0"),
    rclcpp::Parameter(
      "feature_order", std::vector<std::string>{"TriggerSelector", "TriggerMode", "TriggerSource"}),
  };
}

// Two PTP cameras on one 50 Hz trigger line, their clocks 0.3 us and -0.2 us
// off the shared PTP time: each pair's stamps equal within 1 us, each stamp
// within 1 us of the exposure; the second camera reports Listening first
// (stamped as camera, the log says why) and is synchronised later, without a
// backwards stamp.
TEST_F(FrameStamps, PtpStampsOfTwoCamerasOnOneTriggerLine)
{
  lumo_test::load_world(
    "trigger_line: {rate_hz: 50.0}\n"
    "devices:\n" +
    clocked_camera("PTPA", ", ptp: true, ptp_sync_error_s: 0.0000003") +
    clocked_camera("PTPB", ", ptp: true, ptp_sync_error_s: -0.0000002, ptp_status: Listening"));
  StampProbe probe_a("/a/lumo_camera/image_raw");
  StampProbe probe_b("/b/lumo_camera/image_raw");
  node_ = make_camera("a", "PTPA", "ptp", ptp_on_trigger());
  other_ = make_camera("b", "PTPB", "ptp", ptp_on_trigger());
  spinner_ = std::make_unique<Spinner>(node_);
  other_spinner_ = std::make_unique<Spinner>(other_);
  ASSERT_TRUE(
    LogCapture::instance().wait_for(
      "PTP status Listening: frames are stamped from the camera's clock until it is "
      "synchronised (Master or Slave)", 1, 5s)) << join(LogCapture::instance().messages());
  std::this_thread::sleep_for(1500ms);
  const int64_t synced_at = rclcpp::Clock().now().nanoseconds();
  ASSERT_TRUE(camera_sim::set_ptp_status(1, "Slave"));
  std::this_thread::sleep_for(4000ms);
  spinner_.reset();
  other_spinner_.reset();
  node_.reset();
  other_.reset();
  std::vector<int64_t> a, b;
  std::vector<camera_sim::FrameTime> truth_a, truth_b;
  stop_and_collect(probe_a, 0, &a, &truth_a);
  stop_and_collect(probe_b, 1, &b, &truth_b);
  const Judgement ja = judge(a, truth_a, first_exposure(truth_a) + 500000000);
  const Judgement jb = judge(b, truth_b, synced_at + 3000000000);
  print("ptp camera a", ja);
  print("ptp camera b after its synchronisation", jb);
  EXPECT_EQ(ja.backwards, 0u);
  EXPECT_EQ(judge(b, truth_b, 0).backwards, 0u);
  EXPECT_LE(std::max(ja.max_error_ns, -ja.min_error_ns), 1000);
  EXPECT_LE(std::max(jb.max_error_ns, -jb.min_error_ns), 1000);
  // Pairs: frames of the same trigger edge, a second after b's synchronisation.
  size_t pairs = 0;
  int64_t largest = 0;
  for (size_t i = 0; i < truth_a.size(); ++i) {
    for (size_t k = 0; k < truth_b.size(); ++k) {
      if (truth_b[k].exposure_steady_ns == truth_a[i].exposure_steady_ns &&
        truth_a[i].exposure_system_ns >= synced_at + 1000000000)
      {
        largest = std::max(largest, static_cast<int64_t>(std::llabs(a[i] - b[k])));
        ++pairs;
      }
    }
  }
  std::printf("ptp pairs: %zu, largest difference %.3f us\n", pairs, largest / 1e3);
  EXPECT_GE(pairs, 100u);
  EXPECT_LE(largest, 1000);
  EXPECT_EQ(
    LogCapture::instance().count("PTP status Slave: frames are stamped with the camera's PTP time"),
    2u) << join(LogCapture::instance().messages());
}

// Refusals at load: an unknown source; camera stamps from a camera that
// reports no tick frequency; ptp from a camera without PTP. The camera is
// released before the load fails; host stamps need none of it.
TEST_F(FrameStamps, RefusedAtLoad)
{
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, serial_number: NOTICK, width: 64, height: 48, timestamp_tick_hz: 0}\n"
    "  - {transport: gige, serial_number: NOPTP, width: 64, height: 48}\n");
  const struct
  {
    const char * serial;
    const char * source;
    const char * reason;
  } refusals[] = {
    {"NOPTP", "exposure", "timestamp_source 'exposure' is none of host, camera and ptp"},
    {"NOTICK", "camera",
      "timestamp_source camera: the camera reports no GevTimestampTickFrequency (-2147483647), "
      "so its timestamps cannot be converted to time"},
    {"NOPTP", "ptp",
      "timestamp_source ptp: the camera has no PTP (PtpStatus: -2147483647); use "
      "timestamp_source camera"},
  };
  for (const auto & refusal : refusals) {
    LogCapture::instance().clear();
    try {
      make_camera("", refusal.serial, refusal.source);
      ADD_FAILURE() << refusal.source << " on " << refusal.serial << " was not refused";
    } catch (const std::invalid_argument & e) {
      EXPECT_EQ(std::string(e.what()), refusal.reason);
    }
    EXPECT_EQ(LogCapture::instance().count(refusal.reason), 1u) <<
      join(LogCapture::instance().messages());
  }
  // Each opened camera was closed again: a host-stamped node opens both now.
  node_ = make_camera("", "NOTICK", "host");
  other_ = make_camera("b", "NOPTP", "host");
  ASSERT_TRUE(
    lumo_test::wait_until([&] {return node_->frames_published() > 0;}, 5000ms));
  EXPECT_EQ(camera_sim::misuse_count(), 0u) << join(camera_sim::misuse_reports());
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
