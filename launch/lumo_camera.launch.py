"""Launch the camera driver and the image viewer in one component container."""

import os

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, SetEnvironmentVariable
from launch.conditions import IfCondition
from launch.substitutions import LaunchConfiguration
from launch_ros.actions import ComposableNodeContainer
from launch_ros.descriptions import ComposableNode


def generate_launch_description():
    default_params = os.path.join(
        get_package_share_directory('lumo_camera'), 'config', 'lumo_camera.yaml')
    namespace = LaunchConfiguration('namespace')
    params_file = LaunchConfiguration('params_file')

    # Intra-process delivery: without it every frame crosses the middleware
    # between two components of the same process.
    intra_process = [{'use_intra_process_comms': True}]

    container = ComposableNodeContainer(
        name='lumo_camera_container',
        namespace=namespace,
        package='rclcpp_components',
        executable='component_container',
        composable_node_descriptions=[
            ComposableNode(
                package='lumo_camera',
                plugin='LumoCameraNode',
                name='lumo_camera_node',
                namespace=namespace,
                parameters=[params_file],
                extra_arguments=intra_process),
            ComposableNode(
                package='lumo_camera',
                plugin='LumoImageViewerNode',
                name='lumo_image_viewer_node',
                namespace=namespace,
                parameters=[params_file],
                extra_arguments=intra_process),
        ],
        output='screen',
    )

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
            description='Parameter file of the components'),
        container,
    ])
