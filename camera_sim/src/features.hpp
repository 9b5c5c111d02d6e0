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

// The features of a handle: the table of their names, types and ranges (the
// ranges of the region of interest depend on each other and on binning),
// their power-on values, which of them are locked while grabbing
// (PixelFormat among them), and the computed ResultingFrameRate. Entered
// with Sim::mu held by callers of the C functions and by the grab threads
// (the rate the sensor runs at).
#ifndef FEATURES_HPP_
#define FEATURES_HPP_

#include <cstdint>
#include <string>

#include "sim_state.hpp"

namespace camera_sim
{

// The type of a feature decides the calls that write it.
enum class FeatureType { kInt, kFloat, kBool, kEnum, kCommand };

// Feature flags.
constexpr unsigned kLockedWhileGrabbing = 1u;
constexpr unsigned kGigeOnly = 2u;  // absent on USB3 devices
constexpr unsigned kReadOnly = 4u;  // no call writes it
constexpr unsigned kNeedsLatch = 8u;  // only on a device with timestamp_latch
constexpr unsigned kNeedsPtp = 16u;   // only on a device with ptp
constexpr unsigned kNeedsTickFrequency = 32u;  // only where timestamp_tick_hz is not 0
constexpr unsigned kNeedsGevLatch = 64u;  // only with timestamp_latch and gev_timestamp_latch

struct IntRange
{
  int64_t min;
  int64_t max;
  int64_t step;  // valid values are min + k * step
};

struct FloatRange
{
  float min;
  float max;
};

// One feature of a handle: name, type, flags, where its value lives and its
// valid values, which may depend on other features. Only the members of its
// type are set.
struct Feature
{
  const char * name;
  FeatureType type;
  unsigned flags;
  int64_t Handle::* int_value;  // null: computed by int_read
  int64_t (* int_read)(const Handle &);
  IntRange (* int_range)(const Handle &);
  void (* after_int)(Handle &, int64_t old);  // optional: runs after a write
  float Handle::* float_value;  // null: computed (ResultingFrameRate)
  FloatRange (* float_range)(const Handle &);
  bool Handle::* bool_value;
  unsigned Handle::* enum_value;  // null (but for PixelFormat): computed by enum_read
  unsigned (* enum_read)(const Handle &);
  const char * const * entries;  // numbered by index; null for PixelFormat (the device's)
  unsigned entry_count;
};

// Frames per second the sensor can make at its exposure.
double sensor_rate(const Handle & h);

// The free-running rate: the sensor's, limited by AcquisitionFrameRate when
// enabled (ResultingFrameRate).
double resulting_rate(const Handle & h);

// Sets the features of `h` to their power-on values.
void reset_features(Handle & h);

// The feature named `name` (SFNC names), null when there is none.
const Feature * find_feature(const char * name);

// The feature named `key` as it exists on `h`'s device: null when there is
// none, or it is absent on this device (transport, latch, PTP, tick
// frequency).
const Feature * present_feature(const Handle & h, const char * key);

// The current value of an integer feature.
int64_t int_value_of(const Handle & h, const Feature & f);

// Executes a command feature (TimestampLatch).
void execute_command_locked(Handle & h, const Feature & f);

// Whether a call that writes features of `type` may write `key` now: MV_OK
// with the feature in `*out`, or the call's result. Checked in this order:
// unknown (or absent on this transport, or read-only), of another type,
// locked while grabbing.
int writable_locked(const Handle & h, const char * key, FeatureType type, const Feature ** out);

// The region of the sensor the next grab shows.
Window window_of(const Handle & h);

// Wakes the grab thread of `h` (if grabbing) to follow changed settings.
void wake_grab(Handle & h);

bool in_range(float v, float lo, float hi);

// A key or value of a call as the journal shows it.
std::string key_text(const char * key);

// PixelFormat, known writable: one of the device's formats.
int set_pixel_format_locked(Handle & h, const PixelFormat * f);

}  // namespace camera_sim

#endif  // FEATURES_HPP_
