// rclcpp_components::NodeInstanceWrapper: a created component and its node base interface.

#ifndef RCLCPP_COMPONENTS__NODE_INSTANCE_WRAPPER_HPP__
#define RCLCPP_COMPONENTS__NODE_INSTANCE_WRAPPER_HPP__

#include <functional>
#include <memory>

#include "rclcpp/node_interfaces/node_base_interface.hpp"

namespace rclcpp_components
{
/// The NodeInstanceWrapper encapsulates the node instance.
class NodeInstanceWrapper
{
public:
  using NodeBaseInterfaceGetter = std::function<
    rclcpp::node_interfaces::NodeBaseInterface::SharedPtr(const std::shared_ptr<void> &)>;

  NodeInstanceWrapper()
  : node_instance_(nullptr)
  {}

  NodeInstanceWrapper(
    std::shared_ptr<void> node_instance,
    NodeBaseInterfaceGetter node_base_interface_getter)
  : node_instance_(node_instance), node_base_interface_getter_(node_base_interface_getter)
  {}

  /// Get a type-erased pointer to the original Node instance
  const std::shared_ptr<void>
  get_node_instance() const
  {
    return node_instance_;
  }

  /// Get NodeBaseInterface pointer for the Node instance
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr
  get_node_base_interface()
  {
    return node_base_interface_getter_(node_instance_);
  }

private:
  std::shared_ptr<void> node_instance_;
  NodeBaseInterfaceGetter node_base_interface_getter_;
};
}  // namespace rclcpp_components

#endif  // RCLCPP_COMPONENTS__NODE_INSTANCE_WRAPPER_HPP__
