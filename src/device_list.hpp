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


// The SDK's device list as the camera session reads it: which entry to
// open, what each entry is, and how start-up and recovery log the list.
// Pure functions over the SDK's records (listed_as_gige enumerates); any
// thread.
#ifndef DEVICE_LIST_HPP_
#define DEVICE_LIST_HPP_

#include <string>

#include "lumo_camera/sdk_records.hpp"
#include "rclcpp/logger.hpp"

namespace lumo_camera
{

// The transport layers enumerated: GigE and USB3 cameras.
constexpr unsigned int kLayerMask = sdk::kGigE | sdk::kUsb3;

bool is_gige(const sdk::DeviceInfo * device);
std::string serial_number_of(const sdk::DeviceInfo & device);
std::string model_name_of(const sdk::DeviceInfo & device);

// Logs the list's entries as start-up and recovery report them.
void log_device_list(const rclcpp::Logger & logger, const sdk::DeviceList & list);

// Index of the device to open: the first entry that is not null, or, once
// a serial number is known (the "serial_number" parameter, or the camera
// opened first), the entry with that serial number; -1 when there is none.
int select_device(const sdk::DeviceList & list, const std::string & target_serial);

// Whether the camera to open is a GigE camera, as a fresh enumeration lists it.
bool listed_as_gige(const std::string & target_serial);

}  // namespace lumo_camera

#endif  // DEVICE_LIST_HPP_
