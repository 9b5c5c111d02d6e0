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

// Faults: the scripted failures of SDK calls, and the loss and absence of
// devices. Entered with Sim::mu held by callers of the C functions, by the
// grab threads (a device lost after a time or a number of frames) and by
// the control API.
#ifndef FAULTS_HPP_
#define FAULTS_HPP_

#include <optional>

#include "sim_state.hpp"

namespace camera_sim
{

// The scripted fault for this call of `op`, if any (its count is used up).
// Every fault of `op` still within its `after` counts this call, whichever
// fault (if any) applies to it.
std::optional<Fault> take_fault_locked(Sim & s, const char * op);

// The device goes away as a pulled cable would take it: frames stop, the
// handle that has it open hears of it on the notification thread, and every
// handle made for it is lost. `forever`: unlisted until reattached.
void lose_device_locked(Sim & s, Device & d, bool forever);

}  // namespace camera_sim

#endif  // FAULTS_HPP_
