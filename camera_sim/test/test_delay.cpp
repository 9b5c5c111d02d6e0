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

// Slow calls: a fault's delay_ms, with and without a code, its count, and
// that a call sleeping in its delay holds up no other thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_util.hpp"

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int64_t ms_since(Clock::time_point t)
{
  return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

const char * kTwoCameras =
  "devices:\n"
  "  - {model: First, width: 64, height: 48, max_frame_rate: 5000}\n"
  "  - {model: Second, transport: usb3, width: 32, height: 32, max_frame_rate: 5000}\n";

// What the tests work on: device 0 open, device 1 with a handle not yet open.
struct World
{
  void * open = nullptr;
  void * closed = nullptr;
  MV_DEVICE_INFO * record = nullptr;  // of device 1
};

class DelayTest : public sim_test::SimTest
{
protected:
  World make_world()
  {
    load(kTwoCameras);
    World w;
    w.open = open_device(0);
    MV_DEVICE_INFO_LIST list{};
    EXPECT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
    w.record = list.devices[1];
    EXPECT_EQ(MV_CC_CreateHandle(&w.closed, w.record), MV_OK);
    camera_sim::clear_journal();
    return w;
  }

  static camera_sim::Fault slow(const char * op, std::optional<int> code, int count, int ms)
  {
    camera_sim::Fault f;
    f.op = op;
    f.code = code;
    f.count = count;
    f.delay_ms = ms;
    return f;
  }

  // The journal's args of every call of `op`, in order.
  static std::vector<std::string> args_of(const std::string & op)
  {
    std::vector<std::string> args;
    for (const auto & e : camera_sim::journal()) {
      if (e.op == op) {
        args.push_back(e.args);
      }
    }
    return args;
  }
};

struct SlowCase
{
  const char * op;
  std::optional<int> code;
  int count;
  std::function<int(World &)> call;
  int expected;                        // of each of the `count` delayed calls
  std::function<void(World &)> check;  // the work was done (or not)
};

bool has_delay(const std::string & args, int ms)
{
  const std::string tag = "delay_ms=" + std::to_string(ms);
  return args.size() >= tag.size() && args.compare(args.size() - tag.size(), tag.size(), tag) == 0;
}

// Each of the first `count` calls takes at least the delay and then does its
// work (no code) or returns the code; the next call is not delayed.
TEST_F(DelayTest, DelayedCallsDoTheirWorkOrReturnTheCodeForCountCalls)
{
  constexpr int kDelayMs = 100;
  const int kErr = MV_ERR_FEATURE_LOCKED;
  auto gain = [](void * h) {
      MV_FLOAT_VALUE v{};
      EXPECT_EQ(MV_CC_GetFloatValue(h, "Gain", &v), MV_OK);
      return v.current;
    };
  const SlowCase cases[] = {
    {"MV_CC_SetFloatValue", std::nullopt, 2,
      [](World & w) {return MV_CC_SetFloatValue(w.open, "Gain", 5.0f);}, MV_OK,
      [&](World & w) {EXPECT_FLOAT_EQ(gain(w.open), 5.0f);}},
    {"MV_CC_SetFloatValue", kErr, 1,
      [](World & w) {return MV_CC_SetFloatValue(w.open, "Gain", 5.0f);}, kErr,
      [&](World & w) {EXPECT_FLOAT_EQ(gain(w.open), 0.0f);}},
    {"MV_CC_OpenDevice", std::nullopt, 1,
      [](World & w) {return MV_CC_OpenDevice(w.closed, 1, 0);}, MV_OK,
      [&](World & w) {EXPECT_FLOAT_EQ(gain(w.closed), 0.0f);}},
    {"MV_CC_OpenDevice", MV_ERR_ACCESS_DENIED, 1,
      [](World & w) {return MV_CC_OpenDevice(w.closed, 1, 0);}, MV_ERR_ACCESS_DENIED,
      [](World & w) {EXPECT_EQ(MV_CC_StartGrabbing(w.closed), MV_ERR_CALL_ORDER);}},
    {"MV_CC_CreateHandle", std::nullopt, 1,
      [](World & w) {
        void * h = nullptr;
        const int r = MV_CC_CreateHandle(&h, w.record);
        EXPECT_EQ(r == MV_OK, h != nullptr);
        return r;
      }, MV_OK, nullptr},
    {"MV_CC_StartGrabbing", std::nullopt, 1,
      [](World & w) {
        free_run(w.open, 500.0f);
        return MV_CC_StartGrabbing(w.open);
      }, MV_OK,
      [](World & w) {  // grabbing: the format is locked
        EXPECT_EQ(
          MV_CC_SetEnumValueByString(w.open, "PixelFormat", "Mono8"),
          MV_ERR_FEATURE_LOCKED);
      }},
    {"MV_CC_GetOptimalPacketSize", 1500, 1,
      [](World & w) {return MV_CC_GetOptimalPacketSize(w.open);}, 1500, nullptr},
    {"MV_CC_Initialize", std::nullopt, 1, [](World &) {return MV_CC_Initialize();}, MV_OK,
      [](World &) {EXPECT_EQ(MV_CC_Finalize(), MV_OK);}},
    {"MV_CC_EnumDevices", std::nullopt, 1,
      [](World &) {
        MV_DEVICE_INFO_LIST list{};
        const int r = MV_CC_EnumDevices(5, &list);
        EXPECT_EQ(list.device_count, 2u);
        return r;
      }, MV_OK, nullptr},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(std::string(c.op) + (c.code ? " with a code" : " without a code"));
    camera_sim::reset();
    World w = make_world();
    camera_sim::add_fault(slow(c.op, c.code, c.count, kDelayMs));
    for (int i = 0; i < c.count; ++i) {
      const auto t = Clock::now();
      EXPECT_EQ(c.call(w), c.expected);
      EXPECT_GE(ms_since(t), kDelayMs);
    }
    if (c.check) {
      c.check(w);
    }
    // One call more: no longer delayed.
    c.call(w);
    const auto args = args_of(c.op);
    ASSERT_EQ(args.size(), static_cast<size_t>(c.count + 1));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_TRUE(has_delay(args[i], kDelayMs)) << args[i];
    }
    EXPECT_EQ(args.back().find("delay_ms"), std::string::npos) << args.back();
    EXPECT_EQ(camera_sim::misuse_count(), 0u);
  }
}

struct Watch
{
  std::atomic<int> disconnects{0};
};

// While one thread's call sleeps in its delay (with the lock released), other
// handles, the control API, the grab thread and the notification thread all
// carry on.
TEST_F(DelayTest, ADelayedCallHoldsUpNoOtherThread)
{
  constexpr int kDelayMs = 2000;
  World w = make_world();
  Watch watch;
  free_run(w.open, 500.0f);
  ASSERT_EQ(
    MV_CC_RegisterImageCallBackEx(
      w.open,
      [](unsigned char *, MV_FRAME_OUT_INFO_EX *, void *) {}, nullptr), MV_OK);
  ASSERT_EQ(
    MV_CC_RegisterExceptionCallBack(
      w.open,
      [](unsigned int, void * user) {static_cast<Watch *>(user)->disconnects.fetch_add(1);},
      &watch), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(w.open), MV_OK);
  camera_sim::add_fault(slow("MV_CC_OpenDevice", std::nullopt, 1, kDelayMs));

  std::atomic<int> result{1};
  int64_t slow_ms = 0;
  std::thread slow_call([&] {
      const auto t = Clock::now();
      result = MV_CC_OpenDevice(w.closed, 1, 0);
      slow_ms = ms_since(t);
    });
  ASSERT_TRUE(sim_test::wait_for([] {return camera_sim::calls_in_delay() == 1;}));

  const auto t = Clock::now();
  MV_FLOAT_VALUE v{};
  EXPECT_EQ(MV_CC_SetFloatValue(w.open, "Gain", 3.0f), MV_OK);
  EXPECT_EQ(MV_CC_GetFloatValue(w.open, "Gain", &v), MV_OK);
  EXPECT_FALSE(camera_sim::journal().empty());
  const uint64_t frames = camera_sim::frames_delivered();
  EXPECT_TRUE(sim_test::wait_for([&] {return camera_sim::frames_delivered() >= frames + 5;}));
  camera_sim::lose_device(0);
  EXPECT_TRUE(sim_test::wait_for([&] {return watch.disconnects.load() == 1;}));
  EXPECT_LT(ms_since(t), kDelayMs / 2);
  // All of that happened while the slow call was still asleep.
  EXPECT_EQ(camera_sim::calls_in_delay(), 1);

  slow_call.join();
  EXPECT_EQ(result.load(), MV_OK);
  EXPECT_GE(slow_ms, kDelayMs);
  // Journaled when it returned: after the calls made meanwhile.
  const auto ops = camera_sim::journal_ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back(), "MV_CC_OpenDevice");
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

struct InterruptCase
{
  const char * name;
  const char * op;
  int delay_ms;
  std::function<int(World &)> call;       // on its own thread, delayed
  std::function<void(World &)> meanwhile;  // while it sleeps
  int expected;
  const char * misuse;  // what the misuse report says; nullptr: none
  bool cut_short;       // ends before its delay is over
};

// Whatever another thread does while a call sleeps, the call checks again
// when it wakes, and reset() wakes it at once.
TEST_F(DelayTest, StateChangedDuringTheDelayIsCheckedAgain)
{
  const InterruptCase cases[] = {
    {"handle destroyed", "MV_CC_SetFloatValue", 200,
      [](World & w) {return MV_CC_SetFloatValue(w.open, "Gain", 1.0f);},
      [](World & w) {EXPECT_EQ(MV_CC_DestroyHandle(w.open), MV_OK);},
      MV_ERR_HANDLE, "handle was destroyed by another thread", false},
    {"device closed", "MV_CC_StartGrabbing", 200,
      [](World & w) {return MV_CC_StartGrabbing(w.open);},
      [](World & w) {EXPECT_EQ(MV_CC_CloseDevice(w.open), MV_OK);},
      MV_ERR_CALL_ORDER, nullptr, false},
    {"device lost", "MV_CC_OpenDevice", 200,
      [](World & w) {return MV_CC_OpenDevice(w.closed, 1, 0);},
      [](World &) {camera_sim::lose_device(1);},
      MV_ERR_DEVICE_LOST, nullptr, false},
    {"SDK finalised", "MV_CC_EnumDevices", 200,
      [](World &) {
        MV_DEVICE_INFO_LIST list{};
        return MV_CC_EnumDevices(5, &list);
      },
      [](World &) {EXPECT_EQ(MV_CC_Finalize(), MV_OK);},
      MV_ERR_CALL_ORDER, "SDK was finalised by another thread", false},
    {"reset", "MV_CC_OpenDevice", 4000,
      [](World & w) {return MV_CC_OpenDevice(w.closed, 1, 0);},
      [](World &) {camera_sim::reset();},
      MV_ERR_CALL_ORDER, nullptr, true},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    camera_sim::reset();
    World w = make_world();
    camera_sim::add_fault(slow(c.op, std::nullopt, 1, c.delay_ms));
    std::atomic<int> result{1};
    int64_t took_ms = 0;
    std::thread call([&] {
        const auto t = Clock::now();
        result = c.call(w);
        took_ms = ms_since(t);
      });
    ASSERT_TRUE(sim_test::wait_for([] {return camera_sim::calls_in_delay() == 1;}));
    c.meanwhile(w);
    call.join();
    EXPECT_EQ(result.load(), c.expected);
    EXPECT_EQ(camera_sim::calls_in_delay(), 0);
    if (c.cut_short) {
      // Woken by reset(), not after its 4 s; the fresh state has no trace of it.
      EXPECT_LT(took_ms, c.delay_ms / 2);
      EXPECT_TRUE(camera_sim::journal().empty());
    } else {
      EXPECT_GE(took_ms, c.delay_ms);
      EXPECT_TRUE(has_delay(args_of(c.op).back(), c.delay_ms));
    }
    const auto reports = camera_sim::misuse_reports();
    if (c.misuse == nullptr) {
      EXPECT_TRUE(reports.empty()) << reports.front();
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find(c.op), std::string::npos) << reports[0];
      EXPECT_NE(reports[0].find(c.misuse), std::string::npos) << reports[0];
    }
  }
}

TEST_F(DelayTest, FaultsThatWouldDoNothingAreRefused)
{
  World w = make_world();
  camera_sim::Fault none;
  none.op = "MV_CC_SetBrightness";
  camera_sim::Fault negative = slow("MV_CC_SetBrightness", std::nullopt, -1, -5);
  for (const auto & f : {none, negative}) {
    testing::internal::CaptureStderr();
    camera_sim::add_fault(f);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fault not added"), std::string::npos);
  }
  EXPECT_EQ(MV_CC_SetBrightness(w.open, 10), MV_OK);
  EXPECT_EQ(args_of("MV_CC_SetBrightness"), std::vector<std::string>{"brightness=10"});
}

}  // namespace
