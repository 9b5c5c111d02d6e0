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

// The in-process topic registry, PublisherBase and SubscriptionBase.

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rclcpp/detail/standin_topics.hpp"
#include "rclcpp/publisher_base.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rcutils/logging_macros.h"

namespace rclcpp
{
namespace detail
{

namespace
{

// Any policy other than BestEffort counts as reliable, a system default included, so a
// subscription left at the system default is refused by a best-effort publisher.
bool is_reliable(rclcpp::ReliabilityPolicy policy)
{
  return policy != rclcpp::ReliabilityPolicy::BestEffort;
}

// The opposite leaning to is_reliable: only the exact TransientLocal value counts, and any other
// policy is treated as volatile.
bool is_transient_local(rclcpp::DurabilityPolicy policy)
{
  return policy == rclcpp::DurabilityPolicy::TransientLocal;
}

// A subscription without type support (null) matches a publisher of any type. Otherwise the
// pointed-to type objects are compared, not their addresses.
bool same_type(const PublisherBase & publisher, const SubscriptionBase & subscription)
{
  const auto * sub_type = subscription.standin_type_support();
  return sub_type == nullptr || *sub_type->type == *publisher.standin_type_support().type;
}

// Logs the mismatch once under each side's own logger. Both callers hold the registry mutex here,
// so nothing on this path may call back into a registry method that locks it.
void warn_incompatible(
  const PublisherBase & publisher, const SubscriptionBase & subscription, const char * policy)
{
  RCUTILS_LOG_WARN_NAMED(
    publisher.standin_logger_name().c_str(),
    "New subscription discovered on topic '%s', requesting incompatible QoS. "
    "No messages will be sent to it. Last incompatible policy: %s",
    publisher.get_topic_name(), policy);
  RCUTILS_LOG_WARN_NAMED(
    subscription.standin_logger_name().c_str(),
    "New publisher discovered on topic '%s', offering incompatible QoS. "
    "No messages will be received from it. Last incompatible policy: %s",
    subscription.get_topic_name(), policy);
}

// Guards only the g_hold pointer, not the running of the function. Callers copy the shared_ptr
// under this mutex, which keeps the function alive even if it is replaced meanwhile.
std::mutex g_hold_mutex;
std::shared_ptr<const std::function<void(const std::string &)>> g_hold;

}  // namespace

// An empty function removes the hold. A call that has already copied the old hold can still run it
// after this returns.
void
standin_set_middleware_hold(std::function<void(const std::string & topic)> hold)
{
  std::lock_guard<std::mutex> lock(g_hold_mutex);
  if (hold) {
    g_hold = std::make_shared<const std::function<void(const std::string &)>>(std::move(hold));
  } else {
    g_hold.reset();
  }
}

void
standin_middleware_hold(const std::string & topic)
{
  std::shared_ptr<const std::function<void(const std::string &)>> hold;
  {
    std::lock_guard<std::mutex> lock(g_hold_mutex);
    hold = g_hold;
  }
  // Runs with g_hold_mutex released, so a hold that blocks does not stop other threads from
  // passing through or from replacing it.
  if (hold) {
    (*hold)(topic);
  }
}

// Returns nullptr when the pair is compatible, else the name of the first policy that fails. The
// check is one-way: a reliable publisher serves a best-effort subscription, but not the reverse.
// Reliability is tested first, so a best-effort volatile publisher against a reliable
// transient-local subscription reports only RELIABILITY_QOS_POLICY.
const char *
incompatible_qos_policy(const rclcpp::QoS & publisher_qos, const rclcpp::QoS & subscription_qos)
{
  if (!is_reliable(publisher_qos.reliability()) && is_reliable(subscription_qos.reliability())) {
    return "RELIABILITY_QOS_POLICY";
  }
  if (!is_transient_local(publisher_qos.durability()) &&
    is_transient_local(subscription_qos.durability()))
  {
    return "DURABILITY_QOS_POLICY";
  }
  return nullptr;
}

// Keeps only a weak reference, so registration does not extend the subscription's life. An
// incompatible subscription is still registered; it just causes a warning here and is filtered out
// again at each match. Publishers of another type are skipped without a warning.
void
TopicRegistry::add_subscription(const std::shared_ptr<SubscriptionBase> & subscription)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto & topic = topics_[subscription->get_topic_name()];
  topic.subscriptions.push_back(subscription);
  for (auto * publisher : topic.publishers) {
    if (!same_type(*publisher, *subscription)) {
      continue;
    }
    const char * policy = incompatible_qos_policy(
      publisher->get_actual_qos(), subscription->get_actual_qos());
    if (policy != nullptr) {
      warn_incompatible(*publisher, *subscription, policy);
    }
  }
}

void
TopicRegistry::remove_subscription(const SubscriptionBase * subscription)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = topics_.find(subscription->get_topic_name());
  // The lookup uses find rather than operator[], so removing something that was never added does
  // not create an empty topic.
  if (it == topics_.end()) {
    return;
  }
  auto & subscriptions = it->second.subscriptions;
  // Expired entries must go as well as the pointer match: when the caller is the subscription's
  // destructor, its weak_ptr has already expired and lock() yields null. This also sweeps out
  // other dead entries of the topic.
  subscriptions.erase(
    std::remove_if(
      subscriptions.begin(), subscriptions.end(),
      [subscription](const std::weak_ptr<SubscriptionBase> & weak) {
        return weak.expired() || weak.lock().get() == subscription;
      }),
    subscriptions.end());
}

// Stores a raw pointer, unlike add_subscription, so the publisher must stay valid until
// remove_publisher, which ~PublisherBase calls. The warnings mirror those of add_subscription,
// whichever side arrives first.
void
TopicRegistry::add_publisher(PublisherBase * publisher)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto & topic = topics_[publisher->get_topic_name()];
  topic.publishers.push_back(publisher);
  for (auto & weak : topic.subscriptions) {
    auto subscription = weak.lock();
    if (!subscription || !same_type(*publisher, *subscription)) {
      continue;
    }
    const char * policy = incompatible_qos_policy(
      publisher->get_actual_qos(), subscription->get_actual_qos());
    if (policy != nullptr) {
      warn_incompatible(*publisher, *subscription, policy);
    }
  }
}

void
TopicRegistry::remove_publisher(const PublisherBase * publisher)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = topics_.find(publisher->get_topic_name());
  if (it == topics_.end()) {
    return;
  }
  auto & publishers = it->second.publishers;
  publishers.erase(std::remove(publishers.begin(), publishers.end(), publisher), publishers.end());
}

// Returns owning pointers, so the caller can use the subscriptions after the registry mutex is
// released, even if their other owners let go. The result follows registration order.
std::vector<std::shared_ptr<SubscriptionBase>>
TopicRegistry::matching_subscriptions(const PublisherBase & publisher)
{
  std::vector<std::shared_ptr<SubscriptionBase>> result;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = topics_.find(publisher.get_topic_name());
  if (it == topics_.end()) {
    return result;
  }
  const rclcpp::QoS publisher_qos = publisher.get_actual_qos();
  for (auto & weak : it->second.subscriptions) {
    auto subscription = weak.lock();
    if (subscription && same_type(publisher, *subscription) &&
      incompatible_qos_policy(publisher_qos, subscription->get_actual_qos()) == nullptr)
    {
      result.push_back(std::move(subscription));
    }
  }
  return result;
}

// Takes the lock inside matching_subscriptions. The mutex is not recursive, so this must not be
// called with it held.
size_t
TopicRegistry::count_matching_subscriptions(const PublisherBase & publisher)
{
  return matching_subscriptions(publisher).size();
}

// Applies the same type and QoS tests as matching_subscriptions, seen from the subscription's
// side.
size_t
TopicRegistry::count_matching_publishers(const SubscriptionBase & subscription)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = topics_.find(subscription.get_topic_name());
  if (it == topics_.end()) {
    return 0;
  }
  size_t count = 0;
  for (auto * publisher : it->second.publishers) {
    if (same_type(*publisher, subscription) &&
      incompatible_qos_policy(publisher->get_actual_qos(), subscription.get_actual_qos()) ==
      nullptr)
    {
      ++count;
    }
  }
  return count;
}

// Counts every registered publisher of the topic whatever its type or QoS, unlike the matching
// counts.
size_t
TopicRegistry::count_publishers(const std::string & topic_name)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = topics_.find(topic_name);
  return it == topics_.end() ? 0 : it->second.publishers.size();
}

size_t
TopicRegistry::count_subscriptions(const std::string & topic_name)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = topics_.find(topic_name);
  if (it == topics_.end()) {
    return 0;
  }
  size_t count = 0;
  for (const auto & weak : it->second.subscriptions) {
    // Expired entries can linger until the next removal on this topic, so the vector's size would
    // overcount.
    count += weak.expired() ? 0 : 1;
  }
  return count;
}

// Maps each topic to its sorted, distinct type names: two publishers and a subscription of one
// type give a single name. A topic whose only endpoints are subscriptions without type support is
// left out, as are emptied topics, whose map entries are never erased.
std::map<std::string, std::vector<std::string>>
TopicRegistry::get_topic_names_and_types()
{
  std::map<std::string, std::vector<std::string>> result;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto & pair : topics_) {
    std::vector<std::string> types;
    for (auto * publisher : pair.second.publishers) {
      types.emplace_back(publisher->standin_type_support().name);
    }
    for (const auto & weak : pair.second.subscriptions) {
      auto subscription = weak.lock();
      if (subscription && subscription->standin_type_support()) {
        types.emplace_back(subscription->standin_type_support()->name);
      }
    }
    if (types.empty()) {
      continue;
    }
    // std::unique only collapses adjacent duplicates, so the sort has to come first.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    result[pair.first] = types;
  }
  return result;
}

}  // namespace detail

// ---------------------------------------------------------------------------- PublisherBase

PublisherBase::PublisherBase(
  rclcpp::Context::SharedPtr context,
  const std::string & topic_name,
  const rclcpp::QoS & qos,
  const detail::MessageTypeSupport & type_support,
  const std::string & logger_name,
  bool intra_process)
: context_(std::move(context)), topic_name_(topic_name), qos_(qos),
  type_support_(type_support), logger_name_(logger_name),
  intra_process_is_enabled_(intra_process)
{}

// Unregisters in the destructor body, while topic_name_ and context_ still exist; remove_publisher
// needs the name to find the topic.
PublisherBase::~PublisherBase()
{
  context_->standin_topic_registry().remove_publisher(this);
}

const char *
PublisherBase::get_topic_name() const
{
  return topic_name_.c_str();
}

// Gives the configured depth, which keep_all() sets to 0, not the number of queued messages.
size_t
PublisherBase::get_queue_size() const
{
  return qos_.depth();
}

size_t
PublisherBase::get_subscription_count() const
{
  return context_->standin_topic_registry().count_matching_subscriptions(*this);
}

size_t
PublisherBase::get_intra_process_subscription_count() const
{
  // With intra-process off on the publisher, the count is 0 whatever the subscriptions support.
  // Otherwise both sides must have it enabled and match in type and QoS.
  if (!intra_process_is_enabled_) {
    return 0;
  }
  size_t count = 0;
  for (const auto & subscription :
    context_->standin_topic_registry().matching_subscriptions(*this))
  {
    count += subscription->standin_intra_process() ? 1 : 0;
  }
  return count;
}

rclcpp::QoS
PublisherBase::get_actual_qos() const
{
  return qos_;
}

// ---------------------------------------------------------------------------- SubscriptionBase

SubscriptionBase::SubscriptionBase(
  rclcpp::Context::SharedPtr context,
  std::shared_ptr<detail::Notifier> notifier,
  const std::string & topic_name,
  const rclcpp::QoS & qos,
  const detail::MessageTypeSupport * type_support,
  const std::string & logger_name)
: context_(std::move(context)), notifier_(std::move(notifier)), topic_name_(topic_name),
  qos_(qos), type_support_(type_support), logger_name_(logger_name)
{}

SubscriptionBase::~SubscriptionBase()
{
  context_->standin_topic_registry().remove_subscription(this);
}

const char *
SubscriptionBase::get_topic_name() const
{
  return topic_name_.c_str();
}

rclcpp::QoS
SubscriptionBase::get_actual_qos() const
{
  return qos_;
}

size_t
SubscriptionBase::get_publisher_count() const
{
  return context_->standin_topic_registry().count_matching_publishers(*this);
}

size_t
SubscriptionBase::standin_dropped_count() const
{
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return dropped_;
}

// Keep-all is bounded only by the largest size_t. Otherwise the depth applies with a floor of one:
// depth 5 gives 5, while depth 0 gives 1, so there is room for a message.
size_t
SubscriptionBase::capacity() const
{
  if (qos_.history() == rclcpp::HistoryPolicy::KeepAll) {
    return std::numeric_limits<size_t>::max();
  }
  return std::max<size_t>(qos_.depth(), 1);
}

}  // namespace rclcpp
