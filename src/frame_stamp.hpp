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

#ifndef FRAME_STAMP_HPP_
#define FRAME_STAMP_HPP_

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/rclcpp.hpp"

namespace lumo_camera
{

class CameraSession;

// What a frame's stamp says ("timestamp_source").
enum class StampSource
{
  kHost,    // the node's clock when the frame arrived
  kCamera,  // the camera's clock at the exposure, mapped onto the node's clock
  kPtp,     // the camera's clock as PTP time (TAI) less the TAI-UTC offset
};

// The source named `text` ("host", "camera", "ptp"); false for another name.
bool parse_stamp_source(const std::string & text, StampSource * source);
const char * stamp_source_name(StampSource source);

// What the diagnostics show of the stamps.
struct StampStatus
{
  std::string source;      // the parameter
  std::string stamped_as;  // what the stamps are now, and why when not what was asked
  double offset_s = 0.0;   // node clock minus device clock at the last measurement
  double drift_ppm = 0.0;  // how much faster the camera's clock runs than the node's
  std::string ptp_state;   // the camera's PtpStatus ("" when not read)
  uint64_t restarts = 0;   // times the mapping started again (clock jumps, new connections)
};

// The stamp of every image. With "host" it is the node's clock when the frame
// arrived. With "camera" it is the frame's device timestamp (ticks of the
// camera's tick frequency) mapped onto the node's clock: a line fitted through
// the last measurements of (device time, node time), so that it follows the
// device clock's drift. A measurement latches the camera's clock
// (TimestampLatch, or GevTimestampControlLatch) between two readings of the
// node's clock, the tightest of a few, every few seconds; a camera that cannot
// latch is measured by the lowest lag between device time and arrival over each
// window of frames, and its stamps are then late by at least its shortest
// transfer. Changes of the mapping reach the stamps slewed (at most kSlewPpm of
// each interval), so their intervals stay the camera's own; stamps are
// monotonic and never later than the arrival. A device clock that jumps (a
// frame or a latch far from the mapping) or a new connection (a new handle)
// starts the mapping again, logged once each time. With "ptp" the device
// timestamp is TAI, used as it is (less the TAI-UTC offset) while the camera
// reports a synchronised PtpStatus (Master or Slave); meanwhile the frames are
// stamped as "camera".
//
// Threads: the grab thread (stamp), the executor (measure, status, through
// the camera session's read path, never under this part's lock), the
// loader (check_camera). mutex_ guards the mapping; it is held only to copy
// or update it, never across an SDK call, so a frame never waits for the
// camera.
class FrameStamp
{
public:
  FrameStamp(const rclcpp::Logger & logger, StampSource source, double tai_utc_offset_s);

  StampSource source() const {return source_;}

  // The stamp (node clock, ns) of a frame that arrived at `arrival_ns`.
  // Never throws.
  int64_t stamp(const sdk::FrameInfo & info, int64_t arrival_ns) noexcept;

  // Measures the device clock of the streaming camera when a measurement is
  // due (executor; call it often: it does nothing until one is due).
  void measure(CameraSession & session, rclcpp::Clock & clock);

  // Start-up, with the camera streaming: why the camera cannot give the
  // stamps asked for (no tick frequency; "ptp" on a camera without PTP), or
  // "" when it can or no camera streams.
  std::string check_camera(CameraSession & session);

  StampStatus status() const;

  // How fast a change of the mapping reaches the stamps, in ppm of each
  // interval; a bigger change than kReseedNs is taken at once.
  static constexpr double kSlewPpm = 50.0;
  static constexpr int64_t kReseedNs = 2000000;

private:
  struct Sample
  {
    long double device_ns;
    long double host_ns;
    long double width_ns;  // of the latch (0: a lowest lag)
  };
  // Under mutex_.
  void restart_locked();
  void add_sample_locked(const Sample & sample, bool from_latch, int64_t width_ns);
  void fit_locked();
  long double mapped_locked(long double device_ns) const;
  int64_t camera_stamp_locked(long double device_ns, int64_t arrival_ns);
  // `stamp`, raised past the last one if need be, remembered as the previous
  // frame's with its device time and arrival; `settled`: taken from a
  // settled mapping, so that the next may be slewed from it.
  int64_t remember_locked(int64_t stamp, long double device_ns, int64_t arrival_ns, bool settled);
  void lowest_lag_locked(long double device_ns, int64_t arrival_ns);

  const rclcpp::Logger logger_;
  const StampSource source_;
  const int64_t tai_utc_offset_ns_;

  mutable std::mutex mutex_;
  // The connection measured: the session's handle number, its ticks per
  // second (0: unknown), whether it latches.
  uint64_t handle_number_ = 0;
  double tick_hz_ = 0.0;
  bool latches_ = true;
  int latch_names_ = 0;  // kLatchNames: the standard's, or older GigE cameras'
  bool no_tick_logged_ = false;
  std::deque<Sample> samples_;
  // The fit: node time = ref_host_ + intercept_ + (device - ref_device_) * (1 + drift_).
  long double ref_device_ = 0.0L;
  long double ref_host_ = 0.0L;
  long double intercept_ = 0.0L;
  long double drift_ = 0.0L;
  bool mapped_ = false;
  // Lowest lag over the current window: the device time of its frame, and
  // the arrival minus the device time.
  bool window_open_ = false;
  long double window_start_ = 0.0L;
  long double window_device_ = 0.0L;
  long double window_lag_ = 0.0L;
  // The previous frame: device time, arrival and stamp; whether its stamp
  // came from a settled mapping (then this one follows it slewed).
  bool has_previous_ = false;
  long double previous_device_ = 0.0L;
  int64_t previous_arrival_ = 0;
  int64_t previous_stamp_ = 0;
  bool previous_settled_ = false;
  int64_t last_stamp_ = INT64_MIN;  // across restarts: no stamp goes back
  uint64_t restarts_ = 0;
  bool no_timestamp_logged_ = false;
  std::string ptp_state_;
  bool ptp_locked_ = false;
  // When the next measurement is due (node clock, ns); 0: at once.
  int64_t next_measure_ns_ = 0;
};

}  // namespace lumo_camera

#endif  // FRAME_STAMP_HPP_
