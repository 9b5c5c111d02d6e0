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
import re

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, OpaqueFunction, SetEnvironmentVariable
from launch.conditions import IfCondition
import launch.logging
from launch.substitutions import LaunchConfiguration
from launch_ros.actions import ComposableNodeContainer
from launch_ros.descriptions import ComposableNode
import yaml

CAMERA_NODE = 'lumo_camera_node'
VIEWER_NODE = 'lumo_image_viewer_node'


def _sections(tree, keys, out):
    """Collect (node name key, parameters) of every ros__parameters entry in file order."""
    for key, value in tree.items():
        if key == 'ros__parameters':
            if not isinstance(value, dict):
                raise RuntimeError(
                    "'ros__parameters' of '/{}' is not a mapping".format('/'.join(keys)))
            out.append(('/' + '/'.join(keys), value))
        elif isinstance(value, dict):
            _sections(value, keys + [str(key).strip('/')], out)


def _name_pattern(section):
    """Node names a section applies to, as rcl matches them ('/**' any namespaces, '/*' one)."""
    regex = ''
    for part in section.strip('/').split('/'):
        if part == '**':
            regex += r'(/\w+)*'
        elif part == '*':
            regex += r'/\w+'
        else:
            regex += '/' + re.escape(part)
    return re.compile(regex)


def node_parameters(params_file, node_fqn):
    """
    Parameters of one node from a ROS 2 parameters file.

    Components loaded by launch get their parameters in the load request, and
    launch_ros (Humble) takes from a file only the sections named exactly
    '/**' or after the node, so a section such as '/**/lumo_camera_node' (the
    form of config/lumo_camera.yaml) would be silently ignored. Here every
    section whose name matches the node's fully qualified name applies, as for
    a node started with --params-file; later sections override earlier ones.
    """
    try:
        with open(params_file, 'r') as f:
            tree = yaml.safe_load(f)
    except OSError as e:
        raise RuntimeError("params_file '{}' cannot be read: {}".format(params_file, e))
    except yaml.YAMLError as e:
        raise RuntimeError("params_file '{}' is not valid YAML: {}".format(params_file, e))
    if tree is None:
        return {}
    if not isinstance(tree, dict):
        raise RuntimeError(
            "params_file '{}' is not a parameters file (a mapping of node names)".format(
                params_file))
    sections = []
    try:
        _sections(tree, [], sections)
    except RuntimeError as e:
        raise RuntimeError("params_file '{}': {}".format(params_file, e))
    parameters = {}
    for section, values in sections:
        if _name_pattern(section).fullmatch(node_fqn):
            parameters.update(values)
    return parameters


def _container(context):
    namespace = LaunchConfiguration('namespace').perform(context).strip('/')
    params_file = LaunchConfiguration('params_file').perform(context)
    prefix = '/' + namespace if namespace else ''

    camera_parameters = node_parameters(params_file, prefix + '/' + CAMERA_NODE)
    viewer_parameters = node_parameters(params_file, prefix + '/' + VIEWER_NODE)
    if not camera_parameters:
        launch.logging.get_logger('lumo_camera.launch').warning(
            "params_file '{}' sets no parameter of {}/{}; the camera starts with its "
            'defaults'.format(params_file, prefix, CAMERA_NODE))

    # Intra-process delivery: without it every frame crosses the middleware
    # between two components of the same process.
    intra_process = [{'use_intra_process_comms': True}]

    return [ComposableNodeContainer(
        name='lumo_camera_container',
        namespace=namespace,
        package='rclcpp_components',
        executable='component_container',
        composable_node_descriptions=[
            ComposableNode(
                package='lumo_camera',
                plugin='LumoCameraNode',
                name=CAMERA_NODE,
                namespace=namespace,
                parameters=[camera_parameters],
                extra_arguments=intra_process),
            ComposableNode(
                package='lumo_camera',
                plugin='LumoImageViewerNode',
                name=VIEWER_NODE,
                namespace=namespace,
                parameters=[viewer_parameters],
                extra_arguments=intra_process),
        ],
        output='screen',
    )]


def generate_launch_description():
    default_params = os.path.join(
        get_package_share_directory('lumo_camera'), 'config', 'lumo_camera.yaml')

    # Optional: keep freed frame buffers in the process instead of returning
    # them to the kernel at once, which spares a page fault per 4 KiB of every
    # frame's copies at high rates. It applies to the whole container process.
    malloc_tuning = SetEnvironmentVariable(
        'GLIBC_TUNABLES',
        'glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:'
        'glibc.malloc.trim_threshold=1073741824',
        condition=IfCondition(LaunchConfiguration('tune_malloc')))

    return LaunchDescription([
        DeclareLaunchArgument(
            'namespace', default_value='',
            description='Namespace of the container and both components'),
        DeclareLaunchArgument(
            'tune_malloc', default_value='false',
            description='Tune glibc malloc of the container for high frame rates'),
        malloc_tuning,
        DeclareLaunchArgument(
            'params_file', default_value=default_params,
            description='Parameter file of the components (sections such as '
                        '/**/lumo_camera_node apply under any namespace)'),
        OpaqueFunction(function=_container),
    ])
