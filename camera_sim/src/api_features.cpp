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

// The C functions of MvCameraControl.h that read and write features: the
// typed setters and getters, the packet size, exposure auto, brightness and
// the number of image buffers. A thin layer: each checks the call through a
// Call and the feature store (features.cpp) decides what may be written.
// Entered by the user's threads and by callbacks calling back in.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "MvCameraControl.h"
#include "call.hpp"
#include "devices.hpp"
#include "features.hpp"
#include "sim_state.hpp"

using camera_sim::Call;
using camera_sim::Handle;

namespace
{

constexpr int kOptimalPacketSize = 8164;

// The checks of a call that writes the feature `key` of `type`, in this
// order: the device open, the call's arguments given (`given`), the feature
// writable now. True with the handle and the feature; false with the call's
// result.
bool writable_feature(
  Call & call, const char * key, bool given, camera_sim::FeatureType type,
  std::shared_ptr<Handle> * h, const camera_sim::Feature ** f, int * r)
{
  if (!call.open_prologue(h, r)) {
    return false;
  }
  if (!given) {
    *r = MV_ERR_PARAMETER;
    return false;
  }
  *r = camera_sim::writable_locked(**h, key, type, f);
  return *r == MV_OK;
}

// The checks of a call that reads the feature `key` of `type`, in this
// order: the device open, the call's arguments given (`given`), the feature
// present, of that type. True with the handle and the feature; false with
// the call's result.
bool readable_feature(
  Call & call, const char * key, bool given, camera_sim::FeatureType type,
  std::shared_ptr<Handle> * h, const camera_sim::Feature ** f, int * r)
{
  if (!call.open_prologue(h, r)) {
    return false;
  }
  if (!given) {
    *r = MV_ERR_PARAMETER;
    return false;
  }
  *f = camera_sim::present_feature(**h, key);
  if (*f == nullptr) {
    *r = MV_ERR_NOT_SUPPORTED;
    return false;
  }
  if ((*f)->type != type) {
    *r = MV_ERR_TYPE;
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int MV_CC_GetOptimalPacketSize(void * handle)
{
  Call call("MV_CC_GetOptimalPacketSize", handle);
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (!camera_sim::is_gige(*h->device)) {
    return call.done(MV_ERR_NOT_SUPPORTED);
  }
  return call.done(kOptimalPacketSize);
}

int MV_CC_SetIntValueEx(void * handle, const char * key, int64_t value)
{
  Call call("MV_CC_SetIntValueEx", handle);
  call.set_args(camera_sim::key_text(key) + "=" + std::to_string(value));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr;
  if (!writable_feature(call, key, given, camera_sim::FeatureType::kInt, &h, &f, &r)) {
    return call.done(r);
  }
  const camera_sim::IntRange range = f->int_range(*h);
  if (value < range.min || value > range.max || (value - range.min) % range.step != 0) {
    return call.done(MV_ERR_PARAMETER);
  }
  const int64_t old = (*h).*(f->int_value);
  (*h).*(f->int_value) = value;
  if (f->after_int != nullptr) {
    f->after_int(*h, old);
  }
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

// Enumerations by number: PixelFormat by its pixel-type code, the others by
// the index of their entry.
int MV_CC_SetEnumValue(void * handle, const char * key, unsigned int value)
{
  Call call("MV_CC_SetEnumValue", handle);
  call.set_args(camera_sim::key_text(key) + "=" + std::to_string(value));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr;
  if (!writable_feature(call, key, given, camera_sim::FeatureType::kEnum, &h, &f, &r)) {
    return call.done(r);
  }
  if (f->entries == nullptr) {
    return call.done(
      camera_sim::set_pixel_format_locked(
        *h,
        camera_sim::find_pixel_format(static_cast<MvGvspPixelType>(value))));
  }
  if (value >= f->entry_count) {
    return call.done(MV_ERR_PARAMETER);
  }
  (*h).*(f->enum_value) = value;
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

int MV_CC_SetEnumValueByString(void * handle, const char * key, const char * value)
{
  Call call("MV_CC_SetEnumValueByString", handle);
  call.set_args(camera_sim::key_text(key) + "=" + camera_sim::key_text(value));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr && value != nullptr;
  if (!writable_feature(call, key, given, camera_sim::FeatureType::kEnum, &h, &f, &r)) {
    return call.done(r);
  }
  if (f->entries == nullptr) {
    return call.done(
      camera_sim::set_pixel_format_locked(
        *h,
        camera_sim::find_pixel_format(std::string(value))));
  }
  for (unsigned i = 0; i < f->entry_count; ++i) {
    if (std::strcmp(f->entries[i], value) == 0) {
      (*h).*(f->enum_value) = i;
      camera_sim::wake_grab(*h);
      return call.done(MV_OK);
    }
  }
  return call.done(MV_ERR_PARAMETER);
}

int MV_CC_SetBoolValue(void * handle, const char * key, bool value)
{
  Call call("MV_CC_SetBoolValue", handle);
  call.set_args(camera_sim::key_text(key) + "=" + (value ? "true" : "false"));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr;
  if (!writable_feature(call, key, given, camera_sim::FeatureType::kBool, &h, &f, &r)) {
    return call.done(r);
  }
  (*h).*(f->bool_value) = value;
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

int MV_CC_SetFloatValue(void * handle, const char * key, float value)
{
  Call call("MV_CC_SetFloatValue", handle);
  call.set_args(camera_sim::key_text(key) + "=" + camera_sim::format("%.3f", value));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr;
  if (!writable_feature(call, key, given, camera_sim::FeatureType::kFloat, &h, &f, &r)) {
    return call.done(r);
  }
  const camera_sim::FloatRange range = f->float_range(*h);
  if (!camera_sim::in_range(value, range.min, range.max)) {
    return call.done(MV_ERR_PARAMETER);
  }
  (*h).*(f->float_value) = value;
  camera_sim::wake_grab(*h);
  return call.done(MV_OK);
}

int MV_CC_GetFloatValue(void * handle, const char * key, MV_FLOAT_VALUE * value)
{
  Call call("MV_CC_GetFloatValue", handle);
  call.set_args(camera_sim::key_text(key));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr && value != nullptr;
  if (!readable_feature(call, key, given, camera_sim::FeatureType::kFloat, &h, &f, &r)) {
    return call.done(r);
  }
  const camera_sim::FloatRange range = f->float_range(*h);
  const float current = f->float_value != nullptr ? (*h).*(f->float_value) :
    static_cast<float>(camera_sim::resulting_rate(*h));
  value->current = current;
  value->max = range.max;
  value->min = range.min;
  call.set_args(camera_sim::key_text(key) + camera_sim::format("=%.3f", current));
  return call.done(MV_OK);
}

int MV_CC_GetIntValueEx(void * handle, const char * key, MV_INT_VALUE_EX * value)
{
  Call call("MV_CC_GetIntValueEx", handle);
  call.set_args(camera_sim::key_text(key));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr && value != nullptr;
  if (!readable_feature(call, key, given, camera_sim::FeatureType::kInt, &h, &f, &r)) {
    return call.done(r);
  }
  const camera_sim::IntRange range = f->int_range(*h);
  const int64_t current = camera_sim::int_value_of(*h, *f);
  value->current = current;
  value->max = range.max;
  value->min = range.min;
  value->inc = range.step;
  call.set_args(camera_sim::key_text(key) + "=" + std::to_string(current));
  return call.done(MV_OK);
}

int MV_CC_GetEnumValueByString(void * handle, const char * key, char * value, unsigned int size)
{
  Call call("MV_CC_GetEnumValueByString", handle);
  call.set_args(camera_sim::key_text(key));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr && value != nullptr;
  if (!readable_feature(call, key, given, camera_sim::FeatureType::kEnum, &h, &f, &r)) {
    return call.done(r);
  }
  std::string current;
  if (f->entries == nullptr) {
    current = h->pixel_format->name;
  } else {
    const unsigned index = f->enum_value != nullptr ? (*h).*(f->enum_value) : f->enum_read(*h);
    current = f->entries[index];
  }
  if (current.size() + 1 > size) {
    return call.done(MV_ERR_PARAMETER);
  }
  std::memcpy(value, current.c_str(), current.size() + 1);
  call.set_args(camera_sim::key_text(key) + "=" + current);
  return call.done(MV_OK);
}

int MV_CC_SetCommandValue(void * handle, const char * key)
{
  Call call("MV_CC_SetCommandValue", handle);
  call.set_args(camera_sim::key_text(key));
  std::shared_ptr<Handle> h;
  const camera_sim::Feature * f = nullptr;
  int r = MV_OK;
  const bool given = key != nullptr;
  if (!writable_feature(call, key, given, camera_sim::FeatureType::kCommand, &h, &f, &r)) {
    return call.done(r);
  }
  camera_sim::execute_command_locked(*h, *f);
  return call.done(MV_OK);
}

int MV_CC_SetExposureAutoMode(void * handle, unsigned int mode)
{
  Call call("MV_CC_SetExposureAutoMode", handle);
  call.set_args(camera_sim::format("mode=%u", mode));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (mode > MV_EXPOSURE_AUTO_CONTINUOUS) {
    return call.done(MV_ERR_PARAMETER);
  }
  h->exposure_auto = mode;
  return call.done(MV_OK);
}

int MV_CC_SetBrightness(void * handle, unsigned int brightness)
{
  Call call("MV_CC_SetBrightness", handle);
  call.set_args(camera_sim::format("brightness=%u", brightness));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (brightness > 255) {
    return call.done(MV_ERR_PARAMETER);
  }
  h->brightness = brightness;
  return call.done(MV_OK);
}

int MV_CC_SetImageNodeNum(void * handle, unsigned int num)
{
  Call call("MV_CC_SetImageNodeNum", handle);
  call.set_args(camera_sim::format("num=%u", num));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (num < 1 || num > camera_sim::kMaxImageNodes) {
    return call.done(MV_ERR_PARAMETER);
  }
  h->image_nodes = num;  // used from the next start of grabbing
  return call.done(MV_OK);
}

}  // extern "C"
