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

#include "frame_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "camera_session.hpp"
#include "camera_texts.hpp"
#include "sdk_calls.hpp"

namespace lumo_camera
{

namespace
{

// Measurements: every 2 s, every 0.2 s until they span a second; the tightest of
// kLatchTries latches, used when the host read its clock around it within
// kWidestLatchNs; the last kSamples of them make the fit, whose drift needs
// them to span kDriftSpanNs.
constexpr int64_t kMeasurePeriodNs = 2000000000;
constexpr int64_t kFirstMeasurePeriodNs = 200000000;
constexpr int kLatchTries = 4;
constexpr int64_t kWidestLatchNs = 1000000;
constexpr size_t kSamples = 8;
constexpr long double kDriftSpanNs = 1e9L;
// A frame whose device time moved this much more or less than its arrival
// since the previous frame, or backwards, or a latch this far from the
// mapping: the device clock jumped.
constexpr long double kFrameJumpNs = 2e8L;
constexpr long double kLatchJumpNs = 1e6L;
// Without a latch: one measurement, the lowest lag, per window of frames.
constexpr long double kLagWindowNs = 2e9L;
constexpr long double kLagMarginNs = 5e4L;

// The latch's command and value: the GenICam standard's, then older GigE
// cameras' names.
struct LatchNames
{
  const char * command;
  const char * value;
};
constexpr LatchNames kLatchNames[] = {
  {"TimestampLatch", "TimestampLatchValue"},
  {"GevTimestampControlLatch", "GevTimestampValue"},
};

bool synchronised(const std::string & ptp_state)
{
  return ptp_state == "Master" || ptp_state == "Slave";
}

}  // namespace

bool parse_stamp_source(const std::string & text, StampSource * source)
{
  if (text == "host") {
    *source = StampSource::kHost;
  } else if (text == "camera") {
    *source = StampSource::kCamera;
  } else if (text == "ptp") {
    *source = StampSource::kPtp;
  } else {
    return false;
  }
  return true;
}

const char * stamp_source_name(StampSource source)
{
  switch (source) {
    case StampSource::kCamera:
      return "camera";
    case StampSource::kPtp:
      return "ptp";
    case StampSource::kHost:
      break;
  }
  return "host";
}

FrameStamp::FrameStamp(
  const rclcpp::Logger & logger, StampSource source, double tai_utc_offset_s)
: logger_(logger), source_(source),
  tai_utc_offset_ns_(static_cast<int64_t>(std::llround(tai_utc_offset_s * 1e9)))
{
}

int64_t FrameStamp::stamp(const sdk::FrameInfo & info, int64_t arrival_ns) noexcept
{
  if (source_ == StampSource::kHost) {
    return arrival_ns;
  }
  const uint64_t ticks = sdk::frame_device_timestamp(info);
  std::string log;
  int64_t stamp = arrival_ns;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ticks == 0 || tick_hz_ <= 0.0) {
      // No device time to convert: the arrival, kept monotonic.
      if (ticks == 0 && !no_timestamp_logged_) {
        no_timestamp_logged_ = true;
        log = "The camera sends no timestamps with its frames: they are stamped when they arrive";
      }
      stamp = std::max(arrival_ns, last_stamp_ == INT64_MIN ? arrival_ns : last_stamp_ + 1);
      last_stamp_ = stamp;
      has_previous_ = false;
    } else {
      const long double device_ns =
        static_cast<long double>(ticks) * 1e9L / static_cast<long double>(tick_hz_);
      if (has_previous_) {
        const long double moved = device_ns - previous_device_;
        const long double arrived = static_cast<long double>(arrival_ns - previous_arrival_);
        if (moved <= 0.0L || std::fabs(moved - arrived) > kFrameJumpNs) {
          restart_locked();
          log = "The camera's clock jumped: the stamps' mapping onto the node's clock starts "
            "again";
        }
      }
      if (!latches_) {
        lowest_lag_locked(device_ns, arrival_ns);
      }
      if (source_ == StampSource::kPtp && ptp_locked_) {
        // TAI to UTC; only monotonic, the clocks being one.
        // Back to "camera" after this: taken at once, not slewed.
        stamp = remember_locked(
          static_cast<int64_t>(std::llround(device_ns)) - tai_utc_offset_ns_, device_ns,
          arrival_ns, false);
      } else {
        stamp = camera_stamp_locked(device_ns, arrival_ns);
      }
    }
  }
  if (!log.empty()) {
    try {
      RCLCPP_WARN(logger_, "%s", log.c_str());
    } catch (...) {
    }
  }
  return stamp;
}

int64_t FrameStamp::camera_stamp_locked(long double device_ns, int64_t arrival_ns)
{
  long double target = static_cast<long double>(arrival_ns);
  const bool settled = mapped_;
  if (mapped_) {
    target = mapped_locked(device_ns);
  } else if (window_open_) {
    target = device_ns + window_lag_;
  }
  long double result = target;
  if (settled && has_previous_ && previous_settled_) {
    // The camera's interval, and of the mapping's change no more than the slew.
    const long double moved = device_ns - previous_device_;
    const long double candidate =
      static_cast<long double>(previous_stamp_) + moved * (1.0L + drift_);
    const long double error = target - candidate;
    if (std::fabs(error) <= static_cast<long double>(kReseedNs)) {
      const long double step = moved * static_cast<long double>(kSlewPpm) * 1e-6L;
      result = candidate + std::clamp(error, -step, step);
    }
  }
  if (!latches_ && mapped_ && result > static_cast<long double>(arrival_ns)) {
    // A frame faster than the fastest of every window (a window of a busy
    // host): the line goes under it now, so that the next are not clamped.
    intercept_ -= result - static_cast<long double>(arrival_ns) + kLagMarginNs;
  }
  return remember_locked(
    std::min(static_cast<int64_t>(std::llround(result)), arrival_ns), device_ns, arrival_ns,
    settled);
}

int64_t FrameStamp::remember_locked(
  int64_t stamp, long double device_ns, int64_t arrival_ns, bool settled)
{
  if (last_stamp_ != INT64_MIN) {
    stamp = std::max(stamp, last_stamp_ + 1);
  }
  last_stamp_ = stamp;
  has_previous_ = true;
  previous_device_ = device_ns;
  previous_arrival_ = arrival_ns;
  previous_stamp_ = stamp;
  previous_settled_ = settled;
  return stamp;
}

void FrameStamp::lowest_lag_locked(long double device_ns, int64_t arrival_ns)
{
  const long double lag = static_cast<long double>(arrival_ns) - device_ns;
  if (!window_open_) {
    window_open_ = true;
    window_start_ = device_ns;
    window_device_ = device_ns;
    window_lag_ = lag;
    return;
  }
  if (lag < window_lag_) {
    window_device_ = device_ns;
    window_lag_ = lag;
  }
  if (device_ns - window_start_ >= kLagWindowNs) {
    add_sample_locked({window_device_, window_device_ + window_lag_, 0.0L}, false, 0);
    window_start_ = device_ns;
    window_device_ = device_ns;
    window_lag_ = lag;
  }
}

void FrameStamp::restart_locked()
{
  samples_.clear();
  mapped_ = false;
  window_open_ = false;
  has_previous_ = false;
  previous_settled_ = false;
  intercept_ = 0.0L;
  drift_ = 0.0L;
  ++restarts_;
  next_measure_ns_ = 0;
}

void FrameStamp::add_sample_locked(const Sample & sample, bool from_latch, int64_t width_ns)
{
  // A latch is off by up to half its width, and so are those of the mapping.
  long double widest = static_cast<long double>(width_ns);
  for (const Sample & s : samples_) {
    widest = std::max(widest, s.width_ns);
  }
  const long double bound = std::max(kLatchJumpNs, 2.0L * widest);
  const bool jumped =
    from_latch && mapped_ && std::fabs(sample.host_ns - mapped_locked(sample.device_ns)) > bound;
  if (jumped) {
    restart_locked();
  }
  samples_.push_back(sample);
  samples_.back().width_ns = static_cast<long double>(width_ns);
  while (samples_.size() > kSamples) {
    samples_.pop_front();
  }
  fit_locked();
  mapped_ = true;
}

void FrameStamp::fit_locked()
{
  // node - device = intercept + drift * (device - ref), least squares, with
  // the newest sample as the reference.
  ref_device_ = samples_.back().device_ns;
  ref_host_ = samples_.back().host_ns;
  const long double span = samples_.back().device_ns - samples_.front().device_ns;
  long double mean_x = 0.0L;
  long double mean_y = 0.0L;
  for (const Sample & s : samples_) {
    mean_x += s.device_ns - ref_device_;
    mean_y += s.host_ns - s.device_ns;
  }
  const long double n = static_cast<long double>(samples_.size());
  mean_x /= n;
  mean_y /= n;
  if (samples_.size() >= 2 && span >= kDriftSpanNs) {
    long double sxx = 0.0L;
    long double sxy = 0.0L;
    for (const Sample & s : samples_) {
      const long double x = s.device_ns - ref_device_ - mean_x;
      sxx += x * x;
      sxy += x * (s.host_ns - s.device_ns - mean_y);
    }
    drift_ = sxy / sxx;
  }
  intercept_ = mean_y - drift_ * mean_x;
  if (!latches_) {
    // Lowest lags: the line under all of them, less a margin for the error
    // of the drift, so that a frame that arrives as fast as the fastest of a
    // window is not mapped past its arrival (clamped, its interval would not
    // be the camera's).
    for (const Sample & s : samples_) {
      intercept_ = std::min(
        intercept_, s.host_ns - s.device_ns - drift_ * (s.device_ns - ref_device_));
    }
    intercept_ -= kLagMarginNs;
  }
}

long double FrameStamp::mapped_locked(long double device_ns) const
{
  return device_ns + intercept_ + drift_ * (device_ns - ref_device_);
}

void FrameStamp::measure(CameraSession & session, rclcpp::Clock & clock)
{
  if (source_ == StampSource::kHost) {
    return;
  }
  const int64_t now = clock.now().nanoseconds();
  bool latches = true;
  int latch_names = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (now < next_measure_ns_) {
      return;
    }
    latches = latches_;
    latch_names = latch_names_;
  }
  struct Reading
  {
    bool gige = false;
    int tick_ret = MV_OK;
    int64_t tick = 0;
    int latch_ret = MV_OK;
    int latch_names = 0;
    bool latched = false;
    int64_t latch_ticks = 0;
    int64_t before = 0;
    int64_t width = std::numeric_limits<int64_t>::max();
    int ptp_ret = MV_OK;
    std::string ptp;
  } r;
  uint64_t number = 0;
  // The SDK calls, on the session's handle under its lock; none under mutex_.
  const bool streaming = session.read_streaming(
    [&](void * handle, bool gige) {
      r.gige = gige;
      if (gige) {
        r.tick_ret = read_int(handle, "GevTimestampTickFrequency", &r.tick);
      } else {
        r.tick = 1000000000;  // USB3 Vision counts nanoseconds
      }
      // One latch between two readings of the node's clock; the SDK's result.
      const auto latch_once = [&](int names, int64_t * before, int64_t * after, int64_t * value) {
        *before = clock.now().nanoseconds();
        const int ret = execute_command(handle, kLatchNames[names].command);
        *after = clock.now().nanoseconds();
        return ret == MV_OK ? read_int(handle, kLatchNames[names].value, value) : ret;
      };
      for (int i = 0; latches && i < kLatchTries; ++i) {
        int64_t before = 0;
        int64_t after = 0;
        int64_t value = 0;
        int read = latch_once(latch_names, &before, &after, &value);
        if (read != MV_OK && i == 0 && latch_names == 0) {
          // Older GigE cameras name the latch otherwise; the log gives the
          // standard's code when neither works.
          r.latch_ret = read;
          latch_names = 1;
          read = latch_once(latch_names, &before, &after, &value);
          if (read == MV_OK) {
            r.latch_ret = MV_OK;
          }
        }
        if (read != MV_OK) {
          if (r.latch_ret == MV_OK) {
            r.latch_ret = read;
          }
          break;
        }
        r.latch_names = latch_names;
        if (after - before < r.width) {
          r.latched = true;
          r.width = after - before;
          r.before = before;
          r.latch_ticks = value;
        }
      }
      if (source_ == StampSource::kPtp) {
        r.ptp_ret = read_enum_text(handle, "PtpStatus", &r.ptp);
      }
    }, &number);
  if (!streaming) {
    return;
  }
  std::vector<std::string> logs;  // warnings
  std::string news;  // PTP time now used
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number != handle_number_) {
      if (handle_number_ != 0) {
        restart_locked();
        logs.push_back(
          "A new connection to the camera: the stamps' mapping onto the node's clock starts "
          "again");
      }
      handle_number_ = number;
      latches_ = true;
      latch_names_ = 0;
      no_tick_logged_ = false;
    }
    if (r.tick_ret == MV_OK && r.tick > 0) {
      tick_hz_ = static_cast<double>(r.tick);
    } else {
      tick_hz_ = 0.0;
      if (!no_tick_logged_) {
        no_tick_logged_ = true;
        logs.push_back(
          format(
            "The camera reports no GevTimestampTickFrequency (%d): frames are stamped when "
            "they arrive", r.tick_ret));
      }
    }
    if (r.latched) {
      latch_names_ = r.latch_names;
    }
    if (latches_ && r.latch_ret != MV_OK) {
      latches_ = false;
      logs.push_back(
        format(
          "The camera cannot latch its clock (TimestampLatch: %d): stamps are mapped by the "
          "lowest lag of the frames and are late by at least the shortest transfer",
          r.latch_ret));
    } else if (r.latched && tick_hz_ > 0.0 && (r.width <= kWidestLatchNs || !mapped_)) {
      // A wide latch only as a connection's first: a slow camera then maps
      // at all, and the next tight ones refine it.
      const Sample sample{
        static_cast<long double>(r.latch_ticks) * 1e9L / static_cast<long double>(tick_hz_),
        static_cast<long double>(r.before) + static_cast<long double>(r.width) / 2.0L, 0.0L};
      const uint64_t restarts = restarts_;
      add_sample_locked(sample, true, r.width);
      if (restarts_ != restarts) {
        logs.push_back(
          "The camera's clock jumped: the stamps' mapping onto the node's clock starts again");
      }
    }
    if (source_ == StampSource::kPtp) {
      const std::string state = r.ptp_ret == MV_OK ? r.ptp : format("unreadable (%d)", r.ptp_ret);
      if (state != ptp_state_) {
        if (synchronised(state)) {
          news = "PTP status " + state + ": frames are stamped with the camera's PTP time";
        } else {
          logs.push_back(
            "PTP status " + state + ": frames are stamped from the camera's clock until it is "
            "synchronised (Master or Slave)" +
            (state == "Disabled" ? std::string("; set features.PtpEnable: true") : ""));
        }
      }
      ptp_state_ = state;
      ptp_locked_ = synchronised(state);
    }
    // Often until the drift is known, then every few seconds.
    const bool drift_known = samples_.size() >= 2 &&
      samples_.back().device_ns - samples_.front().device_ns >= kDriftSpanNs;
    next_measure_ns_ = now + (drift_known ? kMeasurePeriodNs : kFirstMeasurePeriodNs);
  }
  for (const std::string & line : logs) {
    RCLCPP_WARN(logger_, "%s", line.c_str());
  }
  if (!news.empty()) {
    RCLCPP_INFO(logger_, "%s", news.c_str());
  }
}

std::string FrameStamp::check_camera(CameraSession & session)
{
  if (source_ == StampSource::kHost) {
    return "";
  }
  int tick_ret = MV_OK;
  int64_t tick = 0;
  int ptp_ret = MV_OK;
  std::string ptp;
  bool gige = false;
  uint64_t number = 0;
  const bool streaming = session.read_streaming(
    [&](void * handle, bool is_gige) {
      gige = is_gige;
      if (gige) {
        tick_ret = read_int(handle, "GevTimestampTickFrequency", &tick);
      }
      if (source_ == StampSource::kPtp) {
        ptp_ret = read_enum_text(handle, "PtpStatus", &ptp);
      }
    }, &number);
  if (!streaming) {
    return "";
  }
  const std::string asked = std::string("timestamp_source ") + stamp_source_name(source_);
  if (gige && (tick_ret != MV_OK || tick <= 0)) {
    return format(
      "%s: the camera reports no GevTimestampTickFrequency (%d), so its timestamps cannot be "
      "converted to time", asked.c_str(), tick_ret);
  }
  if (ptp_ret != MV_OK) {
    return format(
      "%s: the camera has no PTP (PtpStatus: %d); use timestamp_source camera", asked.c_str(),
      ptp_ret);
  }
  return "";
}

StampStatus FrameStamp::status() const
{
  StampStatus status;
  status.source = stamp_source_name(source_);
  std::lock_guard<std::mutex> lock(mutex_);
  status.restarts = restarts_;
  status.ptp_state = ptp_state_;
  if (source_ == StampSource::kHost) {
    status.stamped_as = "host: when the frame arrived";
  } else if (tick_hz_ <= 0.0) {
    status.stamped_as = "host: the camera's timestamps cannot be converted yet";
  } else if (source_ == StampSource::kPtp && ptp_locked_) {
    status.stamped_as = "ptp: the camera's PTP time";
  } else {
    const std::string why = source_ == StampSource::kPtp ?
      " (PTP status " + (ptp_state_.empty() ? std::string("not read yet") : ptp_state_) +
      " is not synchronised)" : std::string();
    if (!mapped_) {
      status.stamped_as = "camera, not mapped yet: stamped when the frame arrived" + why;
    } else if (latches_) {
      status.stamped_as = "camera: mapped by latching the camera's clock" + why;
    } else {
      status.stamped_as = "camera: mapped by the lowest lag (late by at least the shortest "
        "transfer; the camera cannot latch)" + why;
    }
  }
  status.offset_s = static_cast<double>(intercept_ / 1e9L);
  status.drift_ppm = static_cast<double>(-drift_ * 1e6L);
  return status;
}

}  // namespace lumo_camera
