// The compressed containers of a VBA project: a signature byte 0x01, then
// chunks of up to 4096 decompressed bytes, each led by a 2-byte header
// (bits 0-11 the chunk's size minus 3, bits 12-14 the signature 011, bit 15
// set for a compressed chunk) and made of groups of eight items behind a
// flag byte: literals and 2-byte copy tokens.
//
// The compressor searches every earlier position of the chunk, farthest
// first, and writes a chunk raw (4096 bytes, zero-padded) when compressing
// it would not make it smaller. The decompressor never raises: data it
// cannot read ends or skips decoding, and it keeps what it decoded so far.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vba {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kContainerSignature = 0x01;
inline constexpr size_t kChunkSize = 4096;

// 2 to the power n for n from 0 to 16; 1 for any other n.
int32_t PowerOfTwo(int32_t n);

// The number of offset bits of a copy token written at `distance` bytes
// behind the start of its decompressed chunk (4 to 12).
int32_t CopyTokenBitCount(int64_t distance);

// The container of the bytes; an empty input gives an empty result (not
// even the signature byte).
Bytes CompressVbaContainer(std::span<const uint8_t> input);

// The decompressed bytes of the container that begins at `start`. A 0x01
// there is taken as the signature and skipped; any other byte begins the
// first chunk header. Empty when nothing could be decoded.
Bytes DecompressVbaContainer(std::span<const uint8_t> input, int64_t start);

// The same chunk decoding from `start` without looking for a signature byte
// (the tolerant re-read of module streams starts behind it).
Bytes DecompressVbaChunks(std::span<const uint8_t> input, int64_t start);

}  // namespace vba
