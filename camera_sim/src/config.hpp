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

// The simulated world as the YAML file describes it, and its checks.
#ifndef CONFIG_HPP_
#define CONFIG_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera_sim/control.hpp"

namespace camera_sim
{

// How MV_CC_Initialize and MV_CC_Finalize behave (YAML "sdk_init").
enum class SdkInit
{
  kCounted,  // "counted": each initialise needs its finalise; the last one ends the SDK
  kGlobal,   // "global": initialising again changes nothing; one finalise ends the SDK
};

struct WorldConfig
{
  std::vector<DeviceConfig> devices;
  std::vector<Fault> faults;
  SdkInit sdk_init = SdkInit::kCounted;
  std::optional<double> trigger_line_hz;  // YAML "trigger_line: {rate_hz: ...}"
  // YAML "trigger_line: {anchor: system}": the pulses start at whole multiples
  // of the period on the host's system clock, the same in every process of
  // the host (cameras in several containers on one line); "load" (the
  // default): when the world is loaded.
  bool trigger_system_anchor = false;
};

// One GigE camera, "SimCam GigE" at 192.168.1.10, 1280x1024, every format.
WorldConfig default_world();

// Parses YAML text. `origin` names the text in error messages (the file
// name). On failure returns false and sets `error` to "origin:line: problem".
bool parse_world(
  const std::string & text, const std::string & origin, WorldConfig * world,
  std::string * error);

// Reads and parses a file; errors as parse_world, or "path: cannot be read".
bool load_world_file(const std::string & path, WorldConfig * world, std::string * error);

// The problem with a device description, or an empty string when it is good.
std::string check_device(const DeviceConfig & device);

// The entries of PtpStatus (the GenICam standard's), and the index of `name`
// among them (-1: none).
constexpr const char * kPtpStatuses[] = {
  "Initializing", "Faulty", "Disabled", "Listening", "PreMaster", "Master", "Passive",
  "Uncalibrated", "Slave"};
constexpr unsigned kPtpStatusCount = sizeof(kPtpStatuses) / sizeof(kPtpStatuses[0]);
int ptp_status_index(const std::string & name);

// The problem with a trigger line's rate in pulses per second, or an empty
// string when it is good.
std::string check_trigger_rate(double rate_hz);

// "a.b.c.d" to a 32-bit value with `a` in the most significant byte.
bool parse_ipv4(const std::string & text, uint32_t * address);

// True for the operation names of the SDK header (faults may name only those).
bool is_sdk_operation(const std::string & op);

}  // namespace camera_sim

#endif  // CONFIG_HPP_
