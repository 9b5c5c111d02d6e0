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

// Frames to messages: the encoding and row-length tables, every field of the
// published image, and frames from the simulated camera reaching the topic.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::ImageProbe;
using lumo_test::LogCapture;

namespace
{

class FramePublishing : public lumo_test::CameraTest
{
protected:
  // A camera node with no device: its publisher exists, no frames flow.
  void start_idle(const std::string & deep_pixel_encoding = "camera")
  {
    lumo_test::load_world("devices: []\n");
    rclcpp::NodeOptions options;
    options.parameter_overrides({rclcpp::Parameter("deep_pixel_encoding", deep_pixel_encoding)});
    node_ = std::make_shared<LumoCameraNode>(options);
  }

  void deliver(
    std::vector<unsigned char> & data, MvGvspPixelType type, uint16_t width,
    uint16_t height, uint32_t length, uint32_t frame_number = 4242)
  {
    MV_FRAME_OUT_INFO_EX info{};
    info.width = width;
    info.height = height;
    info.pixel_type = type;
    info.frame_length = length;
    info.frame_number = frame_number;
    LumoCameraNode::ImageCallback(data.empty() ? &dummy_ : data.data(), &info, node_.get());
  }

  unsigned char dummy_ = 0;
};

struct PixelCase
{
  int64_t code;
  const char * encoding;   // nullptr: unknown code, falls back with a warning
  uint32_t width;
  uint32_t step;
};

bool is_ros_encoding(const std::string & encoding)
{
  return encoding != "mono10" && encoding != "mono12" && encoding != "bayer_gbrg10" &&
         encoding != "bayer_gbrg12" && encoding != "rgb10" && encoding != "rgb12";
}

// Each pixel type through the frame callback: the published encoding and row
// length, and the warnings: the fallback for codes without an encoding, and
// one for an encoding that ROS's image tools do not know. The frame holds
// exactly step x 2 rows, so it is well-formed for its format.
class PixelTables : public FramePublishing, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelTables, EncodingAndRowLength)
{
  const PixelCase & c = GetParam();
  start_idle();
  ImageProbe probe;
  LogCapture::instance().clear();
  std::vector<unsigned char> data(c.step * 2, 0x5A);
  deliver(data, c.code, static_cast<uint16_t>(c.width), 2, static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(probe.wait_for(1)) << lumo_test::join(LogCapture::instance().messages());
  const auto msg = probe.at(0);
  EXPECT_EQ(msg->step, c.step);
  EXPECT_EQ(msg->width, c.width);
  EXPECT_EQ(msg->data.size(), static_cast<size_t>(msg->step) * msg->height);
  const auto lines = LogCapture::instance().lines();
  if (c.encoding != nullptr && is_ros_encoding(c.encoding)) {
    EXPECT_EQ(msg->encoding, c.encoding);
    EXPECT_TRUE(lines.empty()) << lines.front().message;
  } else if (c.encoding != nullptr) {
    EXPECT_EQ(msg->encoding, c.encoding);
    ASSERT_EQ(lines.size(), 1u) << lumo_test::join(LogCapture::instance().messages());
    EXPECT_EQ(lines[0].severity, RCUTILS_LOG_SEVERITY_WARN);
    EXPECT_NE(
      lines[0].message.find(
        std::string("\"") + c.encoding + "\", which is no ROS image encoding: image_proc and "
        "compressed image_transport abort on it. Start the camera with deep_pixel_encoding "
        "ros16"), std::string::npos) << lines[0].message;
  } else {
    EXPECT_EQ(msg->encoding, "mono8");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "lumo_camera_node");
    EXPECT_EQ(lines[0].severity, RCUTILS_LOG_SEVERITY_WARN);
    EXPECT_EQ(
      lines[0].message, "Unknown pixel type: " + std::to_string(c.code) + ", defaulting to mono8");
  }
}

// Row lengths are the bits per pixel that the code carries (its second byte)
// times the width, rounded up to whole bytes, for unknown codes as well
// (a code without a plausible size, or of fewer than 8 bits, gets one byte
// per pixel, as the mono8 it is published as). Bayer names give the colours of
// the first two pixels of the first two rows as ROS reads them: BayerGR8
// starts G R / B G, "bayer_grbg8". "yuv422" is U Y V Y, "yuv422_yuy2" Y U Y V.
INSTANTIATE_TEST_SUITE_P(
  Codes, PixelTables,
  ::testing::Values(
    PixelCase{0x01080001, "mono8", 1280, 1280},
    PixelCase{0x01100003, "mono10", 100, 200},
    PixelCase{0x010C0004, "mono10", 1000, 1500},
    PixelCase{0x010C0004, "mono10", 1001, 1502},
    PixelCase{0x010C0004, "mono10", 7, 11},
    PixelCase{0x01100005, "mono12", 100, 200},
    PixelCase{0x010C0006, "mono12", 1000, 1500},
    PixelCase{0x01100007, "mono16", 100, 200},
    PixelCase{0x02180014, "rgb8", 640, 1920},
    PixelCase{0x02180015, "bgr8", 640, 1920},
    PixelCase{0x02200016, "rgba8", 640, 2560},
    PixelCase{0x02200017, "bgra8", 640, 2560},
    PixelCase{0x0210001F, "yuv422", 100, 200},         // YUV422Packed: U Y V Y
    PixelCase{0x0210003B, "yuv422_yuy2", 100, 200},    // YCbCr422_8: Y U Y V
    PixelCase{0x01080008, "bayer_grbg8", 100, 100},    // BayerGR8
    PixelCase{0x01080009, "bayer_rggb8", 100, 100},    // BayerRG8
    PixelCase{0x0108000A, "bayer_gbrg8", 100, 100},    // BayerGB8
    PixelCase{0x0108000B, "bayer_bggr8", 100, 100},    // BayerBG8
    PixelCase{0x0110000E, "bayer_gbrg10", 100, 200},
    PixelCase{0x01100012, "bayer_gbrg12", 100, 200},
    PixelCase{0x010C002C, "bayer_gbrg12", 1000, 1500},
    PixelCase{0x010C002C, "bayer_gbrg12", 1001, 1502},
    PixelCase{0x010C002C, "bayer_gbrg12", 7, 11},
    PixelCase{0x02300018, "rgb10", 100, 600},
    PixelCase{0x0230001A, "rgb12", 100, 600},
    PixelCase{0, nullptr, 100, 100},
    PixelCase{0x0110000C, nullptr, 100, 200},    // BayerGR10
    PixelCase{0x010C0028, nullptr, 100, 150},    // BayerGB10Packed
    PixelCase{0x010C0028, nullptr, 7, 11},
    PixelCase{0x02100032, nullptr, 100, 200},    // YUV422_YUYV_Packed
    PixelCase{0x01800001, nullptr, 100, 100},    // 128 bits a pixel: not a size
    PixelCase{0x01040039, nullptr, 100, 100},    // Mono4p: still a byte a pixel, as mono8
    PixelCase{-1, nullptr, 100, 100}),
  [](const ::testing::TestParamInfo<PixelCase> & info) {
    char name[64];
    std::snprintf(
      name, sizeof(name), "code_%s%llx_width_%u", info.param.code < 0 ? "minus_" : "",
      static_cast<unsigned long long>(std::llabs(info.param.code)), info.param.width);  // NOLINT
    return std::string(name);
  });

TEST_F(FramePublishing, MessageCarriesEveryField)
{
  start_idle();
  ImageProbe probe;
  std::vector<unsigned char> data(1280 * 1024);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<unsigned char>(i * 7);
  }
  const rclcpp::Time before = node_->now();
  deliver(data, MV_PIXEL_MONO8, 1280, 1024, static_cast<uint32_t>(data.size()));
  const rclcpp::Time after = node_->now();
  ASSERT_TRUE(probe.wait_for(1));
  const auto msg = probe.at(0);
  EXPECT_EQ(msg->header.frame_id, "lumo_camera_frame");
  EXPECT_EQ(msg->width, 1280u);
  EXPECT_EQ(msg->height, 1024u);
  EXPECT_EQ(msg->encoding, "mono8");
  EXPECT_EQ(msg->is_bigendian, 0);
  EXPECT_EQ(msg->step, 1280u);
  EXPECT_EQ(msg->data, data);
  // Stamped with the node clock while the callback ran, not with anything of
  // the frame's own.
  const rclcpp::Time stamp(msg->header.stamp);
  EXPECT_GE(stamp.nanoseconds(), before.nanoseconds());
  EXPECT_LE(stamp.nanoseconds(), after.nanoseconds());
}

// A frame shorter than step x height would make a consumer read past the end
// of the data: it is dropped, counted and reported (at most once a second).
// A longer one (chunk data after the image) is published without the bytes
// beyond its rows, so that data and step x height agree, and counted. A frame
// of no row or no column is no image: dropped and counted too.
TEST_F(FramePublishing, ShortFramesAreDroppedLongerOnesTrimmed)
{
  start_idle();
  ImageProbe probe;
  LogCapture::instance().clear();
  std::vector<unsigned char> data(4000);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<unsigned char>(i * 13);
  }
  std::vector<unsigned char> empty;
  deliver(data, MV_PIXEL_BGR8_PACKED, 100, 10, 2999);   // step 300: 3000 needed
  deliver(empty, MV_PIXEL_MONO8, 10, 10, 0);
  deliver(data, MV_PIXEL_MONO12_PACKED, 7, 2, 21);      // 11 bytes per row: 22 needed
  deliver(data, 0x01040039, 16, 2, 16);  // Mono4p as mono8: a byte a pixel, 32 needed
  EXPECT_EQ(node_->frames_dropped_malformed(), 4u);
  deliver(data, MV_PIXEL_BGR8_PACKED, 100, 10, 3000);
  deliver(data, MV_PIXEL_MONO8, 10, 10, 4000);
  deliver(empty, MV_PIXEL_MONO8, 0, 0, 0);
  deliver(data, MV_PIXEL_MONO8, 0, 10, 100);
  deliver(data, MV_PIXEL_MONO8, 10, 0, 100);
  ASSERT_TRUE(probe.wait_for(2));
  EXPECT_FALSE(probe.wait_for(3, std::chrono::milliseconds(200)));
  EXPECT_EQ(node_->frames_dropped_malformed(), 7u);
  EXPECT_EQ(node_->frames_trimmed(), 1u);
  EXPECT_EQ(probe.at(0)->step, 300u);
  EXPECT_EQ(probe.at(0)->encoding, "bgr8");
  EXPECT_EQ(probe.at(0)->data, std::vector<unsigned char>(data.begin(), data.begin() + 3000));
  EXPECT_EQ(probe.at(1)->data, std::vector<unsigned char>(data.begin(), data.begin() + 100));
  // One warning for the four short frames, naming the first one's lengths,
  // and one for the three empty ones.
  const auto lines = LogCapture::instance().lines();
  ASSERT_EQ(lines.size(), 2u) << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(lines[0].severity, RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(
    lines[0].message,
    "Dropped a malformed frame: 2999 bytes, 100x10 pixel type 0x02180015 needs 3000 "
    "(300 bytes per row)");
  EXPECT_EQ(lines[1].severity, RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(
    lines[1].message,
    "Dropped a malformed frame: 0x0 pixels of pixel type 0x01080001 (an image has at least one "
    "row and one column)");
}

// "frame_id" (read-only) names the frame of every image; an empty one would
// be no frame at all, so the images keep the default and the log says so.
TEST_F(FramePublishing, FrameIdComesFromItsParameter)
{
  lumo_test::load_world("devices: []\n");
  struct Case
  {
    const char * given;
    const char * published;
    bool warned;
  };
  for (const Case & c : {Case{"left_camera_optical", "left_camera_optical", false},
      Case{"", "lumo_camera_frame", true}})
  {
    SCOPED_TRACE(c.given);
    LogCapture::instance().clear();
    rclcpp::NodeOptions options;
    options.parameter_overrides({rclcpp::Parameter("frame_id", c.given)});
    node_ = std::make_shared<LumoCameraNode>(options);
    ImageProbe probe;
    std::vector<unsigned char> data(16);
    deliver(data, MV_PIXEL_MONO8, 4, 4, 16);
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_EQ(probe.at(0)->header.frame_id, c.published);
    EXPECT_EQ(
      LogCapture::instance().count("frame_id is empty; the images carry lumo_camera_frame"),
      c.warned ? 1u : 0u);
    EXPECT_FALSE(node_->set_parameter(rclcpp::Parameter("frame_id", "other")).successful);
    node_.reset();
  }
}

TEST_F(FramePublishing, NullFramePointersAreDroppedAndCounted)
{
  start_idle();
  ImageProbe probe;
  LogCapture::instance().clear();
  std::vector<unsigned char> data(16);
  MV_FRAME_OUT_INFO_EX info{};
  info.width = 4;
  info.height = 4;
  info.pixel_type = MV_PIXEL_MONO8;
  info.frame_length = 16;
  LumoCameraNode::ImageCallback(nullptr, &info, node_.get());
  LumoCameraNode::ImageCallback(data.data(), nullptr, node_.get());
  // A frame after them still arrives first: nothing was published before it.
  data.resize(48);
  deliver(data, MV_PIXEL_RGB8_PACKED, 4, 4, 48);
  ASSERT_TRUE(probe.wait_for(1));
  EXPECT_FALSE(probe.wait_for(2, std::chrono::milliseconds(100)));
  EXPECT_EQ(probe.at(0)->encoding, "rgb8");
  EXPECT_EQ(node_->frames_dropped_malformed(), 2u);
  EXPECT_EQ(
    LogCapture::instance().count(
      "Dropped a malformed frame: the SDK gave no image data or no frame information"), 1u)
    << lumo_test::join(LogCapture::instance().messages());
}

// A camera streaming a format the table does not know warns at once, then at
// most once a second with the number of such frames since the last warning,
// instead of once a frame; its rows are as long as the bits per pixel that
// its code carries. Every such frame is counted by exactly one warning.
TEST_F(FramePublishing, UnknownPixelTypeWarnsOnceASecond)
{
  start_idle();
  ImageProbe probe;
  LogCapture::instance().clear();
  std::vector<unsigned char> data(8 * 16);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    deliver(data, 0x0110000C, 8, 8, static_cast<uint32_t>(data.size()));
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
    std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(node_->frames_published(), 200u);
  ASSERT_TRUE(probe.wait_for(1));
  EXPECT_EQ(probe.at(0)->encoding, "mono8");
  EXPECT_EQ(probe.at(0)->step, 16u);
  EXPECT_EQ(probe.at(0)->data.size(), 128u);
  const size_t during_loop = LogCapture::instance().lines().size();
  EXPECT_GE(during_loop, 1u);
  EXPECT_LE(during_loop, static_cast<size_t>(1 + seconds));
  // A second after the last warning the next such frame warns again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  deliver(data, 0x0110000C, 8, 8, static_cast<uint32_t>(data.size()));
  const auto lines = LogCapture::instance().lines();
  ASSERT_EQ(lines.size(), during_loop + 1) << lumo_test::join(LogCapture::instance().messages());
  const std::string text = "Unknown pixel type: 17825804, defaulting to mono8";
  EXPECT_EQ(lines[0].message, text);
  uint64_t counted = 1;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].logger, "lumo_camera_node");
    EXPECT_EQ(lines[i].severity, RCUTILS_LOG_SEVERITY_WARN);
    unsigned long long frames = 1;  // NOLINT(runtime/int): sscanf's %llu
    if (lines[i].message == text) {
      ++counted;  // a single frame since the last warning carries no count
      continue;
    }
    ASSERT_EQ(
      std::sscanf(
        lines[i].message.c_str(),
        "Unknown pixel type: 17825804, defaulting to mono8 (%llu frames since the last warning)",
        &frames), 1) << lines[i].message;
    counted += frames;
  }
  EXPECT_EQ(counted, 201u);
}

// How a 10- or 12-bit format holds its samples, written here from the
// formats' descriptions and not from the node's code: the test packs known
// samples this way and expects the node's 16-bit image to hold them.
struct DeepCase
{
  const char * name;
  int64_t code;
  const char * ros16_encoding;
  unsigned depth;     // significant bits of a sample
  unsigned samples;   // samples a pixel
  bool packed;        // two pixels in three bytes; else one 16-bit word a sample
};

void PrintTo(const DeepCase & c, std::ostream * os) {*os << c.name;}

// Packs `samples` (rows of width x c.samples) as the camera sends them.
std::vector<unsigned char> pack_as_camera(
  const DeepCase & c, const std::vector<uint16_t> & samples, uint32_t width, uint32_t height)
{
  std::vector<unsigned char> out;
  for (uint32_t row = 0; row < height; ++row) {
    const uint16_t * in = samples.data() + static_cast<size_t>(row) * width * c.samples;
    if (!c.packed) {
      for (uint32_t i = 0; i < width * c.samples; ++i) {
        out.push_back(static_cast<unsigned char>(in[i] & 0xFF));
        out.push_back(static_cast<unsigned char>(in[i] >> 8));
      }
      continue;
    }
    // Byte 0: pixel 0's upper 8 bits; byte 1: pixel 0's low bits from bit 0
    // and pixel 1's from bit 4; byte 2: pixel 1's upper 8 bits. A lone last
    // pixel takes two bytes.
    const unsigned low = c.depth - 8;
    const unsigned mask = (1u << low) - 1u;
    for (uint32_t x = 0; x < width; x += 2) {
      out.push_back(static_cast<unsigned char>(in[x] >> low));
      const unsigned second = x + 1 < width ? (in[x + 1] & mask) << 4 : 0;
      out.push_back(static_cast<unsigned char>((in[x] & mask) | second));
      if (x + 1 < width) {
        out.push_back(static_cast<unsigned char>(in[x + 1] >> low));
      }
    }
  }
  return out;
}

class DeepFormats : public FramePublishing, public ::testing::WithParamInterface<DeepCase> {};

// With deep_pixel_encoding "ros16" every 10- and 12-bit format is published in
// ROS's 16-bit encoding: little-endian, each sample at the top of its 16 bits
// (so its high byte is the sample's upper 8 bits), odd and even widths, every
// row. The samples include the extremes of the depth.
TEST_P(DeepFormats, PublishedUnpackedInTheTopBits)
{
  const DeepCase & c = GetParam();
  start_idle("ros16");
  ImageProbe probe;
  LogCapture::instance().clear();
  const uint32_t height = 3;
  for (const uint32_t width : {7u, 8u, 37u, 64u}) {
    SCOPED_TRACE(width);
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height * c.samples);
    uint32_t seed = 12345 + width;
    for (size_t i = 0; i < samples.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      samples[i] = static_cast<uint16_t>((seed >> 8) & ((1u << c.depth) - 1u));
    }
    samples[0] = static_cast<uint16_t>((1u << c.depth) - 1u);
    samples[1] = 0;
    std::vector<unsigned char> frame = pack_as_camera(c, samples, width, height);
    const size_t before = probe.size();
    deliver(
      frame, static_cast<MvGvspPixelType>(c.code), static_cast<uint16_t>(width),
      static_cast<uint16_t>(height), static_cast<uint32_t>(frame.size()));
    ASSERT_TRUE(probe.wait_for(before + 1)) << lumo_test::join(LogCapture::instance().messages());
    const auto msg = probe.at(before);
    EXPECT_EQ(msg->encoding, c.ros16_encoding);
    EXPECT_EQ(msg->step, width * c.samples * 2);
    EXPECT_EQ(msg->is_bigendian, 0);
    ASSERT_EQ(msg->data.size(), samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      const unsigned value = msg->data[2 * i] | (msg->data[2 * i + 1] << 8);
      ASSERT_EQ(value, static_cast<unsigned>(samples[i]) << (16 - c.depth)) << "sample " << i;
    }
  }
  EXPECT_TRUE(LogCapture::instance().lines().empty())
    << lumo_test::join(LogCapture::instance().messages());
}

INSTANTIATE_TEST_SUITE_P(
  Formats, DeepFormats,
  ::testing::Values(
    DeepCase{"Mono10", 0x01100003, "mono16", 10, 1, false},
    DeepCase{"Mono10Packed", 0x010C0004, "mono16", 10, 1, true},
    DeepCase{"Mono12", 0x01100005, "mono16", 12, 1, false},
    DeepCase{"Mono12Packed", 0x010C0006, "mono16", 12, 1, true},
    DeepCase{"BayerGB10", 0x0110000E, "bayer_gbrg16", 10, 1, false},
    DeepCase{"BayerGB12", 0x01100012, "bayer_gbrg16", 12, 1, false},
    DeepCase{"BayerGB12Packed", 0x010C002C, "bayer_gbrg16", 12, 1, true},
    DeepCase{"RGB10Packed", 0x02300018, "rgb16", 10, 3, false},
    DeepCase{"RGB12Packed", 0x0230001A, "rgb16", 12, 3, false}),
  [](const ::testing::TestParamInfo<DeepCase> & info) {return std::string(info.param.name);});

// With the default "camera", a format whose encoding ROS's image tools do not
// know is named in one warning each time the stream changes to it, not once
// a frame; with "ros16" nothing is said, and 8- and 16-bit formats keep their
// encodings and bytes in both.
TEST_F(FramePublishing, NonRosEncodingWarnsOncePerFormatChange)
{
  for (const std::string mode : {"camera", "ros16"}) {
    SCOPED_TRACE(mode);
    start_idle(mode);
    ImageProbe probe;
    LogCapture::instance().clear();
    std::vector<unsigned char> deep(16 * 2 * 2, 0x11);
    std::vector<unsigned char> mono8(16 * 2, 0x22);
    std::vector<unsigned char> mono16(16 * 2 * 2, 0x33);
    for (int i = 0; i < 3; ++i) {
      deliver(deep, 0x01100005, 16, 2, static_cast<uint32_t>(deep.size()));  // Mono12
    }
    deliver(mono8, 0x01080001, 16, 2, static_cast<uint32_t>(mono8.size()));
    deliver(mono16, 0x01100007, 16, 2, static_cast<uint32_t>(mono16.size()));
    deliver(deep, 0x01100005, 16, 2, static_cast<uint32_t>(deep.size()));
    ASSERT_TRUE(probe.wait_for(6));
    EXPECT_EQ(probe.at(3)->encoding, "mono8");
    EXPECT_EQ(probe.at(3)->data, mono8);
    EXPECT_EQ(probe.at(4)->encoding, "mono16");
    EXPECT_EQ(probe.at(4)->data, mono16);
    const std::string warning =
      "Mono12 is published as \"mono12\", which is no ROS image encoding: image_proc and "
      "compressed image_transport abort on it. Start the camera with deep_pixel_encoding ros16 "
      "to publish it as \"mono16\"";
    if (mode == "camera") {
      EXPECT_EQ(probe.at(0)->encoding, "mono12");
      EXPECT_EQ(probe.at(0)->data, deep);
      EXPECT_EQ(
        LogCapture::instance().messages(), (std::vector<std::string>{warning, warning}));
    } else {
      EXPECT_EQ(probe.at(0)->encoding, "mono16");
      EXPECT_TRUE(LogCapture::instance().lines().empty())
        << lumo_test::join(LogCapture::instance().messages());
    }
    node_.reset();
  }
}

// "deep_pixel_encoding" is read when the node is made; any other value than
// "camera" or "ros16" stops the node from being made, with the reason.
TEST_F(FramePublishing, UnknownDeepPixelEncodingIsRefusedAtLoad)
{
  lumo_test::load_world("devices: []\n");
  rclcpp::NodeOptions options;
  options.parameter_overrides({rclcpp::Parameter("deep_pixel_encoding", "ros8")});
  try {
    LumoCameraNode node(options);
    FAIL() << "a node was made with deep_pixel_encoding ros8";
  } catch (const std::invalid_argument & e) {
    EXPECT_STREQ(e.what(), "deep_pixel_encoding 'ros8' is neither camera nor ros16");
  }
  EXPECT_EQ(
    LogCapture::instance().count("deep_pixel_encoding 'ros8' is neither camera nor ros16"), 1u);
}

// Gaps in the camera's frame numbers are frames the camera or the SDK lost:
// counted, and reported by the one-second timer at most once a second. A
// number that does not move forward (grabbing started again, the camera
// reopened) starts a new count; a count that wraps past 2^32 goes on.
TEST_F(FramePublishing, GapsInFrameNumbersAreCountedAsLostFrames)
{
  start_idle();
  ImageProbe probe;
  std::vector<unsigned char> data(4 * 4, 0x44);
  const auto deliver_numbers = [&](std::initializer_list<uint32_t> numbers) {
      for (const uint32_t number : numbers) {
        deliver(data, MV_PIXEL_MONO8, 4, 4, static_cast<uint32_t>(data.size()), number);
      }
    };
  deliver_numbers({0, 1, 2, 5, 6, 10});     // 3, 4 and 7..9 lost
  EXPECT_EQ(node_->frames_lost(), 5u);
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count("Camera lost 5 frames in the last second"), 1u)
    << lumo_test::join(LogCapture::instance().messages());
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().lines().size(), 0u)
    << lumo_test::join(LogCapture::instance().messages());
  deliver_numbers({0, 1, 3, 3});            // restarted at 0; 2 lost; 3 again loses nothing
  deliver_numbers({0xFFFFFFFEu, 0xFFFFFFFFu, 0, 2});  // a new count, wrapped; 1 lost
  EXPECT_EQ(node_->frames_lost(), 7u);
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count("Camera lost 2 frames in the last second"), 1u)
    << lumo_test::join(LogCapture::instance().messages());
  ASSERT_TRUE(probe.wait_for(14));
}

TEST_F(FramePublishing, SimulatedCameraStreamsToTheTopic)
{
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 320, height: 240}\n");
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 200.0), rclcpp::Parameter("exposure_time", 1000.0),
      rclcpp::Parameter("pixel_format", "RGB8Packed")});
  ImageProbe probe;
  node_ = std::make_shared<LumoCameraNode>(options);
  ASSERT_TRUE(probe.wait_for(20));
  for (size_t i = 0; i < 20; ++i) {
    const auto msg = probe.at(i);
    EXPECT_EQ(msg->width, 320u);
    EXPECT_EQ(msg->height, 240u);
    EXPECT_EQ(msg->encoding, "rgb8");
    EXPECT_EQ(msg->step, 960u);
    EXPECT_EQ(msg->data.size(), 320u * 240u * 3u);
  }
  // Stamps increase from frame to frame.
  EXPECT_LT(
    rclcpp::Time(probe.at(0)->header.stamp).nanoseconds(),
    rclcpp::Time(probe.at(19)->header.stamp).nanoseconds());
}

// The image topic's QoS can be overridden at start-up through rclcpp's
// read-only parameters; an override that cannot be used is logged and the
// topic keeps keep-last 100, reliable. Either way the camera streams.
struct QosOverrideCase
{
  const char * name;
  const char * policy;
  rclcpp::ParameterValue value;
  int64_t depth;           // the depth the publisher ends up with
  const char * error;      // nullptr: the override is used
};

class QosOverrides : public FramePublishing,
  public ::testing::WithParamInterface<QosOverrideCase> {};

TEST_P(QosOverrides, UsedOrRefusedWithTheCameraStreaming)
{
  const auto & c = GetParam();
  const std::string name = std::string("qos_overrides./lumo_camera/image_raw.publisher.") +
    c.policy;
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 64, height: 48}\n");
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 100.0),
      rclcpp::Parameter(name, c.value)});
  ImageProbe probe;
  node_ = std::make_shared<LumoCameraNode>(options);
  EXPECT_TRUE(probe.wait_for(5));
  const size_t errors = LogCapture::instance().count_containing(
    "Unusable QoS override of lumo_camera/image_raw", RCUTILS_LOG_SEVERITY_ERROR);
  if (c.error == nullptr) {
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(node_->get_parameter(name).get_parameter_value(), c.value);
    // Read-only, as rclcpp declares it: it holds for the publisher's life.
    EXPECT_FALSE(node_->set_parameter(rclcpp::Parameter(name, c.value)).successful);
  } else {
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(LogCapture::instance().count_containing(c.error, RCUTILS_LOG_SEVERITY_ERROR), 1u)
      << lumo_test::join(LogCapture::instance().messages());
  }
#if __has_include("rclcpp/topic_endpoint_info.hpp")
  // The middleware's view of the publisher (the stand-in has no such graph).
  const auto publishers = node_->get_publishers_info_by_topic("/lumo_camera/image_raw");
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(static_cast<int64_t>(publishers[0].qos_profile().depth()), c.depth);
#endif
}

INSTANTIATE_TEST_SUITE_P(
  ImageTopic, QosOverrides, ::testing::Values(
    QosOverrideCase{"depth_10", "depth", rclcpp::ParameterValue(int64_t{10}), 10, nullptr},
    QosOverrideCase{"depth_0", "depth", rclcpp::ParameterValue(int64_t{0}), 100,
      "a keep-last history needs a depth of at least 1"},
    QosOverrideCase{"unknown_history", "history", rclcpp::ParameterValue(std::string("keep_some")),
      100, "keep_some"},
    QosOverrideCase{"depth_as_text", "depth", rclcpp::ParameterValue(std::string("10")), 100,
      "depth"}),
  [](const ::testing::TestParamInfo<QosOverrideCase> & info) {
    return std::string(info.param.name);
  });

class SimulatedFormats : public FramePublishing,
  public ::testing::WithParamInterface<std::string> {};

TEST_P(SimulatedFormats, EveryFormatIsWellFormed)
{
  struct Format
  {
    const char * name;
    const char * encoding;
    uint32_t bits_per_pixel;
    const char * ros16_encoding;  // null: published as with "camera"
  };
  const Format formats[] = {
    {"Mono8", "mono8", 8, nullptr}, {"Mono10", "mono10", 16, "mono16"},
    {"Mono10Packed", "mono10", 12, "mono16"}, {"Mono12", "mono12", 16, "mono16"},
    {"Mono12Packed", "mono12", 12, "mono16"}, {"Mono16", "mono16", 16, nullptr},
    {"BayerGR8", "bayer_grbg8", 8, nullptr}, {"BayerRG8", "bayer_rggb8", 8, nullptr},
    {"BayerGB8", "bayer_gbrg8", 8, nullptr}, {"BayerBG8", "bayer_bggr8", 8, nullptr},
    {"BayerGB10", "bayer_gbrg10", 16, "bayer_gbrg16"},
    {"BayerGB12", "bayer_gbrg12", 16, "bayer_gbrg16"},
    {"BayerGB12Packed", "bayer_gbrg12", 12, "bayer_gbrg16"}, {"RGB8Packed", "rgb8", 24, nullptr},
    {"BGR8Packed", "bgr8", 24, nullptr}, {"RGBA8Packed", "rgba8", 32, nullptr},
    {"BGRA8Packed", "bgra8", 32, nullptr}, {"YUV422Packed", "yuv422", 16, nullptr},
    {"YCbCr422_8", "yuv422_yuy2", 16, nullptr}, {"RGB10Packed", "rgb10", 48, "rgb16"},
    {"RGB12Packed", "rgb12", 48, "rgb16"},
  };
  const bool ros16 = GetParam() == "ros16";
  const uint32_t width = 33;
  const uint32_t height = 6;
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 33, height: 6}\n");
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 500.0), rclcpp::Parameter("exposure_time", 100.0),
      rclcpp::Parameter("deep_pixel_encoding", GetParam())});
  ImageProbe probe(0);
  node_ = std::make_shared<LumoCameraNode>(options);
  for (const Format & format : formats) {
    SCOPED_TRACE(format.name);
    const bool converted = ros16 && format.ros16_encoding != nullptr;
    const std::string encoding = converted ? format.ros16_encoding : format.encoding;
    const uint32_t step =
      converted ? width * (format.bits_per_pixel == 48 ? 6 : 2) :
      (width * format.bits_per_pixel + 7) / 8;
    ASSERT_TRUE(node_->set_parameter(rclcpp::Parameter("pixel_format", format.name)).successful);
    sensor_msgs::msg::Image::ConstSharedPtr msg;
    ASSERT_TRUE(
      lumo_test::wait_until(
        [&] {
          msg = probe.last();
          return msg && msg->encoding == encoding && msg->step == step;
        })) << lumo_test::join(LogCapture::instance().messages());
    EXPECT_EQ(msg->width, width);
    EXPECT_EQ(msg->height, height);
    EXPECT_EQ(msg->data.size(), static_cast<size_t>(step) * height);
  }
  EXPECT_EQ(node_->frames_dropped_malformed(), 0u);
  EXPECT_EQ(node_->frames_trimmed(), 0u);
}

// Each format the simulated camera offers, set live, reaches the topic: the
// published encoding is the format's (or its ROS 16-bit one), and the data is
// exactly step x height, so that a consumer never reads past its end.
INSTANTIATE_TEST_SUITE_P(
  DeepPixelEncoding, SimulatedFormats, ::testing::Values("camera", "ros16"));

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
