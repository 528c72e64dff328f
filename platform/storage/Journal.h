#pragma once
// The rollback journal of a library: a hidden file beside it (".NAME-journal") that holds the
// bytes a change is about to overwrite and the library's size before the change. It is written
// and flushed before the library is changed in place and emptied (its first bytes cleared) once
// the library is flushed, always under the library's lock; an open that finds it not empty puts
// those bytes back first. The file itself stays (made once, its name flushed with it), so that a
// change costs no creation, removal or cutting of a file.
//
// Layout, little-endian: "CFBJRNL1", the journal's length (u64), the library's device and inode
// (u64 each), its size before the change (u64), the offset written first (u64), the number of
// pieces (u32); each piece its
// offset (u64), its length (u32) and its bytes; then a checksum (u64) of everything before it.
// Bytes after that length are left from an earlier journal. A journal whose checksum or length
// does not hold was cut short while it was written, before anything was changed in place, and
// undoes nothing; one that starts with zeros is empty.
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
  // The offset whose page the change writes first and an undo puts back last: the page of the
  // library's change counter, so that a library whose counter is as it was has nothing half done.
  uint64_t first = 0;
  std::vector<Piece> pieces;
};

std::string PathFor(const std::string& library);
std::vector<uint8_t> Encode(const Contents& c);
// False for bytes that are not a whole journal.
bool Decode(const std::vector<uint8_t>& bytes, Contents* out);

}  // namespace storage::journal
