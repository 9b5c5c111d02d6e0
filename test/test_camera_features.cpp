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


// Camera features by name ("features.<Name>" parameters), against the
// simulated SDK: at start-up, live, and after a device loss.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "lumo_camera/lumo_camera_node.hpp"
#include "support.hpp"

using lumo_test::LogCapture;
using lumo_test::join;

namespace
{

// A 128x96 GigE camera (Width in steps of 4 from 16, Height in steps of 2
// from 8, binning 1 to 4).
const char * const kCamera =
  "devices:\n"
  "  - transport: gige\n"
  "    width: 128\n"
  "    height: 96\n"
  "    max_frame_rate: 400.0\n"
  "    absent_for_s: 0.3\n";

// The codes as the refusal lines print them.
const char * const kRange = "(0x80000003)";
const char * const kType = "(0x80000009)";
const char * const kUnknown = "(0x80000001)";

const std::set<std::string> kSetters = {
  "MV_CC_SetIntValueEx", "MV_CC_SetEnumValueByString", "MV_CC_SetBoolValue",
  "MV_CC_SetFloatValue"};
// Features the node sets from its own parameters.
const std::set<std::string> kBuiltIn = {
  "GevSCPSPacketSize", "AcquisitionFrameRateEnable", "AcquisitionFrameRate", "ExposureTime",
  "Gain", "PixelFormat"};

// The feature sets and grab stops and starts of the journal from `from` on:
// "Width=64", "Stop", "Start"; the node's own writes of the features it
// sets from its parameters left out. With `configuration`, only what comes
// between the image-node count and the start of grabbing (the
// configuration's end), where only features by name are written.
std::vector<std::string> feature_calls(size_t from, bool configuration = false)
{
  std::vector<std::string> out;
  const auto journal = camera_sim::journal();
  bool inside = !configuration;
  for (size_t i = from; i < journal.size(); ++i) {
    const auto & entry = journal[i];
    if (entry.op == "MV_CC_SetImageNodeNum") {
      inside = true;
    } else if (entry.op == "MV_CC_StartGrabbing" && configuration) {
      inside = false;
    } else if (!inside) {
      continue;
    } else if (entry.op == "MV_CC_StopGrabbing") {
      out.push_back("Stop");
    } else if (entry.op == "MV_CC_StartGrabbing") {
      out.push_back("Start");
    } else if (kSetters.count(entry.op) != 0) {
      const std::string key = entry.args.substr(0, entry.args.find('='));
      if (configuration || kBuiltIn.count(key) == 0) {
        out.push_back(entry.args);
      }
    }
  }
  return out;
}

size_t refusals()
{
  return LogCapture::instance().count_prefix("The camera refused feature ");
}

class Features : public lumo_test::CameraTest
{
protected:
  void start(const std::vector<rclcpp::Parameter> & overrides, const char * world = kCamera)
  {
    lumo_test::load_world(world);
    std::vector<rclcpp::Parameter> all = {rclcpp::Parameter("frame_rate", 100.0)};
    all.insert(all.end(), overrides.begin(), overrides.end());
    probe_ = std::make_unique<lumo_test::ImageProbe>();
    node_ = std::make_shared<LumoCameraNode>(rclcpp::NodeOptions().parameter_overrides(all));
  }

  // Waits for an image of this size that came after `after` images.
  bool image_of_size(uint32_t width, uint32_t height, size_t after = 0)
  {
    return lumo_test::wait_until(
      [&] {
        const auto last = probe_->last();
        return probe_->size() > after && last && last->width == width && last->height == height;
      }, std::chrono::seconds(5));
  }

  void TearDown() override
  {
    lumo_test::CameraTest::TearDown();
    probe_.reset();
  }

  std::unique_ptr<lumo_test::ImageProbe> probe_;
};

struct StartCase
{
  const char * name;
  std::vector<rclcpp::Parameter> features;
  std::vector<std::string> calls;   // feature sets of the configuration, in order
  uint32_t width;
  uint32_t height;
  std::vector<std::string> refused;  // what the refusal lines hold, one each
  std::vector<std::string> logged = {};  // what other lines hold
  std::vector<std::string> absent = {};  // what no line holds
  const char * world = kCamera;
};

void PrintTo(const StartCase & c, std::ostream * out) {*out << c.name;}

class FeaturesAtStartUp : public Features, public ::testing::WithParamInterface<StartCase> {};

// Features are set after the built-in configuration and before grabbing
// starts, in their order, and those refused again while a pass takes any;
// what the camera still refuses is logged once with its code, and the
// camera streams on with the rest.
TEST_P(FeaturesAtStartUp, AreSetInOrderBeforeGrabbing)
{
  const StartCase & c = GetParam();
  start(c.features, c.world);
  EXPECT_EQ(feature_calls(0, true), c.calls) << join(feature_calls(0, true));
  EXPECT_TRUE(image_of_size(c.width, c.height)) << join(LogCapture::instance().messages());
  EXPECT_EQ(refusals(), c.refused.size()) << join(LogCapture::instance().messages());
  for (const auto & part : c.refused) {
    EXPECT_EQ(LogCapture::instance().count_containing(part, RCUTILS_LOG_SEVERITY_ERROR), 1u)
      << part;
  }
  for (const auto & part : c.logged) {
    EXPECT_EQ(LogCapture::instance().count_containing(part), 1u)
      << part << "\n" << join(LogCapture::instance().messages());
  }
  for (const auto & part : c.absent) {
    EXPECT_EQ(LogCapture::instance().count_containing(part), 0u) << part;
  }
}

// A 1280x16 sensor, for the region of interest of the documentation.
const char * const kWideCamera =
  "devices:\n"
  "  - {transport: gige, width: 1280, height: 16, max_frame_rate: 200.0}\n";
// The 128x96 camera on a trigger line, for TriggerMode On.
const std::string kTriggeredCamera =  // NOLINT(runtime/string)
  std::string(kCamera) + "trigger_line: {rate_hz: 50.0}\n";
const char * const kHint = "give its value with a decimal point";

using P = rclcpp::Parameter;
using Names = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
  Cases, FeaturesAtStartUp,
  ::testing::Values(
    StartCase{"RegionOfInterest", {P("features.Width", 64), P("features.Height", 32)},
      {"Height=32", "Width=64"}, 64, 32, {}},
    StartCase{"BinningHalvesTheImage",
      {P("features.BinningHorizontal", 2), P("features.BinningVertical", 2)},
      {"BinningHorizontal=2", "BinningVertical=2"}, 64, 48, {}},
    // In name order OffsetX comes before Width and does not fit beside the
    // full width: the pass after Width's takes it, and nothing is refused.
    StartCase{"OffsetBeforeItsWidthIsTakenNext", {P("features.Width", 64),
        P("features.OffsetX", 32)}, {"OffsetX=32", "Width=64", "OffsetX=32"}, 64, 96, {}},
    StartCase{"RightHalfWithoutFeatureOrder", {P("features.Width", 640),
        P("features.OffsetX", 640)}, {"OffsetX=640", "Width=640", "OffsetX=640"}, 640, 16, {},
      {"Feature OffsetX = 640: OK"}, {"The camera refused"}, kWideCamera},
    // OffsetX 16 fits only beside the Width that follows it. Passes go on
    // while one takes a feature: the second takes OffsetX, the third takes
    // nothing and ends them; the feature no pass takes is refused once.
    StartCase{"PassesGoOnWhileOneTakesAFeature", {P("features.Height", 48),
        P("features.OffsetX", 16), P("features.OffsetY", 48), P("features.Width", 32),
        P("features.GevSCPD", 2000000)},
      {"GevSCPD=2000000", "Height=48", "OffsetX=16", "OffsetY=48", "Width=32",
        "GevSCPD=2000000", "OffsetX=16", "GevSCPD=2000000"}, 32, 48,
      {std::string("GevSCPD = 2000000: error -2147483645 ") + kRange}},
    // A binning makes the camera rescale the region: the region's features
    // are written again at once (offset 0 first), so that name order does.
    StartCase{"BinningWritesTheRegionAgain",
      {P("features.BinningHorizontal", 2), P("features.Width", 32), P("features.OffsetX", 16)},
      {"BinningHorizontal=2", "OffsetX=0", "Width=32", "OffsetX=16", "OffsetX=16", "Width=32"},
      32, 96, {}},
    StartCase{"FeatureOrderComesFirst",
      {P("features.Width", 64), P("features.OffsetX", 32), P("feature_order", Names{"Width"})},
      {"Width=64", "OffsetX=32"}, 64, 96, {}},
    StartCase{"TypesChooseTheSetter",
      {P("features.ReverseX", true), P("features.TriggerMode", "Off"),
        P("features.GevSCPD", 800)},
      {"GevSCPD=800", "ReverseX=true", "TriggerMode=Off"}, 128, 96, {}, {}, {"enumeration entry"}},
    // The type hint only for a code that can mean a wrong type.
    StartCase{"OffTheIncrement", {P("features.Width", 66)}, {"Width=66"}, 128, 96,
      {std::string("Width = 66: error -2147483645 ") + kRange}, {}, {kHint}},
    StartCase{"WrongType", {P("features.Width", 64.0)}, {"Width=64.000"}, 128, 96,
      {std::string("Width = 64: error -2147483639 ") + kType}},
    StartCase{"IntegerForAFloatGetsAHint", {P("features.ExposureTime", 5000)},
      {"ExposureTime=5000"}, 128, 96,
      {std::string("ExposureTime = 5000: error -2147483639 ") + kType + ", the feature has "
        "another type; if this feature is a float, " + kHint}},
    StartCase{"UnknownFeature", {P("features.NoSuchFeature", 1), P("features.Width", 64)},
      {"NoSuchFeature=1", "Width=64", "NoSuchFeature=1"}, 64, 96,
      {std::string("NoSuchFeature = 1: error -2147483647 ") + kUnknown}, {}, {kHint}},
    // YAML's unquoted On and Off are bools: refused as a bool with a code
    // that can mean a wrong type, the enumeration entry is tried, once.
    StartCase{"BoolOffIsTheEntryOff", {P("features.TriggerMode", false)},
      {"TriggerMode=false", "TriggerMode=Off"}, 128, 96, {},
      {std::string(
          "Feature TriggerMode = false: OK as the enumeration entry Off (the camera "
          "refused the bool: error -2147483639 ") + kType + ", the feature has another type)"}},
    StartCase{"BoolOnIsTheEntryOn", {P("features.TriggerMode", true)},
      {"TriggerMode=true", "TriggerMode=On"}, 128, 96, {},
      {"Feature TriggerMode = true: OK as the enumeration entry On"}, {}, kTriggeredCamera.c_str()},
    StartCase{"BoolForAnEnumerationWithoutOnIsRefused", {P("features.TriggerSource", true)},
      {"TriggerSource=true", "TriggerSource=On"}, 128, 96,
      {std::string("feature TriggerSource = true: error -2147483639 ") + kType + ", the feature "
        "has another type; nor the enumeration entry On: error -2147483645 " + kRange}},
    StartCase{"BoolForAnAbsentFeatureIsOnlyABool", {P("features.NoSuchSwitch", true)},
      {"NoSuchSwitch=true"}, 128, 96,
      {std::string("NoSuchSwitch = true: error -2147483647 ") + kUnknown},
      {}, {"enumeration entry"}}),
  [](const ::testing::TestParamInfo<StartCase> & info) {return info.param.name;});

// Parameters that cannot name a feature or carry no feature value are
// refused with an error and not declared; a double the SDK's float cannot
// hold never reaches it; the camera streams.
TEST_F(Features, UnusableParametersAreRefusedWithAnError)
{
  start(
    {P("features.9Lives", 1), P("features.Lut", std::vector<int64_t>{1, 2}),
      P("features.ExposureTime", 1e300), P("features.Width", 64),
      P("feature_order", Names{"Gamma", "Width"})});
  EXPECT_TRUE(image_of_size(64, 96));
  EXPECT_FALSE(node_->has_parameter("features.9Lives"));
  EXPECT_FALSE(node_->has_parameter("features.Lut"));
  EXPECT_TRUE(node_->has_parameter("features.ExposureTime"));
  const auto & log = LogCapture::instance();
  EXPECT_EQ(
    log.severity_of(
      "Ignoring parameter features.9Lives: '9Lives' is not a camera feature name (a letter, "
      "then letters, digits and '_')"), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_EQ(
    log.severity_of(
      "Ignoring parameter features.Lut: a camera feature takes a string (enumeration), an "
      "integer, a double or a bool; this is a integer_array"), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_EQ(
    log.severity_of(
      "Feature ExposureTime = 1e+300 not set: not a value of the camera's 32-bit float "
      "features"), RCUTILS_LOG_SEVERITY_ERROR);
  EXPECT_EQ(
    log.severity_of("feature_order names Gamma, which is not given as features.Gamma"),
    RCUTILS_LOG_SEVERITY_WARN);
  EXPECT_EQ(feature_calls(0, true), (Names{"Width=64"}));
}

struct LiveCase
{
  const char * name;
  std::vector<rclcpp::Parameter> change;  // one atomic set
  bool successful;
  std::vector<std::string> calls;         // feature sets, stops and starts it makes
  const char * reason;                    // part of the refusal's reason
};

void PrintTo(const LiveCase & c, std::ostream * out) {*out << c.name;}

class LiveFeatures : public Features, public ::testing::WithParamInterface<LiveCase> {};

// A live change reaches the camera at once; a feature that sizes or moves
// the image is set with grabbing stopped, any other refused while grabbing is
// tried again with grabbing stopped; a refusal is the set's, with the
// camera's code, and the stored values stay.
TEST_P(LiveFeatures, ReachTheCameraOrAreRefused)
{
  const LiveCase & c = GetParam();
  start(
    {P("features.Width", 64), P("features.OffsetX", 0), P("features.GevSCPD", 500),
      P("features.Gain", 0.0), P("features.TriggerMode", false), P("features.ReverseX", false),
      P("features.BinningHorizontal", 1)});
  ASSERT_TRUE(image_of_size(64, 96));
  const auto before = node_->get_parameters(
    {"features.Width", "features.OffsetX",
      "features.GevSCPD"});
  const size_t from = camera_sim::journal().size();
  const auto result = node_->set_parameters_atomically(c.change);
  EXPECT_EQ(result.successful, c.successful) << result.reason;
  EXPECT_EQ(feature_calls(from), c.calls) << join(feature_calls(from));
  if (c.successful) {
    for (const auto & parameter : c.change) {
      EXPECT_EQ(node_->get_parameter(parameter.get_name()), parameter);
    }
  } else {
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    EXPECT_EQ(
      node_->get_parameters({"features.Width", "features.OffsetX", "features.GevSCPD"}),
      before);
  }
  // Grabbing goes on either way, at the stored width.
  const auto width = static_cast<uint32_t>(node_->get_parameter("features.Width").as_int());
  EXPECT_TRUE(image_of_size(width, 96, probe_->size())) << join(LogCapture::instance().messages());
  EXPECT_EQ(result.reason.find("also refused"), std::string::npos) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(
  Cases, LiveFeatures,
  ::testing::Values(
    LiveCase{"SizeFeatureAroundAStop", {P("features.Width", 32)}, true,
      {"Stop", "Width=32", "Start"}, ""},
    LiveCase{"SizeFeatureRefused", {P("features.Width", 66)}, false,
      {"Stop", "Width=66", "Start"}, "error -2147483645 (0x80000003)"},
    // Frames made before a move must not be published as made after it.
    LiveCase{"OffsetAroundAStop", {P("features.OffsetX", 32)}, true,
      {"Stop", "OffsetX=32", "Start"}, ""},
    LiveCase{"LockedFeatureRetriedStopped", {P("features.ReverseX", true)}, true,
      {"ReverseX=true", "Stop", "ReverseX=true", "Start"}, ""},
    LiveCase{"LiveFeature", {P("features.GevSCPD", 900)}, true, {"GevSCPD=900"}, ""},
    LiveCase{"LiveFeatureRefused", {P("features.GevSCPD", 2000000)}, false,
      {"GevSCPD=2000000", "Stop", "GevSCPD=2000000", "Start"}, "(0x80000003)"},
    // The first of the set was taken, the second refused: the first is
    // given its stored value back.
    LiveCase{"RefusedSetRestoresTheRest", {P("features.GevSCPD", 700), P("features.Width", 66)},
      false, {"GevSCPD=700", "Stop", "Width=66", "Start", "GevSCPD=500"}, "Width = 66"},
    // Undone last first: the offset goes back before the width it needs.
    LiveCase{"RefusedSetIsUndoneLastFirst",
      {P("features.Width", 32), P("features.OffsetX", 96), P("features.GevSCPD", 2000000)}, false,
      {"Stop", "Width=32", "Start", "Stop", "OffsetX=96", "Start",
        "GevSCPD=2000000", "Stop", "GevSCPD=2000000", "Start",
        "Stop", "OffsetX=0", "Start", "Stop", "Width=64", "Start"},
      "feature GevSCPD = 2000000"},
    // The camera rescales the region with the binning; the node writes the
    // region of the parameters again while grabbing is stopped.
    LiveCase{"BinningWritesTheRegionAgain", {P("features.BinningHorizontal", 2)}, true,
      {"Stop", "BinningHorizontal=2", "OffsetX=0", "Width=64", "Start"}, ""},
    // The region of the set, wherever it stands in the set.
    LiveCase{"BinningWithItsRegionInOneSet",
      {P("features.BinningHorizontal", 2), P("features.Width", 32), P("features.OffsetX", 32)},
      true, {"Stop", "BinningHorizontal=2", "OffsetX=0", "Width=32", "OffsetX=32", "Start",
        "Stop", "Width=32", "Start", "Stop", "OffsetX=32", "Start"}, ""},
    // 64 binned pixels from 32 do not fit a sensor 64 binned pixels wide: the
    // binning and its region are undone, then the rest of the set.
    LiveCase{"BinningWhoseRegionDoesNotFitIsUndone",
      {P("features.OffsetX", 32), P("features.BinningHorizontal", 2)}, false,
      {"Stop", "OffsetX=32", "Start", "Stop", "BinningHorizontal=2", "OffsetX=0", "Width=64",
        "OffsetX=32", "BinningHorizontal=1", "OffsetX=0", "Width=64", "OffsetX=32", "Start",
        "Stop", "OffsetX=0", "Start"},
      "Feature BinningHorizontal = 2 refused: at that binning the camera does not take the region "
      "the parameters give (The camera refused feature OffsetX = 32: error -2147483645"},
    // A value the SDK's float cannot hold never reaches the camera.
    LiveCase{"NotAFloat", {P("features.Gain", std::nan(""))}, false, {},
      "not a value of the camera's 32-bit float features"},
    // A bool refused for an enumeration is set as its entry, live too.
    LiveCase{"BoolAsTheEnumerationEntry", {P("features.TriggerMode", false)}, true,
      {"TriggerMode=false", "TriggerMode=Off"}, ""}),
  [](const ::testing::TestParamInfo<LiveCase> & info) {return info.param.name;});

// A binning whose region does not fit is undone: its log says it was
// refused, and no line says the camera took it, nor that the parameter
// changed; a binning that fits is logged as taken once its region is.
TEST_F(Features, RefusedBinningIsLoggedAsRefusedOnly)
{
  start(
    {P("features.Width", 64), P("features.OffsetX", 0), P("features.BinningHorizontal", 1)});
  ASSERT_TRUE(image_of_size(64, 96));
  auto & log = LogCapture::instance();
  ASSERT_TRUE(node_->set_parameter(P("features.OffsetX", 32)).successful);
  log.clear();
  EXPECT_FALSE(node_->set_parameter(P("features.BinningHorizontal", 2)).successful);
  const auto refused = log.messages();
  EXPECT_EQ(log.count_prefix("Feature BinningHorizontal = 2 refused: "), 1u) << join(refused);
  EXPECT_EQ(log.count("Feature BinningHorizontal = 2: OK"), 0u) << join(refused);
  EXPECT_EQ(log.count("Parameter changed: features.BinningHorizontal"), 0u) << join(refused);
  ASSERT_TRUE(node_->set_parameter(P("features.OffsetX", 0)).successful);
  log.clear();
  EXPECT_TRUE(node_->set_parameter(P("features.BinningHorizontal", 2)).successful);
  const auto messages = log.messages();
  EXPECT_TRUE(
    lumo_test::contains_in_order(
      messages, {"Stopped grabbing to set feature BinningHorizontal",
        "Feature BinningHorizontal = 2: OK", "Parameter changed: features.BinningHorizontal"}))
    << join(messages);
}

// `ros2 param set features.Width 64` on a camera started with it: images of
// the new width within a second. The client library refuses another type and
// a feature that was not given at start-up, before the camera is asked.
TEST_F(Features, LiveWidthGivesNarrowerImagesAndTheClientLibraryChecksTypes)
{
  start({P("features.Width", 128), P("features.OffsetX", 0)});
  ASSERT_TRUE(image_of_size(128, 96));
  const size_t from = camera_sim::journal().size();
  const auto changed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(node_->set_parameter(P("features.Width", 64)).successful);
  ASSERT_TRUE(image_of_size(64, 96, probe_->size()));
  EXPECT_LT(std::chrono::steady_clock::now() - changed_at, std::chrono::seconds(1));
  // An offset that fits beside the new width.
  EXPECT_TRUE(node_->set_parameter(P("features.OffsetX", 64)).successful);
  EXPECT_FALSE(node_->set_parameter(P("features.Width", 32.0)).successful);
  EXPECT_THROW(
    node_->set_parameter(P("features.Height", 32)),
    rclcpp::exceptions::ParameterNotDeclaredException);
  EXPECT_EQ(
    feature_calls(from),
    (Names{"Stop", "Width=64", "Start", "Stop", "OffsetX=64", "Start"}));
}

// After a device loss the features are set again, in their order, with the
// values they have now, and those refused again while a pass takes any: the
// reopened camera has its full width again, beside which the offset of the
// region does not fit until the width is set. One the camera still refuses
// is logged again, and only that one.
TEST_F(Features, AreSetAgainAfterADeviceLoss)
{
  start(
    {P("features.Width", 128), P("features.Height", 96), P("features.ReverseY", false),
      P("features.OffsetX", 0), P("features.NoSuchFeature", 1),
      P("feature_order", Names{"Height"})});
  ASSERT_TRUE(image_of_size(128, 96));
  ASSERT_TRUE(node_->set_parameter(P("features.Width", 64)).successful);
  ASSERT_TRUE(node_->set_parameter(P("features.OffsetX", 64)).successful);
  ASSERT_TRUE(node_->set_parameter(P("features.ReverseY", true)).successful);
  ASSERT_TRUE(image_of_size(64, 96, probe_->size()));
  LogCapture::instance().clear();
  const size_t from = camera_sim::journal().size();
  camera_sim::lose_device(0);
  ASSERT_TRUE(LogCapture::instance().wait_for("Reconnection completed successfully!"))
    << join(LogCapture::instance().messages());
  EXPECT_EQ(
    feature_calls(from, true),
    (Names{"Height=96", "NoSuchFeature=1", "OffsetX=64", "ReverseY=true", "Width=64",
      "NoSuchFeature=1", "OffsetX=64", "NoSuchFeature=1"}));
  EXPECT_EQ(refusals(), 1u) << join(LogCapture::instance().messages());
  EXPECT_EQ(LogCapture::instance().count_containing("feature NoSuchFeature = 1"), 1u);
  EXPECT_EQ(LogCapture::instance().count_containing("set back"), 0u);
  EXPECT_EQ(node_->get_parameter("features.OffsetX").as_int(), 64);
  EXPECT_TRUE(image_of_size(64, 96, probe_->size()));
}

struct LongCase
{
  const char * name;
  std::string feature;  // given `initial` at start-up, set to `value` live
  rclcpp::ParameterValue initial;
  rclcpp::ParameterValue value;
  std::string faults;   // of the simulated world
  std::string line;     // logged whole
  std::string reason;   // the set's reason ends so
};

void PrintTo(const LongCase & c, std::ostream * out) {*out << c.name;}

class LongTexts : public Features, public ::testing::WithParamInterface<LongCase> {};

// A long feature name or value keeps the whole of its log line and its
// reason, the SDK's code at their end included.
TEST_P(LongTexts, AreNotCut)
{
  const LongCase & c = GetParam();
  const std::string world = std::string(kCamera) + c.faults;
  start({rclcpp::Parameter("features." + c.feature, c.initial)}, world.c_str());
  ASSERT_TRUE(image_of_size(128, 96));
  const auto result = node_->set_parameter(rclcpp::Parameter("features." + c.feature, c.value));
  EXPECT_FALSE(result.successful);
  EXPECT_EQ(LogCapture::instance().count(c.line), 1u)
    << c.line << "\n" << join(LogCapture::instance().messages());
  ASSERT_GE(result.reason.size(), c.reason.size()) << result.reason;
  EXPECT_EQ(result.reason.substr(result.reason.size() - c.reason.size()), c.reason);
}

// 601 characters each.
const std::string kLongName = "Long" + std::string(597, 'x');  // NOLINT(runtime/string)
const std::string kLongValue(601, 'v');  // NOLINT(runtime/string)
const char kNoEntry[] = "error -2147483645 (0x80000003), a value the camera does not take (out "
  "of its range, off its step, or not one of its entries)";
const char kOutOfResources[] = "error -2147483644 (0x80000004), the SDK ran out of resources";

INSTANTIATE_TEST_SUITE_P(
  Cases, LongTexts,
  ::testing::Values(
    // A 601-character text that is no entry of the enumeration.
    LongCase{"Value", "TriggerMode", rclcpp::ParameterValue("Off"),
      rclcpp::ParameterValue(kLongValue), "",
      "The camera refused feature TriggerMode = " + kLongValue + ": " + kNoEntry, kNoEntry},
    // A feature the camera does not have, tried again with grabbing stopped;
    // grabbing does not start again.
    LongCase{"NameInAFailedRestart", kLongName, rclcpp::ParameterValue(int64_t{1}),
      rclcpp::ParameterValue(int64_t{2}),
      "faults:\n  - {op: MV_CC_StartGrabbing, code: -2147483644, after: 1, count: 1}\n",
      "Failed to restart grabbing after setting feature " + kLongName + ": -2147483644",
      "grabbing did not restart after setting features." + kLongName + ": " + kOutOfResources +
      "; the camera is reopened with the stored parameters"}),
  [](const ::testing::TestParamInfo<LongCase> & info) {return info.param.name;});

}  // namespace

int main(int argc, char ** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumo_test::RosEnvironment);
  return RUN_ALL_TESTS();
}
