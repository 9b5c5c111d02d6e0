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

// Device loss: from the YAML file, the control API and `lose` faults, the
// notification, failing calls, absence and return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim_test_util.hpp"

namespace
{

using std::chrono::milliseconds;

struct Watcher
{
  std::atomic<int> frames{0};
  std::atomic<int64_t> first_made_ns{-1};  // when the sensor made the first and last frame
  std::atomic<int64_t> last_made_ns{-1};
  std::atomic<int> disconnects{0};
  std::atomic<unsigned> last_msg{0};
  std::mutex mutex;
  std::thread::id notify_thread;
  std::thread::id grab_thread;
};

void on_frame(unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * w = static_cast<Watcher *>(user);
  const auto made = static_cast<int64_t>(info->host_timestamp_ns);
  int64_t unset = -1;
  w->first_made_ns.compare_exchange_strong(unset, made);
  w->last_made_ns = made;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->grab_thread = std::this_thread::get_id();
  }
  w->frames.fetch_add(1);
}

void on_exception(unsigned int msg, void * user)
{
  auto * w = static_cast<Watcher *>(user);
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->notify_thread = std::this_thread::get_id();
  }
  w->last_msg = msg;
  w->disconnects.fetch_add(1);
}

class LossTest : public sim_test::SimTest
{
protected:
  // Opens device `index`, registers both callbacks and starts grabbing.
  void * start(unsigned index = 0)
  {
    void * h = open_device(index);
    free_run(h, 200.0f);
    EXPECT_EQ(MV_CC_RegisterImageCallBackEx(h, on_frame, &w_), MV_OK);
    EXPECT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    EXPECT_EQ(MV_CC_RegisterExceptionCallBack(h, on_exception, &w_), MV_OK);
    return h;
  }

  static unsigned listed()
  {
    MV_DEVICE_INFO_LIST list{};
    EXPECT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
    return list.device_count;
  }

  // Every call on a lost handle fails, except closing and destroying.
  static void expect_calls_fail(void * h)
  {
    MV_FLOAT_VALUE v{};
    EXPECT_EQ(MV_CC_GetFloatValue(h, "ResultingFrameRate", &v), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_SetEnumValueByString(h, "PixelFormat", "Mono8"), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_GetOptimalPacketSize(h), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_StartGrabbing(h), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_RegisterImageCallBackEx(h, on_frame, nullptr), MV_ERR_DEVICE_LOST);
    // A stop and the unregistrations still take effect, but report the loss.
    EXPECT_EQ(MV_CC_StopGrabbing(h), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_RegisterExceptionCallBack(h, nullptr, nullptr), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_RegisterImageCallBackEx(h, nullptr, nullptr), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_CloseDevice(h), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
  }

  Watcher w_;
};

TEST_F(LossTest, LostAfterFramesThenBackAfterAbsence)
{
  load(
    "devices:\n"
    "  - width: 64\n"
    "    height: 48\n"
    "    lose_after_frames: 10\n"
    "    absent_for_s: 1.0\n");
  void * h = start();
  ASSERT_TRUE(sim_test::wait_for([&] {return w_.disconnects.load() == 1;}));
  EXPECT_EQ(w_.last_msg.load(), MV_EXCEPTION_DEV_DISCONNECT);
  EXPECT_EQ(w_.frames.load(), 10);
  {
    std::lock_guard<std::mutex> lock(w_.mutex);
    EXPECT_NE(w_.notify_thread, std::this_thread::get_id());
    EXPECT_NE(w_.notify_thread, w_.grab_thread);
  }
  EXPECT_EQ(listed(), 0u);
  expect_calls_fail(h);

  // Absent for 1 s, then listed again and usable with a new handle.
  EXPECT_TRUE(sim_test::wait_for([&] {return listed() == 1;}, milliseconds(5000)));
  camera_sim::set_device_loss(0, std::nullopt, std::nullopt, std::nullopt);
  w_.frames = 0;
  void * again = start();
  EXPECT_NE(again, h);
  EXPECT_TRUE(sim_test::wait_for([&] {return w_.frames.load() > 20;}));
  EXPECT_EQ(w_.disconnects.load(), 1);
  EXPECT_EQ(MV_CC_StopGrabbing(again), MV_OK);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

TEST_F(LossTest, LostAfterSeconds)
{
  load("devices:\n  - {width: 64, height: 48, lose_after_s: 0.3}\n");
  const auto t0 = std::chrono::steady_clock::now();
  void * h = start();
  ASSERT_TRUE(sim_test::wait_for([&] {return w_.disconnects.load() == 1;}));
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(elapsed, milliseconds(290));
  EXPECT_LE(elapsed, milliseconds(1000));
  // 200 fps for 0.3 s, then nothing more: the sensor made its frames from
  // the start of grabbing until the loss (at most 60 of them, and the last
  // well after the first), none after it.
  const int frames = w_.frames.load();
  EXPECT_GE(frames, 10);
  EXPECT_LE(frames, 61);
  const int64_t span_ns = w_.last_made_ns.load() - w_.first_made_ns.load();
  EXPECT_GE(span_ns, 150000000);
  EXPECT_LT(span_ns, 300000000);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(w_.frames.load(), frames);
  // No absent_for_s: unlisted until reattached.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(listed(), 0u);
  camera_sim::reattach_device(0);
  EXPECT_EQ(listed(), 1u);
  expect_calls_fail(h);
}

TEST_F(LossTest, ControlApiLosesAndDetachesDevices)
{
  load(
    "devices:\n"
    "  - {width: 64, height: 48, absent_for_s: 1.0}\n"
    "  - {transport: usb3, width: 32, height: 32}\n");
  void * h = start(0);
  ASSERT_TRUE(sim_test::wait_for([&] {return w_.frames.load() >= 3;}));
  camera_sim::lose_device(0);
  // Frames stop at once: at most one already running callback completes.
  const int at_loss = w_.frames.load();
  EXPECT_EQ(listed(), 1u);  // only the USB camera, for the next second
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LE(w_.frames.load(), at_loss + 1);
  ASSERT_TRUE(sim_test::wait_for([&] {return w_.disconnects.load() == 1;}));
  EXPECT_TRUE(sim_test::wait_for([&] {return listed() == 2;}, milliseconds(5000)));
  expect_calls_fail(h);

  // A detached device that nobody opened just leaves the list, and a handle
  // for it can no longer be created.
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  camera_sim::detach_device(1);
  void * usb = nullptr;
  EXPECT_EQ(MV_CC_CreateHandle(&usb, list.devices[1]), MV_ERR_DEVICE_LOST);
  EXPECT_EQ(listed(), 1u);
  camera_sim::reattach_device(1);
  EXPECT_EQ(listed(), 2u);

  // Attached devices join the end of the list.
  camera_sim::DeviceConfig extra;
  extra.model = "Late Cam";
  extra.width = 32;
  extra.height = 32;
  EXPECT_EQ(camera_sim::attach_device(extra), 2);
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  ASSERT_EQ(list.device_count, 3u);
  EXPECT_STREQ(list.devices[2]->info.gige.model_name, "Late Cam");
  extra.transport = "serial";
  testing::internal::CaptureStderr();
  EXPECT_EQ(camera_sim::attach_device(extra), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown transport"), std::string::npos);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

TEST_F(LossTest, UnregisteredExceptionCallbackHearsNothing)
{
  load("devices:\n  - {width: 64, height: 48}\n");
  void * h = start();
  ASSERT_EQ(MV_CC_RegisterExceptionCallBack(h, nullptr, nullptr), MV_OK);
  camera_sim::lose_device(0);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(w_.disconnects.load(), 0);
  expect_calls_fail(h);
}

// The order the camera component recovers in, run from the notification
// thread's callback on a worker, as the component does.
TEST_F(LossTest, RecoveryFromAWorkerThread)
{
  load("devices:\n  - {width: 64, height: 48, lose_after_frames: 5, absent_for_s: 0.1}\n");
  void * h = start();
  ASSERT_TRUE(sim_test::wait_for([&] {return w_.disconnects.load() == 1;}));
  void * fresh = nullptr;
  std::thread worker([&] {
      MV_CC_StopGrabbing(h);
      MV_CC_RegisterExceptionCallBack(h, nullptr, nullptr);
      MV_CC_RegisterImageCallBackEx(h, nullptr, nullptr);
      MV_CC_CloseDevice(h);
      MV_CC_DestroyHandle(h);
      camera_sim::set_device_loss(0, std::nullopt, std::nullopt, std::nullopt);
      for (int pass = 0; pass < 100 && fresh == nullptr; ++pass) {
        MV_DEVICE_INFO_LIST list{};
        if (MV_CC_EnumDevices(5, &list) == MV_OK && list.device_count > 0) {
          void * candidate = nullptr;
          if (MV_CC_CreateHandle(&candidate, list.devices[0]) == MV_OK &&
          MV_CC_OpenDevice(candidate, 1, 0) == MV_OK)
          {
            fresh = candidate;
            break;
          }
          if (candidate != nullptr) {
            MV_CC_DestroyHandle(candidate);
          }
        }
        std::this_thread::sleep_for(milliseconds(20));
      }
    });
  worker.join();
  ASSERT_NE(fresh, nullptr);
  free_run(fresh, 200.0f);
  w_.frames = 0;
  ASSERT_EQ(MV_CC_RegisterExceptionCallBack(fresh, on_exception, &w_), MV_OK);
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(fresh, on_frame, &w_), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(fresh), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return w_.frames.load() > 10;}));
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

const char * kOneOfTwoUsed =
  "devices:\n"
  "  - {model: Used, width: 64, height: 48}\n"
  "  - {model: Bystander, transport: usb3, width: 32, height: 32}\n";

camera_sim::Fault lose_fault(const char * op, int count, std::optional<int> code = std::nullopt)
{
  camera_sim::Fault f;
  f.op = op;
  f.code = code;
  f.count = count;
  f.lose = true;
  return f;
}

bool ends_with_lose(const std::string & args)
{
  return args == "lose" || (args.size() > 5 && args.compare(args.size() - 5, 5, " lose") == 0);
}

// The args of the last journaled call of `op`.
std::string last_args(const std::string & op)
{
  std::string args = "(no call)";
  for (const auto & e : camera_sim::journal()) {
    if (e.op == op) {
      args = e.args;
    }
  }
  return args;
}

struct LoseCase
{
  const char * op;
  bool opens;      // the call opens the handle itself
  bool registers;  // the call registers the exception callback itself
  std::optional<int> code;
  std::function<int(void * h, Watcher * w)> call;  // h: a handle of device 0
};

// A `lose` fault with count 2: the first two calls do their work and return
// their result (or the fault's code), then device 0 is lost as each returns
// (the test itself makes no other call of the operation, which would use up
// the count):
// the next call on the handle fails, the device is unlisted until reattached,
// the exception callback (even one registered by that very call) hears of it
// once, on the notification thread. The third call, after reattaching, is an
// ordinary one. Device 1, never opened, is left alone throughout.
TEST_F(LossTest, LoseFaultLosesTheDeviceAsTheCallReturnsForCountCalls)
{
  const LoseCase cases[] = {
    {"MV_CC_OpenDevice", true, false, std::nullopt,
      [](void * h, Watcher *) {return MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0);}},
    {"MV_CC_StartGrabbing", false, false, std::nullopt,
      [](void * h, Watcher * w) {
        EXPECT_EQ(MV_CC_RegisterImageCallBackEx(h, on_frame, w), MV_OK);
        return MV_CC_StartGrabbing(h);
      }},
    {"MV_CC_RegisterExceptionCallBack", false, true, std::nullopt,
      [](void * h, Watcher * w) {return MV_CC_RegisterExceptionCallBack(h, on_exception, w);}},
    {"MV_CC_SetFloatValue", false, false, std::nullopt,
      [](void * h, Watcher *) {return MV_CC_SetFloatValue(h, "Gain", 3.0f);}},
    {"MV_CC_SetFloatValue", false, false, MV_ERR_FEATURE_LOCKED,
      [](void * h, Watcher *) {return MV_CC_SetFloatValue(h, "Gain", 3.0f);}},
    {"MV_CC_EnumDevices", false, false, std::nullopt,
      [](void *, Watcher *) {
        MV_DEVICE_INFO_LIST list{};
        const int r = MV_CC_EnumDevices(5, &list);
        EXPECT_EQ(list.device_count, 2u);  // listed when it ran
        return r;
      }},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(std::string(c.op) + (c.code ? " with a code" : ""));
    camera_sim::reset();
    load(kOneOfTwoUsed);
    ASSERT_EQ(MV_CC_Initialize(), MV_OK);
    MV_DEVICE_INFO_LIST list{};
    ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
    ASSERT_EQ(list.device_count, 2u);
    const MV_DEVICE_INFO * used = list.devices[0];
    const MV_DEVICE_INFO * bystander = list.devices[1];
    Watcher w;
    camera_sim::add_fault(lose_fault(c.op, 2, c.code));
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("call " + std::to_string(round + 1));
      const bool loses = round < 2;
      if (round > 0) {
        camera_sim::reattach_device(0);
      }
      void * h = nullptr;
      ASSERT_EQ(MV_CC_CreateHandle(&h, used), MV_OK);
      if (!c.opens) {
        ASSERT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
      }
      if (!c.registers) {
        ASSERT_EQ(MV_CC_RegisterExceptionCallBack(h, on_exception, &w), MV_OK);
      }

      EXPECT_EQ(c.call(h, &w), loses ? c.code.value_or(MV_OK) : MV_OK);
      EXPECT_EQ(ends_with_lose(last_args(c.op)), loses) << last_args(c.op);
      const int notices = loses ? round + 1 : 2;
      EXPECT_TRUE(sim_test::wait_for([&] {return w.disconnects.load() == notices;}));
      MV_FLOAT_VALUE gain{};
      EXPECT_EQ(MV_CC_GetFloatValue(h, "Gain", &gain), loses ? MV_ERR_DEVICE_LOST : MV_OK);
      void * probe = nullptr;
      EXPECT_EQ(MV_CC_CreateHandle(&probe, used), loses ? MV_ERR_DEVICE_LOST : MV_OK);
      void * other = nullptr;  // still listed
      EXPECT_EQ(MV_CC_CreateHandle(&other, bystander), MV_OK);
      for (void * done : {probe, other, h}) {
        if (done != nullptr) {
          EXPECT_EQ(MV_CC_DestroyHandle(done), MV_OK);
        }
      }
      // Exactly one notice per loss, none without one.
      std::this_thread::sleep_for(milliseconds(100));
      EXPECT_EQ(w.disconnects.load(), notices);
    }
    EXPECT_EQ(w.last_msg.load(), MV_EXCEPTION_DEV_DISCONNECT);
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      EXPECT_NE(w.notify_thread, std::this_thread::get_id());
    }
    EXPECT_EQ(camera_sim::misuse_count(), 0u);
  }
}

// Which device a `lose` fault takes: a call on a handle its device only (not
// another open one), MV_CC_CreateHandle the device of its record, a call
// without handle or record every device open on a handle then, and none when
// nothing is open (the count is used up all the same).
TEST_F(LossTest, LoseFaultChoosesItsDevice)
{
  load(kOneOfTwoUsed);
  void * h = open_device(0);
  ASSERT_EQ(MV_CC_RegisterExceptionCallBack(h, on_exception, &w_), MV_OK);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  const MV_DEVICE_INFO * bystander = list.devices[1];
  auto open_bystander = [&] {
      void * other = nullptr;
      EXPECT_EQ(MV_CC_CreateHandle(&other, bystander), MV_OK);
      EXPECT_EQ(MV_CC_OpenDevice(other, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
      return other;
    };

  // The record's device is lost, not the open one.
  camera_sim::add_fault(lose_fault("MV_CC_CreateHandle", 1));
  void * other = nullptr;
  ASSERT_EQ(MV_CC_CreateHandle(&other, bystander), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(other, MV_ACCESS_EXCLUSIVE, 0), MV_ERR_DEVICE_LOST);
  EXPECT_EQ(MV_CC_DestroyHandle(other), MV_OK);
  EXPECT_EQ(listed(), 1u);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_OK);
  camera_sim::reattach_device(1);

  // Both open: a call on the bystander's handle loses the bystander only.
  other = open_bystander();
  camera_sim::add_fault(lose_fault("MV_CC_SetBrightness", 1));
  EXPECT_EQ(MV_CC_SetBrightness(other, 50), MV_OK);
  EXPECT_EQ(MV_CC_SetBrightness(other, 50), MV_ERR_DEVICE_LOST);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_OK);
  EXPECT_EQ(listed(), 1u);
  EXPECT_EQ(MV_CC_DestroyHandle(other), MV_OK);
  camera_sim::reattach_device(1);

  // Both open, initialised again (a second user): both lost.
  other = open_bystander();
  camera_sim::add_fault(lose_fault("MV_CC_Initialize", 1));
  EXPECT_EQ(MV_CC_Initialize(), MV_OK);
  EXPECT_TRUE(ends_with_lose(last_args("MV_CC_Initialize")));
  ASSERT_TRUE(sim_test::wait_for([&] {return w_.disconnects.load() == 1;}));
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_DEVICE_LOST);
  EXPECT_EQ(MV_CC_SetFloatValue(other, "Gain", 1.0f), MV_ERR_DEVICE_LOST);
  EXPECT_EQ(listed(), 0u);
  for (void * done : {h, other}) {
    EXPECT_EQ(MV_CC_DestroyHandle(done), MV_OK);
  }
  camera_sim::reattach_device(0);
  camera_sim::reattach_device(1);

  // Nothing open: nothing lost, and the fault is used up.
  camera_sim::add_fault(lose_fault("MV_CC_EnumDevices", 1));
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  EXPECT_TRUE(ends_with_lose(last_args("MV_CC_EnumDevices")));
  EXPECT_EQ(list.device_count, 2u);
  EXPECT_EQ(listed(), 2u);
  EXPECT_FALSE(ends_with_lose(last_args("MV_CC_EnumDevices")));
  EXPECT_EQ(w_.disconnects.load(), 1);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

}  // namespace
