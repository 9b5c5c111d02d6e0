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


// The SDK calls that are the same for every camera session: the process's
// count of SDK users (initialised by the first, finalised by the last), the
// path of the SDK library loaded, and the one writer of each built-in
// parameter. Any thread: the count has its own lock.
#ifndef SDK_CALLS_HPP_
#define SDK_CALLS_HPP_

#include <cstdint>
#include <string>

#include "rclcpp/parameter.hpp"

namespace lumo_camera
{

// Counts a user of the SDK, initialising it for the first. Returns the
// result of the SDK's initialisation (success when it is up already); a
// failed initialisation is not counted.
int count_sdk_user();
// Ends a user's use of the SDK; the last one finalises it.
void uncount_sdk_user();

// Path of the camera SDK library this process loaded, for the start-up log.
std::string sdk_library_path();

// write_builtin's answer for a name that is no built-in parameter (the top
// bit set, as the SDK's error codes have it, so that it is never success).
constexpr int kNotABuiltin = -1;

// Gives the camera on `handle` one built-in parameter, whose value can be
// sent (unsendable_builtin). Returns the result of the value's write; the
// frame rate's control is enabled first, and that result goes to `enable`.
int write_builtin(void * handle, const rclcpp::Parameter & parameter, int * enable);

// Reads what the camera on `handle` holds of a built-in parameter into
// `value`, where the camera can be asked (the float ones: frame_rate,
// exposure_time, gain). Returns the SDK's result; kNotABuiltin for a
// parameter that cannot be read.
int read_builtin(void * handle, const std::string & name, rclcpp::ParameterValue * value);

// Reads the current value of float feature `key` ("ResultingFrameRate") into
// `value` (0 when the read fails); returns the SDK's result.
int read_float(void * handle, const char * key, double * value);
// Reads the current value of integer feature `key` into `value` (0 when the
// read fails); returns the SDK's result.
int read_int(void * handle, const char * key, int64_t * value);
// Reads the symbolic name of enumeration `key`'s current entry ("Slave")
// into `value` (empty when the read fails); returns the SDK's result.
int read_enum_text(void * handle, const char * key, std::string * value);
// Executes command feature `key` ("TimestampLatch"); returns the SDK's result.
int execute_command(void * handle, const char * key);

}  // namespace lumo_camera

#endif  // SDK_CALLS_HPP_
