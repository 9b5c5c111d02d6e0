// Executors: mutual exclusion of the default group, timers, wake-up, cancel and shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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
    rclcpp::SubscriptionOptions options;
    options.callback_group = group;
    auto subscription = node->create_subscription<String>(
      "work", 100, [&probe](String::ConstSharedPtr) {probe.run();}, options);
    auto timer = node->create_wall_timer(1ms, [&probe]() {probe.run();}, group);
    auto publisher = node->create_publisher<String>("work", 100);
    rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), 4);
    executor.add_node(node);
    std::thread spinner([&executor]() {executor.spin();});
    for (int i = 0; i < 100; ++i) {
      publisher->publish(String());
      std::this_thread::sleep_for(1ms);
    }
    executor.cancel();
    spinner.join();
    EXPECT_GT(probe.calls.load(), 50);
    if (c.expected_max == 1) {
      EXPECT_EQ(probe.max_active.load(), 1);
    } else {
      EXPECT_GE(probe.max_active.load(), 2);
    }
  }
}

TEST_F(ExecutorsTest, WallTimerKeepsItsPeriodAndCancelStopsIt)
{
  auto node = std::make_shared<rclcpp::Node>("timers");
  std::vector<std::chrono::steady_clock::time_point> fired;
  rclcpp::TimerBase::SharedPtr timer;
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
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 400ms) {
    executor.spin_once(10ms);
  }
  ASSERT_EQ(fired.size(), 10u);
  EXPECT_TRUE(timer->is_canceled());
  // Period kept: the 10th expiry is 10 periods after start (200 ms), not 10 periods plus
  // nine slow callbacks (290 ms).
  const auto span = fired.back() - start;
  EXPECT_GE(span, 200ms);
  EXPECT_LT(span, 260ms);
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
  const auto start = std::chrono::steady_clock::now();
  publisher->publish(String());
  while (received.load() == 0 && std::chrono::steady_clock::now() - start < 2s) {
    std::this_thread::sleep_for(100us);
  }
  EXPECT_EQ(received.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  rclcpp::shutdown();
  spinner.join();  // returns because the context shut down
  EXPECT_FALSE(rclcpp::ok());
  publisher->publish(String());  // dropped silently after shutdown
}
