// What a power cut leaves of a change, at any moment of it. The store's file-changing calls are
// recorded while the change runs; a crash state is what a disk may hold after a cut just before
// one of them: for each file, what its last flush made durable plus any part of its later
// writes (any subset, in order, or the last one torn in 512- or 4,096-byte pieces), and of the
// folder's name changes after its last flush only a first part. Each state is laid out in a
// folder of its own and opened through the store, which must find the library wholly as before
// or wholly as after the change (every other group with it), and once the call has returned,
// as after. The files left are read by olefile. Recovery itself is cut the same way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/storage/FileIo.h"
#include "platform/storage/SysIo.h"
#include "tests/storage/StoreFixture.h"
#include "tilelib/uMySTG.h"

using storetest::Pattern;
using storetest::ScratchDir;
using storetest::Snapshot;
using storetest::Take;

namespace {

namespace fs = std::filesystem;

// ---- recording ----

struct Op {
  storage::SysCall call;
  ino_t ino = 0;
  std::string name, name2;  // file names within the folder
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

std::vector<Op>* gLog = nullptr;

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

void Record(const storage::SysEvent& e) {
  Op op{e.call, e.ino, BaseName(e.path), BaseName(e.path2), e.offset, {}};
  if (e.call == storage::SysCall::Write) op.bytes.assign(e.bytes, e.bytes + e.size);
  gLog->push_back(std::move(op));
}

// A folder's regular files as a disk holds them: names to inodes, inodes to bytes.
struct Disk {
  std::map<std::string, ino_t> names;
  std::map<ino_t, std::vector<uint8_t>> files;
};

std::vector<uint8_t> Slurp(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return out;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    out.resize(static_cast<size_t>(st.st_size));
    if (::pread(fd, out.data(), out.size(), 0) != st.st_size) out.clear();
  }
  ::close(fd);
  return out;
}

void Spill(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

Disk Scan(const std::string& folder) {
  Disk d;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    d.names[e.path().filename().string()] = st.st_ino;
    d.files[st.st_ino] = Slurp(e.path());
  }
  return d;
}

// Runs fn with the store's calls recorded (flushes on: they are what the states depend on).
std::vector<Op> Recorded(const std::function<void()>& fn) {
  std::vector<Op> log;
  gLog = &log;
  const bool flushes = storage::SetFlushes(true);
  storage::SetSysRecorder(Record);
  fn();
  storage::SetSysRecorder(nullptr);
  storage::SetFlushes(flushes);
  gLog = nullptr;
  return log;
}

// ---- what a power cut leaves ----

void ApplyContent(const Op& op, std::vector<uint8_t>* bytes) {
  if (op.call == storage::SysCall::Truncate) {
    bytes->resize(op.offset);
  } else if (op.call == storage::SysCall::Write) {
    if (bytes->size() < op.offset + op.bytes.size()) bytes->resize(op.offset + op.bytes.size());
    std::copy(op.bytes.begin(), op.bytes.end(), bytes->begin() + static_cast<std::ptrdiff_t>(op.offset));
  }
}

void ApplyName(const Op& op, std::map<std::string, ino_t>* names) {
  switch (op.call) {
    case storage::SysCall::Create:
    case storage::SysCall::Link: (*names)[op.name] = op.ino; break;
    case storage::SysCall::Rename:
      names->erase(op.name);
      (*names)[op.name2] = op.ino;
      break;
    case storage::SysCall::Remove: names->erase(op.name); break;
    default: break;
  }
}

bool IsContent(storage::SysCall c) { return c == storage::SysCall::Write || c == storage::SysCall::Truncate; }
bool IsName(storage::SysCall c) {
  return c == storage::SysCall::Create || c == storage::SysCall::Link || c == storage::SysCall::Rename ||
         c == storage::SysCall::Remove;
}

// The disk after the first k calls, as the last flushes left it, with what came after them
// still to be decided per state.
struct Moment {
  Disk durable;
  std::map<ino_t, std::vector<const Op*>> pending;  // content calls since each file's last flush
  std::vector<const Op*> pendingNames;              // name calls since the folder's last flush
};

Moment At(const Disk& start, const std::vector<Op>& log, size_t k) {
  Moment m{start, {}, {}};
  // Contents live in the inode whatever its names; a new file starts empty.
  std::map<ino_t, std::vector<uint8_t>> live = start.files;
  for (size_t i = 0; i < k; ++i) {
    const Op& op = log[i];
    if (op.call == storage::SysCall::Create) {
      live[op.ino].clear();
      m.durable.files[op.ino].clear();
      m.pending[op.ino].clear();
    }
    if (IsContent(op.call)) m.pending[op.ino].push_back(&op);
    if (op.call == storage::SysCall::Flush) {
      for (const Op* p : m.pending[op.ino]) ApplyContent(*p, &m.durable.files[op.ino]);
      m.pending[op.ino].clear();
    }
    if (IsName(op.call)) m.pendingNames.push_back(&op);
    if (op.call == storage::SysCall::FlushFolder) {
      for (const Op* p : m.pendingNames) ApplyName(*p, &m.durable.names);
      m.pendingNames.clear();
    }
  }
  return m;
}

// One state a cut at this moment may leave. Variant 0 keeps nothing unflushed, 1 everything;
// the others keep random parts, and every third of them tears the last write of a file.
Disk Leave(const Moment& m, int variant, std::mt19937* rng) {
  Disk d;
  d.files = m.durable.files;
  std::bernoulli_distribution coin(0.5);
  for (const auto& [ino, ops] : m.pending) {
    std::vector<uint8_t>& bytes = d.files[ino];
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = *ops[i];
      const bool keep = variant == 1 || (variant > 1 && coin(*rng));
      const bool tear = variant > 1 && variant % 3 == 2 && i + 1 == ops.size() &&
                        op.call == storage::SysCall::Write && op.bytes.size() > 512;
      if (tear) {
        // The write reaches the disk in pieces of a sector or a page, some of them lost.
        const size_t piece = coin(*rng) ? 512 : 4096;
        for (size_t at = 0; at < op.bytes.size(); at += piece) {
          if (!coin(*rng)) continue;
          Op part{op.call, op.ino, {}, {}, op.offset + at, {}};
          part.bytes.assign(op.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            op.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, op.bytes.size())));
          ApplyContent(part, &bytes);
        }
      } else if (keep) {
        ApplyContent(op, &bytes);
      }
    }
  }
  d.names = m.durable.names;
  size_t keepNames = variant == 0 ? 0 : variant == 1 ? m.pendingNames.size()
                                                     : std::uniform_int_distribution<size_t>(0, m.pendingNames.size())(*rng);
  for (size_t i = 0; i < keepNames; ++i) ApplyName(*m.pendingNames[i], &d.names);
  return d;
}

void LayOut(const Disk& d, const std::string& folder) {
  fs::create_directories(folder);
  for (const auto& [name, ino] : d.names) {
    auto it = d.files.find(ino);
    Spill(folder + "/" + name, it == d.files.end() ? std::vector<uint8_t>{} : it->second);
  }
}

// ---- the changes ----

const char* const kLib = "lib.til";
const char* const kDest = "dest.til";
const char* const kFresh = "fresh.til";

std::string Two(int n) {
  char b[8];
  snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::vector<uint8_t> TileBytes(int group, int tile, uint8_t seed) {
  // Mostly mini-stream tiles (a small picture's size), one in eight in regular sectors.
  return Pattern(tile % 8 == 7 ? 4200 : 1100 + 16 * tile, static_cast<uint8_t>(seed + group * 31 + tile));
}

bool SaveGroup(const std::string& lib, const std::string& cat, const std::string& group, int tiles, uint8_t seed) {
  StgWriteScope scope(lib);
  for (int t = 0; t < tiles; ++t) {
    const std::vector<uint8_t> b = TileBytes(0, t, seed);
    if (!StgWriteStream2(lib, cat, group, Two(t / 8) + Two(t % 8), b.data(), static_cast<int32_t>(b.size()), t == 0))
      return false;
  }
  return scope.Commit();
}

Snapshot WithGroup(Snapshot s, const std::string& cat, const std::string& group, int tiles, uint8_t seed) {
  const std::string prefix = cat + "/" + group + "/";
  for (auto it = s.begin(); it != s.end();) it = it->first.rfind(prefix, 0) == 0 ? s.erase(it) : std::next(it);
  s[cat + "/"] = {};
  s[prefix] = {};
  for (int t = 0; t < tiles; ++t) s[prefix + Two(t / 8) + Two(t % 8)] = TileBytes(0, t, seed);
  return s;
}

// Two categories: "base" with a 48-tile group among four small ones, "land" with three.
void BuildLibrary(const std::string& lib) {
  ASSERT_TRUE(SaveGroup(lib, "base", "big", 48, 1));
  for (int g = 0; g < 4; ++g) ASSERT_TRUE(SaveGroup(lib, "base", "g" + Two(g), 4, static_cast<uint8_t>(10 + g)));
  for (int g = 0; g < 3; ++g) ASSERT_TRUE(SaveGroup(lib, "land", "g" + Two(g), 4, static_cast<uint8_t>(20 + g)));
}

struct Change {
  const char* name;
  const char* target;  // the file the change makes or changes
  std::function<bool(const std::string& folder)> run;
  // The target's contents after the change, from the library's before it; before is the
  // target's own (nullopt: the target does not exist before).
  std::function<Snapshot(const Snapshot& lib)> after;
  // What is done to the folder before the change (not recorded), if anything.
  std::function<void(const std::string& folder)> prepare = nullptr;
};

std::vector<Change> Changes() {
  return {
      {"a 48-tile group replaced", kLib,
       [](const std::string& f) { return SaveGroup(f + "/" + kLib, "base", "big", 48, 99); },
       [](const Snapshot& b) { return WithGroup(b, "base", "big", 48, 99); }},
      {"a new group in a new category", kLib,
       [](const std::string& f) { return SaveGroup(f + "/" + kLib, "sky", "g00", 6, 77); },
       [](const Snapshot& b) { return WithGroup(b, "sky", "g00", 6, 77); }},
      {"a group deleted", kLib,
       [](const std::string& f) { return StgDeleteElement2(f + "/" + kLib, "base", "big"); },
       [](const Snapshot& b) {
         Snapshot s = b;
         for (auto it = s.begin(); it != s.end();) it = it->first.rfind("base/big/", 0) == 0 ? s.erase(it) : std::next(it);
         return s;
       }},
      {"the first save into a new library", kFresh,
       [](const std::string& f) { return SaveGroup(f + "/" + kFresh, "base", "g00", 8, 55); },
       [](const Snapshot&) { return WithGroup({}, "base", "g00", 8, 55); }},
      {"a copy over an existing library", kDest,
       [](const std::string& f) { return StgCopyFile(f + "/" + kLib, f + "/" + kDest); },
       [](const Snapshot& b) { return b; }},
      {"a copy to a new name", kFresh,
       [](const std::string& f) { return StgCopyFile(f + "/" + kLib, f + "/" + kFresh); },
       [](const Snapshot& b) { return b; }},
      // Changes that make the journal: its name must reach the disk before the library is
      // changed in place.
      {"the first change of a library after its first save", kFresh,
       [](const std::string& f) { return SaveGroup(f + "/" + kFresh, "base", "g01", 5, 66); },
       [](const Snapshot&) { return WithGroup(WithGroup({}, "base", "g00", 8, 55), "base", "g01", 5, 66); },
       [](const std::string& f) { ASSERT_TRUE(SaveGroup(f + "/" + kFresh, "base", "g00", 8, 55)); }},
      {"a change of a library whose journal was removed", kLib,
       [](const std::string& f) { return SaveGroup(f + "/" + kLib, "land", "g01", 4, 88); },
       [](const Snapshot& b) { return WithGroup(b, "land", "g01", 4, 88); },
       [](const std::string& f) { ASSERT_TRUE(fs::remove(f + "/." + kLib + "-journal")); }},
  };
}

// ---- checking states ----

struct Verdicts {
  int states = 0, bad = 0;
  std::vector<std::string> firstBad;
  void Bad(const std::string& why) {
    ++bad;
    if (firstBad.size() < 5) firstBad.push_back(why);
  }
};

// The files the states left, each distinct content once, for the independent reader.
struct Readable {
  std::string folder;
  std::set<std::vector<uint8_t>> seen;
  std::vector<std::string> files;
  void Add(const std::string& path) {
    std::vector<uint8_t> bytes = Slurp(path);
    if (!seen.insert(bytes).second) return;
    fs::create_directories(folder);
    files.push_back(folder + "/f" + std::to_string(files.size()) + ".til");
    Spill(files.back(), bytes);
  }
};

// Whether the independent reader takes every file given; the failures' output otherwise.
std::string OlefileFailures(const std::vector<std::string>& files) {
  if (files.empty() || std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) return {};
  std::string list;
  for (const std::string& f : files) list += " '" + f + "'";
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys, olefile\n"
      "for f in sys.argv[1:]:\n"
      "    try:\n"
      "        ole = olefile.OleFileIO(f, raise_defects=olefile.DEFECT_INCORRECT)\n"
      "        for p in ole.listdir(): ole.openstream(p).read()\n"
      "    except Exception as e: print(f, e)\n\"" + list + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

struct Expect {
  std::optional<Snapshot> before, after;  // the target's; nullopt: no file
  Snapshot lib;                           // the library, which a copy must leave as it is
  bool libIsTarget = true;
};

// Opens the target of one laid-out state and judges it; a readable file is kept for olefile.
void Judge(const std::string& folder, const char* target, const Expect& e, bool returned, const std::string& what,
           Verdicts* v, Readable* readable) {
  ++v->states;
  const std::string path = folder + "/" + target;
  const bool exists = fs::exists(path);
  const std::optional<Snapshot> now = exists ? Take(path) : std::nullopt;
  const bool isBefore = exists ? (e.before && now == e.before) : !e.before;
  const bool isAfter = exists && e.after && now == e.after;
  if (returned ? !isAfter : !(isBefore || isAfter)) {
    v->Bad(what + (exists ? now ? ": neither before nor after" : ": unreadable" : ": missing"));
    return;
  }
  if (!e.libIsTarget && Take(folder + "/" + kLib) != e.lib) v->Bad(what + ": the library copied from changed");
  if (exists) readable->Add(path);
}

// Lays out states of every moment of a recorded change and judges them; at most `budget`.
void CutEverywhere(const Disk& start, const std::vector<Op>& log, const char* target, const Expect& e, bool ok,
                   const std::string& work, int budget, Verdicts* v, Readable* readable,
                   std::vector<Disk>* toRecover = nullptr) {
  std::mt19937 rng(20261216);
  const int variants = std::max(3, budget / static_cast<int>(log.size() + 1));
  int n = 0;
  for (size_t k = 0; k <= log.size(); ++k) {
    const Moment m = At(start, log, k);
    for (int variant = 0; variant < variants; ++variant) {
      const Disk d = Leave(m, variant, &rng);
      const std::string folder = work + "/s" + std::to_string(n++);
      LayOut(d, folder);
      if (toRecover && variant > 1 && k > 0 && k < log.size()) toRecover->push_back(d);
      Judge(folder, target, e, ok && k == log.size(),
            "cut before call " + std::to_string(k) + " of " + std::to_string(log.size()) + ", variant " +
                std::to_string(variant),
            v, readable);
      fs::remove_all(folder);
    }
  }
}

// The states are many small folders: laid out in memory where the machine has room there.
std::string ScratchBase() {
  struct statvfs sv;
  if (::statvfs("/dev/shm", &sv) == 0 && ::access("/dev/shm", W_OK) == 0 &&
      static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize > (uint64_t{512} << 20))
    return "/dev/shm";
  return {};
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_ / "base";
    fs::create_directories(base_);
    storage::SetFlushes(false);
    BuildLibrary(base_ + "/" + kLib);
    ASSERT_TRUE(StgCopyFile(base_ + "/" + kLib, base_ + "/" + kDest));
    ASSERT_TRUE(SaveGroup(base_ + "/" + kDest, "land", "g09", 3, 42));
    storage::SetFlushes(true);
  }
  void TearDown() override { storage::SetFlushes(true); }

  ScratchDir dir_{ScratchBase()};
  std::string base_;
};

TEST_F(PowerCut, EveryChangeLeavesTheLibraryWhollyBeforeOrAfter) {
  const Snapshot lib = *Take(base_ + "/" + kLib);
  const std::vector<Change> changes = Changes();
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    SCOPED_TRACE(c.name);
    const std::string run = dir_ / ("run-" + std::to_string(i));
    fs::copy(base_, run);
    storage::SetFlushes(false);
    if (c.prepare) c.prepare(run);
    const Disk start = Scan(run);
    Expect e;
    e.lib = lib;
    e.libIsTarget = std::string(c.target) == kLib;
    if (fs::exists(run + "/" + c.target)) e.before = Take(run + "/" + c.target);
    e.after = c.after(lib);
    bool ok = false;
    const std::vector<Op> log = Recorded([&] { ok = c.run(run); });
    ASSERT_TRUE(ok);
    ASSERT_EQ(Take(run + "/" + c.target), e.after);
    ASSERT_GT(log.size(), 2u);
    Verdicts v;
    Readable readable{dir_ / ("read-" + std::to_string(i)), {}, {}};
    const std::string work = dir_ / ("states-" + std::to_string(i));
    CutEverywhere(start, log, c.target, e, ok, work, 300, &v, &readable);
    EXPECT_EQ(v.bad, 0) << v.bad << " bad of " << v.states << " states; first: "
                        << (v.firstBad.empty() ? "" : v.firstBad[0]);
    for (const std::string& why : v.firstBad) ADD_FAILURE() << why;
    EXPECT_EQ(OlefileFailures(readable.files), "");
    fs::remove_all(work);
    fs::remove_all(readable.folder);
    fs::remove_all(run);
  }
}

TEST_F(PowerCut, RecoveryCutShortIsRecoveredAgain) {
  const Snapshot lib = *Take(base_ + "/" + kLib);
  // States a cut group replacement left with its journal whole, to be recovered.
  const std::string run = dir_ / "run";
  fs::copy(base_, run);
  storage::SetFlushes(false);
  const Disk start = Scan(run);
  bool ok = false;
  const std::vector<Op> log = Recorded([&] { ok = SaveGroup(run + "/" + kLib, "base", "big", 48, 99); });
  ASSERT_TRUE(ok);
  Verdicts first;
  Readable readable{dir_ / "read", {}, {}};
  std::vector<Disk> cut;
  Expect e{lib, WithGroup(lib, "base", "big", 48, 99), lib, true};
  CutEverywhere(start, log, kLib, e, ok, dir_ / "first", 100, &first, &readable, &cut);
  ASSERT_EQ(first.bad, 0);
  // The states whose recovery puts bytes back into the library, spread over the change.
  struct Recovery {
    Disk start;  // the state as laid out, by the inodes its recovery's calls name
    std::vector<Op> log;
    std::optional<Snapshot> outcome;
  };
  std::vector<Recovery> writing;
  for (size_t i = 0; i < cut.size(); ++i) {
    const std::string folder = dir_ / ("r" + std::to_string(i));
    LayOut(cut[i], folder);
    struct stat st;
    ASSERT_EQ(::stat((folder + "/" + kLib).c_str(), &st), 0);
    Recovery r{Scan(folder), {}, {}};
    r.log = Recorded([&] { r.outcome = Take(folder + "/" + kLib); });
    fs::remove_all(folder);
    if (std::any_of(r.log.begin(), r.log.end(),
                    [&](const Op& op) { return op.call == storage::SysCall::Write && op.ino == st.st_ino; }))
      writing.push_back(std::move(r));
  }
  ASSERT_GT(writing.size(), 3u) << "too few states needed recovery";
  Verdicts v;
  const size_t picks = std::min<size_t>(10, writing.size());
  for (size_t p = 0; p < picks; ++p) {
    const Recovery& r = writing[p * writing.size() / picks];
    ASSERT_TRUE(r.outcome);
    // The library as the uncut recovery left it, whatever part of the recovery's writes the
    // disk keeps.
    Expect again{r.outcome, r.outcome, lib, true};
    CutEverywhere(r.start, r.log, kLib, again, false, dir_ / ("r" + std::to_string(p) + "-states"), 40, &v,
                  &readable);
  }
  EXPECT_EQ(v.bad, 0) << v.bad << " bad of " << v.states << " states; first: "
                      << (v.firstBad.empty() ? "" : v.firstBad[0]);
  EXPECT_EQ(OlefileFailures(readable.files), "");
}

}  // namespace
