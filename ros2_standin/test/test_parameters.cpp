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

// Parameters: typed declaration with overrides, refused sets, callback order, the node lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rclcpp/rclcpp.hpp"

using rcl_interfaces::msg::SetParametersResult;

// Exercises a node's parameters through rclcpp: declaration with overrides, refused sets, on-set
// callbacks and the lock held while they run. Each test runs between rclcpp::init and
// rclcpp::shutdown, and its nodes are locals of the test body, so they are gone before TearDown
// shuts the context down. Tests that register callbacks keep the returned handle in a local,
// because the registration lasts only as long as the handle. The callbacks report back through
// captured locals, and most build their answer with result().
class ParametersTest : public ::testing::Test
{
protected:
  void SetUp() override {rclcpp::init(0, nullptr);}
  void TearDown() override {rclcpp::shutdown();}

  static SetParametersResult result(bool ok, const std::string & reason = "")
  {
    SetParametersResult r;
    r.successful = ok;
    r.reason = reason;
    return r;
  }
};

struct OverrideCase
{
  const char * name;
  std::vector<std::string> arguments;         // NodeOptions::arguments
  std::vector<rclcpp::Parameter> overrides;   // NodeOptions::parameter_overrides
  // Not read when throws is true; those cases carry 0.0 here.
  double expected;                            // value after declare_parameter("rate", 1.0)
  bool throws;                                // InvalidParameterTypeException
};

TEST_F(ParametersTest, OverridesReplaceTheDefaultOnlyWithTheDeclaredType)
{
  // The type must match exactly, with no widening: 25 is an integer and is refused for the double
  // "rate", while 25.0 is accepted. The same holds on the command line, where the text "30.0"
  // parses as a double and "25" as an integer.
  const std::vector<OverrideCase> cases = {
    {"no override", {}, {}, 1.0, false},
    {"override", {}, {rclcpp::Parameter("rate", 25.0)}, 25.0, false},
    {"ros-args -p", {"--ros-args", "-p", "rate:=30.0"}, {}, 30.0, false},
    {"explicit override beats -p", {"--ros-args", "-p", "rate:=30.0"},
      {rclcpp::Parameter("rate", 40.0)}, 40.0, false},
    {"-p for another node", {"--ros-args", "-p", "other:rate:=30.0"}, {}, 1.0, false},
    {"string override", {}, {rclcpp::Parameter("rate", "fast")}, 0.0, true},
    {"integer override", {}, {rclcpp::Parameter("rate", 25)}, 0.0, true},
    {"integer via -p", {"--ros-args", "-p", "rate:=25"}, {}, 0.0, true},
  };
  for (const auto & c : cases) {
    SCOPED_TRACE(c.name);
    auto options = rclcpp::NodeOptions().arguments(c.arguments).parameter_overrides(c.overrides);
    // A new node for each case, since "rate" can be declared only once per node.
    auto node = std::make_shared<rclcpp::Node>("params", options);
    if (c.throws) {
      // A try block instead of EXPECT_THROW, because the message is checked too. An exception of
      // another type is not caught here and fails the test.
      try {
        node->declare_parameter("rate", 1.0);
        ADD_FAILURE() << "declare_parameter accepted a wrong-typed override";
      } catch (const rclcpp::exceptions::InvalidParameterTypeException & ex) {
        EXPECT_NE(
          std::string(ex.what()).find(
            "parameter 'rate' has invalid type: Wrong "
            "parameter type, parameter {rate} is of type {double}"),
          std::string::npos) << ex.what();
      }
      // A failed declaration must not leave the parameter behind, not even with its default.
      EXPECT_FALSE(node->has_parameter("rate"));
    } else {
      EXPECT_DOUBLE_EQ(node->declare_parameter("rate", 1.0), c.expected);
      EXPECT_DOUBLE_EQ(node->get_parameter("rate").as_double(), c.expected);
    }
  }
}

TEST_F(ParametersTest, EveryNodeDeclaresUseSimTimeAndTemplatesKeepTheirType)
{
  auto node = std::make_shared<rclcpp::Node>("params");
  EXPECT_FALSE(node->get_parameter("use_sim_time").as_bool());
  // The string literal comes back as std::string and the int 5 as int64_t, the types in which
  // parameters are stored.
  std::string label = node->declare_parameter("label", "Mono8");
  int64_t count = node->declare_parameter("count", 5);
  EXPECT_EQ(label, "Mono8");
  EXPECT_EQ(node->get_parameter("label").get_type(), rclcpp::PARAMETER_STRING);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(node->get_parameter("count").get_type(), rclcpp::PARAMETER_INTEGER);
  // The output variable's type selects the type asked for: a double cannot receive the stored
  // integer 5.
  double out = 0.0;
  EXPECT_THROW(
    node->get_parameter("count", out),
    rclcpp::exceptions::InvalidParameterTypeException);
  EXPECT_THROW(
    node->declare_parameter(
      "count",
      1), rclcpp::exceptions::ParameterAlreadyDeclaredException);
}

TEST_F(ParametersTest, WrongTypeIsRefusedBeforeAnyCallbackAndUndeclaredThrows)
{
  auto node = std::make_shared<rclcpp::Node>("params");
  node->declare_parameter("rate", 1.0);
  int calls = 0;
  auto handle = node->add_on_set_parameters_callback(
    [&calls](const std::vector<rclcpp::Parameter> &) {
      ++calls;
      return result(true);
    });
  const auto refused = node->set_parameter(rclcpp::Parameter("rate", "fast"));
  EXPECT_FALSE(refused.successful);
  EXPECT_EQ(
    refused.reason,
    "Wrong parameter type, parameter {rate} is of type {double}, setting it to {string} is "
    "not allowed.");
  // Zero calls shows that the type check comes before the callbacks, so a callback may rely on the
  // declared type.
  EXPECT_EQ(calls, 0);
  EXPECT_DOUBLE_EQ(node->get_parameter("rate").as_double(), 1.0);

  // An atomic set with one wrong value changes nothing.
  node->declare_parameter("gain", 0.0);
  // Counts from zero again, so that only calls made by the atomic set below matter, whatever
  // declaring "gain" caused.
  calls = 0;
  // The valid "gain" comes first and the wrong-typed "rate" second, so applying values one by one
  // would leave "gain" at 2.0 instead of 0.0.
  EXPECT_FALSE(
    node->set_parameters_atomically(
      {rclcpp::Parameter("gain", 2.0), rclcpp::Parameter("rate", true)}).successful);
  EXPECT_EQ(calls, 0);
  EXPECT_DOUBLE_EQ(node->get_parameter("gain").as_double(), 0.0);

  EXPECT_THROW(
    node->set_parameter(rclcpp::Parameter("nope", 1.0)),
    rclcpp::exceptions::ParameterNotDeclaredException);
  EXPECT_THROW(node->get_parameter("nope"), rclcpp::exceptions::ParameterNotDeclaredException);
  // A valid set does reach the callback, which proves that the zero counts above were not due to a
  // missing registration.
  EXPECT_TRUE(node->set_parameter(rclcpp::Parameter("rate", 2.0)).successful);
  EXPECT_EQ(calls, 1);
}

TEST_F(ParametersTest, LatestCallbackRunsFirstAndFirstRefusalStops)
{
  auto node = std::make_shared<rclcpp::Node>("params");
  node->declare_parameter("rate", 1.0);
  std::vector<std::string> order;
  auto first = node->add_on_set_parameters_callback(
    [&order](const std::vector<rclcpp::Parameter> &) {
      order.push_back("first");
      return result(true);
    });
  auto second = node->add_on_set_parameters_callback(
    [&order](const std::vector<rclcpp::Parameter> & parameters) {
      order.push_back("second");
      // Each set in this test carries one parameter, so at(0) is "rate": 2.0 passes on to the
      // first callback, -1.0 ends the chain here.
      return parameters.at(0).as_double() < 0 ? result(false, "negative") : result(true);
    });
  EXPECT_TRUE(node->set_parameter(rclcpp::Parameter("rate", 2.0)).successful);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));

  order.clear();
  const auto refused = node->set_parameter(rclcpp::Parameter("rate", -1.0));
  EXPECT_FALSE(refused.successful);
  EXPECT_EQ(refused.reason, "negative");
  EXPECT_EQ(order, (std::vector<std::string>{"second"}));
  EXPECT_DOUBLE_EQ(node->get_parameter("rate").as_double(), 2.0);

  // A released handle unregisters its callback; removing it twice throws.
  node->remove_on_set_parameters_callback(second.get());
  // The handle is still owned by second, so its pointer stays valid; the throw comes from its no
  // longer being registered.
  EXPECT_THROW(node->remove_on_set_parameters_callback(second.get()), std::runtime_error);
  first.reset();
  order.clear();
  // The value refused above is now accepted, as neither callback is left to object.
  EXPECT_TRUE(node->set_parameter(rclcpp::Parameter("rate", -1.0)).successful);
  EXPECT_TRUE(order.empty());
}

TEST_F(ParametersTest, SettingFromInsideTheCallbackThrows)
{
  auto node = std::make_shared<rclcpp::Node>("params");
  node->declare_parameter("rate", 1.0);
  node->declare_parameter("gain", 1.0);
  auto handle = node->add_on_set_parameters_callback(
    [&node](const std::vector<rclcpp::Parameter> &) {
      // The nested call throws, and the exception passes through the callback out of the outer
      // set_parameter, so the return below is not reached.
      node->set_parameter(rclcpp::Parameter("gain", 2.0));
      return result(true);
    });
  EXPECT_THROW(
    node->set_parameter(rclcpp::Parameter("rate", 2.0)),
    rclcpp::exceptions::ParameterModifiedInCallbackException);
  EXPECT_DOUBLE_EQ(node->get_parameter("gain").as_double(), 1.0);
}

// The node's parameter lock is held while on-set callbacks run: a reader on another thread
// waits for the callback to finish (the condition under which a callback that waits for
// another thread deadlocks on real ROS 2).
TEST_F(ParametersTest, GetParameterWaitsWhileACallbackRuns)
{
  auto node = std::make_shared<rclcpp::Node>("params");
  node->declare_parameter("rate", 1.0);
  std::promise<void> entered;
  std::promise<void> release;
  // Shared, because the callback is stored as a copyable function and a plain std::future can only
  // be moved.
  auto release_future = release.get_future().share();
  auto handle = node->add_on_set_parameters_callback(
    [&entered, release_future](const std::vector<rclcpp::Parameter> &) {
      // A promise can be fulfilled only once, so the callback must run just once; "rate" is
      // therefore declared before it is registered.
      entered.set_value();
      release_future.wait();
      return result(true);
    });
  std::thread setter([&node]() {node->set_parameter(rclcpp::Parameter("rate", 2.0));});
  // Starts the reader only once the callback is known to be running; otherwise it could read 1.0
  // before the set began.
  entered.get_future().wait();
  // Atomic because it is checked while the reader may be running; read_value needs no such care,
  // being read only after the join.
  std::atomic<bool> read_done{false};
  double read_value = 0.0;
  std::thread reader([&]() {
      read_value = node->get_parameter("rate").as_double();
      read_done = true;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Must not leave the test early: destroying the two threads unjoined would terminate the
  // process.
  EXPECT_FALSE(read_done.load()) << "get_parameter did not wait for the running callback";
  release.set_value();
  setter.join();
  reader.join();
  EXPECT_TRUE(read_done.load());
  // The waiting reader sees the new value, not the earlier 1.0, since the set finishes before the
  // lock is released.
  EXPECT_DOUBLE_EQ(read_value, 2.0);
}
