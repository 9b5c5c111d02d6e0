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

  void deliver(std::vector<unsigned char> & data, MvGvspPixelType type, uint16_t width,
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
// length, and the fallback warning for codes without an encoding.
class PixelTables : public FramePublishing, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelTables, EncodingAndRowLength)
{
  const PixelCase & c = GetParam();
  start_idle();
  ImageProbe probe;
  LogCapture::instance().clear();
  std::vector<unsigned char> data(16, 0x5A);
  deliver(data, c.code, static_cast<uint16_t>(c.width), 1, 16);
  ASSERT_TRUE(probe.wait_for(1));
  const auto msg = probe.at(0);
  EXPECT_EQ(msg->step, c.step);
  EXPECT_EQ(msg->width, c.width);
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

INSTANTIATE_TEST_SUITE_P(
  Codes, PixelTables,
  ::testing::Values(
    PixelCase{0x01080001, "mono8", 1280, 1280},
    PixelCase{0x01100003, "mono10", 100, 200},
    PixelCase{0x010C0004, "mono10", 1000, 2500},
    PixelCase{0x010C0004, "mono10", 1001, 2504},
    PixelCase{0x010C0004, "mono10", 7, 18},
    PixelCase{0x01100005, "mono12", 100, 200},
    PixelCase{0x010C0006, "mono12", 1000, 2500},
    PixelCase{0x01100007, "mono16", 100, 200},
    PixelCase{0x02180014, "rgb8", 640, 1920},
    PixelCase{0x02180015, "bgr8", 640, 1920},
    PixelCase{0x02200016, "rgba8", 640, 2560},
    PixelCase{0x02200017, "bgra8", 640, 2560},
    PixelCase{0x0210003B, "yuv422", 100, 200},
    PixelCase{0x0210001F, "yuv422_yuy2", 100, 200},
    PixelCase{0x01080009, "bayer_rggb8", 100, 100},
    PixelCase{0x0108000A, "bayer_grbg8", 100, 100},
    PixelCase{0x01080008, "bayer_gbrg8", 100, 100},
    PixelCase{0x0108000B, "bayer_bggr8", 100, 100},
    PixelCase{0x0110000E, "bayer_grbg10", 100, 200},
    PixelCase{0x01100012, "bayer_grbg12", 100, 200},
    PixelCase{0x010C002C, "bayer_grbg12", 1000, 3000},
    PixelCase{0x010C002C, "bayer_grbg12", 1001, 3004},
    PixelCase{0x010C002C, "bayer_grbg12", 7, 22},
    PixelCase{0x02300018, "rgb10", 100, 400},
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

TEST_F(FramePublishing, DataIsExactlyTheFrameLength)
{
  start_idle();
  ImageProbe probe;
  std::vector<unsigned char> data(1000, 0xAB);
  // Shorter and longer than step x height, and empty: always frame-length bytes.
  deliver(data, MV_PIXEL_BGR8_PACKED, 100, 10, 1000);   // step 300, 3000 expected by geometry
  deliver(data, MV_PIXEL_MONO8, 10, 10, 1000);          // 100 by geometry
  std::vector<unsigned char> empty;
  deliver(empty, MV_PIXEL_MONO8, 10, 10, 0);
  ASSERT_TRUE(probe.wait_for(3));
  EXPECT_EQ(probe.at(0)->step, 300u);
  EXPECT_EQ(probe.at(0)->encoding, "bgr8");
  EXPECT_EQ(probe.at(0)->data.size(), 1000u);
  EXPECT_EQ(probe.at(1)->data.size(), 1000u);
  EXPECT_TRUE(probe.at(2)->data.empty());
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
  deliver(data, MV_PIXEL_RGB8_PACKED, 4, 4, 16);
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

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
