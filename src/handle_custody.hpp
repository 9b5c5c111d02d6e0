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


// Who may use the camera's handle: the node's callbacks (start-up, live
// changes, the rate monitor, unload), or the reconnection worker while it
// opens and configures a new handle; and the live changes that arrive while
// the worker configures, which it applies once the camera streams. No lock of
// its own: it is guarded by the camera session's handle lock
// (CameraSession::lock_handle), so that a live set and the end of a recovery
// see it change at once with the handle.
#ifndef HANDLE_CUSTODY_HPP_
#define HANDLE_CUSTODY_HPP_

#include <cstddef>
#include <vector>

#include "rclcpp/parameter.hpp"

namespace lumo_camera
{

class HandleCustody
{
public:
  enum class Phase
  {
    kNone,          // the handle is free for the node's callbacks
    kOpening,       // the worker owns it and has not read the parameters yet
    kConfiguring,   // the worker owns it and configures it from what it read
  };

  Phase phase() const {return phase_;}
  bool worker_owns() const {return phase_ != Phase::kNone;}
  void set_phase(Phase phase) {phase_ = phase;}

  // A change accepted while the worker configures, in arrival order.
  void queue(const rclcpp::Parameter & change) {queued_.push_back(change);}
  size_t queued() const {return queued_.size();}
  // Forgets the changes queued after the first `count` (those of a refused set).
  void keep_queued(size_t count) {queued_.resize(count);}
  std::vector<rclcpp::Parameter> take_queued()
  {
    std::vector<rclcpp::Parameter> changes;
    changes.swap(queued_);
    return changes;
  }

  // Ends the worker's ownership. Queued changes are stored parameters by
  // now: the next pass reads them.
  void release()
  {
    phase_ = Phase::kNone;
    queued_.clear();
  }

private:
  Phase phase_ = Phase::kNone;
  std::vector<rclcpp::Parameter> queued_;
};

}  // namespace lumo_camera

#endif  // HANDLE_CUSTODY_HPP_
