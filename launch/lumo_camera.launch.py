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
import signal
import threading

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, EmitEvent, OpaqueFunction, RegisterEventHandler
from launch.conditions import IfCondition
from launch.event_handlers import OnProcessExit, OnProcessStart
from launch.events import Shutdown
import launch.logging
from launch.substitutions import LaunchConfiguration
from launch.utilities.signal_management import AsyncSafeSignalManager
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


class _ContainerStop:
    """
    Stop the containers on SIGTERM to the launch as on Ctrl-C, then end the launch.

    `ros2 launch` has no Python handler of SIGTERM (what systemd and `kill`
    send): the kernel ends it at once, the container is never told and dies
    by SIGPIPE at its next log line with the camera open. (launch's own
    SIGTERM handler, which runs once Python handles the signal, only cancels
    its run and leaves the processes behind.) Here launch's signal manager
    hands SIGTERM, and SIGINT when the launch's stdin is no terminal (a
    supervisor's Ctrl-C), to on_signal: each container of this launch file
    gets SIGINT, after which rclcpp shuts it down (the components are
    unloaded, the camera closed), and once they have exited the launch shuts
    down with nothing left to stop. A container still running launch's
    sigterm_timeout (5 s) after that gets SIGTERM, and SIGKILL
    sigkill_timeout (5 s) after that, as on Ctrl-C.

    The containers are signalled through pidfds, not through launch: launch
    signals a process with Popen.send_signal, which first polls it, and a
    poll of a container that has just exited (of a SIGTERM or Ctrl-C sent to
    the whole process group, as systemd and a terminal send them) reaps it
    before asyncio's child watcher does. The watcher then logs "Unknown child
    process pid ..., will report returncode 255" and launch reports the
    container as died with exit code 255. A pidfd reaps nothing and names
    this process only, also once it has exited and its pid is free again.

    One instance serves every inclusion of this launch file in a launch.
    """

    def __init__(self, context):
        self._logger = launch.logging.get_logger('lumo_camera.launch')
        self._context = context
        self._running = {}  # container action -> (process name, pid, pidfd or None)
        self._stopping = None  # the name of the signal that stops the launch
        self._timers = []
        self._launch_sigint = None

    @staticmethod
    def of(context):
        """Give the launch's instance, installed on first use; None without the manager."""
        if hasattr(context.locals, 'lumo_camera_container_stop'):
            return context.locals.lumo_camera_container_stop
        stop = _ContainerStop(context)
        if not stop._install():
            stop = None
        context.extend_globals({'lumo_camera_container_stop': stop})
        return stop

    def _install(self):
        manager = getattr(AsyncSafeSignalManager, '_AsyncSafeSignalManager__current', None)
        if manager is None or threading.current_thread() is not threading.main_thread():
            return False
        manager.handle(signal.SIGTERM, self.on_signal)
        self._launch_sigint = manager.handle(signal.SIGINT, self.on_signal)
        # The manager hears of a signal that Python handles; while it runs,
        # this handler of SIGTERM leaves the signal to it, after it SIGTERM
        # ends the process as before.
        if signal.getsignal(signal.SIGTERM) in (signal.SIG_DFL, None):
            def python_handler(signum, frame):
                if getattr(AsyncSafeSignalManager, '_AsyncSafeSignalManager__current',
                           None) is manager:
                    return
                signal.signal(signum, signal.SIG_DFL)
                os.kill(os.getpid(), signum)
            signal.signal(signal.SIGTERM, python_handler)
        return True

    def watch(self, container):
        """Give the handlers of the container's start and exit, to come before it."""
        return [
            RegisterEventHandler(OnProcessStart(target_action=container,
                                                on_start=self._on_start)),
            RegisterEventHandler(OnProcessExit(target_action=container,
                                               on_exit=self._on_exit)),
        ]

    def _on_start(self, event, context):
        try:
            pidfd = os.pidfd_open(event.pid)
        except ProcessLookupError:
            return  # Gone already: launch reports its exit.
        except (AttributeError, OSError):
            pidfd = None  # No pidfds (Linux before 5.3): its pid, as launch does.
        self._running[event.action] = (event.process_name, event.pid, pidfd)
        if self._stopping is not None:
            # Started while the launch stops: stopped with the others.
            self._send(event.action, signal.SIGINT)

    def _on_exit(self, event, context):
        pidfd = self._running.pop(event.action, (None, None, None))[2]
        if pidfd is not None:
            os.close(pidfd)
        if self._stopping is None or self._running:
            return None
        for timer in self._timers:
            timer.cancel()
        return [EmitEvent(event=Shutdown(reason=self._stopping))]

    def _send(self, container, signum):
        _, pid, pidfd = self._running[container]
        try:
            if pidfd is not None:
                signal.pidfd_send_signal(pidfd, signum)
            else:
                os.kill(pid, signum)
        except ProcessLookupError:
            pass

    def _escalate(self, signum, after, waited):
        for container in list(self._running):
            self._logger.error('the container {} still runs {:g} s after {}: sending it '
                               '{}'.format(self._running[container][0], waited, after,
                                           signal.Signals(signum).name))
            self._send(container, signum)

    def _timeout(self, name):
        value = LaunchConfiguration(name, default='5').perform(self._context)
        try:
            seconds = float(value)
        except ValueError:
            seconds = -1.0
        if not 0.0 <= seconds < float('inf'):
            self._logger.error("{} '{}' is not a number of seconds: 5 s".format(name, value))
            seconds = 5.0
        return seconds

    def on_signal(self, signum):
        name = signal.Signals(signum).name
        if signum == signal.SIGINT and self._stopping is None and \
                self._launch_sigint is not None and not self._context.noninteractive:
            # Ctrl-C in the launch's terminal reached the containers as well:
            # launch shuts down without signalling them.
            self._launch_sigint(signum)
            return
        if self._stopping is not None:
            self._logger.warning('{} again: the containers are being stopped'.format(name))
            return
        self._stopping = name
        if not self._running:
            # No container running (none started yet, or all gone): launch's
            # own shutdown, which stops one that is about to start.
            self._logger.warning('{}: shutting down'.format(name))
            self._context.emit_event_sync(
                Shutdown(reason=name, due_to_sigint=signum == signal.SIGINT))
            return
        self._logger.warning('{}: stopping the container (SIGINT, as Ctrl-C), then the '
                             'launch'.format(name))
        for container in list(self._running):
            self._send(container, signal.SIGINT)
        sigterm_after = self._timeout('sigterm_timeout')
        sigkill_after = self._timeout('sigkill_timeout')
        loop = self._context.asyncio_loop
        self._timers = [
            loop.call_later(sigterm_after, self._escalate, signal.SIGTERM, 'SIGINT',
                            sigterm_after),
            loop.call_later(sigterm_after + sigkill_after, self._escalate, signal.SIGKILL,
                            'SIGTERM', sigkill_after),
        ]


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

    container = ComposableNodeContainer(
        name='lumo_camera_container',
        namespace=namespace,
        package='rclcpp_components',
        executable='component_container',
        composable_node_descriptions=components,
        additional_env=environment or None,
        output='screen',
    )
    stop = _ContainerStop.of(context)
    if stop is None:
        launch.logging.get_logger('lumo_camera.launch').warning(
            'launch runs without the signal manager this launch file knows: a SIGTERM ends '
            'it without stopping the container (see doc/launch.md)')
        return [container]
    return stop.watch(container) + [container]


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
