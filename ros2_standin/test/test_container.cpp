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

// The component_container driven by script files, with the test component.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

namespace
{

struct Run
{
  std::string output;  // stdout and stderr together
  int status = -1;
};

std::string write_script(const std::string & name, const std::string & text)
{
  const std::string path = std::string(TEST_WORK_DIR) + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// Runs a shell command line with the build-tree prefix on AMENT_PREFIX_PATH.
Run run_shell(const std::string & command)
{
  const std::string line = "AMENT_PREFIX_PATH='" STANDIN_PREFIX "' " + command + " 2>&1";
  Run run;
  FILE * pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> buffer;
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    run.output.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool contains(const std::string & text, const std::string & part)
{
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(Container, ScriptLoadsSetsEchoesMeasuresAndQuits)
{
  const auto script = write_script(
    "container_main.txt",
    "# load, a bad class, typed param sets, echo, hz, quit\n"
    "load ros2_standin_test StandinTestPublisher -p rate:=20.0 -p width:=3\n"
    "load ros2_standin_test NoSuchClass\n"
    "load no_such_package StandinTestPublisher\n"
    "list\n"
    "param set /standin_test_publisher rate 25\n"
    "param set standin_test_publisher rate 50.0\n"
    "param get standin_test_publisher rate\n"
    "param get standin_test_publisher label\n"
    "topic echo standin_test/image 2\n"
    "topic hz standin_test/image 3\n"
    "frobnicate\n"
    "quit\n"
    "list\n");
  const auto run = run_shell(std::string(CONTAINER_PATH) + " " + script);
  const auto & out = run.output;
  EXPECT_EQ(run.status, 0) << out;
  EXPECT_TRUE(
    contains(
      out, "Loaded component 1 into '/ComponentManager' container node as "
      "'/standin_test_publisher'")) << out;
  EXPECT_TRUE(
    contains(
      out, "Failed to load component: Failed to find class with the requested plugin name."))
    << out;
  EXPECT_TRUE(
    contains(out, "Failed to load component: Could not find requested resource in ament index"))
    << out;
  EXPECT_TRUE(contains(out, "1  /standin_test_publisher")) << out;
  EXPECT_TRUE(
    contains(
      out, "Setting parameter failed: Wrong parameter type, parameter {rate} is of type "
      "{double}, setting it to {integer} is not allowed.")) << out;
  EXPECT_TRUE(contains(out, "Set parameter successful")) << out;
  EXPECT_TRUE(contains(out, "Double value is: 50.0")) << out;
  EXPECT_TRUE(contains(out, "String value is: Mono8")) << out;
  const std::string echoed =
    "  frame_id: standin_frame\n"
    "height: 2\n"
    "width: 3\n"
    "encoding: mono8\n"
    "is_bigendian: 0\n"
    "step: 3\n"
    "data: '<sequence type: uint8, length: 6>'\n"
    "---\n";
  const auto first = out.find(echoed);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(echoed, first + 1), std::string::npos) << "second message missing\n" << out;
  std::smatch rate;
  ASSERT_TRUE(std::regex_search(out, rate, std::regex("average rate: ([0-9]+\\.[0-9]{2})\n")))
    << out;
  // The timer keeps the rate given at load (20), not the default (50) or the one set later
  // (50): 60 periods of 50 ms. The timer keeps its grid and the messages are all taken, so a
  // busy machine delays them but hardly changes their count; only a delay of more than a
  // period drops one.
  EXPECT_NEAR(std::stod(rate[1]), 20.0, 4.0);
  EXPECT_TRUE(contains(out, "unknown command: 'frobnicate'")) << out;
  // quit unloads the component (its destructor logs) and ignores what follows.
  EXPECT_TRUE(contains(out, "StandinTestPublisher down after")) << out;
  EXPECT_EQ(out.find("1  /standin_test_publisher"), out.rfind("1  /standin_test_publisher"));
}

TEST(Container, ConstructorFailuresAndBadValuesAreReportedAndTheContainerGoesOn)
{
  const auto script = write_script(
    "container_errors.txt",
    "load ros2_standin_test StandinTestThrower -p must_be_double:=abc\n"
    "load ros2_standin_test StandinTestPublisher -p rate:=fast\n"
    "load ros2_standin_test StandinTestPublisher -e use_intra_process_comms:=yes_please\n"
    "load ros2_standin_test StandinTestPublisher --ns /cam -e use_intra_process_comms:=true\n"
    "param set /nobody rate 1.0\n"
    "param set /cam/standin_test_publisher undeclared 1.0\n"
    "unload 9\n"
    "unload 3\n"
    "sleep x\n"
    "quit\n");
  const auto run = run_shell(std::string(CONTAINER_PATH) + " " + script);
  const auto & out = run.output;
  EXPECT_EQ(run.status, 0) << out;
  EXPECT_TRUE(
    contains(
      out, "Failed to load component: Component constructor threw an exception: parameter "
      "'must_be_double' has invalid type")) << out;
  EXPECT_TRUE(contains(out, "parameter 'rate' has invalid type")) << out;
  EXPECT_TRUE(
    contains(
      out, "Failed to load component: Extra component argument 'use_intra_process_comms' "
      "must be a boolean")) << out;
  EXPECT_TRUE(
    contains(
      out, "Loaded component 3 into '/ComponentManager' container node as "
      "'/cam/standin_test_publisher'")) << out;  // failed constructors used ids 1 and 2
  EXPECT_TRUE(contains(out, "Node not found")) << out;
  EXPECT_TRUE(
    contains(
      out, "Setting parameter failed: parameter 'undeclared' cannot be set because it was not "
      "declared")) << out;
  EXPECT_TRUE(
    contains(
      out, "Failed to unload component 9 from '/ComponentManager' container node")) << out;
  EXPECT_TRUE(
    contains(out, "Unloaded component 3 from '/ComponentManager' container node")) << out;
  EXPECT_TRUE(contains(out, "not a number of seconds: 'x'")) << out;
}

TEST(Container, EndOfInputKeepsRunningUntilSigint)
{
  const auto script = write_script(
    "container_sigint.txt",
    "load ros2_standin_test StandinTestPublisher -p rate:=20.0\n");
  // The container runs past its script; SIGINT after 3 s ends it with status 0.
  const auto run = run_shell(
    "sh -c '" CONTAINER_PATH " " + script + " & pid=$!; sleep 3; "
    "kill -0 $pid && echo running; kill -INT $pid; wait $pid; echo exit=$?'");
  const auto & out = run.output;
  EXPECT_TRUE(contains(out, "running")) << out;
  EXPECT_TRUE(contains(out, "exit=0")) << out;
  std::smatch count;
  ASSERT_TRUE(
    std::regex_search(out, count, std::regex("StandinTestPublisher down after ([0-9]+) images")))
    << out;
  // It kept publishing after the script ended: at 20 Hz, 10 images take half a second of the
  // three, which leaves the start-up of a slow machine most of the time.
  EXPECT_GE(std::stoi(count[1]), 10);
}
