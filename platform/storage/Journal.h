#pragma once
// The rollback journal of a library: a hidden file beside it (".NAME-journal") that holds the
// bytes a change is about to overwrite and the library's size before the change. It is written
// and flushed before the library is changed in place and removed once the library is flushed,
// always under the library's lock; an open that finds one puts those bytes back first.
//
// Layout, little-endian: "CFBJRNL1", the library's device and inode (u64 each), its size before
// the change (u64), the number of pieces (u32); each piece its offset (u64), its length (u32)
// and its bytes; then a checksum (u64) of everything before it. A journal whose checksum or
// length does not hold was cut short while it was written, before anything was changed in
// place, and is only removed.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace storage::journal {

struct Piece {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

struct Contents {
  uint64_t dev = 0, ino = 0, size = 0;
  std::vector<Piece> pieces;
};

std::string PathFor(const std::string& library);
std::vector<uint8_t> Encode(const Contents& c);
// False for bytes that are not a whole journal.
bool Decode(const std::vector<uint8_t>& bytes, Contents* out);

}  // namespace storage::journal
