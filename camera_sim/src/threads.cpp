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
// make: ending grabs, waiting for callbacks, the notification thread (which
// calls the exception callbacks, without Sim::mu held), joining threads and
// shutting down at MV_CC_Finalize, reset() and exit. Entered with Sim::mu
// held by callers of the C functions and the control API, by the grab
// threads (a loss starts the notification thread) and by the notification
// thread itself; no thread is joined with Sim::mu held.

#include "threads.hpp"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "journal.hpp"

namespace camera_sim
{
namespace
{

void join_outside(std::unique_lock<std::mutex> & lock, std::thread & t)
{
  lock.unlock();
  t.join();
  lock.lock();
}

}  // namespace

void reap_zombies_locked(Sim & s, std::unique_lock<std::mutex> & lock)
{
  std::vector<std::thread> mine;
  std::vector<std::thread> others;
  for (auto & t : s.zombies) {
    (t.get_id() == std::this_thread::get_id() ? mine : others).push_back(std::move(t));
  }
  s.zombies = std::move(mine);
  if (others.empty()) {
    return;
  }
  lock.unlock();
  for (auto & t : others) {
    t.join();
  }
  lock.lock();
}

// Ends the grab of `h` and waits for its thread, unless called on that very
// thread (from inside the image callback): then the thread ends after the
// callback returns and is joined later.
void stop_session_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock)
{
  std::shared_ptr<Session> session = std::move(h.session);
  if (!session) {
    return;
  }
  session->stop = true;
  session->wake.notify_all();
  if (session->thread_id == std::this_thread::get_id()) {
    s.zombies.push_back(std::move(session->thread));
  } else {
    join_outside(lock, session->thread);
    if (!h.pool && session->pool) {
      h.pool = std::move(session->pool);
    }
    if (h.image_calls > 0 && h.image_thread != std::this_thread::get_id()) {
      misuse_locked(
        s, format(
          "image callback of handle 0x%" PRIxPTR
          " still running after grabbing stopped", h.token));
    }
  }
  h.quiesced.fetch_add(1);
}

// Waits until no call of the image callback of `h` runs, except one on this
// very thread.
void wait_image_calls_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock)
{
  s.callbacks_done.wait(
    lock, [&] {
      return h.image_calls == 0 || h.image_thread == std::this_thread::get_id();
    });
}

void wait_exception_calls_locked(Sim & s, Handle & h, std::unique_lock<std::mutex> & lock)
{
  s.callbacks_done.wait(
    lock, [&] {
      return h.exception_calls == 0 || h.exception_thread == std::this_thread::get_id();
    });
}

namespace
{

void notifier_main()
{
  Sim & s = sim();
  std::unique_lock<std::mutex> lock(s.mu);
  const std::thread::id self = std::this_thread::get_id();
  while (true) {
    s.notifier_wake.wait(lock, [&] {return s.notifier_stop || !s.notices.empty();});
    if (s.notifier_stop) {
      break;
    }
    Notice n = std::move(s.notices.front());
    s.notices.pop_front();
    Handle & h = *n.handle;
    const MvExceptionCallback cb = h.exception_cb;
    void * const user = h.exception_user;
    if (cb == nullptr || s.handles.count(h.token) == 0) {
      s.callbacks_done.notify_all();  // a call that waits for its notice: none will run
      continue;
    }
    ++h.exception_calls;
    h.exception_thread = self;
    lock.unlock();
    cb(n.msg_type, user);
    lock.lock();
    --h.exception_calls;
    s.callbacks_done.notify_all();
  }
}

}  // namespace

void ensure_notifier_locked(Sim & s)
{
  if (s.notifier.joinable()) {
    return;
  }
  try {
    s.notifier_stop = false;
    s.notifier = std::thread(notifier_main);
  } catch (const std::system_error & e) {
    std::fprintf(stderr, "camera_sim: cannot start the notification thread: %s\n", e.what());
  }
}

void stop_notifier_locked(Sim & s, std::unique_lock<std::mutex> & lock)
{
  s.notices.clear();
  if (!s.notifier.joinable()) {
    return;
  }
  s.notifier_stop = true;
  s.notifier_wake.notify_all();
  std::thread t = std::move(s.notifier);
  if (t.get_id() == std::this_thread::get_id()) {
    s.zombies.push_back(std::move(t));
  } else {
    join_outside(lock, t);
  }
}

// Closes every handle, ends every thread (except the calling one, which is
// left to end by itself), forgets the handles.
void shut_down_locked(Sim & s, std::unique_lock<std::mutex> & lock)
{
  auto handles = std::move(s.handles);
  s.handles.clear();
  for (auto & [token, h] : handles) {
    if (h->open && h->device->open_by == h->id) {
      h->device->open_by = 0;
    }
    h->open = false;
    stop_session_locked(s, *h, lock);
    h->image_cb = nullptr;
    h->exception_cb = nullptr;
    wait_image_calls_locked(s, *h, lock);
    wait_exception_calls_locked(s, *h, lock);
  }
  stop_notifier_locked(s, lock);
  reap_zombies_locked(s, lock);
}

namespace
{

// Joins what is still running when the library is unloaded or the process
// exits, so no thread of ours outlives it.
struct ExitGuard
{
  ~ExitGuard()
  {
    if (g_sim.load() == nullptr) {
      return;
    }
    Sim & s = *g_sim.load();
    std::unique_lock<std::mutex> lock(s.mu);
    for (auto & [token, h] : s.handles) {
      stop_session_locked(s, *h, lock);
    }
    stop_notifier_locked(s, lock);
    reap_zombies_locked(s, lock);
  }
} exit_guard;

}  // namespace

}  // namespace camera_sim
