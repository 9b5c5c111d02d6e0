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

// rclcpp::Node, its base interface, its time source, and rclcpp::NodeOptions.

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/standin_arguments.hpp"
#include "rclcpp/detail/standin_topics.hpp"
#include "rclcpp/exceptions.hpp"
#include "rclcpp/node.hpp"
#include "rclcpp/node_interfaces/node_parameters.hpp"
#include "rosgraph_msgs/msg/clock.hpp"

namespace rclcpp
{

// ---------------------------------------------------------------------------- NodeOptions

NodeOptions::NodeOptions() {}

rclcpp::Context::SharedPtr NodeOptions::context() const {return context_;}
// Stores whatever context it is given, null included. The check is made later, in the Node
// constructor, which throws RCLError for a null or invalid context.
NodeOptions & NodeOptions::context(rclcpp::Context::SharedPtr context)
{
  context_ = context;
  return *this;
}

const std::vector<std::string> & NodeOptions::arguments() const {return arguments_;}
// Keeps the raw argument list without parsing it. The Node constructor runs parse_ros_arguments on
// it, so bad arguments surface there, and a change made after a node is built has no effect on
// that node's names or remaps.
NodeOptions & NodeOptions::arguments(const std::vector<std::string> & arguments)
{
  arguments_ = arguments;
  return *this;
}

// The non-const overload hands out the list itself, so a caller can append to it in place, while
// the setter further down replaces the whole list.
std::vector<rclcpp::Parameter> & NodeOptions::parameter_overrides() {return parameter_overrides_;}
const std::vector<rclcpp::Parameter> & NodeOptions::parameter_overrides() const
{
  return parameter_overrides_;
}
NodeOptions & NodeOptions::parameter_overrides(const std::vector<rclcpp::Parameter> & overrides)
{
  parameter_overrides_ = overrides;
  return *this;
}

// Generates the getter and chainable setter for one by-value option. The name is pasted with a
// trailing underscore to reach the field, so STANDIN_NODE_OPTION(bool, enable_rosout) reads and
// writes enable_rosout_. A new option therefore needs a field and two declarations in the class
// that follow this naming.
#define STANDIN_NODE_OPTION(type, name) \
  type NodeOptions::name() const {return name ## _;} \
  NodeOptions & NodeOptions::name(type value) \
  { \
    name ## _ = value; \
    return *this; \
  }

STANDIN_NODE_OPTION(bool, use_global_arguments)
STANDIN_NODE_OPTION(bool, enable_rosout)
STANDIN_NODE_OPTION(bool, use_intra_process_comms)
STANDIN_NODE_OPTION(bool, enable_topic_statistics)
STANDIN_NODE_OPTION(bool, start_parameter_services)
STANDIN_NODE_OPTION(bool, start_parameter_event_publisher)
STANDIN_NODE_OPTION(bool, use_clock_thread)
STANDIN_NODE_OPTION(bool, allow_undeclared_parameters)
STANDIN_NODE_OPTION(bool, automatically_declare_parameters_from_overrides)

#undef STANDIN_NODE_OPTION

const rclcpp::QoS & NodeOptions::clock_qos() const
{
  return clock_qos_;
}
// The Node constructor passes this QoS to TimeSource, which uses it for the /clock subscription it
// creates when use_sim_time is on.
NodeOptions & NodeOptions::clock_qos(const rclcpp::QoS & clock_qos)
{
  clock_qos_ = clock_qos;
  return *this;
}

const rclcpp::QoS & NodeOptions::parameter_event_qos() const {return parameter_event_qos_;}
NodeOptions & NodeOptions::parameter_event_qos(const rclcpp::QoS & parameter_event_qos)
{
  parameter_event_qos_ = parameter_event_qos;
  return *this;
}

namespace
{

// ---------------------------------------------------------------------------- names

void validate_node_name(const std::string & name)
{
  // The empty case has to be rejected first, because the digit test at the end reads name[0].
  if (name.empty()) {
    throw rclcpp::exceptions::InvalidNodeNameError(name.c_str(), "node name must not be empty", 0);
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // The cast to unsigned char matters: std::isalnum is undefined for negative values, which a
    // plain char holding a non-ASCII byte can have.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      throw rclcpp::exceptions::InvalidNodeNameError(
              name.c_str(),
              "node name must not contain characters other than alphanumerics or '_'", i);
    }
  }
  if (std::isdigit(static_cast<unsigned char>(name[0]))) {
    throw rclcpp::exceptions::InvalidNodeNameError(
            name.c_str(), "node name must not start with a number", 0);
  }
}

// Brings a namespace to the one form the rest of the code relies on: a leading '/', no repeated
// '/', and no trailing '/' except for the root itself. "" becomes "/", "cam" becomes "/cam",
// "/cam/" becomes "/cam", and "cam//left" throws. Code that joins names tests for "/" alone, so
// skipping this step would produce doubled slashes.
std::string normalize_namespace(const std::string & namespace_)
{
  std::string ns = namespace_;
  if (ns.empty()) {
    return "/";
  }
  if (ns[0] != '/') {
    ns = "/" + ns;
  }
  for (size_t i = 0; i < ns.size(); ++i) {
    const char c = ns[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/')) {
      throw rclcpp::exceptions::InvalidNamespaceError(
              ns.c_str(),
              "namespace must not contain characters other than alphanumerics, '_', or '/'", i);
    }
    if (c == '/' && i + 1 < ns.size() && ns[i + 1] == '/') {
      throw rclcpp::exceptions::InvalidNamespaceError(
              ns.c_str(), "namespace must not contain repeated '/'", i);
    }
  }
  // The size test keeps the root namespace "/" from being reduced to an empty string.
  if (ns.size() > 1 && ns.back() == '/') {
    ns.pop_back();
  }
  return ns;
}

// Turns a topic name into an absolute one. For node "driver" in namespace "/cam", "image" gives
// "/cam/image", "~/image" gives "/cam/driver/image", "~" gives "/cam/driver", and "/image" stays
// as it is. It expects a normalized namespace and applies no remap rules;
// resolve_topic_or_service_name does that on top.
std::string expand_topic_name(
  const std::string & name, const std::string & node_name, const std::string & node_namespace)
{
  if (name.empty()) {
    throw rclcpp::exceptions::InvalidTopicNameError(
            name.c_str(), "topic name must not be empty", 0);
  }
  // The root namespace already ends in '/', so it is handled apart to avoid "//driver".
  const std::string fqn = node_namespace == "/" ? "/" + node_name :
    node_namespace + "/" + node_name;
  std::string expanded;
  if (name[0] == '/') {
    expanded = name;
  } else if (name[0] == '~') {
    if (name.size() > 1 && name[1] != '/') {
      throw rclcpp::exceptions::InvalidTopicNameError(
              name.c_str(), "'~' must be followed by '/' if present", 1);
    }
    // Dropping just the '~' keeps the slash behind it, so "~/image" joins the node's full name
    // without another separator.
    expanded = fqn + name.substr(1);
  } else {
    expanded = (node_namespace == "/" ? "/" : node_namespace + "/") + name;
  }
  // The checks run on the expanded name, so one loop covers absolute, private and relative input
  // alike.
  for (size_t i = 0; i < expanded.size(); ++i) {
    const char c = expanded[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/')) {
      // The index i counts in the expanded string, which can be longer than what the caller
      // passed. It is clamped to the last character of name so that the reported position stays
      // inside the string shown in the error.
      throw rclcpp::exceptions::InvalidTopicNameError(
              name.c_str(),
              "topic name must not contain characters other than alphanumerics, '_', '~', "
              "'{', or '}'", std::min(i, name.size() - 1));
    }
    if (c == '/' && i + 1 < expanded.size() && expanded[i + 1] == '/') {
      throw rclcpp::exceptions::InvalidTopicNameError(
              name.c_str(), "topic name must not contain repeated '/'", 0);
    }
  }
  if (expanded.size() > 1 && expanded.back() == '/') {
    throw rclcpp::exceptions::InvalidTopicNameError(
            name.c_str(), "topic name must not end with a forward slash",
            name.size() - 1);
  }
  return expanded;
}

// ---------------------------------------------------------------------------- NodeBase

class NodeBase : public rclcpp::node_interfaces::NodeBaseInterface,
  public std::enable_shared_from_this<NodeBase>
{
public:
  // Expects an already validated name and a normalized namespace, as the Node constructor
  // supplies. Members are initialized in declaration order, so notifier_ must stay declared before
  // task_queue_, whose initializer uses it.
  NodeBase(
    const std::string & name, const std::string & node_namespace,
    rclcpp::Context::SharedPtr context, bool use_intra_process_default,
    bool enable_topic_statistics_default,
    std::vector<rclcpp::detail::RemapRule> remaps)
  : name_(name), namespace_(node_namespace),
    fully_qualified_name_(node_namespace == "/" ? "/" + name : node_namespace + "/" + name),
    context_(std::move(context)),
    use_intra_process_default_(use_intra_process_default),
    enable_topic_statistics_default_(enable_topic_statistics_default),
    remaps_(std::move(remaps)),
    notifier_(std::make_shared<rclcpp::detail::Notifier>()),
    default_callback_group_(
      std::make_shared<rclcpp::CallbackGroup>(rclcpp::CallbackGroupType::MutuallyExclusive)),
    task_queue_(std::make_shared<rclcpp::detail::TaskQueue>(notifier_)),
    associated_with_executor_(false)
  {
    // The default group goes into the same list as groups made later, so lookups and iteration
    // need no special case for it. default_callback_group_ is what keeps it alive, since the list
    // holds weak references.
    callback_groups_.push_back(default_callback_group_);
    default_callback_group_->add_task_queue(task_queue_);
  }

  const char * get_name() const override {return name_.c_str();}
  const char * get_namespace() const override {return namespace_.c_str();}
  const char * get_fully_qualified_name() const override {return fully_qualified_name_.c_str();}
  rclcpp::Context::SharedPtr get_context() override {return context_;}

  // The node keeps just a weak reference to the new group, so the caller must hold on to the
  // returned pointer; once the last owner drops it, the group vanishes from lookups and iteration.
  rclcpp::CallbackGroup::SharedPtr
  create_callback_group(
    rclcpp::CallbackGroupType group_type,
    bool automatically_add_to_executor_with_node) override
  {
    auto group = std::make_shared<rclcpp::CallbackGroup>(
      group_type, automatically_add_to_executor_with_node);
    {
      std::lock_guard<std::mutex> lock(groups_mutex_);
      callback_groups_.push_back(group);
    }
    // Notifies after the lock is released, so a thread that wakes and walks the groups does not
    // run straight into a held mutex.
    notifier_->notify();
    return group;
  }

  rclcpp::CallbackGroup::SharedPtr get_default_callback_group() override
  {
    return default_callback_group_;
  }

  // Compares by identity against the groups still alive. Expired entries are skipped but stay in
  // the list, and a null argument matches nothing because cur_group must be non-null.
  bool callback_group_in_node(rclcpp::CallbackGroup::SharedPtr group) override
  {
    std::lock_guard<std::mutex> lock(groups_mutex_);
    for (auto & weak_group : callback_groups_) {
      auto cur_group = weak_group.lock();
      if (cur_group && (cur_group == group)) {
        return true;
      }
    }
    return false;
  }

  void for_each_callback_group(const CallbackGroupFunction & func) override
  {
    // The live groups are copied under the lock and func runs after it is released. The mutex is
    // not recursive, so calling func under it would deadlock as soon as func created a group or
    // asked callback_group_in_node. The copied shared pointers also keep each group alive during
    // its call.
    std::vector<rclcpp::CallbackGroup::SharedPtr> groups;
    {
      std::lock_guard<std::mutex> lock(groups_mutex_);
      for (auto & weak_group : callback_groups_) {
        if (auto group = weak_group.lock()) {
          groups.push_back(group);
        }
      }
    }
    for (auto & group : groups) {
      func(group);
    }
  }

  std::atomic_bool & get_associated_with_executor_atomic() override
  {
    return associated_with_executor_;
  }

  bool get_use_intra_process_default() const override {return use_intra_process_default_;}

  bool get_enable_topic_statistics_default() const override
  {
    return enable_topic_statistics_default_;
  }

  // Expands the name, then applies the first topic rule whose expanded source equals it. In
  // namespace "/cam", a rule from "image" to "/raw" turns "image" into "/raw", and it matches
  // "/cam/image" too. The result is not matched again, so rules a to b and b to c send "a" to
  // "/cam/b". With only_expand the rules are left out.
  std::string
  resolve_topic_or_service_name(
    const std::string & name, bool is_service, bool only_expand) const override
  {
    (void)is_service;
    const std::string expanded = expand_topic_name(name, name_, namespace_);
    if (only_expand) {
      return expanded;
    }
    for (const auto & rule : remaps_) {
      if (rule.from.rfind("__", 0) == 0) {
        continue;  // __node, __ns: node name rules
      }
      // Both sides of a rule are expanded in this node's context, so a relative or private rule
      // means the same as it would in a topic name used by the node.
      if (expand_topic_name(rule.from, name_, namespace_) == expanded) {
        return expand_topic_name(rule.to, name_, namespace_);
      }
    }
    return expanded;
  }

  std::shared_ptr<rclcpp::detail::Notifier> standin_notifier() override {return notifier_;}

  // Counts a callback as running until the matching standin_callback_end. The two calls must be
  // paired: a missing end leaves the count too high and can block standin_wait_for_callbacks for
  // good.
  void standin_callback_begin() override
  {
    std::lock_guard<std::mutex> lock(inflight_mutex_);
    ++inflight_;
  }

  void standin_callback_end() override
  {
    {
      std::lock_guard<std::mutex> lock(inflight_mutex_);
      --inflight_;
    }
    inflight_condition_.notify_all();
  }

  // Blocks until no callback is in flight, or until one is left if the caller is itself inside a
  // callback. Without that allowance such a caller would wait for its own callback to end. With
  // two in flight and the flag set, it returns once the count drops to 1.
  void standin_wait_for_callbacks(bool calling_thread_runs_one) override
  {
    const int allowed = calling_thread_runs_one ? 1 : 0;
    std::unique_lock<std::mutex> lock(inflight_mutex_);
    inflight_condition_.wait(lock, [this, allowed]() {return inflight_ <= allowed;});
  }

  // Queues work on the task queue that the constructor attached to the default, mutually exclusive
  // callback group.
  void standin_post_task(std::function<void()> task) override
  {
    task_queue_->post(std::move(task));
  }

  std::shared_ptr<rclcpp::node_interfaces::NodeParametersInterface>
  standin_parameters() override
  {
    // Yields null before set_parameters has been called and after the parameters object is gone,
    // so callers have to test the result.
    return parameters_.lock();
  }

  // Called once by the Node constructor, after the base exists, because the parameters object is
  // created later than the base. No lock is taken, so it belongs to construction, before other
  // threads use the node.
  void set_parameters(
    const std::shared_ptr<rclcpp::node_interfaces::NodeParametersInterface> & parameters)
  {
    parameters_ = parameters;
  }

private:
  const std::string name_;
  const std::string namespace_;
  const std::string fully_qualified_name_;
  rclcpp::Context::SharedPtr context_;
  const bool use_intra_process_default_;
  const bool enable_topic_statistics_default_;
  // Kept in priority order: resolve_topic_or_service_name stops at the first match, so the rules
  // from the node's own arguments come before the global ones.
  const std::vector<rclcpp::detail::RemapRule> remaps_;
  // One notifier serves the whole node. The task queue, the timers and the /clock subscription
  // share it, and adding a group, subscription or timer signals it.
  std::shared_ptr<rclcpp::detail::Notifier> notifier_;
  rclcpp::CallbackGroup::SharedPtr default_callback_group_;
  std::shared_ptr<rclcpp::detail::TaskQueue> task_queue_;
  // Guards callback_groups_.
  std::mutex groups_mutex_;
  std::vector<rclcpp::CallbackGroup::WeakPtr> callback_groups_;
  // Handed out by reference and not covered by either mutex here, hence the atomic type.
  std::atomic_bool associated_with_executor_;
  // Guards inflight_; inflight_condition_ is signalled after each decrement.
  std::mutex inflight_mutex_;
  std::condition_variable inflight_condition_;
  int inflight_ = 0;
  // Weak, so the base does not extend the life of the parameters object, which the Node holds
  // through node_parameters_.
  std::weak_ptr<rclcpp::node_interfaces::NodeParametersInterface> parameters_;
};

// Owns the node's clock. It is of type RCL_ROS_TIME, which follows system time until an override
// is enabled. TimeSource receives the same shared pointer, so an override it sets shows in every
// reader of this clock.
class NodeClock : public rclcpp::node_interfaces::NodeClockInterface
{
public:
  NodeClock()
  : clock_(std::make_shared<rclcpp::Clock>(RCL_ROS_TIME)) {}

  rclcpp::Clock::SharedPtr get_clock() override {return clock_;}
  rclcpp::Clock::ConstSharedPtr get_clock() const override {return clock_;}

private:
  rclcpp::Clock::SharedPtr clock_;
};

}  // namespace

namespace detail
{

/// Follows use_sim_time: while it is true the node clock reports the time of the latest
/// /clock message (0 until one arrives), taken on the publisher's thread as it is published.
class TimeSource
{
public:
  TimeSource(
    rclcpp::Context::SharedPtr context, std::shared_ptr<detail::Notifier> notifier,
    rclcpp::Clock::SharedPtr clock, const std::string & logger_name,
    const rclcpp::QoS & clock_qos)
  : context_(std::move(context)), notifier_(std::move(notifier)), clock_(std::move(clock)),
    logger_name_(logger_name), clock_qos_(clock_qos)
  {}

  // Switches between system and simulated time. Whether subscription_ is set serves as the current
  // state, so repeating the same value does nothing and does not reset simulated time to 0.
  void set_use_sim_time(bool use_sim_time)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (use_sim_time && !subscription_) {
      // The value is set before the override is enabled, so no reader can see an old override left
      // from an earlier period of simulated time.
      clock_->standin_set_ros_time_override(0);
      clock_->standin_enable_ros_time_override(true);
      // The callback captures the clock by shared pointer instead of this, so it does not depend
      // on the TimeSource being alive and does not need mutex_ when a message arrives.
      auto clock = clock_;
      subscription_ = std::make_shared<rclcpp::Subscription<rosgraph_msgs::msg::Clock>>(
        context_, notifier_, "/clock", clock_qos_,
        [clock](std::shared_ptr<const rosgraph_msgs::msg::Clock> msg) {
          clock->standin_set_ros_time_override(rclcpp::Time(msg->clock).nanoseconds());
        },
        logger_name_);
      // Immediate delivery moves the clock without an executor spinning, and it is set before the
      // subscription is registered so that the first message is already handled this way.
      subscription_->standin_set_immediate(true);
      context_->standin_topic_registry().add_subscription(subscription_);
    } else if (!use_sim_time && subscription_) {
      subscription_.reset();
      clock_->standin_enable_ros_time_override(false);
    }
  }

private:
  // Makes the test of subscription_ and the switch that follows one step, so two threads changing
  // use_sim_time cannot both create a subscription.
  std::mutex mutex_;
  rclcpp::Context::SharedPtr context_;
  std::shared_ptr<detail::Notifier> notifier_;
  rclcpp::Clock::SharedPtr clock_;
  const std::string logger_name_;
  const rclcpp::QoS clock_qos_;
  // Non-null exactly while simulated time is on.
  std::shared_ptr<rclcpp::Subscription<rosgraph_msgs::msg::Clock>> subscription_;
};

}  // namespace detail

// ---------------------------------------------------------------------------- Node

Node::Node(const std::string & node_name, const NodeOptions & options)
: Node(node_name, "", options)
{}

// Builds the node in dependency order: arguments decide the final name and namespace, the base
// needs those, the logger name comes from the base, and the time source needs the base's notifier,
// the clock and the parameters. Moving a step up can leave it using an interface that is not set
// yet.
Node::Node(
  const std::string & node_name,
  const std::string & namespace_,
  const NodeOptions & options)
: node_options_(options)
{
  auto context = options.context();
  if (!context || !context->is_valid()) {
    throw rclcpp::exceptions::RCLError(
            "failed to initialize rcl node: the given context is not valid, either rcl_init() "
            "was not called or rcl_shutdown() was called.");
  }

  // ROS arguments: the node's own first, then (if used) the global ones.
  auto local_arguments = rclcpp::detail::parse_ros_arguments(options.arguments());
  rclcpp::detail::RosArguments global_arguments;
  if (options.use_global_arguments()) {
    global_arguments = rclcpp::detail::parse_ros_arguments(context->standin_global_arguments());
  }
  // Checks the name given in code even when a remap is going to replace it.
  validate_node_name(node_name);
  // A rule without a node part applies to any node. One with a node part is compared with the name
  // given in code, not the remapped one, so a rule for "driver" still applies after "driver" has
  // been renamed to "front".
  auto applies = [&node_name](const std::string & node) {
      return node.empty() || node == node_name;
    };
  std::vector<rclcpp::detail::RemapRule> remaps;
  for (const auto * source : {&local_arguments, &global_arguments}) {
    for (const auto & rule : source->remaps) {
      if (applies(rule.node)) {
        remaps.push_back(rule);
      }
    }
  }
  std::string name = node_name;
  std::string ns = namespace_;
  // Walks the rules backwards so that the earliest one is assigned last and wins, the same
  // priority as first match for topics. With "__ns" set to "/a" locally and "/b" globally, ns
  // becomes "/b" and then "/a".
  for (auto it = remaps.rbegin(); it != remaps.rend(); ++it) {
    if (it->from == "__node" || it->from == "__name") {
      name = it->to;
    } else if (it->from == "__ns") {
      ns = it->to;
    }
  }
  // A remap can put in any text, so the final name is checked again, and the namespace is
  // normalized before NodeBase joins the two.
  validate_node_name(name);
  ns = normalize_namespace(ns);

  auto base = std::make_shared<NodeBase>(
    name, ns, context, options.use_intra_process_comms(), options.enable_topic_statistics(),
    remaps);
  node_base_ = base;

  // The + 1 skips the leading '/', which a normalized namespace guarantees. "/cam/driver" becomes
  // "cam/driver" and then, after the replacement, the logger name "cam.driver".
  std::string logger_name = base->get_fully_qualified_name() + 1;
  std::replace(logger_name.begin(), logger_name.end(), '/', '.');
  node_logging_ = std::make_shared<rclcpp::node_interfaces::NodeLogging>(logger_name);
  node_clock_ = std::make_shared<NodeClock>();

  // Overrides: global -p rules, then local ones, then NodeOptions::parameter_overrides.
  std::map<std::string, rclcpp::ParameterValue> overrides;
  // The sources run in the opposite order to the remaps above, because here a later assignment to
  // the map replaces an earlier one. If the global arguments set rate to 10 and the local ones set
  // it to 20, the node gets 20.
  for (const auto * source : {&global_arguments, &local_arguments}) {
    for (const auto & rule : source->parameters) {
      if (applies(rule.node)) {
        overrides[rule.name] = rule.value;
      }
    }
  }
  for (const auto & parameter : options.parameter_overrides()) {
    overrides[parameter.get_name()] = parameter.get_parameter_value();
  }
  auto parameters = std::make_shared<rclcpp::node_interfaces::NodeParameters>(
    overrides, options.allow_undeclared_parameters(),
    options.automatically_declare_parameters_from_overrides());
  node_parameters_ = parameters;
  base->set_parameters(parameters);

  // Time source: use_sim_time, declared by every node.
  time_source_ = std::make_shared<detail::TimeSource>(
    context, base->standin_notifier(), node_clock_->get_clock(), logger_name,
    options.clock_qos());
  // The parameter can exist already, for instance when it was declared automatically from an
  // override; that value is then kept.
  if (!parameters->has_parameter("use_sim_time")) {
    parameters->declare_parameter("use_sim_time", rclcpp::ParameterValue(false));
  }
  rclcpp::Parameter use_sim_time;
  // The value in effect is applied by hand because the hook that follows later changes is
  // installed further down. A value that is not a bool leaves the clock on system time.
  if (parameters->get_parameter("use_sim_time", use_sim_time) &&
    use_sim_time.get_type() == rclcpp::PARAMETER_BOOL)
  {
    time_source_->set_use_sim_time(use_sim_time.as_bool());
  }
  // The hook holds a plain pointer and does not keep the time source alive, so it must be removed
  // before the node goes away; the destructor does this.
  auto * time_source = time_source_.get();
  parameters->standin_set_post_set_hook(
    [time_source](const std::vector<rclcpp::Parameter> & changed) {
      for (const auto & parameter : changed) {
        if (parameter.get_name() == "use_sim_time" &&
        parameter.get_type() == rclcpp::PARAMETER_BOOL)
        {
          time_source->set_use_sim_time(parameter.as_bool());
        }
      }
    });
}

Node::~Node()
{
  // The parameters object is shared through get_node_parameters_interface and can outlive the
  // node. Clearing the hook stops a later parameter change from calling into a destroyed
  // TimeSource. The static cast holds because the constructor stores a NodeParameters in this
  // field.
  std::static_pointer_cast<rclcpp::node_interfaces::NodeParameters>(node_parameters_)
  ->standin_set_post_set_hook(nullptr);
}

const char * Node::get_name() const {return node_base_->get_name();}
const char * Node::get_namespace() const {return node_base_->get_namespace();}
const char * Node::get_fully_qualified_name() const
{
  return node_base_->get_fully_qualified_name();
}
rclcpp::Logger Node::get_logger() const {return node_logging_->get_logger();}

rclcpp::CallbackGroup::SharedPtr
Node::create_callback_group(
  rclcpp::CallbackGroupType group_type,
  bool automatically_add_to_executor_with_node)
{
  return node_base_->create_callback_group(group_type, automatically_add_to_executor_with_node);
}

void
Node::for_each_callback_group(
  const node_interfaces::NodeBaseInterface::CallbackGroupFunction & func)
{
  node_base_->for_each_callback_group(func);
}

const rclcpp::ParameterValue &
Node::declare_parameter(
  const std::string & name,
  const rclcpp::ParameterValue & default_value,
  const rcl_interfaces::msg::ParameterDescriptor & parameter_descriptor,
  bool ignore_override)
{
  return node_parameters_->declare_parameter(
    name, default_value, parameter_descriptor, ignore_override);
}

const rclcpp::ParameterValue &
Node::declare_parameter(
  const std::string & name,
  rclcpp::ParameterType type,
  const rcl_interfaces::msg::ParameterDescriptor & parameter_descriptor,
  bool ignore_override)
{
  return node_parameters_->declare_parameter(name, type, parameter_descriptor, ignore_override);
}

void Node::undeclare_parameter(const std::string & name)
{
  node_parameters_->undeclare_parameter(name);
}

bool Node::has_parameter(const std::string & name) const
{
  return node_parameters_->has_parameter(name);
}

rcl_interfaces::msg::SetParametersResult
Node::set_parameter(const rclcpp::Parameter & parameter)
{
  // A single parameter takes the atomic path because that returns one result instead of a vector.
  return this->set_parameters_atomically({parameter});
}

std::vector<rcl_interfaces::msg::SetParametersResult>
Node::set_parameters(const std::vector<rclcpp::Parameter> & parameters)
{
  return node_parameters_->set_parameters(parameters);
}

rcl_interfaces::msg::SetParametersResult
Node::set_parameters_atomically(const std::vector<rclcpp::Parameter> & parameters)
{
  return node_parameters_->set_parameters_atomically(parameters);
}

rclcpp::Parameter
Node::get_parameter(const std::string & name) const
{
  return node_parameters_->get_parameter(name);
}

bool
Node::get_parameter(const std::string & name, rclcpp::Parameter & parameter) const
{
  return node_parameters_->get_parameter(name, parameter);
}

std::vector<rclcpp::Parameter>
Node::get_parameters(const std::vector<std::string> & names) const
{
  return node_parameters_->get_parameters(names);
}

rcl_interfaces::msg::ParameterDescriptor
Node::describe_parameter(const std::string & name) const
{
  // Asks for a list of one name and turns an empty answer into ParameterNotDeclaredException, so
  // front() is reached with exactly one element.
  auto result = node_parameters_->describe_parameters({name});
  if (0 == result.size()) {
    throw rclcpp::exceptions::ParameterNotDeclaredException(name);
  }
  if (result.size() > 1) {
    throw std::runtime_error("number of described parameters unexpectedly more than one");
  }
  return result.front();
}

std::vector<rcl_interfaces::msg::ParameterDescriptor>
Node::describe_parameters(const std::vector<std::string> & names) const
{
  return node_parameters_->describe_parameters(names);
}

rclcpp::Node::OnSetParametersCallbackHandle::SharedPtr
Node::add_on_set_parameters_callback(OnParametersSetCallbackType callback)
{
  return node_parameters_->add_on_set_parameters_callback(callback);
}

void
Node::remove_on_set_parameters_callback(const OnSetParametersCallbackHandle * const callback)
{
  return node_parameters_->remove_on_set_parameters_callback(callback);
}

size_t
Node::count_publishers(const std::string & topic_name) const
{
  // The registry is queried by resolved name, so "image" on a node in "/cam" counts "/cam/image",
  // or the target if a remap rule matches. The count covers the whole context, not just this node.
  const auto resolved = node_base_->resolve_topic_or_service_name(topic_name, false);
  return node_base_->get_context()->standin_topic_registry().count_publishers(resolved);
}

size_t
Node::count_subscribers(const std::string & topic_name) const
{
  const auto resolved = node_base_->resolve_topic_or_service_name(topic_name, false);
  return node_base_->get_context()->standin_topic_registry().count_subscriptions(resolved);
}

rclcpp::Clock::SharedPtr Node::get_clock() {return node_clock_->get_clock();}

rclcpp::Clock::ConstSharedPtr Node::get_clock() const {return node_clock_->get_clock();}

// Reads the clock that TimeSource overrides, so the result changes between system and simulated
// time along with use_sim_time.
Time Node::now() const {return node_clock_->get_clock()->now();}

rclcpp::node_interfaces::NodeBaseInterface::SharedPtr
Node::get_node_base_interface() {return node_base_;}

rclcpp::node_interfaces::NodeClockInterface::SharedPtr
Node::get_node_clock_interface() {return node_clock_;}

rclcpp::node_interfaces::NodeLoggingInterface::SharedPtr
Node::get_node_logging_interface() {return node_logging_;}

rclcpp::node_interfaces::NodeParametersInterface::SharedPtr
Node::get_node_parameters_interface() {return node_parameters_;}

const rclcpp::NodeOptions &
Node::get_node_options() const {return node_options_;}

// Attaches a subscription to a group of this node, with null meaning the default group. A foreign
// group is refused before anything has been changed.
void
Node::standin_add_subscription(
  const std::shared_ptr<rclcpp::SubscriptionBase> & subscription,
  rclcpp::CallbackGroup::SharedPtr group)
{
  if (group) {
    if (!node_base_->callback_group_in_node(group)) {
      throw std::runtime_error("Cannot create subscription, callback group not in node.");
    }
  } else {
    group = node_base_->get_default_callback_group();
  }
  // The order matters: the group holds the subscription before the registry can route messages to
  // it, and the notification comes last so that a woken thread finds it in place.
  group->add_subscription(subscription);
  node_base_->get_context()->standin_topic_registry().add_subscription(subscription);
  node_base_->standin_notifier()->notify();
}

void
Node::standin_add_publisher(rclcpp::PublisherBase * publisher)
{
  // The registry gets a raw pointer and the node takes no ownership here.
  node_base_->get_context()->standin_topic_registry().add_publisher(publisher);
}

void
Node::standin_add_timer(
  const std::shared_ptr<rclcpp::TimerBase> & timer,
  rclcpp::CallbackGroup::SharedPtr group)
{
  if (group) {
    if (!node_base_->callback_group_in_node(group)) {
      throw std::runtime_error("Cannot create timer, group not in node.");
    }
  } else {
    group = node_base_->get_default_callback_group();
  }
  // The timer gets the notifier before it joins a group, so it can already signal the node when an
  // executor first sees it there.
  timer->standin_set_notifier(node_base_->standin_notifier());
  group->add_timer(timer);
  node_base_->standin_notifier()->notify();
}

// Lets parameters override the history, depth and reliability of a publisher, limited to the kinds
// named in options. With none named, the given QoS comes back unchanged, though a validation
// callback still sees it and can reject it.
rclcpp::QoS
Node::standin_publisher_qos_overrides(
  const rclcpp::QosOverridingOptions & options, const std::string & resolved_topic,
  const rclcpp::QoS & qos)
{
  // For topic "/cam/image" and id "left", the depth parameter is named
  // "qos_overrides./cam/image.publisher_left.depth"; without an id the "_left" part is absent. The
  // id lets two publishers on one topic have separate settings.
  std::string prefix = "qos_overrides." + resolved_topic + ".publisher";
  if (!options.get_id().empty()) {
    prefix += "_" + options.get_id();
  }
  prefix += ".";
  const auto & kinds = options.get_policy_kinds();
  const auto named = [&kinds](QosPolicyKind kind) {
      return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
  // All kinds are checked before any parameter is declared, so an unsupported one throws without
  // leaving some of the parameters behind.
  for (const auto kind : kinds) {
    if (kind != QosPolicyKind::History && kind != QosPolicyKind::Depth &&
      kind != QosPolicyKind::Reliability)
    {
      throw std::invalid_argument(
              std::string("the ROS 2 stand-in does not override the qos policy ") +
              qos_policy_kind_to_cstr(kind));
    }
  }
  // Declared (or, when declared before, read) in rclcpp's order: history,
  // depth, reliability.
  const auto value_of = [this, &prefix, &resolved_topic](
    QosPolicyKind kind, const rclcpp::ParameterValue & default_value) {
      const std::string name = prefix + qos_policy_kind_to_cstr(kind);
      // A second publisher with the same topic and id reads the existing parameter, and its own
      // QoS is not used as the default. If the first one declared a depth of 10, a second asking
      // for 5 also gets 10.
      if (node_parameters_->has_parameter(name)) {
        // The lambda's deduced return type makes this a copy, which is needed because the
        // Parameter it is read from is a temporary.
        return node_parameters_->get_parameter(name).get_parameter_value();
      }
      rcl_interfaces::msg::ParameterDescriptor descriptor;
      descriptor.description = std::string("qos policy {") + qos_policy_kind_to_cstr(kind) +
        "} for publisher {" + resolved_topic + "}";
      // The QoS is read just once, when the publisher is set up, so the parameter is read-only; a
      // later change would have no effect on it. The false passed below leaves ignore_override
      // off, so values from arguments or NodeOptions take the place of the default.
      descriptor.read_only = true;
      return node_parameters_->declare_parameter(name, default_value, descriptor, false);
    };
  rclcpp::QoS result = qos;
  if (named(QosPolicyKind::History)) {
    const std::string history = value_of(
      QosPolicyKind::History, rclcpp::ParameterValue(
        std::string(
          qos.history() == HistoryPolicy::KeepAll ? "keep_all" :
          qos.history() == HistoryPolicy::KeepLast ? "keep_last" : "system_default")))
      .get<std::string>();
    if (history == "keep_last") {
      result.history(HistoryPolicy::KeepLast);
    } else if (history == "keep_all") {
      result.history(HistoryPolicy::KeepAll);
    } else if (history == "system_default") {
      result.history(HistoryPolicy::SystemDefault);
    } else {
      throw std::invalid_argument("unknown QoS policy history value: " + history);
    }
  }
  if (named(QosPolicyKind::Depth)) {
    // Writes the depth field directly, which leaves the history policy chosen above as it is.
    result.get_rmw_qos_profile().depth = static_cast<size_t>(
      value_of(QosPolicyKind::Depth, rclcpp::ParameterValue(static_cast<int64_t>(qos.depth())))
      .get<int64_t>());
  }
  if (named(QosPolicyKind::Reliability)) {
    const std::string reliability = value_of(
      QosPolicyKind::Reliability, rclcpp::ParameterValue(
        std::string(
          qos.reliability() == ReliabilityPolicy::BestEffort ? "best_effort" :
          qos.reliability() == ReliabilityPolicy::Reliable ? "reliable" : "system_default")))
      .get<std::string>();
    if (reliability == "reliable") {
      result.reliability(ReliabilityPolicy::Reliable);
    } else if (reliability == "best_effort") {
      result.reliability(ReliabilityPolicy::BestEffort);
    } else if (reliability == "system_default") {
      result.reliability(ReliabilityPolicy::SystemDefault);
    } else {
      throw std::invalid_argument("unknown QoS policy reliability value: " + reliability);
    }
  }
  // Runs on the combined result, after all overrides, so the callback can judge settings that
  // depend on each other.
  const auto & validate = options.get_validation_callback();
  if (validate) {
    const auto verdict = validate(result);
    if (!verdict.successful) {
      throw rclcpp::exceptions::InvalidQosOverridesException(
              "validation callback failed: " + verdict.reason);
    }
  }
  return result;
}

// Resolves the setting to a yes or no, with NodeDefault taking the value from
// NodeOptions::use_intra_process_comms. The QoS limits are checked only if the answer is yes: a
// keep-all QoS passes with Disable but throws with Enable, or with NodeDefault on a node that has
// the option on.
bool
Node::standin_use_intra_process(
  rclcpp::IntraProcessSetting setting, const rclcpp::QoS & qos) const
{
  bool use_intra_process = false;
  switch (setting) {
    case IntraProcessSetting::Enable:
      use_intra_process = true;
      break;
    case IntraProcessSetting::Disable:
      use_intra_process = false;
      break;
    case IntraProcessSetting::NodeDefault:
      use_intra_process = node_base_->get_use_intra_process_default();
      break;
  }
  if (use_intra_process) {
    if (qos.history() != rclcpp::HistoryPolicy::KeepLast) {
      throw std::invalid_argument(
              "intraprocess communication allowed only with keep last history qos policy");
    }
    if (qos.depth() == 0) {
      throw std::invalid_argument(
              "intraprocess communication is not allowed with a zero qos history depth value");
    }
    if (qos.durability() != rclcpp::DurabilityPolicy::Volatile) {
      throw std::invalid_argument(
              "intraprocess communication allowed only with volatile durability");
    }
  }
  return use_intra_process;
}

}  // namespace rclcpp
