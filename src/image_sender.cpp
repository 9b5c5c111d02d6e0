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


#include "image_sender.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace lumo_camera
{

namespace
{
// How often the sender thread asks the middleware whether anything outside
// the process subscribes: a new remote reader gets frames this much after
// its discovery at most.
constexpr std::chrono::milliseconds kRefreshPeriod{50};
}  // namespace

ImageSender::ImageSender(rclcpp::Logger logger, ImagePublisherPtr publisher)
: logger_(std::move(logger)), publisher_(std::move(publisher)),
  intra_process_(publisher_->intra_process_enabled()),
  depth_(intra_process_ ? kQueueDepth : middleware_only_depth(*publisher_))
{
}

size_t ImageSender::middleware_only_depth(const ImagePublisher & publisher)
{
  // Every subscriber takes the frames from this queue: as deep as the
  // topic's history, so that a burst the history keeps is not cut here.
  size_t depth = kQueueDepth;
  try {
    depth = std::max(depth, publisher.get_actual_qos().depth());
  } catch (const std::exception &) {
  }
  return std::min(depth, kMaxMiddlewareOnlyDepth);
}

ImageSender::~ImageSender()
{
  stop();
}

void ImageSender::start()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable() || stopping_) {
    return;
  }
  // Known before the first frame: one that comes at once goes where it must.
  // Without intra-process delivery every frame goes to the middleware.
  if (intra_process_) {
    refresh_subscriptions();
  }
  thread_ = std::thread([this] {run();});
}

void ImageSender::stop()
{
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) {
    thread.join();
  }
  std::deque<std::shared_ptr<const Image>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(queue_);
  }
  to_middleware_.store(false, std::memory_order_relaxed);
}

void ImageSender::publish(std::unique_ptr<Image> msg)
{
  std::shared_ptr<const Image> shared;
  if (!intra_process_) {
    shared = std::move(msg);
  } else if (!to_middleware_.load(std::memory_order_relaxed)) {
    publisher_->publish_in_process(std::move(msg));
    return;
  } else {
    shared = publisher_->publish_in_process_and_share(std::move(msg));
  }
  if (!shared) {
    return;
  }
  // The frame that gives way is freed outside the lock.
  std::shared_ptr<const Image> oldest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return;
    }
    if (queue_.size() >= depth_) {
      oldest = std::move(queue_.front());
      queue_.pop_front();
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    queue_.push_back(std::move(shared));
    queued_.fetch_add(1, std::memory_order_relaxed);
  }
  wake_.notify_one();
}

uint64_t ImageSender::take_dropped()
{
  const uint64_t total = dropped() + failed();
  const uint64_t before = reported_.exchange(total, std::memory_order_relaxed);
  return total - before;
}

void ImageSender::refresh_subscriptions()
{
  bool subscribed = to_middleware_.load(std::memory_order_relaxed);
  try {
    subscribed = publisher_->has_middleware_subscriptions();
  } catch (const std::exception & e) {
    RCLCPP_ERROR(logger_, "Could not count the image topic's subscriptions: %s", e.what());
  }
  to_middleware_.store(subscribed, std::memory_order_relaxed);
  refreshed_ = std::chrono::steady_clock::now();
}

void ImageSender::run()
{
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait_for(lock, kRefreshPeriod, [this] {return stopping_ || !queue_.empty();});
    }
    if (stopping_) {
      break;
    }
    std::shared_ptr<const Image> msg;
    if (!queue_.empty()) {
      msg = std::move(queue_.front());
      queue_.pop_front();
    }
    const bool refresh = std::chrono::steady_clock::now() - refreshed_ >= kRefreshPeriod;
    lock.unlock();
    if (msg) {
      send(msg);
      msg.reset();
    }
    if (refresh && intra_process_) {
      refresh_subscriptions();
    }
    lock.lock();
  }
}

void ImageSender::send(const std::shared_ptr<const Image> & msg)
{
  std::string what = "unknown error";
  try {
    publisher_->publish_to_middleware(*msg);
    sent_.fetch_add(1, std::memory_order_relaxed);
    return;
  } catch (const std::exception & e) {
    try {
      what = e.what();
    } catch (...) {
    }
    failed_.fetch_add(1, std::memory_order_relaxed);
  } catch (...) {
    failed_.fetch_add(1, std::memory_order_relaxed);
  }
  // At most once a second: a middleware that refuses every frame would
  // otherwise log each of them.
  const auto now = std::chrono::steady_clock::now();
  if (error_logged_ && now - last_error_ < std::chrono::seconds(1)) {
    return;
  }
  error_logged_ = true;
  last_error_ = now;
  try {
    RCLCPP_ERROR(
      logger_, "Dropped a frame for other processes: the middleware refused it (%s)",
      what.c_str());
  } catch (...) {
  }
}

}  // namespace lumo_camera
