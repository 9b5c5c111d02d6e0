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

// The journal of SDK calls and the reports of misuse. Entered, with Sim::mu
// held, by callers of the C functions and by the grab threads (misuse seen
// while delivering a frame); read by the control API.
#ifndef JOURNAL_HPP_
#define JOURNAL_HPP_

#include <cstdint>
#include <string>

#include "sim_state.hpp"

namespace camera_sim
{

// Appends an entry for a call of `op` that ended with `result`.
void journal_locked(Sim & s, const char * op, uintptr_t handle, std::string args, int result);

// Counts and keeps a misuse report, printing the first ones.
void misuse_locked(Sim & s, const std::string & what);

}  // namespace camera_sim

#endif  // JOURNAL_HPP_
