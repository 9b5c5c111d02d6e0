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

// Grabbing and frames: the grab thread of a session (its frame schedule,
// free running or from the world's trigger line, its ring of image buffers
// and the calls of the image callback, made without Sim::mu held), and the
// control API of the trigger line and of the frame counters. Entered by the
// grab threads, and by the control API (the test's threads).

#include "grab.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_clock.hpp"
#include "faults.hpp"
#include "features.hpp"
#include "journal.hpp"

namespace camera_sim
{
namespace
{

// How long a pulse of the trigger line lasts (half the period when that is
// shorter): a FallingEdge frame starts that much after its pulse began.
constexpr double kPulseWidthS = 0.001;
// A trigger pulse this much earlier than the sensor is ready again still
// starts a frame: it absorbs the rounding of pulse times to the clock's
// nanoseconds when the line runs at the sensor's own rate.
constexpr auto kTriggerSlack = std::chrono::microseconds(1);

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
  Clock::time_point ready_at;  // handed out no earlier (the delivery latency)
  int64_t system_ns = 0;       // made_at on the host's system clock
  uint64_t device_timestamp = 0;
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

  const BufferedFrame & front() const {return ring_[head_];}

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

// Draws the image buffers of `session` (only when format, window or count
// changed) before the clock starts. False when there is no memory for them:
// then no frames.
bool prepare_pool(Session & session)
{
  try {
    if (!session.pool ||
      !session.pool->fits(*session.format, session.window, session.image_nodes))
    {
      session.pool.reset();
      session.pool = std::make_unique<FramePool>(
        *session.format, session.window,
        session.image_nodes);
    }
  } catch (const std::bad_alloc &) {
    std::fprintf(
      stderr, "camera_sim: out of memory for %u image buffers; no frames\n",
      session.image_nodes);
    return false;
  }
  return true;
}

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
//
// A GrabLoop lives on its grab thread and holds Sim::mu from its start to
// its end, except while it draws a frame and calls the image callback.
class GrabLoop
{
public:
  GrabLoop(Sim & s, std::shared_ptr<Handle> h, std::shared_ptr<Session> session);

  // Until the session is stopped or the device is lost.
  void run();

private:
  bool loss_due(Clock::time_point now) const;
  // Follows a change of rate or of trigger settings; the acquisition now.
  Acquisition follow_settings(Clock::time_point now);
  // Makes the frames due by `now`; when the sensor makes its next one.
  Clock::time_point make_due_frames(Acquisition acquisition, Clock::time_point now);
  Clock::time_point make_free_run_frames(Clock::time_point now);
  Clock::time_point make_line_frames(Clock::time_point now);
  // The sensor makes a frame at `at`: into a free buffer, or dropped.
  void make_frame(Clock::time_point at);
  void wait_for_frame(Clock::time_point next);
  // Hands the oldest buffered frame to the image callback.
  void hand_out(Clock::time_point now);
  // Draws `frame` into its buffer and describes it in info_.
  uint8_t * describe(const BufferedFrame & frame);

  Sim & s_;
  const std::shared_ptr<Handle> h_;
  const std::shared_ptr<Session> session_;
  std::unique_lock<std::mutex> lock_;
  const Clock::time_point start_;
  const Clock::time_point lose_at_;
  const std::thread::id self_;
  Clock::time_point anchor_;
  uint64_t slot_ = 0;  // next frame of the current schedule
  double period_;
  std::optional<Acquisition> mode_;  // of the previous round
  // Triggered: edges before this are spent (made a frame, ignored, or came
  // before grabbing or the trigger settings).
  Clock::time_point edges_from_;
  std::optional<Clock::time_point> last_made_;  // when the sensor made its last frame
  uint64_t made_ = 0;    // frames the sensor made: the frame number
  uint64_t handed_ = 0;  // frames taken from the buffers
  Clock::time_point busy_until_;  // the last frame handed out held its buffer until then
  Clock::time_point last_ready_;  // when the last frame made may be handed out
  BufferQueue buffered_;
  MV_FRAME_OUT_INFO_EX info_{};
};

GrabLoop::GrabLoop(Sim & s, std::shared_ptr<Handle> h, std::shared_ptr<Session> session)
: s_(s), h_(std::move(h)), session_(std::move(session)), lock_(s_.mu), start_(Clock::now()),
  lose_at_(session_->lose_after_s ?
    start_ + seconds(*session_->lose_after_s) : Clock::time_point::max()),
  self_(std::this_thread::get_id()), anchor_(start_), period_(1.0 / resulting_rate(*h_)),
  edges_from_(session_->started_at), busy_until_(start_), last_ready_(start_),
  buffered_(session_->image_nodes)
{
}

void GrabLoop::run()
{
  while (!session_->stop) {
    const Clock::time_point now = Clock::now();
    if (loss_due(now)) {
      lose_device_locked(s_, *h_->device, false);
      break;
    }
    const Acquisition acquisition = follow_settings(now);
    const Clock::time_point next = make_due_frames(acquisition, now);
    if (buffered_.empty()) {
      wait_for_frame(next);
      continue;
    }
    if (buffered_.front().ready_at > now) {
      wait_for_frame(std::min(next, buffered_.front().ready_at));
      continue;
    }
    hand_out(now);
  }
}

bool GrabLoop::loss_due(Clock::time_point now) const
{
  return now >= lose_at_ ||
         (session_->lose_after_frames && handed_ >= *session_->lose_after_frames);
}

Acquisition GrabLoop::follow_settings(Clock::time_point now)
{
  const double new_period = 1.0 / resulting_rate(*h_);
  if (new_period != period_) {
    if (slot_ > 0) {
      anchor_ += seconds(static_cast<double>(slot_ - 1) * period_);
      slot_ = 1;
    }
    period_ = new_period;
  }
  const Acquisition acquisition = acquisition_locked(s_, *h_);
  if (mode_ && acquisition != *mode_) {
    if (acquisition == Acquisition::kFreeRun) {
      anchor_ = now;
      slot_ = 0;
    } else if (acquisition == Acquisition::kLine) {
      edges_from_ = now;
    }
  }
  mode_ = acquisition;
  return acquisition;
}

Clock::time_point GrabLoop::make_due_frames(Acquisition acquisition, Clock::time_point now)
{
  if (acquisition == Acquisition::kFreeRun) {
    return make_free_run_frames(now);
  }
  if (acquisition == Acquisition::kLine) {
    return make_line_frames(now);
  }
  return Clock::time_point::max();  // held: no frame until the settings change
}

Clock::time_point GrabLoop::make_free_run_frames(Clock::time_point now)
{
  // Every frame due by now enters a buffer or is dropped.
  while (true) {
    const Clock::time_point due = anchor_ + seconds(static_cast<double>(slot_) * period_);
    if (due > now) {
      return due;
    }
    make_frame(due);
    ++slot_;
  }
}

Clock::time_point GrabLoop::make_line_frames(Clock::time_point now)
{
  // Every edge by now that finds the sensor ready makes a frame.
  const LineEdges line = line_edges_locked(s_, *h_);
  const Clock::duration frame_time = seconds(1.0 / sensor_rate(*h_)) - kTriggerSlack;
  while (true) {
    const Clock::time_point ready = last_made_ ? *last_made_ + frame_time : edges_from_;
    const Clock::time_point edge = line.first_from(std::max(edges_from_, ready));
    if (edge > now) {
      return edge;
    }
    make_frame(edge);
    edges_from_ = edge + Clock::duration(1);
  }
}

void GrabLoop::make_frame(Clock::time_point at)
{
  const size_t taken = buffered_.size() + (at < busy_until_ ? 1 : 0);
  if (taken < buffered_.capacity()) {
    // Delivered after its latency and a jitter, never before an earlier frame.
    const DeviceConfig & config = h_->device->config;
    double delay_s = config.delivery_latency_s;
    if (config.delivery_jitter_s > 0.0) {
      delay_s += std::uniform_real_distribution<double>(
        0.0, config.delivery_jitter_s)(h_->device->jitter);
    }
    last_ready_ = std::max(last_ready_, at + seconds(delay_s));
    const int64_t system_ns = system_ns_of(s_, at);
    const uint64_t device_timestamp =
      config.frame_timestamps ? device_ticks(*h_, at, system_ns) : 0;
    buffered_.push({made_, at, last_ready_, system_ns, device_timestamp});
  } else {
    s_.dropped.fetch_add(1);
  }
  ++made_;
  last_made_ = at;
}

void GrabLoop::wait_for_frame(Clock::time_point next)
{
  // Until the sensor's next frame or the loss; held (no trigger can
  // come), until a change of settings or of the line wakes this thread.
  if (std::min(next, lose_at_) == Clock::time_point::max()) {
    session_->wake.wait(lock_);
  } else {
    const Clock::time_point asked = std::min(next, lose_at_);
    session_->wake.wait_until(lock_, asked);
    raise_to(s_.longest_wake_delay_ns, Clock::now() - asked);
  }
}

void GrabLoop::hand_out(Clock::time_point now)
{
  const BufferedFrame frame = buffered_.pop();
  ++handed_;
  const MvImageCallbackEx cb = h_->image_cb;
  void * const user = h_->image_user;
  if (cb == nullptr) {
    busy_until_ = now;
    return;  // made and dropped: nobody takes frames
  }
  ++h_->image_calls;
  h_->image_thread = self_;
  note_frame_time(
    *h_->device, {frame.number,
      std::chrono::duration_cast<std::chrono::nanoseconds>(frame.made_at.time_since_epoch())
      .count(), frame.system_ns, frame.device_timestamp});
  const uint64_t quiesced = h_->quiesced.load();
  lock_.unlock();

  uint8_t * data = describe(frame);
  if (h_->quiesced.load() == quiesced) {
    const Clock::time_point called = Clock::now();
    cb(data, &info_, user);
    s_.frames.fetch_add(1);
    busy_until_ = Clock::now();
    raise_to(s_.longest_callback_ns, busy_until_ - called);
    lock_.lock();
  } else {
    lock_.lock();
    busy_until_ = Clock::now();
    misuse_locked(
      s_, format(
        "image callback of handle 0x%" PRIxPTR
        " about to run after grabbing stopped or it was unregistered", h_->token));
  }
  --h_->image_calls;
  s_.callbacks_done.notify_all();
}

uint8_t * GrabLoop::describe(const BufferedFrame & frame)
{
  uint8_t * data = session_->pool->draw(frame.number);
  info_.width = static_cast<uint16_t>(session_->window.width);
  info_.height = static_cast<uint16_t>(session_->window.height);
  info_.pixel_type = session_->format->code;
  info_.frame_number = static_cast<unsigned int>(frame.number);
  info_.frame_length = static_cast<unsigned int>(session_->pool->frame_length());
  info_.host_timestamp_ns = static_cast<uint64_t>(
    std::chrono::duration_cast<std::chrono::nanoseconds>(
      frame.made_at.time_since_epoch()).count());
  info_.device_timestamp = frame.device_timestamp;
  return data;
}

void grab_main(std::shared_ptr<Handle> h, std::shared_ptr<Session> session)
{
  Sim & s = sim();
  if (!prepare_pool(*session)) {
    return;
  }
  GrabLoop loop(s, std::move(h), std::move(session));
  loop.run();
}

// What the grab thread runs: a type of this file alone, so that nothing of
// the thread's machinery is exported from the library.
struct GrabThread
{
  std::shared_ptr<Handle> h;
  std::shared_ptr<Session> session;

  void operator()() {grab_main(std::move(h), std::move(session));}
};

}  // namespace

std::thread start_grab_thread(std::shared_ptr<Handle> h, std::shared_ptr<Session> session)
{
  return std::thread(GrabThread{std::move(h), std::move(session)});
}

// ---- The control API --------------------------------------------------------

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
