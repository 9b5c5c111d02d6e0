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

// A middleware that does not keep up never holds the grab thread: frames
// reach this process's subscribers at once, what the middleware misses is
// counted as its own and not as frames the camera lost, and an unload waits
// for the send under way. The stand-in's middleware hold stands for a reliable
// DDS writer that waits for a slow reader in another process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_sender.hpp"
#include "lumo_camera/lumo_camera_node.hpp"
#include "rclcpp/detail/standin_topics.hpp"
#include "support.hpp"

using lumo_test::LogCapture;

namespace
{

using Clock = std::chrono::steady_clock;

// A subscriber of the image topic on a thread of its own. `intra_process`
// false: it takes the frames through the middleware, as one in another
// process does.
class Subscriber
{
public:
  Subscriber(const std::string & name, bool intra_process)
  {
    node_ = std::make_shared<rclcpp::Node>(
      name, rclcpp::NodeOptions().use_intra_process_comms(intra_process));
    subscription_ = node_->create_subscription<sensor_msgs::msg::Image>(
      "lumo_camera/image_raw", rclcpp::QoS(1000),
      [this](sensor_msgs::msg::Image::ConstSharedPtr msg) {
        last_mark_ = msg->data.empty() ? 0 : msg->data[0];
        ++count_;
      });
    executor_.add_node(node_);
    spinner_ = std::thread([this] {executor_.spin();});
  }
  ~Subscriber()
  {
    executor_.cancel();
    spinner_.join();
  }
  Subscriber(const Subscriber &) = delete;
  Subscriber & operator=(const Subscriber &) = delete;

  uint64_t count() const {return count_;}
  // The first byte of the last image received.
  unsigned char last_mark() const {return last_mark_;}

private:
  rclcpp::Node::SharedPtr node_;
  rclcpp::Subscription<sensor_msgs::msg::Image>::SharedPtr subscription_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
  std::atomic<uint64_t> count_{0};
  std::atomic<unsigned char> last_mark_{0};
};

// Holds every publish through the middleware until released (or for at
// most `limit`), and counts the publishes that entered and left it.
class MiddlewareHold
{
public:
  explicit MiddlewareHold(std::chrono::milliseconds limit)
  : limit_(limit)
  {
    rclcpp::detail::standin_set_middleware_hold(
      [this](const std::string &) {
        ++entered_;
        std::unique_lock<std::mutex> lock(mutex_);
        released_changed_.wait_for(lock, limit_, [this] {return released_;});
        ++left_;
      });
  }
  ~MiddlewareHold()
  {
    release();
    rclcpp::detail::standin_set_middleware_hold({});
  }
  MiddlewareHold(const MiddlewareHold &) = delete;
  MiddlewareHold & operator=(const MiddlewareHold &) = delete;

  void hold()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = false;
  }
  void release()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
  }
  uint64_t entered() const {return entered_;}
  uint64_t left() const {return left_;}

private:
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = true;
  std::atomic<uint64_t> entered_{0};
  std::atomic<uint64_t> left_{0};
};

rclcpp::NodeOptions camera_options(std::vector<rclcpp::Parameter> parameters = {})
{
  rclcpp::NodeOptions options;
  options.use_intra_process_comms(true);
  options.parameter_overrides(parameters);
  return options;
}

class ImageSenderTest : public lumo_test::CameraTest
{
protected:
  // One frame of 8x4 Mono8 whose first byte is `mark`.
  void deliver(uint32_t frame_number, unsigned char mark = 0)
  {
    frame_[0] = mark;
    MV_FRAME_OUT_INFO_EX info{};
    info.width = 8;
    info.height = 4;
    info.pixel_type = MV_PIXEL_MONO8;
    info.frame_length = static_cast<uint32_t>(frame_.size());
    info.frame_number = frame_number;
    LumoCameraNode::ImageCallback(frame_.data(), &info, node_.get());
  }

  std::vector<unsigned char> frame_ = std::vector<unsigned char>(32, 0x21);
};

// The grab thread hands 200 frames over while the middleware holds its
// writer: each hand-over returns at once, every frame reaches the in-process
// subscriber, and of the 200 the middleware gets the newest few once it is
// released; the rest are counted and reported as the middleware's, and the
// camera lost none.
TEST_F(ImageSenderTest, BlockedMiddlewareNeverHoldsTheGrabThread)
{
  lumo_test::load_world("devices: []\n");
  node_ = std::make_shared<LumoCameraNode>(camera_options());
  Subscriber local("local_viewer", true);
  Subscriber remote("remote_viewer", false);
  MiddlewareHold middleware(std::chrono::seconds(2));

  // Until the sender has seen the remote subscriber: frames reach it. Then
  // one marked frame, and once it arrived nothing waits for the middleware
  // (the sender sends in order).
  uint32_t number = 0;
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        deliver(number++);
        return remote.count() > 0;
      }, std::chrono::seconds(10)));
  deliver(number++, 1);
  ASSERT_TRUE(lumo_test::wait_until([&] {return remote.last_mark() == 1;}));
  const uint64_t before = number;
  const uint64_t remote_before = remote.count();
  ASSERT_EQ(middleware.left(), remote_before);

  middleware.hold();
  const uint32_t kFrames = 200;
  // Held, the middleware's writer keeps a grab thread that waits for it for
  // 2 s a frame; a hand-over takes microseconds.
  const auto kBound = std::chrono::milliseconds(500);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const auto start = Clock::now();
    deliver(number++);
    const auto took = Clock::now() - start;
    ASSERT_LT(took, kBound) << "frame " << i << " held the grab thread for " <<
      std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  EXPECT_EQ(node_->frames_published(), before + kFrames);
  ASSERT_TRUE(lumo_test::wait_until([&] {return local.count() == before + kFrames;}))
    << local.count() << " of " << before + kFrames;
  ASSERT_TRUE(lumo_test::wait_until([&] {return middleware.entered() == remote_before + 1;}));
  const uint64_t dropped = node_->frames_dropped_for_middleware();
  // One frame is in the held writer (taken before or after the others came),
  // the queue holds the newest few, the rest gave way.
  EXPECT_GE(dropped, kFrames - 1 - lumo_camera::ImageSender::kQueueDepth);
  EXPECT_LE(dropped, kFrames - lumo_camera::ImageSender::kQueueDepth);

  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(
    LogCapture::instance().count_containing(
      "The middleware fell behind: " + std::to_string(dropped) + " frames of the last second "
      "not sent to subscribers in other processes", RCUTILS_LOG_SEVERITY_WARN), 1u)
    << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(LogCapture::instance().count_containing("Camera lost"), 0u)
    << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(node_->frames_lost(), 0u);

  middleware.release();
  // Every frame went one way or the other: sent through the middleware, or
  // counted as dropped for it.
  ASSERT_TRUE(
    lumo_test::wait_until([&] {return remote.count() - remote_before + dropped == kFrames;}))
    << remote.count() - remote_before << " received, " << dropped << " dropped, of " << kFrames;
  EXPECT_EQ(node_->frames_dropped_for_middleware(), dropped);
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(LogCapture::instance().count_containing("The middleware fell behind"), 0u);
}

// A node without intra-process delivery (ros2 run, a load without it): every
// subscriber takes the frames through the middleware, and a held writer
// still never holds the grab thread. A burst the topic's history keeps (100
// frames) reaches the subscriber whole once the writer is released; beyond
// that, what gave way is counted and reported as lost to every subscriber,
// not as the camera's.
TEST_F(ImageSenderTest, WithoutIntraProcessTheMiddlewareNeverHoldsTheGrabThread)
{
  lumo_test::load_world("devices: []\n");
  rclcpp::NodeOptions options;
  options.use_intra_process_comms(false);
  node_ = std::make_shared<LumoCameraNode>(options);
  Subscriber viewer("viewer", false);
  MiddlewareHold middleware(std::chrono::seconds(2));
  uint32_t number = 0;
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        deliver(number++);
        return viewer.count() > 0;
      }, std::chrono::seconds(10)));
  deliver(number++, 1);
  ASSERT_TRUE(lumo_test::wait_until([&] {return viewer.last_mark() == 1;}));
  const uint64_t viewer_before = viewer.count();

  // 90 frames: within the history's depth, nothing is dropped.
  middleware.hold();
  const auto kBound = std::chrono::milliseconds(500);
  for (uint32_t i = 0; i < 90; ++i) {
    const auto start = Clock::now();
    deliver(number++);
    ASSERT_LT(Clock::now() - start, kBound) << "frame " << i << " held the grab thread";
  }
  middleware.release();
  ASSERT_TRUE(lumo_test::wait_until([&] {return viewer.count() == viewer_before + 90;}))
    << viewer.count() - viewer_before << " of 90";
  EXPECT_EQ(node_->frames_dropped_for_middleware(), 0u);

  // 400 frames held: the queue keeps the newest, the rest are counted.
  middleware.hold();
  const uint64_t before_burst = viewer.count();
  for (uint32_t i = 0; i < 400; ++i) {
    const auto start = Clock::now();
    deliver(number++);
    ASSERT_LT(Clock::now() - start, kBound) << "frame " << i << " held the grab thread";
  }
  const uint64_t dropped = node_->frames_dropped_for_middleware();
  EXPECT_GE(dropped, 400u - 1u - 100u);
  EXPECT_LE(dropped, 400u - 100u);
  LogCapture::instance().clear();
  node_->fps_monitor_callback();
  EXPECT_EQ(
    LogCapture::instance().count_containing(
      "The middleware fell behind: " + std::to_string(dropped) + " frames of the last second "
      "not sent to any subscriber", RCUTILS_LOG_SEVERITY_WARN), 1u)
    << lumo_test::join(LogCapture::instance().messages());
  EXPECT_EQ(LogCapture::instance().count_containing("Camera lost"), 0u);
  middleware.release();
  ASSERT_TRUE(
    lumo_test::wait_until([&] {return viewer.count() - before_burst + dropped == 400u;}))
    << viewer.count() - before_burst << " received, " << dropped << " dropped, of 400";
}

// With no subscriber outside the process nothing goes to the middleware: a
// hold that would block is never entered, and nothing is counted as dropped.
TEST_F(ImageSenderTest, NoMiddlewareSubscriberNothingIsSentOrDropped)
{
  lumo_test::load_world("devices: []\n");
  node_ = std::make_shared<LumoCameraNode>(camera_options());
  Subscriber local("local_viewer", true);
  MiddlewareHold middleware(std::chrono::seconds(20));
  middleware.hold();
  for (uint32_t i = 0; i < 50; ++i) {
    deliver(i);
  }
  ASSERT_TRUE(lumo_test::wait_until([&] {return local.count() == 50;})) << local.count();
  EXPECT_EQ(middleware.entered(), 0u);
  EXPECT_EQ(node_->frames_dropped_for_middleware(), 0u);
}

// The simulated camera streams 200 frames a second into 10 image buffers (a
// grab thread held for 50 ms or more loses frames) while the middleware holds
// its writer for 2 s: the camera loses no frame, the in-process subscriber
// gets every frame published, and the middleware's misses are its own.
TEST_F(ImageSenderTest, StreamingCameraLosesNothingWhileTheMiddlewareWaits)
{
  lumo_test::load_world(lumo_test::kFastCamera);
  Subscriber local("local_viewer", true);
  Subscriber remote("remote_viewer", false);
  MiddlewareHold middleware(std::chrono::seconds(20));
  node_ = std::make_shared<LumoCameraNode>(
    camera_options(
      {rclcpp::Parameter("frame_rate", 200.0), rclcpp::Parameter("exposure_time", 1000.0)}));
  ASSERT_TRUE(lumo_test::wait_until([&] {return remote.count() >= 20;}));
  middleware.hold();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  middleware.release();
  ASSERT_TRUE(lumo_test::wait_until([&] {return remote.count() >= 400;}, std::chrono::seconds(10)));
  EXPECT_EQ(camera_sim::frames_dropped(), 0u);
  EXPECT_EQ(node_->frames_lost(), 0u);
  EXPECT_GT(node_->frames_dropped_for_middleware(), 300u);
  const uint64_t published = node_->frames_published();
  EXPECT_TRUE(lumo_test::wait_until([&] {return local.count() >= published;}))
    << local.count() << " of " << published;
}

// Unloaded while the middleware holds a frame: the destructor waits for that
// send, and no send runs once it returned.
TEST_F(ImageSenderTest, UnloadWaitsForTheSendUnderWay)
{
  lumo_test::load_world("devices: []\n");
  node_ = std::make_shared<LumoCameraNode>(camera_options());
  Subscriber remote("remote_viewer", false);
  MiddlewareHold middleware(std::chrono::milliseconds(300));
  uint32_t number = 0;
  ASSERT_TRUE(
    lumo_test::wait_until(
      [&] {
        deliver(number++);
        return remote.count() > 0;
      }, std::chrono::seconds(10)));
  middleware.hold();
  for (int i = 0; i < 5; ++i) {
    deliver(number++);
  }
  ASSERT_TRUE(lumo_test::wait_until([&] {return middleware.entered() > middleware.left();}));
  node_.reset();
  EXPECT_EQ(middleware.entered(), middleware.left());
  const uint64_t entered = middleware.entered();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(middleware.entered(), entered);
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
