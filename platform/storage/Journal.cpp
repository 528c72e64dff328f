/*
 * Builds and checks a journal's bytes. Encode lays out the head, the pieces and a checksum over
 * everything before it. Decode sorts what an open read into empty, whole, cut short or not this
 * format, refusing any length, count or piece that does not fit. PathFor names the journal beside
 * the library.
 */
#include "platform/storage/Journal.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include <algorithm>

#include "platform/storage/Header.h"

namespace storage::journal {
namespace {

const char kMagic[8] = {'C', 'F', 'B', 'J', 'R', 'N', 'L', '2'};
// Seven 8-byte fields (magic, length, counter offset, two counters, two sizes) and the 4-byte
// piece count: 60 bytes.
constexpr size_t kHead = 8 + 8 + 8 + 8 + 8 + 8 + 8 + 4;

// A 64-bit checksum of the bytes, eight at a time.
uint64_t Checksum(const uint8_t* p, size_t n) {
  // Seeding with n makes the length part of the sum; whole 8-byte words are mixed first, then any
  // bytes left one at a time.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h = (h ^ Le64(p + i)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h ^ (h >> 32);
}

}  // namespace

std::string PathFor(const std::string& library) {
  const size_t slash = library.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : library.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? library : library.substr(slash + 1);
  const std::string name = "." + base + "-journal";
  // A name longer than NAME_MAX cannot be made in a folder, so no journal path is given.
  if (name.size() > NAME_MAX) return "";
  return folder + name;
}

std::vector<uint8_t> Encode(const Contents& c) {
  // The head, 12 bytes plus the bytes of each piece, and the 8-byte checksum: one 512-byte piece
  // gives 60 + 524 + 8 = 592.
  size_t n = kHead + 8;
  for (const Piece& p : c.pieces) n += 12 + p.bytes.size();
  std::vector<uint8_t> out(n);
  uint8_t* b = out.data();
  std::memcpy(b, kMagic, 8);
  Put64(b + 8, n);
  Put64(b + 16, c.counterAt);
  Put64(b + 24, c.before);
  Put64(b + 32, c.after);
  Put64(b + 40, c.size);
  Put64(b + 48, c.sizeAfter);
  Put32(b + 56, static_cast<uint32_t>(c.pieces.size()));
  size_t at = kHead;
  for (const Piece& p : c.pieces) {
    Put64(b + at, p.offset);
    Put32(b + at + 8, static_cast<uint32_t>(p.bytes.size()));
    if (!p.bytes.empty()) std::memcpy(b + at + 12, p.bytes.data(), p.bytes.size());
    at += 12 + p.bytes.size();
  }
  Put64(b + at, Checksum(b, at));
  return out;
}

Kind Decode(const std::vector<uint8_t>& bytes, Contents* out) {
  const uint8_t* b = bytes.data();
  // Only the first eight bytes decide this, so clearing them empties a journal whatever follows.
  // No bytes at all also count as empty.
  if (std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 8)),
                  [](uint8_t x) { return x == 0; }))
    return Kind::Empty;
  // A first write cut within the signature is still this format's.
  if (bytes.size() < 8) return std::memcmp(b, kMagic, bytes.size()) == 0 ? Kind::Torn : Kind::Unknown;
  if (std::memcmp(b, kMagic, 8) != 0) return Kind::Unknown;
  if (bytes.size() < kHead + 8) return Kind::Torn;
  // The journal's own length: an earlier, longer one may have left bytes after it.
  const uint64_t length = Le64(b + 8);
  // A length past what was read means the write was cut short.
  if (length < kHead + 8 || length > bytes.size()) return Kind::Torn;
  const size_t n = static_cast<size_t>(length);
  if (Le64(b + n - 8) != Checksum(b, n - 8)) return Kind::Torn;
  out->counterAt = Le64(b + 16);
  out->before = Le64(b + 24);
  out->after = Le64(b + 32);
  out->size = Le64(b + 40);
  out->sizeAfter = Le64(b + 48);
  const uint32_t count = Le32(b + 56);
  out->pieces.clear();
  size_t at = kHead;
  for (uint32_t i = 0; i < count; ++i) {
    // n - 8 - at is the room left before the checksum; at never passes n - 8, so this cannot wrap.
    if (n - 8 - at < 12) return Kind::Torn;
    const uint64_t offset = Le64(b + at);
    const uint32_t len = Le32(b + at + 8);
    at += 12;
    // Each piece must lie within the library's size before the change. offset <= size is tested
    // first, so size - offset cannot wrap.
    if (n - 8 - at < len || offset > out->size || len > out->size - offset) return Kind::Torn;
    out->pieces.push_back({offset, std::vector<uint8_t>(b + at, b + at + len)});
    at += len;
  }
  // Bytes between the last piece and the checksum mean the count does not match.
  return at == n - 8 ? Kind::Whole : Kind::Torn;
}

}  // namespace storage::journal
