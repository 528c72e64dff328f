#pragma once
// Every system call by which the store changes a file system object goes through here: a
// file's bytes or size written, a file or a name made or removed, a flush. Tests use the
// hooks to make one call fail as a full disk or a failing medium would, and to record the
// calls so as to replay what a power cut leaves of them. Without hooks each is the bare call.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace storage {

enum class SysCall {
  Create,       // open with O_CREAT: a new file and its name
  Write,        // pwrite
  Truncate,     // ftruncate
  Flush,        // fdatasync of a file
  FlushFolder,  // fsync of a folder: the names in it reach the disk
  Rename,       // rename or renameat2
  Link,         // link: a second name
  Remove,       // unlink
};

// A recorded call. Files are named by device and inode (writes, truncations, flushes, and the
// file a name is made for or moved), names by the path as given.
struct SysEvent {
  SysCall call = SysCall::Write;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path, path2;  // the name (Create, Remove, Link's new name, Rename's source), the
                            // rename's target; the folder of FlushFolder
  uint64_t offset = 0;      // Write: where; Truncate: the new size
  const uint8_t* bytes = nullptr;  // Write: what
  size_t size = 0;
};

// Called before each call: a nonzero return is the errno the call fails with, and it is not
// made (the bytes of a failing write are not written). nullptr removes it.
void SetSysFault(int (*hook)(SysCall call));
// Called before each write that the hook above let through, with its file, place and size: a
// nonzero return is the errno the write fails with once the first *written of its bytes (0
// unless set, fewer than its size) are written, as on a disk that fills up midway. nullptr
// removes it.
void SetSysWriteFault(int (*hook)(int fd, uint64_t offset, size_t size, size_t* written));
// Called after each call that succeeded, with what it did. nullptr removes it.
void SetSysRecorder(void (*hook)(const SysEvent& event));

namespace sys {

// Each returns as the system call does (-1 with errno on failure); Write and the others that
// move bytes run until all are done.
int Open(const char* path, int flags, mode_t mode);  // with O_CREAT: SysCall::Create
int OpenAt(int dirfd, const char* name, int flags, mode_t mode);
bool Write(int fd, uint64_t offset, const uint8_t* bytes, size_t size);
int Truncate(int fd, uint64_t size);
int Flush(int fd);                        // fdatasync
int FlushFolder(int dirfd, const std::string& folder);  // fsync
int Rename(const char* from, const char* to, bool noReplace);
int Link(const char* from, const char* to);
int Remove(const char* path);
int RemoveAt(int dirfd, const char* name, const std::string& path);

}  // namespace sys
}  // namespace storage
