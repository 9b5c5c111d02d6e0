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

// component_container: hosts node components in one process and one executor.
//
// Finds components through the ament index ("rclcpp_components" resources) and loads them
// with class_loader as ROS 2's component manager does, giving each node the NodeOptions that
// `ros2 component load` would. There are no services on this host, so the commands of the
// ros2 command line are read instead, one a line, from a script file or standard input:
//
//   load PACKAGE CLASS [-p NAME:=VALUE]... [-r FROM:=TO]... [--ns NS] [--node NAME]
//        [-e use_intra_process_comms:=true]
//   unload ID | list
//   param set NODE NAME VALUE | param get NODE NAME
//   topic echo TOPIC [COUNT] | topic hz TOPIC SECONDS | topic snapshot TOPIC FILE.png
//   sleep SECONDS | quit
//
// Usage: component_container [--multi-threaded] [SCRIPT] [--ros-args ...]

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ament_index_cpp/get_resource.hpp"
#include "class_loader/class_loader.hpp"
#include "image_snapshot.hpp"
#include "rclcpp/detail/standin_arguments.hpp"
#include "rclcpp/rclcpp.hpp"
#include "rclcpp_components/node_factory.hpp"
#include "rclcpp_components/node_instance_wrapper.hpp"
#include "rosidl_runtime_cpp/traits.hpp"

namespace
{

using rclcpp::detail::MessageTypeSupport;

/// Error of a command, reported on one line; the container goes on.
class CommandError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Carries a failure from the resource, factory and option helpers up to load(), which logs it
// through the manager node's logger and rethrows it as a CommandError with the text capitalized.
class ComponentManagerException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

void print_out(const std::string & text)
{
  // std::endl flushes each result, so a reader on a pipe sees it as soon as the command finishes.
  std::cout << text << std::endl;
}

void print_err(const std::string & text)
{
  // Flushing standard output first keeps results printed earlier ahead of this error when both
  // streams go to the same place.
  std::cout.flush();
  std::cerr << text << std::endl;
}

/// Python's str.capitalize(), which the ros2 command line applies to error messages.
std::string capitalize(const std::string & text)
{
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    // The cast to unsigned char is required because toupper and tolower are undefined for negative
    // char values, which bytes of UTF-8 text can be. All characters after the first are lowered,
    // so "Failed to load library: /opt/Foo.so" becomes "Failed to load library: /opt/foo.so";
    // load() logs the unaltered text before it calls this.
    const auto c = static_cast<unsigned char>(out[i]);
    out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

/// Splits a command line into words; quotes group words and are removed, as a shell does.
std::vector<std::string> split_words(const std::string & line)
{
  std::vector<std::string> words;
  std::string current;
  // Tracks whether a word has begun separately from whether it has characters, so that '' yields
  // an empty word instead of vanishing.
  bool in_word = false;
  // Holds the quote character that opened the current quoted stretch, or 0 outside one. The other
  // quote character is plain text inside it, and there is no backslash escape.
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == '\'' || c == '"') {
      // A quote does not end the word it appears in, so name:='a b' becomes the single word
      // name:=a b. Quotes meant for the parameter parser must be nested: "'5'" reaches it as '5'
      // with its single quotes.
      quote = c;
      in_word = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (in_word) {
        words.push_back(current);
        current.clear();
        in_word = false;
      }
    } else {
      current += c;
      in_word = true;
    }
  }
  // An open quote at the end of the line is an error because commands do not continue on the next
  // line.
  if (quote) {
    throw CommandError("unterminated quote");
  }
  if (in_word) {
    words.push_back(current);
  }
  return words;
}

// Converts a command word to seconds and turns every rejection, including those thrown by
// std::stod, into the same CommandError. The whole word must be a number, so "5s" fails because
// one character is left unused.
double parse_seconds(const std::string & text)
{
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    // Writing !(value >= 0.0) instead of value < 0.0 also rejects NaN. The upper bound rejects
    // infinity and keeps the later conversion to nanoseconds in range: 1e6 seconds is 1e15 ns, far
    // below the 64-bit limit of about 9.2e18.
    if (used != text.size() || !(value >= 0.0) || value > 1e6) {
      throw std::invalid_argument(text);
    }
    return value;
  } catch (const std::exception &) {
    throw CommandError("not a number of seconds: '" + text + "'");
  }
}

/// Sleeps for the duration, or until shutdown. rclcpp::sleep_for is cut short only by a
/// shutdown that comes while it sleeps; one that comes just before it begins is missed (as
/// in rclcpp) and would leave it sleeping the full time. Sleeping in slices, with
/// rclcpp::ok() checked before each, bounds that to one slice.
void sleep_while_ok(std::chrono::nanoseconds duration)
{
  // The deadline is fixed once on the steady clock, so the overhead of each slice does not add up
  // and changes to the wall clock have no effect. A sleep of 250 ms runs as slices of about 100,
  // 100 and 50 ms.
  const auto deadline = std::chrono::steady_clock::now() + duration;
  const std::chrono::nanoseconds slice = std::chrono::milliseconds(100);
  while (rclcpp::ok()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
      return;
    }
    // The template argument is spelled out because left has the steady clock's own duration type,
    // which need not be the same type as slice.
    rclcpp::sleep_for(std::min<std::chrono::nanoseconds>(left, slice));
  }
}

/// Reads command lines from a file descriptor, giving up at shutdown. A blocking read is
/// interrupted by SIGINT only in the thread the signal was delivered to, which need not be
/// the reading one: input is waited for in slices with rclcpp::ok() checked between them.
class LineReader
{
public:
  // The descriptor is borrowed: this class does not close it, and main() does so for a script file
  // after the last read.
  explicit LineReader(int fd)
  : fd_(fd) {}

  /// The next line without its newline; false at the end of the input or after shutdown.
  bool next(std::string & line)
  {
    while (true) {
      // Buffered lines are served before the input or the shutdown state is looked at, since one
      // read can bring in many lines. With "list\nquit\n" in the buffer, two calls return without
      // touching the descriptor.
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return true;
      }
      // After the end of input, text left without a final newline still counts as a line, so a
      // script whose last command lacks one works.
      if (end_) {
        if (buffer_.empty()) {
          return false;
        }
        line.swap(buffer_);
        // The swap has put the caller's previous line into the buffer. Without this clear, the
        // next call would return that old text as another line.
        buffer_.clear();
        return true;
      }
      if (!rclcpp::ok()) {
        return false;
      }
      pollfd ready{fd_, POLLIN, 0};
      // Waits at most 100 ms so that the shutdown check above runs regularly even when no input
      // arrives.
      const int count = ::poll(&ready, 1, 100);
      if (count < 0 && errno != EINTR) {
        end_ = true;
      }
      // Covers both a timeout and a failed poll. After a signal the loop simply tries again; after
      // another error end_ is set, and the next pass hands out what remains in the buffer.
      if (count <= 0) {
        continue;
      }
      char chunk[4096];
      // Reading once after poll reports an event returns what is available rather than waiting for
      // a full chunk. A hang-up also counts as an event, and it shows up here as a read of 0
      // bytes, the end of input.
      const ssize_t got = ::read(fd_, chunk, sizeof(chunk));
      if (got > 0) {
        buffer_.append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        end_ = true;
      }
    }
  }

private:
  int fd_;
  std::string buffer_;
  bool end_ = false;
};

std::string python_bool(bool value) {return value ? "True" : "False";}

/// A parameter value as `ros2 param get` prints it.
std::string describe_value(const rclcpp::ParameterValue & value)
{
  using rosidl_runtime_cpp_standin::python_float_repr;
  // Joins items with ", " and gives an empty string for an empty array. to_text must return a
  // std::string, because the separator is a char pointer and needs a string operand for the
  // addition.
  auto join = [](const auto & items, auto to_text) {
      std::string out;
      for (size_t i = 0; i < items.size(); ++i) {
        out += (i ? ", " : "") + to_text(items[i]);
      }
      return out;
    };
  switch (value.get_type()) {
    case rclcpp::PARAMETER_BOOL:
      return "Boolean value is: " + python_bool(value.get<bool>());
    case rclcpp::PARAMETER_INTEGER:
      return "Integer value is: " + std::to_string(value.get<int64_t>());
    case rclcpp::PARAMETER_DOUBLE:
      return "Double value is: " + python_float_repr(value.get<double>());
    case rclcpp::PARAMETER_STRING:
      return "String value is: " + value.get<std::string>();
    case rclcpp::PARAMETER_BYTE_ARRAY:
      return "Byte values are: [" + join(
        value.get<std::vector<uint8_t>>(),
        [](uint8_t b) {
          char buf[16];
          // Every byte is written as an escape, even a printable one: 10 gives b'\x0a' and 65
          // gives b'\x41'. That is 7 characters and the terminator, well within the buffer.
          std::snprintf(buf, sizeof(buf), "b'\\x%02x'", b);
          return std::string(buf);
        }) + "]";
    case rclcpp::PARAMETER_BOOL_ARRAY:
      return "Boolean values are: [" + join(
        value.get<std::vector<bool>>(), [](bool b) {return python_bool(b);}) + "]";
    case rclcpp::PARAMETER_INTEGER_ARRAY:
      // The integer and double arrays take the form of Python's array module, so the values 1 and
      // 2 print as array('q', [1, 2]) and an empty array as array('q', []).
      return "Integer values are: array('q', [" + join(
        value.get<std::vector<int64_t>>(),
        [](int64_t i) {return std::to_string(i);}) + "])";
    case rclcpp::PARAMETER_DOUBLE_ARRAY:
      return "Double values are: array('d', [" + join(
        value.get<std::vector<double>>(),
        [](double d) {return python_float_repr(d);}) + "])";
    case rclcpp::PARAMETER_STRING_ARRAY:
      return "String values are: [" + join(
        value.get<std::vector<std::string>>(),
        [](const std::string & s) {return "'" + s + "'";}) + "]";
    // Reached for a value without a type, which is what param_get() produces for a parameter that
    // the node has not declared.
    default:
      return "Parameter not set.";
  }
}

/// A subscription that takes messages of any type, as shared const pointers (no copies).
class GenericSubscription : public rclcpp::SubscriptionBase
{
public:
  using Callback = std::function<void (std::shared_ptr<const void>, const MessageTypeSupport &)>;

  // Constructing the subscription does not connect it to anything; Container::subscribe()
  // afterwards adds it to a callback group and to the topic registry.
  GenericSubscription(
    rclcpp::Context::SharedPtr context, std::shared_ptr<rclcpp::detail::Notifier> notifier,
    const std::string & topic_name, const rclcpp::QoS & qos, Callback callback,
    const std::string & logger_name)
  : rclcpp::SubscriptionBase(
      std::move(context), std::move(notifier), topic_name, qos, nullptr, logger_name),
    callback_(std::move(callback))
  {}

  bool use_take_shared_method() const override {return true;}

  // Delivery side of the queue: stores the message and wakes the waiting side through the
  // notifier. Only the address of type_support is stored, so that object must live at least until
  // the queued item has been handled.
  void standin_add_erased(
    std::shared_ptr<const void> message, const MessageTypeSupport & type_support) override
  {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      queue_.emplace_back(std::move(message), &type_support);
      // When the queue is over capacity the oldest message goes, so a slow reader sees the newest
      // ones. With a capacity of 10, the eleventh unread message pushes out the first and adds one
      // to dropped_.
      if (queue_.size() > capacity()) {
        queue_.pop_front();
        ++dropped_;
      }
    }
    // Notifying after the inner scope has released queue_mutex_ means that a thread woken by it
    // does not at once block on that mutex in take_work().
    notifier_->notify();
  }

  // Consumer side of the queue: takes out one message and returns a closure that handles it, or an
  // empty function when nothing is queued. The callback therefore runs when the caller invokes the
  // closure, outside queue_mutex_, and new messages can be queued meanwhile.
  std::function<void()> take_work() override
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (queue_.empty()) {
      return {};
    }
    auto item = std::move(queue_.front());
    queue_.pop_front();
    // The closure gets its own copies of the callback and of the shared message pointer, so it
    // stays valid even if this subscription is destroyed before it runs.
    auto callback = callback_;
    return [callback, item]() {callback(item.first, *item.second);};
  }

private:
  Callback callback_;
  std::deque<std::pair<std::shared_ptr<const void>, const MessageTypeSupport *>> queue_;
};

// Owns the executor, the thread that spins it, the loaded components and the libraries they come
// from. Command methods run on the caller's thread, while node callbacks run under the executor;
// the two sides meet through tasks posted to a node or through a mutex-protected state object.
// components_ and loaders_ have no lock, so commands must come from one thread at a time. rclcpp
// must be initialised before construction, since the constructor creates a node.
class Container
{
public:
  explicit Container(bool multi_threaded)
  {
    if (multi_threaded) {
      executor_ = std::make_shared<rclcpp::executors::MultiThreadedExecutor>();
    } else {
      executor_ = std::make_shared<rclcpp::executors::SingleThreadedExecutor>();
    }
    // This node gives the container its logger and its place in name lookups, and the messages
    // below refer to it as '/ComponentManager'.
    manager_ = std::make_shared<rclcpp::Node>("ComponentManager");
    executor_->add_node(manager_);
    spin_thread_ = std::thread(
      [this]() {
        executor_->spin();
        {
          // The flag is set under the mutex that stop_spinning() holds while testing it, so the
          // change cannot fall unnoticed between its test and its wait.
          std::lock_guard<std::mutex> lock(spin_mutex_);
          spin_ended_ = true;
        }
        spin_ended_condition_.notify_all();
      });
  }

  ~Container()
  {
    // Repeating the shutdown after an explicit call does nothing: the component map is empty, the
    // spin has ended, the thread is joined and the node pointers are null.
    shutdown();
  }

  /// Unloads every component (last loaded first), stops the executor and joins its thread.
  void shutdown()
  {
    while (!components_.empty()) {
      // The id is taken from the map itself, so unload() finds it and its "no node found" error
      // cannot arise here. Passing false suppresses the printed report.
      unload(components_.rbegin()->first, false);
    }
    if (cli_node_) {
      executor_->remove_node(cli_node_);
      cli_node_.reset();
    }
    // The spin must be ended before the join below, because the thread leaves its function only
    // once spin() returns.
    stop_spinning();
    if (spin_thread_.joinable()) {
      spin_thread_.join();
    }
    if (manager_) {
      executor_->remove_node(manager_);
      manager_.reset();
    }
    // Libraries go last. Unloading one while a component from it still exists, or while the
    // executor may still run its code, would leave calls into unmapped memory.
    loaders_.clear();
  }

  /// Ends the spin of the executor thread, whenever that spin begins.
  /**
   * Executor::cancel() stops only a spin that has already begun: a spin() that begins after
   * it starts anew (as rclcpp's does), so a cancel made before the thread got to spin() would
   * be lost and the join would wait for ever. The cancel is repeated until the thread has
   * left spin(): each one made after the spin began ends it.
   */
  void stop_spinning()
  {
    std::unique_lock<std::mutex> lock(spin_mutex_);
    while (!spin_ended_) {
      executor_->cancel();
      // The wait releases the mutex, which lets the spin thread set the flag. The 10 ms limit is
      // what makes the cancel repeat when it came too early.
      spin_ended_condition_.wait_for(lock, std::chrono::milliseconds(10));
    }
  }

  /// Runs one command line; returns false for quit.
  bool run(const std::string & line)
  {
    // Each word after the first is interpreted by the branch for its command. A wrong word count
    // gives a usage error, while an unknown or absent subcommand of param or topic falls through
    // to "unknown command".
    const auto words = split_words(line);
    if (words.empty()) {
      // A line without words is not an error and does not end the session.
      return true;
    }
    const std::string & command = words[0];
    if (command == "quit" || command == "exit") {
      return false;
    } else if (command == "load") {
      load(words);
    } else if (command == "unload") {
      if (words.size() != 2) {
        throw CommandError("usage: unload ID");
      }
      uint64_t id = 0;
      try {
        id = std::stoull(words[1]);
      } catch (const std::exception &) {
        throw CommandError("not a component id: '" + words[1] + "'");
      }
      unload(id, true);
    } else if (command == "list") {
      // The map is ordered by id, and ids grow with each load, so the list shows components in the
      // order they were loaded.
      for (auto & [id, component] : components_) {
        print_out(
          std::to_string(id) + "  " +
          component.wrapper.get_node_base_interface()->get_fully_qualified_name());
      }
    } else if (command == "param" && words.size() >= 2 && words[1] == "set") {
      if (words.size() != 5) {
        throw CommandError("usage: param set NODE NAME VALUE");
      }
      param_set(words[2], words[3], words[4]);
    } else if (command == "param" && words.size() >= 2 && words[1] == "get") {
      if (words.size() != 4) {
        throw CommandError("usage: param get NODE NAME");
      }
      param_get(words[2], words[3]);
    } else if (command == "topic" && words.size() >= 2 && words[1] == "echo") {
      if (words.size() < 3 || words.size() > 4) {
        throw CommandError("usage: topic echo TOPIC [COUNT]");
      }
      // Without a COUNT, echo prints one message and returns, so a script moves on to its next
      // line.
      size_t count = 1;
      if (words.size() == 4) {
        try {
          count = std::stoul(words[3]);
        } catch (const std::exception &) {
          throw CommandError("not a message count: '" + words[3] + "'");
        }
      }
      topic_echo(words[2], count);
    } else if (command == "topic" && words.size() >= 2 && words[1] == "hz") {
      if (words.size() != 4) {
        throw CommandError("usage: topic hz TOPIC SECONDS");
      }
      topic_hz(words[2], parse_seconds(words[3]));
    } else if (command == "topic" && words.size() >= 2 && words[1] == "snapshot") {
      if (words.size() != 4) {
        throw CommandError("usage: topic snapshot TOPIC FILE.png");
      }
      topic_snapshot(words[2], words[3]);
    } else if (command == "sleep") {
      if (words.size() != 2) {
        throw CommandError("usage: sleep SECONDS");
      }
      sleep_while_ok(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(parse_seconds(words[1]))));
    } else {
      throw CommandError("unknown command: '" + line + "'");
    }
    return true;
  }

private:
  struct Component
  {
    rclcpp_components::NodeInstanceWrapper wrapper;
  };

  rclcpp::Logger logger() const {return manager_->get_logger();}

  // Reads the package's entry in the ament index and returns pairs of class name and library path.
  // Each non-empty line must hold exactly one semicolon; one malformed line rejects the whole
  // resource, even when the wanted class is on another line.
  std::vector<std::pair<std::string, std::string>>
  get_component_resources(const std::string & package_name) const
  {
    std::string content;
    std::string base_path;
    try {
      if (!ament_index_cpp::get_resource("rclcpp_components", package_name, content, &base_path)) {
        throw ComponentManagerException("Could not find requested resource in ament index");
      }
    } catch (const ComponentManagerException &) {
      // Rethrown as it is, so the error raised just above does not pass through the next handler
      // and gain that handler's prefix and a second copy of its text.
      throw;
    } catch (const std::exception & ex) {
      throw ComponentManagerException(
              "Could not find requested resource in ament index: " + std::string(ex.what()));
    }
    std::vector<std::pair<std::string, std::string>> resources;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) {
        continue;
      }
      const auto separator = line.find(';');
      if (separator == std::string::npos || line.find(';', separator + 1) != std::string::npos) {
        throw ComponentManagerException("Invalid resource entry");
      }
      std::string library_path = line.substr(separator + 1);
      // A relative path is taken from the index's base path: with base path /ws, the line
      // "demo::Cam;lib/libcam.so" gives the class demo::Cam and the library /ws/lib/libcam.so. An
      // absolute path is kept.
      if (library_path.empty() || library_path[0] != '/') {
        library_path = base_path + "/" + library_path;
      }
      resources.emplace_back(line.substr(0, separator), library_path);
    }
    return resources;
  }

  // Finds or creates the loader for the library and asks it for the matching factory. Loaders are
  // cached by path, so several components from one library share a loader. A null result means
  // that the library loaded but does not offer the class; a library that fails to load throws
  // instead.
  std::shared_ptr<rclcpp_components::NodeFactory>
  create_component_factory(const std::pair<std::string, std::string> & resource)
  {
    const std::string & library_path = resource.second;
    const std::string & class_name = resource.first;
    const std::string fq_class_name = "rclcpp_components::NodeFactoryTemplate<" + class_name + ">";

    if (loaders_.find(library_path) == loaders_.end()) {
      RCLCPP_INFO(logger(), "Load Library: %s", library_path.c_str());
      try {
        // The right side of an assignment is evaluated first in C++17, so a constructor that
        // throws leaves no empty entry in loaders_. A later load of the same path therefore tries
        // again rather than finding a null loader.
        loaders_[library_path] = std::make_unique<class_loader::ClassLoader>(library_path);
      } catch (const std::exception & ex) {
        throw ComponentManagerException("Failed to load library: " + std::string(ex.what()));
      } catch (...) {
        throw ComponentManagerException("Failed to load library");
      }
    }
    auto * loader = loaders_[library_path].get();
    for (const auto & clazz : loader->getAvailableClasses<rclcpp_components::NodeFactory>()) {
      RCLCPP_INFO(logger(), "Found class: %s", clazz.c_str());
      // A class may be registered under its own name or under the factory template that wraps it,
      // so demo::Cam also matches rclcpp_components::NodeFactoryTemplate<demo::Cam>.
      if (clazz == class_name || clazz == fq_class_name) {
        RCLCPP_INFO(logger(), "Instantiate class: %s", clazz.c_str());
        return loader->createInstance<rclcpp_components::NodeFactory>(clazz);
      }
    }
    return {};
  }

  rclcpp::NodeOptions
  create_node_options(
    const std::vector<rclcpp::Parameter> & parameters,
    const std::vector<std::string> & remap_rules, const std::string & node_name,
    const std::string & node_namespace, const std::vector<rclcpp::Parameter> & extra_arguments)
  {
    std::vector<std::string> arguments;
    // The name, namespace and remaps travel as ROS arguments. A remap image:=/cam with node name
    // left and namespace /rig gives: --ros-args -r image:=/cam -r __node:=left -r __ns:=/rig. An
    // empty name or namespace adds nothing, so the component keeps its own.
    arguments.push_back("--ros-args");
    for (const auto & rule : remap_rules) {
      arguments.push_back("-r");
      arguments.push_back(rule);
    }
    if (!node_name.empty()) {
      arguments.push_back("-r");
      arguments.push_back("__node:=" + node_name);
    }
    if (!node_namespace.empty()) {
      arguments.push_back("-r");
      arguments.push_back("__ns:=" + node_namespace);
    }
    // Global arguments are off by default, so a remap such as __node given on the container's own
    // command line does not rename each component it loads. The forward_global_arguments extra
    // argument below can turn them on for one component.
    auto options = rclcpp::NodeOptions()
      .use_global_arguments(false)
      .parameter_overrides(parameters)
      .arguments(arguments);
    // Extra arguments with other names are passed over without an error. The type checks matter
    // because get_value<bool>() needs a boolean parameter.
    for (const auto & extra_argument : extra_arguments) {
      if (extra_argument.get_name() == "use_intra_process_comms") {
        if (extra_argument.get_type() != rclcpp::ParameterType::PARAMETER_BOOL) {
          throw ComponentManagerException(
                  "Extra component argument 'use_intra_process_comms' must be a boolean");
        }
        options.use_intra_process_comms(extra_argument.get_value<bool>());
      } else if (extra_argument.get_name() == "forward_global_arguments") {
        if (extra_argument.get_type() != rclcpp::ParameterType::PARAMETER_BOOL) {
          throw ComponentManagerException(
                  "Extra component argument 'forward_global_arguments' must be a boolean");
        }
        options.use_global_arguments(extra_argument.get_value<bool>());
      }
    }
    return options;
  }

  // Splits at the first ":=", so a:=b:=c gives the name a and the text b:=c. An empty name is
  // refused, while an empty value goes on to the parameter parser, which also decides the type.
  static rclcpp::Parameter parse_assignment(const std::string & flag, const std::string & text)
  {
    const auto assign = text.find(":=");
    if (assign == std::string::npos || assign == 0) {
      throw CommandError(flag + " needs NAME:=VALUE, got '" + text + "'");
    }
    return rclcpp::Parameter(
      text.substr(0, assign),
      rclcpp::detail::parse_parameter_value(text.substr(assign + 2), true));
  }

  // Parses the options, looks the class up in the package's resources, creates its node and adds
  // that to the executor. Option mistakes are reported before any library is opened.
  void load(const std::vector<std::string> & words)
  {
    if (words.size() < 3) {
      throw CommandError(
              "usage: load PACKAGE CLASS [-p NAME:=VALUE]... [-r FROM:=TO]... [--ns NS] "
              "[--node NAME] [-e NAME:=VALUE]...");
    }
    std::vector<rclcpp::Parameter> parameters;
    std::vector<rclcpp::Parameter> extra_arguments;
    std::vector<std::string> remap_rules;
    std::string node_name;
    std::string node_namespace;
    for (size_t i = 3; i < words.size(); ++i) {
      const std::string & flag = words[i];
      // Each option takes exactly one value, so this check comes before the flag is even
      // recognised, and a trailing flag is reported as lacking its value.
      if (i + 1 >= words.size()) {
        throw CommandError("option " + flag + " needs a value");
      }
      // The increment consumes the value, so the loop's own increment lands on the next flag.
      // Repeated -p, -e and -r options accumulate, whereas a repeated namespace or node name
      // replaces the earlier one.
      const std::string & value = words[++i];
      if (flag == "-p" || flag == "--parameter") {
        parameters.push_back(parse_assignment(flag, value));
      } else if (flag == "-e" || flag == "--extra-argument") {
        extra_arguments.push_back(parse_assignment(flag, value));
      } else if (flag == "-r" || flag == "--remap-rule") {
        if (value.find(":=") == std::string::npos) {
          throw CommandError(flag + " needs FROM:=TO, got '" + value + "'");
        }
        remap_rules.push_back(value);
      } else if (flag == "--ns" || flag == "--node-namespace") {
        node_namespace = value;
      } else if (flag == "-n" || flag == "--node-name" || flag == "--node") {
        node_name = value;
      } else {
        throw CommandError("unknown option of load: '" + flag + "'");
      }
    }
    try {
      for (const auto & resource : get_component_resources(words[1])) {
        if (resource.first != words[2]) {
          continue;
        }
        auto factory = create_component_factory(resource);
        if (factory == nullptr) {
          continue;
        }
        auto options = create_node_options(
          parameters, remap_rules, node_name, node_namespace, extra_arguments);
        // The id is taken before the constructor runs, so a component that throws uses it up. If
        // the first load fails in this way, the next successful one is component 2. Ids are not
        // reused after an unload.
        const uint64_t node_id = ++unique_id_;
        rclcpp_components::NodeInstanceWrapper wrapper;
        try {
          // The constructor is component code and may throw anything, hence the catch-all below.
          // The exception becomes a failed load, and the container keeps running.
          wrapper = factory->create_node_instance(options);
        } catch (const std::exception & ex) {
          throw ComponentManagerException(
                  "Component constructor threw an exception: " + std::string(ex.what()));
        } catch (...) {
          throw ComponentManagerException("Component constructor threw an exception");
        }
        auto node = wrapper.get_node_base_interface();
        components_[node_id] = Component{wrapper};
        executor_->add_node(node, true);
        print_out(
          "Loaded component " + std::to_string(node_id) +
          " into '/ComponentManager' container node as '" + node->get_fully_qualified_name() +
          "'");
        return;
      }
      RCLCPP_ERROR(
        logger(), "Failed to find class with the requested plugin name '%s' in "
        "the loaded library", words[2].c_str());
    } catch (const ComponentManagerException & ex) {
      RCLCPP_ERROR(logger(), "%s", ex.what());
      throw CommandError("Failed to load component: " + capitalize(ex.what()));
    }
    // Reached when no resource entry matched or none of the matching libraries offered the class;
    // the success path returns from inside the loop.
    throw CommandError(
            "Failed to load component: " +
            capitalize("Failed to find class with the requested plugin name."));
  }

  void unload(uint64_t id, bool report)
  {
    auto it = components_.find(id);
    if (it == components_.end()) {
      const std::string reason = "No node found with unique_id: " + std::to_string(id);
      RCLCPP_WARN(logger(), "%s", reason.c_str());
      throw CommandError(
              "Failed to unload component " + std::to_string(id) +
              " from '/ComponentManager' container node: " + reason);
    }
    auto node = it->second.wrapper.get_node_base_interface();
    // The node leaves the executor before it is destroyed, so the executor is not asked to drop a
    // node that no longer exists.
    executor_->remove_node(node);
    // Releases the local reference so that it does not keep the node alive past the erase below,
    // which destroys the wrapper held in the map.
    node.reset();
    components_.erase(it);
    if (report) {
      print_out(
        "Unloaded component " + std::to_string(id) + " from '/ComponentManager' container node");
    }
  }

  // Accepts a fully qualified name or one without its leading slash, so cam and /cam find the same
  // node. Components are searched in id order before the manager node, so the oldest wins if names
  // repeat. An empty or unknown name gives null. The node used by echo and hz is not searched.
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr find_node(const std::string & name)
  {
    const std::string wanted = name.empty() || name[0] == '/' ? name : "/" + name;
    for (auto & [id, component] : components_) {
      (void)id;
      auto node = component.wrapper.get_node_base_interface();
      if (wanted == node->get_fully_qualified_name()) {
        return node;
      }
    }
    if (wanted == manager_->get_fully_qualified_name()) {
      return manager_->get_node_base_interface();
    }
    return nullptr;
  }

  /// Runs a request in the node's default callback group, as its parameter services would.
  template<typename ResultT>
  ResultT call_on_node(
    const rclcpp::node_interfaces::NodeBaseInterface::SharedPtr & node,
    std::function<ResultT()> request)
  {
    // The promise is shared because std::function needs a copyable callable and std::promise can
    // only be moved. Sharing also lets the task finish after this function has given up.
    auto promise = std::make_shared<std::promise<ResultT>>();
    auto future = promise->get_future();
    node->standin_post_task(
      [promise, request]() {
        try {
          promise->set_value(request());
        } catch (...) {
          // An exception from the request is carried to the command thread, where future.get()
          // throws it again, instead of escaping in the executor thread.
          promise->set_exception(std::current_exception());
        }
      });
    // The command thread waits in steps of 100 ms, since after a shutdown the executor may never
    // run the task. Requests must capture by value, as the ones below do, because an interrupted
    // caller returns while its task may still be queued.
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (!rclcpp::ok()) {
        throw CommandError("interrupted");
      }
    }
    return future.get();
  }

  void param_set(const std::string & node_name, const std::string & name, const std::string & text)
  {
    auto node = find_node(node_name);
    if (!node) {
      throw CommandError("Node not found");
    }
    auto parameters = node->standin_parameters();
    const rclcpp::Parameter parameter(name, rclcpp::detail::parse_parameter_value(text, true));
    auto result = call_on_node<rcl_interfaces::msg::SetParametersResult>(
      node, [parameters, parameter]() {
        rcl_interfaces::msg::SetParametersResult result;
        try {
          result = parameters->set_parameters_atomically({parameter});
        } catch (const rclcpp::exceptions::ParameterNotDeclaredException & ex) {
          result.successful = false;
          result.reason = ex.what();
        }
        return result;
      });
    if (result.successful) {
      print_out("Set parameter successful" + (result.reason.empty() ? "" : ": " + result.reason));
    } else {
      throw CommandError(
              "Setting parameter failed" + (result.reason.empty() ? "" : ": " + result.reason));
    }
  }

  void param_get(const std::string & node_name, const std::string & name)
  {
    auto node = find_node(node_name);
    if (!node) {
      throw CommandError("Node not found");
    }
    auto parameters = node->standin_parameters();
    auto value = call_on_node<rclcpp::ParameterValue>(
      node, [parameters, name]() {
        try {
          // The list holds one name, so the answer is its first element; at() would throw, rather
          // than read out of range, if the list came back empty.
          return parameters->get_parameters({name}).at(0).get_parameter_value();
        } catch (const rclcpp::exceptions::ParameterNotDeclaredException &) {
          return rclcpp::ParameterValue();
        }
      });
    print_out(describe_value(value));
  }

  /// The node that echo and hz subscribe with, as the ros2 command line's own node.
  rclcpp::Node::SharedPtr cli_node()
  {
    if (!cli_node_) {
      // Created at the first topic command and kept until shutdown(), so later ones reuse it. The
      // process id in the name separates containers running side by side, and ignoring global
      // arguments keeps the container's own remaps off this node.
      cli_node_ = std::make_shared<rclcpp::Node>(
        "_ros2cli_" + std::to_string(::getpid()),
        rclcpp::NodeOptions().use_global_arguments(false));
      executor_->add_node(cli_node_);
    }
    return cli_node_;
  }

  // Creates the subscription and registers it with the callback group and the topic registry. The
  // caller must keep the returned pointer: the callback group holds only a weak one, so the
  // subscription is not kept alive by the group.
  std::shared_ptr<GenericSubscription> subscribe(
    const std::string & topic, const rclcpp::QoS & qos, GenericSubscription::Callback callback)
  {
    auto node = cli_node();
    auto base = node->get_node_base_interface();
    auto subscription = std::make_shared<GenericSubscription>(
      base->get_context(), base->standin_notifier(),
      base->resolve_topic_or_service_name(topic, false), qos, std::move(callback),
      node->get_logger().get_name());
    base->get_default_callback_group()->add_subscription(subscription);
    base->get_context()->standin_topic_registry().add_subscription(subscription);
    // Comes after both registrations, so that whoever the notifier wakes can already find the new
    // subscription.
    base->standin_notifier()->notify();
    return subscription;
  }

  // Prints a warning and lets the command go on, since a publisher may still appear. The name is
  // resolved just as subscribe() does, so the count is for the topic that is really listened to.
  void warn_if_unpublished(const std::string & topic)
  {
    auto base = cli_node()->get_node_base_interface();
    const auto resolved = base->resolve_topic_or_service_name(topic, false);
    if (base->get_context()->standin_topic_registry().count_publishers(resolved) == 0) {
      print_err("WARNING: topic [" + resolved + "] does not appear to be published yet");
    }
  }

  // The callback formats messages under the executor, and this thread prints them. It returns
  // after count messages or at shutdown; a count of 0 returns at once.
  void topic_echo(const std::string & topic, size_t count)
  {
    warn_if_unpublished(topic);
    struct State
    {
      std::mutex mutex;
      std::condition_variable condition;
      std::deque<std::string> printed;
      size_t taken = 0;
    };
    // Shared ownership with the callback keeps the state valid if a closure already taken from the
    // queue runs after this function has returned.
    auto state = std::make_shared<State>();
    auto subscription = subscribe(
      topic, rclcpp::QoS(10).best_effort(),
      [state, count](std::shared_ptr<const void> message, const MessageTypeSupport & type) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Counting at arrival rather than at printing stops extra messages from being formatted.
        // With a count of 2, a third message that arrives before the first is printed is ignored.
        if (state->taken >= count) {
          return;
        }
        ++state->taken;
        std::ostringstream out;
        type.to_yaml(message.get(), out, true);
        out << "---";
        state->printed.push_back(out.str());
        state->condition.notify_all();
      });
    size_t shown = 0;
    std::unique_lock<std::mutex> lock(state->mutex);
    while (shown < count) {
      // A missed or spurious wake-up is harmless, because the queue is checked after each wait.
      // The 100 ms limit also bounds how long a shutdown goes unnoticed.
      state->condition.wait_for(lock, std::chrono::milliseconds(100));
      while (!state->printed.empty()) {
        print_out(state->printed.front());
        state->printed.pop_front();
        ++shown;
      }
      if (!rclcpp::ok()) {
        break;
      }
    }
  }

  /// Writes the next image of the topic as a PNG file.
  void topic_snapshot(const std::string & topic, const std::string & path)
  {
    warn_if_unpublished(topic);
    struct State
    {
      std::mutex mutex;
      std::condition_variable condition;
      std::shared_ptr<const void> message;
      const MessageTypeSupport * type = nullptr;
    };
    auto state = std::make_shared<State>();
    auto subscription = subscribe(
      topic, rclcpp::QoS(1).best_effort(),
      [state](std::shared_ptr<const void> message, const MessageTypeSupport & type) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Keeps the first message and ignores later ones, so the image does not change while this
        // command converts it. The shared pointer keeps it alive without a copy.
        if (!state->message) {
          state->message = std::move(message);
          state->type = &type;
          state->condition.notify_all();
        }
      });
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->message && rclcpp::ok()) {
      state->condition.wait_for(lock, std::chrono::milliseconds(100));
    }
    // The wait ended through shutdown, not through a message; there is nothing to write, and no
    // error is raised.
    if (!state->message) {
      return;
    }
    // The message arrives as a pointer to void, so this comparison is what makes the cast below
    // valid. For another message type the error names the type that the topic carries.
    if (*state->type->type != typeid(sensor_msgs::msg::Image)) {
      throw CommandError(
              "topic snapshot needs sensor_msgs/msg/Image, the topic carries " +
              std::string(state->type->name));
    }
    const auto & image = *static_cast<const sensor_msgs::msg::Image *>(state->message.get());
    // An empty string means success; any other text is the reason for the failure and becomes the
    // command's error.
    const std::string error = image_snapshot::write_png(image, path);
    if (!error.empty()) {
      throw CommandError(error);
    }
    print_out(
      "Wrote " + std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
      image.encoding + " image to " + path);
  }

  void topic_hz(const std::string & topic, double seconds)
  {
    warn_if_unpublished(topic);
    struct State
    {
      std::mutex mutex;
      size_t count = 0;
      std::chrono::steady_clock::time_point first;
      std::chrono::steady_clock::time_point last;
    };
    auto state = std::make_shared<State>();
    auto subscription = subscribe(
      topic, rclcpp::SensorDataQoS(),
      [state](std::shared_ptr<const void>, const MessageTypeSupport &) {
        // The time is taken before the lock, so waiting for the mutex does not distort the arrival
        // time.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->count == 0) {
          state->first = now;
        }
        state->last = now;
        ++state->count;
      });
    sleep_while_ok(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds)));
    // Gives up this function's hold on the subscription before the result is computed. A callback
    // already under way is still covered by the lock taken next and by its own share of the state.
    subscription.reset();
    std::lock_guard<std::mutex> lock(state->mutex);
    const double span = std::chrono::duration<double>(state->last - state->first).count();
    // A rate needs two messages with time between them. This also keeps count - 1 from wrapping
    // around at 0 and avoids a division by zero.
    if (state->count < 2 || span <= 0.0) {
      print_out("no new messages");
      return;
    }
    char buf[64];
    // Between n messages lie n - 1 intervals: 11 messages with 2 seconds between the first and the
    // last give 10 / 2, printed as 5.00. The span runs between messages, so silence before the
    // first or after the last is not counted.
    std::snprintf(buf, sizeof(buf), "average rate: %.2f", (state->count - 1) / span);
    print_out(buf);
  }

  std::shared_ptr<rclcpp::Executor> executor_;
  rclcpp::Node::SharedPtr manager_;
  rclcpp::Node::SharedPtr cli_node_;
  std::thread spin_thread_;
  std::mutex spin_mutex_;
  std::condition_variable spin_ended_condition_;
  bool spin_ended_ = false;  // the spin thread has left Executor::spin()
  // Loaders outlive the components created from their libraries (declared before them, so
  // destroyed after them).
  std::map<std::string, std::unique_ptr<class_loader::ClassLoader>> loaders_;
  std::map<uint64_t, Component> components_;
  // Incremented before use, so the first id is 1.
  uint64_t unique_id_ = 0;
};

}  // namespace

// Parses the arguments, opens the script and initialises rclcpp, then feeds lines to the container
// until quit, shutdown or the end of input. Argument, script and initialisation errors return 2; a
// failing command is only printed and leaves the exit code at 0.
int main(int argc, char * argv[])
{
  bool multi_threaded = false;
  std::string script;
  // ROS arguments are stripped here so that they are not mistaken for a script name;
  // rclcpp::init() below still receives the full list. Index 0 is the program name, hence the loop
  // from 1.
  const auto non_ros_arguments = rclcpp::remove_ros_arguments(argc, argv);
  for (size_t i = 1; i < non_ros_arguments.size(); ++i) {
    const std::string & arg = non_ros_arguments[i];
    if (arg == "--multi-threaded") {
      multi_threaded = true;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << "usage: component_container [--multi-threaded] [SCRIPT] [--ros-args ...]\n"
        "Reads commands (load, unload, list, param set/get, topic echo/hz/snapshot, sleep, "
        "quit)\n"
        "one a line from SCRIPT, or from standard input without one." << std::endl;
      return 0;
    } else if (script.empty() && arg[0] != '-') {
      script = arg;
    } else {
      std::cerr << "component_container: unknown argument '" << arg << "'" << std::endl;
      return 2;
    }
  }
  int input_fd = STDIN_FILENO;
  if (!script.empty()) {
    // O_CLOEXEC keeps the script's descriptor from leaking into programs that a component might
    // start.
    input_fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (input_fd < 0) {
      std::cerr << "component_container: cannot read script '" << script << "'" << std::endl;
      return 2;
    }
  }
  LineReader input(input_fd);

  try {
    rclcpp::init(argc, argv);
  } catch (const std::exception & ex) {
    std::cerr << "component_container: " << ex.what() << std::endl;
    return 2;
  }
  {
    // The inner scope destroys the container before rclcpp::shutdown() is called, so its nodes and
    // executor are gone while the context still exists, unless a signal has already shut it down.
    Container container(multi_threaded);
    bool quit = false;
    std::string line;
    while (!quit && rclcpp::ok() && input.next(line)) {
      // Leading blanks are dropped before the test, so an indented # is a comment too. Listing \r
      // makes the blank lines of a file with Windows line ends count as empty.
      const auto first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') {
        continue;
      }
      try {
        // An exception leaves quit unchanged at false, so a script goes on with its next line
        // after a failed command.
        quit = !container.run(line.substr(first));
      } catch (const std::exception & ex) {
        print_err(ex.what());
      }
    }
    // End of input keeps the components running until SIGINT (or SIGTERM).
    while (!quit && rclcpp::ok()) {
      sleep_while_ok(std::chrono::seconds(1));
    }
    container.shutdown();
  }
  // Standard input was not opened here, so it is left open.
  if (input_fd != STDIN_FILENO) {
    ::close(input_fd);
  }
  rclcpp::shutdown();
  return 0;
}
