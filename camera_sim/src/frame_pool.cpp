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

#include "frame_pool.hpp"

#include <algorithm>
#include <cstring>

namespace camera_sim
{

const uint8_t kDigitFont[10][7] = {
  {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
  {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
  {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
  {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
  {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
  {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
  {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
  {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
  {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
  {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

namespace
{

struct Rgb
{
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

uint8_t luma(Rgb c)
{
  return static_cast<uint8_t>((77 * c.r + 150 * c.g + 29 * c.b) >> 8);
}

uint8_t clamp_byte(int v)
{
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// An 8-bit sample widened to `depth` bits, the top bits repeated below.
uint16_t widen(uint8_t v, unsigned depth)
{
  if (depth <= 8) {
    return v;
  }
  return static_cast<uint16_t>((v << (depth - 8)) | (v >> (16 - depth)));
}

// The colour channel the sensor records at (x, y) behind its colour filter.
uint8_t bayer_sample(Cfa cfa, uint32_t x, uint32_t y, Rgb c)
{
  static const char * const order[] = {"GRBG", "RGGB", "GBRG", "BGGR"};
  const int pattern = cfa == Cfa::kGR ? 0 : cfa == Cfa::kRG ? 1 : cfa == Cfa::kGB ? 2 : 3;
  switch (order[pattern][(y & 1) * 2 + (x & 1)]) {
    case 'R': return c.r;
    case 'G': return c.g;
    default: return c.b;
  }
}

void put16(uint8_t * dst, uint16_t v)
{
  dst[0] = static_cast<uint8_t>(v & 0xFF);
  dst[1] = static_cast<uint8_t>(v >> 8);
}

// Encodes the pixels (x, y) and (x + 1, y) of colours c0 and c1 into `dst`,
// which holds bits_per_pixel / 4 bytes. `lone`: (x, y) is the last pixel of an
// odd row and has no neighbour; only its own bytes are used then, and for the
// 12-bit packed layout the neighbour's bits of the shared byte are left 0.
void encode_pair(
  const PixelFormat & f, uint8_t * dst, uint32_t x, uint32_t y, Rgb c0, Rgb c1,
  bool lone)
{
  const bool bayer = f.cfa != Cfa::kNone;
  const uint8_t v0 = bayer ? bayer_sample(f.cfa, x, y, c0) : luma(c0);
  const uint8_t v1 = bayer ? bayer_sample(f.cfa, x + 1, y, c1) : luma(c1);
  switch (f.layout) {
    case Layout::kMono8:
    case Layout::kBayer8:
      dst[0] = v0;
      dst[1] = v1;
      break;
    case Layout::kMono16:
    case Layout::kBayer16:
      put16(dst, widen(v0, f.depth));
      put16(dst + 2, widen(v1, f.depth));
      break;
    case Layout::kPacked12: {
        const uint16_t p0 = widen(v0, f.depth);
        const uint16_t p1 = lone ? 0 : widen(v1, f.depth);
        const unsigned low = f.depth - 8;  // bits of each pixel kept in the middle byte
        const unsigned mask = (1u << low) - 1;
        dst[0] = static_cast<uint8_t>(p0 >> low);
        dst[1] = static_cast<uint8_t>((p0 & mask) | ((p1 & mask) << 4));
        dst[2] = static_cast<uint8_t>(p1 >> low);
        break;
      }
    case Layout::kRgb8:
    case Layout::kBgr8:
    case Layout::kRgba8:
    case Layout::kBgra8: {
        const bool bgr = f.layout == Layout::kBgr8 || f.layout == Layout::kBgra8;
        const bool alpha = f.layout == Layout::kRgba8 || f.layout == Layout::kBgra8;
        const size_t n = alpha ? 4 : 3;
        for (int i = 0; i < 2; ++i) {
          const Rgb c = i == 0 ? c0 : c1;
          uint8_t * p = dst + i * n;
          p[0] = bgr ? c.b : c.r;
          p[1] = c.g;
          p[2] = bgr ? c.r : c.b;
          if (alpha) {
            p[3] = 255;
          }
        }
        break;
      }
    case Layout::kUyvy:
    case Layout::kYuyv: {
        const int r = (c0.r + c1.r) / 2;
        const int g = (c0.g + c1.g) / 2;
        const int b = (c0.b + c1.b) / 2;
        const uint8_t u = clamp_byte(128 + (-43 * r - 85 * g + 128 * b) / 256);
        const uint8_t v = clamp_byte(128 + (128 * r - 107 * g - 21 * b) / 256);
        const uint8_t ya = luma(c0);
        const uint8_t yb = luma(c1);
        if (f.layout == Layout::kUyvy) {
          dst[0] = u;
          dst[1] = ya;
          dst[2] = v;
          dst[3] = yb;
        } else {
          dst[0] = ya;
          dst[1] = u;
          dst[2] = yb;
          dst[3] = v;
        }
        break;
      }
    case Layout::kRgb16:
      for (int i = 0; i < 2; ++i) {
        const Rgb c = i == 0 ? c0 : c1;
        put16(dst + i * 6, widen(c.r, f.depth));
        put16(dst + i * 6 + 2, widen(c.g, f.depth));
        put16(dst + i * 6 + 4, widen(c.b, f.depth));
      }
      break;
  }
}

// The still picture: colour bars over the upper two thirds, a grey ramp below.
Rgb pattern(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
  static const Rgb bars[8] = {
    {191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
    {191, 0, 191}, {191, 0, 0}, {0, 0, 191}, {16, 16, 16},
  };
  if (static_cast<uint64_t>(y) * 3 < static_cast<uint64_t>(height) * 2) {
    return bars[static_cast<uint64_t>(x) * 8 / width];
  }
  const auto v = static_cast<uint8_t>(width > 1 ? static_cast<uint64_t>(x) * 255 / (width - 1) : 0);
  return {v, v, v};
}

// Encodes row `y` of the image, pixel x of colour `colour(x)`, into `dst`
// (`row_bytes` bytes): pairs from column 0, a lone last pixel of an odd row
// taking what is left of the row.
template<typename Colour>
void encode_row(
  const PixelFormat & f, uint8_t * dst, size_t row_bytes, uint32_t width,
  uint32_t y, Colour colour)
{
  const size_t pair_bytes = f.bits_per_pixel / 4;
  uint8_t pair[12];
  for (uint32_t x = 0; x < width; x += 2) {
    const bool lone = x + 1 == width;
    const Rgb c0 = colour(x);
    encode_pair(f, pair, x, y, c0, lone ? c0 : colour(x + 1), lone);
    const size_t off = static_cast<size_t>(x / 2) * pair_bytes;
    std::memcpy(dst + off, pair, std::min(pair_bytes, row_bytes - off));
  }
}

std::vector<uint8_t> solid_row(
  const PixelFormat & f, size_t row_bytes, uint32_t width,
  uint8_t level)
{
  std::vector<uint8_t> row(row_bytes);
  // Grey: every colour filter site records the same level, so the row fits
  // any row of a mosaic.
  encode_row(
    f, row.data(), row_bytes, width, 0, [level](uint32_t) {
      return Rgb{level, level, level};
    });
  return row;
}

}  // namespace

Window Window::full(uint32_t width, uint32_t height)
{
  Window w;
  w.sensor_width = width;
  w.sensor_height = height;
  w.width = width;
  w.height = height;
  return w;
}

bool Window::operator==(const Window & o) const
{
  return sensor_width == o.sensor_width && sensor_height == o.sensor_height &&
         width == o.width && height == o.height && offset_x == o.offset_x &&
         offset_y == o.offset_y && binning_x == o.binning_x && binning_y == o.binning_y &&
         reverse_x == o.reverse_x && reverse_y == o.reverse_y;
}

FramePool::FramePool(const PixelFormat & format, uint32_t width, uint32_t height, unsigned count)
: FramePool(format, Window::full(width, height), count)
{
}

FramePool::FramePool(const PixelFormat & format, const Window & window, unsigned count)
: format_(&format), window_(window), width_(window.width), height_(window.height),
  row_length_(static_cast<size_t>(camera_sim::row_length(format, window.width))),
  length_(static_cast<size_t>(camera_sim::frame_length(format, window.width, window.height))),
  pair_bytes_(format.bits_per_pixel / 4)
{
  const uint32_t width = window.width;
  const uint32_t height = window.height;
  // The sensor pixel each frame column and row shows.
  auto sensor_at = [](uint32_t i, uint32_t size, uint32_t offset, uint32_t binning, bool rev) {
      const uint32_t j = rev ? size - 1 - i : i;
      return (offset + j) * binning;
    };
  std::vector<uint32_t> sensor_x(width);
  for (uint32_t x = 0; x < width; ++x) {
    sensor_x[x] = sensor_at(x, width, window.offset_x, window.binning_x, window.reverse_x);
  }
  base_.resize(length_);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t sy = sensor_at(y, height, window.offset_y, window.binning_y, window.reverse_y);
    encode_row(
      format, base_.data() + y * row_length_, row_length_, width, y,
      [&](uint32_t x) {
        return pattern(sensor_x[x], sy, window.sensor_width, window.sensor_height);
      });
  }
  black_ = solid_row(format, row_length_, width, 0);
  white_ = solid_row(format, row_length_, width, 255);
  gray_ = solid_row(format, row_length_, width, 128);

  band_height_ = height >= 8 ? std::clamp<uint32_t>(height / 64, 2, 16) : 0;
  const uint32_t scale = std::min({8u, width / 60, height / 14}) & ~1u;
  if (scale >= 2) {
    box_.scale = scale;
    box_.x = 2 * scale;
    box_.y = 2 * scale;
    line_.resize((NumberBox::digits * 6 + 1) * scale / 2 * pair_bytes_);
  }

  buffers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    buffers_.push_back(base_);
  }
  band_row_.assign(count, -1);
}

bool FramePool::fits(const PixelFormat & format, const Window & window, unsigned count) const
{
  return format_ == &format && window_ == window && buffers_.size() == count;
}

uint32_t FramePool::band_top(uint64_t number) const
{
  if (band_height_ == 0) {
    return 0;
  }
  return static_cast<uint32_t>((number * 3) % (height_ - band_height_ + 1));
}

void FramePool::put_span(
  uint8_t * buffer, uint32_t y, uint32_t x, uint32_t pixels, const uint8_t * src)
{
  const size_t begin = static_cast<size_t>(x / 2) * pair_bytes_;
  const size_t end = static_cast<uint64_t>(x) + pixels >= width_ ? row_length_ :
    static_cast<size_t>((x + pixels) / 2) * pair_bytes_;
  std::memcpy(buffer + static_cast<size_t>(y) * row_length_ + begin, src, end - begin);
}

uint8_t * FramePool::draw(uint64_t number)
{
  const size_t index = next_;
  next_ = (next_ + 1) % buffers_.size();
  uint8_t * buffer = buffers_[index].data();

  if (band_height_ > 0) {
    // Put back the pattern under the band this buffer showed last time.
    if (band_row_[index] >= 0) {
      const size_t begin = static_cast<size_t>(band_row_[index]) * row_length_;
      const size_t bytes = static_cast<size_t>(band_height_) * row_length_;
      std::memcpy(buffer + begin, base_.data() + begin, bytes);
    }
    const uint32_t row = band_top(number);
    for (uint32_t r = 0; r < band_height_; ++r) {
      put_span(buffer, row + r, 0, width_, gray_.data());
    }
    band_row_[index] = row;
  }

  if (box_.scale > 0) {
    const uint32_t s = box_.scale;
    const size_t run = s / 2 * pair_bytes_;  // bytes of one glyph block's row
    uint8_t digit[NumberBox::digits];
    uint64_t rest = number;
    for (int k = NumberBox::digits - 1; k >= 0; --k) {
      digit[k] = static_cast<uint8_t>(rest % 10);
      rest /= 10;
    }
    const uint32_t box_pixels = (NumberBox::digits * 6 + 1) * s;
    for (uint32_t glyph_row = 0; glyph_row < 9; ++glyph_row) {
      std::memcpy(line_.data(), black_.data(), line_.size());
      if (glyph_row >= 1 && glyph_row <= 7) {
        for (uint32_t k = 0; k < NumberBox::digits; ++k) {
          const uint8_t bits = kDigitFont[digit[k]][glyph_row - 1];
          for (uint32_t c = 0; c < 5; ++c) {
            if ((bits & (0x10 >> c)) != 0) {
              const uint32_t px = s + k * 6 * s + c * s;
              std::memcpy(line_.data() + px / 2 * pair_bytes_, white_.data(), run);
            }
          }
        }
      }
      for (uint32_t r = 0; r < s; ++r) {
        put_span(buffer, box_.y - s + glyph_row * s + r, box_.x - s, box_pixels, line_.data());
      }
    }
  }
  return buffer;
}

}  // namespace camera_sim
