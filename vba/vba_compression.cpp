/*
 * Packs bytes into a VBA compression container and unpacks them again. The compressor cuts its
 * input into 4096-byte chunks, searches each one for repeats on its own, and stores a chunk raw
 * when the packed form is too large. Both decompression entry points run the same chunk loop.
 * Packing and unpacking must derive the same offset width from the position inside the chunk,
 * because a token does not store it.
 */
#include "vba/vba_compression.h"

#include <algorithm>

namespace vba {

namespace {

constexpr uint16_t kCompressedChunkFlag = 0x8000;
constexpr uint16_t kChunkSignatureBits = 0x3000;  // 011 in bits 12-14
constexpr uint16_t kRawChunkHeader = 0x3FFF;      // raw, signature 011, size field 0xFFF
constexpr size_t kMaxCompressedChunkData = kChunkSize;  // data + 2-byte header must stay within 4098 bytes

void PutUInt16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

uint16_t GetUInt16(std::span<const uint8_t> in, size_t pos) {
  return static_cast<uint16_t>(in[pos] | (in[pos + 1] << 8));
}

// The compressed form of one chunk (flag bytes, literals and copy tokens),
// without its header.
Bytes CompressChunk(std::span<const uint8_t> chunk) {
  Bytes data;
  data.reserve(chunk.size() + chunk.size() / 8 + 8);
  const size_t n = chunk.size();
  size_t i = 0;
  while (i < n) {
    // The flag byte precedes its eight items but is known only after them, so a zero is reserved
    // and patched by index; a pointer could dangle when data grows.
    const size_t flagPos = data.size();
    data.push_back(0);
    for (int item = 0; item < 8 && i < n; ++item) {
      const int32_t bits = CopyTokenBitCount(static_cast<int64_t>(i));
      // The length field has 16 - bits bits and stores the length minus 3, so the longest match is
      // 4098 bytes at 4 offset bits and 18 at 12.
      const size_t maxLength = static_cast<size_t>(PowerOfTwo(16 - bits)) + 2;
      const size_t window = static_cast<size_t>(PowerOfTwo(bits));
      size_t bestLength = 0;
      size_t bestStart = 0;
      // Farthest candidate first; an equal length never replaces the best,
      // so among the longest matches the farthest one wins.
      for (size_t j = i > window ? i - window : 0; j < i; ++j) {
        // The match may run past i into the bytes being encoded: in a run of 100 equal bytes,
        // position 1 matches position 0 for 99 bytes.
        size_t length = 0;
        while (i + length < n && length < maxLength && chunk[j + length] == chunk[i + length]) ++length;
        if (length >= 3 && length > bestLength) {
          bestLength = length;
          bestStart = j;
          if (length == maxLength) break;
        }
      }
      if (bestLength >= 3) {
        const uint32_t offset = static_cast<uint32_t>(i - bestStart);
        // For abcabcabc at i = 3 the offset is 3, the length 6 and bits 4, which gives (2 << 12) |
        // 3 = 0x2003.
        const uint16_t token =
            static_cast<uint16_t>(((offset - 1) << (16 - bits)) | static_cast<uint32_t>(bestLength - 3));
        PutUInt16(data, token);
        data[flagPos] = static_cast<uint8_t>(data[flagPos] | (1u << item));
        i += bestLength;
      } else {
        data.push_back(chunk[i]);
        ++i;
      }
    }
  }
  return data;
}

// Decodes chunks from pos on, appending to out.
void DecodeChunks(std::span<const uint8_t> in, size_t pos, Bytes& out) {
  const size_t n = in.size();
  while (pos + 2 <= n) {
    const uint16_t header = GetUInt16(in, pos);
    if ((header & 0x7000) != kChunkSignatureBits) return;
    // The size field plus 3 counts the header too: 0xB003 spans 6 bytes, 4 of them data. Capping
    // at n lets a truncated chunk decode as far as it goes.
    const size_t chunkEnd = std::min(n, pos + (header & 0x0FFF) + 3);
    pos += 2;
    if (!(header & kCompressedChunkFlag)) {
      if (pos < chunkEnd) out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                                     in.begin() + static_cast<std::ptrdiff_t>(chunkEnd));
      pos = chunkEnd;
      continue;
    }
    const size_t chunkStart = out.size();
    while (pos < chunkEnd) {
      const uint8_t flags = in[pos++];
      for (int item = 0; item < 8 && pos < chunkEnd; ++item) {
        if (!(flags & (1u << item))) {
          out.push_back(in[pos++]);
          continue;
        }
        if (pos + 2 > chunkEnd) {  // a token cut in half ends the chunk
          pos = chunkEnd;
          break;
        }
        const uint16_t token = GetUInt16(in, pos);
        pos += 2;
        // Measured from this chunk's first output byte and before the token's own bytes are
        // appended, matching the position the compressor used.
        const int32_t bits = CopyTokenBitCount(static_cast<int64_t>(out.size() - chunkStart));
        const uint16_t lengthMask = static_cast<uint16_t>(0xFFFF >> bits);
        const uint16_t offsetMask = static_cast<uint16_t>(~lengthMask);
        const size_t length = static_cast<size_t>(token & lengthMask) + 3;
        const int64_t offset = static_cast<int64_t>((token & offsetMask) >> (16 - bits)) + 1;
        // The source may reach into earlier chunks; bytes before the first
        // output byte do not exist and are dropped.
        const int64_t source = static_cast<int64_t>(out.size()) - offset;
        // Copies byte by byte, since a token may read what it has just written: offset 1 and
        // length 99 repeat one byte 99 times.
        for (size_t k = 0; k < length; ++k) {
          const int64_t s = source + static_cast<int64_t>(k);
          if (s < 0 || s >= static_cast<int64_t>(out.size())) continue;
          out.push_back(out[static_cast<size_t>(s)]);
        }
      }
    }
    pos = chunkEnd;
  }
}

Bytes Decompress(std::span<const uint8_t> input, int64_t start, bool signatureAllowed) {
  Bytes out;
  if (input.size() < 3 || start < 0 || static_cast<uint64_t>(start) >= input.size()) return out;
  size_t pos = static_cast<size_t>(start);
  if (signatureAllowed && input[pos] == kContainerSignature) ++pos;
  out.reserve(std::max<size_t>(65536, input.size() * 2));
  DecodeChunks(input, pos, out);
  out.shrink_to_fit();
  return out;
}

}  // namespace

int32_t PowerOfTwo(int32_t n) { return n >= 0 && n <= 16 ? int32_t{1} << n : 1; }

// Picks the smallest width whose power of two reaches the distance: 16 gives 4, 17 gives 5, and
// anything from 2049 up gives 12.
int32_t CopyTokenBitCount(int64_t distance) {
  int32_t bits = 4;
  while (bits < 12 && distance > PowerOfTwo(bits)) ++bits;
  return bits;
}

Bytes CompressVbaContainer(std::span<const uint8_t> input) {
  Bytes out;
  if (input.empty()) return out;
  out.reserve(std::max<size_t>(input.size() + 1024, 4096));
  out.push_back(kContainerSignature);
  for (size_t start = 0; start < input.size(); start += kChunkSize) {
    const auto chunk = input.subspan(start, std::min(kChunkSize, input.size() - start));
    const Bytes data = CompressChunk(chunk);
    if (data.size() <= kMaxCompressedChunkData) {
      // For abc the data is a flag byte and three literals, so the size field is 4 + 2 - 3 = 3 and
      // the header 0xB003. At the limit of 4096 data bytes the field is 4095, the most its 12 bits
      // hold.
      PutUInt16(out, static_cast<uint16_t>(kCompressedChunkFlag | kChunkSignatureBits | (data.size() + 2 - 3)));
      out.insert(out.end(), data.begin(), data.end());
    } else {
      PutUInt16(out, kRawChunkHeader);
      out.insert(out.end(), chunk.begin(), chunk.end());
      // The raw header's size field is fixed, so a short last chunk must be filled up to 4096
      // bytes; decompression returns those zeros as data.
      out.resize(out.size() + (kChunkSize - chunk.size()), 0);
    }
  }
  return out;
}

Bytes DecompressVbaContainer(std::span<const uint8_t> input, int64_t start) { return Decompress(input, start, true); }

Bytes DecompressVbaChunks(std::span<const uint8_t> input, int64_t start) { return Decompress(input, start, false); }

}  // namespace vba
