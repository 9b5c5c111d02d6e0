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

// The simulator's shared state: the world of devices, handles and grab
// sessions, and the one mutex (Sim::mu) that guards all of it, with the
// small helpers every part of the simulator uses. Every thread enters it:
// callers of the C functions and of the control API, the grab threads and
// the notification thread.
//
// Locking: one mutex (Sim::mu) guards all state. No user callback is ever
// called with it held, and no thread is joined with it held. A grab thread
// holds it only to decide about the next frame; it draws the frame and calls
// the image callback without it. A call slowed down by a fault's delay_ms
// sleeps without it too, and checks afterwards what it checked before. A
// call whose fault loses a device does so after its work, having released
// the lock and taken it again, as the control API's lose_device() would.
#ifndef SIM_STATE_HPP_
#define SIM_STATE_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MvCameraControl.h"
#include "camera_sim/control.hpp"
#include "config.hpp"
#include "feature_values.hpp"
#include "frame_pool.hpp"
#include "pixel_format.hpp"

namespace camera_sim
{

using Clock = std::chrono::steady_clock;

// Raises an atomic maximum to `value` (ns) where it is larger.
void raise_to(std::atomic<int64_t> & maximum, std::chrono::nanoseconds value);

std::string format(const char * fmt, ...) __attribute__((format(printf, 1, 2)));

// A span of the clock from seconds, "never" for very long ones.
Clock::duration seconds(double s);

struct Device
{
  int id = 0;
  DeviceConfig config;
  std::vector<const PixelFormat *> formats;
  MV_DEVICE_INFO record{};
  bool listed = true;
  std::optional<Clock::time_point> absent_until;  // relisted then; none: until reattached
  uint64_t generation = 0;  // bumped by every loss; handles made before it are lost
  uint64_t open_by = 0;     // id of the handle that has it open, 0: none
  // The device clock (device_clock.hpp): clock_base_s at clock_origin.
  Clock::time_point clock_origin;
  double clock_base_s = 0.0;
  unsigned ptp_status = 0;  // index of what PtpStatus reports once enabled
  std::mt19937 jitter;      // the delivery jitter's draws
  std::deque<FrameTime> frame_times;  // of the frames handed out, newest last
};

struct Session;

struct Handle
{
  uint64_t id = 0;
  uintptr_t token = 0;  // what the caller holds as the handle
  std::shared_ptr<Device> device;
  uint64_t generation = 0;
  bool open = false;

  // Features, set to their power-on values at each open (reset_features).
  // Enumerations other than PixelFormat hold the index of their entry.
  float frame_rate = 0;
  bool frame_rate_enable = false;
  float exposure_us = kDefaultExposureUs;
  float gain_db = 0;
  unsigned trigger_selector = kTriggerFrameStart;
  unsigned trigger_mode = 1;
  unsigned trigger_source = kTriggerLine0;
  unsigned trigger_activation = 0;
  int64_t packet_size = kDefaultPacketSize;
  int64_t packet_delay = 0;
  const PixelFormat * pixel_format = nullptr;
  unsigned exposure_auto = MV_EXPOSURE_AUTO_OFF;
  unsigned brightness = kDefaultBrightness;
  unsigned image_nodes = kDefaultImageNodes;
  // The region of interest in binned pixels, the binning factors and the
  // read-out direction.
  int64_t width = 0;
  int64_t height = 0;
  int64_t offset_x = 0;
  int64_t offset_y = 0;
  int64_t binning_h = 1;
  int64_t binning_v = 1;
  bool reverse_x = false;
  bool reverse_y = false;
  bool ptp_enable = false;
  int64_t latch_value = 0;  // the device clock at the last TimestampLatch

  MvImageCallbackEx image_cb = nullptr;
  void * image_user = nullptr;
  MvExceptionCallback exception_cb = nullptr;
  void * exception_user = nullptr;

  // Calls of the callbacks now running, and the thread running them.
  int image_calls = 0;
  std::thread::id image_thread;
  int exception_calls = 0;
  std::thread::id exception_thread;
  // Bumped each time a stop of grabbing or an unregistration of the image
  // callback completes; a grab thread checks it did not change between its
  // decision to deliver a frame and the call.
  std::atomic<uint64_t> quiesced{0};

  std::shared_ptr<Session> session;     // while grabbing
  std::unique_ptr<FramePool> pool;      // kept between grabs, reused when it fits
};

struct Session
{
  std::thread thread;
  std::thread::id thread_id;
  std::condition_variable wake;  // waits on Sim::mu
  bool stop = false;
  std::unique_ptr<FramePool> pool;
  // Captured at the start of grabbing: features locked while grabbing.
  const PixelFormat * format = nullptr;
  Window window;
  unsigned image_nodes = 0;
  Clock::time_point started_at;  // when MV_CC_StartGrabbing was called
  std::optional<double> lose_after_s;
  std::optional<uint64_t> lose_after_frames;
};

struct Notice
{
  std::shared_ptr<Handle> handle;
  unsigned msg_type;
};

struct Sim
{
  std::mutex mu;
  std::condition_variable callbacks_done;  // a callback call returned

  int init_count = 0;  // 0 or 1 with sdk_init global
  SdkInit sdk_init = SdkInit::kCounted;
  std::optional<std::string> config_error;

  std::vector<std::shared_ptr<Device>> devices;  // index = device id
  std::vector<std::shared_ptr<Device>> retired;  // of replaced worlds: records stay valid
  std::vector<Fault> faults;

  // The world's hardware trigger line, wired to every device: pulse k starts
  // at trigger_anchor + k / trigger_hz. The anchor is set when a world is
  // applied (loaded or reset), so every device sees the same pulses.
  std::optional<double> trigger_hz;
  Clock::time_point trigger_anchor;
  // The host's system clock minus its steady clock, measured with the anchor:
  // the frames' true exposure times on the system clock, and PTP time.
  int64_t system_offset_ns = 0;

  std::map<uintptr_t, std::shared_ptr<Handle>> handles;
  uint64_t next_handle = 1;

  std::deque<JournalEntry> journal;
  uint64_t seq = 0;
  std::vector<std::string> misuse;
  uint64_t misuse_total = 0;
  int misuse_printed = 0;
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> dropped{0};  // frames that found every image buffer taken
  // Timing of the grab threads (grab_timing()): the longest image callback,
  // and the longest a grab thread waiting for its next frame was woken late.
  std::atomic<int64_t> longest_callback_ns{0};
  std::atomic<int64_t> longest_wake_delay_ns{0};

  std::thread notifier;
  bool notifier_stop = false;
  std::condition_variable notifier_wake;
  std::deque<Notice> notices;

  // Threads that ended their own run (a stop called from inside a callback);
  // joined by the next caller on another thread.
  std::vector<std::thread> zombies;

  // Bumped by reset(): a call sleeping in a fault's delay wakes at once and
  // ends without touching the fresh state.
  uint64_t epoch = 0;
  std::condition_variable delay_wake;  // waits on mu
  int calls_in_delay = 0;  // calls sleeping in a fault's delay now
};

// The one simulator of the process, created with the world of
// CAMERA_SIM_CONFIG (or the default one) at its first use.
Sim & sim();

// The simulator once sim() has created it, null before.
extern std::atomic<Sim *> g_sim;

// Applies the world of CAMERA_SIM_CONFIG, or the default one; keeps the
// file's error (if any) for MV_CC_Initialize to report. The error goes to
// stderr, but when `again` and it is the error of the last reading.
void load_env_world_locked(Sim & s, bool again = false);

}  // namespace camera_sim

#endif  // SIM_STATE_HPP_
