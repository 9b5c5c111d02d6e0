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


#include "device_list.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "rclcpp/logging.hpp"

namespace lumo_camera
{

bool is_gige(const sdk::DeviceInfo * device)
{
  return device != nullptr && sdk::transport_layer(*device) == sdk::kGigE;
}

std::string serial_number_of(const sdk::DeviceInfo & device)
{
  return sdk::transport_layer(device) == sdk::kGigE ?
         sdk::gige_serial_number(device) : sdk::usb3_serial_number(device);
}

std::string model_name_of(const sdk::DeviceInfo & device)
{
  return sdk::transport_layer(device) == sdk::kGigE ?
         sdk::gige_model_name(device) : sdk::usb3_model_name(device);
}

void log_device_list(const rclcpp::Logger & logger, const sdk::DeviceList & list)
{
  for (unsigned int i = 0; i < sdk::device_count(list) && i < sdk::kMaxDevices; ++i) {
    const sdk::DeviceInfo * device = sdk::device_at(list, i);
    if (device == nullptr) {
      RCLCPP_ERROR(logger, "The Pointer of pstMVDevInfo is NULL!");
      continue;
    }
    // Each device's serial number beside its model: the value that
    // "serial_number" takes to open that camera.
    if (is_gige(device)) {
      RCLCPP_INFO(logger, "Device Model Name: %s", sdk::gige_model_name(*device).c_str());
      RCLCPP_INFO(logger, "Device Serial Number: %s", serial_number_of(*device).c_str());
      const unsigned int ip = sdk::gige_current_ip(*device);
      RCLCPP_INFO(
        logger, "GigE Device IP: %d.%d.%d.%d",
        static_cast<int>((ip >> 24) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
        static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
    } else if (sdk::transport_layer(*device) == sdk::kUsb3) {
      RCLCPP_INFO(logger, "USB3 Device Model Name: %s", sdk::usb3_model_name(*device).c_str());
      RCLCPP_INFO(logger, "Device Serial Number: %s", serial_number_of(*device).c_str());
    }
  }
}

int select_device(const sdk::DeviceList & list, const std::string & target_serial)
{
  const unsigned int count = std::min(sdk::device_count(list), sdk::kMaxDevices);
  for (unsigned int i = 0; i < count; ++i) {
    const sdk::DeviceInfo * device = sdk::device_at(list, i);
    // A null entry is never handed to the SDK.
    if (device != nullptr &&
      (target_serial.empty() || serial_number_of(*device) == target_serial))
    {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool listed_as_gige(const std::string & target_serial)
{
  sdk::DeviceList list;
  std::memset(&list, 0, sizeof(list));
  MV_CC_EnumDevices(kLayerMask, &list);
  const int index = select_device(list, target_serial);
  return index >= 0 && is_gige(sdk::device_at(list, static_cast<unsigned>(index)));
}

}  // namespace lumo_camera
