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

// The simulated camera SDK: the world of devices, handles, grab and
// notification threads, faults, journal and misuse detection behind the C
// functions of MvCameraControl.h and the control API of camera_sim/control.hpp.
//
// Locking: one mutex (Sim::mu) guards all state. No user callback is ever
// called with it held, and no thread is joined with it held. A grab thread
// holds it only to decide about the next frame; it draws the frame and calls
// the image callback without it. A call slowed down by a fault's delay_ms
// sleeps without it too, and checks afterwards what it checked before. A
// call whose fault loses a device does so after its work, having released
// the lock and taken it again, as the control API's lose_device() would.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "MvCameraControl.h"
#include "camera_sim/control.hpp"
#include "config.hpp"
#include "frame_pool.hpp"
#include "pixel_format.hpp"

namespace camera_sim
{
namespace
{

using Clock = std::chrono::steady_clock;

// Raises an atomic maximum to `value` (ns) where it is larger.
void raise_to(std::atomic<int64_t> & maximum, std::chrono::nanoseconds value)
{
  int64_t seen = maximum.load();
  while (value.count() > seen && !maximum.compare_exchange_weak(seen, value.count())) {
  }
}

constexpr unsigned kSdkVersion = (1u << 24) | (0u << 16) | (0u << 8);
constexpr size_t kJournalLimit = 200000;  // oldest entries are dropped beyond this
constexpr int kMisusePrintLimit = 20;
constexpr int kOptimalPacketSize = 8164;

// Power-on values of the features.
constexpr float kDefaultExposureUs = 10000.0f;
constexpr float kMinExposureUs = 15.0f;
constexpr float kMaxExposureUs = 10000000.0f;
constexpr float kMinFrameRate = 0.1f;
constexpr float kMaxGainDb = 20.0f;
constexpr unsigned kDefaultBrightness = 100;
constexpr unsigned kDefaultImageNodes = 3;
constexpr unsigned kMaxImageNodes = 100;
constexpr int64_t kDefaultPacketSize = 1500;

// The region of interest: smallest size and the steps of sizes and offsets,
// in binned pixels.
constexpr int64_t kMinWidth = 16;
constexpr int64_t kWidthStep = 4;
constexpr int64_t kMinHeight = 8;
constexpr int64_t kHeightStep = 2;
constexpr int64_t kMaxBinning = 4;
constexpr int64_t kMaxPacketDelay = 1000000;  // GevSCPD, in the device's ticks

// Entries of the trigger enumerations, numbered as MV_CC_SetEnumValue takes
// them (the index in the lists of the feature table below).
constexpr unsigned kTriggerFrameStart = 0;
constexpr unsigned kTriggerLine0 = 0;
constexpr unsigned kTriggerFallingEdge = 1;
// How long a pulse of the trigger line lasts (half the period when that is
// shorter): a FallingEdge frame starts that much after its pulse began.
constexpr double kPulseWidthS = 0.001;
// A trigger pulse this much earlier than the sensor is ready again still
// starts a frame: it absorbs the rounding of pulse times to the clock's
// nanoseconds when the line runs at the sensor's own rate.
constexpr auto kTriggerSlack = std::chrono::microseconds(1);

std::string format(const char * fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char * fmt, ...)
{
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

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

void apply_world_locked(Sim & s, const WorldConfig & world);

void load_env_world_locked(Sim & s)
{
  WorldConfig world = default_world();
  s.config_error.reset();
  const char * path = std::getenv("CAMERA_SIM_CONFIG");
  if (path != nullptr && *path != '\0') {
    std::string error;
    if (!load_world_file(path, &world, &error)) {
      s.config_error = error;
      std::fprintf(stderr, "camera_sim: configuration error: %s\n", error.c_str());
      world = WorldConfig{};
    }
  }
  const auto saved_error = s.config_error;
  apply_world_locked(s, world);
  s.config_error = saved_error;
}

std::atomic<Sim *> g_sim{nullptr};

Sim & sim()
{
  // Never destroyed: threads still running at exit may need its mutex. The
  // exit guard below joins them.
  static Sim * const instance = [] {
      auto * s = new Sim;
      std::lock_guard<std::mutex> lock(s->mu);
      load_env_world_locked(*s);
      g_sim.store(s);
      return s;
    }();
  return *instance;
}

// ---- Journal, misuse, faults --------------------------------------------

void journal_locked(Sim & s, const char * op, uintptr_t handle, std::string args, int result)
{
  JournalEntry e;
  e.seq = ++s.seq;
  e.op = op;
  e.handle = reinterpret_cast<const void *>(handle);
  e.args = std::move(args);
  e.result = result;
  e.thread = std::this_thread::get_id();
  s.journal.push_back(std::move(e));
  if (s.journal.size() > kJournalLimit) {
    s.journal.pop_front();
  }
}

void misuse_locked(Sim & s, const std::string & what)
{
  ++s.misuse_total;
  s.misuse.push_back(what);
  if (s.misuse_printed < kMisusePrintLimit) {
    ++s.misuse_printed;
    std::fprintf(stderr, "camera_sim: misuse: %s\n", what.c_str());
    if (s.misuse_printed == kMisusePrintLimit) {
      std::fprintf(stderr, "camera_sim: further misuse is counted but not printed\n");
    }
  }
}

// The scripted fault for this call of `op`, if any (its count is used up).
// Every fault of `op` still within its `after` counts this call, whichever
// fault (if any) applies to it.
std::optional<Fault> take_fault_locked(Sim & s, const char * op)
{
  auto taken = s.faults.end();
  for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
    if (it->op != op) {
      continue;
    }
    if (it->after > 0) {
      --it->after;
    } else if (taken == s.faults.end()) {
      taken = it;
    }
  }
  if (taken == s.faults.end()) {
    return std::nullopt;
  }
  Fault f = *taken;
  if (taken->count > 0 && --taken->count == 0) {
    s.faults.erase(taken);
  }
  return f;
}

Clock::duration seconds(double s)
{
  s = std::min(s, 1e9);  // about 30 years: "never" without overflowing the clock
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// ---- Devices --------------------------------------------------------------

std::shared_ptr<Device> make_device(int id, const DeviceConfig & config)
{
  auto d = std::make_shared<Device>();
  d->id = id;
  d->config = config;
  if (d->config.serial.empty()) {
    d->config.serial = format("SIM%05d", id);
  }
  if (config.pixel_formats.empty()) {
    for (const auto & f : all_pixel_formats()) {
      d->formats.push_back(&f);
    }
  } else {
    for (const auto & name : config.pixel_formats) {
      d->formats.push_back(find_pixel_format(name));
    }
  }
  MV_DEVICE_INFO & r = d->record;
  if (config.transport == "gige") {
    r.transport_layer_type = MV_GIGE_DEVICE;
    uint32_t ip = 0;
    parse_ipv4(config.ip, &ip);
    r.info.gige.current_ip = ip;
    r.info.gige.subnet_mask = 0xFFFFFF00u;
    r.info.gige.default_gateway = (ip & 0xFFFFFF00u) | 1u;
    std::snprintf(r.info.gige.model_name, MV_MODEL_NAME_SIZE, "%s", d->config.model.c_str());
    std::snprintf(
      r.info.gige.serial_number, MV_SERIAL_NUMBER_SIZE, "%s",
      d->config.serial.c_str());
  } else {
    r.transport_layer_type = MV_USB_DEVICE;
    std::snprintf(r.info.usb3.model_name, MV_MODEL_NAME_SIZE, "%s", d->config.model.c_str());
    std::snprintf(
      r.info.usb3.serial_number, MV_SERIAL_NUMBER_SIZE, "%s",
      d->config.serial.c_str());
  }
  return d;
}

bool is_gige(const Device & d)
{
  return d.record.transport_layer_type == MV_GIGE_DEVICE;
}

std::shared_ptr<Handle> find_handle_locked(Sim & s, uint64_t id)
{
  for (auto & [token, h] : s.handles) {
    if (h->id == id) {
      return h;
    }
  }
  return nullptr;
}

void ensure_notifier_locked(Sim & s);

// The device goes away as a pulled cable would take it: frames stop, the
// handle that has it open hears of it on the notification thread, and every
// handle made for it is lost. `forever`: unlisted until reattached.
void lose_device_locked(Sim & s, Device & d, bool forever)
{
  ++d.generation;
  d.listed = false;
  d.absent_until.reset();
  if (!forever && d.config.absent_for_s) {
    d.absent_until = Clock::now() + seconds(*d.config.absent_for_s);
  }
  if (d.open_by != 0) {
    if (auto h = find_handle_locked(s, d.open_by)) {
      if (h->session) {
        h->session->stop = true;
        h->session->wake.notify_all();
      }
      ensure_notifier_locked(s);
      if (s.notifier.joinable()) {
        s.notices.push_back({h, MV_EXCEPTION_DEV_DISCONNECT});
        s.notifier_wake.notify_all();
      }
    }
    d.open_by = 0;
  }
}

// Lists again the devices whose time away is over.
void refresh_listing_locked(Sim & s)
{
  const auto now = Clock::now();
  for (auto & d : s.devices) {
    if (!d->listed && d->absent_until && now >= *d->absent_until) {
      d->listed = true;
      d->absent_until.reset();
    }
  }
}

// The device of a record from an enumeration of the current world, or of a
// copy of one (matched by transport and serial number); null when there is
// none. `retired` (optional): the record is one of a replaced world.
std::shared_ptr<Device> find_record_locked(
  Sim & s, const MV_DEVICE_INFO * record,
  bool * retired)
{
  for (auto & d : s.devices) {
    if (&d->record == record) {
      return d;
    }
  }
  for (auto & d : s.retired) {
    if (&d->record == record) {
      if (retired) {
        *retired = true;
      }
      return nullptr;
    }
  }
  const bool gige = record->transport_layer_type == MV_GIGE_DEVICE;
  const char * serial = gige ? record->info.gige.serial_number : record->info.usb3.serial_number;
  std::shared_ptr<Device> found;
  for (auto & d : s.devices) {
    const char * own = is_gige(*d) ? d->record.info.gige.serial_number :
      d->record.info.usb3.serial_number;
    if (d->record.transport_layer_type == record->transport_layer_type &&
      std::strncmp(serial, own, MV_SERIAL_NUMBER_SIZE) == 0)
    {
      found = d;
    }
  }
  return found;
}

void apply_world_locked(Sim & s, const WorldConfig & world)
{
  for (auto & d : s.devices) {
    lose_device_locked(s, *d, true);
    s.retired.push_back(d);
  }
  s.devices.clear();
  for (const auto & config : world.devices) {
    s.devices.push_back(make_device(static_cast<int>(s.devices.size()), config));
  }
  s.faults = world.faults;
  s.sdk_init = world.sdk_init;
  s.trigger_hz = world.trigger_line_hz;
  s.trigger_anchor = Clock::now();
  s.config_error.reset();
}

Device * device_locked(Sim & s, int id)
{
  if (id < 0 || static_cast<size_t>(id) >= s.devices.size()) {
    std::fprintf(stderr, "camera_sim: there is no device %d\n", id);
    return nullptr;
  }
  return s.devices[static_cast<size_t>(id)].get();
}

// ---- Threads ------------------------------------------------------------

void join_outside(std::unique_lock<std::mutex> & lock, std::thread & t)
{
  lock.unlock();
  t.join();
  lock.lock();
}

void reap_zombies_locked(Sim & s, std::unique_lock<std::mutex> & lock)
{
  std::vector<std::thread> mine;
  std::vector<std::thread> others;
  for (auto & t : s.zombies) {
    (t.get_id() == std::this_thread::get_id() ? mine : others).push_back(std::move(t));
  }
  s.zombies = std::move(mine);
  if (others.empty()) {
    return;
  }
  lock.unlock();
  for (auto & t : others) {
    t.join();
  }
  lock.lock();
}

// Ends the grab of `h` and waits for its thread, unless called on that very
// thread (from inside the image callback): then the thread ends after the
// callback returns and is joined later.
void stop_session_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock)
{
  std::shared_ptr<Session> session = std::move(h.session);
  if (!session) {
    return;
  }
  session->stop = true;
  session->wake.notify_all();
  if (session->thread_id == std::this_thread::get_id()) {
    s.zombies.push_back(std::move(session->thread));
  } else {
    join_outside(lock, session->thread);
    if (!h.pool && session->pool) {
      h.pool = std::move(session->pool);
    }
    if (h.image_calls > 0 && h.image_thread != std::this_thread::get_id()) {
      misuse_locked(
        s, format(
          "image callback of handle 0x%" PRIxPTR
          " still running after grabbing stopped", h.token));
    }
  }
  h.quiesced.fetch_add(1);
}

// Waits until no call of the image callback of `h` runs, except one on this
// very thread.
void wait_image_calls_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock)
{
  s.callbacks_done.wait(
    lock, [&] {
      return h.image_calls == 0 || h.image_thread == std::this_thread::get_id();
    });
}

void wait_exception_calls_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock)
{
  s.callbacks_done.wait(
    lock, [&] {
      return h.exception_calls == 0 || h.exception_thread == std::this_thread::get_id();
    });
}

// Frames per second the sensor can make at its exposure.
double sensor_rate(const Handle & h)
{
  return std::min(h.device->config.max_frame_rate, 1e6 / static_cast<double>(h.exposure_us));
}

// The free-running rate: the sensor's, limited by AcquisitionFrameRate when
// enabled.
double resulting_rate(const Handle & h)
{
  double rate = sensor_rate(h);
  if (h.frame_rate_enable) {
    rate = std::min(rate, static_cast<double>(h.frame_rate));
  }
  return rate;
}

// How the sensor of a grabbing handle makes frames.
enum class Acquisition
{
  kFreeRun,  // TriggerMode Off: at the resulting rate
  kLine,     // one frame per pulse of the world's trigger line
  kHeld,     // triggered from a source that sends nothing: Software, or Line0 without a line
};

Acquisition acquisition_locked(const Sim & s, const Handle & h)
{
  if (h.trigger_mode == 0) {
    return Acquisition::kFreeRun;
  }
  if (h.trigger_selector == kTriggerFrameStart && h.trigger_source == kTriggerLine0 &&
    s.trigger_hz)
  {
    return Acquisition::kLine;
  }
  return Acquisition::kHeld;
}

// The edges of the trigger line at which a handle's sensor starts frames:
// the start of pulse k (RisingEdge) or its end (FallingEdge). Every device
// computes the same times from the same anchor and rate.
struct LineEdges
{
  Clock::time_point anchor;
  double period_s = 1.0;
  double delay_s = 0.0;  // from the start of a pulse to the edge

  Clock::time_point at(uint64_t k) const
  {
    return anchor + seconds(static_cast<double>(k) * period_s + delay_s);
  }

  // The first edge at or after `t`.
  Clock::time_point first_from(Clock::time_point t) const
  {
    const double x = std::chrono::duration<double>(t - anchor).count() - delay_s;
    uint64_t k = x <= 0.0 ? 0 : static_cast<uint64_t>(std::ceil(x / period_s));
    while (k > 0 && at(k - 1) >= t) {
      --k;
    }
    while (at(k) < t) {
      ++k;
    }
    return at(k);
  }
};

LineEdges line_edges_locked(const Sim & s, const Handle & h)
{
  LineEdges line;
  line.anchor = s.trigger_anchor;
  line.period_s = 1.0 / *s.trigger_hz;
  if (h.trigger_activation == kTriggerFallingEdge) {
    line.delay_s = std::min(kPulseWidthS, line.period_s / 2.0);
  }
  return line;
}


// A frame waiting in an image buffer for the grab thread to hand it out.
struct BufferedFrame
{
  uint64_t number = 0;
  Clock::time_point made_at;
};

// The filled buffers of one grab, oldest first: a fixed ring, so that queueing
// a frame never allocates.
class BufferQueue
{
public:
  explicit BufferQueue(size_t capacity)
  : ring_(std::max<size_t>(capacity, 1)) {}

  size_t capacity() const {return ring_.size();}
  size_t size() const {return count_;}
  bool empty() const {return count_ == 0;}

  void push(const BufferedFrame & frame)
  {
    ring_[(head_ + count_) % ring_.size()] = frame;
    ++count_;
  }

  BufferedFrame pop()
  {
    const BufferedFrame frame = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return frame;
  }

private:
  std::vector<BufferedFrame> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

void grab_main(std::shared_ptr<Handle> h, std::shared_ptr<Session> session)
{
  Sim & s = sim();
  {
    // Draw the buffers (only when format, window or count changed) before
    // the clock starts.
    try {
      if (!session->pool ||
        !session->pool->fits(*session->format, session->window, session->image_nodes))
      {
        session->pool.reset();
        session->pool = std::make_unique<FramePool>(
          *session->format, session->window,
          session->image_nodes);
      }
    } catch (const std::bad_alloc &) {
      std::fprintf(
        stderr, "camera_sim: out of memory for %u image buffers; no frames\n",
        session->image_nodes);
      return;
    }
  }

  std::unique_lock<std::mutex> lock(s.mu);
  const Clock::time_point start = Clock::now();
  const Clock::time_point lose_at = session->lose_after_s ?
    start + seconds(*session->lose_after_s) : Clock::time_point::max();
  const std::thread::id self = std::this_thread::get_id();

  // The sensor makes frame k of the current schedule at anchor + k * period,
  // whether anyone takes it or not, and puts it into a free one of the
  // session's image buffers; a frame that finds every buffer taken is dropped
  // and counted. The frame being handed to the callback keeps its buffer
  // until the callback returns. This thread hands the buffered frames out
  // oldest first, back to back while there is a backlog, and sleeps until the
  // next frame is due when there is none. A change of rate starts a new
  // schedule one new period after the last frame made; turning trigger mode
  // off starts one at once.
  //
  // Triggered from the world's trigger line, the sensor makes one frame at
  // each edge of the line that comes after grabbing started (or after the
  // trigger settings last changed to the line) and finds it ready: at least
  // one frame time of the sensor (its maximum rate at this exposure) after
  // the last frame it made; earlier pulses are ignored. Such frames take the
  // same buffers, and this thread sleeps until the next edge.
  Clock::time_point anchor = start;
  uint64_t slot = 0;  // next frame of the current schedule
  double period = 1.0 / resulting_rate(*h);
  std::optional<Acquisition> mode;  // of the previous round
  // Triggered: edges before this are spent (made a frame, ignored, or came
  // before grabbing or the trigger settings).
  Clock::time_point edges_from = session->started_at;
  std::optional<Clock::time_point> last_made;  // when the sensor made its last frame
  uint64_t made = 0;    // frames the sensor made: the frame number
  uint64_t handed = 0;  // frames taken from the buffers
  Clock::time_point busy_until = start;  // the last frame handed out held its buffer until then
  BufferQueue buffered(session->image_nodes);
  MV_FRAME_OUT_INFO_EX info{};

  // The sensor makes a frame at `at`: into a free buffer, or dropped.
  auto make_frame = [&](Clock::time_point at) {
      const size_t taken = buffered.size() + (at < busy_until ? 1 : 0);
      if (taken < buffered.capacity()) {
        buffered.push({made, at});
      } else {
        s.dropped.fetch_add(1);
      }
      ++made;
      last_made = at;
    };

  while (!session->stop) {
    const Clock::time_point now = Clock::now();
    if (now >= lose_at ||
      (session->lose_after_frames && handed >= *session->lose_after_frames))
    {
      lose_device_locked(s, *h->device, false);
      break;
    }
    const double new_period = 1.0 / resulting_rate(*h);
    if (new_period != period) {
      if (slot > 0) {
        anchor += seconds(static_cast<double>(slot - 1) * period);
        slot = 1;
      }
      period = new_period;
    }
    const Acquisition acquisition = acquisition_locked(s, *h);
    if (mode && acquisition != *mode) {
      if (acquisition == Acquisition::kFreeRun) {
        anchor = now;
        slot = 0;
      } else if (acquisition == Acquisition::kLine) {
        edges_from = now;
      }
    }
    mode = acquisition;

    Clock::time_point next = Clock::time_point::max();  // when the sensor makes its next frame
    if (acquisition == Acquisition::kFreeRun) {
      // Every frame due by now enters a buffer or is dropped.
      while (true) {
        const Clock::time_point due = anchor + seconds(static_cast<double>(slot) * period);
        if (due > now) {
          next = due;
          break;
        }
        make_frame(due);
        ++slot;
      }
    } else if (acquisition == Acquisition::kLine) {
      // Every edge by now that finds the sensor ready makes a frame.
      const LineEdges line = line_edges_locked(s, *h);
      const Clock::duration frame_time = seconds(1.0 / sensor_rate(*h)) - kTriggerSlack;
      while (true) {
        const Clock::time_point ready = last_made ? *last_made + frame_time : edges_from;
        const Clock::time_point edge = line.first_from(std::max(edges_from, ready));
        if (edge > now) {
          next = edge;
          break;
        }
        make_frame(edge);
        edges_from = edge + Clock::duration(1);
      }
    }

    if (buffered.empty()) {
      // Until the sensor's next frame or the loss; held (no trigger can
      // come), until a change of settings or of the line wakes this thread.
      if (std::min(next, lose_at) == Clock::time_point::max()) {
        session->wake.wait(lock);
      } else {
        const Clock::time_point asked = std::min(next, lose_at);
        session->wake.wait_until(lock, asked);
        raise_to(s.longest_wake_delay_ns, Clock::now() - asked);
      }
      continue;
    }

    const BufferedFrame frame = buffered.pop();
    ++handed;
    const MvImageCallbackEx cb = h->image_cb;
    void * const user = h->image_user;
    if (cb == nullptr) {
      busy_until = now;
      continue;  // made and dropped: nobody takes frames
    }
    ++h->image_calls;
    h->image_thread = self;
    const uint64_t quiesced = h->quiesced.load();
    lock.unlock();

    uint8_t * data = session->pool->draw(frame.number);
    info.width = static_cast<uint16_t>(session->window.width);
    info.height = static_cast<uint16_t>(session->window.height);
    info.pixel_type = session->format->code;
    info.frame_number = static_cast<unsigned int>(frame.number);
    info.frame_length = static_cast<unsigned int>(session->pool->frame_length());
    info.host_timestamp_ns = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
        frame.made_at.time_since_epoch()).count());
    if (h->quiesced.load() == quiesced) {
      const Clock::time_point called = Clock::now();
      cb(data, &info, user);
      s.frames.fetch_add(1);
      busy_until = Clock::now();
      raise_to(s.longest_callback_ns, busy_until - called);
      lock.lock();
    } else {
      lock.lock();
      busy_until = Clock::now();
      misuse_locked(
        s, format(
          "image callback of handle 0x%" PRIxPTR
          " about to run after grabbing stopped or it was unregistered", h->token));
    }
    --h->image_calls;
    s.callbacks_done.notify_all();
  }
}

void notifier_main()
{
  Sim & s = sim();
  std::unique_lock<std::mutex> lock(s.mu);
  const std::thread::id self = std::this_thread::get_id();
  while (true) {
    s.notifier_wake.wait(lock, [&] {return s.notifier_stop || !s.notices.empty();});
    if (s.notifier_stop) {
      break;
    }
    Notice n = std::move(s.notices.front());
    s.notices.pop_front();
    Handle & h = *n.handle;
    const MvExceptionCallback cb = h.exception_cb;
    void * const user = h.exception_user;
    if (cb == nullptr || s.handles.count(h.token) == 0) {
      s.callbacks_done.notify_all();  // a call that waits for its notice: none will run
      continue;
    }
    ++h.exception_calls;
    h.exception_thread = self;
    lock.unlock();
    cb(n.msg_type, user);
    lock.lock();
    --h.exception_calls;
    s.callbacks_done.notify_all();
  }
}

void ensure_notifier_locked(Sim & s)
{
  if (s.notifier.joinable()) {
    return;
  }
  try {
    s.notifier_stop = false;
    s.notifier = std::thread(notifier_main);
  } catch (const std::system_error & e) {
    std::fprintf(stderr, "camera_sim: cannot start the notification thread: %s\n", e.what());
  }
}

void stop_notifier_locked(Sim & s, std::unique_lock<std::mutex> & lock)
{
  s.notices.clear();
  if (!s.notifier.joinable()) {
    return;
  }
  s.notifier_stop = true;
  s.notifier_wake.notify_all();
  std::thread t = std::move(s.notifier);
  if (t.get_id() == std::this_thread::get_id()) {
    s.zombies.push_back(std::move(t));
  } else {
    join_outside(lock, t);
  }
}

// Closes every handle, ends every thread (except the calling one, which is
// left to end by itself), forgets the handles.
void shut_down_locked(Sim & s, std::unique_lock<std::mutex> & lock)
{
  auto handles = std::move(s.handles);
  s.handles.clear();
  for (auto & [token, h] : handles) {
    if (h->open && h->device->open_by == h->id) {
      h->device->open_by = 0;
    }
    h->open = false;
    stop_session_locked(s, *h, lock);
    h->image_cb = nullptr;
    h->exception_cb = nullptr;
    wait_image_calls_locked(s, *h, lock);
    wait_exception_calls_locked(s, *h, lock);
  }
  stop_notifier_locked(s, lock);
  reap_zombies_locked(s, lock);
}

// Joins what is still running when the library is unloaded or the process
// exits, so no thread of ours outlives it.
struct ExitGuard
{
  ~ExitGuard()
  {
    if (g_sim.load() == nullptr) {
      return;
    }
    Sim & s = *g_sim.load();
    std::unique_lock<std::mutex> lock(s.mu);
    for (auto & [token, h] : s.handles) {
      stop_session_locked(s, *h, lock);
    }
    stop_notifier_locked(s, lock);
    reap_zombies_locked(s, lock);
  }
} exit_guard;

// ---- Calls on handles ---------------------------------------------------

// A call in progress: holds the lock (except while it sleeps in a fault's
// delay) and journals the call when it ends.
class Call
{
public:
  Call(const char * op, void * handle)
  : s_(sim()), lock_(s_.mu), op_(op), token_(reinterpret_cast<uintptr_t>(handle)) {}

  ~Call()
  {
    if (!journaled_) {
      return;  // overtaken by reset(): the journal belongs to a fresh start
    }
    if (delayed_ms_ > 0) {
      args_ += format("%sdelay_ms=%d", args_.empty() ? "" : " ", delayed_ms_);
    }
    if (lose_) {
      args_ += args_.empty() ? "lose" : " lose";
    }
    journal_locked(s_, op_, token_, std::move(args_), result_);
    if (lose_) {
      lose_on_return();
    }
  }

  int done(int result) {result_ = result; return result;}

  // Takes the scripted fault of this call, if any, using up one of its
  // count, and sleeps its delay_ms with the lock released: the other threads
  // and the control API go on meanwhile, and anything may have changed when
  // the call goes on. Returns false when reset() ran during the sleep: the
  // call must then end at once (with MV_ERR_CALL_ORDER; it is not journaled).
  bool take_fault(std::optional<Fault> * fault)
  {
    *fault = take_fault_locked(s_, op_);
    lose_ = *fault && (*fault)->lose;
    if (!*fault || (*fault)->delay_ms <= 0) {
      return true;
    }
    delayed_ms_ = (*fault)->delay_ms;
    const uint64_t epoch = s_.epoch;
    ++s_.calls_in_delay;
    s_.delay_wake.wait_for(
      lock_, std::chrono::milliseconds(delayed_ms_),
      [&] {return s_.epoch != epoch;});
    --s_.calls_in_delay;
    if (s_.epoch != epoch) {
      journaled_ = false;
      return false;
    }
    return true;
  }

  // After a delay: the SDK must still be initialised (another thread may
  // have called the last MV_CC_Finalize meanwhile, which is misuse, as a call
  // still running on another thread is). True when it is.
  bool still_initialised(int * result)
  {
    if (delayed_ms_ > 0 && s_.init_count == 0) {
      misuse_locked(
        s_, format(
          "%s: the SDK was finalised by another thread while the call "
          "was in progress", op_));
      *result = MV_ERR_CALL_ORDER;
      return false;
    }
    return true;
  }

  // Checks what every call on a handle needs: the SDK initialised, a live
  // handle, no fault scripted, the device not lost (unless `lost_ok`).
  // Returns true with the handle when the call goes on; false with the
  // result it ends with otherwise (a scripted fault may even end it with
  // MV_OK or, for the packet size, a positive number).
  bool prologue(std::shared_ptr<Handle> * out, int * result, bool lost_ok = false)
  {
    if (s_.init_count == 0) {
      misuse_locked(
        s_, format(
          "%s(0x%" PRIxPTR ") while the SDK is not initialised", op_,
          token_));
      *result = MV_ERR_CALL_ORDER;
      return false;
    }
    auto it = s_.handles.find(token_);
    if (it == s_.handles.end()) {
      misuse_locked(
        s_, format(
          "%s on a handle never created or already destroyed (0x%" PRIxPTR
          ")", op_, token_));
      *result = MV_ERR_HANDLE;
      return false;
    }
    const std::shared_ptr<Handle> h = it->second;
    aim_loss(h->device);
    std::optional<Fault> fault;
    if (!take_fault(&fault)) {
      *result = MV_ERR_CALL_ORDER;
      return false;
    }
    if (!still_initialised(result)) {
      return false;
    }
    if (delayed_ms_ > 0) {
      // The handle may have been destroyed (and its token even reused)
      // while this call slept.
      it = s_.handles.find(token_);
      if (it == s_.handles.end() || it->second != h) {
        misuse_locked(
          s_, format(
            "%s(0x%" PRIxPTR "): the handle was destroyed by another "
            "thread while the call was in progress", op_, token_));
        *result = MV_ERR_HANDLE;
        return false;
      }
    }
    if (fault && fault->code) {
      *result = *fault->code;
      return false;
    }
    if (!lost_ok && lost(*h)) {
      *result = MV_ERR_DEVICE_LOST;
      return false;
    }
    *out = h;
    return true;
  }

  // The same for the operations that need an open device.
  bool open_prologue(std::shared_ptr<Handle> * out, int * result)
  {
    if (!prologue(out, result)) {
      return false;
    }
    if (!(*out)->open) {
      *result = MV_ERR_CALL_ORDER;
      return false;
    }
    return true;
  }

  static bool lost(const Handle & h) {return h.generation != h.device->generation;}

  // The device a `lose` fault of this call loses: that of its handle or
  // record (null: none). Not called: every device open on a handle then.
  void aim_loss(std::shared_ptr<Device> device)
  {
    loss_aimed_ = true;
    loss_target_ = std::move(device);
  }

  Sim & sim_state() {return s_;}
  std::unique_lock<std::mutex> & lock() {return lock_;}
  void set_args(std::string args) {args_ = std::move(args);}
  void set_token(uintptr_t token) {token_ = token;}

private:
  Sim & s_;
  std::unique_lock<std::mutex> lock_;
  const char * op_;
  uintptr_t token_;
  std::string args_;
  int result_ = MV_ERR_UNKNOWN;
  int delayed_ms_ = 0;    // the delay of this call's fault, once slept
  bool journaled_ = true;
  bool lose_ = false;       // this call's fault loses a device as the call returns
  bool loss_aimed_ = false;
  std::shared_ptr<Device> loss_target_;

  // A `lose` fault: the call's work is done and journaled; now, with the lock
  // released for a moment, the device goes away as by lose_device(), before
  // the call returns to its caller. A reset() or a new world in that moment
  // takes precedence: a device no longer of the current world is left alone.
  void lose_on_return()
  {
    std::vector<std::shared_ptr<Device>> targets;
    if (loss_aimed_) {
      if (loss_target_) {
        targets.push_back(loss_target_);
      }
    } else {
      for (const auto & d : s_.devices) {
        if (d->open_by != 0) {
          targets.push_back(d);
        }
      }
    }
    const uint64_t epoch = s_.epoch;
    lock_.unlock();
    lock_.lock();
    if (s_.epoch != epoch) {
      return;
    }
    for (const auto & d : targets) {
      if (std::find(s_.devices.begin(), s_.devices.end(), d) != s_.devices.end()) {
        lose_device_locked(s_, *d, false);
      }
    }
    // The loss is heard within the call's own window: the call returns once
    // the notification thread has handed the notice to the exception
    // callback (if one is registered) and that callback has returned. A
    // bound keeps a callback that waits for this caller from hanging it.
    s_.callbacks_done.wait_for(
      lock_, std::chrono::seconds(2), [this] {
        if (!s_.notices.empty()) {
          return false;
        }
        for (const auto & entry : s_.handles) {
          if (entry.second->exception_calls > 0) {
            return false;
          }
        }
        return true;
      });
  }
};

void reset_features(Handle & h)
{
  const Device & d = *h.device;
  h.frame_rate = static_cast<float>(d.config.max_frame_rate);
  h.frame_rate_enable = false;
  h.exposure_us = kDefaultExposureUs;
  h.gain_db = 0.0f;
  h.trigger_selector = kTriggerFrameStart;
  h.trigger_mode = 1;
  h.trigger_source = kTriggerLine0;
  h.trigger_activation = 0;
  h.packet_size = kDefaultPacketSize;
  h.packet_delay = 0;
  h.pixel_format = d.formats.front();
  h.exposure_auto = MV_EXPOSURE_AUTO_OFF;
  h.brightness = kDefaultBrightness;
  h.image_nodes = kDefaultImageNodes;
  h.width = d.config.width;
  h.height = d.config.height;
  h.offset_x = 0;
  h.offset_y = 0;
  h.binning_h = 1;
  h.binning_v = 1;
  h.reverse_x = false;
  h.reverse_y = false;
}

// ---- Features -------------------------------------------------------------

// The type of a feature decides the calls that write it.
enum class FeatureType { kInt, kFloat, kBool, kEnum };

// Feature flags.
constexpr unsigned kLockedWhileGrabbing = 1u;
constexpr unsigned kGigeOnly = 2u;  // absent on USB3 devices
constexpr unsigned kReadOnly = 4u;  // no call writes it

struct IntRange
{
  int64_t min;
  int64_t max;
  int64_t step;  // valid values are min + k * step
};

struct FloatRange
{
  float min;
  float max;
};

// One feature of a handle: name, type, flags, where its value lives and its
// valid values, which may depend on other features. Only the members of its
// type are set.
struct Feature
{
  const char * name;
  FeatureType type;
  unsigned flags;
  int64_t Handle::* int_value;
  IntRange (* int_range)(const Handle &);
  void (* after_int)(Handle &, int64_t old);  // optional: runs after a write
  float Handle::* float_value;  // null: computed (ResultingFrameRate)
  FloatRange (* float_range)(const Handle &);
  bool Handle::* bool_value;
  unsigned Handle::* enum_value;
  const char * const * entries;  // numbered by index; null for PixelFormat (the device's)
  unsigned entry_count;
};

int64_t width_max(const Handle & h)
{
  return static_cast<int64_t>(h.device->config.width) / h.binning_h;
}

int64_t height_max(const Handle & h)
{
  return static_cast<int64_t>(h.device->config.height) / h.binning_v;
}

int64_t round_down(int64_t value, int64_t step)
{
  return value / step * step;
}

// A binning factor changed from `old_factor` to `new_factor`: the size and
// offset along that axis keep the field of view, as cameras do. Both are
// scaled by old / new and rounded down to their step, the size not below its
// minimum, and clamped so that offset + size stays within `max`.
void rescale_axis(
  int64_t * size, int64_t * offset, int64_t old_factor, int64_t new_factor, int64_t max,
  int64_t min_size, int64_t step)
{
  if (old_factor == new_factor) {
    return;
  }
  // The binning range keeps max >= min_size, so the step below it is too.
  *size = std::min(
    std::max(round_down(*size * old_factor / new_factor, step), min_size),
    round_down(max, step));
  *offset = std::min(
    round_down(*offset * old_factor / new_factor, step),
    round_down(max - *size, step));
}

IntRange width_range(const Handle & h)
{
  return {kMinWidth, width_max(h) - h.offset_x, kWidthStep};
}

IntRange height_range(const Handle & h)
{
  return {kMinHeight, height_max(h) - h.offset_y, kHeightStep};
}

IntRange offset_x_range(const Handle & h)
{
  return {0, width_max(h) - h.width, kWidthStep};
}

IntRange offset_y_range(const Handle & h)
{
  return {0, height_max(h) - h.height, kHeightStep};
}

// 1 to 4, less on a sensor too small to keep the smallest region binned.
IntRange binning_h_range(const Handle & h)
{
  return {1, std::clamp<int64_t>(h.device->config.width / kMinWidth, 1, kMaxBinning), 1};
}

IntRange binning_v_range(const Handle & h)
{
  return {1, std::clamp<int64_t>(h.device->config.height / kMinHeight, 1, kMaxBinning), 1};
}

void after_binning_h(Handle & h, int64_t old)
{
  rescale_axis(&h.width, &h.offset_x, old, h.binning_h, width_max(h), kMinWidth, kWidthStep);
}

void after_binning_v(Handle & h, int64_t old)
{
  rescale_axis(
    &h.height, &h.offset_y, old, h.binning_v, height_max(h), kMinHeight,
    kHeightStep);
}

IntRange packet_size_range(const Handle &)
{
  return {576, 9000, 4};
}

IntRange packet_delay_range(const Handle &)
{
  return {0, kMaxPacketDelay, 1};
}

FloatRange frame_rate_range(const Handle & h)
{
  return {kMinFrameRate, static_cast<float>(h.device->config.max_frame_rate)};
}

FloatRange exposure_range(const Handle &)
{
  return {kMinExposureUs, kMaxExposureUs};
}

FloatRange gain_range(const Handle &)
{
  return {0.0f, kMaxGainDb};
}

FloatRange resulting_rate_range(const Handle & h)
{
  return {0.0f, static_cast<float>(h.device->config.max_frame_rate)};
}

Feature int_feature(
  const char * name, unsigned flags, int64_t Handle::* value,
  IntRange (* range)(const Handle &), void (* after)(Handle &, int64_t) = nullptr)
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kInt;
  f.flags = flags;
  f.int_value = value;
  f.int_range = range;
  f.after_int = after;
  return f;
}

Feature float_feature(
  const char * name, unsigned flags, float Handle::* value,
  FloatRange (* range)(const Handle &))
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kFloat;
  f.flags = flags;
  f.float_value = value;
  f.float_range = range;
  return f;
}

Feature bool_feature(const char * name, unsigned flags, bool Handle::* value)
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kBool;
  f.flags = flags;
  f.bool_value = value;
  return f;
}

template<unsigned N>
Feature enum_feature(
  const char * name, unsigned flags, unsigned Handle::* value,
  const char * const (&entries)[N])
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kEnum;
  f.flags = flags;
  f.enum_value = value;
  f.entries = entries;
  f.entry_count = N;
  return f;
}

const char * const kTriggerSelectors[] = {"FrameStart"};
const char * const kTriggerModes[] = {"Off", "On"};
const char * const kTriggerSources[] = {"Line0", "Software"};
const char * const kTriggerActivations[] = {"RisingEdge", "FallingEdge"};

// The features of every handle, by name (SFNC names).
const Feature * find_feature(const char * name)
{
  // Trivially destructible: nothing of it is destroyed at exit.
  static const Feature features[] = {
    float_feature("AcquisitionFrameRate", 0, &Handle::frame_rate, frame_rate_range),
    bool_feature("AcquisitionFrameRateEnable", 0, &Handle::frame_rate_enable),
    float_feature("ExposureTime", 0, &Handle::exposure_us, exposure_range),
    float_feature("Gain", 0, &Handle::gain_db, gain_range),
    float_feature("ResultingFrameRate", kReadOnly, nullptr, resulting_rate_range),
    [] {
      Feature f{};
      f.name = "PixelFormat";
      f.type = FeatureType::kEnum;
      f.flags = kLockedWhileGrabbing;
      return f;
    }(),
    int_feature("Width", kLockedWhileGrabbing, &Handle::width, width_range),
    int_feature("Height", kLockedWhileGrabbing, &Handle::height, height_range),
    int_feature("OffsetX", kLockedWhileGrabbing, &Handle::offset_x, offset_x_range),
    int_feature("OffsetY", kLockedWhileGrabbing, &Handle::offset_y, offset_y_range),
    int_feature(
      "BinningHorizontal", kLockedWhileGrabbing, &Handle::binning_h, binning_h_range,
      after_binning_h),
    int_feature(
      "BinningVertical", kLockedWhileGrabbing, &Handle::binning_v, binning_v_range,
      after_binning_v),
    bool_feature("ReverseX", kLockedWhileGrabbing, &Handle::reverse_x),
    bool_feature("ReverseY", kLockedWhileGrabbing, &Handle::reverse_y),
    enum_feature("TriggerSelector", 0, &Handle::trigger_selector, kTriggerSelectors),
    enum_feature("TriggerMode", 0, &Handle::trigger_mode, kTriggerModes),
    enum_feature("TriggerSource", 0, &Handle::trigger_source, kTriggerSources),
    enum_feature("TriggerActivation", 0, &Handle::trigger_activation, kTriggerActivations),
    int_feature(
      "GevSCPSPacketSize", kLockedWhileGrabbing | kGigeOnly, &Handle::packet_size,
      packet_size_range),
    int_feature("GevSCPD", kGigeOnly, &Handle::packet_delay, packet_delay_range),
  };
  for (const Feature & f : features) {
    if (std::strcmp(f.name, name) == 0) {
      return &f;
    }
  }
  return nullptr;
}

// Whether a call that writes features of `type` may write `key` now: MV_OK
// with the feature in `*out`, or the call's result. Checked in this order:
// unknown (or absent on this transport, or read-only), of another type,
// locked while grabbing.
int writable_locked(const Handle & h, const char * key, FeatureType type, const Feature ** out)
{
  const Feature * f = find_feature(key);
  if (f == nullptr || ((f->flags & kGigeOnly) != 0 && !is_gige(*h.device)) ||
    (f->flags & kReadOnly) != 0)
  {
    return MV_ERR_NOT_SUPPORTED;
  }
  if (f->type != type) {
    return MV_ERR_TYPE;
  }
  if ((f->flags & kLockedWhileGrabbing) != 0 && h.session) {
    return MV_ERR_FEATURE_LOCKED;
  }
  *out = f;
  return MV_OK;
}

// The region of the sensor the next grab shows.
Window window_of(const Handle & h)
{
  Window w;
  w.sensor_width = h.device->config.width;
  w.sensor_height = h.device->config.height;
  w.width = static_cast<uint32_t>(h.width);
  w.height = static_cast<uint32_t>(h.height);
  w.offset_x = static_cast<uint32_t>(h.offset_x);
  w.offset_y = static_cast<uint32_t>(h.offset_y);
  w.binning_x = static_cast<uint32_t>(h.binning_h);
  w.binning_y = static_cast<uint32_t>(h.binning_v);
  w.reverse_x = h.reverse_x;
  w.reverse_y = h.reverse_y;
  return w;
}

void wake_grab(Handle & h)
{
  if (h.session) {
    h.session->wake.notify_all();
  }
}

bool in_range(float v, float lo, float hi)
{
  return std::isfinite(v) && v >= lo && v <= hi;
}

std::string key_text(const char * key)
{
  return key ? key : "(null)";
}

// PixelFormat, known writable: one of the device's formats.
int set_pixel_format_locked(Handle & h, const PixelFormat * f)
{
  const auto & formats = h.device->formats;
  if (f == nullptr || std::find(formats.begin(), formats.end(), f) == formats.end()) {
    return MV_ERR_PARAMETER;
  }
  h.pixel_format = f;
  return MV_OK;
}

}  // namespace
}  // namespace camera_sim

// ---- The C functions --------------------------------------------------------

using camera_sim::Call;
using camera_sim::Handle;

extern "C" {

unsigned int MV_CC_GetSDKVersion(void)
{
  Call call("MV_CC_GetSDKVersion", nullptr);
  std::optional<camera_sim::Fault> fault;
  if (!call.take_fault(&fault)) {
    return static_cast<unsigned>(call.done(MV_ERR_CALL_ORDER));
  }
  if (fault && fault->code) {
    return static_cast<unsigned>(call.done(*fault->code));
  }
  return static_cast<unsigned>(call.done(static_cast<int>(camera_sim::kSdkVersion)));
}

int MV_CC_Initialize(void)
{
  Call call("MV_CC_Initialize", nullptr);
  auto & s = call.sim_state();
  std::optional<camera_sim::Fault> fault;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (fault && fault->code) {
    return call.done(*fault->code);
  }
  if (s.config_error) {
    call.set_args("config error: " + *s.config_error);
    return call.done(MV_ERR_CONFIG);
  }
  // Global: an SDK that does not count its users; initialising it again
  // changes nothing.
  if (s.sdk_init == camera_sim::SdkInit::kCounted || s.init_count == 0) {
    ++s.init_count;
  }
  call.set_args(camera_sim::format("users=%d", s.init_count));
  return call.done(MV_OK);
}

int MV_CC_Finalize(void)
{
  Call call("MV_CC_Finalize", nullptr);
  auto & s = call.sim_state();
  std::optional<camera_sim::Fault> fault;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (fault && fault->code) {
    return call.done(*fault->code);
  }
  if (s.init_count == 0) {
    // Not misuse: a component finalises even after its initialise failed.
    return call.done(MV_ERR_CALL_ORDER);
  }
  // Global: one finalise ends the SDK for the whole process.
  s.init_count = s.sdk_init == camera_sim::SdkInit::kGlobal ? 0 : s.init_count - 1;
  call.set_args(camera_sim::format("users=%d", s.init_count));
  if (s.init_count == 0) {
    camera_sim::shut_down_locked(s, call.lock());
  }
  return call.done(MV_OK);
}

int MV_CC_EnumDevices(unsigned int layer_mask, MV_DEVICE_INFO_LIST * device_list)
{
  Call call("MV_CC_EnumDevices", nullptr);
  auto & s = call.sim_state();
  call.set_args(camera_sim::format("layer_mask=%u", layer_mask));
  if (s.init_count == 0) {
    camera_sim::misuse_locked(s, "MV_CC_EnumDevices while the SDK is not initialised");
    return call.done(MV_ERR_CALL_ORDER);
  }
  std::optional<camera_sim::Fault> fault;
  int r = MV_OK;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (!call.still_initialised(&r)) {
    return call.done(r);
  }
  const bool shaped = fault && (fault->null_entry >= 0 || fault->empty_list);
  if (fault && fault->code && !shaped) {
    return call.done(*fault->code);
  }
  if (device_list == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  camera_sim::refresh_listing_locked(s);
  unsigned count = 0;
  if (!(fault && fault->empty_list)) {
    for (auto & d : s.devices) {
      if (d->listed && (d->record.transport_layer_type & layer_mask) != 0 &&
        count < MV_MAX_DEVICE_NUM)
      {
        device_list->devices[count++] = &d->record;
      }
    }
  }
  device_list->device_count = count;
  std::string args = camera_sim::format("layer_mask=%u count=%u", layer_mask, count);
  if (fault && fault->null_entry >= 0 && static_cast<unsigned>(fault->null_entry) < count) {
    device_list->devices[fault->null_entry] = nullptr;
    args += camera_sim::format(" null_entry=%d", fault->null_entry);
  }
  call.set_args(args);
  return call.done(MV_OK);
}

int MV_CC_CreateHandle(void ** handle, const MV_DEVICE_INFO * device)
{
  Call call("MV_CC_CreateHandle", nullptr);
  auto & s = call.sim_state();
  call.aim_loss(nullptr);  // the device of the record, once it is known
  if (s.init_count == 0) {
    camera_sim::misuse_locked(s, "MV_CC_CreateHandle while the SDK is not initialised");
    return call.done(MV_ERR_CALL_ORDER);
  }
  std::optional<camera_sim::Fault> fault;
  int r = MV_OK;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (!call.still_initialised(&r)) {
    return call.done(r);
  }
  if (fault && fault->code) {
    if (device != nullptr) {
      call.aim_loss(camera_sim::find_record_locked(s, device, nullptr));
    }
    return call.done(*fault->code);
  }
  if (handle == nullptr || device == nullptr) {
    call.set_args(device == nullptr ? "device=null" : "handle pointer null");
    return call.done(MV_ERR_PARAMETER);
  }
  camera_sim::refresh_listing_locked(s);
  bool retired = false;
  const std::shared_ptr<camera_sim::Device> found = camera_sim::find_record_locked(
    s, device,
    &retired);
  call.aim_loss(found);
  if (!found) {
    call.set_args(retired ? "device of a replaced configuration" : "device=unknown record");
    return call.done(retired ? MV_ERR_DEVICE_LOST : MV_ERR_PARAMETER);
  }
  call.set_args(
    camera_sim::format(
      "device=%d serial=%s", found->id,
      found->config.serial.c_str()));
  if (!found->listed) {
    return call.done(MV_ERR_DEVICE_LOST);
  }
  auto h = std::make_shared<Handle>();
  h->id = s.next_handle++;
  h->token = static_cast<uintptr_t>(0x5100000000ull + h->id * 0x10);
  h->device = found;
  h->generation = found->generation;
  camera_sim::reset_features(*h);
  s.handles[h->token] = h;
  *handle = reinterpret_cast<void *>(h->token);
  call.set_token(h->token);
  return call.done(MV_OK);
}

int MV_CC_DestroyHandle(void * handle)
{
  Call call("MV_CC_DestroyHandle", handle);
  auto & s = call.sim_state();
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, true)) {
    return call.done(r);
  }
  // Close, end grabbing and callbacks, forget it.
  s.handles.erase(h->token);
  if (h->open && h->device->open_by == h->id) {
    h->device->open_by = 0;
  }
  h->open = false;
  camera_sim::stop_session_locked(s, *h, call.lock());
  h->image_cb = nullptr;
  h->exception_cb = nullptr;
  camera_sim::wait_image_calls_locked(s, *h, call.lock());
  camera_sim::wait_exception_calls_locked(s, *h, call.lock());
  h->quiesced.fetch_add(1);
  camera_sim::reap_zombies_locked(s, call.lock());
  return call.done(MV_OK);
}

// The C API's own parameter type.
int MV_CC_OpenDevice(void * handle, unsigned int access_mode, unsigned short switchover_key)  // NOLINT
{
  Call call("MV_CC_OpenDevice", handle);
  call.set_args(
    camera_sim::format(
      "access_mode=%u switchover_key=%u", access_mode,
      static_cast<unsigned>(switchover_key)));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r)) {
    return call.done(r);
  }
  if (h->open) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (access_mode != MV_ACCESS_EXCLUSIVE) {
    return call.done(MV_ERR_PARAMETER);
  }
  camera_sim::Device & d = *h->device;
  if (!d.listed) {
    return call.done(MV_ERR_DEVICE_LOST);
  }
  if (d.open_by != 0) {
    return call.done(MV_ERR_ACCESS_DENIED);
  }
  d.open_by = h->id;
  h->open = true;
  camera_sim::reset_features(*h);
  return call.done(MV_OK);
}

int MV_CC_CloseDevice(void * handle)
{
  Call call("MV_CC_CloseDevice", handle);
  auto & s = call.sim_state();
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, true)) {
    return call.done(r);
  }
  if (!h->open) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  camera_sim::stop_session_locked(s, *h, call.lock());
  if (h->device->open_by == h->id) {
    h->device->open_by = 0;
  }
  h->open = false;
  camera_sim::reap_zombies_locked(s, call.lock());
  return call.done(MV_OK);
}

int MV_CC_GetOptimalPacketSize(void * handle)
{
  Call call("MV_CC_GetOptimalPacketSize", handle);
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (!camera_sim::is_gige(*h->device)) {
    return call.done(MV_ERR_NOT_SUPPORTED);
  }
  return call.done(camera_sim::kOptimalPacketSize);
}

int MV_CC_SetIntValueEx(void * handle, const char * key, int64_t value)
{
  Call call("MV_CC_SetIntValueEx", handle);
  call.set_args(camera_sim::key_text(key) + "=" + std::to_string(value));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (key == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  const camera_sim::Feature * f = nullptr;
  r = camera_sim::writable_locked(*h, key, camera_sim::FeatureType::kInt, &f);
  if (r != MV_OK) {
    return call.done(r);
  }
  const camera_sim::IntRange range = f->int_range(*h);
  if (value < range.min || value > range.max || (value - range.min) % range.step != 0) {
    return call.done(MV_ERR_PARAMETER);
  }
  const int64_t old = (*h).*(f->int_value);
  (*h).*(f->int_value) = value;
  if (f->after_int != nullptr) {
    f->after_int(*h, old);
  }
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

// Enumerations by number: PixelFormat by its pixel-type code, the others by
// the index of their entry.
int MV_CC_SetEnumValue(void * handle, const char * key, unsigned int value)
{
  Call call("MV_CC_SetEnumValue", handle);
  call.set_args(camera_sim::key_text(key) + "=" + std::to_string(value));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (key == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  const camera_sim::Feature * f = nullptr;
  r = camera_sim::writable_locked(*h, key, camera_sim::FeatureType::kEnum, &f);
  if (r != MV_OK) {
    return call.done(r);
  }
  if (f->entries == nullptr) {
    return call.done(
      camera_sim::set_pixel_format_locked(
        *h,
        camera_sim::find_pixel_format(static_cast<MvGvspPixelType>(value))));
  }
  if (value >= f->entry_count) {
    return call.done(MV_ERR_PARAMETER);
  }
  (*h).*(f->enum_value) = value;
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

int MV_CC_SetEnumValueByString(void * handle, const char * key, const char * value)
{
  Call call("MV_CC_SetEnumValueByString", handle);
  call.set_args(camera_sim::key_text(key) + "=" + camera_sim::key_text(value));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (key == nullptr || value == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  const camera_sim::Feature * f = nullptr;
  r = camera_sim::writable_locked(*h, key, camera_sim::FeatureType::kEnum, &f);
  if (r != MV_OK) {
    return call.done(r);
  }
  if (f->entries == nullptr) {
    return call.done(
      camera_sim::set_pixel_format_locked(
        *h,
        camera_sim::find_pixel_format(std::string(value))));
  }
  for (unsigned i = 0; i < f->entry_count; ++i) {
    if (std::strcmp(f->entries[i], value) == 0) {
      (*h).*(f->enum_value) = i;
      camera_sim::wake_grab(*h);
      return call.done(MV_OK);
    }
  }
  return call.done(MV_ERR_PARAMETER);
}

int MV_CC_SetBoolValue(void * handle, const char * key, bool value)
{
  Call call("MV_CC_SetBoolValue", handle);
  call.set_args(camera_sim::key_text(key) + "=" + (value ? "true" : "false"));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (key == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  const camera_sim::Feature * f = nullptr;
  r = camera_sim::writable_locked(*h, key, camera_sim::FeatureType::kBool, &f);
  if (r != MV_OK) {
    return call.done(r);
  }
  (*h).*(f->bool_value) = value;
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

int MV_CC_SetFloatValue(void * handle, const char * key, float value)
{
  Call call("MV_CC_SetFloatValue", handle);
  call.set_args(camera_sim::key_text(key) + "=" + camera_sim::format("%.3f", value));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (key == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  const camera_sim::Feature * f = nullptr;
  r = camera_sim::writable_locked(*h, key, camera_sim::FeatureType::kFloat, &f);
  if (r != MV_OK) {
    return call.done(r);
  }
  const camera_sim::FloatRange range = f->float_range(*h);
  if (!camera_sim::in_range(value, range.min, range.max)) {
    return call.done(MV_ERR_PARAMETER);
  }
  (*h).*(f->float_value) = value;
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

int MV_CC_GetFloatValue(void * handle, const char * key, MV_FLOAT_VALUE * value)
{
  Call call("MV_CC_GetFloatValue", handle);
  call.set_args(camera_sim::key_text(key));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (key == nullptr || value == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  const camera_sim::Feature * f = camera_sim::find_feature(key);
  if (f == nullptr || ((f->flags & camera_sim::kGigeOnly) != 0 &&
    !camera_sim::is_gige(*h->device)))
  {
    return call.done(MV_ERR_NOT_SUPPORTED);
  }
  if (f->type != camera_sim::FeatureType::kFloat) {
    return call.done(MV_ERR_TYPE);
  }
  const camera_sim::FloatRange range = f->float_range(*h);
  const float current = f->float_value != nullptr ? (*h).*(f->float_value) :
    static_cast<float>(camera_sim::resulting_rate(*h));
  value->current = current;
  value->max = range.max;
  value->min = range.min;
  call.set_args(camera_sim::key_text(key) + camera_sim::format("=%.3f", current));
  return call.done(MV_OK);
}

int MV_CC_SetExposureAutoMode(void * handle, unsigned int mode)
{
  Call call("MV_CC_SetExposureAutoMode", handle);
  call.set_args(camera_sim::format("mode=%u", mode));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (mode > MV_EXPOSURE_AUTO_CONTINUOUS) {
    return call.done(MV_ERR_PARAMETER);
  }
  h->exposure_auto = mode;
  return call.done(MV_OK);
}

int MV_CC_SetBrightness(void * handle, unsigned int brightness)
{
  Call call("MV_CC_SetBrightness", handle);
  call.set_args(camera_sim::format("brightness=%u", brightness));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (brightness > 255) {
    return call.done(MV_ERR_PARAMETER);
  }
  h->brightness = brightness;
  return call.done(MV_OK);
}

int MV_CC_SetImageNodeNum(void * handle, unsigned int num)
{
  Call call("MV_CC_SetImageNodeNum", handle);
  call.set_args(camera_sim::format("num=%u", num));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (num < 1 || num > camera_sim::kMaxImageNodes) {
    return call.done(MV_ERR_PARAMETER);
  }
  h->image_nodes = num;  // used from the next start of grabbing
  return call.done(MV_OK);
}

int MV_CC_RegisterImageCallBackEx(void * handle, MvImageCallbackEx callback, void * user)
{
  Call call("MV_CC_RegisterImageCallBackEx", handle);
  auto & s = call.sim_state();
  call.set_args(callback ? "callback=set" : "callback=null");
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, callback == nullptr)) {
    return call.done(r);
  }
  h->image_cb = callback;
  h->image_user = user;
  if (callback == nullptr) {
    camera_sim::wait_image_calls_locked(s, *h, call.lock());
    h->quiesced.fetch_add(1);
    return call.done(Call::lost(*h) ? MV_ERR_DEVICE_LOST : MV_OK);
  }
  return call.done(MV_OK);
}

int MV_CC_RegisterExceptionCallBack(void * handle, MvExceptionCallback callback, void * user)
{
  Call call("MV_CC_RegisterExceptionCallBack", handle);
  auto & s = call.sim_state();
  call.set_args(callback ? "callback=set" : "callback=null");
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, callback == nullptr)) {
    return call.done(r);
  }
  h->exception_cb = callback;
  h->exception_user = user;
  if (callback == nullptr) {
    camera_sim::wait_exception_calls_locked(s, *h, call.lock());
    return call.done(Call::lost(*h) ? MV_ERR_DEVICE_LOST : MV_OK);
  }
  return call.done(MV_OK);
}

int MV_CC_StartGrabbing(void * handle)
{
  Call call("MV_CC_StartGrabbing", handle);
  auto & s = call.sim_state();
  camera_sim::reap_zombies_locked(s, call.lock());
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (h->session) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  auto session = std::make_shared<camera_sim::Session>();
  session->started_at = camera_sim::Clock::now();
  session->format = h->pixel_format;
  session->window = camera_sim::window_of(*h);
  session->image_nodes = h->image_nodes;
  session->lose_after_s = h->device->config.lose_after_s;
  session->lose_after_frames = h->device->config.lose_after_frames;
  session->pool = std::move(h->pool);
  try {
    session->thread = std::thread(camera_sim::grab_main, h, session);
  } catch (const std::system_error &) {
    h->pool = std::move(session->pool);
    return call.done(MV_ERR_RESOURCE);
  }
  session->thread_id = session->thread.get_id();
  h->session = session;
  call.set_args(
    camera_sim::format(
      "pixel_format=%s rate=%.3f", h->pixel_format->name,
      camera_sim::resulting_rate(*h)));
  return call.done(MV_OK);
}

int MV_CC_StopGrabbing(void * handle)
{
  Call call("MV_CC_StopGrabbing", handle);
  auto & s = call.sim_state();
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, true)) {
    return call.done(r);
  }
  const bool lost = Call::lost(*h);
  if (!h->session) {
    return call.done(lost ? MV_ERR_DEVICE_LOST : MV_ERR_CALL_ORDER);
  }
  camera_sim::stop_session_locked(s, *h, call.lock());
  return call.done(lost ? MV_ERR_DEVICE_LOST : MV_OK);
}

}  // extern "C"

// ---- The control API --------------------------------------------------------

namespace camera_sim
{

bool load_config_string(const std::string & yaml, std::string * error)
{
  WorldConfig world;
  if (!parse_world(yaml, "<string>", &world, error)) {
    return false;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  apply_world_locked(s, world);
  return true;
}

bool load_config_file(const std::string & path, std::string * error)
{
  WorldConfig world;
  if (!load_world_file(path, &world, error)) {
    return false;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  apply_world_locked(s, world);
  return true;
}

void reset()
{
  Sim & s = sim();
  std::unique_lock<std::mutex> lock(s.mu);
  // Calls sleeping in a fault's delay end now instead of after it.
  ++s.epoch;
  s.delay_wake.notify_all();
  shut_down_locked(s, lock);
  s.init_count = 0;
  for (auto & d : s.devices) {
    s.retired.push_back(d);  // a stale record pointer must stay readable
  }
  s.devices.clear();
  s.faults.clear();
  s.journal.clear();
  s.seq = 0;
  s.misuse.clear();
  s.misuse_total = 0;
  s.misuse_printed = 0;
  s.frames.store(0);
  s.dropped.store(0);
  s.longest_callback_ns.store(0);
  s.longest_wake_delay_ns.store(0);
  s.next_handle = 1;
  load_env_world_locked(s);
}

int attach_device(const DeviceConfig & config)
{
  const std::string problem = check_device(config);
  if (!problem.empty()) {
    std::fprintf(stderr, "camera_sim: attach_device: %s\n", problem.c_str());
    return -1;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  const int id = static_cast<int>(s.devices.size());
  s.devices.push_back(make_device(id, config));
  return id;
}

void reattach_device(int id)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    d->listed = true;
    d->absent_until.reset();
  }
}

void detach_device(int id)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    lose_device_locked(s, *d, true);
  }
}

void lose_device(int id)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    lose_device_locked(s, *d, false);
  }
}

void set_device_loss(
  int id, std::optional<double> lose_after_s,
  std::optional<uint64_t> lose_after_frames, std::optional<double> absent_for_s)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    d->config.lose_after_s = lose_after_s;
    d->config.lose_after_frames = lose_after_frames;
    d->config.absent_for_s = absent_for_s;
  }
}

bool set_trigger_line(std::optional<double> rate_hz)
{
  if (rate_hz) {
    const std::string problem = check_trigger_rate(*rate_hz);
    if (!problem.empty()) {
      std::fprintf(stderr, "camera_sim: set_trigger_line: %s\n", problem.c_str());
      return false;
    }
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  s.trigger_hz = rate_hz;
  for (auto & [token, h] : s.handles) {
    wake_grab(*h);
  }
  return true;
}

void add_fault(const Fault & fault)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!is_sdk_operation(fault.op)) {
    std::fprintf(stderr, "camera_sim: add_fault: unknown operation '%s'\n", fault.op.c_str());
  }
  if (fault.delay_ms < 0) {
    std::fprintf(
      stderr, "camera_sim: add_fault: %s: delay_ms must not be negative (%d); "
      "fault not added\n", fault.op.c_str(), fault.delay_ms);
    return;
  }
  if (fault.after < 0) {
    std::fprintf(
      stderr, "camera_sim: add_fault: %s: after must not be negative (%d); "
      "fault not added\n", fault.op.c_str(), fault.after);
    return;
  }
  if (!fault.code && fault.delay_ms == 0 && fault.null_entry < 0 && !fault.empty_list &&
    !fault.lose)
  {
    std::fprintf(
      stderr, "camera_sim: add_fault: %s: a fault needs a code, delay_ms, "
      "null_entry, empty_list or lose; fault not added\n", fault.op.c_str());
    return;
  }
  if (fault.count != 0) {
    s.faults.push_back(fault);
  }
}

void clear_faults()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  s.faults.clear();
}

std::vector<JournalEntry> journal()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return {s.journal.begin(), s.journal.end()};
}

void clear_journal()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  s.journal.clear();
}

std::vector<std::string> journal_ops()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  std::vector<std::string> ops;
  ops.reserve(s.journal.size());
  for (const auto & e : s.journal) {
    ops.push_back(e.op);
  }
  return ops;
}

uint64_t misuse_count()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.misuse_total;
}

std::vector<std::string> misuse_reports()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.misuse;
}

int calls_in_delay()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.calls_in_delay;
}

uint64_t frames_delivered()
{
  return sim().frames.load();
}

uint64_t frames_dropped()
{
  return sim().dropped.load();
}

GrabTiming grab_timing()
{
  return {sim().longest_callback_ns.load(), sim().longest_wake_delay_ns.load()};
}

void reset_grab_timing()
{
  sim().longest_callback_ns.store(0);
  sim().longest_wake_delay_ns.store(0);
}

}  // namespace camera_sim
