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

// Grabbing: the thread of one grab session, which makes frames on the
// sensor's schedule (free running or from the trigger line), queues them in
// the session's image buffers and hands them to the image callback. Entered
// by MV_CC_StartGrabbing, which starts the thread.
#ifndef GRAB_HPP_
#define GRAB_HPP_

#include <memory>
#include <thread>

#include "sim_state.hpp"

namespace camera_sim
{

// Starts the grab thread of `session` for `h`, which runs until the session
// is stopped or the device is lost and takes Sim::mu itself. Throws
// std::system_error when no thread can be started.
std::thread start_grab_thread(std::shared_ptr<Handle> h, std::shared_ptr<Session> session);

}  // namespace camera_sim

#endif  // GRAB_HPP_
