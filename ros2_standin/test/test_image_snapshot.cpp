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

// PNG snapshots of images: every supported encoding reads back with the right
// pixels, and malformed or unsupported images are refused with a reason.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_snapshot.hpp"

namespace
{

std::string temp_path(const std::string & name)
{
  return std::string(TEST_WORK_DIR) + "/" + name;
}

// Reads a PNG back as 8-bit RGB (or 16-bit gray when `linear_gray`).
bool read_png(
  const std::string & path, uint32_t format, png_image * info, std::vector<uint8_t> * pixels)
{
  *info = png_image{};
  info->version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(info, path.c_str())) {
    return false;
  }
  info->format = format;
  pixels->resize(PNG_IMAGE_SIZE(*info));
  return png_image_finish_read(info, nullptr, pixels->data(), 0, nullptr) != 0;
}

sensor_msgs::msg::Image make_image(
  const std::string & encoding, uint32_t width, uint32_t height, uint32_t step,
  std::vector<uint8_t> data)
{
  sensor_msgs::msg::Image image;
  image.encoding = encoding;
  image.width = width;
  image.height = height;
  image.step = step;
  image.data = std::move(data);
  return image;
}

struct ColourCase
{
  const char * encoding;
  uint32_t step;                 // bytes per row, padding included
  std::vector<uint8_t> data;     // one row of two pixels, then a second row
  std::vector<uint8_t> rgb;      // expected RGB of the four pixels
};

class SnapshotColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SnapshotColours, ReadsBackAsRgb)
{
  const ColourCase & c = GetParam();
  const std::string path = temp_path(std::string("snapshot_") + c.encoding + ".png");
  const auto image = make_image(c.encoding, 2, 2, c.step, c.data);
  ASSERT_EQ(image_snapshot::write_png(image, path), "");
  png_image info;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_png(path, PNG_FORMAT_RGB, &info, &pixels));
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(info.height, 2u);
  EXPECT_EQ(pixels, c.rgb);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
  Encodings, SnapshotColours,
  ::testing::Values(
    ColourCase{"mono8", 3, {10, 20, 0, 30, 40, 0},
      {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}},
    ColourCase{"rgb8", 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    ColourCase{"bgr8", 7, {3, 2, 1, 6, 5, 4, 0, 9, 8, 7, 12, 11, 10, 0},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    ColourCase{"rgba8", 8, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    ColourCase{"bgra8", 8, {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    // One 2x2 Bayer block: red 200, greens 100 and 50 (mean 75), blue 20.
    ColourCase{"bayer_rggb8", 2, {200, 100, 50, 20}, std::vector<uint8_t>{
        200, 75, 20, 200, 75, 20, 200, 75, 20, 200, 75, 20}},
    ColourCase{"bayer_bggr8", 2, {20, 100, 50, 200}, std::vector<uint8_t>{
        200, 75, 20, 200, 75, 20, 200, 75, 20, 200, 75, 20}},
    ColourCase{"bayer_grbg8", 2, {100, 200, 20, 50}, std::vector<uint8_t>{
        200, 75, 20, 200, 75, 20, 200, 75, 20, 200, 75, 20}},
    ColourCase{"bayer_gbrg8", 2, {100, 20, 200, 50}, std::vector<uint8_t>{
        200, 75, 20, 200, 75, 20, 200, 75, 20, 200, 75, 20}}),
  [](const ::testing::TestParamInfo<ColourCase> & info) {return std::string(info.param.encoding);});

TEST(Snapshot, Mono16KeepsSixteenBitsInEitherByteOrder)
{
  for (uint8_t big_endian : {0, 1}) {
    const std::string path = temp_path("snapshot_mono16.png");
    auto image = make_image("mono16", 2, 1, 4, {});
    image.is_bigendian = big_endian;
    image.data = big_endian ? std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD} :
    std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB};
    ASSERT_EQ(image_snapshot::write_png(image, path), "");
    png_image info;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_png(path, PNG_FORMAT_LINEAR_Y, &info, &bytes));
    ASSERT_EQ(bytes.size(), 4u);
    const auto * samples = reinterpret_cast<const uint16_t *>(bytes.data());
    EXPECT_EQ(samples[0], 0x1234) << "big endian " << int(big_endian);
    EXPECT_EQ(samples[1], 0xABCD) << "big endian " << int(big_endian);
    std::remove(path.c_str());
  }
}

TEST(Snapshot, MalformedOrUnsupportedImagesAreRefused)
{
  struct Bad
  {
    sensor_msgs::msg::Image image;
    const char * reason;
  };
  const std::vector<Bad> cases = {
    {make_image("yuv422", 2, 2, 4, std::vector<uint8_t>(8)), "cannot write encoding 'yuv422'"},
    {make_image("mono10", 2, 2, 5, std::vector<uint8_t>(10)), "cannot write encoding 'mono10'"},
    {make_image("mono8", 0, 2, 0, {}), "cannot write an image of 0x2"},
    {make_image("rgb8", 4, 2, 8, std::vector<uint8_t>(24)), "step 8 is shorter"},
    {make_image("mono8", 4, 4, 4, std::vector<uint8_t>(15)), "data holds 15 bytes"},
  };
  for (const auto & c : cases) {
    const std::string error = image_snapshot::write_png(c.image, temp_path("bad.png"));
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
  }
  const auto good = make_image("mono8", 1, 1, 1, {7});
  EXPECT_EQ(
    image_snapshot::write_png(good, "/nonexistent-dir/x.png").rfind("cannot write '", 0), 0u);
}

}  // namespace
