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

// The simulator's lifetime: creating it at first use with the world of
// CAMERA_SIM_CONFIG, and the control API's reset() back to a fresh start;
// plus the small helpers of sim_state.hpp. Entered by callers of the C
// functions and of the control API (sim() by every thread of the simulator).

#include "sim_state.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "devices.hpp"
#include "threads.hpp"

namespace camera_sim
{

void raise_to(std::atomic<int64_t> & maximum, std::chrono::nanoseconds value)
{
  int64_t seen = maximum.load();
  while (value.count() > seen && !maximum.compare_exchange_weak(seen, value.count())) {
  }
}

std::string format(const char * fmt, ...)
{
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

Clock::duration seconds(double s)
{
  s = std::min(s, 1e9);  // about 30 years: "never" without overflowing the clock
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

void load_env_world_locked(Sim & s, bool again)
{
  WorldConfig world = default_world();
  const std::optional<std::string> before = s.config_error;
  s.config_error.reset();
  const char * path = std::getenv("CAMERA_SIM_CONFIG");
  if (path != nullptr && *path != '\0') {
    std::string error;
    if (!load_world_file(path, &world, &error)) {
      s.config_error = error;
      if (!again || before != error) {
        std::fprintf(stderr, "camera_sim: configuration error: %s\n", error.c_str());
      }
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

// ---- The control API --------------------------------------------------------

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

}  // namespace camera_sim
