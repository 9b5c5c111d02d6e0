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

// The device clock of a simulated camera: its own oscillator (an offset and
// a drift against the host's steady clock, in ticks of its frequency), or,
// with PtpEnable set and a synchronised PtpStatus, the world's PTP time;
// the latch; the truth about each frame for the control API. Entered with
// Sim::mu held by the C functions (the latch, the features) and the grab
// threads (each frame's timestamp).
#ifndef DEVICE_CLOCK_HPP_
#define DEVICE_CLOCK_HPP_

#include <cstdint>

#include "sim_state.hpp"

namespace camera_sim
{

// The system clock minus the steady clock of the host (ns), measured now.
// The two run at one rate (the kernel slews both alike), so one measurement
// per world (Sim::system_offset_ns) converts every time of it.
int64_t measure_system_offset_ns();

// The host's system clock (ns since the epoch) at steady time `t`.
int64_t system_ns_of(const Sim & s, Clock::time_point t);

// The ticks per second the device counts: its GevTimestampTickFrequency,
// 1e9 where it reports none.
double tick_hz(const Device & d);

// PtpEnable is set on `h` and PtpStatus reports Master or Slave.
bool ptp_locked_on(const Handle & h);

// The device clock of `h`'s device at steady time `t` whose system time is
// `system_ns`, in ticks.
uint64_t device_ticks(const Handle & h, Clock::time_point t, int64_t system_ns);

// Notes a frame handed out of `d` (its truth, for frame_times()).
void note_frame_time(Device & d, const FrameTime & time);

}  // namespace camera_sim

#endif  // DEVICE_CLOCK_HPP_
