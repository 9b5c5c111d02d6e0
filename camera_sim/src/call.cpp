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

// A call of the C API in progress (see call.hpp). Entered by the threads
// that call the C functions; it holds Sim::mu from its start to its end,
// except while it sleeps in a fault's delay and for a moment before a
// `lose` fault loses a device.

#include "call.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faults.hpp"
#include "journal.hpp"

namespace camera_sim
{

Call::Call(const char * op, void * handle)
: s_(sim()), lock_(s_.mu), op_(op), token_(reinterpret_cast<uintptr_t>(handle)) {}

Call::~Call()
{
  if (!journaled_) {
    return;  // overtaken by reset(): the journal belongs to a fresh start
  }
  if (delayed_ms_ > 0) {
    args_ += format("%sdelay_ms=%d", args_.empty() ? "" : " ", delayed_ms_);
  }
  if (lose_) {
    args_ += args_.empty() ? "lose" : " lose";
  }
  journal_locked(s_, op_, token_, std::move(args_), result_);
  if (lose_) {
    lose_on_return();
  }
}

bool Call::take_fault(std::optional<Fault> * fault)
{
  *fault = take_fault_locked(s_, op_);
  lose_ = *fault && (*fault)->lose;
  if (!*fault || (*fault)->delay_ms <= 0) {
    return true;
  }
  delayed_ms_ = (*fault)->delay_ms;
  const uint64_t epoch = s_.epoch;
  ++s_.calls_in_delay;
  s_.delay_wake.wait_for(
    lock_, std::chrono::milliseconds(delayed_ms_),
    [&] {return s_.epoch != epoch;});
  --s_.calls_in_delay;
  if (s_.epoch != epoch) {
    journaled_ = false;
    return false;
  }
  return true;
}

bool Call::still_initialised(int * result)
{
  if (delayed_ms_ > 0 && s_.init_count == 0) {
    misuse_locked(
      s_, format(
        "%s: the SDK was finalised by another thread while the call "
        "was in progress", op_));
    *result = MV_ERR_CALL_ORDER;
    return false;
  }
  return true;
}

bool Call::live_handle(std::shared_ptr<Handle> * out, int * result)
{
  if (s_.init_count == 0) {
    misuse_locked(
      s_, format(
        "%s(0x%" PRIxPTR ") while the SDK is not initialised", op_,
        token_));
    *result = MV_ERR_CALL_ORDER;
    return false;
  }
  auto it = s_.handles.find(token_);
  if (it == s_.handles.end()) {
    misuse_locked(
      s_, format(
        "%s on a handle never created or already destroyed (0x%" PRIxPTR
        ")", op_, token_));
    *result = MV_ERR_HANDLE;
    return false;
  }
  *out = it->second;
  return true;
}

bool Call::same_handle_after_delay(const std::shared_ptr<Handle> & h, int * result)
{
  if (delayed_ms_ > 0) {
    // The handle may have been destroyed (and its token even reused)
    // while this call slept.
    auto it = s_.handles.find(token_);
    if (it == s_.handles.end() || it->second != h) {
      misuse_locked(
        s_, format(
          "%s(0x%" PRIxPTR "): the handle was destroyed by another "
          "thread while the call was in progress", op_, token_));
      *result = MV_ERR_HANDLE;
      return false;
    }
  }
  return true;
}

bool Call::prologue(std::shared_ptr<Handle> * out, int * result, bool lost_ok)
{
  std::shared_ptr<Handle> h;
  if (!live_handle(&h, result)) {
    return false;
  }
  aim_loss(h->device);
  std::optional<Fault> fault;
  if (!take_fault(&fault)) {
    *result = MV_ERR_CALL_ORDER;
    return false;
  }
  if (!still_initialised(result) || !same_handle_after_delay(h, result)) {
    return false;
  }
  if (fault && fault->code) {
    *result = *fault->code;
    return false;
  }
  if (!lost_ok && lost(*h)) {
    *result = MV_ERR_DEVICE_LOST;
    return false;
  }
  *out = h;
  return true;
}

bool Call::open_prologue(std::shared_ptr<Handle> * out, int * result)
{
  if (!prologue(out, result)) {
    return false;
  }
  if (!(*out)->open) {
    *result = MV_ERR_CALL_ORDER;
    return false;
  }
  return true;
}

std::vector<std::shared_ptr<Device>> Call::loss_targets() const
{
  std::vector<std::shared_ptr<Device>> targets;
  if (loss_aimed_) {
    if (loss_target_) {
      targets.push_back(loss_target_);
    }
  } else {
    for (const auto & d : s_.devices) {
      if (d->open_by != 0) {
        targets.push_back(d);
      }
    }
  }
  return targets;
}

void Call::lose_on_return()
{
  const std::vector<std::shared_ptr<Device>> targets = loss_targets();
  const uint64_t epoch = s_.epoch;
  lock_.unlock();
  lock_.lock();
  if (s_.epoch != epoch) {
    return;
  }
  for (const auto & d : targets) {
    if (std::find(s_.devices.begin(), s_.devices.end(), d) != s_.devices.end()) {
      lose_device_locked(s_, *d, false);
    }
  }
  wait_loss_heard();
}

void Call::wait_loss_heard()
{
  // The loss is heard within the call's own window: the call returns once
  // the notification thread has handed the notice to the exception
  // callback (if one is registered) and that callback has returned. A
  // bound keeps a callback that waits for this caller from hanging it.
  s_.callbacks_done.wait_for(
    lock_, std::chrono::seconds(2), [this] {
      if (!s_.notices.empty()) {
        return false;
      }
      for (const auto & entry : s_.handles) {
        if (entry.second->exception_calls > 0) {
          return false;
        }
      }
      return true;
    });
}

}  // namespace camera_sim
