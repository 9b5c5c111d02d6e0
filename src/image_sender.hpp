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


#ifndef IMAGE_SENDER_HPP_
#define IMAGE_SENDER_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "rclcpp/rclcpp.hpp"
#include "sensor_msgs/msg/image.hpp"

namespace lumo_camera
{

// The image topic's publisher, split in its two halves: the delivery to
// subscriptions of this process (the intra-process manager: no copy, no
// middleware) and the publish through the middleware to every other process.
// rclcpp's own publish() runs both, one after the other, on the caller's
// thread; the image sender runs the second on a thread of its own.
class ImagePublisher : public rclcpp::Publisher<sensor_msgs::msg::Image>
{
public:
  using Image = sensor_msgs::msg::Image;
  using rclcpp::Publisher<Image>::Publisher;

  bool intra_process_enabled() const {return intra_process_is_enabled_;}
  // Whether a matching subscription is reached through the middleware only
  // (another process, or one of this process without intra-process
  // delivery). Asks the middleware: not for the grab thread, whose frame
  // would wait for the writer's lock.
  bool has_middleware_subscriptions() const
  {
    return get_subscription_count() > get_intra_process_subscription_count();
  }
  // The message to this process's subscriptions, ownership handed over.
  void publish_in_process(std::unique_ptr<Image> msg)
  {
    do_intra_process_ros_message_publish(std::move(msg));
  }
  // As above, returning the message, shared, for the middleware (null when
  // the publisher is gone from the intra-process manager).
  std::shared_ptr<const Image> publish_in_process_and_share(std::unique_ptr<Image> msg)
  {
    return do_intra_process_ros_message_publish_and_return_shared(std::move(msg));
  }
  // The message through the middleware only.
  void publish_to_middleware(const Image & msg) {do_inter_process_publish(msg);}
};

// Make with make_image_publisher() (frame_path.hpp).
using ImagePublisherPtr = std::shared_ptr<ImagePublisher>;

// Hands each frame to the subscriptions of this process at once, on the
// caller's (the SDK's grab) thread, and to the middleware on a sender thread
// of its own behind a bounded queue, so that a reader in another process or
// on another machine that holds the middleware's writer (a reliable reader
// behind a narrow link, a full socket) never holds the grab thread. When the
// sender falls behind, the oldest waiting frame gives way to the newest and
// is counted as dropped for the middleware: those frames reached this
// process's subscribers, and the camera lost nothing.
//
// Threads: the grab thread (publish), the sender thread, the executor (the
// counters, take_dropped), the loader (start, stop). Its lock guards the
// queue and the stop flag only, and is never held across a publish, so the
// grab thread waits for at most a push or a pop of the queue. Whether the
// middleware has subscriptions is asked by the sender thread (every 50 ms)
// and read by the grab thread from an atomic.
//
// Without intra-process delivery (a node made without
// use_intra_process_comms: `ros2 run`, a load without it) every subscriber,
// in this process too, takes the frames through the middleware: all of them
// go through the queue, as deep as the topic's history (at most
// kMaxMiddlewareOnlyDepth), and what gives way there is lost to every
// subscriber.
class ImageSender
{
public:
  using Image = sensor_msgs::msg::Image;

  // Frames that wait for the middleware at most: a few, so that a sender
  // thread woken late does not lose a frame, and the memory of a writer that
  // waits stays bounded.
  static constexpr size_t kQueueDepth = 3;
  // Without intra-process delivery: the queue's bound whatever the history.
  static constexpr size_t kMaxMiddlewareOnlyDepth = 1000;

  ImageSender(rclcpp::Logger logger, ImagePublisherPtr publisher);
  ~ImageSender();

  ImageSender(const ImageSender &) = delete;
  ImageSender & operator=(const ImageSender &) = delete;

  // Starts the sender thread.
  void start();
  // Stops the sender thread and waits for it: for the publish under way, if
  // one is, which the middleware bounds. Frames still queued are dropped
  // uncounted. Idempotent.
  void stop();

  // One frame (grab thread). Never waits for the middleware. Throws what the
  // intra-process delivery throws.
  void publish(std::unique_ptr<Image> msg);

  // Frames handed to the middleware's queue, sent through it, dropped from
  // the queue for a newer one, and refused by it (publish threw), since
  // start-up.
  uint64_t queued() const {return queued_.load(std::memory_order_relaxed);}
  uint64_t sent() const {return sent_.load(std::memory_order_relaxed);}
  uint64_t dropped() const {return dropped_.load(std::memory_order_relaxed);}
  uint64_t failed() const {return failed_.load(std::memory_order_relaxed);}
  // Whether this process's subscribers get the frames on the grab thread,
  // past the queue (intra-process delivery).
  bool in_process_delivery() const {return intra_process_;}
  // Frames dropped or refused since the previous call (executor).
  uint64_t take_dropped();

private:
  void run();
  void refresh_subscriptions();
  void send(const std::shared_ptr<const Image> & msg);
  static size_t middleware_only_depth(const ImagePublisher & publisher);

  const rclcpp::Logger logger_;
  const ImagePublisherPtr publisher_;
  const bool intra_process_;
  // Frames the queue holds at most.
  const size_t depth_;
  // True while the middleware has subscriptions (written by the sender
  // thread, before it starts by start()).
  std::atomic<bool> to_middleware_{false};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<const Image>> queue_;
  bool stopping_ = false;
  std::thread thread_;
  // The sender thread's own.
  std::chrono::steady_clock::time_point refreshed_{};
  std::chrono::steady_clock::time_point last_error_{};
  bool error_logged_ = false;

  std::atomic<uint64_t> queued_{0};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> failed_{0};
  std::atomic<uint64_t> reported_{0};
};

}  // namespace lumo_camera

#endif  // IMAGE_SENDER_HPP_
