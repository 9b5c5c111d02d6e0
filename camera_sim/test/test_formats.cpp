// Pixel formats: frame lengths through the SDK, and the drawn test pattern.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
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
  unsigned length_64x48;  // bytes of a 64 x 48 frame
};

// Written out by hand: 64 x 48 = 3072 pixels.
const FormatCase kFormats[] = {
  {"Mono8", 0x01080001, 3072},
  {"Mono10", 0x01100003, 6144},
  {"Mono10Packed", 0x010C0004, 4608},
  {"Mono12", 0x01100005, 6144},
  {"Mono12Packed", 0x010C0006, 4608},
  {"Mono16", 0x01100007, 6144},
  {"BayerGR8", 0x01080008, 3072},
  {"BayerRG8", 0x01080009, 3072},
  {"BayerGB8", 0x0108000A, 3072},
  {"BayerBG8", 0x0108000B, 3072},
  {"BayerGB10", 0x0110000E, 6144},
  {"BayerGB12", 0x01100012, 6144},
  {"BayerGB12Packed", 0x010C002C, 4608},
  {"RGB8Packed", 0x02180014, 9216},
  {"BGR8Packed", 0x02180015, 9216},
  {"RGBA8Packed", 0x02200016, 12288},
  {"BGRA8Packed", 0x02200017, 12288},
  {"YUV422Packed", 0x0210001F, 6144},
  {"YCbCr422_8", 0x0210003B, 6144},
  {"RGB10Packed", 0x02300018, 18432},
  {"RGB12Packed", 0x0230001A, 18432},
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
    EXPECT_TRUE(sim_test::wait_for([&] {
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

TEST(FrameLength, PackedFormatsRoundOddPixelCountsUp)
{
  const auto * packed = camera_sim::find_pixel_format("Mono12Packed");
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(camera_sim::frame_length(*packed, 3, 3), 14u);  // (9 * 3 + 1) / 2
  EXPECT_EQ(camera_sim::frame_length(*packed, 1280, 1024), 1966080u);
  EXPECT_EQ(camera_sim::all_pixel_formats().size(), sizeof(kFormats) / sizeof(kFormats[0]));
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
    EXPECT_EQ(read_number(frame, 640, pool.number_box()),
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
// odd sizes make pixel pairs straddle rows and the last pair half full.
TEST(FramePool, DrawsEveryFormatWithinItsBuffer)
{
  for (const auto & f : camera_sim::all_pixel_formats()) {
    SCOPED_TRACE(f.name);
    camera_sim::FramePool pool(f, 601, 97, 2);
    for (uint64_t n = 0; n < 40; ++n) {
      ASSERT_NE(pool.draw(n), nullptr);
    }
    EXPECT_EQ(pool.frame_length(), camera_sim::frame_length(f, 601, 97));
  }
}

}  // namespace
