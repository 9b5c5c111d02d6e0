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

// Frames: rate, schedule, format lock, trigger mode, and the guarantee that
// no image callback runs once StopGrabbing or unregistering has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "sim_test_util.hpp"

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a callback saw; written on the grab thread, read by the test.
struct Recorder
{
  std::atomic<int> frames{0};
  std::atomic<int> running{0};
  std::atomic<bool> stopped{false};        // set by the test when a stop returned
  std::atomic<int> after_stop{0};          // callbacks that began after that
  std::atomic<int> out_of_order{0};       // numbers not from 0 or not rising, or no data
  std::atomic<unsigned> last_number{0};
  std::atomic<int64_t> last_type{0};
  std::mutex mutex;
  std::thread::id thread;
  std::atomic<int> work_ms{0};  // how long each call takes
};

void record(unsigned char * data, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * r = static_cast<Recorder *>(user);
  r->running.fetch_add(1);
  if (r->stopped.load()) {
    r->after_stop.fetch_add(1);
  }
  // Frame numbers count the sensor's frames from 0 at each start; a dropped
  // frame leaves a gap, so they rise but need not be consecutive.
  const int n = r->frames.fetch_add(1);
  const bool in_order = n == 0 ? info->frame_number == 0 :
    info->frame_number > r->last_number.load();
  if (!in_order || data == nullptr) {
    r->out_of_order.fetch_add(1);
  }
  r->last_number.store(info->frame_number);
  r->last_type.store(info->pixel_type);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->thread = std::this_thread::get_id();
  }
  if (r->work_ms.load() > 0) {
    std::this_thread::sleep_for(milliseconds(r->work_ms.load()));
  }
  r->running.fetch_sub(1);
}

int64_t now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
    Clock::now().time_since_epoch()).count();
}

// Every frame a callback got: its number, when the sensor made it (the
// record's steady-clock time) and when the callback began. The callback of
// frame number `stall_at_call` (counted in calls) sleeps `stall_ms`.
struct Timeline
{
  struct Entry
  {
    unsigned number;
    int64_t made_ns;
    int64_t called_ns;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  std::thread::id thread;
  int stall_at_call = -1;
  int stall_ms = 0;
  std::atomic<int64_t> stall_return_ns{0};  // when the stalled call returned
  std::atomic<int> calls{0};
};

void on_timeline(unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * t = static_cast<Timeline *>(user);
  const int64_t called = now_ns();
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    t->entries.push_back(
      {info->frame_number, static_cast<int64_t>(info->host_timestamp_ns), called});
    t->thread = std::this_thread::get_id();
  }
  if (t->calls.fetch_add(1) == t->stall_at_call) {
    std::this_thread::sleep_for(milliseconds(t->stall_ms));
    t->stall_return_ns = now_ns();
  }
}

// The frames of one schedule lie on its grid: each made `period_ns` times
// its distance in frame numbers after the first (a dropped frame leaves a
// gap in both), whenever the grab thread got to run.
void expect_on_grid(const std::vector<Timeline::Entry> & frames, double period_ns)
{
  for (const auto & f : frames) {
    const double expected = static_cast<double>(f.number - frames.front().number) * period_ns;
    EXPECT_NEAR(static_cast<double>(f.made_ns - frames.front().made_ns), expected, 1000.0)
      << "frame " << f.number;
  }
}

class GrabbingTest : public sim_test::SimTest
{
protected:
  void SetUp() override
  {
    sim_test::SimTest::SetUp();
    load(sim_test::kSmallCamera);
    handle_ = open_device();
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle_, record, &rec_), MV_OK);
  }

  // Frames delivered during `d`.
  int frames_during(milliseconds d)
  {
    const int before = rec_.frames.load();
    std::this_thread::sleep_for(d);
    return rec_.frames.load() - before;
  }

  std::vector<Timeline::Entry> timeline()
  {
    std::lock_guard<std::mutex> lock(timeline_.mutex);
    return timeline_.entries;
  }

  // The frames of the timeline made after `after_ns`.
  std::vector<Timeline::Entry> made_after(int64_t after_ns)
  {
    std::vector<Timeline::Entry> frames;
    for (const auto & e : timeline()) {
      if (e.made_ns > after_ns) {
        frames.push_back(e);
      }
    }
    return frames;
  }

  // Ends a grab of one schedule on the timeline: holds the sensor (trigger
  // mode on, so nothing more is made or dropped), waits until every frame
  // number up to the last one handed out was either handed out or dropped
  // (none lost silently), then stops. False if that never held.
  bool drain_and_stop()
  {
    EXPECT_EQ(MV_CC_SetEnumValue(handle_, "TriggerMode", 1), MV_OK);
    const bool accounted = sim_test::wait_for(
      [&] {
        const auto frames = timeline();
        if (frames.empty()) {
          return false;
        }
        return frames.back().number + 1 == frames.size() + camera_sim::frames_dropped();
      }, milliseconds(10000));
    EXPECT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
    return accounted;
  }

  void * handle_ = nullptr;
  Recorder rec_;
  Timeline timeline_;
};

TEST_F(GrabbingTest, FramesArriveAtTheRequestedRateOnAGrabThread)
{
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle_, on_timeline, &timeline_), MV_OK);
  free_run(handle_, 100.0f);
  const auto t0 = Clock::now();
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  ASSERT_TRUE(
    sim_test::wait_for(
      [&] {return timeline_.calls.load() >= 100;},
      milliseconds(10000)));
  // Not faster than asked: the sensor makes frame 99 at 990 ms.
  EXPECT_GE(Clock::now() - t0, milliseconds(990));
  EXPECT_TRUE(drain_and_stop());
  const auto frames = timeline();
  EXPECT_EQ(frames.front().number, 0u);
  // Exactly 100 fps: every frame on the sensor's 10 ms grid, no drift.
  expect_on_grid(frames, 10e6);
  for (size_t k = 1; k < frames.size(); ++k) {
    EXPECT_GT(frames[k].number, frames[k - 1].number);
  }
  {
    std::lock_guard<std::mutex> lock(timeline_.mutex);
    EXPECT_NE(timeline_.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(camera_sim::frames_delivered(), frames.size());
  // Frame numbers count from 0 again at the next start.
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle_, record, &rec_), MV_OK);
  ASSERT_EQ(MV_CC_SetEnumValue(handle_, "TriggerMode", 0), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return rec_.frames.load() >= 3;}));
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
  EXPECT_EQ(rec_.out_of_order.load(), 0);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// Each change applies from the next frame the sensor makes: the frames made
// after the call returned lie on the grid of the new rate.
TEST_F(GrabbingTest, RateAndExposureChangesTakeEffectWhileGrabbing)
{
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle_, on_timeline, &timeline_), MV_OK);
  free_run(handle_, 10.0f);
  struct Phase
  {
    const char * key;
    float value;
    double period_ns;
    size_t frames;  // to see after the change
  };
  const Phase phases[] = {
    {nullptr, 0, 100e6, 4},                       // 10 fps from the start
    {"AcquisitionFrameRate", 400.0f, 2.5e6, 100},
    {"ExposureTime", 20000.0f, 20e6, 15},         // a 20 ms exposure caps it at 50 fps
  };
  int64_t changed_ns = now_ns();
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  for (const auto & p : phases) {
    SCOPED_TRACE(p.period_ns);
    if (p.key != nullptr) {
      ASSERT_EQ(MV_CC_SetFloatValue(handle_, p.key, p.value), MV_OK);
      changed_ns = now_ns();
    }
    ASSERT_TRUE(
      sim_test::wait_for(
        [&] {return made_after(changed_ns).size() >= p.frames;},
        milliseconds(10000)));
    expect_on_grid(made_after(changed_ns), p.period_ns);
  }
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
}

class BufferingTest : public GrabbingTest
{
protected:
  // Grabs at `fps` with `buffers` image buffers until `frames` callbacks ran,
  // then drains the buffers and stops.
  std::vector<Timeline::Entry> grab(float fps, unsigned buffers, int frames)
  {
    EXPECT_EQ(MV_CC_SetImageNodeNum(handle_, buffers), MV_OK);
    EXPECT_EQ(MV_CC_RegisterImageCallBackEx(handle_, on_timeline, &timeline_), MV_OK);
    free_run(handle_, fps);
    EXPECT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
    EXPECT_TRUE(
      sim_test::wait_for(
        [&] {return timeline_.calls.load() >= frames;},
        milliseconds(10000)));
    EXPECT_TRUE(drain_and_stop()) << "frames were lost without being counted as dropped";
    return timeline();
  }
};

// A consumer that stalls for 40 periods with 100 buffers loses nothing: the
// frames made meanwhile wait in the buffers and come back to back, and the
// sensor's schedule neither slips nor drifts.
TEST_F(BufferingTest, BacklogWithinTheBuffersIsDeliveredBackToBack)
{
  constexpr double kPeriodNs = 10e6;  // 100 fps
  constexpr int64_t kStallNs = 400000000;
  timeline_.stall_at_call = 3;
  timeline_.stall_ms = static_cast<int>(kStallNs / 1000000);
  const auto seen = grab(100.0f, 100, 80);
  ASSERT_GE(seen.size(), 80u);
  EXPECT_EQ(camera_sim::frames_dropped(), 0u);
  for (size_t k = 0; k < seen.size(); ++k) {
    ASSERT_EQ(seen[k].number, k) << "a frame was lost";
    EXPECT_GE(seen[k].called_ns, seen[k].made_ns);
  }
  // Made on the fixed grid from the first frame: no drift, no slip.
  expect_on_grid(seen, kPeriodNs);
  // The frames made during the stall waited for it...
  const int64_t stall_end = seen[4].called_ns;
  EXPECT_GE(stall_end - seen[4].made_ns, kStallNs - static_cast<int64_t>(kPeriodNs));
  // ... and then came back to back: all of them within half the stall, where
  // one per period would have taken the whole stall again.
  size_t backlog = 0;
  for (const auto & f : seen) {
    if (f.number >= 4 && f.made_ns < stall_end) {
      ++backlog;
      EXPECT_LT(f.called_ns - stall_end, kStallNs / 2) << "frame " << f.number;
    }
  }
  EXPECT_GE(backlog, 30u);
  // Caught up: the last frame was not kept waiting for anything like the stall.
  EXPECT_LT(seen.back().called_ns - seen.back().made_ns, kStallNs / 2);
}

// With 3 buffers a stall of 20 periods fills them: the stalled frame holds
// one, the next two wait in the others, and the frames made after that are
// dropped, counted, and show as a gap in the frame numbers, until the stalled
// callback returns. A period of 20 ms leaves room for a grab thread that a
// busy machine wakes late: the first callbacks must each return within one
// period for the buffers to be free as the sequence below expects.
TEST_F(BufferingTest, FramesFindingEveryBufferTakenAreDroppedAndCounted)
{
  constexpr int64_t kPeriodNs = 20000000;  // 50 fps
  timeline_.stall_at_call = 2;
  timeline_.stall_ms = 400;
  const auto seen = grab(50.0f, 3, 30);
  ASSERT_GE(seen.size(), 30u);
  // At least the 20 frames made during the 400 ms stall, less the two that
  // found a buffer, were dropped.
  EXPECT_GE(camera_sim::frames_dropped(), 10u);
  EXPECT_EQ(camera_sim::frames_delivered(), seen.size());
  // The stall is the consumer's: the longest callback is the stalled one.
  EXPECT_GE(camera_sim::grab_timing().longest_callback_ns, 400000000);
  camera_sim::reset_grab_timing();
  EXPECT_EQ(camera_sim::grab_timing().longest_callback_ns, 0);
  const unsigned stalled = seen[2].number;
  EXPECT_EQ(seen[3].number, stalled + 1);
  EXPECT_EQ(seen[4].number, stalled + 2);
  EXPECT_GT(seen[5].number, stalled + 3) << "the frames after the full buffers were not dropped";
  // The first frame kept after the gap was made once the stalled callback
  // had returned, and the one before it (dropped) before the buffers were
  // free again: frames are dropped only while every buffer is taken.
  EXPECT_GE(seen[5].made_ns, timeline_.stall_return_ns.load());
  EXPECT_LT(seen[5].made_ns - kPeriodNs, seen[3].called_ns);
}

TEST_F(GrabbingTest, TriggerModeOnHoldsFrames)
{
  free_run(handle_, 200.0f);
  ASSERT_EQ(MV_CC_SetEnumValue(handle_, "TriggerMode", 1), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_EQ(frames_during(milliseconds(200)), 0);
  ASSERT_EQ(MV_CC_SetEnumValue(handle_, "TriggerMode", 0), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return rec_.frames.load() >= 5;}));
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
}

TEST_F(GrabbingTest, PixelFormatIsLockedWhileGrabbing)
{
  free_run(handle_, 500.0f);
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_EQ(MV_CC_StartGrabbing(handle_), MV_ERR_CALL_ORDER);
  EXPECT_EQ(
    MV_CC_SetEnumValueByString(handle_, "PixelFormat", "BGR8Packed"),
    MV_ERR_FEATURE_LOCKED);
  EXPECT_EQ(
    MV_CC_SetEnumValue(
      handle_, "PixelFormat",
      static_cast<unsigned>(MV_PIXEL_BGR8_PACKED)), MV_ERR_FEATURE_LOCKED);
  EXPECT_EQ(MV_CC_SetIntValueEx(handle_, "GevSCPSPacketSize", 1500), MV_ERR_FEATURE_LOCKED);
  EXPECT_TRUE(sim_test::wait_for([&] {return rec_.frames.load() >= 2;}));
  EXPECT_EQ(rec_.last_type.load(), MV_PIXEL_MONO8);
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
  EXPECT_EQ(MV_CC_StopGrabbing(handle_), MV_ERR_CALL_ORDER);

  ASSERT_EQ(MV_CC_SetEnumValueByString(handle_, "PixelFormat", "BGR8Packed"), MV_OK);
  const int before = rec_.frames.load();
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return rec_.frames.load() >= before + 2;}));
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
  EXPECT_EQ(rec_.last_type.load(), MV_PIXEL_BGR8_PACKED);
}

// Stops (or unregisters) from another thread while a slow callback runs, many
// times over: once the call returns, no callback runs and none starts.
TEST_F(GrabbingTest, NoCallbackAfterStopOrUnregisterReturns)
{
  free_run(handle_, 2000.0f);
  rec_.work_ms = 1;
  for (int round = 0; round < 40; ++round) {
    const bool unregister = round % 2 == 1;
    rec_.stopped = false;
    ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle_, record, &rec_), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
    const int target = rec_.frames.load() + 2;
    ASSERT_TRUE(sim_test::wait_for([&] {return rec_.frames.load() >= target;}));
    std::thread stopper([&] {
        if (unregister) {
          EXPECT_EQ(MV_CC_RegisterImageCallBackEx(handle_, nullptr, nullptr), MV_OK);
        } else {
          EXPECT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
        }
        EXPECT_EQ(rec_.running.load(), 0);
        rec_.stopped = true;
      });
    stopper.join();
    std::this_thread::sleep_for(milliseconds(5));
    if (unregister) {
      ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
    }
  }
  EXPECT_EQ(rec_.after_stop.load(), 0);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

struct SelfStopper
{
  void * handle = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> result{1};
};

TEST_F(GrabbingTest, StopFromInsideTheCallbackDoesNotDeadlock)
{
  SelfStopper self;
  self.handle = handle_;
  ASSERT_EQ(
    MV_CC_RegisterImageCallBackEx(
      handle_,
      [](unsigned char *, MV_FRAME_OUT_INFO_EX *, void * user) {
        auto * s = static_cast<SelfStopper *>(user);
        if (s->calls.fetch_add(1) == 2) {
          s->result = MV_CC_StopGrabbing(s->handle);
        }
      }, &self), MV_OK);
  free_run(handle_, 500.0f);
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  ASSERT_TRUE(sim_test::wait_for([&] {return self.result.load() != 1;}));
  EXPECT_EQ(self.result.load(), MV_OK);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(self.calls.load(), 3);
  // Grabbing can start again; destroying the handle joins everything.
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return self.calls.load() > 3;}));
  EXPECT_EQ(MV_CC_DestroyHandle(handle_), MV_OK);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

TEST_F(GrabbingTest, TwoCamerasGrabAtOnceFromManyThreads)
{
  camera_sim::reset();
  load(
    "devices:\n"
    "  - {width: 64, height: 48, max_frame_rate: 5000}\n"
    "  - {transport: usb3, width: 32, height: 32, max_frame_rate: 5000}\n");
  Recorder a;
  Recorder b;
  void * ha = open_device(0);
  void * hb = open_device(1);
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(ha, record, &a), MV_OK);
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(hb, record, &b), MV_OK);
  free_run(ha, 1000.0f);
  free_run(hb, 1000.0f);
  ASSERT_EQ(MV_CC_StartGrabbing(ha), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(hb), MV_OK);
  // Other threads poke features and the journal meanwhile.
  std::vector<std::thread> pokers;
  for (int t = 0; t < 3; ++t) {
    pokers.emplace_back(
      [&, t] {
        for (int i = 0; i < 200; ++i) {
          MV_FLOAT_VALUE v{};
          MV_CC_GetFloatValue(t % 2 ? ha : hb, "ResultingFrameRate", &v);
          MV_CC_SetFloatValue(t % 2 ? hb : ha, "Gain", static_cast<float>(i % 20));
          camera_sim::journal_ops();
        }
      });
  }
  for (auto & t : pokers) {
    t.join();
  }
  EXPECT_TRUE(sim_test::wait_for([&] {return a.frames.load() > 20 && b.frames.load() > 20;}));
  // open_device initialised twice: the first finalise leaves both grabbing,
  // the last stops and joins everything.
  ASSERT_EQ(MV_CC_Finalize(), MV_OK);
  const int still = a.frames.load();
  EXPECT_TRUE(sim_test::wait_for([&] {return a.frames.load() > still;}));
  ASSERT_EQ(MV_CC_Finalize(), MV_OK);
  const int fa = a.frames.load();
  const int fb = b.frames.load();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(a.frames.load(), fa);
  EXPECT_EQ(b.frames.load(), fb);
  EXPECT_EQ(a.out_of_order.load() + b.out_of_order.load(), 0);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// A process may exit with grabbing still on: the library joins its threads
// on the way out instead of hanging or crashing.
TEST_F(GrabbingTest, ExitWhileGrabbingEndsCleanly)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      free_run(handle_, 1000.0f);
      MV_CC_StartGrabbing(handle_);
      sim_test::wait_for([&] {return rec_.frames.load() >= 5;});
      std::exit(rec_.frames.load() >= 5 ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}

}  // namespace
