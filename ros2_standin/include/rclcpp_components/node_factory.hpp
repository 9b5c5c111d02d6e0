// rclcpp_components::NodeFactory: the class_loader base class of component factories.

#ifndef RCLCPP_COMPONENTS__NODE_FACTORY_HPP__
#define RCLCPP_COMPONENTS__NODE_FACTORY_HPP__

#include "rclcpp/node_options.hpp"
#include "rclcpp_components/node_instance_wrapper.hpp"

namespace rclcpp_components
{

/// The NodeFactory interface is used by the class loader to instantiate components.
class NodeFactory
{
public:
  NodeFactory() = default;

  virtual ~NodeFactory() = default;

  /// Create an instance of a component
  virtual
  NodeInstanceWrapper
  create_node_instance(const rclcpp::NodeOptions & options) = 0;
};
}  // namespace rclcpp_components

#endif  // RCLCPP_COMPONENTS__NODE_FACTORY_HPP__
