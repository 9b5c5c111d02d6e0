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
What the real lane reads from images: their pixels, and formats set in turn.

    image_probe.py colours OUT TOPIC ENCODING [--skip N] [--timeout S]
    image_probe.py compare REFERENCE OTHER [--tolerance T] [--share F]
    image_probe.py cycle NODE TOPIC FORMAT=ENCODING/STEP... [--timeout S]

`colours` waits for images of ENCODING on TOPIC (bgr8 or bgr16), skips the
first N of them (frames of the old format still on their way), and writes
the colours of a grid of pixels of the next one to OUT as JSON, as 8-bit
values (a 16-bit sample's high byte). `compare` passes when at least the
share F of the grid's pixels of OTHER are within T of REFERENCE in each
channel, and REFERENCE holds colours (a channel 100 apart from another
somewhere): the simulated camera's frames differ only in a moving band and
the frame number, which cover a small part of the grid. `cycle` sets NODE's
pixel_format to each FORMAT in turn and waits, each time, for an image of
ENCODING with rows of STEP bytes on TOPIC; it prints one line per format and fails at the first
format that is refused or whose image does not come.

Exit status: 0 when every check passed, 1 otherwise.
"""

import argparse
import json
import sys
import time

from rcl_interfaces.msg import Parameter
from rcl_interfaces.msg import ParameterType
from rcl_interfaces.msg import ParameterValue
from rcl_interfaces.srv import SetParameters
import rclpy
from rclpy.qos import QoSProfile
from rclpy.qos import ReliabilityPolicy
from sensor_msgs.msg import Image

# Pixels every GRID_STEP columns and rows, away from the edges, where a
# demosaicing algorithm has no neighbours.
GRID_STEP = 8
GRID_MARGIN = 4


class ImageWaiter:
    """Subscribes to an image topic and keeps the images that arrive."""

    def __init__(self, node, topic):
        self.images = []
        qos = QoSProfile(depth=10, reliability=ReliabilityPolicy.RELIABLE)
        self.subscription = node.create_subscription(Image, topic, self.images.append, qos)

    def wait(self, node, encoding, skip, deadline, step=None):
        """Return the (skip + 1)th image of the encoding (and step) before the deadline."""
        seen = 0
        while time.monotonic() < deadline:
            rclpy.spin_once(node, timeout_sec=0.1)
            while self.images:
                image = self.images.pop(0)
                if image.encoding != encoding or step not in (None, image.step):
                    continue
                if seen == skip:
                    return image
                seen += 1
        return None


def grid_colours(image):
    """Colours of the grid's pixels as [b, g, r] 8-bit values."""
    if image.encoding == 'bgr8':
        sample_bytes, high = 1, 0
    elif image.encoding == 'bgr16':
        sample_bytes, high = 2, 1  # little-endian: the high byte comes second
    else:
        raise ValueError(f'no colours of encoding {image.encoding}')
    data = bytes(image.data)
    colours = []
    for y in range(GRID_MARGIN, image.height - GRID_MARGIN, GRID_STEP):
        for x in range(GRID_MARGIN, image.width - GRID_MARGIN, GRID_STEP):
            at = y * image.step + x * 3 * sample_bytes
            colours.append([data[at + c * sample_bytes + high] for c in range(3)])
    return colours


def colours(args):
    rclpy.init()
    node = rclpy.create_node('image_probe_colours')
    waiter = ImageWaiter(node, args.topic)
    image = waiter.wait(node, args.encoding, args.skip, time.monotonic() + args.timeout)
    node.destroy_node()
    rclpy.shutdown()
    if image is None:
        print(f'no image of {args.encoding} on {args.topic} within {args.timeout} s')
        return 1
    with open(args.out, 'w') as f:
        json.dump({'width': image.width, 'height': image.height,
                   'encoding': image.encoding, 'colours': grid_colours(image)}, f)
    print(f'{image.width}x{image.height} {image.encoding}: '
          f'{len(grid_colours(image))} pixels to {args.out}')
    return 0


def compare(args):
    with open(args.reference) as f:
        reference = json.load(f)
    with open(args.other) as f:
        other = json.load(f)
    if (reference['width'], reference['height']) != (other['width'], other['height']):
        print(f"sizes differ: {reference['width']}x{reference['height']} and "
              f"{other['width']}x{other['height']}")
        return 1
    pairs = list(zip(reference['colours'], other['colours']))
    close = sum(1 for a, b in pairs
                if all(abs(x - y) <= args.tolerance for x, y in zip(a, b)))
    coloured = sum(1 for a in reference['colours'] if max(a) - min(a) >= 100)
    share = close / len(pairs) if pairs else 0.0
    print(f'{close} of {len(pairs)} pixels ({share:.3f}) within {args.tolerance} of the '
          f'reference; {coloured} reference pixels in colour')
    return 0 if share >= args.share and coloured > 0 else 1


def set_pixel_format(node, client, value, deadline):
    """Set pixel_format; return None when set, else the reason."""
    request = SetParameters.Request()
    request.parameters = [Parameter(
        name='pixel_format',
        value=ParameterValue(type=ParameterType.PARAMETER_STRING, string_value=value))]
    while not client.wait_for_service(timeout_sec=0.5):
        if time.monotonic() > deadline:
            return 'no set_parameters service'
    future = client.call_async(request)
    rclpy.spin_until_future_complete(
        node, future, timeout_sec=max(0.0, deadline - time.monotonic()))
    if not future.done():
        return 'no answer'
    result = future.result().results[0]
    return None if result.successful else f'refused: {result.reason}'


def cycle(args):
    rclpy.init()
    node = rclpy.create_node('image_probe_cycle')
    client = node.create_client(SetParameters, args.node + '/set_parameters')
    waiter = ImageWaiter(node, args.topic)
    status = 0
    for pair in args.formats:
        pixel_format, _, layout = pair.partition('=')
        encoding, _, step = layout.partition('/')
        deadline = time.monotonic() + args.timeout
        reason = set_pixel_format(node, client, pixel_format, deadline)
        image = None
        if reason is None:
            waiter.images.clear()
            image = waiter.wait(node, encoding, 0, deadline, int(step))
            if image is None:
                reason = f'no image of {encoding}, step {step} within {args.timeout} s'
        if reason is not None:
            print(f'{pixel_format}: {reason}')
            status = 1
            break
        print(f'{pixel_format}: {image.width}x{image.height} {image.encoding} step {image.step} '
              f'data {len(image.data)}')
    node.destroy_node()
    rclpy.shutdown()
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    verbs = parser.add_subparsers(dest='verb', required=True)
    p = verbs.add_parser('colours')
    p.add_argument('out')
    p.add_argument('topic')
    p.add_argument('encoding')
    p.add_argument('--skip', type=int, default=3)
    p.add_argument('--timeout', type=float, default=60.0)
    p = verbs.add_parser('compare')
    p.add_argument('reference')
    p.add_argument('other')
    p.add_argument('--tolerance', type=int, default=8)
    p.add_argument('--share', type=float, default=0.9)
    p = verbs.add_parser('cycle')
    p.add_argument('node')
    p.add_argument('topic')
    p.add_argument('formats', nargs='+')
    p.add_argument('--timeout', type=float, default=30.0)
    args = parser.parse_args()
    return {'colours': colours, 'compare': compare, 'cycle': cycle}[args.verb](args)


if __name__ == '__main__':
    sys.exit(main())
