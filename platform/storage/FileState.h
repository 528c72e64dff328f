#pragma once
// One open compound file: its lock, header, tables and directory, shared by every handle.
#include <memory>

#include "platform/storage/AllocationTable.h"
#include "platform/storage/Directory.h"
#include "platform/storage/FileIo.h"
#include "platform/storage/Header.h"
#include "platform/storage/MiniStream.h"

namespace storage {

class FileState {
 public:
  explicit FileState(std::unique_ptr<FileIo> file)
      : io(std::move(file)), fat(*io, header), mini(fat, header), dir(fat, header) {}

  // Writes a new, empty compound file (version 3, 512-byte sectors) into the open file.
  bool Format();
  // Reads the header and the root entry.
  Error Load();
  // Writes every change made since the last commit; a failed write fails the call.
  bool Commit();

  bool Fail(Error e) {
    lastError = e;
    modified = false;  // nothing of a failed call is committed
    return false;
  }

  std::unique_ptr<FileIo> io;
  Header header;
  AllocationTable fat;
  MiniStream mini;
  Directory dir;
  bool modified = false;
  Error lastError = Error::None;
};

}  // namespace storage
