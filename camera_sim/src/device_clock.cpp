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

// The device clocks, their jumps, PTP status and the frames' truth (see
// device_clock.hpp). Entered with Sim::mu held, and by the control API.

#include "device_clock.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "config.hpp"
#include "devices.hpp"

namespace camera_sim
{

int64_t measure_system_offset_ns()
{
  // The tightest of many system-steady-system triples: a thread preempted
  // between two readings gives a wide one.
  int64_t best_gap = INT64_MAX;
  int64_t offset = 0;
  for (int i = 0; i < 50; ++i) {
    const auto before = std::chrono::system_clock::now();
    const auto steady = Clock::now();
    const auto after = std::chrono::system_clock::now();
    const std::chrono::nanoseconds span = after - before;
    const int64_t gap = span.count();
    if (gap < best_gap) {
      best_gap = gap;
      const int64_t mid = std::chrono::duration_cast<std::chrono::nanoseconds>(
        before.time_since_epoch()).count() + gap / 2;
      offset = mid - std::chrono::duration_cast<std::chrono::nanoseconds>(
        steady.time_since_epoch()).count();
    }
  }
  return offset;
}

int64_t system_ns_of(const Sim & s, Clock::time_point t)
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() +
         s.system_offset_ns;
}

double tick_hz(const Device & d)
{
  return d.config.timestamp_tick_hz > 0 && is_gige(d) ?
         static_cast<double>(d.config.timestamp_tick_hz) : 1e9;
}

bool ptp_locked_on(const Handle & h)
{
  const std::string status = kPtpStatuses[h.device->ptp_status];
  return h.device->config.ptp && h.ptp_enable && (status == "Master" || status == "Slave");
}

uint64_t device_ticks(const Handle & h, Clock::time_point t, int64_t system_ns)
{
  const Device & d = *h.device;
  if (ptp_locked_on(h)) {
    const int64_t tai_ns = system_ns + static_cast<int64_t>(std::llround(kTaiUtcOffsetS * 1e9)) +
      static_cast<int64_t>(std::llround(d.config.ptp_sync_error_s * 1e9));
    return static_cast<uint64_t>(
      std::llround(static_cast<long double>(tai_ns) * tick_hz(d) / 1e9L));
  }
  const double since = std::chrono::duration<double>(t - d.clock_origin).count();
  double seconds = d.clock_base_s + since * (1.0 + d.config.clock_drift_ppm * 1e-6);
  if (seconds < 0.0) {
    seconds = 0.0;
  }
  return static_cast<uint64_t>(std::llround(seconds * tick_hz(d)));
}

void note_frame_time(Device & d, const FrameTime & time)
{
  if (d.frame_times.size() >= kFrameTimeCapacity) {
    d.frame_times.pop_front();
  }
  d.frame_times.push_back(time);
}

// ---- The control API --------------------------------------------------------

void jump_device_clock(int id, double seconds)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    d->clock_base_s += seconds;
  }
}

bool set_ptp_status(int id, const std::string & status)
{
  const int index = ptp_status_index(status);
  if (index < 0) {
    std::fprintf(stderr, "camera_sim: set_ptp_status: no PtpStatus '%s'\n", status.c_str());
    return false;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    d->ptp_status = static_cast<unsigned>(index);
    return true;
  }
  return false;
}

std::vector<FrameTime> frame_times(int id)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    return std::vector<FrameTime>(d->frame_times.begin(), d->frame_times.end());
  }
  return {};
}

void clear_frame_times()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  for (auto & d : s.devices) {
    d->frame_times.clear();
  }
}

}  // namespace camera_sim
