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

#include "deep_pixels.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lumo_camera
{

namespace
{

// Samples held in 16-bit little-endian words, in their low `depth` bits
// (Mono10, Mono12, BayerGB10, BayerGB12, RGB10Packed, RGB12Packed): each word
// shifted to the top. Rows are as long in and out, so the frame is one run.
void shift_words(const uint8_t * src, size_t words, unsigned shift, uint8_t * dst)
{
  size_t i = 0;
#if defined(__SSE2__)
  // Eight words at a time (SSE2 is part of every x86-64 processor).
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  for (; i + 8 <= words; i += 8) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i), _mm_sll_epi16(in, count));
  }
#endif
  for (; i < words; ++i) {
    const auto word = static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    const auto top = static_cast<uint16_t>(word << shift);
    dst[2 * i] = static_cast<uint8_t>(top);
    dst[2 * i + 1] = static_cast<uint8_t>(top >> 8);
  }
}

// Two pixels in three bytes (Mono10Packed, Mono12Packed, BayerGB12Packed):
// byte 0 holds the upper 8 bits of pixel 0, byte 1 the remaining low bits of
// pixel 0 from bit 0 and those of pixel 1 from bit 4, byte 2 the upper 8
// bits of pixel 1. The upper 8 bits become the high byte of the 16-bit
// sample, the low bits follow them. Pairs from `first_pair` on; a row of odd
// width ends in two bytes, the lone pixel's upper bits and its low bits.
void unpack_pairs(
  const uint8_t * src, uint32_t first_pair, uint32_t width, unsigned depth, uint8_t * dst)
{
  const unsigned low_bits = depth - 8;
  const auto mask = static_cast<uint8_t>((1u << low_bits) - 1u);
  const unsigned low_shift = 8 - low_bits;  // the low bits sit right under the high byte
  const uint32_t pairs = width / 2;
  for (uint32_t i = first_pair; i < pairs; ++i) {
    const uint8_t * in = src + 3 * static_cast<size_t>(i);
    uint8_t * out = dst + 4 * static_cast<size_t>(i);
    out[0] = static_cast<uint8_t>((in[1] & mask) << low_shift);
    out[1] = in[0];
    out[2] = static_cast<uint8_t>(((in[1] >> 4) & mask) << low_shift);
    out[3] = in[2];
  }
  if (width % 2 != 0) {
    const uint8_t * in = src + 3 * static_cast<size_t>(pairs);
    uint8_t * out = dst + 4 * static_cast<size_t>(pairs);
    out[0] = static_cast<uint8_t>((in[1] & mask) << low_shift);
    out[1] = in[0];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Block `block` of eight pixels of a packed row: twelve bytes in, sixteen out
// (see unpack_pairs_ssse3).
__attribute__((target("ssse3"), always_inline))
inline void unpack_block_ssse3(
  const uint8_t * src, uint32_t block, __m128i scale, __m128i mask, __m128i high, __m128i low,
  uint8_t * dst)
{
  const __m128i in =
    _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 12 * static_cast<size_t>(block)));
  const __m128i low_bits_moved =
    _mm_and_si128(_mm_mullo_epi16(_mm_shuffle_epi8(in, low), scale), mask);
  _mm_storeu_si128(
    reinterpret_cast<__m128i *>(dst + 16 * static_cast<size_t>(block)),
    _mm_or_si128(_mm_shuffle_epi8(in, high), low_bits_moved));
}

// unpack_pairs eight pixels (twelve bytes) at a time with SSSE3's byte
// shuffle: one shuffle puts each pixel's upper 8 bits in the high byte of its
// word, another the byte of low bits in its low byte, and a multiply moves
// pixel 0's low bits up by 8 - low_bits and pixel 1's by 4 - low_bits before
// the mask keeps them. Returns the pairs done; it reads 16 bytes at a time,
// so it stops where fewer than 16 are left in the row.
__attribute__((target("ssse3")))
uint32_t unpack_pairs_ssse3(const uint8_t * src, uint32_t width, unsigned depth, uint8_t * dst)
{
  const unsigned low_bits = depth - 8;
  const auto even = static_cast<int16_t>(1 << (8 - low_bits));
  const auto odd = static_cast<int16_t>(1 << (4 - low_bits));
  const __m128i scale = _mm_setr_epi16(even, odd, even, odd, even, odd, even, odd);
  const __m128i mask =
    _mm_set1_epi16(static_cast<int16_t>(((1 << low_bits) - 1) << (8 - low_bits)));
  const __m128i high = _mm_setr_epi8(
    -128, 0, -128, 2, -128, 3, -128, 5, -128, 6, -128, 8, -128, 9, -128, 11);
  const __m128i low = _mm_setr_epi8(
    1, -128, 1, -128, 4, -128, 4, -128, 7, -128, 7, -128, 10, -128, 10, -128);
  // Pairs that leave at least 16 readable bytes from the last load's start:
  // 3 * pair + 16 <= row bytes, and the row holds (width / 2) * 3 bytes or more.
  const size_t row_bytes = (static_cast<size_t>(width) * 12 + 7) / 8;
  const uint32_t pairs = row_bytes < 16 ? 0 : static_cast<uint32_t>((row_bytes - 16) / 3 + 1);
  const uint32_t blocks = std::min(pairs, width / 2) / 4;
  // Two blocks an iteration: the two chains of shuffles and multiplies
  // overlap (measured: about a third faster than one at a time).
  uint32_t block = 0;
  for (; block + 2 <= blocks; block += 2) {
    unpack_block_ssse3(src, block, scale, mask, high, low, dst);
    unpack_block_ssse3(src, block + 1, scale, mask, high, low, dst);
  }
  if (block < blocks) {
    unpack_block_ssse3(src, block, scale, mask, high, low, dst);
  }
  return blocks * 4;
}

bool has_ssse3()
{
  static const bool supported = __builtin_cpu_supports("ssse3");
  return supported;
}
#endif

void unpack_row(const uint8_t * src, uint32_t width, unsigned depth, uint8_t * dst)
{
  uint32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (has_ssse3()) {
    done = unpack_pairs_ssse3(src, width, depth, dst);
  }
#endif
  unpack_pairs(src, done, width, depth, dst);
}

}  // namespace

uint32_t ros16_row_length(const PixelFormatInfo & format, uint32_t width)
{
  // A packed format has one sample a pixel; a 16-bit container format has
  // bits_per_pixel / 16 samples (RGB: 3), each already two bytes.
  if (format.bits_per_pixel % 16 == 0) {
    return row_length(format, width);
  }
  return 2 * width;
}

void unpack_to_ros16(
  const PixelFormatInfo & format, const uint8_t * src, uint32_t width, uint32_t height,
  uint8_t * dst)
{
  const uint32_t src_step = row_length(format, width);
  if (format.bits_per_pixel % 16 == 0) {
    shift_words(src, static_cast<size_t>(src_step) * height / 2, 16 - format.depth, dst);
    return;
  }
  const uint32_t dst_step = ros16_row_length(format, width);
  for (uint32_t row = 0; row < height; ++row) {
    unpack_row(
      src + static_cast<size_t>(row) * src_step, width, format.depth,
      dst + static_cast<size_t>(row) * dst_step);
  }
}

}  // namespace lumo_camera
