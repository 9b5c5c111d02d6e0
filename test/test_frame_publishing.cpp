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
#include <string>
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
  void start_idle()
  {
    lumo_test::load_world("devices: []\n");
    node_ = std::make_shared<LumoCameraNode>(rclcpp::NodeOptions());
  }

  void deliver(
    std::vector<unsigned char> & data, MvGvspPixelType type, uint16_t width,
    uint16_t height, uint32_t length)
  {
    MV_FRAME_OUT_INFO_EX info{};
    info.width = width;
    info.height = height;
    info.pixel_type = type;
    info.frame_length = length;
    info.frame_number = 4242;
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

// Each pixel type through the frame callback: the published encoding and row
// length, and the fallback warning for codes without an encoding. The frame
// holds exactly step x 2 rows, so it is well-formed for its format.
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
  if (c.encoding != nullptr) {
    EXPECT_EQ(msg->encoding, c.encoding);
    EXPECT_TRUE(lines.empty()) << lines.front().message;
  } else {
    EXPECT_EQ(msg->encoding, "mono8");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "lumo_camera");
    EXPECT_EQ(lines[0].severity, RCUTILS_LOG_SEVERITY_WARN);
    EXPECT_EQ(
      lines[0].message, "Unknown pixel type: " + std::to_string(c.code) + ", defaulting to mono8");
  }
}

// Row lengths are the bits per pixel that the code carries (its second byte)
// times the width, rounded up to whole bytes. Bayer names give the colours of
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
    PixelCase{0x0110000C, nullptr, 100, 100},    // BayerGR10
    PixelCase{0x010C0028, nullptr, 100, 100},    // BayerGB10Packed
    PixelCase{0x02100032, nullptr, 100, 100},    // YUV422_YUYV_Packed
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
// One at least that long is published with exactly its frame length.
TEST_F(FramePublishing, ShortFramesAreDroppedLongerOnesPublishedWhole)
{
  start_idle();
  ImageProbe probe;
  LogCapture::instance().clear();
  std::vector<unsigned char> data(4000, 0xAB);
  std::vector<unsigned char> empty;
  deliver(data, MV_PIXEL_BGR8_PACKED, 100, 10, 2999);   // step 300: 3000 needed
  deliver(empty, MV_PIXEL_MONO8, 10, 10, 0);
  deliver(data, MV_PIXEL_MONO12_PACKED, 7, 2, 21);      // 11 bytes per row: 22 needed
  EXPECT_EQ(node_->frames_dropped_malformed(), 3u);
  deliver(data, MV_PIXEL_BGR8_PACKED, 100, 10, 3000);
  deliver(data, MV_PIXEL_MONO8, 10, 10, 4000);
  deliver(empty, MV_PIXEL_MONO8, 0, 0, 0);
  ASSERT_TRUE(probe.wait_for(3));
  EXPECT_FALSE(probe.wait_for(4, std::chrono::milliseconds(200)));
  EXPECT_EQ(node_->frames_dropped_malformed(), 3u);
  EXPECT_EQ(probe.at(0)->step, 300u);
  EXPECT_EQ(probe.at(0)->encoding, "bgr8");
  EXPECT_EQ(probe.at(0)->data.size(), 3000u);
  EXPECT_EQ(probe.at(1)->data.size(), 4000u);
  EXPECT_TRUE(probe.at(2)->data.empty());
  // One warning for the three drops, naming the first one's lengths.
  const auto lines = LogCapture::instance().lines();
  ASSERT_EQ(lines.size(), 1u) << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(lines[0].severity, RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(
    lines[0].message,
    "Dropped a malformed frame: 2999 bytes, 100x10 pixel type 0x02180015 needs 3000 "
    "(300 bytes per row)");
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

TEST_F(FramePublishing, NullFramePointersAreDroppedSilently)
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
  EXPECT_TRUE(LogCapture::instance().lines().empty());
}

TEST_F(FramePublishing, UnknownPixelTypeIsPublishedAsMono8)
{
  start_idle();
  ImageProbe probe;
  std::vector<unsigned char> data(64);
  deliver(data, 0x0110000C, 8, 8, 64);
  ASSERT_TRUE(probe.wait_for(1));
  EXPECT_EQ(probe.at(0)->encoding, "mono8");
  EXPECT_EQ(probe.at(0)->step, 8u);
  EXPECT_EQ(LogCapture::instance().count("Unknown pixel type: 17825804, defaulting to mono8"), 1u);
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

// Every format the simulated camera offers, streamed at an odd width: the
// published encoding is the format's, and the data is exactly step x height,
// so that a consumer never reads past its end.
TEST_F(FramePublishing, EveryFormatOfTheSimulatedCameraIsWellFormed)
{
  struct Format
  {
    const char * name;
    const char * encoding;
    uint32_t bits_per_pixel;
  };
  const Format formats[] = {
    {"Mono8", "mono8", 8}, {"Mono10", "mono10", 16}, {"Mono10Packed", "mono10", 12},
    {"Mono12", "mono12", 16}, {"Mono12Packed", "mono12", 12}, {"Mono16", "mono16", 16},
    {"BayerGR8", "bayer_grbg8", 8}, {"BayerRG8", "bayer_rggb8", 8},
    {"BayerGB8", "bayer_gbrg8", 8}, {"BayerBG8", "bayer_bggr8", 8},
    {"BayerGB10", "bayer_gbrg10", 16}, {"BayerGB12", "bayer_gbrg12", 16},
    {"BayerGB12Packed", "bayer_gbrg12", 12}, {"RGB8Packed", "rgb8", 24},
    {"BGR8Packed", "bgr8", 24}, {"RGBA8Packed", "rgba8", 32}, {"BGRA8Packed", "bgra8", 32},
    {"YUV422Packed", "yuv422", 16}, {"YCbCr422_8", "yuv422_yuy2", 16},
    {"RGB10Packed", "rgb10", 48}, {"RGB12Packed", "rgb12", 48},
  };
  const uint32_t width = 33;
  const uint32_t height = 6;
  lumo_test::load_world(
    "devices:\n"
    "  - {transport: gige, model: SimCam GigE, ip: 192.168.1.10, width: 33, height: 6}\n");
  rclcpp::NodeOptions options;
  options.parameter_overrides(
    {rclcpp::Parameter("frame_rate", 500.0), rclcpp::Parameter("exposure_time", 100.0)});
  ImageProbe probe(0);
  node_ = std::make_shared<LumoCameraNode>(options);
  for (const Format & format : formats) {
    SCOPED_TRACE(format.name);
    const uint32_t step = (width * format.bits_per_pixel + 7) / 8;
    ASSERT_TRUE(node_->set_parameter(rclcpp::Parameter("pixel_format", format.name)).successful);
    sensor_msgs::msg::Image::ConstSharedPtr msg;
    ASSERT_TRUE(
      lumo_test::wait_until(
        [&] {
          msg = probe.last();
          return msg && msg->encoding == format.encoding && msg->step == step;
        })) << lumo_test::join(LogCapture::instance().messages());
    EXPECT_EQ(msg->width, width);
    EXPECT_EQ(msg->height, height);
    EXPECT_EQ(msg->data.size(), static_cast<size_t>(step) * height);
  }
  EXPECT_EQ(node_->frames_dropped_malformed(), 0u);
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
