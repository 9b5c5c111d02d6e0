// Copyright 2026 The lumo_camera authors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// Writes a sensor_msgs/Image as a PNG file, for the container's
// `topic snapshot` command.
#ifndef IMAGE_SNAPSHOT_HPP_
#define IMAGE_SNAPSHOT_HPP_

#include <string>

#include "sensor_msgs/msg/image.hpp"

namespace image_snapshot
{

// Encodings that can be written: mono8, mono16, rgb8, bgr8, rgba8, bgra8 and
// the four 8-bit Bayer encodings (demosaiced by 2x2 blocks).
bool is_supported(const std::string & encoding);

// Writes `image` to `path` as PNG. Returns an empty string on success, else
// what is wrong (unsupported encoding, geometry that does not fit the data,
// a file that cannot be written). Never throws for a malformed image.
std::string write_png(const sensor_msgs::msg::Image & image, const std::string & path);

}  // namespace image_snapshot

#endif  // IMAGE_SNAPSHOT_HPP_
