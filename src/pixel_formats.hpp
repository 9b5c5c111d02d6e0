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

// The pixel formats the camera node knows: GigE Vision code, name, ROS image
// encoding, bits per pixel and bits per sample, in one table. The codes are the GigE Vision
// pixel-format values, which every camera SDK of that standard uses, so the
// table needs nothing from the SDK's header.
#ifndef PIXEL_FORMATS_HPP_
#define PIXEL_FORMATS_HPP_

#include <cstdint>

namespace lumo_camera
{

struct PixelFormatInfo
{
  int64_t code;            // GigE Vision pixel-format value
  const char * name;       // GigE Vision name
  const char * encoding;   // ROS image encoding published for it
  uint32_t bits_per_pixel;
  uint32_t depth;          // significant bits of one sample (8, 10, 12 or 16)
  // For the 10- and 12-bit formats, whose own encoding is no ROS image
  // encoding: the ROS 16-bit encoding they can be published in instead
  // ("mono16", "bayer_gbrg16", "rgb16"). Null for every other format.
  const char * ros16_encoding;
};

// The table entry of a code, or null for a code the table does not hold.
const PixelFormatInfo * find_pixel_format(int64_t code);

// Bits per pixel that a GigE Vision code carries in its second byte
// (0x010C0004: 12 bits).
constexpr uint32_t code_bits_per_pixel(int64_t code)
{
  return static_cast<uint32_t>((static_cast<uint64_t>(code) >> 16) & 0xFFu);
}

// Bytes of one image row of `format` (an entry of the table): the row's bits
// rounded up to whole bytes.
uint32_t row_length(const PixelFormatInfo & format, uint32_t width);

// Bytes of one image row of a code outside the table, which is published as
// "mono8": the bits per pixel that the code carries, rounded up to whole
// bytes, so that a 16-bit format's row is not cut in half, and never fewer
// bytes than pixels, as mono8 has. A code that carries no plausible size (0,
// or more than 64 bits) gets one byte per pixel.
uint32_t unknown_row_length(int64_t code, uint32_t width);

// Every entry of the table, for iteration (tests, documentation).
const PixelFormatInfo * pixel_formats_begin();
const PixelFormatInfo * pixel_formats_end();

}  // namespace lumo_camera

#endif  // PIXEL_FORMATS_HPP_
