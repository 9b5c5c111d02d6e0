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

// Every field of the camera SDK's records that the component reads, and the
// record types it names, one accessor each (and what its error codes mean).
// The component reaches the SDK's records only through this file, so that an
// SDK whose header names a type or field differently is adapted here and
// nowhere else. Configure checks each
// accessor against the header of the SDK given in LUMO_CAMERA_SDK_DIR and
// names the one that does not compile.
#ifndef LUMO_CAMERA__SDK_RECORDS_HPP_
#define LUMO_CAMERA__SDK_RECORDS_HPP_

#include <cstdint>
#include <cstring>
#include <string>

#include "MvCameraControl.h"

namespace lumo_camera
{
namespace sdk
{

// Record types.
using DeviceList = MV_DEVICE_INFO_LIST;   // result of the enumeration
using DeviceInfo = MV_DEVICE_INFO;        // one enumerated device
using FrameInfo = MV_FRAME_OUT_INFO_EX;   // frame-information record of the image callback
using FloatValue = MV_FLOAT_VALUE;        // float feature record
using IntValue = MV_INT_VALUE_EX;         // integer feature record
using PixelType = MvGvspPixelType;        // 64-bit pixel-type code

// Transport-layer types, also the bits of the enumeration mask.
constexpr unsigned int kGigE = MV_GIGE_DEVICE;
constexpr unsigned int kUsb3 = MV_USB_DEVICE;
// Entries of the device list.
constexpr unsigned int kMaxDevices = MV_MAX_DEVICE_NUM;

// Device list: the number of devices and entry `i` (may be null).
inline unsigned int device_count(const DeviceList & list) {return list.device_count;}
inline const DeviceInfo * device_at(const DeviceList & list, unsigned int i)
{
  return list.devices[i];
}

// Device record: transport-layer type (kGigE, kUsb3).
inline unsigned int transport_layer(const DeviceInfo & device)
{
  return device.transport_layer_type;
}
// GigE device: current IPv4 address, first octet in the most significant byte.
inline unsigned int gige_current_ip(const DeviceInfo & device) {return device.info.gige.current_ip;}
// Model name of a GigE or USB3 device (fixed-size text fields, read up to their end).
inline std::string gige_model_name(const DeviceInfo & device)
{
  const auto & name = device.info.gige.model_name;
  return std::string(name, strnlen(name, sizeof(name)));
}
inline std::string usb3_model_name(const DeviceInfo & device)
{
  const auto & name = device.info.usb3.model_name;
  return std::string(name, strnlen(name, sizeof(name)));
}
// Serial number of a GigE or USB3 device (fixed-size text fields).
inline std::string gige_serial_number(const DeviceInfo & device)
{
  const auto & serial = device.info.gige.serial_number;
  return std::string(serial, strnlen(serial, sizeof(serial)));
}
inline std::string usb3_serial_number(const DeviceInfo & device)
{
  const auto & serial = device.info.usb3.serial_number;
  return std::string(serial, strnlen(serial, sizeof(serial)));
}

// Frame-information record.
inline uint32_t frame_width(const FrameInfo & frame) {return frame.width;}
inline uint32_t frame_height(const FrameInfo & frame) {return frame.height;}
inline PixelType frame_pixel_type(const FrameInfo & frame) {return frame.pixel_type;}
inline uint32_t frame_length(const FrameInfo & frame) {return frame.frame_length;}
// The camera's count of the frames it made; a gap is a frame lost.
inline uint32_t frame_number(const FrameInfo & frame) {return frame.frame_number;}
// The camera's clock when the exposure began, in ticks of its tick frequency
// (GevTimestampTickFrequency; nanoseconds on USB3); 0 when it sends none.
inline uint64_t frame_device_timestamp(const FrameInfo & frame) {return frame.device_timestamp;}

// Float feature record: the current value.
inline float float_current(const FloatValue & value) {return value.current;}
// Integer feature record: the current value.
inline int64_t int_current(const IntValue & integer) {return integer.current;}

// The code says that the device behind the handle is gone. False for every
// code where the SDK's header names none for it.
inline bool is_device_lost(int code)
{
#ifdef MV_ERR_DEVICE_LOST
  return code == MV_ERR_DEVICE_LOST;
#else
  (void)code;
  return false;
#endif
}

// What an SDK result code means, for the reasons a refused parameter gives
// back; null for a code the SDK's header does not name here. Each code is
// looked up only when the header defines it, so that another SDK's header
// that lacks one still compiles (its codes are then given in numbers only).
inline const char * error_meaning(int code)
{
  struct Meaning
  {
    int code;
    const char * text;
  };
  static const Meaning kMeanings[] = {
#ifdef MV_ERR_HANDLE
    {MV_ERR_HANDLE, "the handle is not valid"},
#endif
#ifdef MV_ERR_NOT_SUPPORTED
    {MV_ERR_NOT_SUPPORTED, "the camera does not have this feature"},
#endif
#ifdef MV_ERR_CALL_ORDER
    {MV_ERR_CALL_ORDER, "not possible in the camera's present state"},
#endif
#ifdef MV_ERR_PARAMETER
    {MV_ERR_PARAMETER, "a value the camera does not take (out of its range, off its step, or "
      "not one of its entries)"},
#endif
#ifdef MV_ERR_RESOURCE
    {MV_ERR_RESOURCE, "the SDK ran out of resources"},
#endif
#ifdef MV_ERR_ACCESS_DENIED
    {MV_ERR_ACCESS_DENIED, "access denied: the camera is open elsewhere"},
#endif
#ifdef MV_ERR_DEVICE_LOST
    {MV_ERR_DEVICE_LOST, "the camera is gone"},
#endif
#ifdef MV_ERR_FEATURE_LOCKED
    {MV_ERR_FEATURE_LOCKED, "the camera locks this feature while it grabs"},
#endif
#ifdef MV_ERR_TYPE
    {MV_ERR_TYPE, "the feature has another type"},
#endif
    {0, nullptr},
  };
  for (const Meaning & meaning : kMeanings) {
    if (meaning.text != nullptr && meaning.code == code) {
      return meaning.text;
    }
  }
  return nullptr;
}

}  // namespace sdk
}  // namespace lumo_camera

#endif  // LUMO_CAMERA__SDK_RECORDS_HPP_
