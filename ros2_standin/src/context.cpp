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

// Contexts, init/shutdown/ok, the SIGINT handler and logging set-up.

#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rclcpp/context.hpp"
#include "rclcpp/contexts/default_context.hpp"
#include "rclcpp/detail/standin_arguments.hpp"
#include "rclcpp/detail/standin_topics.hpp"
#include "rclcpp/detail/standin_wait.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/logger.hpp"
#include "rclcpp/utilities.hpp"
#include "rcutils/logging.h"
#include "rcutils/logging_macros.h"

namespace rclcpp
{

namespace
{

// Serialises console output of all threads, as the client library's logging handler does.
std::recursive_mutex & logging_mutex()
{
  // Built on first use, so logging from a static initialiser finds it ready. It is recursive
  // because a thread that holds it, as init does while it sets levels, may log and so enter
  // locked_console_output_handler again.
  static std::recursive_mutex mutex;
  return mutex;
}

void locked_console_output_handler(
  const rcutils_log_location_t * location, int severity, const char * name,
  rcutils_time_point_value_t timestamp, const char * format, va_list * args)
{
  std::lock_guard<std::recursive_mutex> guard(logging_mutex());
  rcutils_logging_console_output_handler(location, severity, name, timestamp, format, args);
}

// Runs the rcutils set-up once per process, however many contexts or loggers ask for it. A failure
// is not reported: the error state is cleared, and call_once counts the attempt as done.
void initialize_logging()
{
  static std::once_flag once;
  std::call_once(
    once, []() {
      std::lock_guard<std::recursive_mutex> guard(logging_mutex());
      if (rcutils_logging_initialize() != RCUTILS_RET_OK) {
        rcutils_reset_error();
      }
    });
}

std::mutex g_contexts_mutex;
// Initialised contexts, for the signal thread to shut down. Weak entries leave the lifetime with
// the callers, and init prunes expired ones.
std::vector<std::weak_ptr<Context>> g_contexts;

}  // namespace

// ---------------------------------------------------------------------------- Context

Context::Context()
: topic_registry_(std::make_unique<detail::TopicRegistry>())
{
  initialize_logging();
}

Context::~Context()
{
  // A context still valid when it goes away is shut down (callbacks run, waiters woken).
  if (is_valid()) {
    shutdown("context destructor was called while still not shutdown");
  }
}

// Makes the context valid and stores its options and arguments. It can be called again after
// shutdown but throws while the context is valid. Shutdown callbacks registered earlier are kept
// and run again at the next shutdown.
void
Context::init(int argc, char const * const argv[], const rclcpp::InitOptions & init_options)
{
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    if (argv != nullptr && argv[i] != nullptr) {
      arguments.emplace_back(argv[i]);
    }
  }
  // Validate before changing anything: malformed or unknown ROS arguments fail init.
  const auto parsed = detail::parse_ros_arguments(arguments);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (valid_) {
      throw rclcpp::ContextAlreadyInitialized();
    }
    valid_ = true;
    init_options_ = init_options;
    shutdown_reason_.clear();
    global_arguments_ = arguments;
  }
  if (init_options.auto_initialize_logging()) {
    initialize_logging();
    std::lock_guard<std::recursive_mutex> guard(logging_mutex());
    rcutils_logging_set_output_handler(&locked_console_output_handler);
    for (const auto & rule : parsed.log_levels) {
      // A rule without a logger name sets the default level; a named one sets just that logger. A
      // failed named rule is dropped and the rest still apply.
      if (rule.logger.empty()) {
        rcutils_logging_set_default_logger_level(rule.level);
      } else {
        if (rcutils_logging_set_logger_level(rule.logger.c_str(), rule.level) != RCUTILS_RET_OK) {
          rcutils_reset_error();
        }
      }
    }
  }
  std::lock_guard<std::mutex> lock(g_contexts_mutex);
  g_contexts.erase(
    std::remove_if(
      g_contexts.begin(), g_contexts.end(),
      [](const std::weak_ptr<Context> & c) {return c.expired();}),
    g_contexts.end());
  g_contexts.push_back(weak_from_this());
}

bool
Context::is_valid() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

const rclcpp::InitOptions &
Context::get_init_options() const
{
  return init_options_;
}

rclcpp::InitOptions
Context::get_init_options()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return init_options_;
}

size_t
Context::get_domain_id() const
{
  return 0;
}

std::string
Context::shutdown_reason() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdown_reason_;
}

// Only the call that turns valid_ from true to false does the work. Later or concurrent calls
// return false at once, perhaps before the first has finished its callbacks, which run in the
// order they were registered.
bool
Context::shutdown(const std::string & reason)
{
  std::vector<OnShutdownCallback> callbacks;
  std::vector<std::weak_ptr<detail::WaitState>> wait_states;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) {
      return false;
    }
    valid_ = false;
    shutdown_reason_ = reason;
    // Work on copies, since the callbacks run with mutex_ released: they may call is_valid,
    // shutdown_reason or on_shutdown, which lock it. A callback added meanwhile is not run by this
    // shutdown.
    callbacks = on_shutdown_callbacks_;
    wait_states = wait_states_;
  }
  for (auto & callback : callbacks) {
    callback();
  }
  // valid_ is already false here, so an executor woken from its wait sees ok() fail and leaves its
  // loop. Wait states of destroyed executors fail to lock and are passed over.
  for (auto & weak_wait_state : wait_states) {
    if (auto wait_state = weak_wait_state.lock()) {
      wait_state->notify();
    }
  }
  interrupt_all_sleep_for();
  return true;
}

Context::OnShutdownCallback
Context::on_shutdown(OnShutdownCallback callback)
{
  std::lock_guard<std::mutex> lock(mutex_);
  on_shutdown_callbacks_.push_back(callback);
  return callback;
}

std::vector<Context::OnShutdownCallback>
Context::get_on_shutdown_callbacks() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return on_shutdown_callbacks_;
}

// Sleepers compare a counter instead of sharing a flag, so one increment wakes them all and
// nothing needs resetting. A sleeper that starts at generation 4 ends early and returns false once
// shutdown makes it 5.
bool
Context::sleep_for(const std::chrono::nanoseconds & nanoseconds)
{
  // This lock is still held when is_valid takes mutex_ at the end, so the order is
  // interrupt_mutex_, then mutex_. Shutdown keeps to it by releasing mutex_ before it interrupts
  // the sleepers.
  std::unique_lock<std::mutex> lock(interrupt_mutex_);
  const uint64_t generation = interrupt_generation_;
  const auto deadline = std::chrono::steady_clock::now() + nanoseconds;
  interrupt_condition_variable_.wait_until(
    lock, deadline, [this, generation]() {return interrupt_generation_ != generation;});
  // Return true if the full time passed without interruption and the context is still valid.
  return interrupt_generation_ == generation && is_valid();
}

void
Context::interrupt_all_sleep_for()
{
  {
    // Counting up under the mutex closes the gap between a sleeper's test of the predicate and its
    // wait; without it the notification could fall in between and be lost.
    std::lock_guard<std::mutex> lock(interrupt_mutex_);
    ++interrupt_generation_;
  }
  interrupt_condition_variable_.notify_all();
}

std::vector<std::string>
Context::standin_global_arguments() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return global_arguments_;
}

detail::TopicRegistry &
Context::standin_topic_registry()
{
  return *topic_registry_;
}

// Each executor registers its wait state here so that shutdown can wake it. The entries are weak,
// so the context does not keep them alive, and expired ones are cleared at each registration to
// keep the list from growing.
void
Context::standin_register_wait_state(const std::shared_ptr<detail::WaitState> & wait_state)
{
  std::lock_guard<std::mutex> lock(mutex_);
  wait_states_.erase(
    std::remove_if(
      wait_states_.begin(), wait_states_.end(),
      [](const std::weak_ptr<detail::WaitState> & w) {return w.expired();}),
    wait_states_.end());
  wait_states_.push_back(wait_state);
}

namespace contexts
{

DefaultContext::DefaultContext() {}

DefaultContext::SharedPtr
get_global_default_context()
{
  static DefaultContext::SharedPtr default_context = DefaultContext::make_shared();
  return default_context;
}

}  // namespace contexts

// ---------------------------------------------------------------------------- signals

namespace
{

/// Shuts the contexts down on SIGINT/SIGTERM. The signal handler only posts a semaphore;
/// a thread of its own does the work, which is not async-signal-safe.
class SignalHandler
{
public:
  static SignalHandler & get()
  {
    static SignalHandler handler;
    return handler;
  }

  ~SignalHandler()
  {
    uninstall();
  }

  // Returns false if handlers are already in place, leaving the first choice of options. None
  // starts no thread and leaves installed_ false, so a later call with another option can still
  // install.
  bool install(SignalHandlerOptions options)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (installed_) {
      return false;
    }
    if (options == SignalHandlerOptions::None) {
      options_ = options;
      return true;
    }
    // The semaphore and the thread come before sigaction, so that the handlers are connected only
    // once there is something to post to and a thread to take it.
    sem_init(&semaphore_, 0, 0);
    running_.store(true);
    thread_ = std::thread([this]() {deferred_signal_handler();});
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &SignalHandler::on_signal;
    sigemptyset(&action.sa_mask);
    if (options == SignalHandlerOptions::All || options == SignalHandlerOptions::SigInt) {
      sigaction(SIGINT, &action, &old_sigint_);
    }
    if (options == SignalHandlerOptions::All || options == SignalHandlerOptions::SigTerm) {
      sigaction(SIGTERM, &action, &old_sigterm_);
    }
    options_ = options;
    installed_ = true;
    instance_.store(this);
    return true;
  }

  bool uninstall()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!installed_) {
      return false;
    }
    if (options_ == SignalHandlerOptions::All || options_ == SignalHandlerOptions::SigInt) {
      sigaction(SIGINT, &old_sigint_, nullptr);
    }
    if (options_ == SignalHandlerOptions::All || options_ == SignalHandlerOptions::SigTerm) {
      sigaction(SIGTERM, &old_sigterm_, nullptr);
    }
    instance_.store(nullptr);
    // running_ is cleared before the post, so the thread, once woken, sees false and returns. A
    // signal posted but not yet handled is dropped by the same test.
    running_.store(false);
    sem_post(&semaphore_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
      thread_.join();
    } else if (thread_.joinable()) {
      thread_.detach();
    }
    sem_destroy(&semaphore_);
    installed_ = false;
    return true;
  }

  bool installed()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return installed_;
  }

  SignalHandlerOptions options()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
  }

private:
  // Runs in signal context, so it keeps to atomics and sem_post, which is async-signal-safe; no
  // lock, allocation or logging may be added here.
  static void on_signal(int signal_value)
  {
    SignalHandler * handler = instance_.load();
    if (handler != nullptr) {
      handler->signal_value_.store(signal_value);
      sem_post(&handler->semaphore_);
    }
  }

  void deferred_signal_handler()
  {
    while (true) {
      // sem_wait also returns non-zero when a signal interrupts it, so it is simply tried again.
      while (sem_wait(&semaphore_) != 0) {
      }
      if (!running_.load()) {
        return;
      }
      // signal_value_ holds just the latest signal. With SIGINT and SIGTERM in quick succession
      // the semaphore counts 2 and the loop runs twice, but both lines may show the second number.
      RCUTILS_LOG_INFO_NAMED("rclcpp", "signal_handler(signum=%d)", signal_value_.load());
      std::vector<std::shared_ptr<Context>> contexts;
      {
        // Collect strong references under the lock and shut down after releasing it: shutdown runs
        // user callbacks, which may call init on another context and lock g_contexts_mutex again.
        std::lock_guard<std::mutex> lock(g_contexts_mutex);
        for (auto & weak_context : g_contexts) {
          if (auto context = weak_context.lock()) {
            contexts.push_back(context);
          }
        }
      }
      for (auto & context : contexts) {
        if (context->get_init_options().shutdown_on_signal) {
          context->shutdown("signal handler");
        }
      }
    }
  }

  std::mutex mutex_;
  bool installed_ = false;
  SignalHandlerOptions options_ = SignalHandlerOptions::None;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<int> signal_value_{0};
  sem_t semaphore_;
  struct sigaction old_sigint_;
  struct sigaction old_sigterm_;
  static std::atomic<SignalHandler *> instance_;
};

std::atomic<SignalHandler *> SignalHandler::instance_{nullptr};

}  // namespace

// ---------------------------------------------------------------------------- utilities

void
init(
  int argc, char const * const argv[], const InitOptions & init_options,
  SignalHandlerOptions signal_handler_options)
{
  contexts::get_global_default_context()->init(argc, argv, init_options);
  install_signal_handlers(signal_handler_options);
}

bool
install_signal_handlers(SignalHandlerOptions signal_handler_options)
{
  return SignalHandler::get().install(signal_handler_options);
}

bool
signal_handlers_installed()
{
  return SignalHandler::get().installed();
}

SignalHandlerOptions
get_current_signal_handler_options()
{
  return SignalHandler::get().options();
}

bool
uninstall_signal_handlers()
{
  return SignalHandler::get().uninstall();
}

// Drops each section from --ros-args to a closing -- or to the end. For prog --ros-args -r a:=b --
// x the result is prog, x. A -- outside such a section is kept.
std::vector<std::string>
remove_ros_arguments(int argc, char const * const argv[])
{
  std::vector<std::string> result;
  bool in_ros_args = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ros-args") {
      in_ros_args = true;
    } else if (in_ros_args && arg == "--") {
      in_ros_args = false;
    } else if (!in_ros_args) {
      result.push_back(arg);
    }
  }
  return result;
}

bool
ok(Context::SharedPtr context)
{
  if (nullptr == context) {
    context = contexts::get_global_default_context();
  }
  return context->is_valid();
}

// Returns what the context returns, so false if it was already shut down. Handlers are removed
// only for the default context, even when it was already shut down, and stay for others.
bool
shutdown(Context::SharedPtr context, const std::string & reason)
{
  auto default_context = contexts::get_global_default_context();
  if (nullptr == context) {
    context = default_context;
  }
  bool ret = context->shutdown(reason);
  if (context == default_context) {
    uninstall_signal_handlers();
  }
  return ret;
}

void
on_shutdown(std::function<void()> callback, Context::SharedPtr context)
{
  if (nullptr == context) {
    context = contexts::get_global_default_context();
  }
  context->on_shutdown(callback);
}

bool
sleep_for(const std::chrono::nanoseconds & nanoseconds, Context::SharedPtr context)
{
  if (nullptr == context) {
    context = contexts::get_global_default_context();
  }
  return context->sleep_for(nanoseconds);
}

const char *
get_c_string(const char * string_in)
{
  return string_in;
}

const char *
get_c_string(const std::string & string_in)
{
  return string_in.c_str();
}

// ---------------------------------------------------------------------------- logging

Logger
get_logger(const std::string & name)
{
  initialize_logging();
  return rclcpp::Logger(name);
}

void
Logger::set_level(Level level)
{
  initialize_logging();
  if (!name_) {
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(logging_mutex());
  if (rcutils_logging_set_logger_level(name_->c_str(), static_cast<int>(level)) !=
    RCUTILS_RET_OK)
  {
    // Copy the message first, since the reset clears the error state it comes from.
    const std::string message = rcutils_get_error_string().str;
    rcutils_reset_error();
    throw rclcpp::exceptions::RCLError("failed to set logger level: " + message);
  }
}

}  // namespace rclcpp
