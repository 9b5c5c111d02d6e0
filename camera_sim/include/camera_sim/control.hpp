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

// Control API of the simulated camera SDK, for in-process tests, benchmarks
// and tools. Product code never includes this header: it talks to the SDK
// only through MvCameraControl.h.
//
// The simulated world is one set of devices plus a list of scripted faults.
// It starts from the file named by CAMERA_SIM_CONFIG (or the built-in default
// of one GigE camera) and can be replaced or changed at any time from here.
#ifndef CAMERA_SIM__CONTROL_HPP_
#define CAMERA_SIM__CONTROL_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The simulator library is built with hidden visibility; these functions are
// its C++ entry points.
#if defined(__GNUC__)
#define CAMERA_SIM_PUBLIC __attribute__((visibility("default")))
#else
#define CAMERA_SIM_PUBLIC
#endif

namespace camera_sim
{

// One simulated device, as described by an entry of the YAML file's
// "devices" list.
struct DeviceConfig
{
  std::string transport = "gige";  // "gige" or "usb3"
  std::string model = "SimCam GigE";
  std::string ip = "192.168.1.10";  // gige only
  std::string serial;               // YAML "serial_number"; generated when empty
  uint32_t width = 1280;
  uint32_t height = 1024;
  // GigE Vision names; the first is the power-on format. Empty: every
  // format the simulator knows.
  std::vector<std::string> pixel_formats;
  double max_frame_rate = 2000.0;           // frames per second the sensor can deliver
  std::optional<double> lose_after_s;       // lost this long after grabbing starts
  std::optional<uint64_t> lose_after_frames;  // or after this many frames
  std::optional<double> absent_for_s;       // unlisted this long after a loss
  // The device clock: `clock_offset_s` when the world is loaded (or the
  // device attached), running `clock_drift_ppm` fast against the host's
  // steady clock, counted in ticks of `timestamp_tick_hz`, which a GigE
  // camera reports as GevTimestampTickFrequency (0: it reports none; a USB3
  // camera counts nanoseconds and has no such feature). Each frame carries
  // the clock at the start of its exposure (`frame_timestamps` false: 0).
  // `timestamp_latch`: TimestampLatch and TimestampLatchValue exist (with
  // `gev_timestamp_latch`, by their older GigE names GevTimestampControlLatch
  // and GevTimestampValue instead).
  double clock_offset_s = 1000.0;
  double clock_drift_ppm = 0.0;
  uint64_t timestamp_tick_hz = 1000000000;
  bool frame_timestamps = true;
  bool timestamp_latch = true;
  bool gev_timestamp_latch = false;
  // Each frame reaches the image callback this long after its exposure
  // began, plus a uniform random 0 to `delivery_jitter_s` (in order).
  double delivery_latency_s = 0.0;
  double delivery_jitter_s = 0.0;
  // IEEE 1588: PtpEnable and PtpStatus exist. With PtpEnable set, PtpStatus
  // reports `ptp_status`, and while that is Master or Slave the device clock
  // is the world's PTP time (TAI: the host's system clock plus
  // kTaiUtcOffsetS), off by `ptp_sync_error_s`, shared by every such camera.
  bool ptp = false;
  std::string ptp_status = "Slave";
  double ptp_sync_error_s = 0.0;
};

// TAI minus UTC in the simulated world's PTP time.
constexpr double kTaiUtcOffsetS = 37.0;

// A scripted fault: affects the next `count` calls of `op` (every call when
// count is negative), after the first `after` calls of `op` from the moment it
// is added (or its world loaded), which go through untouched. Each such call
// first sleeps `delay_ms` milliseconds (0: none) without holding any lock of
// the simulator, so that calls on other threads, the grab and notification
// threads and this control API go on meanwhile. Then, with a `code`, it returns
// that code instead of doing its work; without one it does its normal work and
// returns its normal result (a slow call). For MV_CC_GetOptimalPacketSize,
// `code` is the size returned. For MV_CC_EnumDevices with `null_entry` >= 0,
// the call succeeds but leaves that index of the list null; with `empty_list`
// it succeeds and lists nothing. With `lose`, the device is lost as the call
// returns (after its work or its code, with the simulator's lock released), as
// lose_device() loses it: the device of the call's handle, for
// MV_CC_CreateHandle the device of the record, for a call without either every
// device open on a handle then. A fault needs at least one of code, delay_ms,
// null_entry, empty_list and lose; add_fault() refuses one without (and a
// negative delay_ms or after).
struct Fault
{
  std::string op;
  std::optional<int> code;  // none: the call does its work (after the delay)
  int count = -1;
  int after = 0;  // calls of `op` that pass before the fault applies
  int null_entry = -1;
  bool empty_list = false;
  int delay_ms = 0;  // the call takes this much longer
  bool lose = false;  // the device is lost as the call returns
};

// One SDK call as the simulator saw it.
struct JournalEntry
{
  uint64_t seq = 0;        // order of the calls, from 1
  std::string op;          // "MV_CC_OpenDevice", ...
  const void * handle = nullptr;  // the handle passed (or written, for CreateHandle)
  std::string args;        // the arguments that matter, e.g. "ExposureTime=5000.000"
  int result = 0;
  std::thread::id thread;
};

// Replaces the whole world from YAML text or a file. On failure the world is
// left unchanged, `error` (when given) says file, line and problem, and false
// is returned.
CAMERA_SIM_PUBLIC bool load_config_string(const std::string & yaml, std::string * error = nullptr);
CAMERA_SIM_PUBLIC bool load_config_file(const std::string & path, std::string * error = nullptr);

// Back to a fresh process: the world from CAMERA_SIM_CONFIG or the default,
// SDK not initialised, no handles, empty journal, misuse count 0. Stops any
// grab and notification activity first. A call sleeping in a fault's delay
// returns at once with MV_ERR_CALL_ORDER and is not journaled.
CAMERA_SIM_PUBLIC void reset();

// Adds a device at the end of the enumeration order; returns its id. Devices
// of the loaded world have ids 0, 1, ... in file order. A config the YAML file
// would refuse (unknown transport or pixel format, bad size...) is reported on
// standard error and gives -1.
CAMERA_SIM_PUBLIC int attach_device(const DeviceConfig & config);
// Lists a lost or detached device again.
CAMERA_SIM_PUBLIC void reattach_device(int id);
// Removes a device from enumeration; if it is open it is lost.
CAMERA_SIM_PUBLIC void detach_device(int id);
// Loses the device now, as a pulled cable would: frames stop, the exception
// callback of its open handle gets MV_EXCEPTION_DEV_DISCONNECT on the
// notification thread, and it stays unlisted for its absent_for_s (or until
// reattached).
CAMERA_SIM_PUBLIC void lose_device(int id);
// Changes the loss script of a device for the next start of grabbing.
CAMERA_SIM_PUBLIC void set_device_loss(
  int id, std::optional<double> lose_after_s,
  std::optional<uint64_t> lose_after_frames, std::optional<double> absent_for_s);

// The world's hardware trigger line, wired to every device (YAML
// "trigger_line: {rate_hz: ...}"): pulse k starts at anchor + k / rate_hz,
// with one anchor for the whole process, set when a world is loaded or
// reset() runs and kept by this call, so that every device sees the same
// pulses. A camera with TriggerMode On, TriggerSelector FrameStart and
// TriggerSource Line0 makes one frame per pulse. Sets the line's rate, or
// with std::nullopt removes the line; takes effect at once, also for
// cameras grabbing now. A rate the YAML file would refuse (not more than 0,
// above 100000, not finite) is reported on standard error, changes nothing
// and gives false.
CAMERA_SIM_PUBLIC bool set_trigger_line(std::optional<double> rate_hz);

// Moves the device clock of a device by `seconds` at once (negative: back,
// as a reset or a new PTP master would).
CAMERA_SIM_PUBLIC void jump_device_clock(int id, double seconds);
// Changes what PtpStatus reports on a device once PtpEnable is set (a name
// of the GenICam PtpStatus entries); false for another name.
CAMERA_SIM_PUBLIC bool set_ptp_status(int id, const std::string & status);

// The truth about a frame handed to an image callback: when its exposure
// began on the host's steady clock and on its system clock (the clock the
// node stamps with), and the device timestamp its record carries.
struct FrameTime
{
  uint64_t frame_number = 0;
  int64_t exposure_steady_ns = 0;
  int64_t exposure_system_ns = 0;
  uint64_t device_timestamp = 0;
};
// The newest kFrameTimeCapacity frames handed out of device `id` since the
// last reset or clear_frame_times(), oldest first, in the order of the calls.
constexpr size_t kFrameTimeCapacity = 8192;
CAMERA_SIM_PUBLIC std::vector<FrameTime> frame_times(int id);
CAMERA_SIM_PUBLIC void clear_frame_times();

CAMERA_SIM_PUBLIC void add_fault(const Fault & fault);
CAMERA_SIM_PUBLIC void clear_faults();
// SDK calls sleeping in a fault's delay_ms right now (so a test can act
// while a slow call is in progress).
CAMERA_SIM_PUBLIC int calls_in_delay();

// The journal of the calls since the last reset or clear_journal(), the
// newest kJournalCapacity of them: a process that never resets it (a
// container loading and unloading cameras for ever, one that streams for days
// with a rate query a second) keeps no more than that, about 170 bytes each.
// A test makes far fewer calls (the longest, the recovery stress test, about
// 15000).
constexpr size_t kJournalCapacity = 50000;
CAMERA_SIM_PUBLIC std::vector<JournalEntry> journal();
CAMERA_SIM_PUBLIC void clear_journal();
// Operation names of the journal in order (convenience for tests).
CAMERA_SIM_PUBLIC std::vector<std::string> journal_ops();

// Misuse detected: calls on handles never created or already destroyed,
// calls before MV_CC_Initialize or after MV_CC_Finalize, image callbacks
// running after grabbing stopped or after unregistering.
CAMERA_SIM_PUBLIC uint64_t misuse_count();
CAMERA_SIM_PUBLIC std::vector<std::string> misuse_reports();

// Frames handed to image callbacks since the last reset.
CAMERA_SIM_PUBLIC uint64_t frames_delivered();
// Frames the sensor made since the last reset that found every image buffer
// taken (the consumer fell ImageNodeNum frames behind) and were dropped.
CAMERA_SIM_PUBLIC uint64_t frames_dropped();

// Timing of the grab threads since the last reset or reset_grab_timing(), to
// tell a slow consumer from a thread the machine did not run: the longest
// image callback, and the longest a grab thread that slept until its next
// frame was due was woken after that (Clock of the steady kind, ns).
struct GrabTiming
{
  int64_t longest_callback_ns = 0;
  int64_t longest_wake_delay_ns = 0;
};
CAMERA_SIM_PUBLIC GrabTiming grab_timing();
CAMERA_SIM_PUBLIC void reset_grab_timing();

}  // namespace camera_sim

#endif  // CAMERA_SIM__CONTROL_HPP_
