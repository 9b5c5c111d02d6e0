# Copyright 2026 The lumo_camera authors
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.

# rclcpp_components_register_node(<target> PLUGIN <class> EXECUTABLE <name>
#   [EXECUTOR <class>] [RESOURCE_INDEX <index>])
#
# As ROS 2's rclcpp_components: registers <class> of the shared library <target> as
# rclcpp_components_register_nodes() does, and adds the executable <name>, which loads the
# library with class_loader, makes the component and spins it with <EXECUTOR> (by default
# rclcpp::executors::SingleThreadedExecutor) until the process is interrupted. The stand-in's
# executable loads the library by its path in the build tree.

set_property(GLOBAL PROPERTY _RCLCPP_STANDIN_NODE_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/node_main.cpp.in")

macro(rclcpp_components_register_node target)
  cmake_parse_arguments(ARGS "" "PLUGIN;EXECUTABLE;EXECUTOR;RESOURCE_INDEX" "" ${ARGN})
  if(ARGS_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rclcpp_components_register_node() called with unused "
      "arguments: ${ARGS_UNPARSED_ARGUMENTS}")
  endif()
  if("${ARGS_PLUGIN}" STREQUAL "")
    message(FATAL_ERROR
      "rclcpp_components_register_node macro requires a PLUGIN argument for target ${target}")
  endif()
  if("${ARGS_EXECUTABLE}" STREQUAL "")
    message(FATAL_ERROR
      "rclcpp_components_register_node macro requires a EXECUTABLE argument for target ${target}")
  endif()
  if("${ARGS_RESOURCE_INDEX}" STREQUAL "")
    rclcpp_components_register_nodes(${target} "${ARGS_PLUGIN}")
  else()
    rclcpp_components_register_nodes(${target} RESOURCE_INDEX ${ARGS_RESOURCE_INDEX}
      "${ARGS_PLUGIN}")
  endif()
  set(executor "SingleThreadedExecutor")
  if(NOT "${ARGS_EXECUTOR}" STREQUAL "")
    set(executor ${ARGS_EXECUTOR})
  endif()
  set(component ${ARGS_PLUGIN})
  set(node ${ARGS_EXECUTABLE})
  set(library_path "$<TARGET_FILE:${target}>")
  get_property(_node_template GLOBAL PROPERTY _RCLCPP_STANDIN_NODE_TEMPLATE)
  configure_file(${_node_template}
    ${PROJECT_BINARY_DIR}/rclcpp_components/node_main_configured_${node}.cpp.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/rclcpp_components/node_main_${node}.cpp
    INPUT ${PROJECT_BINARY_DIR}/rclcpp_components/node_main_configured_${node}.cpp.in)
  add_executable(${node} ${PROJECT_BINARY_DIR}/rclcpp_components/node_main_${node}.cpp)
  target_link_libraries(${node} rclcpp_components::component)
  install(TARGETS ${node} DESTINATION lib/${PROJECT_NAME})
endmacro()
