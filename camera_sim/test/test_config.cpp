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

// The simulated world: default device, YAML file, errors in it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_test_util.hpp"

namespace
{

using ConfigTest = sim_test::SimTest;

// Sets CAMERA_SIM_CONFIG for one test and restores the simulator after it.
class EnvConfigTest : public sim_test::SimTest
{
protected:
  void TearDown() override
  {
    unsetenv("CAMERA_SIM_CONFIG");
    std::remove(path_.c_str());
    sim_test::SimTest::TearDown();
  }

  // Writes `yaml` to a file, names it in CAMERA_SIM_CONFIG and resets the
  // simulator, which reads it as a fresh process would. Returns stderr.
  std::string start_with_file(const std::string & yaml)
  {
    std::ofstream(path_) << yaml;
    setenv("CAMERA_SIM_CONFIG", path_.c_str(), 1);
    testing::internal::CaptureStderr();
    camera_sim::reset();
    return testing::internal::GetCapturedStderr();
  }

  std::string path_ = "/tmp/camera_sim_test_" + std::to_string(getpid()) + ".yaml";
};

TEST_F(ConfigTest, DefaultIsOneGigECamera)
{
  void * h = open_device();
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
  ASSERT_EQ(list.device_count, 1u);
  const MV_DEVICE_INFO & d = *list.devices[0];
  EXPECT_EQ(d.transport_layer_type, MV_GIGE_DEVICE);
  EXPECT_STREQ(d.info.gige.model_name, "SimCam GigE");
  EXPECT_EQ(d.info.gige.current_ip, 0xC0A8010Au);
  MV_FLOAT_VALUE rate{};
  ASSERT_EQ(MV_CC_GetFloatValue(h, "AcquisitionFrameRate", &rate), MV_OK);
  EXPECT_FLOAT_EQ(rate.max, 2000.0f);
  // Power-on format Mono8; every format of the table is offered.
  EXPECT_EQ(MV_CC_SetEnumValueByString(h, "PixelFormat", "RGB12Packed"), MV_OK);
  EXPECT_EQ(MV_CC_SetEnumValueByString(h, "PixelFormat", "BayerGB12Packed"), MV_OK);
}

TEST_F(ConfigTest, DevicesListInFileOrderFilteredByTransport)
{
  load(
    "devices:\n"
    "  - transport: usb3\n"
    "    model: Usb One\n"
    "  - transport: gige\n"
    "    model: Gige Two\n"
    "    ip: 10.0.0.7\n"
    "  - transport: gige\n");
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  struct Case
  {
    unsigned mask;
    unsigned count;
  };
  for (const Case c : {Case{5, 3}, Case{1, 2}, Case{4, 1}, Case{0, 0}, Case{2, 0}}) {
    MV_DEVICE_INFO_LIST list{};
    ASSERT_EQ(MV_CC_EnumDevices(c.mask, &list), MV_OK);
    EXPECT_EQ(list.device_count, c.count) << "mask " << c.mask;
  }
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  EXPECT_EQ(list.devices[0]->transport_layer_type, MV_USB_DEVICE);
  EXPECT_STREQ(list.devices[0]->info.usb3.model_name, "Usb One");
  EXPECT_STREQ(list.devices[1]->info.gige.model_name, "Gige Two");
  EXPECT_EQ(list.devices[1]->info.gige.current_ip, 0x0A000007u);
  EXPECT_STREQ(list.devices[2]->info.gige.model_name, "SimCam GigE");
  EXPECT_EQ(MV_CC_EnumDevices(5, nullptr), MV_ERR_PARAMETER);
}

TEST_F(ConfigTest, PowerOnFormatIsTheFirstListed)
{
  load(
    "devices:\n"
    "  - width: 64\n"
    "    height: 48\n"
    "    pixel_formats: [BGR8Packed, Mono8]\n");
  void * h = open_device();
  EXPECT_EQ(MV_CC_SetEnumValueByString(h, "PixelFormat", "Mono10"), MV_ERR_PARAMETER);
  free_run(h, 500.0f);
  std::atomic<int64_t> type{0};
  ASSERT_EQ(
    MV_CC_RegisterImageCallBackEx(
      h,
      [](unsigned char *, MV_FRAME_OUT_INFO_EX * info, void * user) {
        static_cast<std::atomic<int64_t> *>(user)->store(info->pixel_type);
      }, &type), MV_OK);
  ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
  EXPECT_TRUE(sim_test::wait_for([&] {return type.load() != 0;}));
  ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
  EXPECT_EQ(type.load(), MV_PIXEL_BGR8_PACKED);
}

struct BadConfig
{
  const char * yaml;
  int line;
  const char * problem;
};

TEST_F(ConfigTest, BadConfigIsRefusedWithLineAndProblem)
{
  const BadConfig cases[] = {
    {"devices:\n  - transport: firewire\n", 2, "unknown transport 'firewire'"},
    {"devices:\n  - width: 64\n    pixel_formats: [Mono8, Mono9]\n", 3,
      "unknown pixel format 'Mono9'"},
    {"devices:\n  - width: -64\n", 2, "'width' must be 1 to 65535"},
    {"devices:\n  - height: tall\n", 2, "'height' must be an integer"},
    {"devices:\n  - model: A\n    colour: red\n", 3, "unknown key 'colour'"},
    {"devices:\n  - ip: 192.168.1.300\n", 2, "'ip' must be an IPv4 address"},
    {"devices:\n  - max_frame_rate: 0\n", 2, "'max_frame_rate' must be at least 0.1"},
    {"devices:\n  - pixel_formats: []\n", 2, "non-empty list"},
    {"faults:\n  - op: MV_CC_Explode\n", 2, "unknown operation 'MV_CC_Explode'"},
    {"faults:\n  - op: MV_CC_OpenDevice\n    null_entry: 0\n", 2, "only to MV_CC_EnumDevices"},
    {"faults:\n  - op: MV_CC_OpenDevice\n    delay_ms: -1\n", 3,
      "'delay_ms' must be a number of milliseconds, 0 to 2147483647, not -1"},
    {"faults:\n  - op: MV_CC_OpenDevice\n    delay_ms: 2147483648\n", 3,
      "'delay_ms' must be a number of milliseconds"},
    {"faults:\n  - op: MV_CC_OpenDevice\n    delay_ms: 1.5\n", 3,
      "'delay_ms' must be an integer, not '1.5'"},
    {"faults:\n  - {op: MV_CC_OpenDevice, delay_ms: soon}\n", 2, "'delay_ms' must be an integer"},
    {"faults:\n  - {op: MV_CC_OpenDevice, delay_ms: [1]}\n", 2, "'delay_ms' must be a single"},
    {"faults:\n  - op: MV_CC_OpenDevice\n    count: 1\n", 2,
      "a fault needs 'code', 'delay_ms', 'null_entry', 'empty_list' or 'lose'"},
    {"faults:\n  - {op: MV_CC_OpenDevice, lose: false}\n", 2,
      "a fault needs 'code', 'delay_ms', 'null_entry', 'empty_list' or 'lose'"},
    {"faults:\n  - op: MV_CC_OpenDevice\n    lose: 1\n", 3,
      "'lose' must be true or false, not '1'"},
    {"faults:\n  - {op: MV_CC_OpenDevice, lose: [true]}\n", 2, "'lose' must be a single value"},
    {"faults:\n  - {op: MV_CC_OpenDevice, code: 1, after: -1}\n", 2,
      "'after' must be a number of calls, 0 to 2147483647, not -1"},
    {"faults:\n  - {op: MV_CC_OpenDevice, code: 1, after: 1.5}\n", 2,
      "'after' must be an integer, not '1.5'"},
    {"faults:\n  - {op: MV_CC_OpenDevice, after: 1}\n", 2,
      "a fault needs 'code', 'delay_ms', 'null_entry', 'empty_list' or 'lose'"},
    {"sdk_init: shared\n", 1, "unknown sdk_init 'shared' (counted or global)"},
    {"devices: []\nsdk_init: {mode: global}\n", 2, "'sdk_init' must be a single value"},
    {"devices:\n  - serial_number: A1\n    serial: A1\n", 3,
      "give 'serial_number' or its older name 'serial', not both"},
    {"devices:\n  - serial_number: ABCDEFGHIJKLMNOP\n", 2,
      "'serial_number' must be at most 15 characters"},
    {"devices:\n  - serial: A1\n  - serial_number: A1\n", 3,
      "serial number 'A1' is used by two devices"},
    {"trigger_line: {rate_hz: 0}\n", 1,
      "'rate_hz' must be a number of pulses per second, more than 0 and at most 100000, not 0"},
    {"trigger_line: {rate_hz: -7}\n", 1, "more than 0 and at most 100000, not -7"},
    {"trigger_line:\n  rate_hz: 1e9\n", 2, "more than 0 and at most 100000, not 1e+09"},
    {"trigger_line: {rate_hz: nan}\n", 1, "'rate_hz' must be a number, not 'nan'"},
    {"trigger_line: {rate_hz: .inf}\n", 1, "'rate_hz' must be a number, not '.inf'"},
    {"trigger_line: {rate_hz: fast}\n", 1, "'rate_hz' must be a number, not 'fast'"},
    {"trigger_line:\n  rate_hz: 7\n  width_ms: 2\n", 3,
      "unknown key 'width_ms' in 'trigger_line'"},
    {"trigger_line: {}\n", 1, "'trigger_line' needs 'rate_hz'"},
    {"trigger_line: 7\n", 1, "'trigger_line' must be a mapping with 'rate_hz'"},
    {"devices: [\n  {model: A\n", 3, ""},  // YAML syntax error, reported by the parser
  };
  load("devices:\n  - model: Kept\n");
  for (const auto & c : cases) {
    SCOPED_TRACE(c.yaml);
    std::string error;
    EXPECT_FALSE(camera_sim::load_config_string(c.yaml, &error));
    EXPECT_EQ(error.rfind("<string>:" + std::to_string(c.line) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
  // The world is unchanged.
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  ASSERT_EQ(list.device_count, 1u);
  EXPECT_STREQ(list.devices[0]->info.gige.model_name, "Kept");
}

// The control API refuses the rates the file would refuse, on standard
// error.
TEST_F(ConfigTest, TriggerLineRateFromTheControlApi)
{
  struct Case
  {
    std::optional<double> rate_hz;
    bool accepted;
  };
  const Case cases[] = {
    {7.0, true}, {100000.0, true}, {std::nullopt, true}, {0.0, false}, {-1.0, false},
    {100001.0, false}, {std::nan(""), false}, {HUGE_VAL, false},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.rate_hz ? std::to_string(*c.rate_hz) : "none");
    testing::internal::CaptureStderr();
    EXPECT_EQ(camera_sim::set_trigger_line(c.rate_hz), c.accepted);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
      err.find("camera_sim: set_trigger_line: 'rate_hz' must be"), c.accepted ?
      std::string::npos : 0u) << err;
  }
}

// Each enumerated record carries the device's serial number in a field of
// its own, from "serial_number", its older name "serial", or generated.
TEST_F(ConfigTest, SerialNumberIsInTheEnumeratedRecord)
{
  load(
    "devices:\n"
    "  - {transport: gige, serial_number: GIGE-0042}\n"
    "  - {transport: usb3, serial_number: USB-0007}\n"
    "  - {transport: gige, serial: OLD-KEY}\n"
    "  - {transport: usb3}\n");
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  ASSERT_EQ(list.device_count, 4u);
  struct Case
  {
    unsigned transport;
    const char * serial;
  };
  const Case cases[] = {{MV_GIGE_DEVICE, "GIGE-0042"}, {MV_USB_DEVICE, "USB-0007"},
    {MV_GIGE_DEVICE, "OLD-KEY"}, {MV_USB_DEVICE, "SIM00003"}};
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const MV_DEVICE_INFO & d = *list.devices[i];
    ASSERT_EQ(d.transport_layer_type, cases[i].transport);
    EXPECT_STREQ(
      d.transport_layer_type == MV_GIGE_DEVICE ? d.info.gige.serial_number :
      d.info.usb3.serial_number, cases[i].serial);
    // A copy of the record finds its device by that serial number.
    MV_DEVICE_INFO copy = d;
    void * h = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&h, &copy), MV_OK);
    EXPECT_NE(camera_sim::journal().back().args.find(cases[i].serial), std::string::npos);
  }
}

// delay_ms from the file: the call is slow, and with a code it then fails.
TEST_F(ConfigTest, DelayFaultsFromYaml)
{
  load(
    "faults:\n"
    "  - {op: MV_CC_SetBrightness, delay_ms: 150, count: 1}\n"
    "  - {op: MV_CC_SetFloatValue, delay_ms: 150, code: 0x80000007, count: 1}\n");
  void * h = open_device();
  struct Case
  {
    std::function<int()> call;
    int expected;
  };
  const Case cases[] = {
    {[h] {return MV_CC_SetBrightness(h, 7);}, MV_OK},
    {[h] {return MV_CC_SetFloatValue(h, "Gain", 2.0f);}, MV_ERR_FEATURE_LOCKED},
  };
  for (const auto & c : cases) {
    const auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_GE(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(150));
    EXPECT_NE(camera_sim::journal().back().args.find("delay_ms=150"), std::string::npos);
  }
  MV_FLOAT_VALUE gain{};
  ASSERT_EQ(MV_CC_GetFloatValue(h, "Gain", &gain), MV_OK);
  EXPECT_FLOAT_EQ(gain.current, 0.0f);  // the faked call did not set it
  // count 1: the next calls are neither delayed nor faked.
  EXPECT_EQ(MV_CC_SetBrightness(h, 8), MV_OK);
  EXPECT_EQ(MV_CC_SetFloatValue(h, "Gain", 2.0f), MV_OK);
  EXPECT_EQ(camera_sim::journal().back().args, "Gain=2.000");
}

// `lose` from the file, alone and with a code: the call's own result, then
// the device lost as it returns, for `count` calls.
TEST_F(ConfigTest, LoseFaultsFromYaml)
{
  load(
    "faults:\n"
    "  - {op: MV_CC_StartGrabbing, lose: true, count: 1}\n"
    "  - {op: MV_CC_SetBrightness, code: 0x80000007, lose: yes, count: 1}\n");
  MV_FLOAT_VALUE gain{};
  struct Case
  {
    const char * op;
    std::function<int(void *)> call;
    int expected;
  };
  const Case cases[] = {
    {"MV_CC_StartGrabbing", [](void * h) {return MV_CC_StartGrabbing(h);}, MV_OK},
    {"MV_CC_SetBrightness", [](void * h) {return MV_CC_SetBrightness(h, 7);},
      MV_ERR_FEATURE_LOCKED},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.op);
    void * h = open_device();
    EXPECT_EQ(c.call(h), c.expected);
    const std::string args = camera_sim::journal().back().args;
    EXPECT_EQ(args.substr(args.size() - 5), " lose") << args;
    EXPECT_EQ(MV_CC_GetFloatValue(h, "Gain", &gain), MV_ERR_DEVICE_LOST);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    camera_sim::reattach_device(0);
    // count 1: the next call is an ordinary one.
    h = open_device();
    EXPECT_EQ(c.call(h), MV_OK);
    EXPECT_EQ(MV_CC_GetFloatValue(h, "Gain", &gain), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
  }
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// `after: N` lets the first N calls of the operation through, counted from
// the moment the fault exists, whether or not another fault of the same
// operation applies to them; then `count` calls fail as before. From the file
// and from the control API alike.
TEST_F(ConfigTest, AfterLetsTheFirstCallsThrough)
{
  const int A = MV_ERR_RESOURCE;
  const int B = MV_ERR_FEATURE_LOCKED;
  struct Case
  {
    const char * name;
    std::string yaml;                  // faults of MV_CC_SetBrightness from the file
    std::vector<camera_sim::Fault> added;  // and from the control API
    std::vector<int> results;          // of the calls in turn
  };
  const Case cases[] = {
    {"after 1, count 1",
      "  - {op: MV_CC_SetBrightness, code: 0x80000004, after: 1, count: 1}\n", {},
      {MV_OK, A, MV_OK, MV_OK}},
    {"after 2, every call", "  - {op: MV_CC_SetBrightness, code: 0x80000004, after: 2}\n", {},
      {MV_OK, MV_OK, A, A, A}},
    {"after 0 is no delay", "  - {op: MV_CC_SetBrightness, code: 0x80000004, after: 0, "
      "count: 1}\n", {}, {A, MV_OK}},
    {"a call another fault takes still counts",
      "  - {op: MV_CC_SetBrightness, code: 0x80000004, after: 2, count: 1}\n"
      "  - {op: MV_CC_SetBrightness, code: 0x80000007, count: 1}\n", {},
      {B, MV_OK, A, MV_OK}},
    // count 2, after 1
    {"from the control API", "", {{"MV_CC_SetBrightness", A, 2, 1}}, {MV_OK, A, A, MV_OK}},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    camera_sim::reset();
    load(std::string(c.yaml.empty() ? "" : "faults:\n") + c.yaml);
    void * h = open_device();
    for (auto fault : c.added) {
      camera_sim::add_fault(fault);
    }
    // Other operations do not count.
    EXPECT_EQ(MV_CC_SetExposureAutoMode(h, MV_EXPOSURE_AUTO_OFF), MV_OK);
    std::vector<int> results;
    for (size_t i = 0; i < c.results.size(); ++i) {
      results.push_back(MV_CC_SetBrightness(h, 7));
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
  }
}

TEST_F(EnvConfigTest, BadFileIsReportedOnceAndInitializeFails)
{
  const std::string err = start_with_file(
    "devices:\n"
    "  - transport: gige\n"
    "    pixel_formats: [Mono8, Mono42]\n");
  EXPECT_NE(err.find(path_ + ":3: unknown pixel format 'Mono42'"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  EXPECT_EQ(MV_CC_Initialize(), MV_ERR_CONFIG);
  EXPECT_EQ(MV_CC_Initialize(), MV_ERR_CONFIG);
  // The component finalises even after a failed initialise: no misuse.
  EXPECT_EQ(MV_CC_Finalize(), MV_ERR_CALL_ORDER);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(camera_sim::misuse_count(), 0u);
}

// A file mended after a failed initialise is read by the next one, which
// succeeds with its cameras; another error is reported when it comes.
TEST_F(EnvConfigTest, AMendedFileIsReadByTheNextInitialize)
{
  start_with_file("devices:\n  - transport: foo\n");
  EXPECT_EQ(MV_CC_Initialize(), MV_ERR_CONFIG);
  std::ofstream(path_) << "devices:\n  - transport: gige\n  - pixel_formats: [Mono42]\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(MV_CC_Initialize(), MV_ERR_CONFIG);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path_ + ":3: unknown pixel format 'Mono42'"), std::string::npos) << err;
  std::ofstream(path_) << "devices:\n  - transport: usb3\n  - transport: gige\n";
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
  EXPECT_EQ(list.device_count, 2u);
  EXPECT_EQ(MV_CC_Finalize(), MV_OK);
}

TEST_F(EnvConfigTest, UnreadableFileIsReported)
{
  setenv("CAMERA_SIM_CONFIG", "/nonexistent/camera.yaml", 1);
  testing::internal::CaptureStderr();
  camera_sim::reset();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/camera.yaml: cannot be read"), std::string::npos) << err;
  EXPECT_EQ(MV_CC_Initialize(), MV_ERR_CONFIG);
}

TEST_F(EnvConfigTest, FileDevicesAndFaultsApply)
{
  const std::string err = start_with_file(
    "devices:\n"
    "  - transport: usb3\n"
    "    model: Usb Cam\n"
    "  - transport: gige\n"
    "faults:\n"
    "  - op: MV_CC_OpenDevice\n"
    "    code: 0x80000005\n"
    "    count: 1\n"
    "  - op: MV_CC_EnumDevices\n"
    "    null_entry: 1\n"
    "    count: 1\n");
  EXPECT_EQ(err, "");
  ASSERT_EQ(MV_CC_Initialize(), MV_OK);
  MV_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(5, &list), MV_OK);
  EXPECT_EQ(list.device_count, 2u);
  EXPECT_EQ(list.devices[1], nullptr);
  ASSERT_NE(list.devices[0], nullptr);
  EXPECT_STREQ(list.devices[0]->info.usb3.model_name, "Usb Cam");
  void * h = nullptr;
  ASSERT_EQ(MV_CC_CreateHandle(&h, list.devices[0]), MV_OK);
  EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_ERR_ACCESS_DENIED);  // scripted, once
  EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
}

// The journal keeps the newest kJournalCapacity calls, in order, and drops
// the older ones: a process that never resets it grows by it only until it is
// full.
TEST_F(ConfigTest, JournalKeepsTheNewestCallsUpToItsCapacity)
{
  const size_t extra = 1000;
  for (size_t i = 0; i < camera_sim::kJournalCapacity + extra; ++i) {
    MV_CC_GetSDKVersion();
  }
  const auto journal = camera_sim::journal();
  ASSERT_EQ(journal.size(), camera_sim::kJournalCapacity);
  EXPECT_EQ(journal.front().seq, extra + 1);
  EXPECT_EQ(journal.back().seq, camera_sim::kJournalCapacity + extra);
  EXPECT_EQ(journal.back().op, "MV_CC_GetSDKVersion");
  for (size_t i = 1; i < journal.size(); ++i) {
    if (journal[i].seq != journal[i - 1].seq + 1) {
      ADD_FAILURE() << "entry " << i << " has seq " << journal[i].seq << " after " <<
        journal[i - 1].seq;
      break;
    }
  }
  EXPECT_EQ(camera_sim::journal_ops().size(), camera_sim::kJournalCapacity);
  // Once the journal is cleared it fills from empty again.
  camera_sim::clear_journal();
  MV_CC_GetSDKVersion();
  ASSERT_EQ(camera_sim::journal().size(), 1u);
  EXPECT_EQ(camera_sim::journal().front().seq, camera_sim::kJournalCapacity + extra + 1);
}

}  // namespace
