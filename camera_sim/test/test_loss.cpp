// Device loss: from the YAML file and the control API, the notification,
// failing calls, absence and return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

}  // namespace
