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

  void * handle_ = nullptr;
  Recorder rec_;
};

TEST_F(GrabbingTest, FramesArriveAtTheRequestedRateOnAGrabThread)
{
  free_run(handle_, 100.0f);
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  const int n = frames_during(milliseconds(1000));
  EXPECT_GE(n, 80);
  EXPECT_LE(n, 120);
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
  EXPECT_EQ(rec_.out_of_order.load(), 0);
  {
    std::lock_guard<std::mutex> lock(rec_.mutex);
    EXPECT_NE(rec_.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(camera_sim::frames_delivered(), static_cast<uint64_t>(rec_.frames.load()));
  // Frame numbers count from 0 again at the next start.
  rec_.frames = 0;
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return rec_.frames.load() >= 3;}));
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
  EXPECT_EQ(rec_.out_of_order.load(), 0);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

TEST_F(GrabbingTest, RateAndExposureChangesTakeEffectWhileGrabbing)
{
  free_run(handle_, 10.0f);
  ASSERT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
  EXPECT_LE(frames_during(milliseconds(500)), 8);
  ASSERT_EQ(MV_CC_SetFloatValue(handle_, "AcquisitionFrameRate", 400.0f), MV_OK);
  const int fast = frames_during(milliseconds(500));
  EXPECT_GE(fast, 150);
  EXPECT_LE(fast, 220);
  // A 20 ms exposure caps the rate at 50 fps.
  ASSERT_EQ(MV_CC_SetFloatValue(handle_, "ExposureTime", 20000.0f), MV_OK);
  const int capped = frames_during(milliseconds(500));
  EXPECT_GE(capped, 18);
  EXPECT_LE(capped, 32);
  ASSERT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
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
  int stall_at_call = -1;
  int stall_ms = 0;
  std::atomic<int> calls{0};
};

void on_timeline(unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * t = static_cast<Timeline *>(user);
  const int64_t called = std::chrono::duration_cast<std::chrono::nanoseconds>(
    Clock::now().time_since_epoch()).count();
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    t->entries.push_back(
      {info->frame_number, static_cast<int64_t>(info->host_timestamp_ns), called});
  }
  if (t->calls.fetch_add(1) == t->stall_at_call) {
    std::this_thread::sleep_for(milliseconds(t->stall_ms));
  }
}

class BufferingTest : public GrabbingTest
{
protected:
  // Grabs at `fps` with `buffers` image buffers until `frames` callbacks ran.
  std::vector<Timeline::Entry> grab(float fps, unsigned buffers, int frames)
  {
    EXPECT_EQ(MV_CC_SetImageNodeNum(handle_, buffers), MV_OK);
    EXPECT_EQ(MV_CC_RegisterImageCallBackEx(handle_, on_timeline, &timeline_), MV_OK);
    free_run(handle_, fps);
    EXPECT_EQ(MV_CC_StartGrabbing(handle_), MV_OK);
    EXPECT_TRUE(sim_test::wait_for([&] {return timeline_.calls.load() >= frames;},
      milliseconds(10000)));
    EXPECT_EQ(MV_CC_StopGrabbing(handle_), MV_OK);
    std::lock_guard<std::mutex> lock(timeline_.mutex);
    return timeline_.entries;
  }

  Timeline timeline_;
};

// A consumer that stalls for 6 periods with 10 buffers loses nothing: the
// frames made meanwhile wait in the buffers and come back to back, and the
// sensor's schedule neither slips nor drifts.
TEST_F(BufferingTest, BacklogWithinTheBuffersIsDeliveredBackToBack)
{
  constexpr double kPeriodNs = 10e6;  // 100 fps
  timeline_.stall_at_call = 3;
  timeline_.stall_ms = 60;
  const auto seen = grab(100.0f, 10, 40);
  ASSERT_GE(seen.size(), 40u);
  EXPECT_EQ(camera_sim::frames_dropped(), 0u);
  for (size_t k = 0; k < seen.size(); ++k) {
    ASSERT_EQ(seen[k].number, k) << "a frame was lost";
    // Made on the fixed grid from the first frame: no drift, no slip.
    EXPECT_NEAR(static_cast<double>(seen[k].made_ns - seen[0].made_ns), k * kPeriodNs, 1000.0)
      << "frame " << k;
    EXPECT_GE(seen[k].called_ns, seen[k].made_ns);
  }
  // The frames made during the stall waited for it; the next ones came
  // right after it, well before their own period was up.
  const int64_t stall_end = seen[4].called_ns;
  EXPECT_GE(stall_end - seen[4].made_ns, 30000000);
  EXPECT_LT(seen[5].called_ns - stall_end, static_cast<int64_t>(kPeriodNs / 2));
  // Caught up: the last frame was taken within a period of being made.
  EXPECT_LT(seen.back().called_ns - seen.back().made_ns, static_cast<int64_t>(kPeriodNs));
}

// With 3 buffers a stall of 20 periods fills them: the stalled frame holds
// one, the next two wait in the others, and the frames made after that are
// dropped, counted, and show as a gap in the frame numbers.
TEST_F(BufferingTest, FramesFindingEveryBufferTakenAreDroppedAndCounted)
{
  timeline_.stall_at_call = 2;
  timeline_.stall_ms = 100;
  const auto seen = grab(200.0f, 3, 30);
  ASSERT_GE(seen.size(), 30u);
  const uint64_t dropped = camera_sim::frames_dropped();
  EXPECT_GE(dropped, 10u);
  EXPECT_LE(dropped, 25u);
  // Every frame made up to the last one seen was either handed out or dropped
  // (nothing is dropped silently), and the gaps add up to the count.
  EXPECT_EQ(seen.back().number + 1, seen.size() + dropped);
  EXPECT_EQ(camera_sim::frames_delivered(), seen.size());
  const unsigned stalled = seen[2].number;
  EXPECT_EQ(seen[3].number, stalled + 1);
  EXPECT_EQ(seen[4].number, stalled + 2);
  EXPECT_GT(seen[5].number, stalled + 3) << "the frames after the full buffers were not dropped";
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
  EXPECT_EQ(MV_CC_SetEnumValueByString(handle_, "PixelFormat", "BGR8Packed"),
    MV_ERR_FEATURE_LOCKED);
  EXPECT_EQ(MV_CC_SetEnumValue(handle_, "PixelFormat",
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
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle_,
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
    pokers.emplace_back([&, t] {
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
  EXPECT_EXIT({
      free_run(handle_, 1000.0f);
      MV_CC_StartGrabbing(handle_);
      sim_test::wait_for([&] {return rec_.frames.load() >= 5;});
      std::exit(rec_.frames.load() >= 5 ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}

}  // namespace
