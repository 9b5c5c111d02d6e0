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

#include <algorithm>
#include <iterator>

namespace lumo_camera
{

namespace
{

// The encodings follow the ROS image encodings where one exists: a Bayer
// name gives the colours of the first two pixels of the first two rows
// (BayerGR8 starts G R / B G, which ROS calls "bayer_grbg8"), "yuv422" is
// U Y V Y and "yuv422_yuy2" is Y U Y V. "mono10", "mono12", "bayer_gbrg10",
// "bayer_gbrg12", "rgb10" and "rgb12" are not ROS encodings; they carry the
// camera's bytes unchanged for tools that read them, and the last column
// names the ROS 16-bit encoding that the node can publish them in instead.
// Packed and unpacked variants share one name: the row length tells them
// apart. The 16-bit containers hold their samples in the low bits.
constexpr PixelFormatInfo kFormats[] = {
  {0x01080001, "Mono8", "mono8", 8, 8, nullptr},
  {0x01100003, "Mono10", "mono10", 16, 10, "mono16"},
  {0x010C0004, "Mono10Packed", "mono10", 12, 10, "mono16"},
  {0x01100005, "Mono12", "mono12", 16, 12, "mono16"},
  {0x010C0006, "Mono12Packed", "mono12", 12, 12, "mono16"},
  {0x01100007, "Mono16", "mono16", 16, 16, nullptr},
  {0x02180014, "RGB8Packed", "rgb8", 24, 8, nullptr},
  {0x02180015, "BGR8Packed", "bgr8", 24, 8, nullptr},
  {0x02200016, "RGBA8Packed", "rgba8", 32, 8, nullptr},
  {0x02200017, "BGRA8Packed", "bgra8", 32, 8, nullptr},
  {0x0210001F, "YUV422Packed", "yuv422", 16, 8, nullptr},
  {0x0210003B, "YCbCr422_8", "yuv422_yuy2", 16, 8, nullptr},
  {0x01080008, "BayerGR8", "bayer_grbg8", 8, 8, nullptr},
  {0x01080009, "BayerRG8", "bayer_rggb8", 8, 8, nullptr},
  {0x0108000A, "BayerGB8", "bayer_gbrg8", 8, 8, nullptr},
  {0x0108000B, "BayerBG8", "bayer_bggr8", 8, 8, nullptr},
  {0x0110000E, "BayerGB10", "bayer_gbrg10", 16, 10, "bayer_gbrg16"},
  {0x01100012, "BayerGB12", "bayer_gbrg12", 16, 12, "bayer_gbrg16"},
  {0x010C002C, "BayerGB12Packed", "bayer_gbrg12", 12, 12, "bayer_gbrg16"},
  {0x02300018, "RGB10Packed", "rgb10", 48, 10, "rgb16"},
  {0x0230001A, "RGB12Packed", "rgb12", 48, 12, "rgb16"},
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

// The 16-bit conversion reads two pixels in three bytes or 16-bit words, and
// 10 or 12 significant bits of each sample.
constexpr bool deep_formats_are_convertible()
{
  for (const auto & format : kFormats) {
    if (format.ros16_encoding == nullptr) {
      continue;
    }
    const bool layout = format.bits_per_pixel == 12 || format.bits_per_pixel % 16 == 0;
    if (!layout || (format.depth != 10 && format.depth != 12)) {
      return false;
    }
  }
  return true;
}
static_assert(deep_formats_are_convertible(), "a deep format the conversion cannot read");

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

uint32_t row_length(const PixelFormatInfo & format, uint32_t width)
{
  // 64-bit: 48 bits times a width of up to 65535 does not fit in 32 bits of bits.
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * format.bits_per_pixel + 7) / 8);
}

uint32_t unknown_row_length(int64_t code, uint32_t width)
{
  const uint32_t bits = code_bits_per_pixel(code);
  if (bits == 0 || bits > 64) {
    return width;
  }
  // Never shorter than the width: the image is published as mono8, a byte a
  // pixel, and a consumer reads width bytes of every row. A frame of fewer
  // bits a pixel (Mono4p) is then too short for its rows and dropped as
  // malformed instead of reaching a consumer that would read past its end.
  return static_cast<uint32_t>(
    std::max<uint64_t>(width, (static_cast<uint64_t>(width) * bits + 7) / 8));
}

const PixelFormatInfo * pixel_formats_begin() {return std::begin(kFormats);}
const PixelFormatInfo * pixel_formats_end() {return std::end(kFormats);}

}  // namespace lumo_camera
