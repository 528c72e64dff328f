#include "fuzz/storage/WalkCompoundFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"

namespace storage_fuzz {
namespace {

int Walk(storage::Storage& s, int depth) {
  if (depth > 16) return 0;
  std::vector<storage::ElementInfo> items;
  if (!s.EnumElements(&items)) return 0;
  int streams = 0;
  for (const auto& item : items) {
    if (item.type == storage::ElementType::Storage) {
      storage::Storage child;
      if (s.OpenStorage(item.name, storage::kRead, &child)) streams += Walk(child, depth + 1);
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
      streams = Walk(root, 0);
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
    if (auto file = storage::CompoundFile::Open(path, storage::kRead)) {
      storage::Storage root = file->Root();
      Walk(root, 0);
    }
  }
  close(fd);
  return streams;
}

}  // namespace storage_fuzz
