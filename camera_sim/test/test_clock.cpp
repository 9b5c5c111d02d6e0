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

// The device clock: the features that read and latch it (absent where the
// device has none), each frame's device timestamp against its true exposure
// time, the delivery latency, PTP time shared by cameras, clock jumps, and
// the configuration's checks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MvCameraControl.h"
#include "camera_sim/control.hpp"
#include "sim_test_util.hpp"

namespace
{

using sim_test::SimTest;

struct Delivered
{
  uint64_t device_timestamp;
  int64_t called_steady_ns;
};

// Records the device timestamp of every frame and when its callback ran.
struct Recorder
{
  std::mutex mutex;
  std::vector<Delivered> frames;

  static void callback(unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user)
  {
    auto * self = static_cast<Recorder *>(user);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(self->mutex);
    self->frames.push_back({info->device_timestamp, now});
  }

  size_t size()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
};

void grab(void * handle, Recorder * recorder, size_t frames)
{
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(handle, &Recorder::callback, recorder), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(handle), MV_OK);
  ASSERT_TRUE(sim_test::wait_for([&] {return recorder->size() >= frames;}));
  ASSERT_EQ(MV_CC_StopGrabbing(handle), MV_OK);
}

int64_t read_int(void * handle, const char * key, int * ret)
{
  MV_INT_VALUE_EX value{};
  *ret = MV_CC_GetIntValueEx(handle, key, &value);
  return value.current;
}

std::string read_enum(void * handle, const char * key, int * ret)
{
  char text[32] = {};
  *ret = MV_CC_GetEnumValueByString(handle, key, text, sizeof(text));
  return text;
}

TEST_F(SimTest, ClockFeaturesExistWhereTheDeviceHasThem)
{
  load(
    "devices:\n"
    "  - {transport: gige, timestamp_tick_hz: 125000000}\n"
    "  - {transport: gige, timestamp_tick_hz: 0, timestamp_latch: false}\n"
    "  - {transport: usb3}\n"
    "  - {transport: gige, ptp: true}\n"
    "  - {transport: gige, gev_timestamp_latch: true}\n");
  int ret = 0;
  void * full = open_device(0);
  EXPECT_EQ(read_int(full, "GevTimestampTickFrequency", &ret), 125000000);
  EXPECT_EQ(ret, MV_OK);
  EXPECT_EQ(MV_CC_SetCommandValue(full, "TimestampLatch"), MV_OK);
  const int64_t first = read_int(full, "TimestampLatchValue", &ret);
  EXPECT_EQ(ret, MV_OK);
  // Default offset 1000 s: 1.25e11 ticks and counting.
  EXPECT_GE(first, 125000000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(MV_CC_SetCommandValue(full, "TimestampLatch"), MV_OK);
  EXPECT_GE(read_int(full, "TimestampLatchValue", &ret) - first, 125000000 / 20);
  EXPECT_EQ(MV_CC_SetIntValueEx(full, "TimestampLatchValue", 5), MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_SetCommandValue(full, "GevTimestampTickFrequency"), MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_SetCommandValue(full, "Width"), MV_ERR_TYPE);
  read_enum(full, "PtpStatus", &ret);
  EXPECT_EQ(ret, MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_SetBoolValue(full, "PtpEnable", true), MV_ERR_NOT_SUPPORTED);

  void * bare = open_device(1);
  read_int(bare, "GevTimestampTickFrequency", &ret);
  EXPECT_EQ(ret, MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_SetCommandValue(bare, "TimestampLatch"), MV_ERR_NOT_SUPPORTED);
  read_int(bare, "TimestampLatchValue", &ret);
  EXPECT_EQ(ret, MV_ERR_NOT_SUPPORTED);

  void * usb = open_device(2);
  read_int(usb, "GevTimestampTickFrequency", &ret);
  EXPECT_EQ(ret, MV_ERR_NOT_SUPPORTED) << "USB3 counts nanoseconds and reports no frequency";

  void * ptp = open_device(3);
  EXPECT_EQ(read_enum(ptp, "PtpStatus", &ret), "Disabled");
  EXPECT_EQ(ret, MV_OK);
  EXPECT_EQ(MV_CC_SetBoolValue(ptp, "PtpEnable", true), MV_OK);
  EXPECT_EQ(read_enum(ptp, "PtpStatus", &ret), "Slave");
  EXPECT_EQ(MV_CC_SetEnumValueByString(ptp, "PtpStatus", "Master"), MV_ERR_NOT_SUPPORTED);
  char tiny[3] = {};
  EXPECT_EQ(MV_CC_GetEnumValueByString(ptp, "PtpStatus", tiny, sizeof(tiny)), MV_ERR_PARAMETER);
  void * gev = open_device(4);
  EXPECT_EQ(MV_CC_SetCommandValue(gev, "TimestampLatch"), MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_SetCommandValue(gev, "GevTimestampControlLatch"), MV_OK);
  EXPECT_GE(read_int(gev, "GevTimestampValue", &ret), 1000000000000);
  EXPECT_EQ(ret, MV_OK);
  read_int(full, "GevTimestampValue", &ret);
  EXPECT_EQ(ret, MV_ERR_NOT_SUPPORTED);
  for (void * h : {full, bare, usb, ptp, gev}) {
    MV_CC_CloseDevice(h);
    MV_CC_DestroyHandle(h);
  }
  MV_CC_Finalize();
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// Each frame carries the device clock at its exposure: its intervals are the
// exposures' own, 150 ppm fast, in 125 MHz ticks; it arrives 2 ms (plus up
// to 1 ms) after its exposure; the truth matches what the callback saw.
TEST_F(SimTest, FramesCarryTheDeviceClockAtTheirExposure)
{
  load(
    "devices:\n"
    "  - {transport: gige, width: 64, height: 48, max_frame_rate: 200, clock_offset_s: 77.0,\n"
    "     clock_drift_ppm: 150, timestamp_tick_hz: 125000000, delivery_latency_s: 0.002,\n"
    "     delivery_jitter_s: 0.001}\n");
  void * h = open_device();
  free_run(h, 200.0f);
  Recorder recorder;
  grab(h, &recorder, 40);
  const auto truth = camera_sim::frame_times(0);
  ASSERT_GE(truth.size(), 40u);
  ASSERT_EQ(truth.size(), recorder.frames.size());
  for (size_t i = 0; i < truth.size(); ++i) {
    EXPECT_EQ(truth[i].device_timestamp, recorder.frames[i].device_timestamp);
    const int64_t delay = recorder.frames[i].called_steady_ns - truth[i].exposure_steady_ns;
    EXPECT_GE(delay, 2000000) << "frame " << i;
    if (i == 0) {
      continue;
    }
    const double ticks = static_cast<double>(
      truth[i].device_timestamp - truth[i - 1].device_timestamp);
    const double steady_s = (truth[i].exposure_steady_ns - truth[i - 1].exposure_steady_ns) * 1e-9;
    EXPECT_NEAR(ticks, steady_s * (1.0 + 150e-6) * 125e6, 1.0) << "frame " << i;
    EXPECT_EQ(
      truth[i].exposure_system_ns - truth[i - 1].exposure_system_ns,
      truth[i].exposure_steady_ns - truth[i - 1].exposure_steady_ns);
  }
  // 77 s into its clock when the world was loaded, a moment ago.
  EXPECT_NEAR(truth[0].device_timestamp / 125e6, 77.0, 1.0);
  // Set back 10 s: the next frames carry it.
  camera_sim::clear_frame_times();
  camera_sim::jump_device_clock(0, -10.0);
  Recorder after;
  grab(h, &after, 5);
  const auto jumped = camera_sim::frame_times(0);
  ASSERT_FALSE(jumped.empty());
  EXPECT_NEAR(
    (static_cast<double>(jumped[0].device_timestamp) - static_cast<double>(
      truth.back().device_timestamp)) / 125e6, -10.0, 1.0);
  MV_CC_CloseDevice(h);
  MV_CC_DestroyHandle(h);
  MV_CC_Finalize();
}

// Two PTP cameras share the PTP time (the system clock plus TAI-UTC), each
// off it by its sync error; without PtpEnable, or while not synchronised, a
// camera counts its own clock.
TEST_F(SimTest, PtpCamerasShareOneClock)
{
  load(
    "devices:\n"
    "  - {transport: gige, width: 64, height: 48, max_frame_rate: 200, ptp: true,\n"
    "     ptp_sync_error_s: 0.0000004}\n"
    "  - {transport: gige, width: 64, height: 48, max_frame_rate: 200, ptp: true,\n"
    "     ptp_status: Listening}\n");
  void * a = open_device(0);
  void * b = open_device(1);
  for (void * h : {a, b}) {
    free_run(h, 200.0f);
    EXPECT_EQ(MV_CC_SetBoolValue(h, "PtpEnable", true), MV_OK);
  }
  Recorder ra;
  Recorder rb;
  grab(a, &ra, 10);
  grab(b, &rb, 10);
  const auto ta = camera_sim::frame_times(0);
  const auto tb = camera_sim::frame_times(1);
  const int64_t tai_utc_ns = 37000000000;
  for (const auto & f : ta) {
    EXPECT_NEAR(
      static_cast<double>(static_cast<int64_t>(f.device_timestamp) - tai_utc_ns -
      f.exposure_system_ns), 400.0, 1.0);
  }
  // Listening: its own clock, 1000 s in.
  EXPECT_NEAR(tb.front().device_timestamp * 1e-9, 1000.0, 1.0);
  ASSERT_TRUE(camera_sim::set_ptp_status(1, "Slave"));
  EXPECT_FALSE(camera_sim::set_ptp_status(1, "Synchronised"));
  camera_sim::clear_frame_times();
  Recorder rb2;
  grab(b, &rb2, 10);
  for (const auto & f : camera_sim::frame_times(1)) {
    EXPECT_EQ(static_cast<int64_t>(f.device_timestamp) - tai_utc_ns, f.exposure_system_ns);
  }
  for (void * h : {a, b}) {
    MV_CC_CloseDevice(h);
    MV_CC_DestroyHandle(h);
  }
  MV_CC_Finalize();
}

TEST_F(SimTest, ClockSettingsAreChecked)
{
  const char * bad[] = {
    "devices: [{ptp_status: Synchronised}]",
    "devices: [{timestamp_tick_hz: -1}]",
    "devices: [{clock_drift_ppm: 5000}]",
    "devices: [{delivery_latency_s: -0.1}]",
    "devices: [{frame_timestamps: maybe}]",
    "trigger_line: {rate_hz: 5, anchor: sometime}",
  };
  for (const char * yaml : bad) {
    std::string error;
    EXPECT_FALSE(camera_sim::load_config_string(yaml, &error)) << yaml;
    EXPECT_FALSE(error.empty()) << yaml;
  }
  std::string error;
  EXPECT_TRUE(
    camera_sim::load_config_string(
      "trigger_line: {rate_hz: 5, anchor: system}\n"
      "devices: [{frame_timestamps: false, ptp: true, ptp_status: Master}]", &error)) << error;
}

// A camera that sends no timestamps: 0 in every record.
TEST_F(SimTest, FramesWithoutTimestamps)
{
  load("devices:\n  - {transport: gige, width: 64, height: 48, frame_timestamps: false}\n");
  void * h = open_device();
  free_run(h, 200.0f);
  Recorder recorder;
  grab(h, &recorder, 5);
  for (const auto & f : recorder.frames) {
    EXPECT_EQ(f.device_timestamp, 0u);
  }
  MV_CC_CloseDevice(h);
  MV_CC_DestroyHandle(h);
  MV_CC_Finalize();
}

}  // namespace
