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

#include "pixel_format.hpp"

namespace camera_sim
{

namespace
{

constexpr PixelFormat kFormats[] = {
  {"Mono8", MV_PIXEL_MONO8, 8, Layout::kMono8, 8, Cfa::kNone},
  {"Mono10", MV_PIXEL_MONO10, 16, Layout::kMono16, 10, Cfa::kNone},
  {"Mono10Packed", MV_PIXEL_MONO10_PACKED, 12, Layout::kPacked12, 10, Cfa::kNone},
  {"Mono12", MV_PIXEL_MONO12, 16, Layout::kMono16, 12, Cfa::kNone},
  {"Mono12Packed", MV_PIXEL_MONO12_PACKED, 12, Layout::kPacked12, 12, Cfa::kNone},
  {"Mono16", MV_PIXEL_MONO16, 16, Layout::kMono16, 16, Cfa::kNone},
  {"BayerGR8", MV_PIXEL_BAYER_GR8, 8, Layout::kBayer8, 8, Cfa::kGR},
  {"BayerRG8", MV_PIXEL_BAYER_RG8, 8, Layout::kBayer8, 8, Cfa::kRG},
  {"BayerGB8", MV_PIXEL_BAYER_GB8, 8, Layout::kBayer8, 8, Cfa::kGB},
  {"BayerBG8", MV_PIXEL_BAYER_BG8, 8, Layout::kBayer8, 8, Cfa::kBG},
  {"BayerGB10", MV_PIXEL_BAYER_GB10, 16, Layout::kBayer16, 10, Cfa::kGB},
  {"BayerGB12", MV_PIXEL_BAYER_GB12, 16, Layout::kBayer16, 12, Cfa::kGB},
  {"BayerGB12Packed", MV_PIXEL_BAYER_GB12_PACKED, 12, Layout::kPacked12, 12, Cfa::kGB},
  {"RGB8Packed", MV_PIXEL_RGB8_PACKED, 24, Layout::kRgb8, 8, Cfa::kNone},
  {"BGR8Packed", MV_PIXEL_BGR8_PACKED, 24, Layout::kBgr8, 8, Cfa::kNone},
  {"RGBA8Packed", MV_PIXEL_RGBA8_PACKED, 32, Layout::kRgba8, 8, Cfa::kNone},
  {"BGRA8Packed", MV_PIXEL_BGRA8_PACKED, 32, Layout::kBgra8, 8, Cfa::kNone},
  {"YUV422Packed", MV_PIXEL_YUV422_PACKED, 16, Layout::kUyvy, 8, Cfa::kNone},
  {"YCbCr422_8", MV_PIXEL_YCBCR422_8, 16, Layout::kYuyv, 8, Cfa::kNone},
  {"RGB10Packed", MV_PIXEL_RGB10_PACKED, 48, Layout::kRgb16, 10, Cfa::kNone},
  {"RGB12Packed", MV_PIXEL_RGB12_PACKED, 48, Layout::kRgb16, 12, Cfa::kNone},
};

}  // namespace

PixelFormatList all_pixel_formats()
{
  return {kFormats, sizeof(kFormats) / sizeof(kFormats[0])};
}

const PixelFormat * find_pixel_format(const std::string & name)
{
  for (const auto & f : all_pixel_formats()) {
    if (name == f.name) {
      return &f;
    }
  }
  return nullptr;
}

const PixelFormat * find_pixel_format(MvGvspPixelType code)
{
  for (const auto & f : all_pixel_formats()) {
    if (code == f.code) {
      return &f;
    }
  }
  return nullptr;
}

uint64_t row_length(const PixelFormat & format, uint32_t width)
{
  return (static_cast<uint64_t>(width) * format.bits_per_pixel + 7) / 8;
}

uint64_t frame_length(const PixelFormat & format, uint32_t width, uint32_t height)
{
  return row_length(format, width) * height;
}

}  // namespace camera_sim
