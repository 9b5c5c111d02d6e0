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

"""Launch the camera driver and the image viewer in one component container."""

import os

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, OpaqueFunction
from launch.conditions import IfCondition
import launch.logging
from launch.substitutions import LaunchConfiguration
from launch_ros.actions import ComposableNodeContainer
from launch_ros.actions.load_composable_nodes import get_composable_node_load_request
from launch_ros.descriptions import ComposableNode

CAMERA_NODE = 'lumo_camera_node'
VIEWER_NODE = 'lumo_image_viewer_node'

# Keeps freed frame buffers in the process instead of returning them to the
# kernel at once, which spares a page fault per 4 KiB of every frame's copies
# at high rates (README, Performance).
MALLOC_TUNING = ('glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:'
                 'glibc.malloc.trim_threshold=1073741824')


def _check_params_file(context, params_file, components):
    """
    Build the components' load requests as launch_ros will, to fail clearly.

    launch_ros reads the file and picks each component's sections itself when
    it builds the load requests. For a file that is empty, no mapping, or holds
    a 'ros__parameters' entry or a value it cannot take, its message names
    neither the file nor the problem ("'NoneType' object has no attribute
    'items'"); here every failure names the file.
    """
    try:
        requests = [get_composable_node_load_request(c, context) for c in components]
    except OSError as e:
        raise RuntimeError("params_file '{}' cannot be read: {}".format(
            params_file, e.strerror or e))
    except Exception as e:
        raise RuntimeError(
            "params_file '{}' is not a parameters file launch_ros can apply (a YAML mapping "
            "of node names to 'ros__parameters' mappings of values): {}: {}".format(
                params_file, type(e).__name__, e))
    camera = requests[0]
    if not camera.parameters:
        launch.logging.get_logger('lumo_camera.launch').warning(
            "params_file '{}' sets no parameter of {}/{}: the camera starts with its defaults "
            "(launch_ros applies the '/**' section and the section of the node's full name, "
            'nothing else)'.format(params_file, camera.node_namespace.rstrip('/'), CAMERA_NODE))


def _container(context):
    namespace = LaunchConfiguration('namespace').perform(context).strip('/')
    params_file = LaunchConfiguration('params_file').perform(context)

    # Intra-process delivery: without it every frame crosses the middleware
    # between two components of the same process.
    intra_process = [{'use_intra_process_comms': True}]
    # launch_ros gives each component the file's '/**' section and the section
    # named by its full name (e.g. '/cam1/lumo_camera_node'), in that order.
    components = [
        ComposableNode(
            package='lumo_camera',
            plugin=plugin,
            name=name,
            namespace=namespace,
            parameters=[params_file],
            extra_arguments=intra_process)
        for plugin, name in (('LumoCameraNode', CAMERA_NODE),
                             ('LumoImageViewerNode', VIEWER_NODE))]
    _check_params_file(context, params_file, components)

    # The allocator setting goes to the container process alone; a
    # GLIBC_TUNABLES of the caller's own wins.
    environment = None
    if IfCondition(LaunchConfiguration('tune_malloc')).evaluate(context):
        if 'GLIBC_TUNABLES' in context.environment:
            launch.logging.get_logger('lumo_camera.launch').info(
                "tune_malloc: the container keeps the caller's GLIBC_TUNABLES='{}'".format(
                    context.environment['GLIBC_TUNABLES']))
        else:
            environment = {'GLIBC_TUNABLES': MALLOC_TUNING}

    return [ComposableNodeContainer(
        name='lumo_camera_container',
        namespace=namespace,
        package='rclcpp_components',
        executable='component_container',
        composable_node_descriptions=components,
        additional_env=environment,
        output='screen',
    )]


def generate_launch_description():
    default_params = os.path.join(
        get_package_share_directory('lumo_camera'), 'config', 'lumo_camera.yaml')

    return LaunchDescription([
        DeclareLaunchArgument(
            'namespace', default_value='',
            description='Namespace of the container and both components'),
        DeclareLaunchArgument(
            'tune_malloc', default_value='true', choices=['true', 'false'],
            description='Tune glibc malloc of the container for high frame rates (GLIBC_TUNABLES '
                        'of the container process; one set by the caller is kept)'),
        DeclareLaunchArgument(
            'params_file', default_value=default_params,
            description="Parameters file of both components; launch_ros applies its '/**' "
                        "section and a section named by a node's full name"),
        OpaqueFunction(function=_container),
    ])
