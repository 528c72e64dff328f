#pragma once
// Opens a compound file held in memory and exercises the store on it: every storage walked,
// every stream read, then a few changes made. Shared by the fuzz target and the replay test.
#include <cstddef>
#include <cstdint>

namespace storage_fuzz {
// Returns the number of streams that read back in full (for the caller's curiosity only).
int WalkCompoundFile(const uint8_t* data, size_t size);
}
