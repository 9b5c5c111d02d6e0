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

// Pixel formats: frame lengths through the SDK, and the drawn test pattern.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame_pool.hpp"
#include "pixel_format.hpp"
#include "sim_test_util.hpp"

namespace
{

struct FormatCase
{
  const char * name;
  MvGvspPixelType code;
  unsigned bits;          // per pixel
  unsigned length_64x48;  // bytes of a 64 x 48 frame
};

// Written out by hand: 64 x 48 = 3072 pixels.
const FormatCase kFormats[] = {
  {"Mono8", 0x01080001, 8, 3072},
  {"Mono10", 0x01100003, 16, 6144},
  {"Mono10Packed", 0x010C0004, 12, 4608},
  {"Mono12", 0x01100005, 16, 6144},
  {"Mono12Packed", 0x010C0006, 12, 4608},
  {"Mono16", 0x01100007, 16, 6144},
  {"BayerGR8", 0x01080008, 8, 3072},
  {"BayerRG8", 0x01080009, 8, 3072},
  {"BayerGB8", 0x0108000A, 8, 3072},
  {"BayerBG8", 0x0108000B, 8, 3072},
  {"BayerGB10", 0x0110000E, 16, 6144},
  {"BayerGB12", 0x01100012, 16, 6144},
  {"BayerGB12Packed", 0x010C002C, 12, 4608},
  {"RGB8Packed", 0x02180014, 24, 9216},
  {"BGR8Packed", 0x02180015, 24, 9216},
  {"RGBA8Packed", 0x02200016, 32, 12288},
  {"BGRA8Packed", 0x02200017, 32, 12288},
  {"YUV422Packed", 0x0210001F, 16, 6144},
  {"YCbCr422_8", 0x0210003B, 16, 6144},
  {"RGB10Packed", 0x02300018, 48, 18432},
  {"RGB12Packed", 0x0230001A, 48, 18432},
};

struct Captured
{
  std::mutex mutex;
  std::vector<MV_FRAME_OUT_INFO_EX> frames;
};

void capture(unsigned char * data, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * c = static_cast<Captured *>(user);
  // Touch the last byte: AddressSanitizer checks the buffer is that long.
  volatile unsigned char last = data[info->frame_length - 1];
  (void)last;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->frames.push_back(*info);
}

using FormatsTest = sim_test::SimTest;

TEST_F(FormatsTest, EveryFormatIsOfferedAndFramesHaveItsLength)
{
  load(sim_test::kSmallCamera);
  void * h = open_device();
  free_run(h, 1000.0f);
  Captured captured;
  ASSERT_EQ(MV_CC_RegisterImageCallBackEx(h, capture, &captured), MV_OK);
  for (const auto & f : kFormats) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(MV_CC_SetEnumValueByString(h, "PixelFormat", f.name), MV_OK);
    {
      std::lock_guard<std::mutex> lock(captured.mutex);
      captured.frames.clear();
    }
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    EXPECT_TRUE(
      sim_test::wait_for(
        [&] {
          std::lock_guard<std::mutex> lock(captured.mutex);
          return captured.frames.size() >= 3;
        }));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    std::lock_guard<std::mutex> lock(captured.mutex);
    for (const auto & info : captured.frames) {
      EXPECT_EQ(info.pixel_type, f.code);
      EXPECT_EQ(info.frame_length, f.length_64x48);
      EXPECT_EQ(info.width, 64);
      EXPECT_EQ(info.height, 48);
    }
  }
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// Frames are whole rows, each starting on a byte boundary: h * ceil(w * bits / 8).
// Only odd widths of the 12-bit packed formats differ from ceil(w * h * bits / 8).
TEST(FrameLength, PackedFormatsRoundEachRowUp)
{
  struct Case
  {
    const char * format;
    uint32_t width;
    uint32_t height;
    uint64_t length;  // worked out by hand
  };
  const Case cases[] = {
    {"Mono12Packed", 3, 3, 15},           // 3 rows of 5 bytes (4.5 rounded up)
    {"Mono12Packed", 7, 3, 33},           // 3 rows of 11 (10.5); not 32
    {"Mono10Packed", 1001, 2, 3004},      // 2 rows of 1502 (1501.5); not 3003
    {"BayerGB12Packed", 1, 5, 10},        // 5 rows of 2 (1.5)
    {"Mono12Packed", 1280, 1024, 1966080},
    {"YUV422Packed", 7, 3, 42},           // 2 bytes a pixel: no rounding
  };
  for (const auto & c : cases) {
    const auto * format = camera_sim::find_pixel_format(c.format);
    ASSERT_NE(format, nullptr) << c.format;
    EXPECT_EQ(camera_sim::frame_length(*format, c.width, c.height), c.length)
      << c.format << " " << c.width << " x " << c.height;
  }
  EXPECT_EQ(camera_sim::all_pixel_formats().size(), sizeof(kFormats) / sizeof(kFormats[0]));
}

// Every format at even and odd widths: the format table, the frame length and
// the buffers of the frame pool agree with ceil(w * bits / 8) * h, bits from
// the table above.
TEST(FrameLength, EveryFormatHasWholeRowsAtEveryWidth)
{
  for (const auto & f : kFormats) {
    SCOPED_TRACE(f.name);
    const auto * format = camera_sim::find_pixel_format(f.name);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->code, f.code);
    for (const uint32_t width : {1u, 2u, 7u, 64u, 1001u}) {
      for (const uint32_t height : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const uint64_t row = (static_cast<uint64_t>(width) * f.bits + 7) / 8;
        EXPECT_EQ(camera_sim::row_length(*format, width), row);
        EXPECT_EQ(camera_sim::frame_length(*format, width, height), row * height);
        camera_sim::FramePool pool(*format, width, height, 1);
        EXPECT_EQ(pool.row_length(), row);
        EXPECT_EQ(pool.frame_length(), row * height);
      }
    }
  }
}

// Reads the frame number back out of a Mono8 frame, sampling the middle of
// each glyph block and matching it against the font.
std::string read_number(const uint8_t * frame, uint32_t width, const camera_sim::NumberBox & box)
{
  std::string text;
  for (uint32_t k = 0; k < camera_sim::NumberBox::digits; ++k) {
    uint8_t rows[7] = {};
    for (uint32_t r = 0; r < 7; ++r) {
      for (uint32_t c = 0; c < 5; ++c) {
        const uint32_t x = box.x + k * 6 * box.scale + c * box.scale + box.scale / 2;
        const uint32_t y = box.y + r * box.scale + box.scale / 2;
        if (frame[y * width + x] == 255) {
          rows[r] |= static_cast<uint8_t>(0x10 >> c);
        }
      }
    }
    char digit = '?';
    for (int d = 0; d < 10; ++d) {
      if (std::memcmp(rows, camera_sim::kDigitFont[d], 7) == 0) {
        digit = static_cast<char>('0' + d);
      }
    }
    text += digit;
  }
  return text;
}

TEST(FramePool, FrameNumberIsReadableInTheImage)
{
  const auto & mono8 = *camera_sim::find_pixel_format("Mono8");
  camera_sim::FramePool pool(mono8, 640, 480, 2);
  ASSERT_GE(pool.number_box().scale, 2u);
  for (uint64_t n : {0ull, 7ull, 12345678ull, 90817263ull, 123456789ull}) {
    const uint8_t * frame = pool.draw(n);
    EXPECT_EQ(
      read_number(frame, 640, pool.number_box()),
      std::to_string(100000000ull + n % 100000000ull).substr(1));
  }
}

// Per frame only the moving band and the number box change: the rest of the
// buffer keeps the pattern drawn once.
TEST(FramePool, FramesDifferOnlyInBandAndNumberBox)
{
  const uint32_t w = 640;
  const uint32_t h = 480;
  const auto & mono8 = *camera_sim::find_pixel_format("Mono8");
  camera_sim::FramePool pool(mono8, w, h, 1);
  const uint8_t * drawn = pool.draw(0);
  const std::vector<uint8_t> first(drawn, drawn + pool.frame_length());
  const uint8_t * second = pool.draw(40);
  const auto & box = pool.number_box();
  const uint32_t s = box.scale;
  size_t changed = 0;
  uint32_t band_top = h;
  uint32_t band_bottom = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      if (first[y * w + x] == second[y * w + x]) {
        continue;
      }
      ++changed;
      const bool in_box = x >= box.x - s && x < box.x - s + 49 * s && y >= box.y - s &&
        y < box.y + 8 * s;
      if (!in_box) {
        band_top = std::min(band_top, y);
        band_bottom = std::max(band_bottom, y);
      }
    }
  }
  EXPECT_GT(changed, 0u);
  // Outside the box, changes lie in two bands (old and new place) of at most
  // 16 rows each, 120 rows apart: frame 40 moved the band by 3 rows a frame.
  EXPECT_LE(changed, static_cast<size_t>(49 * s * 9 * s + 2 * 16 * w));
  EXPECT_LE(band_bottom - band_top, 120u + 16u);
}

// Memory safety of the drawing code in every layout, for AddressSanitizer:
// an odd width leaves a lone pixel, half a pair, at the end of every row.
// Also through a binned, reversed window reaching the sensor's last binned
// column and row.
TEST(FramePool, DrawsEveryFormatWithinItsBuffer)
{
  camera_sim::Window window;
  window.sensor_width = 1211;
  window.sensor_height = 197;
  window.width = 601;
  window.height = 97;
  window.offset_x = 4;
  window.offset_y = 1;
  window.binning_x = 2;
  window.binning_y = 2;
  window.reverse_x = true;
  window.reverse_y = true;
  for (const auto & f : camera_sim::all_pixel_formats()) {
    SCOPED_TRACE(f.name);
    for (const auto & w : {camera_sim::Window::full(601, 97), window}) {
      camera_sim::FramePool pool(f, w, 2);
      for (uint64_t n = 0; n < 40; ++n) {
        ASSERT_NE(pool.draw(n), nullptr);
      }
      EXPECT_EQ(pool.frame_length(), camera_sim::frame_length(f, 601, 97));
    }
  }
}

// Mono8 of the test pattern at sensor pixel (x, y) of a w x h sensor, from
// its description: colour bars in eighths of the width over the upper two
// thirds (75 % white, yellow, cyan, green, magenta, red, blue; then black at
// 16), their BT.601 luma here; below, a grey ramp from 0 at the left to 255
// at the right. Within 1 of what is drawn.
int sensor_mono8(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
  static const int bars[8] = {191, 169, 134, 112, 79, 57, 22, 16};
  if (y * 3 < h * 2) {
    return bars[x * 8 / w];
  }
  return static_cast<int>(x * 255 / (w - 1));
}

struct Copied
{
  std::mutex mutex;
  std::vector<uint8_t> data;
  MV_FRAME_OUT_INFO_EX info{};
  bool got = false;
};

void copy_frame(unsigned char * data, MV_FRAME_OUT_INFO_EX * info, void * user)
{
  auto * c = static_cast<Copied *>(user);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->data.assign(data, data + info->frame_length);
  c->info = *info;
  c->got = true;
}

// Region, binning and reverse shape the delivered frames: their size, and
// what they show. Every pixel outside the moving band and the number box
// must show the sensor's pattern at ((OffsetX + x') * BinningHorizontal,
// (OffsetY + y') * BinningVertical), x' = Width - 1 - x with ReverseX (y'
// likewise). A 256 x 192 sensor: the grey ramp tells every column apart,
// the edge of the bars at row 128 tells rows apart. A change of binning
// keeps the field of view: sizes and offsets scale by old / new factor,
// rounded down to their step. The cases run one after the other on one
// handle, so a frame pool of the earlier window must not be reused.
TEST_F(FormatsTest, RegionBinningAndReverseShapeTheFrames)
{
  constexpr uint32_t kSensorW = 256;
  constexpr uint32_t kSensorH = 192;
  load(
    "devices:\n"
    "  - {width: 256, height: 192, pixel_formats: [Mono8], max_frame_rate: 5000}\n");
  struct Case
  {
    const char * what;
    std::vector<std::pair<const char *, int64_t>> set;  // in this order
    bool reverse_x;
    bool reverse_y;
    // The window the frame must show.
    uint32_t width;
    uint32_t height;
    uint32_t offset_x;
    uint32_t offset_y;
    uint32_t binning_x;
    uint32_t binning_y;
  };
  const Case cases[] = {
    {"power-on: the whole sensor", {}, false, false, 256, 192, 0, 0, 1, 1},
    {"a region across the bars' edge",
      {{"Width", 64}, {"Height", 40}, {"OffsetX", 100}, {"OffsetY", 110}},
      false, false, 64, 40, 100, 110, 1, 1},
    {"the same region reversed",
      {{"Width", 64}, {"Height", 40}, {"OffsetX", 100}, {"OffsetY", 110}},
      true, true, 64, 40, 100, 110, 1, 1},
    {"binning 2 x 2 halves the full width and height",
      {{"BinningHorizontal", 2}, {"BinningVertical", 2}}, false, false, 128, 96, 0, 0, 2, 2},
    {"binning scales a region",
      {{"Width", 64}, {"OffsetX", 96}, {"Height", 60}, {"OffsetY", 100},
        {"BinningHorizontal", 2}, {"BinningVertical", 4}},
      false, false, 32, 14, 48, 24, 2, 4},
    {"binning 4 with a region set after it, reversed",
      {{"BinningHorizontal", 4}, {"Width", 40}, {"OffsetX", 20}},
      true, false, 40, 192, 20, 0, 4, 1},
    {"binning back to 1 scales the region up",
      {{"BinningHorizontal", 2}, {"Width", 64}, {"OffsetX", 32}, {"BinningHorizontal", 1}},
      false, true, 128, 192, 64, 0, 1, 1},
  };
  void * h = open_device();
  Copied copied;
  for (const auto & c : cases) {
    SCOPED_TRACE(c.what);
    // Closing and opening again: power-on values.
    ASSERT_EQ(MV_CC_CloseDevice(h), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    for (const auto & [key, value] : c.set) {
      ASSERT_EQ(MV_CC_SetIntValueEx(h, key, value), MV_OK) << key << "=" << value;
    }
    ASSERT_EQ(MV_CC_SetBoolValue(h, "ReverseX", c.reverse_x), MV_OK);
    ASSERT_EQ(MV_CC_SetBoolValue(h, "ReverseY", c.reverse_y), MV_OK);
    free_run(h, 200.0f);
    {
      std::lock_guard<std::mutex> lock(copied.mutex);
      copied.got = false;
    }
    ASSERT_EQ(MV_CC_RegisterImageCallBackEx(h, copy_frame, &copied), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    EXPECT_TRUE(
      sim_test::wait_for(
        [&] {
          std::lock_guard<std::mutex> lock(copied.mutex);
          return copied.got;
        }));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);

    std::lock_guard<std::mutex> lock(copied.mutex);
    ASSERT_TRUE(copied.got);
    const MV_FRAME_OUT_INFO_EX & info = copied.info;
    ASSERT_EQ(info.width, c.width);
    ASSERT_EQ(info.height, c.height);
    ASSERT_EQ(info.frame_length, c.width * c.height);
    ASSERT_EQ(copied.data.size(), info.frame_length);
    // Where the overlays are in a frame of this size.
    const camera_sim::FramePool probe(
      *camera_sim::find_pixel_format("Mono8"), c.width, c.height, 1);
    const uint32_t band_top = probe.band_top(info.frame_number);
    const auto & box = probe.number_box();
    const uint32_t s = box.scale;
    int checked = 0;
    int wrong = 0;
    std::ostringstream report;
    for (uint32_t y = 0; y < c.height; ++y) {
      if (y >= band_top && y < band_top + probe.band_height()) {
        continue;
      }
      for (uint32_t x = 0; x < c.width; ++x) {
        if (s > 0 && x + s >= box.x && x + s < box.x + 49 * s && y + s >= box.y &&
          y < box.y + 8 * s)
        {
          continue;
        }
        const uint32_t xs = c.reverse_x ? c.width - 1 - x : x;
        const uint32_t ys = c.reverse_y ? c.height - 1 - y : y;
        const int want = sensor_mono8(
          (c.offset_x + xs) * c.binning_x, (c.offset_y + ys) * c.binning_y, kSensorW, kSensorH);
        const int got = copied.data[y * c.width + x];
        ++checked;
        if (std::abs(got - want) > 1 && ++wrong <= 5) {
          report << " (" << x << "," << y << ") " << got << " want " << want << ";";
        }
      }
    }
    EXPECT_GE(checked, static_cast<int>(c.width * c.height / 2));
    EXPECT_EQ(wrong, 0) << report.str();
  }
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// How the bytes of a format read, as the ROS image encoding it stands for
// says; written from the encodings, not from the drawing code.
struct LayoutCase
{
  const char * format;
  const char * ros;      // the ROS encoding; "" for the 12-bit packed formats (none)
  const char * samples;  // a pixel's samples in byte order ("RGB"; "UYVY": of a pair), or
                         //   with `mosaic` the colour filter of rows 0 and 1 ("GRBG": G R / B G)
  bool mosaic;
  unsigned bytes;        // per sample: 1, 2 (little-endian word); 0: 12-bit packed pairs
  unsigned depth;        // significant bits of a sample
};

const LayoutCase kLayouts[] = {
  {"Mono8", "mono8", "L", false, 1, 8},
  {"Mono10", "mono16", "L", false, 2, 10},
  {"Mono10Packed", "", "L", false, 0, 10},
  {"Mono12", "mono16", "L", false, 2, 12},
  {"Mono12Packed", "", "L", false, 0, 12},
  {"Mono16", "mono16", "L", false, 2, 16},
  {"BayerGR8", "bayer_grbg8", "GRBG", true, 1, 8},
  {"BayerRG8", "bayer_rggb8", "RGGB", true, 1, 8},
  {"BayerGB8", "bayer_gbrg8", "GBRG", true, 1, 8},
  {"BayerBG8", "bayer_bggr8", "BGGR", true, 1, 8},
  {"BayerGB10", "bayer_gbrg16", "GBRG", true, 2, 10},
  {"BayerGB12", "bayer_gbrg16", "GBRG", true, 2, 12},
  {"BayerGB12Packed", "", "GBRG", true, 0, 12},
  {"RGB8Packed", "rgb8", "RGB", false, 1, 8},
  {"BGR8Packed", "bgr8", "BGR", false, 1, 8},
  {"RGBA8Packed", "rgba8", "RGBA", false, 1, 8},
  {"BGRA8Packed", "bgra8", "BGRA", false, 1, 8},
  {"YUV422Packed", "yuv422", "UYVY", false, 1, 8},
  {"YCbCr422_8", "yuv422_yuy2", "YUYV", false, 1, 8},
  {"RGB10Packed", "rgb16", "RGB", false, 2, 10},
  {"RGB12Packed", "rgb16", "RGB", false, 2, 12},
};

struct Sample
{
  char channel;  // R G B A; L (grey), Y U V
  unsigned value;
};

unsigned sample_at(const uint8_t * p, unsigned bytes)
{
  return bytes == 1 ? p[0] : static_cast<unsigned>(p[0] | p[1] << 8);
}

// The samples of pixel (x, y), whose row starts at `row`.
std::vector<Sample> read_pixel(const LayoutCase & c, const uint8_t * row, uint32_t x, uint32_t y)
{
  const std::string order = c.samples;
  const char site = c.mosaic ? order[(y % 2) * 2 + x % 2] : 'L';
  if (c.bytes == 0) {
    // Pixel 2k: byte 3k and the low bits of byte 3k+1; pixel 2k+1: byte 3k+2
    // and the bits of byte 3k+1 from bit 4.
    const uint8_t * p = row + x / 2 * 3;
    const unsigned low = c.depth - 8;
    const unsigned mask = (1u << low) - 1;
    const unsigned v = x % 2 == 0 ? (p[0] << low) | (p[1] & mask) :
      (p[2] << low) | ((p[1] >> 4) & mask);
    return {{site, v}};
  }
  if (c.mosaic || order == "L") {
    return {{site, sample_at(row + x * c.bytes, c.bytes)}};
  }
  std::vector<Sample> out;
  if (order == "UYVY" || order == "YUYV") {
    // Two pixels share U and V; the first Y is the even pixel's.
    const uint8_t * p = row + x / 2 * 4;
    unsigned ys = 0;
    for (unsigned i = 0; i < 4; ++i) {
      if (order[i] != 'Y') {
        out.push_back({order[i], p[i]});
      } else if (ys++ == x % 2) {
        out.push_back({'Y', p[i]});
      }
    }
    return out;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    out.push_back({order[i], sample_at(row + (x * order.size() + i) * c.bytes, c.bytes)});
  }
  return out;
}

struct Colour
{
  double r;
  double g;
  double b;
};

// What a channel holds for a colour, on the 8-bit scale (BT.601 for Y, U, V).
double expected(char channel, const Colour & c)
{
  switch (channel) {
    case 'R': return c.r;
    case 'G': return c.g;
    case 'B': return c.b;
    case 'A': return 255;
    case 'U': return 128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
    case 'V': return 128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
    default: return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;  // L, Y
  }
}

// The colour bars of the test pattern fill the upper two thirds of the image,
// eighths of its width: white, yellow, cyan, green, magenta, red, blue, black,
// at 75 % (191). In the green, red and blue bars every pixel of every format
// must read as the encoding says: a colour sample exactly that channel of the
// bar (0 or 191; deeper samples 191 widened), alpha 255, grey and Y U V the
// BT.601 value within 2. In a red area of BayerGR8, say, only the R
// sites (row 0, odd columns) are high. An odd width checks that every row
// starts on a byte boundary.
TEST(FramePool, EveryFormatHasTheByteLayoutOfItsEncoding)
{
  struct Bar
  {
    uint32_t index;
    Colour colour;
  };
  const Bar bars[] = {{3, {0, 191, 0}}, {5, {191, 0, 0}}, {6, {0, 0, 191}}};
  const uint32_t height = 48;
  const uint64_t number = 5;
  EXPECT_EQ(sizeof(kLayouts) / sizeof(kLayouts[0]), camera_sim::all_pixel_formats().size());
  for (const auto & c : kLayouts) {
    SCOPED_TRACE(std::string(c.format) + " (" + c.ros + ")");
    const auto * format = camera_sim::find_pixel_format(c.format);
    ASSERT_NE(format, nullptr);
    for (const uint32_t width : {64u, 65u}) {
      SCOPED_TRACE("width " + std::to_string(width));
      camera_sim::FramePool pool(*format, width, height, 1);
      const uint8_t * frame = pool.draw(number);
      // Rows 0 to 3 must show the pattern, not the moving band.
      ASSERT_GE(pool.band_top(number), 4u);
      ASSERT_EQ(pool.number_box().scale, 0u);
      std::ostringstream wrong;
      int checked = 0;
      int mismatches = 0;
      for (uint32_t y = 0; y < 4; ++y) {
        const uint8_t * row = frame + y * pool.row_length();
        for (uint32_t x = 0; x < width; ++x) {
          // Both pixels of a pair in the bar (they share U and V).
          const uint32_t bar = x * 8 / width;
          const uint32_t partner = x ^ 1u;
          if (partner >= width || partner * 8 / width != bar) {
            continue;
          }
          for (const auto & b : bars) {
            if (b.index != bar) {
              continue;
            }
            for (const Sample & s : read_pixel(c, row, x, y)) {
              ++checked;
              const bool exact = s.channel != 'L' && s.channel != 'Y' && s.channel != 'U' &&
                s.channel != 'V';
              const double want = expected(s.channel, b.colour);
              const double got = static_cast<double>(s.value >> (c.depth - 8));
              const bool fits = s.value < (1u << c.depth);
              // A deeper colour sample repeats its top bits below (full scale
              // stays full scale), so its low bits are known too.
              const auto want8 = static_cast<unsigned>(want);
              const unsigned deep = c.depth == 8 ? want8 :
                (want8 << (c.depth - 8)) | (want8 >> (16 - c.depth));
              if (!fits || (exact && s.value != deep) || std::fabs(got - want) > 2.0) {
                if (++mismatches <= 5) {
                  wrong << " (" << x << "," << y << ") " << s.channel << "=" << s.value <<
                    " want " << want << " on 8 bits;";
                }
              }
            }
          }
        }
      }
      EXPECT_GE(checked, 3 * 4 * 6);  // at least 6 pixels of each bar in each row
      EXPECT_EQ(mismatches, 0) << wrong.str();
    }
  }
}

}  // namespace
