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

// The world's hardware trigger line: one frame per pulse on every camera
// triggered from it, at the same times; the trigger settings that decide
// which pulses make frames; free running again with TriggerMode Off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_util.hpp"

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int64_t kPeriodNs = 50000000;  // the line's 20 Hz
// Pulse times are rounded to the clock's nanoseconds.
constexpr int64_t kSlackNs = 2000;

int64_t now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
    Clock::now().time_since_epoch()).count();
}

// What one camera's callback saw.
struct Frames
{
  struct Frame
  {
    unsigned number;
    int64_t made_ns;    // the record's host timestamp
    int64_t called_ns;  // when the callback began
  };
  std::mutex mutex;
  std::vector<Frame> frames;
  int stall_ms = 0;  // the first call sleeps this long

  std::vector<Frame> seen()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
};

void on_frame(unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * f = static_cast<Frames *>(user);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    f->frames.push_back(
      {info->frame_number, static_cast<int64_t>(info->host_timestamp_ns), now_ns()});
    first = f->frames.size() == 1;
  }
  if (first && f->stall_ms > 0) {
    std::this_thread::sleep_for(milliseconds(f->stall_ms));
  }
}

// How far `t` lies past the last pulse edge of the grid through `edge`.
int64_t phase(int64_t t, int64_t edge)
{
  return ((t - edge) % kPeriodNs + kPeriodNs) % kPeriodNs;
}

bool near(int64_t a, int64_t b)
{
  return std::llabs(a - b) <= kSlackNs;
}

// Two cameras on one line at 20 Hz. Power-on trigger settings: TriggerMode
// On, TriggerSelector FrameStart, TriggerSource Line0, RisingEdge. A short
// exposure, so the sensor is ready for every pulse, and 20 buffers, so a
// grab thread that a busy machine holds up drops nothing.
class TriggerTest : public sim_test::SimTest
{
protected:
  void SetUp() override
  {
    sim_test::SimTest::SetUp();
    open_world();
  }

  void open_world()
  {
    camera_sim::reset();
    load(
      "devices:\n"
      "  - {width: 64, height: 48, max_frame_rate: 5000}\n"
      "  - {transport: usb3, width: 32, height: 32, max_frame_rate: 5000}\n"
      "trigger_line: {rate_hz: 20}\n");
    for (int i = 0; i < 2; ++i) {
      handles_[i] = open_device(i);
      ASSERT_NE(handles_[i], nullptr);
      ASSERT_EQ(MV_CC_SetFloatValue(handles_[i], "ExposureTime", 100.0f), MV_OK);
      ASSERT_EQ(MV_CC_SetImageNodeNum(handles_[i], 20), MV_OK);
      ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handles_[i], on_frame, &frames_[i]), MV_OK);
    }
  }

  // Grabs on both cameras for `d`; returns when the grab started.
  int64_t grab_both(milliseconds d)
  {
    const int64_t started = now_ns();
    EXPECT_EQ(MV_CC_StartGrabbing(handles_[0]), MV_OK);
    EXPECT_EQ(MV_CC_StartGrabbing(handles_[1]), MV_OK);
    std::this_thread::sleep_for(d);
    EXPECT_EQ(MV_CC_StopGrabbing(handles_[0]), MV_OK);
    EXPECT_EQ(MV_CC_StopGrabbing(handles_[1]), MV_OK);
    return started;
  }

  void * handles_[2] = {nullptr, nullptr};
  Frames frames_[2];
};

// Each camera delivers one frame per pulse after grabbing started, stamped
// with the pulse's time: both cameras the same times, 50 ms apart, each
// called back promptly after its pulse.
TEST_F(TriggerTest, CamerasOnOneLineShareItsPulses)
{
  const int64_t started = grab_both(milliseconds(1500));
  const int64_t stopped = now_ns();
  const auto a = frames_[0].seen();
  const auto b = frames_[1].seen();
  // About 20 a second: 30 pulses in 1.5 s, less the start of grabbing.
  const auto pulses = static_cast<size_t>((stopped - started) / kPeriodNs);
  for (const auto * seen : {&a, &b}) {
    ASSERT_GE(seen->size(), pulses * 4 / 5);
    EXPECT_LE(seen->size(), pulses + 1);
    EXPECT_GT(seen->front().made_ns, started);
    EXPECT_EQ(seen->front().number, 0u);
    std::vector<int64_t> lag;
    for (size_t k = 1; k < seen->size(); ++k) {
      EXPECT_EQ((*seen)[k].number, (*seen)[k - 1].number + 1);
      EXPECT_TRUE(near((*seen)[k].made_ns - (*seen)[k - 1].made_ns, kPeriodNs))
        << "frame " << k;
    }
    for (const auto & f : *seen) {
      lag.push_back(f.called_ns - f.made_ns);
    }
    std::nth_element(lag.begin(), lag.begin() + lag.size() / 2, lag.end());
    EXPECT_LT(lag[lag.size() / 2], kPeriodNs / 2) << "callbacks come late after their pulses";
  }
  // The pulses both saw: equal times.
  const int64_t from = std::max(a.front().made_ns, b.front().made_ns);
  const int64_t to = std::min(a.back().made_ns, b.back().made_ns);
  std::vector<int64_t> in_a;
  std::vector<int64_t> in_b;
  for (const auto & f : a) {
    if (f.made_ns >= from && f.made_ns <= to) {
      in_a.push_back(f.made_ns);
    }
  }
  for (const auto & f : b) {
    if (f.made_ns >= from && f.made_ns <= to) {
      in_b.push_back(f.made_ns);
    }
  }
  EXPECT_GE(in_a.size(), pulses * 4 / 5 - 1);
  EXPECT_EQ(in_a, in_b);
  EXPECT_EQ(camera_sim::frames_dropped(), 0u);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// The trigger settings of camera 0 decide which pulses make its frames;
// camera 1, at power-on settings, shows where the rising edges are. Each
// case starts from a fresh world.
TEST_F(TriggerTest, TriggerSettingsDecideWhichPulsesMakeFrames)
{
  struct Case
  {
    const char * what;
    std::function<void(void *)> setup;
    bool line;
    int pulses_apart;  // of camera 0's frames; 0: none
    int64_t phase_ns;  // after the rising edges
  };
  const Case cases[] = {
    {"TriggerSource Software: nothing sends a trigger",
      [](void * h) {
        ASSERT_EQ(MV_CC_SetEnumValueByString(h, "TriggerSource", "Software"), MV_OK);
      }, true, 0, 0},
    {"no trigger line: nothing sends a trigger", [](void *) {}, false, 0, 0},
    {"FallingEdge: at the end of each 1 ms pulse",
      [](void * h) {
        ASSERT_EQ(MV_CC_SetEnumValueByString(h, "TriggerActivation", "FallingEdge"), MV_OK);
      }, true, 1, 1000000},
    {"TriggerSource Line0 again by index, after Software",
      [](void * h) {
        ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 1), MV_OK);
        ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 0), MV_OK);
      }, true, 1, 0},
    {"30 ms exposure: the sensor is ready for every pulse",
      [](void * h) {
        ASSERT_EQ(MV_CC_SetFloatValue(h, "ExposureTime", 30000.0f), MV_OK);
      }, true, 1, 0},
    {"100 ms exposure: the sensor ignores every other pulse",
      [](void * h) {
        ASSERT_EQ(MV_CC_SetFloatValue(h, "ExposureTime", 100000.0f), MV_OK);
      }, true, 2, 0},
    {"AcquisitionFrameRate 1 does not limit triggered frames",
      [](void * h) {
        ASSERT_EQ(MV_CC_SetBoolValue(h, "AcquisitionFrameRateEnable", true), MV_OK);
        ASSERT_EQ(MV_CC_SetFloatValue(h, "AcquisitionFrameRate", 1.0f), MV_OK);
      }, true, 1, 0},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.what);
    frames_[0].frames.clear();
    frames_[1].frames.clear();
    open_world();
    if (!c.line) {
      ASSERT_TRUE(camera_sim::set_trigger_line(std::nullopt));
    }
    c.setup(handles_[0]);
    grab_both(milliseconds(700));
    const auto a = frames_[0].seen();
    const auto b = frames_[1].seen();
    if (c.pulses_apart == 0) {
      EXPECT_TRUE(a.empty()) << a.size() << " frames";
      continue;
    }
    ASSERT_GE(b.size(), 7u);
    // 14 pulses in 700 ms: at least 3 in 5 of those expected.
    ASSERT_GE(a.size(), static_cast<size_t>(14 * 3 / 5 / c.pulses_apart));
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_TRUE(near(phase(a[k].made_ns, b.front().made_ns), c.phase_ns))
        << "frame " << k << " off the line by " << phase(a[k].made_ns, b.front().made_ns);
      if (k > 0) {
        EXPECT_TRUE(near(a[k].made_ns - a[k - 1].made_ns, c.pulses_apart * kPeriodNs))
          << "frame " << k;
      }
    }
  }
}

// TriggerMode Off free-runs at once at the resulting rate; On again, the
// camera follows the line's pulses again.
TEST_F(TriggerTest, TriggerModeOffFreeRunsAgain)
{
  void * h = handles_[0];
  Frames & f = frames_[0];
  ASSERT_EQ(MV_CC_SetBoolValue(h, "AcquisitionFrameRateEnable", true), MV_OK);
  ASSERT_EQ(MV_CC_SetFloatValue(h, "AcquisitionFrameRate", 200.0f), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
  ASSERT_TRUE(sim_test::wait_for([&] {return f.seen().size() >= 3;}));
  // Each change is bracketed by the times just before the call and just as
  // it returns: the grab thread may take the new mode (and stamp a frame of
  // it) before the call returns, and makes no frame of the old mode after
  // it. Frames made inside a bracket belong to either mode and are not
  // judged.
  const int64_t off_from = now_ns();
  ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 0), MV_OK);
  const int64_t off_at = now_ns();
  std::this_thread::sleep_for(milliseconds(400));
  const int64_t on_from = now_ns();
  ASSERT_EQ(MV_CC_SetEnumValueByString(h, "TriggerMode", "On"), MV_OK);
  const int64_t on_at = now_ns();
  std::this_thread::sleep_for(milliseconds(400));
  ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);

  std::vector<Frames::Frame> line;
  std::vector<Frames::Frame> free;
  std::vector<Frames::Frame> line_again;
  int64_t last_ns = 0;
  for (const auto & frame : f.seen()) {
    EXPECT_GT(frame.made_ns, last_ns) << "frame " << frame.number << " made before the last";
    last_ns = frame.made_ns;
    if ((frame.made_ns >= off_from && frame.made_ns < off_at) ||
      (frame.made_ns >= on_from && frame.made_ns < on_at))
    {
      continue;
    }
    (frame.made_ns < off_at ? line : frame.made_ns < on_at ? free : line_again).push_back(frame);
  }
  ASSERT_GE(line.size(), 3u);
  for (const auto & frame : line) {
    EXPECT_TRUE(near(phase(frame.made_ns, line.front().made_ns), 0)) << frame.number;
  }
  // 400 ms at 200 fps: 80 frames, 5 ms apart from the first.
  EXPECT_GE(free.size(), 40u);
  ASSERT_FALSE(free.empty());
  EXPECT_LT(free.front().made_ns - off_at, 20000000) << "free running did not resume at once";
  for (const auto & frame : free) {
    const int64_t off_grid = (frame.made_ns - free.front().made_ns) % 5000000;
    EXPECT_TRUE(near(off_grid, 0) || near(off_grid, 5000000)) << frame.number;
  }
  // Back on the line: frames only at its pulses, 50 ms apart.
  ASSERT_GE(line_again.size(), 4u);
  EXPECT_LE(line_again.size(), 9u);
  for (const auto & frame : line_again) {
    EXPECT_TRUE(near(phase(frame.made_ns, line.front().made_ns), 0)) << frame.number;
  }
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// Triggered frames take the same image buffers: with 2 buffers, pulses that
// come while a slow callback holds one and the other waits are dropped and
// counted, and leave a gap in the frame numbers.
TEST_F(TriggerTest, PulsesFindingEveryBufferTakenAreDropped)
{
  void * h = handles_[0];
  Frames & f = frames_[0];
  f.stall_ms = 400;  // 8 pulses
  ASSERT_EQ(MV_CC_SetImageNodeNum(h, 2), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
  ASSERT_TRUE(sim_test::wait_for([&] {return f.seen().size() >= 4;}));
  ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
  const auto seen = f.seen();
  EXPECT_GE(camera_sim::frames_dropped(), 4u);
  // Frame 0 held a buffer through the stall, frame 1 waited in the other;
  // the frames of the pulses after that were dropped.
  EXPECT_EQ(seen[1].number, 1u);
  EXPECT_EQ(seen[2].number, 2 + camera_sim::frames_dropped());
}

}  // namespace
