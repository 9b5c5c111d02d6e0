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

// Executors: mutual exclusion of the default group, timers, wake-up, cancel and shutdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rclcpp/rclcpp.hpp"
#include "std_msgs/msg/string.hpp"

using namespace std::chrono_literals;
using std_msgs::msg::String;

class ExecutorsTest : public ::testing::Test
{
protected:
  void SetUp() override {rclcpp::init(0, nullptr);}
  void TearDown() override {rclcpp::shutdown();}
};

// Counts how many callbacks overlap: a subscription and a timer that each take a while.
struct OverlapProbe
{
  std::atomic<int> active{0};
  std::atomic<int> max_active{0};
  std::atomic<int> calls{0};

  void run()
  {
    const int now_active = ++active;
    int seen = max_active.load();
    while (now_active > seen && !max_active.compare_exchange_weak(seen, now_active)) {
    }
    std::this_thread::sleep_for(2ms);
    --active;
    ++calls;
  }
};

// Waits until the condition holds or the limit has passed (the limit only ends a test that
// failed; passing runs end as soon as the condition holds); returns the condition.
bool wait_until(const std::function<bool()> & condition, std::chrono::seconds limit = 30s)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(100us);
  }
  return true;
}

TEST_F(ExecutorsTest, GroupTypeDecidesOverlapUnderMultiThreadedExecutor)
{
  struct Case
  {
    const char * name;
    bool default_group;
    int expected_max;  // 1: never overlap; 2: may overlap (and does, with 4 threads)
  };
  for (const Case & c : {Case{"default group", true, 1}, Case{"reentrant group", false, 2}}) {
    SCOPED_TRACE(c.name);
    auto node = std::make_shared<rclcpp::Node>("exclusion");
    rclcpp::CallbackGroup::SharedPtr group;
    if (!c.default_group) {
      group = node->create_callback_group(rclcpp::CallbackGroupType::Reentrant);
    }
    OverlapProbe probe;
    std::atomic<int> messages{0};
    rclcpp::SubscriptionOptions options;
    options.callback_group = group;
    auto subscription = node->create_subscription<String>(
      "work", 100, [&probe, &messages](String::ConstSharedPtr) {
        probe.run();
        ++messages;
      }, options);
    auto timer = node->create_wall_timer(1ms, [&probe]() {probe.run();}, group);
    auto publisher = node->create_publisher<String>("work", 100);
    rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), 4);
    executor.add_node(node);
    std::thread spinner([&executor]() {executor.spin();});
    for (int i = 0; i < 100; ++i) {
      publisher->publish(String());
      std::this_thread::sleep_for(1ms);
    }
    // The queue holds all 100: every message is served, however long the machine takes.
    EXPECT_TRUE(wait_until([&messages]() {return messages.load() == 100;}));
    executor.cancel();
    spinner.join();
    EXPECT_EQ(messages.load(), 100);
    EXPECT_GT(probe.calls.load(), 100);  // and the timer ran too
    if (c.expected_max == 1) {
      EXPECT_EQ(probe.max_active.load(), 1);
    } else {
      EXPECT_GE(probe.max_active.load(), 2);
    }
  }
}

// A timer whose callback outlasts its period is ready again whenever the executor looks:
// served first at every look, it would starve the subscription of its group. What was ready
// is served once before anything is served again (a wait set's round).
TEST_F(ExecutorsTest, AnAlwaysReadyTimerDoesNotStarveASubscription)
{
  auto node = std::make_shared<rclcpp::Node>("fairness");
  std::atomic<int> ticks{0};
  auto timer = node->create_wall_timer(
    1ms, [&ticks]() {
      ++ticks;
      std::this_thread::sleep_for(2ms);
    });
  std::atomic<int> received{0};
  auto subscription = node->create_subscription<String>(
    "fair", 100, [&received](String::ConstSharedPtr) {++received;});
  auto publisher = node->create_publisher<String>("fair", 100);
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  std::thread spinner([&executor]() {executor.spin();});
  // The timer runs back to back before and while the messages come.
  EXPECT_TRUE(wait_until([&ticks]() {return ticks.load() >= 3;}));
  for (int i = 0; i < 50; ++i) {
    publisher->publish(String());
  }
  EXPECT_TRUE(wait_until([&received]() {return received.load() == 50;}))
    << received.load() << " of 50 messages taken while the timer ran " << ticks.load()
    << " times";
  executor.cancel();
  spinner.join();
}

TEST_F(ExecutorsTest, WallTimerKeepsItsPeriodAndCancelStopsIt)
{
  // A 20 ms timer whose callback takes 10 ms. Kept period: the expiries stay on the 20 ms
  // grid, so the time from one callback to the next is 20 ms plus the difference of their
  // start delays. Stretched by the callback (next = end of callback + period): every one of
  // these times is at least 30 ms, however fast or slow the machine. A busy machine delays
  // callbacks, but not all nine by 5 ms more than the one before: the shortest gap of a kept
  // period stays well under 25 ms.
  auto node = std::make_shared<rclcpp::Node>("timers");
  std::vector<std::chrono::steady_clock::time_point> fired;
  rclcpp::TimerBase::SharedPtr timer;
  const auto start = std::chrono::steady_clock::now();  // before the timer begins counting
  timer = node->create_wall_timer(
    20ms, [&fired, &timer]() {
      fired.push_back(std::chrono::steady_clock::now());
      if (fired.size() == 10) {
        timer->cancel();
      }
      std::this_thread::sleep_for(10ms);  // a slow callback must not stretch the period
    });
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  while (fired.size() < 10 && std::chrono::steady_clock::now() - start < 30s) {
    executor.spin_once(10ms);
  }
  ASSERT_EQ(fired.size(), 10u);
  EXPECT_TRUE(timer->is_canceled());
  // Canceled: five more periods of spinning run it no more.
  const auto canceled_at = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - canceled_at < 100ms) {
    executor.spin_once(10ms);
  }
  EXPECT_EQ(fired.size(), 10u);
  // The 10th expiry is 10 periods after the start at the earliest.
  EXPECT_GE(fired.back() - start, 200ms);
  std::chrono::steady_clock::duration shortest = std::chrono::hours(1);
  for (size_t i = 1; i < fired.size(); ++i) {
    shortest = std::min(shortest, fired[i] - fired[i - 1]);
  }
  EXPECT_LT(shortest, 25ms) << "every callback came at least a period after the previous one "
    "ended: the callback's time stretched the period";
  EXPECT_THROW(node->create_wall_timer(-1ms, []() {}), std::invalid_argument);
}

TEST_F(ExecutorsTest, SpinWakesOnMessagesAndReturnsOnShutdown)
{
  auto node = std::make_shared<rclcpp::Node>("waker");
  std::atomic<int> received{0};
  auto subscription = node->create_subscription<String>(
    "wake", 10, [&received](String::ConstSharedPtr) {++received;});
  auto publisher = node->create_publisher<String>("wake", 10);
  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node);
  EXPECT_THROW(executor.add_node(node), std::runtime_error);
  std::thread spinner([&executor]() {executor.spin();});
  // Ping-pong: each message is published once the one before has been taken, and the time
  // to take it is measured. The spinner has no timer: only the message can wake it. An
  // executor that found messages by polling would take half its poll period on the median;
  // an event-driven one takes a scheduling delay, a few ms on a busy machine.
  std::vector<std::chrono::steady_clock::duration> latencies;
  for (int i = 1; i <= 21; ++i) {
    const auto sent = std::chrono::steady_clock::now();
    publisher->publish(String());
    if (!wait_until([&received, i]() {return received.load() == i;})) {
      ADD_FAILURE() << "message " << i << " was not taken";
      break;
    }
    latencies.push_back(std::chrono::steady_clock::now() - sent);
  }
  if (latencies.size() == 21) {
    std::nth_element(latencies.begin(), latencies.begin() + 10, latencies.end());
    EXPECT_LT(latencies[10], 50ms) << "the median time to take a message";
  }
  rclcpp::shutdown();
  spinner.join();  // returns because the context shut down
  EXPECT_FALSE(rclcpp::ok());
  publisher->publish(String());  // dropped silently after shutdown
}

// A thread blocks in the executor with nothing to do while another makes the event that must
// end the wait, at a random moment around the start of the wait, many times over. A wake
// that reached only a thread already waiting would leave the first thread blocked for ever
// in some of the runs. (A cancel() made before a spin() begins is not such an event: as in
// rclcpp, the spin starts anew.)
TEST_F(ExecutorsTest, AWakeIsNeverLostWhateverTheOrderOfTheThreads)
{
  auto node = std::make_shared<rclcpp::Node>("wakes");
  std::atomic<int> received{0};
  auto subscription = node->create_subscription<String>(
    "wakes", 10, [&received](String::ConstSharedPtr) {++received;});
  auto publisher = node->create_publisher<String>("wakes", 10);
  std::atomic<int> fired{0};
  rclcpp::TimerBase::SharedPtr timer;
  timer = node->create_wall_timer(
    1ms, [&fired, &timer]() {
      ++fired;
      timer->cancel();
    });
  timer->cancel();
  // A node with a message waiting, added while the executor waits.
  auto late_node = std::make_shared<rclcpp::Node>("late");
  auto late_subscription = late_node->create_subscription<String>(
    "late", 10, [&received](String::ConstSharedPtr) {++received;});
  auto late_publisher = late_node->create_publisher<String>("late", 10);

  rclcpp::executors::SingleThreadedExecutor single;
  rclcpp::executors::MultiThreadedExecutor multi(rclcpp::ExecutorOptions(), 2);
  struct Case
  {
    const char * name;
    rclcpp::Executor & executor;
    std::function<void(rclcpp::Executor &)> wait;  // blocks until woken
    std::function<void(rclcpp::Executor &)> wake;  // the event, on the other thread
    std::function<void(rclcpp::Executor &)> after;  // restores the state for the next run
  };
  auto nothing = [](rclcpp::Executor &) {};
  auto spin_once = [](rclcpp::Executor & executor) {executor.spin_once();};
  auto cancel_once_spinning = [](rclcpp::Executor & executor) {
      while (!executor.is_spinning()) {
        std::this_thread::yield();
      }
      executor.cancel();
    };
  const std::vector<Case> cases = {
    {"cancel of a single-threaded spin", single,
      [](rclcpp::Executor & executor) {executor.spin();}, cancel_once_spinning, nothing},
    {"cancel of a multi-threaded spin", multi,
      [](rclcpp::Executor & executor) {executor.spin();}, cancel_once_spinning, nothing},
    {"a message", single, spin_once,
      [&publisher](rclcpp::Executor &) {publisher->publish(String());}, nothing},
    {"a timer reset", single, spin_once,
      [&timer](rclcpp::Executor &) {timer->reset();}, nothing},
    {"a node added with a message waiting", single, spin_once,
      [&late_node](rclcpp::Executor & executor) {executor.add_node(late_node);},
      [&late_node](rclcpp::Executor & executor) {executor.remove_node(late_node);}},
    {"shutdown", single,
      [](rclcpp::Executor & executor) {executor.spin();},
      [](rclcpp::Executor &) {rclcpp::shutdown();},
      [](rclcpp::Executor &) {rclcpp::init(0, nullptr);}},
  };
  single.add_node(node);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay_us(0, 300);
  constexpr int kRuns = 200;
  for (const Case & c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < kRuns; ++run) {
      if (std::string(c.name) == "a node added with a message waiting") {
        late_publisher->publish(String());
      }
      std::promise<void> ended;
      auto ended_future = ended.get_future();
      std::thread waiter([&c, &ended]() {
          c.wait(c.executor);
          ended.set_value();
        });
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      c.wake(c.executor);
      const bool woke = ended_future.wait_for(30s) == std::future_status::ready;
      if (!woke) {
        ADD_FAILURE() << "run " << run << ": the waiting thread was not woken";
        while (ended_future.wait_for(10ms) != std::future_status::ready) {
          c.executor.cancel();  // lets the test end
        }
      }
      waiter.join();
      c.after(c.executor);
      if (!woke) {
        return;
      }
    }
  }
  EXPECT_EQ(fired.load(), kRuns);
  EXPECT_EQ(received.load(), 2 * kRuns);
}
