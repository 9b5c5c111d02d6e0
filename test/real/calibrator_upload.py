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
Send a calibration to a camera as camera_calibration's cameracalibrator does.

    calibrator_upload.py --size WxH [--timeout S] [--ros-args -r ...]

Humble's cameracalibrator (camera_calibration/camera_calibrator.py) is a node
named "cameracalibrator", started with rclpy.init() on its command line, so
that `--ros-args -r FROM:=TO` remaps its names. It makes a client of
sensor_msgs/srv/SetCameraInfo by the relative name "camera/set_camera_info",
prints "Waiting for service camera/set_camera_info ..." (the client's name as
given), waits for it with wait_for_service(timeout_sec=5), and its COMMIT
sends a request whose
camera_info has the size of the images it calibrated and the distortion
model, D, K, R and P it found, nothing else (MonoCalibrator.lrmsg), with
call_async. This does the same with a fixed calibration of that size. It
also prints the name the client calls after remapping ("Calling
/left/lumo_camera/set_camera_info"), and, unlike the calibrator, which looks
at the future at once, it waits for the answer and prints it:
"success=True status_message='...'".

Exit status: 0 when the service answered, 1 when it did not answer within
the bound, 2 when no service appeared within 5 s.
"""

import argparse
import sys

import rclpy
from rclpy.utilities import remove_ros_args
from sensor_msgs.msg import CameraInfo
from sensor_msgs.srv import SetCameraInfo


def calibration(width, height):
    """Return a plumb_bob calibration of a width x height camera, filled as lrmsg fills it."""
    msg = CameraInfo()
    msg.width, msg.height = width, height
    msg.distortion_model = 'plumb_bob'
    fx = fy = 812.5
    cx, cy = (width - 1) / 2.0, (height - 1) / 2.0
    msg.d = [-0.12, 0.034, 0.0005, -0.0007, 0.0]
    msg.k = [fx, 0.0, cx, 0.0, fy, cy, 0.0, 0.0, 1.0]
    msg.r = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]
    msg.p = [fx, 0.0, cx, 0.0, 0.0, fy, cy, 0.0, 0.0, 0.0, 1.0, 0.0]
    return msg


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().split('\n')[0])
    parser.add_argument('--size', required=True, help='WIDTHxHEIGHT of the calibrated images')
    parser.add_argument('--timeout', type=float, default=30.0,
                        help='how long to wait for the answer (seconds)')
    args = parser.parse_args(remove_ros_args(sys.argv)[1:])
    width, height = (int(v) for v in args.size.split('x'))

    rclpy.init(args=sys.argv)
    node = rclpy.create_node('cameracalibrator')
    try:
        client = node.create_client(SetCameraInfo, 'camera/set_camera_info')
        print('Waiting for service', client.srv_name, '...', flush=True)
        print('Calling', node.resolve_service_name(client.srv_name), flush=True)
        if not client.wait_for_service(timeout_sec=5):
            print('Service not found', flush=True)
            return 2
        print('OK', flush=True)
        request = SetCameraInfo.Request()
        request.camera_info = calibration(width, height)
        future = client.call_async(request)
        rclpy.spin_until_future_complete(node, future, timeout_sec=args.timeout)
        if not future.done() or future.result() is None:
            print('No answer', flush=True)
            return 1
        result = future.result()
        print(f'success={result.success} status_message={result.status_message!r}', flush=True)
        return 0
    finally:
        node.destroy_node()
        rclpy.try_shutdown()


if __name__ == '__main__':
    sys.exit(main())
