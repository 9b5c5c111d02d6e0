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

// The feature store of a handle: the feature table, the valid ranges (those
// of the region of interest depend on each other and on binning), the
// power-on values, the checks of a write (unknown, wrong type, locked while
// grabbing: PixelFormat and the region), and the rates behind
// ResultingFrameRate. Entered with Sim::mu held by callers of the C
// functions and by the grab threads (sensor_rate, resulting_rate).

#include "features.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "config.hpp"
#include "device_clock.hpp"
#include "devices.hpp"

namespace camera_sim
{
namespace
{

int64_t width_max(const Handle & h)
{
  return static_cast<int64_t>(h.device->config.width) / h.binning_h;
}

int64_t height_max(const Handle & h)
{
  return static_cast<int64_t>(h.device->config.height) / h.binning_v;
}

int64_t round_down(int64_t value, int64_t step)
{
  return value / step * step;
}

// A binning factor changed from `old_factor` to `new_factor`: the size and
// offset along that axis keep the field of view, as cameras do. Both are
// scaled by old / new and rounded down to their step, the size not below its
// minimum, and clamped so that offset + size stays within `max`.
void rescale_axis(
  int64_t * size, int64_t * offset, int64_t old_factor, int64_t new_factor, int64_t max,
  int64_t min_size, int64_t step)
{
  if (old_factor == new_factor) {
    return;
  }
  // The binning range keeps max >= min_size, so the step below it is too.
  *size = std::min(
    std::max(round_down(*size * old_factor / new_factor, step), min_size),
    round_down(max, step));
  *offset = std::min(
    round_down(*offset * old_factor / new_factor, step),
    round_down(max - *size, step));
}

IntRange width_range(const Handle & h)
{
  return {kMinWidth, width_max(h) - h.offset_x, kWidthStep};
}

IntRange height_range(const Handle & h)
{
  return {kMinHeight, height_max(h) - h.offset_y, kHeightStep};
}

IntRange offset_x_range(const Handle & h)
{
  return {0, width_max(h) - h.width, kWidthStep};
}

IntRange offset_y_range(const Handle & h)
{
  return {0, height_max(h) - h.height, kHeightStep};
}

// 1 to 4, less on a sensor too small to keep the smallest region binned.
IntRange binning_h_range(const Handle & h)
{
  return {1, std::clamp<int64_t>(h.device->config.width / kMinWidth, 1, kMaxBinning), 1};
}

IntRange binning_v_range(const Handle & h)
{
  return {1, std::clamp<int64_t>(h.device->config.height / kMinHeight, 1, kMaxBinning), 1};
}

void after_binning_h(Handle & h, int64_t old)
{
  rescale_axis(&h.width, &h.offset_x, old, h.binning_h, width_max(h), kMinWidth, kWidthStep);
}

void after_binning_v(Handle & h, int64_t old)
{
  rescale_axis(
    &h.height, &h.offset_y, old, h.binning_v, height_max(h), kMinHeight,
    kHeightStep);
}

IntRange packet_size_range(const Handle &)
{
  return {576, 9000, 4};
}

IntRange packet_delay_range(const Handle &)
{
  return {0, kMaxPacketDelay, 1};
}

FloatRange frame_rate_range(const Handle & h)
{
  return {kMinFrameRate, static_cast<float>(h.device->config.max_frame_rate)};
}

FloatRange exposure_range(const Handle &)
{
  return {kMinExposureUs, kMaxExposureUs};
}

FloatRange gain_range(const Handle &)
{
  return {0.0f, kMaxGainDb};
}

FloatRange resulting_rate_range(const Handle & h)
{
  return {0.0f, static_cast<float>(h.device->config.max_frame_rate)};
}

Feature int_feature(
  const char * name, unsigned flags, int64_t Handle::* value,
  IntRange (* range)(const Handle &), void (* after)(Handle &, int64_t) = nullptr)
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kInt;
  f.flags = flags;
  f.int_value = value;
  f.int_range = range;
  f.after_int = after;
  return f;
}

Feature float_feature(
  const char * name, unsigned flags, float Handle::* value,
  FloatRange (* range)(const Handle &))
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kFloat;
  f.flags = flags;
  f.float_value = value;
  f.float_range = range;
  return f;
}

Feature bool_feature(const char * name, unsigned flags, bool Handle::* value)
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kBool;
  f.flags = flags;
  f.bool_value = value;
  return f;
}

template<unsigned N>
Feature enum_feature(
  const char * name, unsigned flags, unsigned Handle::* value,
  const char * const (&entries)[N])
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kEnum;
  f.flags = flags;
  f.enum_value = value;
  f.entries = entries;
  f.entry_count = N;
  return f;
}

Feature command_feature(const char * name, unsigned flags)
{
  Feature f{};
  f.name = name;
  f.type = FeatureType::kCommand;
  f.flags = flags;
  return f;
}

int64_t tick_frequency(const Handle & h)
{
  return static_cast<int64_t>(h.device->config.timestamp_tick_hz);
}

IntRange read_only_range(const Handle &)
{
  return {0, INT64_MAX, 1};
}

unsigned ptp_status_of(const Handle & h)
{
  static const unsigned kDisabled = static_cast<unsigned>(ptp_status_index("Disabled"));
  return h.ptp_enable ? h.device->ptp_status : kDisabled;
}

const char * const kTriggerSelectors[] = {"FrameStart"};
const char * const kTriggerModes[] = {"Off", "On"};
const char * const kTriggerSources[] = {"Line0", "Software"};
const char * const kTriggerActivations[] = {"RisingEdge", "FallingEdge"};

Feature computed_int_feature(
  const char * name, unsigned flags, int64_t (* read)(const Handle &))
{
  Feature f = int_feature(name, flags, nullptr, read_only_range);
  f.int_read = read;
  return f;
}

Feature ptp_status_feature()
{
  Feature f{};
  f.name = "PtpStatus";
  f.type = FeatureType::kEnum;
  f.flags = kReadOnly | kNeedsPtp;
  f.entries = kPtpStatuses;
  f.entry_count = kPtpStatusCount;
  f.enum_read = ptp_status_of;
  return f;
}

Feature pixel_format_feature()
{
  Feature f{};
  f.name = "PixelFormat";
  f.type = FeatureType::kEnum;
  f.flags = kLockedWhileGrabbing;
  return f;
}

// The features of every handle (SFNC names) and their number.
const Feature * feature_table(size_t * count)
{
  // Trivially destructible: nothing of it is destroyed at exit.
  static const Feature features[] = {
    float_feature("AcquisitionFrameRate", 0, &Handle::frame_rate, frame_rate_range),
    bool_feature("AcquisitionFrameRateEnable", 0, &Handle::frame_rate_enable),
    float_feature("ExposureTime", 0, &Handle::exposure_us, exposure_range),
    float_feature("Gain", 0, &Handle::gain_db, gain_range),
    float_feature("ResultingFrameRate", kReadOnly, nullptr, resulting_rate_range),
    pixel_format_feature(),
    int_feature("Width", kLockedWhileGrabbing, &Handle::width, width_range),
    int_feature("Height", kLockedWhileGrabbing, &Handle::height, height_range),
    int_feature("OffsetX", kLockedWhileGrabbing, &Handle::offset_x, offset_x_range),
    int_feature("OffsetY", kLockedWhileGrabbing, &Handle::offset_y, offset_y_range),
    int_feature(
      "BinningHorizontal", kLockedWhileGrabbing, &Handle::binning_h, binning_h_range,
      after_binning_h),
    int_feature(
      "BinningVertical", kLockedWhileGrabbing, &Handle::binning_v, binning_v_range,
      after_binning_v),
    bool_feature("ReverseX", kLockedWhileGrabbing, &Handle::reverse_x),
    bool_feature("ReverseY", kLockedWhileGrabbing, &Handle::reverse_y),
    enum_feature("TriggerSelector", 0, &Handle::trigger_selector, kTriggerSelectors),
    enum_feature("TriggerMode", 0, &Handle::trigger_mode, kTriggerModes),
    enum_feature("TriggerSource", 0, &Handle::trigger_source, kTriggerSources),
    enum_feature("TriggerActivation", 0, &Handle::trigger_activation, kTriggerActivations),
    int_feature(
      "GevSCPSPacketSize", kLockedWhileGrabbing | kGigeOnly, &Handle::packet_size,
      packet_size_range),
    int_feature("GevSCPD", kGigeOnly, &Handle::packet_delay, packet_delay_range),
    // The device clock (device_clock.cpp).
    computed_int_feature(
      "GevTimestampTickFrequency", kReadOnly | kGigeOnly | kNeedsTickFrequency,
      tick_frequency),
    command_feature("TimestampLatch", kNeedsLatch),
    int_feature(
      "TimestampLatchValue", kReadOnly | kNeedsLatch, &Handle::latch_value, read_only_range),
    command_feature("GevTimestampControlLatch", kGigeOnly | kNeedsGevLatch),
    int_feature(
      "GevTimestampValue", kReadOnly | kGigeOnly | kNeedsGevLatch, &Handle::latch_value,
      read_only_range),
    bool_feature("PtpEnable", kNeedsPtp, &Handle::ptp_enable),
    ptp_status_feature(),
  };
  *count = std::size(features);
  return features;
}

}  // namespace

// Frames per second the sensor can make at its exposure.
double sensor_rate(const Handle & h)
{
  return std::min(h.device->config.max_frame_rate, 1e6 / static_cast<double>(h.exposure_us));
}

// The free-running rate: the sensor's, limited by AcquisitionFrameRate when
// enabled.
double resulting_rate(const Handle & h)
{
  double rate = sensor_rate(h);
  if (h.frame_rate_enable) {
    rate = std::min(rate, static_cast<double>(h.frame_rate));
  }
  return rate;
}

void reset_features(Handle & h)
{
  const Device & d = *h.device;
  h.frame_rate = static_cast<float>(d.config.max_frame_rate);
  h.frame_rate_enable = false;
  h.exposure_us = kDefaultExposureUs;
  h.gain_db = 0.0f;
  h.trigger_selector = kTriggerFrameStart;
  h.trigger_mode = 1;
  h.trigger_source = kTriggerLine0;
  h.trigger_activation = 0;
  h.packet_size = kDefaultPacketSize;
  h.packet_delay = 0;
  h.pixel_format = d.formats.front();
  h.exposure_auto = MV_EXPOSURE_AUTO_OFF;
  h.brightness = kDefaultBrightness;
  h.image_nodes = kDefaultImageNodes;
  h.width = d.config.width;
  h.height = d.config.height;
  h.offset_x = 0;
  h.offset_y = 0;
  h.binning_h = 1;
  h.binning_v = 1;
  h.reverse_x = false;
  h.reverse_y = false;
  h.ptp_enable = false;
  h.latch_value = 0;
}

const Feature * find_feature(const char * name)
{
  size_t count = 0;
  const Feature * const features = feature_table(&count);
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(features[i].name, name) == 0) {
      return &features[i];
    }
  }
  return nullptr;
}

const Feature * present_feature(const Handle & h, const char * key)
{
  const Feature * f = find_feature(key);
  if (f == nullptr) {
    return nullptr;
  }
  const DeviceConfig & d = h.device->config;
  if (((f->flags & kGigeOnly) != 0 && !is_gige(*h.device)) ||
    ((f->flags & kNeedsLatch) != 0 && (!d.timestamp_latch || d.gev_timestamp_latch)) ||
    ((f->flags & kNeedsGevLatch) != 0 && (!d.timestamp_latch || !d.gev_timestamp_latch)) ||
    ((f->flags & kNeedsPtp) != 0 && !d.ptp) ||
    ((f->flags & kNeedsTickFrequency) != 0 && d.timestamp_tick_hz == 0))
  {
    return nullptr;
  }
  return f;
}

int64_t int_value_of(const Handle & h, const Feature & f)
{
  return f.int_value != nullptr ? h.*(f.int_value) : f.int_read(h);
}

void execute_command_locked(Handle & h, const Feature & f)
{
  if (std::strcmp(f.name, "TimestampLatch") == 0 ||
    std::strcmp(f.name, "GevTimestampControlLatch") == 0)
  {
    const Clock::time_point now = Clock::now();
    h.latch_value = static_cast<int64_t>(device_ticks(h, now, system_ns_of(sim(), now)));
  }
}

int writable_locked(const Handle & h, const char * key, FeatureType type, const Feature ** out)
{
  const Feature * f = present_feature(h, key);
  if (f == nullptr || (f->flags & kReadOnly) != 0) {
    return MV_ERR_NOT_SUPPORTED;
  }
  if (f->type != type) {
    return MV_ERR_TYPE;
  }
  if ((f->flags & kLockedWhileGrabbing) != 0 && h.session) {
    return MV_ERR_FEATURE_LOCKED;
  }
  *out = f;
  return MV_OK;
}

// The region of the sensor the next grab shows.
Window window_of(const Handle & h)
{
  Window w;
  w.sensor_width = h.device->config.width;
  w.sensor_height = h.device->config.height;
  w.width = static_cast<uint32_t>(h.width);
  w.height = static_cast<uint32_t>(h.height);
  w.offset_x = static_cast<uint32_t>(h.offset_x);
  w.offset_y = static_cast<uint32_t>(h.offset_y);
  w.binning_x = static_cast<uint32_t>(h.binning_h);
  w.binning_y = static_cast<uint32_t>(h.binning_v);
  w.reverse_x = h.reverse_x;
  w.reverse_y = h.reverse_y;
  return w;
}

void wake_grab(Handle & h)
{
  if (h.session) {
    h.session->wake.notify_all();
  }
}

bool in_range(float v, float lo, float hi)
{
  return std::isfinite(v) && v >= lo && v <= hi;
}

std::string key_text(const char * key)
{
  return key ? key : "(null)";
}

// PixelFormat, known writable: one of the device's formats.
int set_pixel_format_locked(Handle & h, const PixelFormat * f)
{
  const auto & formats = h.device->formats;
  if (f == nullptr || std::find(formats.begin(), formats.end(), f) == formats.end()) {
    return MV_ERR_PARAMETER;
  }
  h.pixel_format = f;
  return MV_OK;
}

}  // namespace camera_sim
