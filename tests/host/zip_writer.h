/*
 * Builds a ZIP archive in memory. For each Entry Make writes a local header, the name and the
 * stored bytes, and collects a matching central record; afterwards it appends the central
 * directory and the end record. declaredSize and crc, when set, replace the true values in both
 * headers, while the compressed size is always the real one, so tests can build archives that lie.
 * No extra fields or comments are written, which fixes the end record as the last 22 bytes, where
 * EndRecord and Patch32 can alter it afterwards.
 */
#pragma once
// Writes small ZIP archives whose every header field can be made to lie:
// the test's way to hostile archives (names, sizes, checksums, offsets).

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TestZip {

using Bytes = std::vector<std::uint8_t>;

// The name is written byte for byte without checks, so it may hold separators, ".." or raw bytes.
struct Entry {
  Entry(std::string name, std::string data, bool deflate = false,
        std::optional<std::uint32_t> declaredSize = std::nullopt,
        std::optional<std::uint32_t> crc = std::nullopt)
      : name(std::move(name)), data(std::move(data)), deflate(deflate),
        declaredSize(declaredSize), crc(crc) {}

  std::string name;
  std::string data;
  bool deflate = false;
  std::optional<std::uint32_t> declaredSize;  // the uncompressed size written
  std::optional<std::uint32_t> crc;           // the checksum written
};

inline std::string Deflate(const std::string& data) {
  z_stream stream{};
  // Window bits of -15 give raw deflate with no zlib header or trailer, which ZIP method 8
  // expects.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the worst-case size, so the single Z_FINISH call can finish the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // total_out is the real compressed length, trimming the unused part of the buffer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd so the stream is freed before throwing.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Writes little-endian and keeps only the low 16 bits.
inline void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
// Overwrites four bytes little-endian starting at at; the caller must keep at + 4 within out.
inline void Patch32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

/// Offset of the end-of-central-directory record of an archive written by Make().
inline std::size_t EndRecord(const Bytes& zip) { return zip.size() - 22; }

inline Bytes Make(const std::vector<Entry>& entries) {
  Bytes out, central;
  for (const Entry& entry : entries) {
    const std::string stored = entry.deflate ? Deflate(entry.data) : entry.data;
    // The checksum is computed over the uncompressed data.
    const auto crc = entry.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
              static_cast<uInt>(entry.data.size()))));
    // declaredSize fills only the uncompressed-size field; the compressed size is always
    // stored.size().
    const auto size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
    // Where this local header begins, recorded in the central entry.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // The fields both headers share, from "version needed" on.
    const auto common = [&](Bytes& to) {
      Put16(to, 20);                        // version needed
      Put16(to, 0);                         // flags
      Put16(to, entry.deflate ? 8 : 0);     // method
      Put16(to, 0);                         // time
      Put16(to, 0x21);                      // date: 1980-01-01
      Put32(to, crc);
      Put32(to, static_cast<std::uint32_t>(stored.size()));
      Put32(to, size);
      Put16(to, static_cast<std::uint32_t>(entry.name.size()));
      Put16(to, 0);                         // extra field
    };
    // Local file header signature.
    Put32(out, 0x04034b50);
    common(out);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), stored.begin(), stored.end());

    // Central directory entry signature.
    Put32(central, 0x02014b50);
    Put16(central, 20);                     // version made by
    common(central);
    Put16(central, 0);                      // comment
    Put16(central, 0);                      // disk
    Put16(central, 0);                      // internal attributes
    Put32(central, 0);                      // external attributes
    Put32(central, offset);
    central.insert(central.end(), entry.name.begin(), entry.name.end());
  }
  // The central directory starts right after the last entry's data.
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  Put32(out, 0x06054b50);
  // Both disk numbers are 0.
  Put16(out, 0);
  Put16(out, 0);
  // Entry counts on this disk and in all; past 65535 they wrap to 16 bits.
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralOffset);
  // With an empty comment the record is 4 + 4×2 + 4 + 4 + 2 = 22 bytes, the size EndRecord
  // subtracts.
  Put16(out, 0);                            // comment
  return out;
}

}  // namespace TestZip
