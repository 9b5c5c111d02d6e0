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

// A call of the C API in progress: it holds Sim::mu, takes the call's
// scripted fault (sleeping its delay without the lock), checks what every
// call on a handle needs, journals the call when it ends and loses a device
// as it returns when its fault says so. Entered by the threads that call
// the C functions (the user's, and the callbacks' threads calling back in).
#ifndef CALL_HPP_
#define CALL_HPP_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim_state.hpp"

namespace camera_sim
{

// A call in progress: holds the lock (except while it sleeps in a fault's
// delay) and journals the call when it ends.
class Call
{
public:
  Call(const char * op, void * handle);
  ~Call();

  Call(const Call &) = delete;
  Call & operator=(const Call &) = delete;

  int done(int result) {result_ = result; return result;}

  // Takes the scripted fault of this call, if any, using up one of its
  // count, and sleeps its delay_ms with the lock released: the other threads
  // and the control API go on meanwhile, and anything may have changed when
  // the call goes on. Returns false when reset() ran during the sleep: the
  // call must then end at once (with MV_ERR_CALL_ORDER; it is not journaled).
  bool take_fault(std::optional<Fault> * fault);

  // After a delay: the SDK must still be initialised (another thread may
  // have called the last MV_CC_Finalize meanwhile, which is misuse, as a call
  // still running on another thread is). True when it is.
  bool still_initialised(int * result);

  // Checks what every call on a handle needs: the SDK initialised, a live
  // handle, no fault scripted, the device not lost (unless `lost_ok`).
  // Returns true with the handle when the call goes on; false with the
  // result it ends with otherwise (a scripted fault may even end it with
  // MV_OK or, for the packet size, a positive number).
  bool prologue(std::shared_ptr<Handle> * out, int * result, bool lost_ok = false);

  // The same for the operations that need an open device.
  bool open_prologue(std::shared_ptr<Handle> * out, int * result);

  static bool lost(const Handle & h) {return h.generation != h.device->generation;}

  // The device a `lose` fault of this call loses: that of its handle or
  // record (null: none). Not called: every device open on a handle then.
  void aim_loss(std::shared_ptr<Device> device)
  {
    loss_aimed_ = true;
    loss_target_ = std::move(device);
  }

  Sim & sim_state() {return s_;}
  std::unique_lock<std::mutex> & lock() {return lock_;}
  void set_args(std::string args) {args_ = std::move(args);}
  void set_token(uintptr_t token) {token_ = token;}

private:
  Sim & s_;
  std::unique_lock<std::mutex> lock_;
  const char * op_;
  uintptr_t token_;
  std::string args_;
  int result_ = MV_ERR_UNKNOWN;
  int delayed_ms_ = 0;    // the delay of this call's fault, once slept
  bool journaled_ = true;
  bool lose_ = false;       // this call's fault loses a device as the call returns
  bool loss_aimed_ = false;
  std::shared_ptr<Device> loss_target_;

  // The handle of this call's token while the SDK is initialised; false with
  // the call's result otherwise.
  bool live_handle(std::shared_ptr<Handle> * out, int * result);

  // After a delay: the handle `h` of this call was not destroyed (and its
  // token even reused) while the call slept. True when it was not.
  bool same_handle_after_delay(const std::shared_ptr<Handle> & h, int * result);

  // A `lose` fault: the call's work is done and journaled; now, with the lock
  // released for a moment, the device goes away as by lose_device(), before
  // the call returns to its caller. A reset() or a new world in that moment
  // takes precedence: a device no longer of the current world is left alone.
  void lose_on_return();

  // The devices a `lose` fault of this call loses.
  std::vector<std::shared_ptr<Device>> loss_targets() const;

  // Waits (bounded) until the loss has been heard by the exception callbacks.
  void wait_loss_heard();
};

}  // namespace camera_sim

#endif  // CALL_HPP_
