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

// Stress of device-loss recovery: many loss and return cycles while other
// threads change the live parameters and query the rate, and nodes destroyed
// at random points of streaming, of a recovery pass and of its wait. Passes
// only with no misuse of the SDK and frames flowing after every return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::ImageProbe;
using lumo_test::LogCapture;
using lumo_test::join;
using namespace std::chrono_literals;

namespace
{

const char * const kDone = "Reconnection completed successfully!";

int cycles_from_env(const char * name, int fallback)
{
  const char * value = std::getenv(name);
  return value ? std::max(1, std::atoi(value)) : fallback;
}

std::string camera_world(double absent_s)
{
  return std::string(lumo_test::kFastCamera) + "    absent_for_s: " + std::to_string(absent_s) +
         "\n";
}

class RecoveryStress : public lumo_test::CameraTest
{
protected:
  static std::shared_ptr<LumoCameraNode> make_camera()
  {
    rclcpp::NodeOptions options;
    options.parameter_overrides(
      {rclcpp::Parameter("frame_rate", 200.0), rclcpp::Parameter("exposure_time", 1000.0)});
    return std::make_shared<LumoCameraNode>(options);
  }
};

TEST_F(RecoveryStress, LossCyclesUnderParameterChangesAndRateQueries)
{
  const int cycles = cycles_from_env("LUMO_STRESS_CYCLES", 400);
  lumo_test::load_world(camera_world(0.0));
  ImageProbe probe(1);
  auto node = make_camera();
  ASSERT_TRUE(probe.wait_for(3));

  std::atomic<bool> stop{false};
  std::thread changer([&] {
      std::mt19937 random(7);
      const char * formats[] = {"Mono8", "BGR8Packed", "Mono8", "NoSuchFormat"};
      for (int i = 0; !stop; ++i) {
        switch (i % 4) {
          case 0:
            node->set_parameter(rclcpp::Parameter("frame_rate", 150.0 + (random() % 100)));
            break;
          case 1:
            node->set_parameter(rclcpp::Parameter("exposure_time", 500.0 + (random() % 1000)));
            break;
          case 2:
            node->set_parameter(rclcpp::Parameter("gain", static_cast<double>(random() % 10)));
            break;
          default:
            node->set_parameter(rclcpp::Parameter("pixel_format", formats[random() % 4]));
            break;
        }
        std::this_thread::sleep_for(3ms);
      }
    });
  std::thread monitor([&] {
      while (!stop) {
        node->fps_monitor_callback();
        std::this_thread::sleep_for(1ms);
      }
    });

  int completed = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    camera_sim::lose_device(0);
    if (!LogCapture::instance().wait_for(kDone, static_cast<size_t>(cycle) + 1, 15s)) {
      ADD_FAILURE() << "cycle " << cycle << " did not recover";
      break;
    }
    // A pixel-format change can leave grabbing stopped when its restart hits
    // the lost device; the next loss and recovery restart it. So frames are
    // required after the return, once the changer has had its turn.
    const size_t seen = probe.size();
    if (!probe.wait_for(seen + 2, 5s)) {
      ADD_FAILURE() << "no frames after cycle " << cycle;
      break;
    }
    ++completed;
  }
  stop = true;
  changer.join();
  monitor.join();
  node.reset();
  EXPECT_EQ(completed, cycles);
  std::printf("loss and return cycles completed: %d\n", completed);
}

TEST_F(RecoveryStress, DestroyedAtRandomPoints)
{
  const int rounds = cycles_from_env("LUMO_STRESS_ROUNDS", 100);
  std::mt19937 random(11);
  long worst_ms = 0;  // NOLINT(runtime/int)
  for (int round = 0; round < rounds; ++round) {
    // Half of the rounds keep the camera away, so destruction also meets the
    // worker in its wait.
    lumo_test::load_world(camera_world(round % 2 ? 0.0 : 0.3));
    auto node = make_camera();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    camera_sim::lose_device(0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    const auto begin = std::chrono::steady_clock::now();
    node.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin).count();
    worst_ms = std::max<long>(worst_ms, took);  // NOLINT(runtime/int)
    ASSERT_EQ(camera_sim::misuse_count(), 0u) << "round " << round << "\n" <<
      join(camera_sim::misuse_reports());
  }
  std::printf("slowest destruction: %ld ms\n", worst_ms);
  // Never a full 2-second pause, however busy the machine.
  EXPECT_LT(worst_ms, 1000);
}

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
