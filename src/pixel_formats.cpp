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

#include "pixel_formats.hpp"

#include <iterator>

namespace lumo_camera
{

namespace
{

// The encodings follow the ROS image encodings where one exists: a Bayer
// name gives the colours of the first two pixels of the first two rows
// (BayerGR8 starts G R / B G, which ROS calls "bayer_grbg8"), "yuv422" is
// U Y V Y and "yuv422_yuy2" is Y U Y V. "mono10", "mono12", "rgb10" and
// "rgb12" are not standard ROS encodings; they are kept because tools that
// consume this driver's images rely on them. Packed and unpacked variants
// share one name: the row length tells them apart.
constexpr PixelFormatInfo kFormats[] = {
  {0x01080001, "Mono8", "mono8", 8},
  {0x01100003, "Mono10", "mono10", 16},
  {0x010C0004, "Mono10Packed", "mono10", 12},
  {0x01100005, "Mono12", "mono12", 16},
  {0x010C0006, "Mono12Packed", "mono12", 12},
  {0x01100007, "Mono16", "mono16", 16},
  {0x02180014, "RGB8Packed", "rgb8", 24},
  {0x02180015, "BGR8Packed", "bgr8", 24},
  {0x02200016, "RGBA8Packed", "rgba8", 32},
  {0x02200017, "BGRA8Packed", "bgra8", 32},
  {0x0210001F, "YUV422Packed", "yuv422", 16},
  {0x0210003B, "YCbCr422_8", "yuv422_yuy2", 16},
  {0x01080008, "BayerGR8", "bayer_grbg8", 8},
  {0x01080009, "BayerRG8", "bayer_rggb8", 8},
  {0x0108000A, "BayerGB8", "bayer_gbrg8", 8},
  {0x0108000B, "BayerBG8", "bayer_bggr8", 8},
  {0x0110000E, "BayerGB10", "bayer_gbrg10", 16},
  {0x01100012, "BayerGB12", "bayer_gbrg12", 16},
  {0x010C002C, "BayerGB12Packed", "bayer_gbrg12", 12},
  {0x02300018, "RGB10Packed", "rgb10", 48},
  {0x0230001A, "RGB12Packed", "rgb12", 48},
};

// The bits column must be what each code carries, or rows would be cut wrong.
constexpr bool bits_match_codes()
{
  for (const auto & format : kFormats) {
    if (format.bits_per_pixel != code_bits_per_pixel(format.code)) {
      return false;
    }
  }
  return true;
}
static_assert(bits_match_codes(), "a format's bits per pixel differs from its code");

}  // namespace

const PixelFormatInfo * find_pixel_format(int64_t code)
{
  for (const auto & format : kFormats) {
    if (format.code == code) {
      return &format;
    }
  }
  return nullptr;
}

uint32_t row_length(const PixelFormatInfo * format, uint32_t width)
{
  if (format == nullptr) {
    return width;
  }
  // 64-bit: 48 bits times a width of up to 65535 does not fit in 32 bits of bits.
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * format->bits_per_pixel + 7) / 8);
}

const PixelFormatInfo * pixel_formats_begin() {return std::begin(kFormats);}
const PixelFormatInfo * pixel_formats_end() {return std::end(kFormats);}

}  // namespace lumo_camera
