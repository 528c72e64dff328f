#include "fuzz/storage/WalkCompoundFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"

namespace storage_fuzz {
namespace {

// A damaged file can list one storage under many others; the budget keeps the walk short.
int Walk(storage::Storage& s, int depth, int* budget) {
  if (depth > 16 || --*budget < 0) return 0;
  std::vector<storage::ElementInfo> items;
  if (!s.EnumElements(&items)) return 0;
  int streams = 0;
  for (const auto& item : items) {
    if (*budget < 0) break;
    if (item.type == storage::ElementType::Storage) {
      storage::Storage child;
      if (s.OpenStorage(item.name, storage::kRead, &child)) streams += Walk(child, depth + 1, budget);
    } else {
      storage::Stream stream;
      uint64_t size = 0;
      if (!s.OpenStream(item.name, storage::kRead, &stream) || !stream.Stat(&size)) continue;
      std::vector<uint8_t> buf(static_cast<size_t>(size));
      size_t got = 0;
      if (stream.Read(buf.data(), buf.size(), &got) && got == size) ++streams;
    }
  }
  return streams;
}

}  // namespace

int WalkCompoundFile(const uint8_t* data, size_t size) {
  int fd = memfd_create("compound", MFD_CLOEXEC);
  if (fd < 0) return 0;
  int streams = 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto file = storage::CompoundFile::Open(path, storage::kRead)) {
      storage::Storage root = file->Root();
      int budget = 2000;
      streams = Walk(root, 0, &budget);
    }
    // The writing side on the same bytes: replace, add, destroy.
    if (auto file = storage::CompoundFile::Open(path, storage::kReadWrite)) {
      storage::Storage root = file->Root();
      std::vector<storage::ElementInfo> items;
      root.EnumElements(&items);
      storage::Storage sub;
      storage::Stream stream;
      if (root.CreateStorage(u"fz", &sub) && sub.CreateStream(u"s", &stream)) {
        std::vector<uint8_t> bytes(5000, 0xAB);
        stream.Write(bytes.data(), 100);
        stream.Write(bytes.data(), bytes.size());
      }
      if (!items.empty()) root.DestroyElement(items.front().name);
    }
    // A whole-file copy of the bytes as they now stand.
    if (auto file = storage::CompoundFile::Open(path, storage::kRead)) {
      int out = memfd_create("copy", MFD_CLOEXEC);
      if (out >= 0) {
        if (auto dest = storage::CompoundFile::Open("/proc/self/fd/" + std::to_string(out), storage::kCreate)) {
          storage::Storage from = file->Root(), to = dest->Root();
          from.CopyTo(to);
        }
        close(out);
      }
    }
    if (auto file = storage::CompoundFile::Open(path, storage::kRead)) {
      storage::Storage root = file->Root();
      int budget = 2000;
      Walk(root, 0, &budget);
    }
  }
  close(fd);
  return streams;
}

}  // namespace storage_fuzz
