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


#include "sdk_calls.hpp"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "builtin_parameters.hpp"
#include "lumo_camera/sdk_records.hpp"

namespace lumo_camera
{

namespace
{

// The SDK is initialised once per process and finalised when its last user
// goes: several camera nodes can share a process (a component container),
// and an SDK that does not count its initialisations would end for all of
// them at the first node's MV_CC_Finalize.
std::mutex & sdk_users_mutex()
{
  static std::mutex mutex;
  return mutex;
}
int sdk_users = 0;  // guarded by sdk_users_mutex()

// The SDK calls that give the camera one built-in parameter, one writer per
// parameter; start-up, recovery and live changes all write through these.
// Each returns the result of the value's write; the frame rate's control is
// enabled first, and that result goes to `enable`. The value can be sent
// (unsendable_builtin).
using BuiltinWriter = int (*)(void * handle, const rclcpp::Parameter & parameter, int * enable);

// The float feature behind each float built-in parameter, or null.
const char * float_key(const std::string & name)
{
  static const std::map<std::string, const char *> keys = {
    {kFrameRate, "AcquisitionFrameRate"}, {kExposureTime, "ExposureTime"}, {kGain, "Gain"},
  };
  const auto key = keys.find(name);
  return key != keys.end() ? key->second : nullptr;
}

// frame_rate, exposure_time and gain; the frame rate's control is enabled
// first.
int write_float(void * handle, const rclcpp::Parameter & parameter, int * enable)
{
  if (parameter.get_name() == kFrameRate) {
    *enable = MV_CC_SetBoolValue(handle, "AcquisitionFrameRateEnable", true);
  }
  return MV_CC_SetFloatValue(
    handle, float_key(parameter.get_name()), static_cast<float>(parameter.as_double()));
}

int write_pixel_format(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetEnumValueByString(handle, "PixelFormat", parameter.as_string().c_str());
}

int write_auto_exposure(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetExposureAutoMode(handle, exposure_auto_mode(parameter.as_bool()));
}

int write_brightness(void * handle, const rclcpp::Parameter & parameter, int *)
{
  return MV_CC_SetBrightness(handle, clamp_brightness(parameter.as_int()));
}

BuiltinWriter writer_of(const std::string & name)
{
  static const std::map<std::string, BuiltinWriter> writers = {
    {kFrameRate, write_float}, {kExposureTime, write_float}, {kGain, write_float},
    {kPixelFormat, write_pixel_format}, {kAutoExposure, write_auto_exposure},
    {kBrightness, write_brightness},
  };
  const auto found = writers.find(name);
  return found != writers.end() ? found->second : nullptr;
}

}  // namespace

int count_sdk_user()
{
  std::lock_guard<std::mutex> lock(sdk_users_mutex());
  if (sdk_users == 0) {
    const int ret = MV_CC_Initialize();
    if (ret != MV_OK) {
      return ret;
    }
  }
  ++sdk_users;
  return MV_OK;
}

void uncount_sdk_user()
{
  std::lock_guard<std::mutex> lock(sdk_users_mutex());
  if (sdk_users > 0 && --sdk_users == 0) {
    MV_CC_Finalize();
  }
}

std::string sdk_library_path()
{
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&MV_CC_GetSDKVersion), &info) != 0 &&
    info.dli_fname != nullptr)
  {
    return info.dli_fname;
  }
  return "unknown location";
}

int write_builtin(void * handle, const rclcpp::Parameter & parameter, int * enable)
{
  const BuiltinWriter write = writer_of(parameter.get_name());
  return write != nullptr ? write(handle, parameter, enable) : kNotABuiltin;
}

int read_builtin(void * handle, const std::string & name, rclcpp::ParameterValue * value)
{
  const char * const key = float_key(name);
  if (key == nullptr) {
    return kNotABuiltin;
  }
  double current = 0.0;
  const int ret = read_float(handle, key, &current);
  if (ret == MV_OK) {
    *value = rclcpp::ParameterValue(current);
  }
  return ret;
}

int read_float(void * handle, const char * key, double * value)
{
  sdk::FloatValue read;
  std::memset(&read, 0, sizeof(read));
  const int ret = MV_CC_GetFloatValue(handle, key, &read);
  *value = static_cast<double>(sdk::float_current(read));
  return ret;
}

int read_int(void * handle, const char * key, int64_t * value)
{
  sdk::IntValue read;
  std::memset(&read, 0, sizeof(read));
  const int ret = MV_CC_GetIntValueEx(handle, key, &read);
  *value = ret == MV_OK ? sdk::int_current(read) : 0;
  return ret;
}

int read_enum_text(void * handle, const char * key, std::string * value)
{
  char text[64] = {};
  const int ret = MV_CC_GetEnumValueByString(handle, key, text, sizeof(text));
  *value = ret == MV_OK ? std::string(text, strnlen(text, sizeof(text))) : std::string();
  return ret;
}

int execute_command(void * handle, const char * key)
{
  return MV_CC_SetCommandValue(handle, key);
}

}  // namespace lumo_camera
