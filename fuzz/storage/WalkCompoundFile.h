#pragma once
// Opens a compound file given as bytes and exercises the store on it: every storage walked and
// every stream read, twice (the second open takes the tables kept from the first, and must see
// the same), then a few changes made, a whole-file copy and a last walk. An input may carry a
// rollback journal for the file: it then ends with the journal's bytes, their count (u32,
// little-endian) and "JRNL"; the journal is put beside the file and the first open resolves it
// when the file holds one of its change counters. Shared by the fuzz target and the replay test.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage_fuzz {
// Returns the number of streams that read back in full (for the caller's curiosity only).
int WalkCompoundFile(const uint8_t* data, size_t size);
// An input made of a file and the journal to put beside it.
std::vector<uint8_t> WithJournal(const std::vector<uint8_t>& file, const std::vector<uint8_t>& journal);
}
