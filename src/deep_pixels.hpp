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

// Publishing the camera's 10- and 12-bit formats in ROS's 16-bit encodings:
// packed formats unpacked, every sample moved to the top of its 16 bits, so
// that a converter from 16 to 8 bits (which keeps the high byte) shows the
// same picture as the camera's 8-bit format of the same scene.
#ifndef DEEP_PIXELS_HPP_
#define DEEP_PIXELS_HPP_

#include <cstdint>

#include "pixel_formats.hpp"

namespace lumo_camera
{

// Bytes of one row of `format` published in its ROS 16-bit encoding: two
// bytes for each sample (one sample a pixel, three for RGB). `format` must
// have a ros16_encoding.
uint32_t ros16_row_length(const PixelFormatInfo & format, uint32_t width);

// Writes `height` rows of `width` pixels of `format` from `src` (rows
// row_length(format, width) bytes apart) to `dst` (rows
// ros16_row_length(format, width) bytes apart), as little-endian 16-bit
// samples shifted left by 16 - depth. One pass over the frame; `src` and
// `dst` must not overlap, and `format` must have a ros16_encoding.
void unpack_to_ros16(
  const PixelFormatInfo & format, const uint8_t * src, uint32_t width, uint32_t height,
  uint8_t * dst);

}  // namespace lumo_camera

#endif  // DEEP_PIXELS_HPP_
