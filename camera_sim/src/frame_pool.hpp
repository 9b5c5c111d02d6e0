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

// The image buffers of one grab: a test pattern drawn once per format and
// size, and a cheap per-frame overlay (a moving band and the frame number).
#ifndef FRAME_POOL_HPP_
#define FRAME_POOL_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixel_format.hpp"

namespace camera_sim
{

// Rows of the 5x7 digit font, bit 4 = leftmost column.
extern const uint8_t kDigitFont[10][7];

// Where the frame number is drawn: `digits` cells of 6 x 9 blocks of
// `scale` x `scale` pixels (5 x 7 glyph plus a black margin), the first
// cell's top-left glyph block at (x, y). scale 0: the image is too small.
struct NumberBox
{
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t scale = 0;
  static constexpr uint32_t digits = 8;
};

// The part of the sensor a frame shows, in the units of the camera's
// features: frame pixel (x, y) shows the sensor's pattern at sensor pixel
// ((offset_x + x') * binning_x, (offset_y + y') * binning_y), where x' is
// width - 1 - x with reverse_x and x otherwise (y' likewise). The window
// lies within the binned sensor: offset_x + width <= sensor_width / binning_x,
// and likewise vertically.
struct Window
{
  uint32_t sensor_width = 0;
  uint32_t sensor_height = 0;
  uint32_t width = 0;  // of the frame
  uint32_t height = 0;
  uint32_t offset_x = 0;  // in binned pixels
  uint32_t offset_y = 0;
  uint32_t binning_x = 1;
  uint32_t binning_y = 1;
  bool reverse_x = false;
  bool reverse_y = false;

  // The whole sensor, unbinned, not reversed.
  static Window full(uint32_t width, uint32_t height);
  bool operator==(const Window & other) const;
};

// Frames are laid out in whole rows of row_length() bytes: each row starts on
// a byte boundary, its pixels in pairs from its first column.
class FramePool
{
public:
  // Allocates `count` buffers and draws the pattern as seen through `window`
  // into them. Throws std::bad_alloc when memory runs out.
  FramePool(const PixelFormat & format, const Window & window, unsigned count);
  // The whole sensor of width x height.
  FramePool(const PixelFormat & format, uint32_t width, uint32_t height, unsigned count);

  bool fits(const PixelFormat & format, const Window & window, unsigned count) const;

  // Draws frame `number` into the next buffer of the ring and returns it.
  // Only the band and the number box are touched.
  uint8_t * draw(uint64_t number);

  size_t frame_length() const {return length_;}
  size_t row_length() const {return row_length_;}
  const NumberBox & number_box() const {return box_;}
  // The moving grey band of frame `number`: band_height() rows from
  // band_top(number); a height of 0: the image is too small for one.
  uint32_t band_height() const {return band_height_;}
  uint32_t band_top(uint64_t number) const;

private:
  // Copies the encoded pixels [x, x + pixels) of a row, which `src` holds from
  // its first byte, into row `y`. `x` is even; a span reaching the end of the
  // row takes the whole of its last bytes (a lone last pixel included).
  void put_span(uint8_t * buffer, uint32_t y, uint32_t x, uint32_t pixels, const uint8_t * src);

  const PixelFormat * format_;
  Window window_;
  uint32_t width_;
  uint32_t height_;
  size_t row_length_;
  size_t length_;
  size_t pair_bytes_;
  std::vector<uint8_t> base_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<int64_t> band_row_;  // per buffer: first row of the band drawn in it, -1: none
  std::vector<uint8_t> black_;     // one row of each level
  std::vector<uint8_t> white_;
  std::vector<uint8_t> gray_;
  std::vector<uint8_t> line_;  // one pixel row of the number box, composed per glyph row
  uint32_t band_height_;
  NumberBox box_;
  size_t next_ = 0;
};

}  // namespace camera_sim

#endif  // FRAME_POOL_HPP_
