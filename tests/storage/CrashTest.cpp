// A change interrupted by the death of the process, at every write it makes, costs nothing but
// that change: the next open sees the library as before or as after the change (a tile
// routine's steps are one change), every other tile is intact, the root lists, olefile and gsf
// read the file, and the change can be made again. A new library or a copy to a new name is
// absent or whole. Also: the order of the journal's flushes, which journal undoes what (found
// by the library's real name, matched by what the library holds), and what may be at its name.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/storage/CompoundFile.h"
#include "platform/storage/FileIo.h"
#include "tests/storage/StoreFixture.h"
#include "tilelib/uMySTG.h"

using storetest::Pattern;
using storetest::ReadAll;
using storetest::ScratchDir;
using storetest::WriteAll;

namespace {

using storetest::Snapshot;
using storetest::Take;

std::string Tile(int t) {
  char b[16];
  snprintf(b, sizeof b, "%02d%02d", t / 8, t % 8);
  return b;
}

std::string Group(int g) {
  char b[16];
  snprintf(b, sizeof b, "g%02d", g);
  return b;
}

bool Put(const std::string& lib, const std::string& c, const std::string& g, const std::string& s,
         const std::vector<uint8_t>& d, bool fresh) {
  return StgWriteStream2(lib, c, g, s, d.data(), static_cast<int32_t>(d.size()), fresh);
}

// A category of 30 groups of two small tiles, one group with a tile of regular sectors, and a
// second category.
void Build(const std::string& lib, uint8_t seed) {
  for (int g = 0; g < 30; ++g)
    for (int t = 0; t < 2; ++t) ASSERT_TRUE(Put(lib, "cat", Group(g), Tile(t), Pattern(150 + 40 * t, seed + g * 2 + t), t == 0));
  ASSERT_TRUE(Put(lib, "cat", Group(9), "big", Pattern(5000, seed + 99), false));
  for (int g = 0; g < 3; ++g) ASSERT_TRUE(Put(lib, "other", Group(g), Tile(0), Pattern(300, seed + 70 + g), true));
}

// What an operation changes: the library, or the file at dest (a copy's destination), which
// exists before the operation or is made by it.
enum class Target { Library, Dest, NewFile };

struct Operation {
  const char* name;
  std::function<bool(const std::string& lib, const std::string& dest)> run;
  // The state after the operation, given the library's before it.
  std::function<Snapshot(const Snapshot& before)> after;
  Target target = Target::Library;
  // A new file may be seen empty (made, its first change not yet done); a copy's never.
  bool mayBeEmpty = false;
};

Snapshot Without(Snapshot s, const std::string& prefix) {
  for (auto it = s.begin(); it != s.end();)
    it = it->first.rfind(prefix, 0) == 0 ? s.erase(it) : std::next(it);
  return s;
}

const std::vector<uint8_t> kNew = Pattern(222, 200);

// A tile written into a group, which the first tile of a group re-creates.
Snapshot GroupWrite(Snapshot s, const std::string& group, bool fresh) {
  if (fresh) s = Without(s, group);
  s[group] = {};
  s[group + "0000"] = kNew;
  return s;
}

std::vector<Operation> Operations() {
  return {
      {"new group in a category of 30",
       [](const std::string& lib, const std::string&) { return Put(lib, "cat", "g30", "0000", kNew, true); },
       [](const Snapshot& b) { return GroupWrite(b, "cat/g30/", true); }},
      {"new category",
       [](const std::string& lib, const std::string&) { return Put(lib, "new", "g", "0000", kNew, false); },
       [](const Snapshot& b) {
         Snapshot s = b;
         s["new/"] = {};
         return GroupWrite(s, "new/g/", false);
       }},
      {"group replaced",
       [](const std::string& lib, const std::string&) { return Put(lib, "cat", Group(9), "0000", kNew, true); },
       [](const Snapshot& b) { return GroupWrite(b, "cat/g09/", true); }},
      {"group deleted",
       [](const std::string& lib, const std::string&) { return StgDeleteElement2(lib, "cat", Group(9)); },
       [](const Snapshot& b) { return Without(b, "cat/g09/"); }},
      {"copy over another library",
       [](const std::string& lib, const std::string& dest) { return StgCopyFile(lib, dest); },
       [](const Snapshot& b) { return b; }, Target::Dest},
      {"first tile of a new library",
       [](const std::string&, const std::string& dest) { return Put(dest, "cat", "g", "0000", kNew, true); },
       [](const Snapshot&) { return GroupWrite(Snapshot{{"cat/", {}}}, "cat/g/", true); }, Target::NewFile, true},
      {"copy to a new name",
       [](const std::string& lib, const std::string& dest) { return StgCopyFile(lib, dest); },
       [](const Snapshot& b) { return b; }, Target::NewFile},
  };
}

// Whether a journal holds a change under way (once made it stays, emptied by zeros at its start).
bool Pending(const std::string& journal) {
  const std::vector<uint8_t> b = ReadAll(journal);
  return std::any_of(b.begin(), b.begin() + std::min<size_t>(b.size(), 8), [](uint8_t x) { return x != 0; });
}

int gWrites = 0, gCrashAt = 0;
void CrashHook() {
  if (++gWrites == gCrashAt) _exit(42);
}

// Runs the operation in a child that dies just before its k-th write; true when it died.
bool CrashAt(const Operation& op, const std::string& lib, const std::string& dest, int k, bool* ranOk) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    gWrites = 0;
    gCrashAt = k;
    storage::SetWriteHook(CrashHook);
    _exit(op.run(lib, dest) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *ranOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

std::string Shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = p ? pclose(p) : -1;
  return out;
}

// The hidden temporary files of a library left in its folder.
std::vector<std::string> Temporaries(const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string n = e.path().filename();
    if (n.size() == name.size() + 10 && n.rfind("." + name + ".", 0) == 0) out.push_back(n);
  }
  return out;
}

TEST(StoreCrash, EveryWriteOfEveryChangeIsAllOrNothing) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", dest = dir / "dest.til", fresh = dir / "fresh.til";
  // Flushes guard against power cuts; a dead process leaves the page cache to the kernel.
  storage::SetFlushes(false);
  Build(lib, 1);
  Build(dest, 101);
  ASSERT_TRUE(Put(dest, "only-in-dest", "g", "0000", Pattern(40, 5), true));
  const std::vector<uint8_t> libBytes = ReadAll(lib), destBytes = ReadAll(dest);
  const Snapshot before = *Take(lib), destBefore = *Take(dest);
  std::filesystem::create_directory(dir / "crashed");
  int saved = 0;
  std::set<std::vector<uint8_t>> kept;

  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    // The states a crash may leave; no value stands for no file at all.
    std::vector<std::optional<Snapshot>> allowed;
    if (op.target == Target::NewFile) {
      allowed.push_back(std::nullopt);
      if (op.mayBeEmpty) allowed.push_back(Snapshot{});
    } else {
      allowed.push_back(op.target == Target::Dest ? destBefore : before);
    }
    allowed.push_back(op.after(before));
    const std::string& other = op.target == Target::NewFile ? fresh : dest;
    const std::string& target = op.target == Target::Library ? lib : other;
    std::set<size_t> seen;
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE("crash before write " + std::to_string(k));
      WriteAll(lib, libBytes);
      WriteAll(dest, destBytes);
      std::filesystem::remove(fresh);
      std::filesystem::remove(dir / ".fresh.til-journal");
      // This process keeps the tables of what it just read: after the crash they must not be
      // taken for the file's.
      ASSERT_TRUE(Take(target) || op.target == Target::NewFile);
      bool ranOk = false;
      if (!CrashAt(op, lib, other, k, &ranOk)) {
        ASSERT_TRUE(ranOk) << "the operation failed without a crash";
        break;
      }
      if (op.target == Target::Library) {
        // A change writes the library's change counter (the root entry) before any other byte
        // in place, so a library whose counter is as before holds its bytes as before: this is
        // what lets an open that kept the tables skip the journal.
        const std::vector<uint8_t> raw = ReadAll(lib);
        const size_t root = (storetest::Get32(libBytes, 48) + 1) * 512;
        if (raw.size() >= libBytes.size() &&
            std::equal(libBytes.begin() + root, libBytes.begin() + root + 128, raw.begin() + root)) {
          EXPECT_TRUE(std::equal(libBytes.begin(), libBytes.end(), raw.begin()))
              << "bytes changed in place before the counter";
        }
      }
      // The next open resolves what the crash left; the library is one of the allowed states,
      // which keeps every tile the operation did not target byte for byte.
      std::optional<Snapshot> now;
      if (std::filesystem::exists(target)) {
        now = Take(target);
        ASSERT_TRUE(now) << "the library no longer opens";
      }
      size_t which = allowed.size();
      for (size_t i = 0; i < allowed.size(); ++i)
        if (now == allowed[i]) which = i;
      ASSERT_LT(which, allowed.size()) << "a state that is neither before nor after the change";
      seen.insert(which);
      // A journal is left to the next change only where the crash came before the library's
      // first byte changed: it has nothing to undo.
      if (Pending(dir / ".lib.til-journal")) {
        EXPECT_EQ(ReadAll(lib), libBytes);
      }
      if (op.target != Target::Library) {
        EXPECT_EQ(ReadAll(lib), libBytes) << "the copy's source changed";
      }
      if (now) {
        std::vector<std::string> roots;
        struct Tree : ITreeView {
          std::vector<std::string>* names;
          void Clear() override {}
          Node AddRoot(const std::string&) override { return this; }
          Node AddChild(Node, const std::string& t, intptr_t) override {
            names->push_back(t);
            return this;
          }
          void SetImageIndex(Node, int) override {}
          void Expand(Node) override {}
          std::string Text(Node) const override { return ""; }
          Node Parent(Node) const override { return nullptr; }
        } tree;
        tree.names = &roots;
        EXPECT_TRUE(StgLoadRootNodes(target, "root", tree));
        EXPECT_EQ(roots.empty(), now->empty());
        // Files that a recovery made byte for byte equal to one kept already are read once.
        if (kept.insert(ReadAll(target)).second)
          std::filesystem::copy_file(target, dir / ("crashed/" + std::to_string(saved++) + ".til"));
      }
      // The same operation, done again, succeeds and gives the state after it; it removes the
      // temporary file a crash left, and leaves none of its own.
      ASSERT_TRUE(op.run(lib, other));
      EXPECT_TRUE(Take(target) == allowed.back());
      EXPECT_EQ(Temporaries(dir.path(), std::filesystem::path(target).filename()), std::vector<std::string>{});
    }
    EXPECT_GT(k, 5) << "the hook saw too few writes";
    EXPECT_TRUE(seen.count(0)) << "no crash left the state before";
    EXPECT_TRUE(Take(target) == allowed.back());
  }
  storage::SetFlushes(true);

  // Independent readers take every file a crash left (after its recovery by the next open).
  int st = -1;
  const std::string files = "'" + dir.path() + "'/crashed/*.til";
  Shell("/usr/bin/python3 -c 'import olefile' 2>/dev/null", &st);
  if (st == 0) {
    const std::string out = Shell(
        "/usr/bin/python3 -c \"import sys, olefile\n"
        "for f in sys.argv[1:]:\n"
        "    ole = olefile.OleFileIO(f, raise_defects=olefile.DEFECT_INCORRECT)\n"
        "    for p in ole.listdir(): ole.openstream(p).read()\n"
        "print('ok', len(sys.argv) - 1)\" " + files + " 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(out, "ok " + std::to_string(saved) + "\n");
  }
  Shell("command -v gsf >/dev/null", &st);
  if (st == 0) {
    const std::string out = Shell("ls " + files + " | xargs -P 3 -I@ sh -c 'gsf list @ >/dev/null || echo @' 2>&1", &st);
    EXPECT_EQ(out, "");
  }
}

}  // namespace

namespace {

const Operation kGroupReplaced{
    "group replaced",
    [](const std::string& l, const std::string&) { return Put(l, "cat", Group(9), "0000", kNew, true); }, nullptr};

// Crashes a change of the library at successive writes until one leaves its journal behind
// with the library changed in place.
bool LeaveJournal(const std::string& lib, const std::string& journal, const Operation& op = kGroupReplaced) {
  const std::vector<uint8_t> bytes = ReadAll(lib);
  for (int k = 1; k < 100; ++k) {
    WriteAll(lib, bytes);
    bool ranOk;
    if (!CrashAt(op, lib, "", k, &ranOk)) return false;
    const std::vector<uint8_t> now = ReadAll(lib);
    if (Pending(journal) && now.size() >= bytes.size() && !std::equal(bytes.begin(), bytes.end(), now.begin()))
      return true;
    if (std::filesystem::exists(journal)) std::filesystem::remove(journal);
  }
  return false;
}

TEST(StoreCrash, AJournalThatCannotBeUndoneFailsEveryReadUntilItCan) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(lib, 1);
  const Snapshot before = *Take(lib);
  ASSERT_TRUE(LeaveJournal(lib, journal));
  // A library that may not be written cannot be put back: nothing half changed is read.
  ASSERT_EQ(chmod(lib.c_str(), 0444), 0);
  const std::vector<uint8_t> halfDone = ReadAll(lib);
  storage::Error e = storage::Error::None;
  EXPECT_FALSE(storage::CompoundFile::Open(lib, storage::kRead, &e));
  EXPECT_EQ(e, storage::Error::Unfinished);
  std::vector<uint8_t> buf(400);
  EXPECT_EQ(StgStreamSize2(lib, "cat", Group(3), Tile(0)), 0);
  EXPECT_EQ(StgReadStream2(lib, "cat", Group(3), Tile(0), buf.data(), 400), 0);
  EXPECT_FALSE(Put(lib, "cat", Group(3), Tile(0), kNew, false));
  EXPECT_EQ(ReadAll(lib), halfDone);
  EXPECT_TRUE(Pending(journal));
  // Once it may be written, the next open (a read) puts it back.
  ASSERT_EQ(chmod(lib.c_str(), 0644), 0);
  EXPECT_EQ(StgReadStream2(lib, "cat", Group(3), Tile(0), buf.data(), 400), 150);
  EXPECT_FALSE(Pending(journal));
  EXPECT_EQ(*Take(lib), before);
  storage::SetFlushes(true);
}

// A change that grew the library, cut short once its journal was written: the next open, for
// reading or for writing, puts the library back to the byte and at its old size, whatever was
// written past the old end.
TEST(StoreCrash, RecoveryOfAChangeThatGrewTheLibraryLeavesItAtItsOldSize) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(lib, 1);
  const std::vector<uint8_t> before = ReadAll(lib);
  const Snapshot was = *Take(lib);
  const Operation grow{"a large tile added",
                       [](const std::string& l, const std::string&) { return Put(l, "cat", "g40", "big", Pattern(40000, 8), true); },
                       nullptr};
  ASSERT_TRUE(LeaveJournal(lib, journal, grow));
  const std::vector<uint8_t> half = ReadAll(lib), pending = ReadAll(journal);
  ASSERT_GT(half.size(), before.size()) << "the change did not grow the library";
  for (const storage::Mode mode : {storage::kRead, storage::kReadWrite}) {
    SCOPED_TRACE(mode == storage::kRead ? "opened for reading" : "opened for writing");
    WriteAll(lib, half);
    WriteAll(journal, pending);
    EXPECT_TRUE(storage::CompoundFile::Open(lib, mode));
    EXPECT_EQ(std::filesystem::file_size(lib), before.size());
    EXPECT_TRUE(ReadAll(lib) == before) << "the library is not as before";
    EXPECT_FALSE(Pending(journal));
    EXPECT_TRUE(Take(lib) == was);
  }
  storage::SetFlushes(true);
}

TEST(StoreCrash, AJournalCutShortOrLeftByAnotherFileUndoesNothing) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(lib, 1);
  const std::vector<uint8_t> bytes = ReadAll(lib);
  ASSERT_TRUE(LeaveJournal(lib, journal));
  const std::vector<uint8_t> whole = ReadAll(journal);
  // Written in full before the library changed, so a cut journal comes with an unchanged one
  // (written again here, as another process would have found it).
  for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, whole.size() / 2, whole.size() - 1}) {
    WriteAll(lib, bytes);
    WriteAll(journal, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    ASSERT_TRUE(Take(lib));
    EXPECT_FALSE(Pending(journal));
    EXPECT_EQ(ReadAll(lib), bytes) << cut;
    EXPECT_TRUE(Put(lib, "cat", Group(1), "0000", kNew, false)) << cut;
  }
  WriteAll(lib, bytes);
  // The journal of a file since replaced under the same name (another inode).
  const std::string other = dir / "other.til";
  WriteAll(other, bytes);
  std::filesystem::rename(other, lib);
  WriteAll(journal, whole);
  ASSERT_TRUE(Take(lib));
  EXPECT_FALSE(Pending(journal));
  EXPECT_EQ(ReadAll(lib), bytes);
  storage::SetFlushes(true);
}

// An older writer died after its allocation tables marked a group's chains free and before its
// directory dropped them. Saving or deleting such a group again works and frees nothing twice.
TEST(StoreDamage, AChainAlreadyMarkedFreeGoesWithItsEntryAndFreesNothing) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  Build(lib, 1);
  Snapshot want = Without(Without(*Take(lib), "cat/g09/"), "cat/g04/");
  storetest::Raw raw(ReadAll(lib));
  auto markFree = [&](const std::u16string& group) {
    for (uint32_t id = 0; id < raw.EntryCount(); ++id) {
      if (raw.Type(id) != 2) continue;
      // The streams of the group: those under its storage's tree.
      std::vector<uint32_t> stack{raw.Child(raw.Find(group))};
      bool inside = false;
      while (!stack.empty()) {
        uint32_t n = stack.back();
        stack.pop_back();
        if (n == 0xFFFFFFFF) continue;
        if (n == id) inside = true;
        stack.push_back(raw.Left(n));
        stack.push_back(raw.Right(n));
      }
      if (!inside) continue;
      if (raw.Size(id) < 4096) {
        for (uint32_t m : raw.MiniChain(raw.Start(id))) storetest::Set32(raw.b, raw.MiniFatEntryOffset(m), 0xFFFFFFFF);
      } else {
        for (uint32_t s : raw.Chain(raw.Start(id))) storetest::Set32(raw.b, raw.FatEntryOffset(s), 0xFFFFFFFF);
      }
    }
  };
  markFree(u"g09");  // two small tiles and a large one
  markFree(u"g04");
  WriteAll(lib, raw.b);
  // A stream of another length takes the large tile's freed sectors before the group is saved
  // again: none of them may be freed with the old entry.
  ASSERT_TRUE(Put(lib, "cat", "g40", "big", Pattern(6000, 77), true));
  want["cat/g40/"] = {};
  want["cat/g40/big"] = Pattern(6000, 77);
  EXPECT_TRUE(Put(lib, "cat", Group(9), "0000", kNew, true));
  want["cat/g09/"] = {};
  want["cat/g09/0000"] = kNew;
  EXPECT_TRUE(StgDeleteElement2(lib, "cat", Group(4)));
  const auto now = Take(lib);
  ASSERT_TRUE(now);
  EXPECT_EQ(*now, want);
  int st = -1;
  Shell("/usr/bin/python3 -c 'import olefile' 2>/dev/null", &st);
  if (st == 0) {
    const std::string out = Shell(
        "/usr/bin/python3 -c \"import sys, olefile\n"
        "ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for p in ole.listdir(): ole.openstream(p).read()\n"
        "print('ok')\" '" + lib + "' 2>&1", &st);
    EXPECT_EQ(out, "ok\n");
  }
}

}  // namespace

namespace {

// What the disk would have at each write of a change: the flush count, the library and the
// journal just before the write.
struct Moment {
  uint64_t flushes;
  std::vector<uint8_t> lib, journal;
};
std::vector<Moment> gMoments;
std::string gLib, gJournal;
void RecordHook() { gMoments.push_back({storage::Flushes().count, ReadAll(gLib), ReadAll(gJournal)}); }

bool Empty(const std::vector<uint8_t>& journal) {
  return std::all_of(journal.begin(), journal.begin() + std::min<size_t>(journal.size(), 8), [](uint8_t b) { return b == 0; });
}

// With flushes on, a power cut can bring back only what was flushed: the journal is on the disk
// before the first byte of the library changes in place, the library before the journal is
// emptied, and the emptied journal before the save is reported done (otherwise the next open
// would undo a finished save).
TEST(StoreCrash, TheJournalIsFlushedBeforeTheLibraryChangesAndAgainOnceEmptied) {
  ScratchDir dir;
  gLib = dir / "lib.til";
  gJournal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(gLib, 1);  // the journal exists from here on: its making adds a folder flush
  storage::SetFlushes(true);
  const std::vector<uint8_t> before = ReadAll(gLib);
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "group replaced" : "tile added");
    const std::vector<uint8_t> was = ReadAll(gLib);
    gMoments.clear();
    storage::SetWriteHook(RecordHook);
    ASSERT_TRUE(Put(gLib, "cat", Group(9), fresh ? "0000" : "0001", kNew, fresh));
    storage::SetWriteHook(nullptr);
    RecordHook();  // the state once the save is reported done
    // Write i happened between moments i and i + 1.
    size_t journalWrite = SIZE_MAX, firstInPlace = SIZE_MAX, lastInPlace = 0, emptied = SIZE_MAX;
    for (size_t i = 0; i + 1 < gMoments.size(); ++i) {
      const Moment &a = gMoments[i], &b = gMoments[i + 1];
      if (journalWrite == SIZE_MAX && Empty(a.journal) && !Empty(b.journal)) journalWrite = i;
      const bool inPlace = !std::equal(a.lib.begin(), a.lib.begin() + std::min(a.lib.size(), was.size()), b.lib.begin(),
                                       b.lib.begin() + std::min(b.lib.size(), was.size()));
      if (inPlace && firstInPlace == SIZE_MAX) firstInPlace = i;
      if (inPlace) lastInPlace = i;
      if (!Empty(a.journal) && Empty(b.journal)) emptied = i;
    }
    ASSERT_NE(journalWrite, SIZE_MAX);
    ASSERT_NE(firstInPlace, SIZE_MAX);
    ASSERT_NE(emptied, SIZE_MAX);
    EXPECT_LT(journalWrite, firstInPlace);
    EXPECT_GT(gMoments[firstInPlace].flushes, gMoments[journalWrite].flushes) << "journal not flushed before the library changed";
    EXPECT_LT(lastInPlace, emptied);
    EXPECT_GT(gMoments[emptied].flushes, gMoments[lastInPlace].flushes) << "library not flushed before its journal was emptied";
    EXPECT_GT(gMoments.back().flushes, gMoments[emptied].flushes) << "emptied journal not flushed";
    EXPECT_TRUE(Empty(gMoments.back().journal));
  }
  EXPECT_NE(ReadAll(gLib), before);
}

// A crashed change and what belongs to it: the library before, the half-changed library and
// the journal the crash left.
struct Crashed {
  std::vector<uint8_t> before, half, journal;
  Snapshot was;
};

Crashed Crash(const std::string& lib, const std::string& journal) {
  Crashed c;
  c.before = ReadAll(lib);
  c.was = *Take(lib);
  EXPECT_TRUE(LeaveJournal(lib, journal));
  c.half = ReadAll(lib);
  c.journal = ReadAll(journal);
  return c;
}

// A journal undoes only the change of the library it was written for, found by what the
// library holds, wherever the pair is; any other journal undoes nothing and stays.
TEST(StoreCrash, AJournalUndoesOnlyItsOwnLibrarysChangeWhereverThePairGoes) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(lib, 1);
  const std::vector<uint8_t> backup = ReadAll(lib);  // an older copy of the library
  ASSERT_TRUE(Put(lib, "cat", Group(3), "0005", Pattern(90, 3), false));
  const Crashed c = Crash(lib, journal);
  ASSERT_NE(c.half, c.before);
  // Another library of the same size with other content.
  const std::string other = dir / "other.til";
  Build(other, 7);
  ASSERT_TRUE(Put(other, "cat", Group(3), "0005", Pattern(90, 4), false));
  const std::vector<uint8_t> otherBytes = ReadAll(other);
  ASSERT_EQ(otherBytes.size(), c.before.size());

  struct Case {
    const char* name;
    std::vector<uint8_t> library;  // put at the library's name, over the same inode
  };
  for (const Case& k : {Case{"an older backup copied back", backup}, Case{"another library of the same size", otherBytes}}) {
    SCOPED_TRACE(k.name);
    WriteAll(lib, k.library);
    WriteAll(journal, c.journal);
    ASSERT_TRUE(Take(lib));
    EXPECT_EQ(ReadAll(lib), k.library) << "another file's journal was applied";
    EXPECT_EQ(ReadAll(journal), c.journal) << "another file's journal was not kept";
    // A save of that library works, and the file the journal belongs to is put back once it
    // is there again.
    ASSERT_TRUE(Put(lib, "cat", Group(1), "0000", kNew, false));
    WriteAll(lib, c.half);
    WriteAll(journal, c.journal);
    EXPECT_TRUE(Take(lib) == c.was);
    EXPECT_EQ(ReadAll(lib), c.before);
  }

  // A full-length journal with any one byte changed undoes nothing.
  for (size_t at : {size_t{3}, size_t{9}, size_t{17}, size_t{25}, size_t{33}, size_t{41}, size_t{57}, size_t{64},
                    c.journal.size() / 2, c.journal.size() - 9, c.journal.size() - 1}) {
    SCOPED_TRACE("byte " + std::to_string(at) + " changed");
    std::vector<uint8_t> bent = c.journal;
    bent[at] ^= 0x10;
    WriteAll(lib, c.half);
    WriteAll(journal, bent);
    (void)storage::CompoundFile::Open(lib, storage::kRead);
    EXPECT_EQ(ReadAll(lib), c.half);
  }

  // The pair copied elsewhere (another inode, as on another disk) or moved: put back there.
  std::filesystem::create_directory(dir / "elsewhere");
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "moved" : "copied");
    WriteAll(lib, c.half);
    WriteAll(journal, c.journal);
    const std::string there = dir / "elsewhere/lib.til", thereJournal = dir / "elsewhere/.lib.til-journal";
    std::filesystem::remove(there);
    if (move) {
      std::filesystem::rename(lib, there);
      std::filesystem::rename(journal, thereJournal);
    } else {
      std::filesystem::copy_file(lib, there);
      std::filesystem::copy_file(journal, thereJournal, std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(Take(there) == c.was);
    EXPECT_EQ(ReadAll(there), c.before);
    EXPECT_TRUE(Empty(ReadAll(thereJournal)));
  }
  storage::SetFlushes(true);
}

// Every name of a library finds its journal: a change interrupted through a symlink is undone
// by an open under the real name, and the reverse; a journal left from before later saves is
// never applied over them.
TEST(StoreCrash, AJournalIsFoundUnderEveryNameOfItsLibrary) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  std::filesystem::create_directory(dir / "links");
  const std::string link = dir / "links/link.til";
  storage::SetFlushes(false);
  Build(lib, 1);
  std::filesystem::create_symlink(lib, link);
  for (bool throughLink : {true, false}) {
    SCOPED_TRACE(throughLink ? "crash through the symlink" : "crash through the real name");
    const std::vector<uint8_t> before = ReadAll(lib);
    const Snapshot was = *Take(lib);
    ASSERT_TRUE(LeaveJournal(throughLink ? link : lib, journal));
    EXPECT_FALSE(std::filesystem::exists(dir / "links/.link.til-journal"));
    const std::vector<uint8_t> stale = ReadAll(journal);
    EXPECT_TRUE(Take(throughLink ? lib : link) == was);
    EXPECT_EQ(ReadAll(lib), before);
    // Saved again, then the stale journal is put back: the library holds a newer counter.
    ASSERT_TRUE(Put(link, "cat", Group(2), "0000", kNew, true));
    const std::vector<uint8_t> saved = ReadAll(lib);
    WriteAll(journal, stale);
    ASSERT_TRUE(Take(throughLink ? link : lib));
    EXPECT_EQ(ReadAll(lib), saved);
    EXPECT_EQ(ReadAll(journal), stale);
  }
  storage::SetFlushes(true);
}

// Anything but a journal at the journal's name is never touched and never waited on: reads
// work, changes fail with that reason and leave the library as it was.
TEST(StoreJournalName, SomethingElseAtTheJournalsNameIsLeftAloneAndFailsChanges) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal", victim = dir / "victim.txt";
  Build(lib, 1);
  const std::vector<uint8_t> bytes = ReadAll(lib), victimBytes = Pattern(3000, 9);
  const Snapshot was = *Take(lib);
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases{
      {"symlink to a file", [&] { ASSERT_EQ(symlink(victim.c_str(), journal.c_str()), 0); }},
      {"dangling symlink", [&] { ASSERT_EQ(symlink((dir / "nothing").c_str(), journal.c_str()), 0); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0644), 0); }},
      {"folder", [&] { ASSERT_TRUE(std::filesystem::create_directory(journal)); }},
      {"second name of a file", [&] { ASSERT_EQ(link(victim.c_str(), journal.c_str()), 0); }},
      {"another program's file", [&] { WriteAll(journal, {'n', 'o', 't', 'e', 's'}); }},
      {"another program's file of 40 bytes",
       [&] { WriteAll(journal, std::vector<uint8_t>(victimBytes.begin(), victimBytes.begin() + 40)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteAll(victim, victimBytes);
    std::filesystem::remove_all(journal);
    k.plant();
    // A regular file there, read without the store (nothing else is read: a FIFO would block).
    const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(journal));
    const std::vector<uint8_t> there = regular ? ReadAll(journal) : std::vector<uint8_t>{};
    alarm(20);  // a hang ends the test
    EXPECT_TRUE(Take(lib) == was);
    std::vector<uint8_t> buf(400);
    EXPECT_EQ(StgReadStream2(lib, "cat", Group(3), Tile(0), buf.data(), 400), 150);
    EXPECT_FALSE(Put(lib, "cat", Group(3), Tile(0), kNew, false));
    {
      auto f = storage::CompoundFile::Open(lib, storage::kReadWrite);
      ASSERT_TRUE(f);
      storage::Storage root = f->Root(), made;
      EXPECT_FALSE(root.CreateStorage(u"new", &made));
      EXPECT_EQ(root.LastError(), storage::Error::JournalBlocked);
    }
    alarm(0);
    EXPECT_EQ(ReadAll(lib), bytes);
    EXPECT_EQ(ReadAll(victim), victimBytes);
    if (regular) { EXPECT_EQ(ReadAll(journal), there) << "the file at the journal's name was written"; }
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing"));
  }
  // A journal again: changes work.
  std::filesystem::remove_all(journal);
  EXPECT_TRUE(Put(lib, "cat", Group(3), Tile(0), kNew, false));
}

// A name too long for the journal's beside it: the library reads, and a change fails saying
// why, as does a new file of such a name.
TEST(StoreJournalName, ANameWithNoRoomForTheJournalsReadsAndFailsChanges) {
  ScratchDir dir;
  const std::string fits = dir / (std::string(242, 'a') + ".til");  // 246 bytes: ".NAME-journal" is 255
  const std::string tooLong = dir / (std::string(243, 'b') + ".til");
  for (const std::string& lib : {fits, tooLong}) {
    const bool ok = lib == fits;
    SCOPED_TRACE(ok ? "246 bytes" : "247 bytes");
    const std::string shortName = dir / "short.til";
    Build(shortName, 1);
    const Snapshot was = *Take(shortName);
    std::filesystem::rename(shortName, lib);
    const std::vector<uint8_t> bytes = ReadAll(lib);
    EXPECT_TRUE(Take(lib) == was);
    EXPECT_EQ(Put(lib, "cat", Group(3), Tile(0), kNew, false), ok);
    if (!ok) {
      {
        auto f = storage::CompoundFile::Open(lib, storage::kReadWrite);
        ASSERT_TRUE(f);
        storage::Storage root = f->Root(), made;
        EXPECT_FALSE(root.CreateStorage(u"new", &made));
        EXPECT_EQ(root.LastError(), storage::Error::NameTooLong);
      }
      EXPECT_EQ(ReadAll(lib), bytes);
      EXPECT_TRUE(Take(lib) == was);
    }
    std::filesystem::remove(lib);
  }
  // No room for a new file's temporary name either: nothing is made.
  storage::Error e = storage::Error::None;
  EXPECT_FALSE(storage::CompoundFile::Open(tooLong, storage::kCreateNew, &e));
  EXPECT_EQ(e, storage::Error::NameTooLong);
  EXPECT_FALSE(Put(tooLong, "cat", "g", "0000", kNew, true));
  EXPECT_FALSE(StgCopyFile(dir / ".lib.til-journal", tooLong));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("bbb"), std::string::npos) << "left: " << e.path();
}

}  // namespace

namespace {

// A copy that fails (here on a damaged source) leaves its destination as it was: an existing
// file whole, a new name without a file, and no temporary behind.
TEST(StoreCopy, ACopyThatFailsLeavesItsDestinationAsItWas) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", dest = dir / "dest.til", fresh = dir / "fresh.til";
  Build(lib, 1);
  storetest::Raw raw(ReadAll(lib));
  storetest::Set32(raw.b, raw.FatEntryOffset(raw.Start(raw.Find(u"big"))), 0x00FFFFFF);  // past the file
  WriteAll(lib, raw.b);
  Build(dest, 101);
  const std::vector<uint8_t> destBytes = ReadAll(dest);
  EXPECT_FALSE(StgCopyFile(lib, dest));
  EXPECT_EQ(ReadAll(dest), destBytes);
  EXPECT_FALSE(StgCopyFile(lib, fresh));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(Temporaries(dir.path(), "dest.til"), std::vector<std::string>{});
  EXPECT_EQ(Temporaries(dir.path(), "fresh.til"), std::vector<std::string>{});
}

}  // namespace
