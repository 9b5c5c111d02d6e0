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

// Faults: taking the scripted fault of a call, losing a device as a pulled
// cable would, and the control API that scripts faults, losses and
// absences. Entered with Sim::mu held by callers of the C functions, by the
// grab threads (a loss after a time or a number of frames) and by the
// control API (the test's threads).

#include "faults.hpp"

#include <cstdio>
#include <mutex>
#include <optional>

#include "devices.hpp"
#include "threads.hpp"

namespace camera_sim
{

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

// ---- The control API --------------------------------------------------------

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

int calls_in_delay()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.calls_in_delay;
}

}  // namespace camera_sim
