// Registration of a component class with class_loader.

#ifndef RCLCPP_COMPONENTS__REGISTER_NODE_MACRO_HPP__
#define RCLCPP_COMPONENTS__REGISTER_NODE_MACRO_HPP__

#include "class_loader/class_loader.hpp"
#include "rclcpp_components/node_factory_template.hpp"

/// Register a component that can be dynamically loaded at runtime.
/**
 * The registration macro should appear once per component per library, in a single
 * translation unit. NodeClass needs a constructor taking `const rclcpp::NodeOptions &` and
 * `rclcpp::node_interfaces::NodeBaseInterface::SharedPtr get_node_base_interface()`.
 */
#define RCLCPP_COMPONENTS_REGISTER_NODE(NodeClass) \
  CLASS_LOADER_REGISTER_CLASS(rclcpp_components::NodeFactoryTemplate<NodeClass>, \
    rclcpp_components::NodeFactory)

#endif  // RCLCPP_COMPONENTS__REGISTER_NODE_MACRO_HPP__
