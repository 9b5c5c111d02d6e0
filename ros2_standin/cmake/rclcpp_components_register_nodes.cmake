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

# rclcpp_components_register_nodes(<target> [RESOURCE_INDEX <index>] <class names>...)
#
# Records the component classes of a shared library in the ament resource index, as
# ROS 2's rclcpp_components does: "<class>;lib/<library file>" lines in the resource
# "rclcpp_components" (or <index>) of the current project, written and installed by
# ament_package() into share/ament_index/resource_index/<index>/<project>.
#
# It also writes, for running from the build tree, the same resource with absolute library
# paths into ${CMAKE_BINARY_DIR}/standin_prefix (use AMENT_PREFIX_PATH=<that directory>).
# Several calls for one project accumulate.

set_property(GLOBAL PROPERTY _RCLCPP_STANDIN_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Register the ament_package() hook that writes the resource, once per directory scope.
macro(_rclcpp_components_register_package_hook)
  if(NOT DEFINED _RCLCPP_COMPONENTS_PACKAGE_HOOK_REGISTERED)
    set(_RCLCPP_COMPONENTS_PACKAGE_HOOK_REGISTERED TRUE)
    find_package(ament_cmake_core QUIET REQUIRED)
    # ament_execute_extensions() looks the hook file up in ${rclcpp_components_DIR}.
    get_property(rclcpp_components_DIR GLOBAL PROPERTY _RCLCPP_STANDIN_CMAKE_DIR)
    ament_register_extension("ament_package" "rclcpp_components"
      "rclcpp_components_package_hook.cmake")
  endif()
endmacro()

# Writes every build-tree resource collected (run once, at the end of the top directory).
function(_rclcpp_standin_write_build_tree_indices)
  get_property(_keys GLOBAL PROPERTY _RCLCPP_STANDIN_BUILD_TREE_KEYS)
  foreach(_key IN LISTS _keys)
    get_property(_content GLOBAL PROPERTY "_RCLCPP_STANDIN_BUILD_TREE_${_key}")
    file(GENERATE
      OUTPUT "${CMAKE_BINARY_DIR}/standin_prefix/share/ament_index/resource_index/${_key}"
      CONTENT "${_content}")
  endforeach()
endfunction()

function(_rclcpp_standin_add_build_tree_line resource_index package line)
  set(_key "${resource_index}/${package}")
  get_property(_keys GLOBAL PROPERTY _RCLCPP_STANDIN_BUILD_TREE_KEYS)
  if(NOT _keys)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
      CALL _rclcpp_standin_write_build_tree_indices)
  endif()
  if(NOT _key IN_LIST _keys)
    set_property(GLOBAL APPEND PROPERTY _RCLCPP_STANDIN_BUILD_TREE_KEYS "${_key}")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY "_RCLCPP_STANDIN_BUILD_TREE_${_key}" "${line}\n")
endfunction()

macro(rclcpp_components_register_nodes target)
  if(NOT TARGET ${target})
    message(
      FATAL_ERROR
      "rclcpp_components_register_nodes() first argument "
      "'${target}' is not a target")
  endif()
  cmake_parse_arguments(ARGS "" "RESOURCE_INDEX" "" ${ARGN})
  # default to rclcpp_components if not specified otherwise
  set(resource_index "rclcpp_components")
  if(NOT "${ARGS_RESOURCE_INDEX}" STREQUAL "")
    set(resource_index ${ARGS_RESOURCE_INDEX})
    message(STATUS "Setting component resource index to non-default value ${resource_index}")
  endif()
  get_target_property(_target_type ${target} TYPE)
  if(NOT _target_type STREQUAL "SHARED_LIBRARY")
    message(
      FATAL_ERROR
      "rclcpp_components_register_nodes() first argument "
      "'${target}' is not a shared library target")
  endif()

  if(${ARGC} GREATER 0)
    _rclcpp_components_register_package_hook()
    set(_unique_names)
    foreach(_arg ${ARGS_UNPARSED_ARGUMENTS})
      if(_arg IN_LIST _unique_names)
        message(
          FATAL_ERROR
          "rclcpp_components_register_nodes() the plugin names "
          "must be unique (multiple '${_arg}')")
      endif()
      list(APPEND _unique_names "${_arg}")

      set(_path "lib")
      set(_RCLCPP_COMPONENTS_${resource_index}__NODES
        "${_RCLCPP_COMPONENTS_${resource_index}__NODES}${_arg};${_path}/$<TARGET_FILE_NAME:${target}>\n")
      list(APPEND _RCLCPP_COMPONENTS_PACKAGE_RESOURCE_INDICES ${resource_index})
      _rclcpp_standin_add_build_tree_line(
        "${resource_index}" "${PROJECT_NAME}" "${_arg};$<TARGET_FILE:${target}>")
    endforeach()
  endif()
endmacro()
