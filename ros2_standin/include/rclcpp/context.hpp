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

// rclcpp::Context: the state shared by everything created from one rclcpp::init().

#ifndef RCLCPP__CONTEXT_HPP_
#define RCLCPP__CONTEXT_HPP_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "rclcpp/init_options.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

namespace detail
{
class TopicRegistry;
class WaitState;
}  // namespace detail

/// Thrown when init is called on an already initialized context.
class ContextAlreadyInitialized : public std::runtime_error
{
public:
  ContextAlreadyInitialized()
  : std::runtime_error("context is already initialized") {}
};

/// Context which encapsulates shared state between nodes and other similar entities.
class Context : public std::enable_shared_from_this<Context>
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(Context)

  RCLCPP_PUBLIC
  Context();

  RCLCPP_PUBLIC
  virtual
  ~Context();

  /// Initialize the context, and the underlying elements like the rcl context.
  /** \throws ContextAlreadyInitialized if called while the context is valid */
  RCLCPP_PUBLIC
  virtual
  void
  init(
    int argc,
    char const * const argv[],
    const rclcpp::InitOptions & init_options = rclcpp::InitOptions());

  /// Return true if the context is valid, otherwise false.
  RCLCPP_PUBLIC
  bool
  is_valid() const;

  /// Return the init options used during init.
  RCLCPP_PUBLIC
  const rclcpp::InitOptions &
  get_init_options() const;

  /// Return a copy of the init options used during init.
  RCLCPP_PUBLIC
  rclcpp::InitOptions
  get_init_options();

  /// Return the domain id (always 0: transport is in-process).
  RCLCPP_PUBLIC
  size_t
  get_domain_id() const;

  /// Return the shutdown reason, or empty string if not shutdown.
  RCLCPP_PUBLIC
  std::string
  shutdown_reason() const;

  /// Shutdown the context, making it uninitialized and therefore invalid for derived entities.
  RCLCPP_PUBLIC
  virtual
  bool
  shutdown(const std::string & reason);

  using OnShutdownCallback = std::function<void ()>;

  /// Add a on_shutdown callback to be called when shutdown is called for this context.
  RCLCPP_PUBLIC
  virtual
  OnShutdownCallback
  on_shutdown(OnShutdownCallback callback);

  /// Return the shutdown callbacks.
  RCLCPP_PUBLIC
  std::vector<OnShutdownCallback>
  get_on_shutdown_callbacks() const;

  /// Sleep for a given period of time or until shutdown() is called.
  /** \return true if the full duration was slept, false if it was interrupted */
  RCLCPP_PUBLIC
  bool
  sleep_for(const std::chrono::nanoseconds & nanoseconds);

  /// Interrupt any blocking sleep_for calls, causing them to return immediately and return true.
  RCLCPP_PUBLIC
  virtual
  void
  interrupt_all_sleep_for();

  /// The ROS arguments given to init() (the part after --ros-args). Stand-in internal.
  RCLCPP_PUBLIC
  std::vector<std::string>
  standin_global_arguments() const;

  /// The in-process topic registry of this context. Stand-in internal.
  RCLCPP_PUBLIC
  detail::TopicRegistry &
  standin_topic_registry();

  /// Registers an executor's wait state, woken on shutdown. Stand-in internal.
  RCLCPP_PUBLIC
  void
  standin_register_wait_state(const std::shared_ptr<detail::WaitState> & wait_state);

protected:
  RCLCPP_DISABLE_COPY(Context)

private:
  mutable std::mutex mutex_;
  bool valid_ = false;
  rclcpp::InitOptions init_options_;
  std::string shutdown_reason_;
  std::vector<std::string> global_arguments_;
  std::vector<OnShutdownCallback> on_shutdown_callbacks_;
  std::vector<std::weak_ptr<detail::WaitState>> wait_states_;
  std::unique_ptr<detail::TopicRegistry> topic_registry_;

  std::mutex interrupt_mutex_;
  std::condition_variable interrupt_condition_variable_;
  uint64_t interrupt_generation_ = 0;
};

}  // namespace rclcpp

#endif  // RCLCPP__CONTEXT_HPP_
