#pragma once
// What the two halves of FileIo share: FileIo.cpp (opening, locking, new files, raw I/O) and
// Commit.cpp (the journal, commit and recovery). Not for use outside the store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"

namespace storage::fileio {

// Flushes a file's bytes and its size (fdatasync), unless flushes are turned off.
bool Sync(int fd);
// Makes the names in a path's folder (a file created, renamed or removed) reach the disk.
bool SyncFolder(const std::string& path);
std::string FolderOf(const std::string& path);
// The reason for a failed open or name change, and for a failed write, truncation or flush.
Error OpenError(int err);
Error ChangeError(int err);
bool PreadAll(int fd, uint64_t off, uint8_t* p, size_t n);
// The whole content of a small file.
bool ReadWhole(int fd, std::vector<uint8_t>* out);
// The real path of the file an open descriptor names (symlinks resolved), else of the path.
std::string RealName(int fd, const std::string& given);
// Removes the hidden temporaries of the library at this real path that no process holds.
void RemoveLeftovers(const std::string& real);
// Moves a new file to its name, never replacing what is there.
int RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace storage::fileio
