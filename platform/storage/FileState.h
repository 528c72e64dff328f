#pragma once
// One open compound file: its lock and the file's tables (header, allocation tables, mini
// stream, directory), shared by every handle of the open. The tables may come from an earlier
// open of the same unchanged file (see TableCache.h).
#include <memory>

#include "platform/storage/AllocationTable.h"
#include "platform/storage/Directory.h"
#include "platform/storage/FileIo.h"
#include "platform/storage/Header.h"
#include "platform/storage/MiniStream.h"

namespace storage {

// What is read of a file's structure, as far as the calls so far needed it.
struct Tables {
  explicit Tables(FileIo& io) : fat(io, header), mini(fat, header), dir(fat, header) {}
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  Header header;
  uint8_t headerBytes[512] = {};  // the header as the file holds it
  AllocationTable fat;
  MiniStream mini;
  Directory dir;
};

class FileState {
 public:
  // New tables, to be filled by Format and Load.
  explicit FileState(std::unique_ptr<FileIo> file);
  // Tables kept from an earlier open of the same, unchanged file.
  FileState(std::unique_ptr<FileIo> file, std::shared_ptr<Tables> kept);
  // Offers the tables to the cache when they still match the file.
  ~FileState();

  // Writes a new, empty compound file (version 3, 512-byte sectors) into the open file.
  bool Format();
  // Reads the header and the root entry.
  Error Load();
  // Writes every change made since the last commit, all or nothing, and raises the change
  // counter (the root entry's modification time); a failed write fails the call.
  bool Commit();

  // A call begins to change the tables.
  void Change() { modified = callChanged = true; }
  // A changing call ends well: its change is committed, or kept for the held change.
  bool EndCall() {
    callChanged = false;
    return hold || Commit();
  }
  // Nothing of the changes not yet committed reaches the file. The tables still hold them, so
  // the open takes no further call.
  void DropChanges() {
    io->Discard();
    inconsistent = broken = true;
    modified = callChanged = false;
  }
  bool Fail(Error e) {
    if (e == Error::Io) e = fat.CutShort() ? Error::Damaged : io->ChangeFault();  // a full disk as such
    if (!broken) lastError = e;
    if (callChanged) DropChanges();  // a failed change goes whole (a held one with it)
    return false;
  }
  // False (with the error of the failed change) once a change of this open has failed.
  bool Usable() { return !broken || Fail(lastError); }

  std::unique_ptr<FileIo> io;
  std::shared_ptr<Tables> tables;
  Header& header;
  AllocationTable& fat;
  MiniStream& mini;
  Directory& dir;
  bool modified = false;     // changes not committed yet
  bool callChanged = false;  // the call in progress has changed the tables
  bool hold = false;         // changes are committed by Commit or at the end of the open
  bool loaded = false;        // the tables describe a compound file
  bool inconsistent = false;  // the tables may differ from the file
  bool broken = false;        // a change failed: the tables hold what the file does not
  Error lastError = Error::None;
};

}  // namespace storage
