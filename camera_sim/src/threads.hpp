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

// The lifetime of the simulator's threads and of the callback calls they
// make: ending a grab, waiting for callbacks to return, the notification
// thread that tells exception callbacks of a loss, joining threads that
// ended themselves, and shutting everything down. Entered with Sim::mu held
// by callers of the C functions and of the control API, and by the grab
// threads (a loss starts the notification thread).
#ifndef THREADS_HPP_
#define THREADS_HPP_

#include <mutex>

#include "sim_state.hpp"

namespace camera_sim
{

// Joins the threads that ended their own run, except one that is this very
// thread; `lock` is released while joining.
void reap_zombies_locked(Sim & s, std::unique_lock<std::mutex> & lock);

// Ends the grab of `h` and waits for its thread, unless called on that very
// thread (from inside the image callback): then the thread ends after the
// callback returns and is joined later.
void stop_session_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock);

// Waits until no call of the image callback of `h` runs, except one on this
// very thread.
void wait_image_calls_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock);

// The same for the exception callback of `h`.
void wait_exception_calls_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock);

// Starts the notification thread unless it runs already.
void ensure_notifier_locked(Sim & s);

// Ends the notification thread, dropping the notices not yet handed out.
void stop_notifier_locked(Sim & s, std::unique_lock<std::mutex> & lock);

// Closes every handle, ends every thread (except the calling one, which is
// left to end by itself), forgets the handles.
void shut_down_locked(Sim & s, std::unique_lock<std::mutex> & lock);

}  // namespace camera_sim

#endif  // THREADS_HPP_
