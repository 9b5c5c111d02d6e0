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

// Pixel formats the simulated cameras offer: GigE Vision name, code, size.
#ifndef PIXEL_FORMAT_HPP_
#define PIXEL_FORMAT_HPP_

#include <cstddef>
#include <cstdint>
#include <string>

#include "MvCameraControl.h"

namespace camera_sim
{

// How the bytes of a format are laid out, as far as drawing needs it. Each
// layout is the byte order of the ROS image encoding named beside it.
enum class Layout
{
  kMono8,     // mono8
  kBayer8,    // bayer_grbg8, bayer_rggb8, bayer_gbrg8, bayer_bggr8 (by `cfa`)
  kMono16,    // mono16: one little-endian 16-bit word per pixel, `depth` low bits used
  kBayer16,   // bayer_gbrg16, words as kMono16
  kPacked12,  // no ROS encoding: two pixels in three bytes (Mono10Packed, Mono12Packed,
              //   BayerGB12Packed): byte 0 the upper 8 bits of pixel 0, byte 1 the
              //   remaining low bits of pixel 0 from bit 0 and of pixel 1 from bit 4,
              //   byte 2 the upper 8 bits of pixel 1
  kRgb8,      // rgb8
  kBgr8,      // bgr8
  kRgba8,     // rgba8 (alpha 255)
  kBgra8,     // bgra8 (alpha 255)
  kUyvy,      // yuv422 (YUV422Packed): U Y0 V Y1
  kYuyv,      // yuv422_yuy2 (YCbCr422_8): Y0 U Y1 V
  kRgb16,     // rgb16 (RGB10Packed / RGB12Packed): three 16-bit words per pixel, R G B
};

// Colour filter order of the first two pixels of the first two rows: kGR is
// G R / B G, kRG is R G / G B, kGB is G B / R G, kBG is B G / G R.
enum class Cfa { kNone, kGR, kRG, kGB, kBG };

struct PixelFormat
{
  const char * name;
  MvGvspPixelType code;
  unsigned bits_per_pixel;  // 8, 12, 16, 24, 32 or 48
  Layout layout;
  unsigned depth;           // significant bits per sample
  Cfa cfa;
};

// A constant table (no destructor runs at exit, so threads still running
// then can keep using its entries).
struct PixelFormatList
{
  const PixelFormat * first;
  size_t count;
  const PixelFormat * begin() const {return first;}
  const PixelFormat * end() const {return first + count;}
  size_t size() const {return count;}
};

// Every format the simulator knows, in the order of the default device.
PixelFormatList all_pixel_formats();
// The format of that GigE Vision name, or null.
const PixelFormat * find_pixel_format(const std::string & name);
// The format of that code, or null.
const PixelFormat * find_pixel_format(MvGvspPixelType code);

// Bytes of one row: ceil(width * bits / 8). Every row starts on a byte
// boundary, so an odd row of a 12-bit packed format ends in a half-used byte.
uint64_t row_length(const PixelFormat & format, uint32_t width);
// Bytes of one frame: height whole rows, row_length(format, width) * height.
uint64_t frame_length(const PixelFormat & format, uint32_t width, uint32_t height);

}  // namespace camera_sim

#endif  // PIXEL_FORMAT_HPP_
