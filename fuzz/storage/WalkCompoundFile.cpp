#include "fuzz/storage/WalkCompoundFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/storage/FileIo.h"
#include "platform/storage/Header.h"
#include "platform/storage/Journal.h"

namespace storage_fuzz {
namespace {

// What a walk saw: each element's path, type and (for streams read in full) bytes.
struct Seen {
  int streams = 0;
  std::vector<std::u16string> names;
  std::vector<std::vector<uint8_t>> bytes;
};

// A damaged file can list one storage under many others; the budget keeps the walk short.
void Walk(storage::Storage& s, int depth, int* budget, Seen* seen) {
  if (depth > 16 || --*budget < 0) return;
  std::vector<storage::ElementInfo> items;
  if (!s.EnumElements(&items)) return;
  for (const auto& item : items) {
    if (*budget < 0) break;
    seen->names.push_back(item.name);
    if (item.type == storage::ElementType::Storage) {
      storage::Storage child;
      if (s.OpenStorage(item.name, storage::kRead, &child)) Walk(child, depth + 1, budget, seen);
    } else {
      storage::Stream stream;
      uint64_t size = 0;
      if (!s.OpenStream(item.name, storage::kRead, &stream) || !stream.Stat(&size)) continue;
      std::vector<uint8_t> buf(static_cast<size_t>(size));
      size_t got = 0;
      if (stream.Read(buf.data(), buf.size(), &got) && got == size) {
        ++seen->streams;
        seen->bytes.push_back(std::move(buf));
      }
    }
  }
}

bool WalkFile(const std::string& path, Seen* seen) {
  auto file = storage::CompoundFile::Open(path, storage::kRead);
  if (!file) return false;
  storage::Storage root = file->Root();
  int budget = 2000;
  Walk(root, 0, &budget, seen);
  return true;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// One folder per process for the files of each input.
const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/ordrake-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) {
      std::perror("mkdtemp");
      std::abort();  // no folder of its own: never write into a shared one
    }
    std::string f = made;
    static struct Cleanup {
      std::string f;
      ~Cleanup() {
        for (const char* n : {"/lib.til", "/copy.til"}) {
          unlink((f + n).c_str());
          unlink(storage::journal::PathFor(f + n).c_str());
        }
        rmdir(f.c_str());
      }
    } cleanup{f};
    return f;
  }();
  return folder;
}

}  // namespace

std::vector<uint8_t> WithJournal(const std::vector<uint8_t>& file, const std::vector<uint8_t>& journal) {
  std::vector<uint8_t> out = file;
  out.insert(out.end(), journal.begin(), journal.end());
  uint8_t tail[8];
  storage::Put32(tail, static_cast<uint32_t>(journal.size()));
  std::memcpy(tail + 4, "JRNL", 4);
  out.insert(out.end(), tail, tail + 8);
  return out;
}

int WalkCompoundFile(const uint8_t* data, size_t size) {
  // Flushes to the disk only slow this down.
  struct Flushes {
    bool was = storage::SetFlushes(false);
    ~Flushes() { storage::SetFlushes(was); }
  } flushes;
  const std::string path = Folder() + "/lib.til", copy = Folder() + "/copy.til";
  const std::string journalPath = storage::journal::PathFor(path);
  unlink(journalPath.c_str());
  // A journal at the end of the input.
  const uint8_t* journal = nullptr;
  size_t journalSize = 0;
  if (size >= 8 && std::memcmp(data + size - 4, "JRNL", 4) == 0) {
    const uint32_t n = storage::Le32(data + size - 8);
    if (n <= size - 8) {
      journal = data + size - 8 - n;
      journalSize = n;
      size -= 8 + static_cast<size_t>(n);
    }
  }
  unlink(path.c_str());
  Put(path, data, size);
  // The journal names its file by the change counters the file holds, so it is put as it came.
  if (journal) Put(journalPath, journal, journalSize);

  Seen first, second;
  const bool opened = WalkFile(path, &first);
  // The second open of the unchanged file reads through the tables the first one kept.
  if (opened && (!WalkFile(path, &second) || second.names != first.names || second.bytes != first.bytes))
    abort();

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
  // A whole-file copy of the bytes as they now stand, over an existing file.
  Put(copy, data, size);
  if (auto file = storage::CompoundFile::Open(path, storage::kRead)) {
    if (auto dest = storage::CompoundFile::Open(copy, storage::kCreate)) {
      storage::Storage from = file->Root(), to = dest->Root();
      from.CopyTo(to);
    }
  }
  Seen last;
  WalkFile(path, &last);
  return first.streams;
}

}  // namespace storage_fuzz
