#pragma once
// Helpers of the store tests: a scratch folder, whole-file reads, and a small inspector of the
// raw bytes (written here from the file layout, independently of the store) used to check the
// sibling trees and to plant damage at exact places.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"

namespace storetest {

class ScratchDir {
 public:
  // In the system's temporary folder, or in base when one is given.
  explicit ScratchDir(const std::string& base = {}) {
    std::string tmpl = (base.empty() ? std::string("/tmp") : base) + "/storetest-XXXXXX";
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every element of a library by path ("a/b/c"); storages end in '/' and hold no bytes.
using Snapshot = std::map<std::string, std::vector<uint8_t>>;

inline bool Walk(storage::Storage& s, const std::string& prefix, Snapshot* out) {
  std::vector<storage::ElementInfo> kids;
  if (!s.EnumElements(&kids)) return false;
  for (const auto& k : kids) {
    std::string name;
    for (char16_t c : k.name) name.push_back(static_cast<char>(c));
    if (k.type == storage::ElementType::Storage) {
      storage::Storage sub;
      (*out)[prefix + name + "/"] = {};
      if (!s.OpenStorage(k.name, storage::kRead, &sub) || !Walk(sub, prefix + name + "/", out)) return false;
    } else {
      storage::Stream st;
      uint64_t size;
      size_t got;
      if (!s.OpenStream(k.name, storage::kRead, &st) || !st.Stat(&size)) return false;
      std::vector<uint8_t> bytes(size);
      if (!st.Read(bytes.data(), bytes.size(), &got) || got != size) return false;
      (*out)[prefix + name] = bytes;
    }
  }
  return true;
}

// Everything the library at lib holds, or nothing when it cannot be opened and read whole.
inline std::optional<Snapshot> Take(const std::string& lib) {
  auto f = storage::CompoundFile::Open(lib, storage::kRead);
  if (!f) return std::nullopt;
  Snapshot s;
  storage::Storage root = f->Root();
  if (!Walk(root, "", &s)) return std::nullopt;
  return s;
}

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
inline void Set32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

// A version-3 file's raw layout (512-byte sectors, at most 109 table sectors).
struct Raw {
  std::vector<uint8_t> b;
  explicit Raw(std::vector<uint8_t> bytes) : b(std::move(bytes)) {}

  static size_t Offset(uint32_t sector) { return (static_cast<size_t>(sector) + 1) * 512; }
  size_t FatEntryOffset(uint32_t sector) const {
    return Offset(Get32(b, 76 + 4 * (sector / 128))) + 4 * (sector % 128);
  }
  uint32_t Fat(uint32_t sector) const { return Get32(b, FatEntryOffset(sector)); }
  std::vector<uint32_t> Chain(uint32_t start) const {
    std::vector<uint32_t> out;
    for (uint32_t s = start; s < 0xFFFFFFFA && out.size() < b.size() / 512; s = Fat(s)) out.push_back(s);
    return out;
  }
  size_t EntryOffset(uint32_t id) const {
    auto dir = Chain(Get32(b, 48));
    return Offset(dir.at(id / 4)) + 128 * (id % 4);
  }
  uint32_t EntryCount() const { return static_cast<uint32_t>(Chain(Get32(b, 48)).size() * 4); }
  std::u16string Name(uint32_t id) const {
    size_t off = EntryOffset(id);
    uint16_t len;
    std::memcpy(&len, b.data() + off + 64, 2);
    std::u16string n;
    for (int i = 0; i + 1 < len / 2; ++i) {
      uint16_t c;
      std::memcpy(&c, b.data() + off + 2 * i, 2);
      n.push_back(static_cast<char16_t>(c));
    }
    return n;
  }
  uint8_t Type(uint32_t id) const { return b[EntryOffset(id) + 66]; }
  uint8_t Color(uint32_t id) const { return b[EntryOffset(id) + 67]; }
  uint32_t Left(uint32_t id) const { return Get32(b, EntryOffset(id) + 68); }
  uint32_t Right(uint32_t id) const { return Get32(b, EntryOffset(id) + 72); }
  uint32_t Child(uint32_t id) const { return Get32(b, EntryOffset(id) + 76); }
  uint32_t Start(uint32_t id) const { return Get32(b, EntryOffset(id) + 116); }
  uint32_t Size(uint32_t id) const { return Get32(b, EntryOffset(id) + 120); }
  // The id of the (only) used entry of that name.
  uint32_t Find(const std::u16string& name) const {
    for (uint32_t i = 0; i < EntryCount(); ++i)
      if (Type(i) != 0 && Name(i) == name) return i;
    ADD_FAILURE() << "no entry named as asked";
    return 0;
  }
  // Where mini sector m lies in the file.
  size_t MiniOffset(uint32_t m) const {
    auto chain = Chain(Start(0));
    return Offset(chain.at(m / 8)) + 64 * (m % 8);
  }
  // The mini sectors of a small stream, in order.
  std::vector<uint32_t> MiniChain(uint32_t start) const {
    std::vector<uint32_t> out;
    for (uint32_t m = start; m < 0xFFFFFFFA && out.size() < b.size() / 64; m = Get32(b, MiniFatEntryOffset(m)))
      out.push_back(m);
    return out;
  }
  size_t MiniFatEntryOffset(uint32_t m) const {
    auto chain = Chain(Get32(b, 60));
    return Offset(chain.at(m / 128)) + 4 * (m % 128);
  }

  // Checks the sibling tree under every storage: ordered by the name rule, root black, no red
  // node with a red child, one black height. Returns a description of the first fault.
  std::string TreeFault() const {
    for (uint32_t i = 0; i < EntryCount(); ++i) {
      if (Type(i) != 1 && Type(i) != 5) continue;
      uint32_t root = Child(i);
      if (root == 0xFFFFFFFF) continue;
      if (Color(root) != 1) return "red root under " + std::to_string(i);
      std::string fault;
      int visited = 0;
      Black(root, nullptr, nullptr, &fault, &visited);
      if (!fault.empty()) return fault;
    }
    return "";
  }

 private:
  int Black(uint32_t id, const std::u16string* lo, const std::u16string* hi, std::string* fault,
            int* visited) const {
    if (id == 0xFFFFFFFF) return 1;
    if (++*visited > static_cast<int>(EntryCount())) {
      *fault = "loop";
      return 0;
    }
    const std::u16string name = Name(id);
    if ((lo && storage::CompareNames(*lo, name) >= 0) || (hi && storage::CompareNames(name, *hi) >= 0))
      *fault = "out of order at " + std::to_string(id);
    bool red = Color(id) == 0;
    for (uint32_t kid : {Left(id), Right(id)})
      if (red && kid != 0xFFFFFFFF && Color(kid) == 0) *fault = "red child of red " + std::to_string(id);
    int l = Black(Left(id), lo, &name, fault, visited);
    int r = Black(Right(id), &name, hi, fault, visited);
    if (l != r) *fault = "black heights differ at " + std::to_string(id);
    return l + (red ? 0 : 1);
  }
};

}  // namespace storetest
