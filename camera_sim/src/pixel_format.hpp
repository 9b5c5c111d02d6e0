// Pixel formats the simulated cameras offer: GigE Vision name, code, size.
#ifndef CAMERA_SIM__PIXEL_FORMAT_HPP_
#define CAMERA_SIM__PIXEL_FORMAT_HPP_

#include <cstddef>
#include <cstdint>
#include <string>

#include "MvCameraControl.h"

namespace camera_sim
{

// How the bytes of a format are laid out, as far as drawing needs it.
enum class Layout
{
  kMono8,
  kBayer8,
  kMono16,    // one little-endian 16-bit word per pixel, `depth` significant bits
  kBayer16,
  kPacked12,  // two pixels in three bytes (Mono10Packed, Mono12Packed, BayerGB12Packed)
  kRgb8,
  kBgr8,
  kRgba8,
  kBgra8,
  kUyvy,      // YUV422Packed: U Y0 V Y1
  kYuyv,      // YCbCr422_8: Y0 U Y1 V
  kRgb16,     // RGB10Packed / RGB12Packed: three 16-bit words per pixel
};

// Colour filter order of the first two pixels of the first two rows.
enum class Cfa { kNone, kGR, kRG, kGB, kBG };

struct PixelFormat
{
  const char * name;
  MvGvspPixelType code;
  unsigned bits_per_pixel;  // 8, 12, 16, 24, 32 or 48
  Layout layout;
  unsigned depth;           // significant bits per sample
  Cfa cfa;
};

// A constant table (no destructor runs at exit, so threads still running
// then can keep using its entries).
struct PixelFormatList
{
  const PixelFormat * first;
  size_t count;
  const PixelFormat * begin() const {return first;}
  const PixelFormat * end() const {return first + count;}
  size_t size() const {return count;}
};

// Every format the simulator knows, in the order of the default device.
PixelFormatList all_pixel_formats();
// The format of that GigE Vision name, or null.
const PixelFormat * find_pixel_format(const std::string & name);
// The format of that code, or null.
const PixelFormat * find_pixel_format(MvGvspPixelType code);

// Bytes of one frame: ceil(width * height * bits / 8).
uint64_t frame_length(const PixelFormat & format, uint32_t width, uint32_t height);

}  // namespace camera_sim

#endif  // CAMERA_SIM__PIXEL_FORMAT_HPP_
