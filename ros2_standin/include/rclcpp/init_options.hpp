// rclcpp::InitOptions.

#ifndef RCLCPP__INIT_OPTIONS_HPP_
#define RCLCPP__INIT_OPTIONS_HPP_

#include "rclcpp/visibility_control.hpp"

namespace rclcpp
{

/// Encapsulation of options for initialization.
class InitOptions
{
public:
  /// If true, the context will be shutdown on SIGINT by the signal handler (if it was installed).
  bool shutdown_on_signal = true;

  InitOptions() = default;

  /// Return true if logging should be initialized when `rclcpp::Context::init` is called.
  bool
  auto_initialize_logging() const {return initialize_logging_;}

  /// Set flag indicating if logging should be initialized or not.
  InitOptions &
  auto_initialize_logging(bool initialize_logging)
  {
    initialize_logging_ = initialize_logging;
    return *this;
  }

private:
  bool initialize_logging_{true};
};

}  // namespace rclcpp

#endif  // RCLCPP__INIT_OPTIONS_HPP_
