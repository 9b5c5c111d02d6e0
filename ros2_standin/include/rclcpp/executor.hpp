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

// rclcpp::Executor: runs the callbacks of the nodes added to it.

#ifndef RCLCPP__EXECUTOR_HPP_
#define RCLCPP__EXECUTOR_HPP_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rclcpp/callback_group.hpp"
#include "rclcpp/context.hpp"
#include "rclcpp/detail/standin_wait.hpp"
#include "rclcpp/executor_options.hpp"
#include "rclcpp/future_return_code.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"
#include "rclcpp/utilities.hpp"
#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

class Node;

/// One unit of work picked by an executor (stand-in internal).
struct AnyExecutable
{
  std::function<void()> work;
  std::shared_ptr<void> entity;
  rclcpp::CallbackGroup::SharedPtr callback_group;
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_base;
};

/// Coordinate the order and timing of available communication tasks.
/**
 * Waiting is event driven: a new message, a timer expiry, a freed callback group, cancel()
 * or shutdown wake the executor at once.
 */
class Executor
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(Executor)

  RCLCPP_PUBLIC
  explicit Executor(const rclcpp::ExecutorOptions & options = rclcpp::ExecutorOptions());

  /// Default destructor: removes every node still added.
  RCLCPP_PUBLIC
  virtual ~Executor();

  /// Do work periodically as it becomes available to us. Blocking call, may block indefinitely.
  RCLCPP_PUBLIC
  virtual void
  spin() = 0;

  /// Add a node to the executor.
  /** \throws std::runtime_error if the node was already added to an executor */
  RCLCPP_PUBLIC
  virtual void
  add_node(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify = true);

  /// Convenience function which takes Node and forwards NodeBaseInterface.
  RCLCPP_PUBLIC
  virtual void
  add_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify = true);

  /// Remove a node from the executor.
  /**
   * Once it returns, no callback of the node runs on this executor any more (it waits for a
   * running one to finish, unless called from that callback).
   */
  RCLCPP_PUBLIC
  virtual void
  remove_node(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify = true);

  /// Convenience function which takes Node and forwards NodeBaseInterface.
  RCLCPP_PUBLIC
  virtual void
  remove_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify = true);

  /// Add a node to executor, execute the next available unit of work, and remove the node.
  template<typename RepT = int64_t, typename T = std::milli>
  void
  spin_node_once(
    rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node,
    std::chrono::duration<RepT, T> timeout = std::chrono::duration<RepT, T>(-1))
  {
    this->add_node(node, false);
    spin_once(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
    this->remove_node(node, false);
  }

  /// Add a node, complete all immediately available work, and remove the node.
  RCLCPP_PUBLIC
  void
  spin_node_some(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node);

  /// Add a node, complete all immediately available work, and remove the node.
  RCLCPP_PUBLIC
  void
  spin_node_some(std::shared_ptr<rclcpp::Node> node);

  /// Collect work once and execute all available work, optionally within a duration.
  /**
   * \param[in] max_duration The maximum amount of time to spend executing work, or 0 for no
   *   limit.
   */
  RCLCPP_PUBLIC
  virtual void
  spin_some(std::chrono::nanoseconds max_duration = std::chrono::nanoseconds(0));

  /// Execute all available work until there is none or max_duration has passed.
  RCLCPP_PUBLIC
  virtual void
  spin_all(std::chrono::nanoseconds max_duration);

  /// Wait up to timeout (forever if negative) for one unit of work and execute it.
  RCLCPP_PUBLIC
  virtual void
  spin_once(std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1));

  /// Spin (blocking) until the future is complete, it times out waiting, or rclcpp is interrupted.
  template<typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
  FutureReturnCode
  spin_until_future_complete(
    const FutureT & future,
    std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1))
  {
    std::future_status status = future.wait_for(std::chrono::seconds(0));
    if (status == std::future_status::ready) {
      return FutureReturnCode::SUCCESS;
    }
    auto end_time = std::chrono::steady_clock::now();
    std::chrono::nanoseconds timeout_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      timeout);
    if (timeout_ns > std::chrono::nanoseconds::zero()) {
      end_time += timeout_ns;
    }
    std::chrono::nanoseconds timeout_left = timeout_ns;
    if (spinning.exchange(true)) {
      throw std::runtime_error("spin_until_future_complete() called while already spinning");
    }
    struct Reset
    {
      std::atomic_bool & flag;
      ~Reset() {flag.store(false);}
    } reset{spinning};
    // The future does not wake the executor: work is waited for in short slices.
    const std::chrono::nanoseconds slice = std::chrono::milliseconds(10);
    while (rclcpp::ok(this->context_) && spinning.load()) {
      std::chrono::nanoseconds wait = timeout_left < std::chrono::nanoseconds::zero() ?
        slice : std::min(slice, timeout_left);
      spin_once_impl(wait);
      status = future.wait_for(std::chrono::seconds(0));
      if (status == std::future_status::ready) {
        return FutureReturnCode::SUCCESS;
      }
      if (timeout_ns < std::chrono::nanoseconds::zero()) {
        continue;
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= end_time) {
        return FutureReturnCode::TIMEOUT;
      }
      timeout_left = std::chrono::duration_cast<std::chrono::nanoseconds>(end_time - now);
    }
    return FutureReturnCode::INTERRUPTED;
  }

  /// Cancel any running spin* function, causing it to return.
  RCLCPP_PUBLIC
  void
  cancel();

  /// Returns true if the executor is currently spinning.
  RCLCPP_PUBLIC
  bool
  is_spinning();

protected:
  /// Picks the next ready unit of work, waiting up to timeout (forever if negative).
  RCLCPP_PUBLIC
  bool
  get_next_executable(AnyExecutable & any_executable, std::chrono::nanoseconds timeout);

  /// Runs the unit of work and frees its callback group.
  RCLCPP_PUBLIC
  void
  execute_any_executable(AnyExecutable & any_exec);

  RCLCPP_PUBLIC
  void
  spin_once_impl(std::chrono::nanoseconds timeout);

  /// Spinning state, used to prevent multi threaded calls to spin and to cancel blocking spins.
  std::atomic_bool spinning;

  rclcpp::Context::SharedPtr context_;

  std::shared_ptr<detail::WaitState> wait_state_;

private:
  RCLCPP_DISABLE_COPY(Executor)

  bool
  take_ready(
    AnyExecutable & any_executable, std::chrono::steady_clock::time_point & deadline,
    std::vector<const void *> * taken_before);

  bool
  get_next_executable_impl(
    AnyExecutable & any_executable, std::chrono::nanoseconds timeout,
    std::vector<const void *> * taken_before);

  std::vector<rclcpp::node_interfaces::NodeBaseInterface::WeakPtr> weak_nodes_;

  bool
  release_served();

  // Entities taken and not yet released (guarded by the wait state's mutex), with their
  // callback groups. A scan skips them; they are released when a scan finds nothing else to
  // take and their group is free. So one entity always ready (a queue the executor never
  // catches up with, a timer whose callback outlasts its period) cannot starve the others of
  // its group or of later groups: as in rclcpp, what one wait found is served before the
  // next wait.
  std::vector<std::pair<const void *, rclcpp::CallbackGroup::WeakPtr>> served_;
};

}  // namespace rclcpp

#endif  // RCLCPP__EXECUTOR_HPP_
