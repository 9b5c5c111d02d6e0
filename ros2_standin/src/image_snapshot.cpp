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

#include "image_snapshot.hpp"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace image_snapshot
{
namespace
{

// Offsets of the red and blue samples inside each 2x2 Bayer block; the two
// remaining positions are green.
struct BayerLayout
{
  int red_x, red_y, blue_x, blue_y;
};

bool bayer_layout(const std::string & encoding, BayerLayout * layout)
{
  if (encoding == "bayer_rggb8") {
    *layout = {0, 0, 1, 1};
  } else if (encoding == "bayer_bggr8") {
    *layout = {1, 1, 0, 0};
  } else if (encoding == "bayer_grbg8") {
    *layout = {1, 0, 0, 1};
  } else if (encoding == "bayer_gbrg8") {
    *layout = {0, 1, 1, 0};
  } else {
    return false;
  }
  return true;
}

// Bytes per pixel of the encodings written as they are.
int plain_bytes_per_pixel(const std::string & encoding)
{
  if (encoding == "mono8") {return 1;}
  if (encoding == "mono16") {return 2;}
  if (encoding == "rgb8" || encoding == "bgr8") {return 3;}
  if (encoding == "rgba8" || encoding == "bgra8") {return 4;}
  return 0;
}

std::string write(
  const std::string & path, uint32_t width, uint32_t height, uint32_t format,
  const void * pixels, size_t row_bytes)
{
  png_image png;
  std::fill_n(reinterpret_cast<unsigned char *>(&png), sizeof(png), 0);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = format;
  const int stride = static_cast<int>(row_bytes / PNG_IMAGE_PIXEL_COMPONENT_SIZE(format));
  if (!png_image_write_to_file(&png, path.c_str(), 0, pixels, stride, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    return "cannot write '" + path + "': " + message;
  }
  return "";
}

}  // namespace

bool is_supported(const std::string & encoding)
{
  BayerLayout layout;
  return plain_bytes_per_pixel(encoding) > 0 || bayer_layout(encoding, &layout);
}

std::string write_png(const sensor_msgs::msg::Image & image, const std::string & path)
{
  const std::string & encoding = image.encoding;
  if (!is_supported(encoding)) {
    return "cannot write encoding '" + encoding + "' as PNG (supported: mono8, mono16, rgb8, "
           "bgr8, rgba8, bgra8, bayer_rggb8, bayer_bggr8, bayer_grbg8, bayer_gbrg8)";
  }
  const uint32_t width = image.width;
  const uint32_t height = image.height;
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    return "cannot write an image of " + std::to_string(width) + "x" + std::to_string(height);
  }
  BayerLayout bayer;
  const bool is_bayer = bayer_layout(encoding, &bayer);
  const uint64_t bytes_per_pixel = is_bayer ? 1 : plain_bytes_per_pixel(encoding);
  const uint64_t step = image.step;
  if (step < width * bytes_per_pixel) {
    return "step " + std::to_string(step) + " is shorter than a row of " +
           std::to_string(width) + " " + encoding + " pixels";
  }
  if (image.data.size() < step * (height - 1) + width * bytes_per_pixel) {
    return "data holds " + std::to_string(image.data.size()) + " bytes, too few for " +
           std::to_string(width) + "x" + std::to_string(height) + " " + encoding + " with step " +
           std::to_string(step);
  }
  const uint8_t * data = image.data.data();

  if (encoding == "mono8" || encoding == "rgb8" || encoding == "rgba8") {
    const uint32_t format = encoding == "mono8" ? PNG_FORMAT_GRAY :
      encoding == "rgb8" ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    // The simplified API's stride counts components; a step that is not a
    // whole number of them needs a packed copy.
    if (step % PNG_IMAGE_PIXEL_COMPONENT_SIZE(format) == 0 && step % bytes_per_pixel == 0) {
      return write(path, width, height, format, data, step);
    }
  }

  std::vector<uint8_t> out;
  uint32_t format = PNG_FORMAT_RGB;
  size_t row_bytes = 0;
  if (encoding == "mono16") {
    // 16-bit samples in the message's byte order, written in host order.
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t * row = data + y * step;
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t a = row[2 * x];
        const uint8_t b = row[2 * x + 1];
        samples[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(
          image.is_bigendian ? (a << 8) | b : (b << 8) | a);
      }
    }
    return write(
      path, width, height, PNG_FORMAT_LINEAR_Y, samples.data(), width * sizeof(uint16_t));
  } else if (is_bayer) {
    // Each 2x2 block gets its red, mean green and blue sample; blocks cut by
    // an odd edge reuse the samples that exist.
    out.resize(static_cast<size_t>(width) * height * 3);
    auto at = [&](uint32_t x, uint32_t y) {
        return data[std::min(y, height - 1) * step + std::min(x, width - 1)];
      };
    for (uint32_t by = 0; by < height; by += 2) {
      for (uint32_t bx = 0; bx < width; bx += 2) {
        const uint8_t r = at(bx + bayer.red_x, by + bayer.red_y);
        const uint8_t b = at(bx + bayer.blue_x, by + bayer.blue_y);
        const unsigned g = (static_cast<unsigned>(at(bx + (1 - bayer.red_x), by + bayer.red_y)) +
          at(bx + bayer.red_x, by + (1 - bayer.red_y))) / 2;
        for (uint32_t y = by; y < std::min(by + 2, height); ++y) {
          for (uint32_t x = bx; x < std::min(bx + 2, width); ++x) {
            uint8_t * pixel = &out[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = r;
            pixel[1] = static_cast<uint8_t>(g);
            pixel[2] = b;
          }
        }
      }
    }
    row_bytes = static_cast<size_t>(width) * 3;
  } else {
    // Packed copies: bgr8/bgra8 swapped to RGB order, and rows whose step is
    // not a whole number of pixels.
    const bool swap = encoding == "bgr8" || encoding == "bgra8";
    const size_t bpp = static_cast<size_t>(bytes_per_pixel);
    format = bpp == 1 ? PNG_FORMAT_GRAY : bpp == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    out.resize(static_cast<size_t>(width) * height * bpp);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t * row = data + y * step;
      uint8_t * dest = &out[static_cast<size_t>(y) * width * bpp];
      std::copy(row, row + width * bpp, dest);
      if (swap) {
        for (uint32_t x = 0; x < width; ++x) {
          std::swap(dest[x * bpp], dest[x * bpp + 2]);
        }
      }
    }
    row_bytes = static_cast<size_t>(width) * bpp;
  }
  return write(path, width, height, format, out.data(), row_bytes);
}

}  // namespace image_snapshot
