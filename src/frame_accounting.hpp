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

// What the frame callback keeps from one frame to the next: the frames the
// camera lost (gaps in its frame numbers), the frames published shorter than
// delivered, and when to warn about a pixel format. Only the SDK's grab
// thread writes; the counters are atomics because the executor reads them.
#ifndef FRAME_ACCOUNTING_HPP_
#define FRAME_ACCOUNTING_HPP_

#include <atomic>
#include <cstdint>

namespace lumo_camera
{

class FrameAccounting
{
public:
  // The camera's number of a delivered frame. Numbers skipped since the
  // previous frame are frames that the camera or the SDK lost. A number that
  // does not move forward (the count starts again when grabbing restarts or
  // the camera is reopened) starts a new count and loses nothing.
  void frame_number(uint32_t number)
  {
    const uint32_t last = last_number_.load(std::memory_order_relaxed);
    last_number_.store(number, std::memory_order_relaxed);
    if (!number_known_.exchange(true, std::memory_order_relaxed)) {
      return;
    }
    // Unsigned difference: a count that wraps past 2^32 still moves forward.
    const uint32_t step = number - last;
    if (step == 0 || step > kMaxForwardStep) {
      return;
    }
    if (step > 1) {
      lost_total_.fetch_add(step - 1, std::memory_order_relaxed);
      lost_window_.fetch_add(step - 1, std::memory_order_relaxed);
    }
  }

  // Frames lost since start-up, and since the previous call of take_lost().
  uint64_t lost_total() const {return lost_total_.load(std::memory_order_relaxed);}
  uint64_t take_lost() {return lost_window_.exchange(0, std::memory_order_relaxed);}

  // A frame longer than its rows, published without its trailing bytes.
  void frame_trimmed() {trimmed_.fetch_add(1, std::memory_order_relaxed);}
  uint64_t trimmed() const {return trimmed_.load(std::memory_order_relaxed);}

  // Whether this frame's pixel type differs from the previous frame's (true
  // for the first frame).
  bool pixel_type_changed(int64_t pixel_type)
  {
    const bool known = pixel_type_known_.exchange(true, std::memory_order_relaxed);
    const int64_t previous = pixel_type_.exchange(pixel_type, std::memory_order_relaxed);
    return !known || previous != pixel_type;
  }

  // A frame of a pixel type outside the table, at `now_ns` (steady clock).
  // Returns how many such frames came since the last warning, this one
  // included, when a warning is due (the first, then at most one a second);
  // 0 otherwise.
  uint64_t unknown_pixel_type(int64_t now_ns)
  {
    const uint64_t count = unknown_since_warning_.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t last = unknown_warned_ns_.load(std::memory_order_relaxed);
    if (unknown_warned_.load(std::memory_order_relaxed) && now_ns - last < kWarningPeriodNs) {
      return 0;
    }
    unknown_warned_.store(true, std::memory_order_relaxed);
    unknown_warned_ns_.store(now_ns, std::memory_order_relaxed);
    unknown_since_warning_.store(0, std::memory_order_relaxed);
    return count;
  }

private:
  // A forward step longer than this is taken for a count that started again.
  static constexpr uint32_t kMaxForwardStep = 1u << 31;
  static constexpr int64_t kWarningPeriodNs = 1000000000;

  std::atomic<bool> number_known_{false};
  std::atomic<uint32_t> last_number_{0};
  std::atomic<uint64_t> lost_total_{0};
  std::atomic<uint64_t> lost_window_{0};
  std::atomic<uint64_t> trimmed_{0};
  std::atomic<bool> pixel_type_known_{false};
  std::atomic<int64_t> pixel_type_{0};
  std::atomic<uint64_t> unknown_since_warning_{0};
  std::atomic<int64_t> unknown_warned_ns_{0};
  std::atomic<bool> unknown_warned_{false};
};

}  // namespace lumo_camera

#endif  // FRAME_ACCOUNTING_HPP_
