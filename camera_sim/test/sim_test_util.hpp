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

// Helpers shared by the simulator's tests.
#ifndef SIM_TEST_UTIL_HPP_
#define SIM_TEST_UTIL_HPP_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "MvCameraControl.h"
#include "camera_sim/control.hpp"

namespace sim_test
{

// Every test starts from a fresh simulator and leaves no thread behind.
class SimTest : public ::testing::Test
{
protected:
  void SetUp() override {camera_sim::reset();}
  void TearDown() override {camera_sim::reset();}

  // Loads `yaml` as the world; fails the test if it does not load.
  static void load(const std::string & yaml)
  {
    std::string error;
    ASSERT_TRUE(camera_sim::load_config_string(yaml, &error)) << error;
  }

  // Initialises the SDK, lists the devices, creates a handle for entry
  // `index` and opens it.
  static void * open_device(unsigned index = 0)
  {
    EXPECT_EQ(MV_CC_Initialize(), MV_OK);
    MV_DEVICE_INFO_LIST list{};
    EXPECT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
    if (list.device_count <= index || list.devices[index] == nullptr) {
      ADD_FAILURE() << "no device at index " << index;
      return nullptr;
    }
    void * handle = nullptr;
    EXPECT_EQ(MV_CC_CreateHandle(&handle, list.devices[index]), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(handle, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    return handle;
  }

  // Free run at `fps` (exposure short enough not to limit it).
  static void free_run(void * handle, float fps)
  {
    EXPECT_EQ(MV_CC_SetEnumValue(handle, "TriggerMode", 0), MV_OK);
    EXPECT_EQ(MV_CC_SetFloatValue(handle, "ExposureTime", 100.0f), MV_OK);
    EXPECT_EQ(MV_CC_SetBoolValue(handle, "AcquisitionFrameRateEnable", true), MV_OK);
    EXPECT_EQ(MV_CC_SetFloatValue(handle, "AcquisitionFrameRate", fps), MV_OK);
  }
};

// Waits up to `timeout` for `done` to hold.
inline bool wait_for(
  const std::function<bool()> & done,
  std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A small camera for grabbing tests: cheap buffers, fast sensor.
inline const char * kSmallCamera =
  "devices:\n"
  "  - transport: gige\n"
  "    model: Small\n"
  "    width: 64\n"
  "    height: 48\n"
  "    max_frame_rate: 5000\n";

}  // namespace sim_test

#endif  // SIM_TEST_UTIL_HPP_
