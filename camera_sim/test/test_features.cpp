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

// Life cycle, handles, features and their ranges, faults, journal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_util.hpp"

namespace
{

using FeaturesTest = sim_test::SimTest;

const char * kGigeAndUsb =
  "devices:\n"
  "  - transport: gige\n"
  "    max_frame_rate: 300\n"
  "  - transport: usb3\n";

TEST_F(FeaturesTest, CallsNeedAnInitialisedSdkAndInitialiseCountsUsers)
{
  MV_DEVICE_INFO_LIST list{};
  EXPECT_EQ(MV_CC_EnumDevices(5, &list), MV_ERR_CALL_ORDER);
  EXPECT_EQ(camera_sim::misuse_count(), 1u);
  EXPECT_NE(MV_CC_GetSDKVersion(), 0u);  // allowed at any time
  EXPECT_EQ(MV_CC_Finalize(), MV_ERR_CALL_ORDER);  // allowed, not misuse
  EXPECT_EQ(camera_sim::misuse_count(), 1u);

  // Two users (two camera nodes in one process): the first finalise keeps
  // the SDK up for the second.
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  void * h = nullptr;
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  ASSERT_EQ(MV_CC_CreateHandle(&h, list.devices[0]), MV_OK);
  ASSERT_EQ(MV_CC_Finalize(), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
  // The last finalise destroys what is left; the handle is then unknown.
  ASSERT_EQ(MV_CC_Finalize(), MV_OK);
  EXPECT_EQ(camera_sim::misuse_count(), 1u);
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  EXPECT_EQ(MV_CC_CloseDevice(h), MV_ERR_HANDLE);
  EXPECT_EQ(camera_sim::misuse_count(), 2u);
}

// sdk_init: counted (the default) keeps the SDK up until the last of two
// users finalises; global does not count, so one finalise ends it for the
// whole process: grabbing stops, handles are destroyed, later calls are
// misuse.
TEST_F(FeaturesTest, SdkInitCountedOrGlobal)
{
  struct Case
  {
    const char * yaml;
    bool alive_after_one_finalise;
    const char * users_after_second_initialise;
  };
  const Case cases[] = {
    {"devices: [{width: 64, height: 48}]\n", true, "users=2"},
    {"devices: [{width: 64, height: 48}]\nsdk_init: counted\n", true, "users=2"},
    {"devices: [{width: 64, height: 48}]\nsdk_init: global\n", false, "users=1"},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.yaml);
    camera_sim::reset();
    load(c.yaml);
    void * h = open_device();  // the first MV_CC_Initialize
    ASSERT_EQ(MV_CC_Initialize(), MV_OK);
    EXPECT_EQ(camera_sim::journal().back().args, c.users_after_second_initialise);
    free_run(h, 500.0f);
    ASSERT_EQ(
      MV_CC_RegisterImageCallBackEx(
        h,
        [](unsigned char *, MV_FRAME_OUT_INFO_EX *, void *) {}, nullptr), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    ASSERT_TRUE(sim_test::wait_for([] {return camera_sim::frames_delivered() >= 3;}));

    ASSERT_EQ(MV_CC_Finalize(), MV_OK);
    const uint64_t frames = camera_sim::frames_delivered();
    if (c.alive_after_one_finalise) {
      EXPECT_TRUE(sim_test::wait_for([&] {return camera_sim::frames_delivered() > frames + 3;}));
      EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_OK);
      EXPECT_EQ(camera_sim::misuse_count(), 0u);
      ASSERT_EQ(MV_CC_Finalize(), MV_OK);
    } else {
      // The grab thread was joined: not one frame more.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(camera_sim::frames_delivered(), frames);
      EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_CALL_ORDER);
      ASSERT_EQ(camera_sim::misuse_count(), 1u);
      EXPECT_NE(camera_sim::misuse_reports()[0].find("not initialised"), std::string::npos);
    }
    // Either way the SDK has ended now: a further finalise is refused (not
    // misuse), and the handle did not survive it.
    const uint64_t misuse = camera_sim::misuse_count();
    EXPECT_EQ(MV_CC_Finalize(), MV_ERR_CALL_ORDER);
    EXPECT_EQ(camera_sim::misuse_count(), misuse);
    ASSERT_EQ(MV_CC_Initialize(), MV_OK);
    EXPECT_EQ(MV_CC_CloseDevice(h), MV_ERR_HANDLE);
    EXPECT_EQ(camera_sim::misuse_count(), misuse + 1);
  }

  // A global world loaded while two users are counted: one finalise ends it.
  camera_sim::reset();
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  load("sdk_init: global\n");
  ASSERT_EQ(MV_CC_Finalize(), MV_OK);
  EXPECT_EQ(MV_CC_Finalize(), MV_ERR_CALL_ORDER);
}

TEST_F(FeaturesTest, StaleAndUnknownHandlesAreRefusedAndCounted)
{
  void * h = open_device();
  ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_HANDLE);
  EXPECT_EQ(camera_sim::misuse_count(), 1u);
  int not_a_handle = 0;
  EXPECT_EQ(MV_CC_StartGrabbing(&not_a_handle), MV_ERR_HANDLE);
  EXPECT_EQ(MV_CC_StopGrabbing(nullptr), MV_ERR_HANDLE);
  EXPECT_EQ(camera_sim::misuse_count(), 3u);
  const auto reports = camera_sim::misuse_reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[0].find("MV_CC_SetFloatValue"), std::string::npos) << reports[0];
}

TEST_F(FeaturesTest, OpenIsExclusive)
{
  load(kGigeAndUsb);
  void * first = open_device();
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  void * second = nullptr;
  ASSERT_EQ(MV_CC_CreateHandle(&second, list.devices[0]), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(second, 1, 0), MV_ERR_ACCESS_DENIED);
  EXPECT_EQ(MV_CC_OpenDevice(first, 1, 0), MV_ERR_CALL_ORDER);  // already open
  // The other device is free.
  void * other = nullptr;
  ASSERT_EQ(MV_CC_CreateHandle(&other, list.devices[1]), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(other, 1, 0), MV_OK);
  // Closed, the device can be opened by the second handle.
  ASSERT_EQ(MV_CC_CloseDevice(first), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(second, 1, 0), MV_OK);
  // A destroyed open handle frees its device too.
  ASSERT_EQ(MV_CC_DestroyHandle(second), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(first, 1, 0), MV_OK);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

TEST_F(FeaturesTest, FeaturesNeedAnOpenDevice)
{
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  void * h = nullptr;
  ASSERT_EQ(MV_CC_CreateHandle(&h, list.devices[0]), MV_OK);
  MV_FLOAT_VALUE v{};
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_CALL_ORDER);
  EXPECT_EQ(MV_CC_GetFloatValue(h, "Gain", &v), MV_ERR_CALL_ORDER);
  EXPECT_EQ(MV_CC_GetOptimalPacketSize(h), MV_ERR_CALL_ORDER);
  EXPECT_EQ(MV_CC_StartGrabbing(h), MV_ERR_CALL_ORDER);
  EXPECT_EQ(MV_CC_CloseDevice(h), MV_ERR_CALL_ORDER);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

enum class Kind { kFloat, kInt, kEnum, kEnumString, kBool, kExposureAuto, kBrightness, kNodes };

struct SetCase
{
  Kind kind;
  const char * key;
  double value;
  const char * text;  // for kEnumString
  int expected;
};

int apply(void * h, const SetCase & c)
{
  switch (c.kind) {
    case Kind::kFloat: return MV_CC_SetFloatValue(h, c.key, static_cast<float>(c.value));
    case Kind::kInt: return MV_CC_SetIntValueEx(h, c.key, static_cast<int64_t>(c.value));
    case Kind::kEnum: return MV_CC_SetEnumValue(h, c.key, static_cast<unsigned>(c.value));
    case Kind::kEnumString: return MV_CC_SetEnumValueByString(h, c.key, c.text);
    case Kind::kBool: return MV_CC_SetBoolValue(h, c.key, c.value != 0);
    case Kind::kExposureAuto: return MV_CC_SetExposureAutoMode(h, static_cast<unsigned>(c.value));
    case Kind::kBrightness: return MV_CC_SetBrightness(h, static_cast<unsigned>(c.value));
    case Kind::kNodes: return MV_CC_SetImageNodeNum(h, static_cast<unsigned>(c.value));
  }
  return MV_ERR_UNKNOWN;
}

TEST_F(FeaturesTest, RangesAreEnforced)
{
  load(kGigeAndUsb);  // GigE camera with max_frame_rate 300
  void * h = open_device();
  const SetCase cases[] = {
    {Kind::kFloat, "AcquisitionFrameRate", 0.1, nullptr, MV_OK},
    {Kind::kFloat, "AcquisitionFrameRate", 300, nullptr, MV_OK},
    {Kind::kFloat, "AcquisitionFrameRate", 0.05, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "AcquisitionFrameRate", 301, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "AcquisitionFrameRate", NAN, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "ExposureTime", 15, nullptr, MV_OK},
    {Kind::kFloat, "ExposureTime", 1e7, nullptr, MV_OK},
    {Kind::kFloat, "ExposureTime", 14, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "ExposureTime", 2e7, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "Gain", 0, nullptr, MV_OK},
    {Kind::kFloat, "Gain", 20, nullptr, MV_OK},
    {Kind::kFloat, "Gain", -0.5, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "Gain", 20.5, nullptr, MV_ERR_PARAMETER},
    {Kind::kFloat, "ResultingFrameRate", 10, nullptr, MV_ERR_NOT_SUPPORTED},
    {Kind::kFloat, "Gamma", 1, nullptr, MV_ERR_NOT_SUPPORTED},
    {Kind::kInt, "GevSCPSPacketSize", 576, nullptr, MV_OK},
    {Kind::kInt, "GevSCPSPacketSize", 9000, nullptr, MV_OK},
    {Kind::kInt, "GevSCPSPacketSize", 8164, nullptr, MV_OK},
    {Kind::kInt, "GevSCPSPacketSize", 572, nullptr, MV_ERR_PARAMETER},
    {Kind::kInt, "GevSCPSPacketSize", 9004, nullptr, MV_ERR_PARAMETER},
    {Kind::kInt, "GevSCPSPacketSize", 1501, nullptr, MV_ERR_PARAMETER},
    {Kind::kInt, "Sharpness", 100, nullptr, MV_ERR_NOT_SUPPORTED},
    {Kind::kEnum, "TriggerMode", 0, nullptr, MV_OK},
    {Kind::kEnum, "TriggerMode", 1, nullptr, MV_OK},
    {Kind::kEnum, "TriggerMode", 2, nullptr, MV_ERR_PARAMETER},
    {Kind::kEnum, "PixelFormat", static_cast<double>(MV_PIXEL_RGB8_PACKED), nullptr, MV_OK},
    {Kind::kEnum, "PixelFormat", 0x0110000C, nullptr, MV_ERR_PARAMETER},
    {Kind::kEnumString, "PixelFormat", 0, "Mono12Packed", MV_OK},
    {Kind::kEnumString, "PixelFormat", 0, "mono8", MV_ERR_PARAMETER},
    {Kind::kEnumString, "PixelFormat", 0, "", MV_ERR_PARAMETER},
    {Kind::kEnumString, "PixelFormat", 0, nullptr, MV_ERR_PARAMETER},
    {Kind::kEnumString, "GainAuto", 0, "Off", MV_ERR_NOT_SUPPORTED},
    {Kind::kBool, "AcquisitionFrameRateEnable", 1, nullptr, MV_OK},
    {Kind::kBool, "GammaEnable", 1, nullptr, MV_ERR_NOT_SUPPORTED},
    {Kind::kExposureAuto, nullptr, 2, nullptr, MV_OK},
    {Kind::kExposureAuto, nullptr, 3, nullptr, MV_ERR_PARAMETER},
    {Kind::kBrightness, nullptr, 255, nullptr, MV_OK},
    {Kind::kBrightness, nullptr, 256, nullptr, MV_ERR_PARAMETER},
    {Kind::kNodes, nullptr, 1, nullptr, MV_OK},
    {Kind::kNodes, nullptr, 100, nullptr, MV_OK},
    {Kind::kNodes, nullptr, 0, nullptr, MV_ERR_PARAMETER},
    {Kind::kNodes, nullptr, 101, nullptr, MV_ERR_PARAMETER},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(std::string(c.key ? c.key : "") + " " + std::to_string(c.value));
    // A refused value leaves the feature as it was.
    MV_FLOAT_VALUE before{};
    const bool is_float = c.kind == Kind::kFloat && MV_CC_GetFloatValue(h, c.key, &before) == 0;
    EXPECT_EQ(apply(h, c), c.expected);
    if (is_float) {
      MV_FLOAT_VALUE after{};
      ASSERT_EQ(MV_CC_GetFloatValue(h, c.key, &after), MV_OK);
      EXPECT_FLOAT_EQ(
        after.current, c.expected == MV_OK ? static_cast<float>(c.value) :
        before.current);
    }
  }
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// A setter's result, checked in this order: unknown name (or a feature the
// transport lacks, or read-only), a feature of another type, locked while
// grabbing, then the value (range, step, entry). The rows run in order on a
// 1280 x 1024 GigE camera and a USB3 camera; each row sees what the rows
// before it set. Rows marked grabbing run between StartGrabbing and
// StopGrabbing.
TEST_F(FeaturesTest, SetterResultsByNameTypeStateAndValue)
{
  load(kGigeAndUsb);
  void * gige = open_device(0);
  void * usb = open_device(1);
  struct Row
  {
    bool usb;
    bool grabbing;
    SetCase set;
  };
  const int kType = MV_ERR_TYPE;
  const int kLocked = MV_ERR_FEATURE_LOCKED;
  const int kAbsent = MV_ERR_NOT_SUPPORTED;
  const int kBad = MV_ERR_PARAMETER;
  const Row rows[] = {
    // Unknown names, whatever the call and state.
    {false, false, {Kind::kInt, "Sharpness", 1, nullptr, kAbsent}},
    {false, false, {Kind::kBool, "ReverseZ", 1, nullptr, kAbsent}},
    {false, true, {Kind::kEnumString, "LineSelector", 0, "Line0", kAbsent}},
    // Known, of another type; also while grabbing a locked one.
    {false, false, {Kind::kFloat, "Width", 640, nullptr, kType}},
    {false, false, {Kind::kInt, "ExposureTime", 5000, nullptr, kType}},
    {false, false, {Kind::kBool, "TriggerMode", 1, nullptr, kType}},
    {false, false, {Kind::kEnumString, "Width", 0, "640", kType}},
    {false, false, {Kind::kEnum, "ReverseX", 1, nullptr, kType}},
    {false, false, {Kind::kInt, "PixelFormat", 0x01080001, nullptr, kType}},
    {false, false, {Kind::kBool, "TriggerSource", 0, nullptr, kType}},
    {false, true, {Kind::kFloat, "OffsetX", 0, nullptr, kType}},
    // Read-only: no call writes it.
    {false, false, {Kind::kFloat, "ResultingFrameRate", 10, nullptr, kAbsent}},
    {false, false, {Kind::kInt, "ResultingFrameRate", 10, nullptr, kAbsent}},
    // GigE only: absent on USB3, whatever the call.
    {true, false, {Kind::kInt, "GevSCPD", 100, nullptr, kAbsent}},
    {true, false, {Kind::kFloat, "GevSCPD", 100, nullptr, kAbsent}},
    {true, false, {Kind::kInt, "GevSCPSPacketSize", 1500, nullptr, kAbsent}},
    {false, false, {Kind::kInt, "GevSCPD", 1000000, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "GevSCPD", 1000001, nullptr, kBad}},
    {false, false, {Kind::kInt, "GevSCPD", -1, nullptr, kBad}},
    {false, true, {Kind::kInt, "GevSCPD", 0, nullptr, MV_OK}},  // not locked
    {false, true, {Kind::kInt, "GevSCPSPacketSize", 1500, nullptr, kLocked}},
    // Region: sizes in steps of 4 and 2 from 16 and 8, offset + size within
    // the sensor, so a smaller size must come before a larger offset.
    {false, false, {Kind::kInt, "Width", 640, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "Width", 642, nullptr, kBad}},
    {false, false, {Kind::kInt, "Width", 12, nullptr, kBad}},
    {false, false, {Kind::kInt, "Width", 1284, nullptr, kBad}},
    {false, false, {Kind::kInt, "OffsetX", 640, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "OffsetX", 644, nullptr, kBad}},
    {false, false, {Kind::kInt, "OffsetX", 2, nullptr, kBad}},
    {false, false, {Kind::kInt, "Width", 644, nullptr, kBad}},
    {false, false, {Kind::kInt, "Width", 16, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "OffsetX", 1264, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "OffsetY", 2, nullptr, kBad}},
    {false, false, {Kind::kInt, "Height", 1000, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "OffsetY", 24, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "OffsetY", 25, nullptr, kBad}},
    {false, false, {Kind::kInt, "Height", 1002, nullptr, kBad}},
    {false, false, {Kind::kInt, "Height", 6, nullptr, kBad}},
    {false, false, {Kind::kInt, "OffsetX", 0, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "Width", 1280, nullptr, MV_OK}},
    // Binning 1 to 4; 2 halves the largest width (1280 became 640).
    {false, false, {Kind::kInt, "BinningHorizontal", 0, nullptr, kBad}},
    {false, false, {Kind::kInt, "BinningHorizontal", 5, nullptr, kBad}},
    {false, false, {Kind::kInt, "BinningHorizontal", 2, nullptr, MV_OK}},
    {false, false, {Kind::kInt, "Width", 644, nullptr, kBad}},
    {false, false, {Kind::kInt, "Width", 640, nullptr, MV_OK}},
    {false, false, {Kind::kBool, "ReverseX", 1, nullptr, MV_OK}},
    {false, false, {Kind::kBool, "ReverseY", 1, nullptr, MV_OK}},
    // Enumerations, by entry name or by the entry's index.
    {false, false, {Kind::kEnum, "TriggerSource", 1, nullptr, MV_OK}},
    {false, false, {Kind::kEnum, "TriggerSource", 2, nullptr, kBad}},
    {false, false, {Kind::kEnumString, "TriggerSource", 0, "Line0", MV_OK}},
    {false, false, {Kind::kEnumString, "TriggerSource", 0, "Line1", kBad}},
    {false, false, {Kind::kEnumString, "TriggerActivation", 0, "FallingEdge", MV_OK}},
    {false, false, {Kind::kEnumString, "TriggerActivation", 0, "AnyEdge", kBad}},
    {false, false, {Kind::kEnum, "TriggerActivation", 2, nullptr, kBad}},
    {false, false, {Kind::kEnum, "TriggerSelector", 0, nullptr, MV_OK}},
    {false, false, {Kind::kEnumString, "TriggerSelector", 0, "AcquisitionStart", kBad}},
    {false, false, {Kind::kEnum, "TriggerSelector", 1, nullptr, kBad}},
    // While grabbing: the region, binning, reverse and format are locked,
    // even for a value that would be refused anyway; trigger settings are not.
    {false, true, {Kind::kInt, "Width", 320, nullptr, kLocked}},
    {false, true, {Kind::kInt, "Width", 3, nullptr, kLocked}},
    {false, true, {Kind::kInt, "Height", 512, nullptr, kLocked}},
    {false, true, {Kind::kInt, "OffsetX", 0, nullptr, kLocked}},
    {false, true, {Kind::kInt, "OffsetY", 0, nullptr, kLocked}},
    {false, true, {Kind::kInt, "BinningVertical", 1, nullptr, kLocked}},
    {false, true, {Kind::kBool, "ReverseY", 0, nullptr, kLocked}},
    {false, true, {Kind::kEnumString, "PixelFormat", 0, "Mono8", kLocked}},
    {false, true, {Kind::kEnumString, "TriggerMode", 0, "Off", MV_OK}},
    {false, true, {Kind::kEnum, "TriggerSource", 1, nullptr, MV_OK}},
    {false, true, {Kind::kEnumString, "TriggerActivation", 0, "RisingEdge", MV_OK}},
    {false, true, {Kind::kFloat, "Gain", 1, nullptr, MV_OK}},
    // USB3 has the region and binning too.
    {true, false, {Kind::kInt, "Width", 640, nullptr, MV_OK}},
    {true, false, {Kind::kInt, "BinningVertical", 4, nullptr, MV_OK}},
    {true, false, {Kind::kInt, "Height", 258, nullptr, kBad}},  // 1024 / 4 = 256 rows
  };
  for (const auto & row : rows) {
    const SetCase & c = row.set;
    SCOPED_TRACE(
      std::string(row.usb ? "usb3 " : "gige ") + (row.grabbing ? "grabbing " : "") + c.key +
      " " + (c.text ? c.text : std::to_string(c.value)));
    void * h = row.usb ? usb : gige;
    if (row.grabbing) {
      ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    }
    EXPECT_EQ(apply(h, c), c.expected);
    if (row.grabbing) {
      ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    }
  }
  // Journaled as name=value with the result.
  int width_640 = 0;
  for (const auto & e : camera_sim::journal()) {
    width_640 += e.op == "MV_CC_SetIntValueEx" && e.args == "Width=640" && e.result == MV_OK;
  }
  EXPECT_EQ(width_640, 3);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

TEST_F(FeaturesTest, FloatRecordCarriesRange)
{
  void * h = open_device();
  struct Case
  {
    const char * key;
    float current;
    float min;
    float max;
  };
  for (const Case c : {Case{"ExposureTime", 10000, 15, 1e7}, Case{"Gain", 0, 0, 20},
      Case{"AcquisitionFrameRate", 2000, 0.1f, 2000}})
  {
    MV_FLOAT_VALUE v{};
    ASSERT_EQ(MV_CC_GetFloatValue(h, c.key, &v), MV_OK);
    EXPECT_FLOAT_EQ(v.current, c.current) << c.key;
    EXPECT_FLOAT_EQ(v.min, c.min) << c.key;
    EXPECT_FLOAT_EQ(v.max, c.max) << c.key;
  }
  EXPECT_EQ(MV_CC_GetFloatValue(h, "Gain", nullptr), MV_ERR_PARAMETER);
  MV_FLOAT_VALUE v{};
  EXPECT_EQ(MV_CC_GetFloatValue(h, "Brightness", &v), MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_GetFloatValue(h, "Width", &v), MV_ERR_TYPE);
}

TEST_F(FeaturesTest, ResultingFrameRateIsTheLowestLimit)
{
  struct Case
  {
    double max_frame_rate;
    bool enable;
    float rate;
    float exposure_us;
    float expected;
  };
  const Case cases[] = {
    {2000, true, 100, 1000, 100},      // the frame-rate setting
    {2000, false, 100, 1000, 1000},    // setting off: exposure limits
    {2000, true, 1500, 2000, 500},     // exposure 2 ms limits
    {2000, true, 2000, 100, 2000},     // both allow 2000: sensor speed
    {250, true, 250, 100, 250},        // sensor speed limits
    {250, false, 10, 15, 250},
    {2000, true, 0.5, 10000000, 0.1f},  // 10 s exposure: 0.1 fps
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.max_frame_rate);
    camera_sim::reset();
    load("devices:\n  - max_frame_rate: " + std::to_string(c.max_frame_rate) + "\n");
    void * h = open_device();
    ASSERT_EQ(MV_CC_SetBoolValue(h, "AcquisitionFrameRateEnable", c.enable), MV_OK);
    ASSERT_EQ(MV_CC_SetFloatValue(h, "AcquisitionFrameRate", c.rate), MV_OK);
    ASSERT_EQ(MV_CC_SetFloatValue(h, "ExposureTime", c.exposure_us), MV_OK);
    MV_FLOAT_VALUE v{};
    ASSERT_EQ(MV_CC_GetFloatValue(h, "ResultingFrameRate", &v), MV_OK);
    EXPECT_FLOAT_EQ(v.current, c.expected);
  }
}

TEST_F(FeaturesTest, PacketSizeOnlyOnGigE)
{
  load(kGigeAndUsb);
  void * gige = open_device(0);
  EXPECT_EQ(MV_CC_GetOptimalPacketSize(gige), 8164);
  EXPECT_EQ(MV_CC_SetIntValueEx(gige, "GevSCPSPacketSize", 8164), MV_OK);
  void * usb = open_device(1);
  EXPECT_EQ(MV_CC_GetOptimalPacketSize(usb), MV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(MV_CC_SetIntValueEx(usb, "GevSCPSPacketSize", 1500), MV_ERR_NOT_SUPPORTED);
}

TEST_F(FeaturesTest, FaultsReplaceResults)
{
  load(kGigeAndUsb);
  void * h = open_device();
  // Twice, then the real result.
  camera_sim::add_fault({"MV_CC_SetFloatValue", MV_ERR_UNKNOWN, 2});
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_UNKNOWN);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_ERR_UNKNOWN);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 1.0f), MV_OK);
  // Every call until cleared.
  camera_sim::add_fault({"MV_CC_SetBrightness", MV_ERR_FEATURE_LOCKED});
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(MV_CC_SetBrightness(h, 10), MV_ERR_FEATURE_LOCKED);
  }
  camera_sim::clear_faults();
  EXPECT_EQ(MV_CC_SetBrightness(h, 10), MV_OK);
  // The packet size is the code.
  camera_sim::add_fault({"MV_CC_GetOptimalPacketSize", 0, 1});
  camera_sim::add_fault({"MV_CC_GetOptimalPacketSize", -5, 1});
  EXPECT_EQ(MV_CC_GetOptimalPacketSize(h), 0);
  EXPECT_EQ(MV_CC_GetOptimalPacketSize(h), -5);
  EXPECT_EQ(MV_CC_GetOptimalPacketSize(h), 8164);
  // Enumeration with a null entry (still counted), then an empty one.
  camera_sim::Fault null_entry{"MV_CC_EnumDevices", 0, 1};
  null_entry.null_entry = 0;
  camera_sim::Fault empty{"MV_CC_EnumDevices", 0, 1};
  empty.empty_list = true;
  camera_sim::add_fault(null_entry);
  camera_sim::add_fault(empty);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  EXPECT_EQ(list.device_count, 2u);
  EXPECT_EQ(list.devices[0], nullptr);
  EXPECT_NE(list.devices[1], nullptr);
  list = MV_DEVICE_INFO_LIST{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  EXPECT_EQ(list.device_count, 0u);
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  EXPECT_EQ(list.device_count, 2u);
  // Faults on the SDK's own life cycle.
  camera_sim::add_fault({"MV_CC_Initialize", MV_ERR_RESOURCE, 1});
  EXPECT_EQ(MV_CC_Initialize(), MV_ERR_RESOURCE);
  EXPECT_EQ(camera_sim::misuse_count(), 0u);

  // The faked results are journaled like real ones.
  int faked = 0;
  for (const auto & e : camera_sim::journal()) {
    faked += e.op == "MV_CC_SetBrightness" && e.result == MV_ERR_FEATURE_LOCKED;
  }
  EXPECT_EQ(faked, 5);
}

TEST_F(FeaturesTest, JournalRecordsEveryCall)
{
  const unsigned version = MV_CC_GetSDKVersion();
  void * h = open_device();
  EXPECT_EQ(MV_CC_SetFloatValue(h, "ExposureTime", 5000.0f), MV_OK);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 99.0f), MV_ERR_PARAMETER);
  std::thread other([h] {MV_CC_SetBrightness(h, 7);});
  other.join();
  EXPECT_EQ(MV_CC_RegisterExceptionCallBack(h, nullptr, nullptr), MV_OK);

  const auto j = camera_sim::journal();
  const std::vector<std::string> expected_ops = {
    "MV_CC_GetSDKVersion", "MV_CC_Initialize", "MV_CC_EnumDevices", "MV_CC_CreateHandle",
    "MV_CC_OpenDevice", "MV_CC_SetFloatValue", "MV_CC_SetFloatValue", "MV_CC_SetBrightness",
    "MV_CC_RegisterExceptionCallBack"};
  ASSERT_EQ(camera_sim::journal_ops(), expected_ops);
  for (size_t i = 0; i < j.size(); ++i) {
    EXPECT_EQ(j[i].seq, i + 1);
  }
  EXPECT_EQ(static_cast<unsigned>(j[0].result), version);
  EXPECT_EQ(j[2].args, "layer_mask=5 count=1");
  EXPECT_EQ(j[3].handle, h);  // the handle written
  EXPECT_EQ(j[4].args, "access_mode=1 switchover_key=0");
  EXPECT_EQ(j[5].args, "ExposureTime=5000.000");
  EXPECT_EQ(j[5].handle, h);
  EXPECT_EQ(j[6].result, MV_ERR_PARAMETER);
  EXPECT_EQ(j[7].args, "brightness=7");
  EXPECT_NE(j[7].thread, std::this_thread::get_id());
  EXPECT_EQ(j[6].thread, std::this_thread::get_id());
  EXPECT_EQ(j[8].args, "callback=null");

  camera_sim::clear_journal();
  EXPECT_TRUE(camera_sim::journal().empty());
}

}  // namespace
