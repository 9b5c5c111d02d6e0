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

// The camera among ROS's image tools: camera_info beside every image,
// describing where the image lies on the sensor whatever the order of live
// changes, the calibration of the full sensor read and stored through
// lumo_camera/set_camera_info, and the camera's status on /diagnostics.
// Built with real ROS 2 only.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostic_msgs/msg/diagnostic_array.hpp"
#include "image_pipeline.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "sensor_msgs/msg/camera_info.hpp"
#include "sensor_msgs/srv/set_camera_info.hpp"
#include "support.hpp"

using diagnostic_msgs::msg::DiagnosticArray;
using diagnostic_msgs::msg::DiagnosticStatus;
using lumo_test::LogCapture;
using sensor_msgs::msg::CameraInfo;
using sensor_msgs::msg::Image;
using sensor_msgs::srv::SetCameraInfo;

namespace
{

namespace fs = std::filesystem;

// A calibration file as camera_calibration writes it, for a camera of this size.
std::string calibration_yaml(uint32_t width, uint32_t height)
{
  std::ostringstream out;
  out << "image_width: " << width << "\n"
      << "image_height: " << height << "\n"
      << "camera_name: camera\n"
      << "camera_matrix:\n  rows: 3\n  cols: 3\n"
      << "  data: [50.5, 0, 31.5, 0, 51.5, 23.5, 0, 0, 1]\n"
      << "distortion_model: plumb_bob\n"
      << "distortion_coefficients:\n  rows: 1\n  cols: 5\n"
      << "  data: [-0.25, 0.125, 0.001, -0.002, 0]\n"
      << "rectification_matrix:\n  rows: 3\n  cols: 3\n"
      << "  data: [1, 0, 0, 0, 1, 0, 0, 0, 1]\n"
      << "projection_matrix:\n  rows: 3\n  cols: 4\n"
      << "  data: [49.5, 0, 31.5, 0, 0, 50.5, 23.5, 0, 0, 0, 1, 0]\n";
  return out.str();
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string & from, const std::string & to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The names in `folder`.
std::vector<std::string> names_in(const fs::path & folder)
{
  std::vector<std::string> names;
  for (const auto & entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const fs::path & path, const std::string & text)
{
  std::ofstream(path) << text;
}

std::string read_file(const fs::path & path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string value_of(const DiagnosticStatus & status, const std::string & key)
{
  for (const auto & value : status.values) {
    if (value.key == key) {
      return value.value;
    }
  }
  return "<missing>";
}

// A camera node and a probe node spun together: what the camera publishes
// next to its images, and a client of its set_camera_info service.
class ImagePipeline : public lumo_test::CameraTest
{
protected:
  void SetUp() override
  {
    CameraTest::SetUp();
    char dir[] = "/tmp/lumo_pipeline_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // camera_info_manager's default URL lies under ROS_HOME: keep it here.
    setenv("ROS_HOME", (dir_ / "ros_home").c_str(), 1);
    probe_ = std::make_shared<rclcpp::Node>("pipeline_probe");
    images_ = probe_->create_subscription<Image>(
      "lumo_camera/image_raw", rclcpp::QoS(100), [this](Image::ConstSharedPtr msg) {
        std::lock_guard<std::mutex> lock(mutex_);
        image_stamps_.push_back(rclcpp::Time(msg->header.stamp).nanoseconds());
        recent_images_.push_back(msg);
        if (recent_images_.size() > 50) {
          recent_images_.erase(recent_images_.begin());
        }
      });
    subscribe_infos();
    diagnostics_ = probe_->create_subscription<DiagnosticArray>(
      "/diagnostics", rclcpp::QoS(100), [this](DiagnosticArray::ConstSharedPtr msg) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto & status : msg->status) {
          if (status.name == "/lumo_camera_node: Camera") {
            statuses_.push_back(status);
          }
        }
      });
    client_ = probe_->create_client<SetCameraInfo>("/lumo_camera/set_camera_info");
    executor_.add_node(probe_);
    spinner_ = std::thread([this] {executor_.spin();});
  }

  void TearDown() override
  {
    executor_.cancel();
    spinner_.join();
    if (node_) {
      executor_.remove_node(node_);
    }
    CameraTest::TearDown();
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  // Starts a camera node on a 64x48 camera at 100 fps with these extra
  // parameters; it is spun with the probe.
  void start_camera(
    const std::vector<rclcpp::Parameter> & extra, const char * world = lumo_test::kFastCamera)
  {
    lumo_test::load_world(world);
    std::vector<rclcpp::Parameter> parameters{
      rclcpp::Parameter("frame_rate", 100.0), rclcpp::Parameter("exposure_time", 1000.0)};
    parameters.insert(parameters.end(), extra.begin(), extra.end());
    rclcpp::NodeOptions options;
    options.parameter_overrides(parameters);
    node_ = std::make_shared<LumoCameraNode>(options);
    executor_.add_node(node_);
  }

  void stop_camera()
  {
    executor_.remove_node(node_);
    node_.reset();
  }

  std::string url(const std::string & name) const {return "file://" + (dir_ / name).string();}

  void subscribe_infos()
  {
    infos_ = probe_->create_subscription<CameraInfo>(
      "lumo_camera/camera_info", rclcpp::QoS(100), [this](CameraInfo::ConstSharedPtr msg) {
        std::lock_guard<std::mutex> lock(mutex_);
        infos_received_.push_back(msg);
      });
  }

  size_t info_count()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return infos_received_.size();
  }

  void forget_infos()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    infos_received_.clear();
  }

  bool wait_for_infos(size_t count)
  {
    return lumo_test::wait_until([&] {return info_count() >= count;}, std::chrono::seconds(10));
  }

  CameraInfo::ConstSharedPtr last_info()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return infos_received_.empty() ? nullptr : infos_received_.back();
  }

  // A camera_info that came after `count` others since forget_infos(), and
  // the image of its stamp; nulls when none came within 10 s.
  std::pair<CameraInfo::ConstSharedPtr, Image::ConstSharedPtr> info_and_image(size_t count = 5)
  {
    std::pair<CameraInfo::ConstSharedPtr, Image::ConstSharedPtr> pair;
    lumo_test::wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (infos_received_.size() <= count) {
          return false;
        }
        const auto & info = infos_received_.back();
        for (const auto & image : recent_images_) {
          if (image->header.stamp == info->header.stamp) {
            pair = {info, image};
            return true;
          }
        }
        return false;
      }, std::chrono::seconds(10));
    return pair;
  }

  // Waits for a status of the camera with this level whose message starts
  // with `prefix`; returns it (level 255 when none came).
  DiagnosticStatus wait_for_status(
    uint8_t level, const std::string & prefix,
    std::chrono::milliseconds timeout = std::chrono::seconds(10))
  {
    DiagnosticStatus found;
    found.level = 255;
    lumo_test::wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto & status : statuses_) {
          if (status.level == level && status.message.compare(0, prefix.size(), prefix) == 0) {
            found = status;
            return true;
          }
        }
        return false;
      }, timeout);
    return found;
  }

  void forget_statuses()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.clear();
  }

  SetCameraInfo::Response::SharedPtr call_set_camera_info(const CameraInfo & info)
  {
    if (!client_->wait_for_service(std::chrono::seconds(10))) {
      return nullptr;
    }
    auto request = std::make_shared<SetCameraInfo::Request>();
    request->camera_info = info;
    auto future = client_->async_send_request(request);
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return nullptr;
    }
    return future.get();
  }

  size_t lines_containing(const std::string & text, int severity = RCUTILS_LOG_SEVERITY_ERROR)
  {
    return LogCapture::instance().count_containing(text, severity);
  }

  fs::path dir_;
  rclcpp::Node::SharedPtr probe_;
  rclcpp::Subscription<Image>::SharedPtr images_;
  rclcpp::Subscription<CameraInfo>::SharedPtr infos_;
  rclcpp::Subscription<DiagnosticArray>::SharedPtr diagnostics_;
  rclcpp::Client<SetCameraInfo>::SharedPtr client_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
  std::mutex mutex_;
  std::vector<int64_t> image_stamps_;
  std::vector<Image::ConstSharedPtr> recent_images_;
  std::vector<CameraInfo::ConstSharedPtr> infos_received_;
  std::vector<DiagnosticStatus> statuses_;
};

// Without a calibration every image has an info of its own: the same stamp
// and frame id, the image's size, and all-zero matrices, as image_proc reads
// an uncalibrated camera. A camera not calibrated yet is no error.
TEST_F(ImagePipeline, UncalibratedInfoBesideEveryImage)
{
  start_camera(
    {rclcpp::Parameter("frame_id", "left_optical"),
      rclcpp::Parameter("camera_info_url", url("absent.yaml"))});
  ASSERT_TRUE(wait_for_infos(20));
  std::vector<int64_t> stamps;
  std::vector<CameraInfo::ConstSharedPtr> infos;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stamps = image_stamps_;
    infos = infos_received_;
  }
  size_t matched = 0;
  for (size_t i = 0; i < 20; ++i) {
    const auto & info = infos[i];
    EXPECT_EQ(info->header.frame_id, "left_optical");
    EXPECT_EQ(info->width, 64u);
    EXPECT_EQ(info->height, 48u);
    EXPECT_TRUE(std::all_of(info->k.begin(), info->k.end(), [](double v) {return v == 0.0;}));
    EXPECT_TRUE(info->d.empty());
    // The whole image, unbinned.
    EXPECT_EQ(info->binning_x, 1u);
    EXPECT_EQ(info->binning_y, 1u);
    EXPECT_EQ(
      (std::array<uint32_t, 4>{info->roi.x_offset, info->roi.y_offset, info->roi.width,
        info->roi.height}), (std::array<uint32_t, 4>{0, 0, 64, 48}));
    EXPECT_FALSE(info->roi.do_rectify);
    const int64_t stamp = rclcpp::Time(info->header.stamp).nanoseconds();
    matched += std::count(stamps.begin(), stamps.end(), stamp) == 1 ? 1 : 0;
  }
  // An image may still be on its way; nearly all must have arrived.
  EXPECT_GE(matched, 18u);
  EXPECT_EQ(
    LogCapture::instance().count(
      "No camera calibration at " + (dir_ / "absent.yaml").string() +
      ": publishing uncalibrated camera_info"), 1u);
  for (const auto & line : LogCapture::instance().lines()) {
    EXPECT_LT(line.severity, RCUTILS_LOG_SEVERITY_WARN) << line.message;
  }
}

// camera_info is made only while someone subscribes to it (asked at most
// every 100 ms): a subscriber that comes while the camera streams gets it
// within a moment, with the images' stamps.
TEST_F(ImagePipeline, LateSubscriberGetsCameraInfo)
{
  infos_.reset();
  start_camera({});
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return image_stamps_.size() >= 30;
      }, std::chrono::seconds(10)));
  EXPECT_EQ(last_info(), nullptr);
  const auto subscribed = std::chrono::steady_clock::now();
  subscribe_infos();
  ASSERT_TRUE(wait_for_infos(10));
  // 100 fps: 10 infos take 0.1 s once they flow; generous for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - subscribed, std::chrono::seconds(3));
  const int64_t stamp = rclcpp::Time(last_info()->header.stamp).nanoseconds();
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(std::count(image_stamps_.begin(), image_stamps_.end(), stamp), 1);
}

// A calibration made for the camera's size is published as it is; one made
// for another size is not (its pixels would be misplaced): the info is the
// uncalibrated one of the image's size, and one warning names both sizes.
TEST_F(ImagePipeline, CalibrationIsPublishedOnlyForItsOwnImageSize)
{
  struct Case
  {
    uint32_t width;
    uint32_t height;
    bool applies;
  };
  for (const Case & c : {Case{64, 48, true}, Case{128, 96, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    LogCapture::instance().clear();
    forget_infos();
    write_file(dir_ / "camera.yaml", calibration_yaml(c.width, c.height));
    start_camera({rclcpp::Parameter("camera_info_url", url("camera.yaml"))});
    ASSERT_TRUE(wait_for_infos(30));
    const auto info = last_info();
    EXPECT_EQ(info->width, 64u);
    EXPECT_EQ(info->height, 48u);
    const std::string mismatch =
      "The calibration is for " + std::to_string(c.width) + "x" + std::to_string(c.height) +
      " images but the camera delivers 64x48: publishing uncalibrated camera_info";
    if (c.applies) {
      EXPECT_EQ(info->k[0], 50.5);
      EXPECT_EQ(info->k[2], 31.5);
      EXPECT_EQ(info->p[5], 50.5);
      EXPECT_EQ(info->distortion_model, "plumb_bob");
      ASSERT_EQ(info->d.size(), 5u);
      EXPECT_EQ(info->d[0], -0.25);
      EXPECT_EQ(info->roi.width / info->binning_x, 64u);
      EXPECT_FALSE(info->roi.do_rectify);
      EXPECT_EQ(LogCapture::instance().count_prefix("The calibration is for"), 0u);
    } else {
      EXPECT_EQ(info->k[0], 0.0);
      EXPECT_TRUE(info->d.empty());
      EXPECT_EQ(LogCapture::instance().count(mismatch), 1u);
      EXPECT_EQ(LogCapture::instance().severity_of(mismatch), RCUTILS_LOG_SEVERITY_WARN);
    }
    stop_camera();
  }
}

// With a region of interest or binning set through camera features at
// start-up, camera_info carries them (roi in full-resolution pixels), and a
// calibration, which is of the full sensor, stays as long as the region lies
// inside it, as image_proc expects; outside it, it is warned about and
// dropped: the info is uncalibrated, its width and height 0 (the sensor's
// size is not known), do_rectify false.
TEST_F(ImagePipeline, CameraInfoCarriesBinningAndRegionOfInterest)
{
  using P = rclcpp::Parameter;
  using Names = std::vector<std::string>;
  struct Case
  {
    const char * name;
    uint32_t calibration_width;
    uint32_t calibration_height;
    std::vector<P> features;
    uint32_t image_width;
    uint32_t image_height;
    uint32_t binning;
    std::array<uint32_t, 4> roi;  // x, y, width, height
    bool do_rectify;
    bool calibrated;
  };
  const Case cases[] = {
    {"binning", 64, 48,
      {P("features.BinningHorizontal", 2), P("features.BinningVertical", 2)},
      32, 24, 2, {0, 0, 64, 48}, false, true},
    {"region", 64, 48,
      {P("features.Width", 32), P("features.Height", 24), P("features.OffsetX", 16),
        P("features.OffsetY", 12), P("feature_order", Names{"Width", "Height"})},
      32, 24, 1, {16, 12, 32, 24}, true, true},
    {"binned region", 64, 48,
      {P("features.BinningHorizontal", 2), P("features.BinningVertical", 2),
        P("features.Width", 16), P("features.Height", 12), P("features.OffsetX", 8),
        P("features.OffsetY", 6),
        P("feature_order", Names{"BinningHorizontal", "BinningVertical", "Width", "Height"})},
      16, 12, 2, {16, 12, 32, 24}, true, true},
    {"calibration of a smaller sensor", 32, 24, {P("features.Width", 64)},
      64, 48, 1, {0, 0, 64, 48}, false, false},
    // The region at (0, 0) of a calibration's size: its full-resolution pixels
    // are the calibration's.
    {"region of the calibration's size", 32, 24,
      {P("features.Width", 32), P("features.Height", 24)}, 32, 24, 1, {0, 0, 32, 24}, false, true},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::instance().clear();
    forget_infos();
    write_file(dir_ / "camera.yaml", calibration_yaml(c.calibration_width, c.calibration_height));
    std::vector<P> parameters = c.features;
    parameters.push_back(P("camera_info_url", url("camera.yaml")));
    start_camera(parameters);
    ASSERT_TRUE(wait_for_infos(30));
    const auto info = last_info();
    EXPECT_EQ(info->binning_x, c.binning);
    EXPECT_EQ(info->binning_y, c.binning);
    EXPECT_EQ(info->roi.x_offset, c.roi[0]);
    EXPECT_EQ(info->roi.y_offset, c.roi[1]);
    EXPECT_EQ(info->roi.width, c.roi[2]);
    EXPECT_EQ(info->roi.height, c.roi[3]);
    EXPECT_EQ(info->roi.do_rectify, c.do_rectify);
    // The image is the region divided by the binning (no region: the whole
    // calibrated image).
    EXPECT_EQ(info->roi.width / info->binning_x, c.image_width);
    EXPECT_EQ(info->roi.height / info->binning_y, c.image_height);
    if (c.calibrated) {
      EXPECT_EQ(info->width, c.calibration_width);
      EXPECT_EQ(info->height, c.calibration_height);
      EXPECT_EQ(info->k[0], 50.5);
      EXPECT_EQ(info->d.size(), 5u);
      EXPECT_EQ(LogCapture::instance().count_prefix("The calibration is for"), 0u);
    } else {
      EXPECT_EQ(info->width, 0u);
      EXPECT_EQ(info->height, 0u);
      EXPECT_EQ(info->k[0], 0.0);
      const std::string mismatch =
        "The calibration is for 32x24 images but the camera's 64x48 images are its region of "
        "64x48 full-resolution pixels at (0, 0): publishing uncalibrated camera_info";
      EXPECT_EQ(LogCapture::instance().count(mismatch), 1u);
    }
    stop_camera();
  }
}

// The rows of a mono8 `image` that are not the pixels of `sensor`, a mono8
// image of the whole sensor, at the full-resolution places that `info` gives
// them (roi offset plus pixel times binning). The simulated camera's binning
// keeps one pixel of each block, so the pixels are equal.
size_t rows_off_the_sensor(const Image & image, const CameraInfo & info, const Image & sensor)
{
  const uint32_t bx = std::max<uint32_t>(info.binning_x, 1);
  const uint32_t by = std::max<uint32_t>(info.binning_y, 1);
  size_t off = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint64_t sx = info.roi.x_offset + static_cast<uint64_t>(x) * bx;
      const uint64_t sy = info.roi.y_offset + static_cast<uint64_t>(y) * by;
      if (sx >= sensor.width || sy >= sensor.height ||
        image.data[y * image.step + x] != sensor.data[sy * sensor.step + sx])
      {
        ++off;
        break;
      }
    }
  }
  return off;
}

// camera_info describes the image it goes with whatever the order of live
// changes of binning and region: binning and roi in full-resolution pixels,
// roi / binning the image's size, and the image's pixels are the sensor's at
// those places (the sensor's own image taken before the changes). A camera
// loaded fresh with the parameters the changes left gives the same. A
// change of binning whose region the camera does not take is refused.
TEST_F(ImagePipeline, CameraInfoFollowsLiveChangesInAnyOrder)
{
  using P = rclcpp::Parameter;
  using Names = std::vector<std::string>;
  using Set = std::vector<P>;
  // 112x96: the pattern's bars give the columns, its ramp from row 64 the
  // rows; narrower than 120, so that no frame number is drawn over it.
  const std::string world = "devices:\n  - {transport: gige, width: 112, height: 96, "
    "max_frame_rate: 2000.0}\n";
  const Names features{"BinningHorizontal", "BinningVertical", "Width", "Height", "OffsetX",
    "OffsetY"};
  struct Case
  {
    const char * name;
    std::vector<Set> sets;  // one after the other, each atomic
    const char * refusal;   // the last set is refused with this in its reason; null: taken
    uint32_t binning_x;
    uint32_t binning_y;
    std::array<uint32_t, 4> roi;  // x, y, width, height
  };
  const Case cases[] = {
    {"binning after the region",
      {{P("features.Width", 24), P("features.OffsetX", 16)}, {P("features.BinningHorizontal", 2)}},
      nullptr, 2, 1, {32, 0, 48, 96}},
    // The full width, 112, is more than the 56 binned pixels of the sensor:
    // the binning comes with a width that fits.
    {"region after the binning",
      {{P("features.BinningHorizontal", 2), P("features.Width", 56)}, {P("features.Width", 24)},
        {P("features.OffsetX", 16)}}, nullptr, 2, 1, {32, 0, 48, 96}},
    {"binning last in one set",
      {{P("features.Width", 24), P("features.OffsetX", 16), P("features.BinningHorizontal", 2)}},
      nullptr, 2, 1, {32, 0, 48, 96}},
    {"binning and back",
      {{P("features.Width", 24), P("features.OffsetX", 16)}, {P("features.BinningHorizontal", 2)},
        {P("features.BinningHorizontal", 1)}}, nullptr, 1, 1, {16, 0, 24, 96}},
    {"binning by 4",
      {{P("features.Width", 16), P("features.OffsetX", 4)}, {P("features.BinningHorizontal", 4)}},
      nullptr, 4, 1, {16, 0, 64, 96}},
    {"vertical binning after the region",
      {{P("features.Height", 24), P("features.OffsetY", 12)}, {P("features.BinningVertical", 2)}},
      nullptr, 1, 2, {0, 24, 112, 48}},
    {"both binnings first in one set",
      {{P("features.BinningHorizontal", 2), P("features.BinningVertical", 2),
        P("features.Width", 24), P("features.Height", 24), P("features.OffsetX", 8),
        P("features.OffsetY", 12)}}, nullptr, 2, 2, {16, 24, 48, 48}},
    // 56 binned pixels from 40 do not fit the 56 of the binned sensor.
    {"binning whose region does not fit",
      {{P("features.Width", 56), P("features.OffsetX", 40)}, {P("features.BinningHorizontal", 2)}},
      "Feature BinningHorizontal = 2 refused: at that binning the camera does not take the "
      "region the parameters give", 1, 1, {40, 0, 56, 96}},
  };
  write_file(dir_ / "camera.yaml", calibration_yaml(112, 96));
  // The whole sensor, with every feature of the changes given.
  const std::vector<P> start{P("camera_info_url", url("camera.yaml")),
    P("feature_order", features), P("features.BinningHorizontal", 1),
    P("features.BinningVertical", 1), P("features.Width", 112), P("features.Height", 96),
    P("features.OffsetX", 0), P("features.OffsetY", 0)};
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    forget_infos();
    start_camera(start, world.c_str());
    // The whole sensor, before any change.
    const auto sensor = info_and_image().second;
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->width, 112u);
    for (size_t i = 0; i < c.sets.size(); ++i) {
      const auto result = node_->set_parameters_atomically(c.sets[i]);
      if (c.refusal != nullptr && i + 1 == c.sets.size()) {
        EXPECT_FALSE(result.successful);
        EXPECT_NE(result.reason.find(c.refusal), std::string::npos) << result.reason;
      } else {
        ASSERT_TRUE(result.successful) << result.reason;
      }
    }
    std::vector<std::string> names;
    for (const auto & feature : features) {
      names.push_back("features." + feature);
    }
    const auto left = node_->get_parameters(names);
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(fresh ? "loaded fresh with the parameters left" : "after the live changes");
      if (fresh) {
        stop_camera();
        std::vector<P> again = left;
        again.push_back(P("camera_info_url", url("camera.yaml")));
        again.push_back(P("feature_order", features));
        start_camera(again, world.c_str());
      }
      forget_infos();
      const auto pair = info_and_image();
      ASSERT_NE(pair.first, nullptr);
      const CameraInfo & info = *pair.first;
      const Image & image = *pair.second;
      EXPECT_EQ(info.binning_x, c.binning_x);
      EXPECT_EQ(info.binning_y, c.binning_y);
      EXPECT_EQ(
        (std::array<uint32_t, 4>{info.roi.x_offset, info.roi.y_offset, info.roi.width,
          info.roi.height}), c.roi);
      EXPECT_EQ(info.roi.width / info.binning_x, image.width);
      EXPECT_EQ(info.roi.height / info.binning_y, image.height);
      // The calibration of the full sensor, rectifying the region.
      EXPECT_EQ(info.k[0], 50.5);
      EXPECT_EQ(info.width, 112u);
      EXPECT_EQ(info.roi.do_rectify, c.roi != (std::array<uint32_t, 4>{0, 0, 112, 96}));
      // Only the rows of the moving band (in either image) may differ.
      EXPECT_LE(rows_off_the_sensor(image, info, *sensor), 4u);
    }
    stop_camera();
  }
  EXPECT_EQ(LogCapture::instance().count_prefix("camera_info withheld"), 0u);
}

// A calibration is of the full sensor: one made of a region at (0, 0) serves
// that region, and is not published once the region moves off it (the
// info is then uncalibrated, width and height 0, do_rectify false).
TEST_F(ImagePipeline, ACalibrationIsNotPublishedForARegionOutsideIt)
{
  using P = rclcpp::Parameter;
  write_file(dir_ / "camera.yaml", calibration_yaml(32, 24));
  start_camera(
    {P("camera_info_url", url("camera.yaml")), P("features.Width", 32), P("features.Height", 24),
      P("features.OffsetX", 0), P("features.OffsetY", 0),
      P("feature_order", std::vector<std::string>{"Width", "Height"})});
  auto pair = info_and_image();
  ASSERT_NE(pair.first, nullptr);
  EXPECT_EQ(pair.first->k[0], 50.5);
  EXPECT_EQ(pair.first->roi.width, 32u);
  EXPECT_FALSE(pair.first->roi.do_rectify);
  ASSERT_TRUE(
    node_->set_parameters_atomically({P("features.OffsetX", 32), P("features.OffsetY", 24)})
    .successful);
  forget_infos();
  pair = info_and_image();
  ASSERT_NE(pair.first, nullptr);
  const CameraInfo & info = *pair.first;
  EXPECT_EQ(info.k[0], 0.0);
  EXPECT_TRUE(info.d.empty());
  EXPECT_EQ(info.width, 0u);
  EXPECT_EQ(info.height, 0u);
  EXPECT_FALSE(info.roi.do_rectify);
  EXPECT_EQ(
    (std::array<uint32_t, 4>{info.roi.x_offset, info.roi.y_offset, info.roi.width,
      info.roi.height}), (std::array<uint32_t, 4>{32, 24, 32, 24}));
  EXPECT_EQ(
    LogCapture::instance().count(
      "The calibration is for 32x24 images but the camera's 32x24 images are its region of "
      "32x24 full-resolution pixels at (32, 24): publishing uncalibrated camera_info"), 1u);
}

// set_camera_info refuses, with the reason in its answer and an ERROR, a
// calibration of another size than the camera's images, one sent while
// the images are a region or binned, one that carries a region or binning
// itself, and one with a number that is not finite in D, K, R or P (named
// in the reason); the stored file stays as it was (or absent), and the
// calibration in use too.
TEST_F(ImagePipeline, SetCameraInfoRefusesWhatIsNoCalibrationOfTheSensor)
{
  using P = rclcpp::Parameter;
  struct Case
  {
    const char * name;
    std::vector<P> features;
    std::function<void(CameraInfo &)> change;  // of a good 64x48 calibration
    bool file;                                  // a calibration is stored already
    std::string reason;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string windowed = "the camera delivers a region of its sensor or binned images (";
  const std::vector<Case> cases{
    {"another size", {}, [](CameraInfo & c) {c.width = 128; c.height = 96;}, true,
      "the calibration is for 128x96 images, but the camera delivers 64x48 images"},
    {"another size, nothing stored yet", {}, [](CameraInfo & c) {c.height = 24;}, false,
      "the calibration is for 64x24 images, but the camera delivers 64x48 images"},
    {"while binned", {P("features.BinningHorizontal", 2)}, [](CameraInfo &) {}, true,
      windowed + "binning 2x1), and a calibration is of the full sensor"},
    {"while a region is set", {P("features.Width", 32), P("features.OffsetX", 16),
        P("feature_order", std::vector<std::string>{"Width"})}, [](CameraInfo &) {}, true,
      windowed + "OffsetX 16, OffsetY 0; Width or Height set)"},
    {"with a binning of its own", {}, [](CameraInfo & c) {c.binning_x = 2;}, true,
      "a calibration of the full sensor has no binning and no region of interest"},
    {"with a region of its own", {}, [](CameraInfo & c) {c.roi.width = 32; c.roi.height = 24;},
      true, "a calibration of the full sensor has no binning and no region of interest"},
    {"with a NaN in K", {}, [nan](CameraInfo & c) {c.k[0] = nan;}, true,
      "k[0] (camera_matrix) is nan: a calibration's numbers are all finite"},
    {"with an infinity in D", {}, [inf](CameraInfo & c) {c.d[1] = inf;}, true,
      "d[1] (distortion_coefficients) is inf: a calibration's numbers are all finite"},
    {"with a NaN in R", {}, [nan](CameraInfo & c) {c.r[4] = -nan;}, true,
      "r[4] (rectification_matrix) is nan: a calibration's numbers are all finite"},
    {"with an infinity in P", {}, [inf](CameraInfo & c) {c.p[11] = -inf;}, false,
      "p[11] (projection_matrix) is -inf: a calibration's numbers are all finite"},
  };
  const fs::path file = dir_ / "camera.yaml";
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::instance().clear();
    forget_infos();
    fs::remove(file);
    if (c.file) {
      write_file(file, calibration_yaml(64, 48));
    }
    const std::string before = c.file ? read_file(file) : "";
    std::vector<P> parameters = c.features;
    parameters.push_back(P("camera_info_url", url("camera.yaml")));
    start_camera(parameters);
    ASSERT_TRUE(wait_for_infos(5));
    CameraInfo calibration;
    calibration.width = 64;
    calibration.height = 48;
    calibration.distortion_model = "plumb_bob";
    calibration.d = {0.5, 0.25, 0.0, 0.0, 0.0};
    calibration.k = {40.0, 0.0, 32.0, 0.0, 41.0, 24.0, 0.0, 0.0, 1.0};
    c.change(calibration);
    const auto response = call_set_camera_info(calibration);
    ASSERT_NE(response, nullptr);
    EXPECT_FALSE(response->success);
    EXPECT_NE(response->status_message.find(c.reason), std::string::npos)
      << response->status_message;
    EXPECT_EQ(
      lines_containing("set_camera_info: calibration not stored: " + c.reason), 1u)
      << lumo_test::join(LogCapture::instance().messages());
    EXPECT_EQ(fs::exists(file), c.file);
    if (c.file) {
      EXPECT_EQ(read_file(file), before);
    }
    // The calibration in use is still the stored one (or none).
    forget_infos();
    ASSERT_TRUE(wait_for_infos(5));
    EXPECT_EQ(last_info()->k[0], c.file ? 50.5 : 0.0);
    stop_camera();
  }
}

// lumo_camera/set_camera_info stores the calibration at the URL, also in a
// folder that does not exist yet, and the next start publishes it.
TEST_F(ImagePipeline, SetCameraInfoStoresTheCalibrationForTheNextStart)
{
  const fs::path file = dir_ / "sub" / "left.yaml";
  const std::vector<rclcpp::Parameter> parameters{
    rclcpp::Parameter("camera_name", "left"),
    rclcpp::Parameter("camera_info_url", "file://" + file.string())};
  start_camera(parameters);
  ASSERT_TRUE(wait_for_infos(1));
  CameraInfo calibration;
  calibration.width = 64;
  calibration.height = 48;
  calibration.distortion_model = "plumb_bob";
  calibration.d = {0.5, 0.25, 0.0, 0.0, 0.0};
  calibration.k = {40.0, 0.0, 32.0, 0.0, 41.0, 24.0, 0.0, 0.0, 1.0};
  calibration.r = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  calibration.p = {40.0, 0.0, 32.0, 0.0, 0.0, 41.0, 24.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  const auto response = call_set_camera_info(calibration);
  ASSERT_NE(response, nullptr);
  EXPECT_TRUE(response->success) << response->status_message;
  // Beside the camera's topics, and only there.
  const auto services = probe_->get_service_names_and_types();
  EXPECT_EQ(services.count("/lumo_camera/set_camera_info"), 1u);
  EXPECT_EQ(services.count("/set_camera_info"), 0u);
  const std::string stored = read_file(file);
  EXPECT_NE(stored.find("camera_name: left"), std::string::npos) << stored;
  EXPECT_NE(stored.find("image_width: 64"), std::string::npos) << stored;
  // Not below the working directory, where the path taken as relative lands;
  // the new file that replaced the old one is gone.
  EXPECT_FALSE(fs::exists(fs::current_path() / dir_.relative_path()));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  stop_camera();

  forget_infos();
  start_camera(parameters);
  ASSERT_TRUE(wait_for_infos(5));
  const auto info = last_info();
  EXPECT_EQ(info->k[0], 40.0);
  EXPECT_EQ(info->k[4], 41.0);
  EXPECT_EQ(info->d, calibration.d);
  EXPECT_EQ(info->p[6], 24.0);
}

// A calibration that cannot be stored is answered with success false and an
// error in the log, and the camera streams on. URLs under which nothing can
// ever be stored (no such package, a folder that cannot be made, no file or
// package URL, a file URL with a relative path, a file that is no
// calibration format) are refused at start-up, with the true reason, which
// set_camera_info then answers.
TEST_F(ImagePipeline, FailureToStoreIsAnsweredAndLogged)
{
  write_file(dir_ / "plain_file", "not a folder\n");
  fs::create_directories(dir_ / "is_a_folder.yaml");
  struct Case
  {
    std::string url;
    std::string startup_error;  // empty: none
    std::string answer;         // in the response's status message
    std::string logged;         // in an ERROR line when the call is answered
    std::string ros_home = {};  // empty: the test's own
  };
  const std::vector<Case> cases{
    {url("is_a_folder.yaml"), "",
      "'" + (dir_ / "is_a_folder.yaml").string() + "' cannot be replaced",
      "set_camera_info: calibration not stored"},
    {url("plain_file/sub/camera.yaml"),
      "folder '" + (dir_ / "plain_file" / "sub").string() + "' cannot be created",
      "cannot be created", "set_camera_info: calibration not stored"},
    {"package://lumo_no_such_package/calibration/camera.yaml",
      "package 'lumo_no_such_package' is not installed", "is not installed",
      "set_camera_info: calibration not stored"},
    {"http://calibration.invalid/camera.yaml",
      "it is neither file:///absolute/path nor package://package/path",
      "neither file:///absolute/path nor package://package/path",
      "set_camera_info: calibration not stored"},
    {"file://relative.yaml", "the path 'relative.yaml' is not absolute",
      "is not absolute", "set_camera_info: calibration not stored"},
    {url("camera.txt"), "is not a .yaml, .yml or .ini file", "is not a .yaml, .yml or .ini file",
      "set_camera_info: calibration not stored"},
    // The default URL where ROS_HOME cannot be made (a read-only home): the
    // user asked for nothing, so start-up only warns.
    {"", "folder '" + (dir_ / "plain_file" / "camera_info").string() + "' cannot be created",
      "cannot be created", "set_camera_info: calibration not stored",
      (dir_ / "plain_file").string()},
  };
  const std::string own_ros_home = std::getenv("ROS_HOME");
  for (const Case & c : cases) {
    SCOPED_TRACE(c.url);
    setenv("ROS_HOME", c.ros_home.empty() ? own_ros_home.c_str() : c.ros_home.c_str(), 1);
    LogCapture::instance().clear();
    forget_infos();
    start_camera({rclcpp::Parameter("camera_info_url", c.url)});
    ASSERT_TRUE(wait_for_infos(1));
    if (c.startup_error.empty()) {
      EXPECT_EQ(lines_containing("cannot hold a calibration"), 0u);
    } else {
      const int severity =
        c.url.empty() ? RCUTILS_LOG_SEVERITY_WARN : RCUTILS_LOG_SEVERITY_ERROR;
      EXPECT_EQ(lines_containing(c.startup_error, severity), 1u)
        << lumo_test::join(LogCapture::instance().messages());
    }
    CameraInfo calibration;
    calibration.width = 64;
    calibration.height = 48;
    calibration.k[0] = 1.0;
    const auto response = call_set_camera_info(calibration);
    ASSERT_NE(response, nullptr);
    EXPECT_FALSE(response->success);
    EXPECT_NE(response->status_message.find(c.answer), std::string::npos)
      << response->status_message;
    EXPECT_GE(lines_containing(c.logged), 1u)
      << lumo_test::join(LogCapture::instance().messages());
    // Still streaming.
    EXPECT_TRUE(wait_for_infos(info_count() + 10));
    stop_camera();
  }
  setenv("ROS_HOME", own_ros_home.c_str(), 1);
  // Nothing was stored anywhere else, such as the default location.
  EXPECT_FALSE(fs::exists(fs::path(own_ros_home) / "camera_info" / "camera.yaml"));
}

// A write that fails (here a file size limit: writes past it fail with
// EFBIG, as they fail with ENOSPC on a full disk) is answered with success
// false and the reason; the stored calibration stays as it was, in the file
// and in use, and the new file that was to replace it is gone.
TEST_F(ImagePipeline, AFailedWriteLeavesTheStoredCalibration)
{
  const fs::path folder = dir_ / "calibrations";
  fs::create_directories(folder);
  const fs::path file = folder / "camera.yaml";
  write_file(file, calibration_yaml(64, 48));
  const std::string before = read_file(file);
  start_camera({rclcpp::Parameter("camera_info_url", "file://" + file.string())});
  ASSERT_TRUE(wait_for_infos(5));
  CameraInfo calibration;
  calibration.width = 64;
  calibration.height = 48;
  calibration.distortion_model = "plumb_bob";
  calibration.d = {0.5, 0.25, 0.0, 0.0, 0.0};
  calibration.k = {40.0, 0.0, 32.0, 0.0, 41.0, 24.0, 0.0, 0.0, 1.0};
  ASSERT_TRUE(client_->wait_for_service(std::chrono::seconds(10)));
  // Files of this process may grow to 64 bytes, a tenth of the calibration,
  // while the service writes; a write past that fails instead of raising
  // SIGXFSZ.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit full_disk{64, limit.rlim_max};
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full_disk), 0);
  const auto response = call_set_camera_info(calibration);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_NE(response, nullptr);
  EXPECT_FALSE(response->success);
  const std::string reason = "'" + (folder / ".camera.new.yaml").string() +
    "' cannot be written: File too large; '" + file.string() + "' is unchanged";
  EXPECT_EQ(response->status_message, reason);
  EXPECT_EQ(lines_containing("set_camera_info: calibration not stored: " + reason), 1u)
    << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"camera.yaml"});
  forget_infos();
  ASSERT_TRUE(wait_for_infos(5));
  EXPECT_EQ(last_info()->k[0], 50.5);

  // With room again the same calibration is stored.
  const auto stored = call_set_camera_info(calibration);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->success) << stored->status_message;
  EXPECT_NE(read_file(file).find("data: [40, 0, 32, 0, 41, 24, 0, 0, 1]"), std::string::npos)
    << read_file(file);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"camera.yaml"});
}

// A calibration file with a number that is not finite in D, K, R or P is
// not used: an ERROR names the number, and camera_info is uncalibrated, as
// for a file that cannot be read.
TEST_F(ImagePipeline, ACalibrationFileWithoutFiniteNumbersIsNotUsed)
{
  struct Case
  {
    std::string from;  // of calibration_yaml(64, 48)
    std::string to;
    std::string reason;
  };
  const std::vector<Case> cases{
    {"data: [50.5,", "data: [.nan,", "k[0] (camera_matrix) is nan"},
    {"data: [-0.25, 0.125, 0.001", "data: [-0.25, 0.125, .inf", "d[2] (distortion_coefficients) "
      "is inf"},
    {"data: [1, 0, 0, 0, 1,", "data: [1, 0, 0, 0, -.inf,", "r[4] (rectification_matrix) is -inf"},
    {"0, 0, 1, 0]", "0, 0, 1, .NaN]", "p[11] (projection_matrix) is nan"},
  };
  const fs::path file = dir_ / "camera.yaml";
  for (const Case & c : cases) {
    SCOPED_TRACE(c.reason);
    LogCapture::instance().clear();
    forget_infos();
    write_file(file, replaced(calibration_yaml(64, 48), c.from, c.to));
    start_camera({rclcpp::Parameter("camera_info_url", url("camera.yaml"))});
    ASSERT_TRUE(wait_for_infos(5));
    const auto info = last_info();
    EXPECT_EQ(info->k[0], 0.0);
    EXPECT_TRUE(info->d.empty());
    EXPECT_TRUE(std::all_of(info->p.begin(), info->p.end(), [](double v) {return v == 0.0;}));
    EXPECT_EQ(
      lines_containing(
        "The calibration in " + file.string() + " is not usable (" + c.reason +
        ": a calibration's numbers are all finite): publishing uncalibrated camera_info"), 1u)
      << lumo_test::join(LogCapture::instance().messages());
    EXPECT_EQ(LogCapture::instance().count_prefix("Camera calibration loaded from"), 0u);
    stop_camera();
  }
}

// ${NAME} in camera_info_url takes a camera name of letters, digits and _
// only: any other camera_name would make folders, anywhere. Such a name is
// refused at load with the reason, and nothing is made; with a URL that
// does not use ${NAME} it is only warned about.
TEST_F(ImagePipeline, ACameraNameThatWouldMakeAPathIsRefusedAtLoad)
{
  lumo_test::load_world("devices: []\n");
  const std::string named = "file://" + (dir_ / "cal" / "sub" / "${NAME}.yaml").string();
  const std::string default_url = "file://${ROS_HOME}/camera_info/${NAME}.yaml";
  struct Case
  {
    std::string name;
    std::string url;  // empty: the default
  };
  const std::vector<Case> cases{
    {"../../escaped/deep/x", named}, {"a/b", named}, {"", named}, {"left camera", named},
    {"../escaped", ""}, {"caf\xc3\xa9", named},
  };
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::instance().clear();
    const std::string reason = "camera_name '" + c.name + "' is no camera name of letters, "
      "digits and _ only, which ${NAME} in camera_info_url '" +
      (c.url.empty() ? default_url : c.url) + "' would put into a path";
    rclcpp::NodeOptions options;
    options.parameter_overrides(
      {rclcpp::Parameter("camera_name", c.name), rclcpp::Parameter("camera_info_url", c.url)});
    try {
      LumoCameraNode node(options);
      ADD_FAILURE() << "a node was made with camera_name '" << c.name << "'";
    } catch (const std::invalid_argument & e) {
      EXPECT_EQ(e.what(), reason);
    }
    EXPECT_EQ(lines_containing(reason), 1u) << lumo_test::join(LogCapture::instance().messages());
  }
  // No folder was made, neither below the URL's folder nor beside it.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{});

  // Without ${NAME} the name is only what the file says the camera is.
  LogCapture::instance().clear();
  start_camera(
    {rclcpp::Parameter("camera_name", "a/b"),
      rclcpp::Parameter("camera_info_url", url("camera.yaml"))});
  ASSERT_TRUE(wait_for_infos(1));
  EXPECT_EQ(
    lines_containing(
      "camera_name 'a/b' is no camera name of letters, digits and _ only; camera_info_url "
      "does not use ${NAME}, so it only names the camera in the calibration file",
      RCUTILS_LOG_SEVERITY_WARN), 1u) << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{});
}

// /diagnostics: OK while the camera streams at the set rate, with the
// camera's identity and counts; ERROR while it is lost and being reconnected;
// OK again once it streams, with the loss and the reconnection counted.
TEST_F(ImagePipeline, DiagnosticsFollowTheCameraThroughALoss)
{
  start_camera({});
  DiagnosticStatus status = wait_for_status(DiagnosticStatus::OK, "Streaming at");
  ASSERT_EQ(status.level, DiagnosticStatus::OK);
  EXPECT_EQ(status.hardware_id.rfind("SimCam GigE ", 0), 0u) << status.hardware_id;
  const std::string serial = value_of(status, "Serial number");
  EXPECT_EQ(status.hardware_id, "SimCam GigE " + serial);
  EXPECT_FALSE(serial.empty());
  EXPECT_EQ(value_of(status, "Model"), "SimCam GigE");
  EXPECT_EQ(value_of(status, "Set frame rate (Hz)"), "100.00");
  EXPECT_EQ(value_of(status, "SDK"), "simulated");
  // The simulated SDK is version 1.0.0.0: 1 << 24.
  EXPECT_EQ(value_of(status, "SDK version"), "1.0.0.0 (16777216)");
  EXPECT_EQ(value_of(status, "Device losses"), "0");
  EXPECT_EQ(value_of(status, "Frames dropped as malformed"), "0");
  EXPECT_GT(std::stoull(value_of(status, "Frames published")), 0u);
  EXPECT_GE(std::stod(value_of(status, "Published frame rate (Hz)")), 80.0);

  camera_sim::set_device_loss(0, std::nullopt, std::nullopt, 2.5);
  camera_sim::lose_device(0);
  status = wait_for_status(DiagnosticStatus::ERROR, "Camera lost: reconnecting");
  ASSERT_EQ(status.level, DiagnosticStatus::ERROR);
  EXPECT_EQ(value_of(status, "Device losses"), "1");
  ASSERT_TRUE(LogCapture::instance().wait_for("Reconnection completed successfully!"));
  forget_statuses();
  status = wait_for_status(DiagnosticStatus::OK, "Streaming at");
  ASSERT_EQ(status.level, DiagnosticStatus::OK);
  EXPECT_EQ(value_of(status, "Device losses"), "1");
  EXPECT_EQ(value_of(status, "Reconnections completed"), "1");
}

// The stamps in the diagnostics: the source, what the stamps are (mapped by
// the latch), the mapping's offset (the node's clock minus the camera's, as
// the simulator's truth has it within 200 us) and the camera clock's drift
// (40 ppm here, within 5 ppm), the PTP state (not read for camera stamps).
TEST_F(ImagePipeline, DiagnosticsShowTheStamps)
{
  start_camera(
    {rclcpp::Parameter("timestamp_source", "camera")},
    "devices:\n"
    "  - {transport: gige, width: 64, height: 48, clock_offset_s: 5000.0,\n"
    "     clock_drift_ppm: 40.0, timestamp_tick_hz: 125000000, delivery_latency_s: 0.002}\n");
  ASSERT_EQ(wait_for_status(DiagnosticStatus::OK, "Streaming at").level, DiagnosticStatus::OK);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  forget_statuses();
  const DiagnosticStatus status = wait_for_status(DiagnosticStatus::OK, "Streaming at");
  ASSERT_EQ(status.level, DiagnosticStatus::OK);
  EXPECT_EQ(value_of(status, "Stamp source"), "camera");
  EXPECT_EQ(value_of(status, "Stamped as"), "camera: mapped by latching the camera's clock");
  EXPECT_NEAR(std::stod(value_of(status, "Camera clock drift (ppm)")), 40.0, 5.0);
  const auto truth = camera_sim::frame_times(0);
  ASSERT_FALSE(truth.empty());
  const double true_offset_s = truth.back().exposure_system_ns * 1e-9 -
    static_cast<double>(truth.back().device_timestamp) / 125e6;
  EXPECT_NEAR(
    std::stod(value_of(status, "Stamp offset to the camera clock (s)")), true_offset_s, 200e-6);
  EXPECT_EQ(value_of(status, "PTP state"), "not read");
  EXPECT_EQ(value_of(status, "Stamp mapping restarts"), "0");
}

// The levels that are not OK: no camera at all, or none yet; a camera open
// that does not grab; malformed frames dropped. A camera whose exposure
// allows 100 fps where 1000 are set (the shipped defaults) is OK at 100 fps,
// judged against the rate it reports.
TEST_F(ImagePipeline, DiagnosticsWarnAndErrorLevels)
{
  start_camera({}, "devices: []\n");
  DiagnosticStatus status = wait_for_status(DiagnosticStatus::ERROR, "No camera open");
  EXPECT_EQ(status.level, DiagnosticStatus::ERROR);
  EXPECT_EQ(value_of(status, "Frames published"), "0");
  EXPECT_EQ(value_of(status, "Reported frame rate (Hz)"), "unknown");
  stop_camera();

  // Opened, but grabbing did not start: the camera is open, not missing nor
  // lost, and it is being reopened.
  forget_statuses();
  const std::string no_start = std::string(lumo_test::kFastCamera) +
    "faults:\n  - {op: MV_CC_StartGrabbing, code: -2147483644, count: 1}\n";
  start_camera({}, no_start.c_str());
  status = wait_for_status(
    DiagnosticStatus::ERROR, "Camera open but not streaming: reopening it every 2 s");
  EXPECT_EQ(status.level, DiagnosticStatus::ERROR);
  EXPECT_EQ(value_of(status, "Model"), "SimCam GigE");
  stop_camera();

  // Looking for a camera that start-up did not find is no reconnection.
  forget_statuses();
  start_camera({rclcpp::Parameter("wait_for_camera", true)}, "devices: []\n");
  status = wait_for_status(DiagnosticStatus::ERROR, "No camera yet: looking for it every 2 s");
  EXPECT_EQ(status.level, DiagnosticStatus::ERROR);
  EXPECT_EQ(value_of(status, "Device losses"), "0");
  stop_camera();

  // A camera that is listed but does not open is no missing camera.
  forget_statuses();
  const std::string no_open = std::string(lumo_test::kFastCamera) +
    "faults:\n  - {op: MV_CC_OpenDevice, code: -2147483643}\n";
  start_camera({rclcpp::Parameter("wait_for_camera", true)}, no_open.c_str());
  status = wait_for_status(
    DiagnosticStatus::ERROR, "Camera listed but it does not open: trying every 2 s");
  EXPECT_EQ(status.level, DiagnosticStatus::ERROR);
  stop_camera();

  forget_statuses();
  const std::vector<rclcpp::Parameter> defaults{
    rclcpp::Parameter("frame_rate", 1000.0), rclcpp::Parameter("exposure_time", 10000.0)};
  start_camera(defaults);
  // Three whole windows after the first one that was judged.
  ASSERT_EQ(wait_for_status(DiagnosticStatus::OK, "Streaming at").level, DiagnosticStatus::OK);
  forget_statuses();
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_.size() >= 3;
      }, std::chrono::seconds(10)));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto & seen : statuses_) {
      EXPECT_EQ(seen.level, DiagnosticStatus::OK) << seen.message;
      EXPECT_NE(
        seen.message.find("; the camera reports 100.00 Hz of the set 1000.00 Hz"),
        std::string::npos) << seen.message;
      EXPECT_EQ(value_of(seen, "Reported frame rate (Hz)"), "100.00");
    }
  }
  stop_camera();

  forget_statuses();
  start_camera({});
  ASSERT_EQ(wait_for_status(DiagnosticStatus::OK, "Streaming at").level, DiagnosticStatus::OK);
  std::vector<unsigned char> data(100, 0);
  MV_FRAME_OUT_INFO_EX info{};
  info.width = 64;
  info.height = 48;
  info.pixel_type = MV_PIXEL_MONO8;
  info.frame_length = 100;  // 3072 needed
  LumoCameraNode::ImageCallback(data.data(), &info, node_.get());
  status = wait_for_status(DiagnosticStatus::WARN, "Dropped 1 malformed frame(s)");
  EXPECT_EQ(status.level, DiagnosticStatus::WARN);
  EXPECT_EQ(value_of(status, "Frames dropped as malformed"), "1");
  // Only the second in which it happened.
  forget_statuses();
  EXPECT_EQ(wait_for_status(DiagnosticStatus::OK, "Streaming at").level, DiagnosticStatus::OK);
  stop_camera();

  // Frames the camera lost (gaps in its frame numbers) and frames longer than
  // their rows are counted; a node without a camera is fed them directly.
  start_camera({}, "devices: []\n");
  std::vector<unsigned char> long_frame(4000, 0);
  for (const uint32_t number : {0u, 1u, 5u, 6u}) {
    info.frame_number = number;
    info.frame_length = number == 6 ? 4000 : 3072;
    LumoCameraNode::ImageCallback(long_frame.data(), &info, node_.get());
  }
  forget_statuses();
  status = wait_for_status(DiagnosticStatus::ERROR, "No camera open");
  EXPECT_EQ(value_of(status, "Frames lost by the camera"), "3");
  EXPECT_EQ(value_of(status, "Frames trimmed to their rows"), "1");
}

// A camera on a hardware trigger streams at the trigger's rate, which says
// nothing about frame_rate: that is no warning; no frame at all is one.
TEST_F(ImagePipeline, DiagnosticsDoNotJudgeATriggeredCamerasRate)
{
  const std::string world = std::string("trigger_line: {rate_hz: 20.0}\n") +
    lumo_test::kFastCamera;
  start_camera(
    {rclcpp::Parameter("features.TriggerMode", "On"),
      rclcpp::Parameter("features.TriggerSource", "Line0")}, world.c_str());
  // Two whole windows, so that the rate was judged at least once.
  ASSERT_EQ(wait_for_status(DiagnosticStatus::OK, "Streaming at").level, DiagnosticStatus::OK);
  forget_statuses();
  const DiagnosticStatus status = wait_for_status(DiagnosticStatus::OK, "Streaming at");
  ASSERT_EQ(status.level, DiagnosticStatus::OK);
  EXPECT_NE(status.message.find("(triggered)"), std::string::npos) << status.message;
  const double rate = std::stod(value_of(status, "Published frame rate (Hz)"));
  EXPECT_GT(rate, 14.0);
  EXPECT_LT(rate, 26.0);

  // A source that nothing pulses: no frame for a whole second is a warning.
  ASSERT_TRUE(
    node_->set_parameter(rclcpp::Parameter("features.TriggerSource", "Software")).successful);
  EXPECT_EQ(
    wait_for_status(DiagnosticStatus::WARN, "No frame for a whole second").level,
    DiagnosticStatus::WARN);
}

struct RateCase
{
  const char * name;
  double set;        // frame_rate
  double reported;   // the camera's answer; negative: none yet
  double published;  // frames a second
  uint8_t level;
  std::string part;  // of the message
};

// The judgement of a stream's rate, on the camera statuses it is given: the
// published rate against the lower of the set rate and the rate the camera
// reports; a rate that is no usable number is not OK. Each case has a node
// of its own, all of them at once.
TEST(DiagnosticsRate, IsJudgedAgainstARateTheCameraCanReach)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<RateCase> cases{
    {"SetAboveWhatTheCameraReaches", 1000.0, 100.0, 100.0, DiagnosticStatus::OK,
      "; the camera reports 100.00 Hz of the set 1000.00 Hz"},
    {"BelowWhatTheCameraReaches", 1000.0, 100.0, 50.0, DiagnosticStatus::WARN,
      ", below the 100.00 Hz the camera reports (set 1000.00 Hz)"},
    {"AtTheSetRate", 100.0, 100.0, 100.0, DiagnosticStatus::OK, " Hz"},
    {"BelowTheSetRate", 100.0, 100.0, 50.0, DiagnosticStatus::WARN, ", below the set 100.00 Hz"},
    {"NoneReportedYet", 100.0, -1.0, 50.0, DiagnosticStatus::WARN, ", below the set 100.00 Hz"},
    {"ReportedNaN", 100.0, nan, 100.0, DiagnosticStatus::WARN,
      "; the camera reports no usable frame rate (nan)"},
    {"ReportedZero", 100.0, 0.0, 0.0, DiagnosticStatus::WARN,
      "; the camera reports no usable frame rate (0.00)"},
    {"SetNaN", nan, 100.0, 100.0, DiagnosticStatus::WARN, "; frame_rate is nan"},
  };
  rclcpp::executors::SingleThreadedExecutor executor;
  auto probe = std::make_shared<rclcpp::Node>("rate_probe");
  std::mutex mutex;
  // The statuses of the stream, by name (diagnostic_updater's own "Node
  // starting up" left out).
  std::map<std::string, std::vector<DiagnosticStatus>> statuses;
  auto subscription = probe->create_subscription<DiagnosticArray>(
    "/diagnostics", rclcpp::QoS(100), [&](DiagnosticArray::ConstSharedPtr msg) {
      std::lock_guard<std::mutex> lock(mutex);
      for (const auto & status : msg->status) {
        if (status.message.rfind("Streaming at ", 0) == 0) {
          statuses[status.name].push_back(status);
        }
      }
    });
  executor.add_node(probe);
  const auto start = std::chrono::steady_clock::now();
  std::vector<rclcpp::Node::SharedPtr> nodes;
  std::vector<std::unique_ptr<lumo_camera::ImagePipeline>> pipelines;
  for (const RateCase & c : cases) {
    nodes.push_back(std::make_shared<rclcpp::Node>("camera", std::string("/") + c.name));
    pipelines.push_back(
      lumo_camera::make_image_pipeline(
        *nodes.back(), "simulated", [&c, start] {
          lumo_camera::CameraStatus status;
          status.state = lumo_camera::CameraStatus::State::kStreaming;
          status.set_frame_rate = c.set;
          status.reported_frame_rate = c.reported;
          const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
          status.frames_published = static_cast<uint64_t>(elapsed.count() * c.published);
          return status;
        }));
    executor.add_node(nodes.back());
  }
  std::thread spinner([&] {executor.spin();});
  // The first status of each is not judged (a window the stream began in);
  // the next two are.
  const auto name_of = [](const RateCase & c) {
      return std::string("/") + c.name + "/camera: Camera";
    };
  const bool all_came = lumo_test::wait_until(
    [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return std::all_of(
        cases.begin(), cases.end(), [&](const RateCase & c) {
          return statuses[name_of(c)].size() >= 3;
        });
    }, std::chrono::seconds(15));
  executor.cancel();
  spinner.join();
  EXPECT_TRUE(all_came);
  for (const RateCase & c : cases) {
    SCOPED_TRACE(c.name);
    const auto & seen = statuses[name_of(c)];
    for (size_t i = 1; i < std::min<size_t>(seen.size(), 3); ++i) {
      EXPECT_EQ(seen[i].level, c.level) << seen[i].message;
      EXPECT_NE(seen[i].message.find(c.part), std::string::npos) << seen[i].message;
    }
  }
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
