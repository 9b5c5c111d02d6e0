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

"""Launch the camera driver and, by default, the image viewer in one component container."""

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
from rclpy.utilities import get_rmw_implementation_identifier

CAMERA_NODE = 'lumo_camera_node'
VIEWER_NODE = 'lumo_image_viewer_node'

# The package's profile of each middleware for camera images: the variable
# that names it, its file in config/, and the prefix the variable wants.
MIDDLEWARE_PROFILES = {
    'rmw_cyclonedds_cpp': ('CYCLONEDDS_URI', 'cyclonedds.xml', 'file://'),
    'rmw_fastrtps_cpp': ('FASTRTPS_DEFAULT_PROFILES_FILE', 'fastdds.xml', ''),
}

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


# The camera's own parameters, which go in params_file, not on the command line.
CAMERA_PARAMETERS = (
    'frame_rate', 'exposure_time', 'gain', 'pixel_format', 'auto_exposure', 'brigthness',
    'wait_for_camera', 'frame_id', 'deep_pixel_encoding', 'image_buffers', 'feature_order')


def _name_unknown_arguments(context, declared):
    """
    Warn of launch arguments given on the command line that this file does not take.

    launch takes any 'name:=value' without a word and this file would ignore
    it: a camera parameter given so (frame_rate:=30.0) would not reach the
    camera. The arguments are those of the command line that started launch.
    """
    given = [argument.split(':=', 1)[0] for argument in context.argv if ':=' in argument]
    unknown = [name for name in given if name not in declared]
    if not unknown:
        return
    parameters = [name for name in unknown
                  if name in CAMERA_PARAMETERS or name.startswith('features.')]
    hint = ''
    if parameters:
        hint = ('; {} {} of the camera: give {} in a params_file:= (doc/launch.md)'.format(
            ', '.join(parameters), 'is a parameter' if len(parameters) == 1 else 'are parameters',
            'it' if len(parameters) == 1 else 'them'))
    launch.logging.get_logger('lumo_camera.launch').warning(
        'lumo_camera.launch.py does not take the launch argument{} {}, ignored (its arguments: '
        '{}){}'.format('' if len(unknown) == 1 else 's', ', '.join(unknown),
                       ', '.join(declared), hint))


def _middleware_profile(context, environment):
    """
    Give the container the package's profile of the middleware it runs.

    The middleware is the one this launch process runs (RMW_IMPLEMENTATION,
    else the install's default), which the container inherits. A profile the
    caller set (CYCLONEDDS_URI, FASTRTPS_DEFAULT_PROFILES_FILE) is kept.
    """
    logger = launch.logging.get_logger('lumo_camera.launch')
    rmw = context.environment.get('RMW_IMPLEMENTATION') or get_rmw_implementation_identifier()
    if rmw not in MIDDLEWARE_PROFILES:
        logger.info('middleware_profile: no profile for {}; the container runs with its '
                    'defaults'.format(rmw))
        return
    variable, file_name, prefix = MIDDLEWARE_PROFILES[rmw]
    if context.environment.get(variable):
        logger.info("middleware_profile: the container keeps the caller's {}='{}'".format(
            variable, context.environment[variable]))
        return
    environment[variable] = prefix + os.path.join(
        get_package_share_directory('lumo_camera'), 'config', file_name)
    logger.info('middleware_profile: the container runs {} with {}={}'.format(
        rmw, variable, environment[variable]))


def _container(context, declared):
    _name_unknown_arguments(context, declared)
    namespace = LaunchConfiguration('namespace').perform(context).strip('/')
    params_file = LaunchConfiguration('params_file').perform(context)

    # Intra-process delivery: without it every frame crosses the middleware
    # between two components of the same process.
    intra_process = [{'use_intra_process_comms': True}]
    # The shortcuts for the camera come after the file, so they win over it.
    shortcuts = {name: LaunchConfiguration(name).perform(context)
                 for name in ('camera_name', 'serial_number', 'camera_info_url')}
    shortcuts = [{name: value} for name, value in shortcuts.items() if value]
    nodes = [('LumoCameraNode', CAMERA_NODE, shortcuts)]
    if IfCondition(LaunchConfiguration('viewer')).evaluate(context):
        nodes.append(('LumoImageViewerNode', VIEWER_NODE, []))
    # launch_ros gives each component the file's '/**' section and the section
    # named by its full name (e.g. '/cam1/lumo_camera_node'), in that order.
    components = [
        ComposableNode(
            package='lumo_camera',
            plugin=plugin,
            name=name,
            namespace=namespace,
            parameters=[params_file] + extra,
            extra_arguments=intra_process)
        for plugin, name, extra in nodes]
    _check_params_file(context, params_file, components)

    # The allocator setting and the middleware profile go to the container
    # process alone; the caller's own settings win.
    environment = {}
    if IfCondition(LaunchConfiguration('tune_malloc')).evaluate(context):
        if 'GLIBC_TUNABLES' in context.environment:
            launch.logging.get_logger('lumo_camera.launch').info(
                "tune_malloc: the container keeps the caller's GLIBC_TUNABLES='{}'".format(
                    context.environment['GLIBC_TUNABLES']))
        else:
            environment['GLIBC_TUNABLES'] = MALLOC_TUNING
    if IfCondition(LaunchConfiguration('middleware_profile')).evaluate(context):
        _middleware_profile(context, environment)

    return [ComposableNodeContainer(
        name='lumo_camera_container',
        namespace=namespace,
        package='rclcpp_components',
        executable='component_container',
        composable_node_descriptions=components,
        additional_env=environment or None,
        output='screen',
    )]


def generate_launch_description():
    default_params = os.path.join(
        get_package_share_directory('lumo_camera'), 'config', 'lumo_camera.yaml')

    arguments = [
        DeclareLaunchArgument(
            'namespace', default_value='',
            description='Namespace of the container and both components'),
        DeclareLaunchArgument(
            'tune_malloc', default_value='true', choices=['true', 'false'],
            description='Tune glibc malloc of the container for high frame rates (GLIBC_TUNABLES '
                        'of the container process; one set by the caller is kept)'),
        DeclareLaunchArgument(
            'viewer', default_value='true', choices=['true', 'false'],
            description='Load the image viewer, which logs the rate it receives every second, '
                        'beside the camera'),
        DeclareLaunchArgument(
            'camera_name', default_value='',
            description="The camera's camera_name (calibration name); empty: the file's or "
                        'the default'),
        DeclareLaunchArgument(
            'serial_number', default_value='',
            description="The camera's serial_number (which camera to open); empty: the file's, "
                        'or the first camera listed'),
        DeclareLaunchArgument(
            'camera_info_url', default_value='',
            description="The camera's camera_info_url (its calibration file); empty: the file's "
                        'or the default'),
        DeclareLaunchArgument(
            'middleware_profile', default_value='true', choices=['true', 'false'],
            description="Give the container the package's profile of its middleware "
                        '(CYCLONEDDS_URI or FASTRTPS_DEFAULT_PROFILES_FILE) unless the caller '
                        'set one'),
        DeclareLaunchArgument(
            'params_file', default_value=default_params,
            description="Parameters file of both components; launch_ros applies its '/**' "
                        "section and a section named by a node's full name"),
    ]
    declared = [argument.name for argument in arguments]
    return LaunchDescription(
        arguments + [OpaqueFunction(function=_container, args=[declared])])
