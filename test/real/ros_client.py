#!/usr/bin/env python3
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

"""
The real lane's own ROS 2 client: it waits for what it needs, then asks.

The `ros2 component` and `ros2 param` verbs look the target node up in one
snapshot of the graph (the ros2 daemon's, or one made in half a second of
discovery) and give up when it is not there. Under Fast DDS the daemon's
graph went stale or incomplete for minutes, and a fresh process may not have
discovered a node in half a second on a busy machine: a scenario then failed
while the container and the camera were right. This client makes the same
calls through the same ros2cli functions and prints what those verbs print,
but first waits, with a bound, until its own node has discovered the service
it is about to call. It uses no daemon.

    ros_client.py [--timeout S] component load CONTAINER PACKAGE PLUGIN [-r ..] [-p ..] [-e ..]
    ros_client.py [--timeout S] component unload CONTAINER UID...
    ros_client.py [--timeout S] component list CONTAINER
    ros_client.py [--timeout S] param get NODE NAME
    ros_client.py [--timeout S] param set NODE NAME VALUE
    ros_client.py [--timeout S] wait-endpoints TOPIC [--publishers N] [--subscribers M]
    ros_client.py stamps --seconds S OUT_PREFIX TOPIC...
    ros_client.py [--timeout S] sensor-image OUT TOPIC
    ros_client.py [--timeout S] region-check SENSOR_IMAGE IMAGE_TOPIC INFO_TOPIC

`wait-endpoints` waits until the topic has exactly N publishers and M
subscribers (each when given) in the graph; it prints the counts it saw last.
`stamps` records, for each image topic, one line per message:
"<header stamp> <receive time>" (seconds, system clock), into
OUT_PREFIX.N.stamps for the Nth topic (from 0), until S seconds have passed or
Ctrl-C. It subscribes reliably with a deep
queue, so that a slow moment of this process does not lose a message.

`sensor-image` writes the next mono8 image of TOPIC to OUT (a line "WIDTH
HEIGHT STEP", then its bytes): the whole sensor, for region-check.
`region-check` takes the next image of IMAGE_TOPIC and the camera_info of
INFO_TOPIC with the same stamp and prints one line: the info's binning and
roi (full-resolution pixels), the image's size, K[0], do_rectify, and how
many rows of the image are not the sensor image's pixels at the places the
info gives them (roi offset plus pixel times binning; the simulated camera
bins by keeping one pixel of each block), e.g. "binning 2x2 roi 640,600
192x200 image 96x100 k0 1512.36 do_rectify True rows off the sensor 3 of 100".

Exit status: 0 when the call was made and answered, 1 when the verb answered
a failure, 2 when what it waited for did not appear within the bound (it says
what it waited for).
"""

import argparse
import os
import sys
import time

from composition_interfaces.srv import ListNodes
from composition_interfaces.srv import LoadNode
from composition_interfaces.srv import UnloadNode
from rcl_interfaces.msg import Parameter
from rcl_interfaces.msg import ParameterType
from rcl_interfaces.srv import GetParameters
from rcl_interfaces.srv import SetParameters
import rclpy
from rclpy.qos import HistoryPolicy
from rclpy.qos import QoSProfile
from rclpy.qos import ReliabilityPolicy
from ros2component.api import add_component_arguments
from ros2component.api import get_components_in_container
from ros2component.api import load_component_into_container
from ros2component.api import unload_component_from_container
from ros2param.api import call_get_parameters
from ros2param.api import call_set_parameters

# The parser of a parameter value written as `ros2 param set` takes it: in
# Humble it is ros2param's; Jazzy moved it to rclpy.parameter (its ros2param
# has it no more).
try:
    from rclpy.parameter import get_parameter_value
except ImportError:
    from ros2param.api import get_parameter_value


class NotFound(Exception):
    pass


def wait_until(what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise NotFound(f'waited {timeout:g}s in vain for {what}')
        time.sleep(0.1)


def wait_for_service(node, srv_type, name, timeout):
    client = node.create_client(srv_type, name)
    try:
        wait_until(f'the service {name}', client.service_is_ready, timeout)
    finally:
        node.destroy_client(client)


def component_load(node, args):
    wait_for_service(node, LoadNode, f'{args.container}/_container/load_node', args.timeout)
    uid, name = load_component_into_container(
        node=node, remote_container_node_name=args.container,
        package_name=args.package_name, plugin_name=args.plugin_name,
        node_name=args.node_name, node_namespace=args.node_namespace,
        log_level=args.log_level, remap_rules=args.remap_rules,
        parameters=args.parameters, extra_arguments=args.extra_arguments)
    print(f"Loaded component {uid} into '{args.container}' container node as '{name}'")
    return 0


def component_unload(node, args):
    wait_for_service(node, UnloadNode, f'{args.container}/_container/unload_node', args.timeout)
    for uid, error, reason in unload_component_from_container(
            node=node, remote_container_node_name=args.container,
            component_uids=args.uids):
        if error:
            print(f"Failed to unload component {uid} from '{args.container}' container node\n"
                  f'    {reason.capitalize()}', file=sys.stderr)
            return 1
        print(f"Unloaded component {uid} from '{args.container}' container node")
    return 0


def component_list(node, args):
    wait_for_service(node, ListNodes, f'{args.container}/_container/list_nodes', args.timeout)
    ok, outcome = get_components_in_container(
        node=node, remote_container_node_name=args.container)
    if not ok:
        print(f'{outcome} when listing components in {args.container}', file=sys.stderr)
        return 1
    print(args.container)
    for component in outcome:
        print(f'  {component.uid}  {component.name}')
    return 0


# The labels `ros2 param get` prints before a value of each type.
VALUE_LABELS = {
    ParameterType.PARAMETER_BOOL: ('Boolean value is:', 'bool_value'),
    ParameterType.PARAMETER_INTEGER: ('Integer value is:', 'integer_value'),
    ParameterType.PARAMETER_DOUBLE: ('Double value is:', 'double_value'),
    ParameterType.PARAMETER_STRING: ('String value is:', 'string_value'),
    ParameterType.PARAMETER_BYTE_ARRAY: ('Byte values are:', 'byte_array_value'),
    ParameterType.PARAMETER_BOOL_ARRAY: ('Boolean values are:', 'bool_array_value'),
    ParameterType.PARAMETER_INTEGER_ARRAY: ('Integer values are:', 'integer_array_value'),
    ParameterType.PARAMETER_DOUBLE_ARRAY: ('Double values are:', 'double_array_value'),
    ParameterType.PARAMETER_STRING_ARRAY: ('String values are:', 'string_array_value'),
}


def param_get(node, args):
    wait_for_service(node, GetParameters, f'{args.node}/get_parameters', args.timeout)
    response = call_get_parameters(node=node, node_name=args.node, parameter_names=[args.name])
    if not response.values or response.values[0].type == ParameterType.PARAMETER_NOT_SET:
        print('Parameter not set.')
        return 1
    value = response.values[0]
    label, field = VALUE_LABELS[value.type]
    print(label, getattr(value, field))
    return 0


def param_set(node, args):
    wait_for_service(node, SetParameters, f'{args.node}/set_parameters', args.timeout)
    parameter = Parameter(name=args.name, value=get_parameter_value(string_value=args.value))
    response = call_set_parameters(node=node, node_name=args.node, parameters=[parameter])
    result = response.results[0]
    text = 'Set parameter successful' if result.successful else 'Setting parameter failed'
    if result.reason:
        text += ': ' + result.reason
    print(text, file=sys.stdout if result.successful else sys.stderr)
    return 0 if result.successful else 1


def wait_endpoints(node, args):
    def counts():
        return node.count_publishers(args.topic), node.count_subscribers(args.topic)

    def matched():
        publishers, subscribers = counts()
        return ((args.publishers is None or publishers == args.publishers) and
                (args.subscribers is None or subscribers == args.subscribers))
    try:
        wait_until(f'{args.publishers} publisher(s) and {args.subscribers} subscriber(s) '
                   f'of {args.topic}', matched, args.timeout)
    finally:
        print('%s: %d publisher(s), %d subscriber(s)' % ((args.topic,) + counts()))
    return 0


def stamps(node, args):
    from sensor_msgs.msg import Image
    qos = QoSProfile(history=HistoryPolicy.KEEP_LAST, depth=1000,
                     reliability=ReliabilityPolicy.RELIABLE)
    files = []
    for i, topic in enumerate(args.topics):
        out = open(f'{args.out_prefix}.{i}.stamps', 'w')
        files.append(out)

        def received(msg, out=out):
            now = time.time()
            out.write(f'{msg.header.stamp.sec}.{msg.header.stamp.nanosec:09d} {now:.6f}\n')
        node.create_subscription(Image, topic, received, qos)
    deadline = time.monotonic() + args.seconds
    try:
        while time.monotonic() < deadline:
            rclpy.spin_once(node, timeout_sec=0.1)
    except KeyboardInterrupt:
        pass  # Ctrl-C ends the recording early: what came so far is kept
    finally:
        for out in files:
            out.close()
    return 0


def sensor_image(node, args):
    from sensor_msgs.msg import Image
    got = []
    node.create_subscription(Image, args.topic, got.append, QoSProfile(
        history=HistoryPolicy.KEEP_LAST, depth=10, reliability=ReliabilityPolicy.RELIABLE))
    spin_until(node, f'an image on {args.topic}', lambda: got, args.timeout)
    image = got[0]
    if image.encoding != 'mono8':
        raise RuntimeError(f'{args.topic}: {image.encoding}, not mono8')
    with open(args.out, 'wb') as out:
        out.write(f'{image.width} {image.height} {image.step}\n'.encode())
        out.write(bytes(image.data))
    print(f'{args.topic}: {image.width}x{image.height} mono8 written to {args.out}')
    return 0


def rows_off_the_sensor(image, info, sensor):
    width, height, step, data = sensor
    bx, by = max(info.binning_x, 1), max(info.binning_y, 1)
    pixels = bytes(image.data)
    off = 0
    for y in range(image.height):
        sy = info.roi.y_offset + y * by
        for x in range(image.width):
            sx = info.roi.x_offset + x * bx
            if (sx >= width or sy >= height or
                    pixels[y * image.step + x] != data[sy * step + sx]):
                off += 1
                break
    return off


def region_check(node, args):
    from sensor_msgs.msg import CameraInfo
    from sensor_msgs.msg import Image
    with open(args.sensor_image, 'rb') as source:
        width, height, step = (int(v) for v in source.readline().split())
        sensor = (width, height, step, source.read())
    images, infos = {}, {}

    def stamp(msg):
        return (msg.header.stamp.sec, msg.header.stamp.nanosec)
    qos = QoSProfile(history=HistoryPolicy.KEEP_LAST, depth=10,
                     reliability=ReliabilityPolicy.RELIABLE)
    node.create_subscription(Image, args.image_topic,
                             lambda msg: images.__setitem__(stamp(msg), msg), qos)
    node.create_subscription(CameraInfo, args.info_topic,
                             lambda msg: infos.__setitem__(stamp(msg), msg), qos)
    spin_until(node, f'an image of {args.image_topic} and its {args.info_topic}',
               lambda: images.keys() & infos.keys(), args.timeout)
    key = sorted(images.keys() & infos.keys())[-1]
    image, info = images[key], infos[key]
    if image.encoding != 'mono8':
        raise RuntimeError(f'{args.image_topic}: {image.encoding}, not mono8')
    off = rows_off_the_sensor(image, info, sensor)
    roi = info.roi
    print(f'binning {info.binning_x}x{info.binning_y} roi {roi.x_offset},{roi.y_offset} '
          f'{roi.width}x{roi.height} image {image.width}x{image.height} k0 {info.k[0]:g} '
          f'do_rectify {roi.do_rectify} rows off the sensor {off} of {image.height}')
    return 0


def spin_until(node, what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise NotFound(f'waited {timeout:g}s in vain for {what}')
        rclpy.spin_once(node, timeout_sec=0.1)


def parser():
    p = argparse.ArgumentParser(description=__doc__.strip().split('\n')[0])
    p.add_argument('--timeout', type=float, default=60.0,
                   help='how long to wait for what a call needs (seconds)')
    verbs = p.add_subparsers(dest='verb', required=True)

    component = verbs.add_parser('component').add_subparsers(dest='action', required=True)
    load = component.add_parser('load')
    load.add_argument('container')
    add_component_arguments(load)
    load.set_defaults(run=component_load)
    unload = component.add_parser('unload')
    unload.add_argument('container')
    unload.add_argument('uids', type=int, nargs='+')
    unload.set_defaults(run=component_unload)
    listing = component.add_parser('list')
    listing.add_argument('container')
    listing.set_defaults(run=component_list)

    param = verbs.add_parser('param').add_subparsers(dest='action', required=True)
    get = param.add_parser('get')
    get.add_argument('node')
    get.add_argument('name')
    get.set_defaults(run=param_get)
    set_ = param.add_parser('set')
    set_.add_argument('node')
    set_.add_argument('name')
    set_.add_argument('value')
    set_.set_defaults(run=param_set)

    endpoints = verbs.add_parser('wait-endpoints')
    endpoints.add_argument('topic')
    endpoints.add_argument('--publishers', type=int)
    endpoints.add_argument('--subscribers', type=int)
    endpoints.set_defaults(run=wait_endpoints)

    record = verbs.add_parser('stamps')
    record.add_argument('--seconds', type=float, required=True)
    record.add_argument('out_prefix')
    record.add_argument('topics', nargs='+')
    record.set_defaults(run=stamps)

    sensor = verbs.add_parser('sensor-image')
    sensor.add_argument('out')
    sensor.add_argument('topic')
    sensor.set_defaults(run=sensor_image)
    check = verbs.add_parser('region-check')
    check.add_argument('sensor_image')
    check.add_argument('image_topic')
    check.add_argument('info_topic')
    check.set_defaults(run=region_check)
    return p


def main():
    args = parser().parse_args()
    # The command line holds the verb's arguments, not ROS arguments of this
    # client: rcl would read each 'name:=value' of a component's parameters
    # and remappings as a remap rule of the client's own node (Jazzy warns of
    # that syntax as deprecated).
    rclpy.init(args=sys.argv[:1])
    node = rclpy.create_node(f'_lumo_lane_client_{os.getpid()}')
    try:
        return args.run(node, args)
    except NotFound as e:
        print(f'ros_client: {e}', file=sys.stderr)
        return 2
    except RuntimeError as e:
        print(str(e), file=sys.stderr)
        return 1
    finally:
        node.destroy_node()
        rclpy.try_shutdown()


if __name__ == '__main__':
    sys.exit(main())
