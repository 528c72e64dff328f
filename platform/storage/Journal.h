#pragma once
// The rollback journal of a library: a hidden file beside it (".NAME-journal", NAME the
// library's real name, symlinks resolved, so that every path to the library finds it) that
// holds the bytes a change is about to overwrite. It is written and flushed before the library
// is changed in place, and emptied (its first bytes cleared, then flushed) once the library is
// flushed, always under the library's lock; an open that finds it not empty puts those bytes
// back first. The file itself stays (made once, its name flushed with it), so that a change
// costs no creation, removal or cutting of a file; a change that fails removes a journal it made
// (on a full disk it would be left empty or cut short). A regular file at the journal's name
// that is neither empty nor of this format is someone else's: it is never written.
//
// A journal names the library it belongs to by what the library holds, not by where it is:
// the library's change counter before and after the change. A library holding either counter
// is the one the change was made in (a power cut may have kept any part of the change's
// writes, the counter's among them or not), and every byte of the journal goes back into it;
// one holding neither is another file (an older backup put back, another library under the
// name) and the journal undoes nothing there. So a library moved or copied together with its
// journal is still put back. A journal that shares its file with another name (a hard-link
// snapshot) is read like any other but never written: it is replaced by a new file instead.
//
// Layout, little-endian: "CFBJRNL2", the journal's length (u64), the offset of the library's
// 8-byte change counter (u64), the counter before and after the change (u64 each), the
// library's size before and after the change (u64 each), the number of pieces (u32); each
// piece its offset (u64), its length (u32) and its bytes; then a checksum (u64) of everything
// before it. Bytes after that length are left from an earlier journal. A journal whose
// checksum or length does not hold was cut short while it was written, before anything was
// changed in place, and undoes nothing (also one cut within its signature); one that starts
// with zeros is empty.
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
  // Where the library keeps its change counter.
  uint64_t counterAt = 0;
  uint64_t before = 0, after = 0;  // the counter's value before and after the change
  uint64_t size = 0;               // the library's size before the change
  uint64_t sizeAfter = 0;          // and after it
  std::vector<Piece> pieces;
};

// What an open finds at the start of a journal's bytes.
enum class Kind {
  Empty,    // no change under way
  Whole,    // a journal that decodes
  Torn,     // this format, cut short or damaged: undoes nothing anywhere
  Unknown,  // not this format (another program's file, or an older journal): left alone and
            // never written
};

// The journal's path beside a library given by its real path; empty when the name would be
// longer than a folder entry may be.
std::string PathFor(const std::string& library);
std::vector<uint8_t> Encode(const Contents& c);
Kind Decode(const std::vector<uint8_t>& bytes, Contents* out);

}  // namespace storage::journal
