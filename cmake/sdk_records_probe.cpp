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

// Configure-time probe: every accessor of lumo_camera/sdk_records.hpp, used
// once, against the camera SDK's own MvCameraControl.h.
#include "lumo_camera/sdk_records.hpp"

int main()
{
  namespace sdk = lumo_camera::sdk;
  const sdk::DeviceList list{};
  const sdk::DeviceInfo device{};
  const sdk::FrameInfo frame{};
  const sdk::FloatValue value{};
  const sdk::IntValue integer{};
  const sdk::PixelType pixel_type = sdk::frame_pixel_type(frame);
  unsigned long sum = sdk::device_count(list) + sdk::kGigE + sdk::kUsb3 + sdk::kMaxDevices;  // NOLINT
  sum += sdk::device_at(list, 0) != nullptr ? 1 : 0;
  sum += sdk::transport_layer(device) + sdk::gige_current_ip(device);
  sum += sdk::gige_model_name(device).size() + sdk::gige_serial_number(device).size();
  sum += sdk::usb3_serial_number(device).size();
  sum += sdk::frame_width(frame) + sdk::frame_height(frame) + sdk::frame_length(frame);
  sum += static_cast<unsigned long>(pixel_type);  // NOLINT
  sum += static_cast<unsigned long>(sdk::float_current(value));  // NOLINT
  sum += static_cast<unsigned long>(sdk::int_current(integer));  // NOLINT
  sum += static_cast<unsigned long>(sdk::frame_device_timestamp(frame));  // NOLINT
  return sum == 0 ? 0 : 1;
}
