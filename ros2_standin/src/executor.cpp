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

// Executors: event-driven selection of ready callbacks, callback-group exclusion.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rclcpp/executor.hpp"
#include "rclcpp/executors.hpp"
#include "rclcpp/node.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/timer.hpp"

namespace rclcpp
{

namespace
{

// Nodes whose callbacks the current thread is running (innermost last).
thread_local std::vector<const node_interfaces::NodeBaseInterface *> t_running_nodes;

// Claims the flag for the length of one spin call. If the constructor throws, the destructor does
// not run, so a rejected nested call leaves the flag of the spin already in progress set. Once the
// claim succeeds, the flag is cleared on every way out, exceptions included.
struct SpinningGuard
{
  explicit SpinningGuard(std::atomic_bool & flag, const char * what)
  : flag_(flag)
  {
    // exchange tests and sets in one atomic step, so of two threads that start spinning together
    // exactly one sees false and proceeds.
    if (flag_.exchange(true)) {
      throw std::runtime_error(std::string(what) + "() called while already spinning");
    }
  }
  ~SpinningGuard() {flag_.store(false);}
  std::atomic_bool & flag_;
};

}  // namespace

// The wait state is held by shared pointer because it is also handed to the context here and to
// the notifier of each node in add_node.
Executor::Executor(const rclcpp::ExecutorOptions & options)
: spinning(false), context_(options.context),
  wait_state_(std::make_shared<detail::WaitState>())
{
  context_->standin_register_wait_state(wait_state_);
}

// Nodes that are still alive are locked into a local list under the mutex, then detached after it
// is released. The list keeps them alive for the second loop; expired nodes need no detaching.
Executor::~Executor()
{
  std::vector<node_interfaces::NodeBaseInterface::SharedPtr> nodes;
  {
    std::lock_guard<std::mutex> lock(wait_state_->mutex);
    for (auto & weak_node : weak_nodes_) {
      if (auto node = weak_node.lock()) {
        nodes.push_back(node);
      }
    }
    weak_nodes_.clear();
  }
  for (auto & node : nodes) {
    node->standin_notifier()->set(nullptr);
    // Without this the node could never join another executor, since add_node throws when it finds
    // the flag already true.
    node->get_associated_with_executor_atomic().store(false);
  }
}

void
Executor::add_node(node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify)
{
  // The flag belongs to the node, not to this executor, so it also rejects a node held by a
  // different executor. The throw comes before the list or the notifier is touched.
  if (node_ptr->get_associated_with_executor_atomic().exchange(true)) {
    throw std::runtime_error(
            std::string("Node '") + node_ptr->get_fully_qualified_name() +
            "' has already been added to an executor.");
  }
  {
    std::lock_guard<std::mutex> lock(wait_state_->mutex);
    weak_nodes_.push_back(node_ptr);
  }
  node_ptr->standin_notifier()->set(wait_state_);
  (void)notify;
  // Wakes a waiting thread whatever the notify argument says, so that it scans again with the new
  // node in the list.
  wait_state_->notify();
}

void
Executor::add_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify)
{
  this->add_node(node_ptr->get_node_base_interface(), notify);
}

// The order matters: the node first leaves the list under the mutex, so no further callback of it
// can be selected, and only then does the call wait for callbacks already begun. Throws if the
// node is not in this executor's list.
void
Executor::remove_node(node_interfaces::NodeBaseInterface::SharedPtr node_ptr, bool notify)
{
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(wait_state_->mutex);
    for (auto it = weak_nodes_.begin(); it != weak_nodes_.end(); ) {
      auto node = it->lock();
      // Expired entries are swept out on the way, but they do not count as finding the requested
      // node.
      if (!node || node == node_ptr) {
        found = found || node == node_ptr;
        it = weak_nodes_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!found) {
    throw std::runtime_error("Node needs to be associated with this executor.");
  }
  node_ptr->standin_notifier()->set(nullptr);
  node_ptr->get_associated_with_executor_atomic().store(false);
  // A callback may remove its own node, and waiting for that callback to end would then block
  // forever. The whole stack is searched, not just its last entry, because a callback can spin
  // another executor and nest further callbacks on this thread.
  const bool this_thread_runs_one = std::find(
    t_running_nodes.begin(), t_running_nodes.end(), node_ptr.get()) != t_running_nodes.end();
  node_ptr->standin_wait_for_callbacks(this_thread_runs_one);
  (void)notify;
  wait_state_->notify();
}

void
Executor::remove_node(std::shared_ptr<rclcpp::Node> node_ptr, bool notify)
{
  this->remove_node(node_ptr->get_node_base_interface(), notify);
}

// Adds the node only for this call, so it throws if the node already belongs to an executor. The
// node is removed on both the normal and the throwing path.
void
Executor::spin_node_some(node_interfaces::NodeBaseInterface::SharedPtr node)
{
  this->add_node(node, false);
  try {
    spin_some();
  } catch (...) {
    this->remove_node(node, false);
    throw;
  }
  this->remove_node(node, false);
}

void
Executor::spin_node_some(std::shared_ptr<rclcpp::Node> node)
{
  this->spin_node_some(node->get_node_base_interface());
}

// Runs ready callbacks without waiting. A max_duration of zero or less means no time limit. The
// limit is checked only between callbacks: with a limit of 10 ms and a first callback of 25 ms,
// that callback finishes and the loop then stops.
void
Executor::spin_some(std::chrono::nanoseconds max_duration)
{
  SpinningGuard guard(spinning, "spin_some");
  const auto start = std::chrono::steady_clock::now();
  // Each entity runs at most once: what was ready when spin_some began, not what arrives.
  std::vector<const void *> taken;
  while (rclcpp::ok(context_) && spinning.load()) {
    if (max_duration > std::chrono::nanoseconds(0) &&
      std::chrono::steady_clock::now() - start >= max_duration)
    {
      break;
    }
    AnyExecutable any_exec;
    if (!get_next_executable_impl(any_exec, std::chrono::nanoseconds(0), &taken)) {
      break;
    }
    execute_any_executable(any_exec);
  }
}

// Unlike spin_some, no list of taken entities is passed on, so an entity that becomes ready again
// during the call runs again. With a max_duration of zero the loop ends only when nothing is
// ready, on cancel, or when the context is no longer ok.
void
Executor::spin_all(std::chrono::nanoseconds max_duration)
{
  if (max_duration < std::chrono::nanoseconds(0)) {
    throw std::invalid_argument("max_duration must be greater than or equal to 0");
  }
  SpinningGuard guard(spinning, "spin_all");
  const auto start = std::chrono::steady_clock::now();
  while (rclcpp::ok(context_) && spinning.load()) {
    if (max_duration > std::chrono::nanoseconds(0) &&
      std::chrono::steady_clock::now() - start >= max_duration)
    {
      break;
    }
    AnyExecutable any_exec;
    if (!get_next_executable(any_exec, std::chrono::nanoseconds(0))) {
      break;
    }
    execute_any_executable(any_exec);
  }
}

// Runs at most one callback. A negative timeout waits without limit, and zero only polls.
void
Executor::spin_once(std::chrono::nanoseconds timeout)
{
  SpinningGuard guard(spinning, "spin_once");
  spin_once_impl(timeout);
}

void
Executor::spin_once_impl(std::chrono::nanoseconds timeout)
{
  AnyExecutable any_exec;
  if (get_next_executable(any_exec, timeout)) {
    execute_any_executable(any_exec);
  }
}

// The flag is cleared before the wake-up, so a thread that wakes sees false and returns. A
// callback already running is not interrupted.
void
Executor::cancel()
{
  spinning.store(false);
  wait_state_->notify();
}

bool
Executor::is_spinning()
{
  return spinning;
}

// Claims one ready piece of work and fills any_executable, or returns false with deadline lowered
// to the earliest next timer call it met. The caller must hold the wait state's mutex, which
// guards weak_nodes_ and served_ and makes selecting and claiming a single step between threads.
bool
Executor::take_ready(
  AnyExecutable & any_executable, std::chrono::steady_clock::time_point & deadline,
  std::vector<const void *> * taken_before)
{
  std::vector<node_interfaces::NodeBaseInterface::SharedPtr> nodes;
  for (auto it = weak_nodes_.begin(); it != weak_nodes_.end(); ) {
    if (auto node = it->lock()) {
      nodes.push_back(node);
      ++it;
    } else {
      it = weak_nodes_.erase(it);
    }
  }
  // Entities in served_ have had their turn in this round and are passed over until release_served
  // drops them. This keeps a timer that is always ready from starving the subscriptions and task
  // queues scanned after it.
  auto skip = [this, taken_before](const void * entity) {
      return std::any_of(
        served_.begin(), served_.end(),
        [entity](const auto & served) {return served.first == entity;}) || (
        taken_before != nullptr &&
        std::find(taken_before->begin(), taken_before->end(), entity) != taken_before->end());
    };
  auto take = [&](
    const node_interfaces::NodeBaseInterface::SharedPtr & node,
    const CallbackGroup::SharedPtr & group, std::shared_ptr<void> entity,
    std::function<void()> && work) {
      // Closing the group while the mutex is held stops another thread from taking a second
      // callback of it. It reopens when execute_any_executable finishes.
      if (group->type() == CallbackGroupType::MutuallyExclusive) {
        group->can_be_taken_from().store(false);
      }
      // Counted before the mutex is released, so a remove_node that takes the mutex afterwards
      // also waits for this callback. The matching end call is in execute_any_executable.
      node->standin_callback_begin();
      served_.emplace_back(entity.get(), group);
      if (taken_before != nullptr) {
        taken_before->push_back(entity.get());
      }
      any_executable.work = std::move(work);
      // The shared pointer keeps the timer, subscription or queue alive while its work runs. Its
      // raw address was recorded above, before this move empties the pointer.
      any_executable.entity = std::move(entity);
      any_executable.callback_group = group;
      any_executable.node_base = node;
      return true;
    };
  // Groups that may run a callback now, per node.
  std::vector<std::pair<node_interfaces::NodeBaseInterface::SharedPtr,
    std::vector<CallbackGroup::SharedPtr>>> ready_groups;
  for (auto & node : nodes) {
    std::vector<CallbackGroup::SharedPtr> groups;
    node->for_each_callback_group(
      [&groups](CallbackGroup::SharedPtr group) {
        // A busy mutually exclusive group is left out entirely, so its timers do not affect the
        // deadline either. The wake-up at the end of its callback brings it back into the scan.
        if (group->automatically_add_to_executor_with_node() &&
        (group->type() == CallbackGroupType::Reentrant || group->can_be_taken_from().load()))
        {
          groups.push_back(group);
        }
      });
    ready_groups.emplace_back(node, std::move(groups));
  }
  // Timers first, then subscriptions, then queued tasks (as a wait set is served).
  for (auto & [node, groups] : ready_groups) {
    for (auto & group : groups) {
      for (auto & timer : group->standin_timers()) {
        if (skip(timer.get())) {
          continue;
        }
        // An empty function means the timer is not ready.
        if (auto work = timer->take_work()) {
          return take(node, group, timer, std::move(work));
        }
        // With timers due in 30 ms and 12 ms, the deadline ends up 12 ms ahead.
        deadline = std::min(deadline, timer->standin_next_call_time());
      }
    }
  }
  for (auto & [node, groups] : ready_groups) {
    for (auto & group : groups) {
      for (auto & subscription : group->standin_subscriptions()) {
        if (skip(subscription.get())) {
          continue;
        }
        if (auto work = subscription->take_work()) {
          return take(node, group, subscription, std::move(work));
        }
      }
    }
  }
  for (auto & [node, groups] : ready_groups) {
    for (auto & group : groups) {
      for (auto & task_queue : group->standin_task_queues()) {
        if (skip(task_queue.get())) {
          continue;
        }
        if (auto work = task_queue->take_work()) {
          return take(node, group, task_queue, std::move(work));
        }
      }
    }
  }
  return false;
}

// Starts a new round by forgetting served entities whose group is gone, reentrant or free again.
// Entries of a mutually exclusive group that is still running stay. The result says whether
// anything was dropped, so the caller rescans only when that could change the outcome.
bool
Executor::release_served()
{
  const auto end = std::remove_if(
    served_.begin(), served_.end(), [](const auto & served) {
      const auto group = served.second.lock();
      if (!group || group->type() == CallbackGroupType::Reentrant) {
        return true;
      }
      return group->can_be_taken_from().load();
    });
  // Compared before the erase, which invalidates the iterator.
  const bool released = end != served_.end();
  served_.erase(end, served_.end());
  return released;
}

bool
Executor::get_next_executable(AnyExecutable & any_executable, std::chrono::nanoseconds timeout)
{
  return get_next_executable_impl(any_executable, timeout, nullptr);
}

// Scans, and sleeps when nothing is ready, until work is claimed, the timeout passes or spinning
// stops. The mutex is held throughout except during the sleep itself, so other threads can scan
// meanwhile. False means no work was claimed.
bool
Executor::get_next_executable_impl(
  AnyExecutable & any_executable, std::chrono::nanoseconds timeout,
  std::vector<const void *> * taken_before)
{
  using Clock = std::chrono::steady_clock;
  // A negative timeout maps straight to the largest time point; adding to that value would
  // overflow.
  const auto timeout_deadline = timeout < std::chrono::nanoseconds(0) ?
    Clock::time_point::max() : Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(wait_state_->mutex);
  while (true) {
    if (!rclcpp::ok(context_) || !spinning.load()) {
      return false;
    }
    auto deadline = Clock::time_point::max();
    if (take_ready(any_executable, deadline, taken_before)) {
      return true;
    }
    if (release_served()) {
      continue;  // all else that was ready has been served: scan anew, as a new wait would
    }
    const auto now = Clock::now();
    // Checked after the scan, so a zero timeout still gets a full look at what is ready.
    if (now >= timeout_deadline) {
      return false;
    }
    // With a timeout of 100 ms and a timer due in 40 ms, the thread wakes after 40 ms and the next
    // scan can take the timer.
    const auto wake = std::min(deadline, timeout_deadline);
    // With neither a timer nor a timeout to bound the sleep, only a notification ends it.
    if (wake == Clock::time_point::max()) {
      wait_state_->condition.wait(lock);
    } else {
      wait_state_->condition.wait_until(lock, wake);
    }
  }
}

void
Executor::execute_any_executable(AnyExecutable & any_exec)
{
  if (!any_exec.work) {
    return;
  }
  // Does the clean-up in a destructor so that a callback that throws still reopens its group and
  // is counted as ended.
  struct Finish
  {
    Executor * executor;
    AnyExecutable & any_exec;
    ~Finish()
    {
      t_running_nodes.pop_back();
      if (any_exec.callback_group->type() == CallbackGroupType::MutuallyExclusive) {
        any_exec.callback_group->can_be_taken_from().store(true);
      }
      // The local copy keeps the node usable after node_base is reset. The work and entity are
      // released before the end is reported, so a remove_node waiting on this callback does not
      // return while they are still held here.
      auto node = any_exec.node_base;
      any_exec.work = nullptr;
      any_exec.entity.reset();
      any_exec.callback_group.reset();
      any_exec.node_base.reset();
      node->standin_callback_end();
      // The group may just have become free, so waiting threads must scan again.
      executor->wait_state_->notify();
    }
  };
  // Pushed before Finish exists, because its destructor pops the entry.
  t_running_nodes.push_back(any_exec.node_base.get());
  Finish finish{this, any_exec};
  any_exec.work();
}

namespace executors
{

SingleThreadedExecutor::SingleThreadedExecutor(const rclcpp::ExecutorOptions & options)
: rclcpp::Executor(options) {}

SingleThreadedExecutor::~SingleThreadedExecutor() {}

void
SingleThreadedExecutor::spin()
{
  SpinningGuard guard(spinning, "spin");
  while (rclcpp::ok(this->context_) && spinning.load()) {
    rclcpp::AnyExecutable any_executable;
    // The negative timeout blocks until there is work; false then means a stop, which the loop
    // condition picks up.
    if (get_next_executable(any_executable, std::chrono::nanoseconds(-1))) {
      execute_any_executable(any_executable);
    }
  }
}

MultiThreadedExecutor::MultiThreadedExecutor(
  const rclcpp::ExecutorOptions & options,
  size_t number_of_threads,
  bool yield_before_execute,
  std::chrono::nanoseconds next_exec_timeout)
: rclcpp::Executor(options),
  yield_before_execute_(yield_before_execute),
  next_exec_timeout_(next_exec_timeout)
{
  // Zero selects the hardware thread count, but at least 2. hardware_concurrency may return 0 when
  // the count is unknown, which also gives 2.
  number_of_threads_ = number_of_threads > 0 ?
    number_of_threads :
    std::max(std::thread::hardware_concurrency(), 2U);
}

MultiThreadedExecutor::~MultiThreadedExecutor() {}

// The calling thread serves as the last worker: with 4 threads, three are started with numbers 0
// to 2 and the caller runs as 3.
void
MultiThreadedExecutor::spin()
{
  SpinningGuard guard(spinning, "spin");
  std::vector<std::thread> threads;
  size_t thread_id = 0;
  for (; thread_id < number_of_threads_ - 1; ++thread_id) {
    threads.emplace_back([this, thread_id]() {run(thread_id);});
  }
  try {
    run(thread_id);
  } catch (...) {
    // The workers must be told to stop and then joined before the exception leaves, since
    // destroying a joinable std::thread terminates the program.
    cancel();
    for (auto & thread : threads) {
      thread.join();
    }
    throw;
  }
  for (auto & thread : threads) {
    thread.join();
  }
}

size_t
MultiThreadedExecutor::get_number_of_threads()
{
  return number_of_threads_;
}

void
MultiThreadedExecutor::run(size_t this_thread_number)
{
  (void)this_thread_number;
  while (rclcpp::ok(this->context_) && spinning.load()) {
    rclcpp::AnyExecutable any_exec;
    // False can mean a timeout as well as a stop, so the loop condition decides whether to go on.
    if (!get_next_executable(any_exec, next_exec_timeout_)) {
      continue;
    }
    // The work is already claimed here, so a mutually exclusive group stays closed during the
    // yield.
    if (yield_before_execute_) {
      std::this_thread::yield();
    }
    execute_any_executable(any_exec);
  }
}

}  // namespace executors

void
spin_some(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr)
{
  rclcpp::executors::SingleThreadedExecutor exec;
  exec.spin_node_some(node_ptr);
}

void
spin_some(rclcpp::Node::SharedPtr node_ptr)
{
  rclcpp::spin_some(node_ptr->get_node_base_interface());
}

// Blocks until the context is no longer ok, or until a callback throws. In that case remove_node
// is skipped and the executor's destructor detaches the node.
void
spin(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr)
{
  rclcpp::executors::SingleThreadedExecutor exec;
  exec.add_node(node_ptr);
  exec.spin();
  exec.remove_node(node_ptr);
}

void
spin(rclcpp::Node::SharedPtr node_ptr)
{
  rclcpp::spin(node_ptr->get_node_base_interface());
}

}  // namespace rclcpp
