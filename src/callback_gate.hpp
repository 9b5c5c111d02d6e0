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


#ifndef CALLBACK_GATE_HPP_
#define CALLBACK_GATE_HPP_

#include <atomic>
#include <memory>

#include "lumo_camera/sdk_records.hpp"

namespace lumo_camera
{

// What the SDK's callbacks reach: the user pointer registered on every handle
// of one camera node. It passes each callback on to the node until it is
// closed, and a closed gate passes nothing on. The node closes it as it goes;
// when the SDK did not confirm that it can no longer call back (a refused
// unregistration, stop or destroy), the gate is kept for the rest of the
// process, so that a late callback finds a closed gate, not freed memory.
// Threads: the SDK's grab and notification threads (on_frame, on_exception)
// and the thread that closes it. No lock: a callback counts itself in, and
// close() waits until the callbacks that were let in are done.
class CallbackGate
{
public:
  using FrameHandler = void (*)(unsigned char * data, sdk::FrameInfo * info, void * target);
  using ExceptionHandler = void (*)(unsigned int type, void * target);

  CallbackGate(FrameHandler frame, ExceptionHandler exception, void * target);
  CallbackGate(const CallbackGate &) = delete;
  CallbackGate & operator=(const CallbackGate &) = delete;

  // The SDK's callbacks; `gate` is the registered user pointer.
  static void on_frame(unsigned char * data, sdk::FrameInfo * info, void * gate);
  static void on_exception(unsigned int type, void * gate);

  // From now on no callback reaches the target; returns once those under
  // way are done. Not from a callback of this gate.
  void close();

  // Keeps a closed gate until the process ends: the SDK may still call it.
  static void keep(std::unique_ptr<CallbackGate> gate);

private:
  const FrameHandler frame_;
  const ExceptionHandler exception_;
  std::atomic<void *> target_;
  std::atomic<int> in_flight_{0};
};

}  // namespace lumo_camera

#endif  // CALLBACK_GATE_HPP_
