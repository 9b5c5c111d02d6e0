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


#include "callback_gate.hpp"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lumo_camera
{

CallbackGate::CallbackGate(FrameHandler frame, ExceptionHandler exception, void * target)
: frame_(frame), exception_(exception), target_(target)
{
}

// A callback counts itself in before it reads the target, and close() clears
// the target before it reads the count (both sequentially consistent): a
// callback either is counted when close() looks, and close() waits for it,
// or reads the cleared target and passes nothing on.
void CallbackGate::on_frame(unsigned char * data, sdk::FrameInfo * info, void * gate)
{
  if (gate == nullptr) {
    return;
  }
  auto * self = static_cast<CallbackGate *>(gate);
  self->in_flight_.fetch_add(1);
  if (void * const target = self->target_.load()) {
    self->frame_(data, info, target);
  }
  self->in_flight_.fetch_sub(1);
}

void CallbackGate::on_exception(unsigned int type, void * gate)
{
  if (gate == nullptr) {
    return;
  }
  auto * self = static_cast<CallbackGate *>(gate);
  self->in_flight_.fetch_add(1);
  if (void * const target = self->target_.load()) {
    self->exception_(type, target);
  }
  self->in_flight_.fetch_sub(1);
}

void CallbackGate::close()
{
  target_.store(nullptr);
  while (in_flight_.load() != 0) {
    std::this_thread::yield();
  }
}

void CallbackGate::keep(std::unique_ptr<CallbackGate> gate)
{
  // Reachable until the process ends, so that a leak checker does not take
  // what is kept on purpose for a leak.
  // Never destroyed either: a callback may come while the process exits.
  static std::mutex * const mutex = new std::mutex;
  static auto * const kept = new std::vector<std::unique_ptr<CallbackGate>>;
  std::lock_guard<std::mutex> lock(*mutex);
  kept->push_back(std::move(gate));
}

}  // namespace lumo_camera
