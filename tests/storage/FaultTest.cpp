// The store under failing calls and other programs: a full disk or an I/O error at any one of
// a change's calls leaves the file as it was (or complete) and is told as what it is; a new
// file appears only complete, and once its name is in place nothing takes it away; a disk that
// fills up midway through a write leaves the library as it was to the byte; a library another
// program holds costs one wait, not one per open, and only for about a second; a journal that
// a snapshot shares still undoes its change and is never written; a write scope's Commit ends
// the scope; a file too short for a header is damaged.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/storage/FileIo.h"
#include "platform/storage/SysIo.h"
#include "tests/storage/StoreFixture.h"
#include "tilelib/uMySTG.h"

using storetest::Pattern;
using storetest::ReadAll;
using storetest::ScratchDir;
using storetest::Snapshot;
using storetest::Take;

namespace {

namespace fs = std::filesystem;

bool Put(const std::string& lib, const std::string& cat, const std::string& group, const std::string& tile,
         uint8_t seed, bool fresh) {
  const std::vector<uint8_t> b = Pattern(700 + seed, seed);
  return StgWriteStream2(lib, cat, group, tile, b.data(), static_cast<int32_t>(b.size()), fresh);
}

bool SaveGroup(const std::string& lib, const std::string& group, uint8_t seed) {
  StgWriteScope scope(lib);
  for (int t = 0; t < 6; ++t)
    if (!Put(lib, "cat", group, "000" + std::to_string(t), static_cast<uint8_t>(seed + t), t == 0)) return false;
  return scope.Commit();
}

void Build(const std::string& lib) {
  for (int g = 0; g < 4; ++g) ASSERT_TRUE(SaveGroup(lib, "g" + std::to_string(g), static_cast<uint8_t>(10 * g)));
}

// The n-th of the store's file-changing calls from now on fails with err.
int gCall = 0, gFailAt = -1, gErrno = 0;
int FailOne(storage::SysCall) { return gCall++ == gFailAt ? gErrno : 0; }

std::vector<std::string> Hidden(const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename();
    if (n.size() == name.size() + 10 && n.rfind("." + name + ".", 0) == 0) out.push_back(n);
  }
  return out;
}

bool IsEmptyJournal(const std::string& path) {
  const std::vector<uint8_t> b = ReadAll(path);
  return std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 8)),
                     [](uint8_t x) { return x == 0; });
}

struct Faulty {
  const char* name;
  const char* target;  // the file changed or made
  std::function<bool(const std::string& folder)> run;
};

TEST(StoreFaults, AnyOneFailedCallLeavesTheFileAsItWasOrCompleteAndAFullDiskIsToldAsSuch) {
  ScratchDir dir;
  const std::string base = dir / "base";
  fs::create_directories(base);
  storage::SetFlushes(false);
  Build(base + "/lib.til");
  ASSERT_TRUE(StgCopyFile(base + "/lib.til", base + "/dest.til"));
  ASSERT_TRUE(SaveGroup(base + "/dest.til", "g9", 90));
  ASSERT_TRUE(SaveGroup(base + "/once.til", "g0", 1));  // saved once: no journal yet
  ASSERT_FALSE(fs::exists(base + "/.once.til-journal"));
  const std::vector<Faulty> changes = {
      {"copy over a library", "dest.til", [](const std::string& f) { return StgCopyFile(f + "/lib.til", f + "/dest.til"); }},
      {"copy to a new name", "new.til", [](const std::string& f) { return StgCopyFile(f + "/lib.til", f + "/new.til"); }},
      {"group save", "lib.til", [](const std::string& f) { return SaveGroup(f + "/lib.til", "g1", 200); }},
      {"first save into a new library", "new.til", [](const std::string& f) { return SaveGroup(f + "/new.til", "g1", 200); }},
      {"group delete", "lib.til", [](const std::string& f) { return StgDeleteElement2(f + "/lib.til", "cat", "g2"); }},
      {"the first change after a first save", "once.til", [](const std::string& f) { return SaveGroup(f + "/once.til", "g1", 200); }},
  };
  const Snapshot lib = *Take(base + "/lib.til");
  for (const Faulty& c : changes) {
    SCOPED_TRACE(c.name);
    // What the change makes when nothing fails, and how many calls it makes.
    const std::string clean = dir / "clean";
    fs::copy(base, clean);
    gCall = 0, gFailAt = -1;
    storage::SetSysFault(FailOne);
    ASSERT_TRUE(c.run(clean));
    storage::SetSysFault(nullptr);
    const int calls = gCall;
    const std::optional<Snapshot> after = Take(clean + "/" + c.target);
    ASSERT_TRUE(after);
    fs::remove_all(clean);
    ASSERT_GT(calls, 2);
    for (const int err : {ENOSPC, EIO}) {
      for (int k = 0; k < calls; ++k) {
        SCOPED_TRACE("call " + std::to_string(k) + " fails with " + (err == ENOSPC ? "ENOSPC" : "EIO"));
        const std::string run = dir / "run";
        fs::copy(base, run);
        const std::string target = run + "/" + c.target;
        const bool existed = fs::exists(target);
        const std::string journal = run + "/." + c.target + "-journal";
        const bool hadJournal = fs::exists(journal);
        const std::vector<uint8_t> was = existed ? ReadAll(target) : std::vector<uint8_t>{};
        gCall = 0, gFailAt = k, gErrno = err;
        storage::SetSysFault(FailOne);
        const bool ok = c.run(run);
        const StgWriteFault why = StgLastWriteFault();
        storage::SetSysFault(nullptr);
        if (!ok && err == ENOSPC) { EXPECT_EQ(why, StgWriteFault::DiskFull); }
        if (!ok && err == EIO) { EXPECT_EQ(why, StgWriteFault::Other); }
        if (fs::exists(target)) {
          const std::optional<Snapshot> now = Take(target);
          // A failed call leaves the file's bytes as they were (a rollback restores them
          // exactly) or the change complete; one reported done is complete.
          if (ok) {
            EXPECT_EQ(now, after);
          } else {
            EXPECT_TRUE(now == after || (existed && (ReadAll(target) == was || now == Take(base + "/" + c.target))))
                << "size now " << fs::file_size(target);
          }
          EXPECT_TRUE(existed || now == after) << "a new file appeared incomplete";
        } else {
          EXPECT_FALSE(ok);
          EXPECT_FALSE(existed) << "the file was removed";
        }
        // A journal the failed change made is gone again; one that was there is empty.
        if (!ok && !hadJournal) { EXPECT_FALSE(fs::exists(journal)) << "a journal was left"; }
        if (!ok && hadJournal) { EXPECT_TRUE(IsEmptyJournal(journal)); }
        if (std::string(c.target) != "lib.til") { EXPECT_EQ(Take(run + "/lib.til"), lib); }
        fs::remove_all(run);
      }
    }
  }
  storage::SetFlushes(true);
}

// The kinds of the calls counted by FailOne, in order.
std::vector<storage::SysCall> gKinds;
int NoteAndFailOne(storage::SysCall c) {
  gKinds.push_back(c);
  return FailOne(c);
}

TEST(StoreFaults, AFirstSaveFailingAtAnyCallLeavesNoFileOrTheWholeLibraryAndTheNextSaveWorks) {
  // Flushes on: the last call of a first save flushes the folder once the new name is in
  // place. A failure there is told, and the library stays whole under its name.
  ScratchDir dir;
  storage::SetFlushes(true);
  const std::string clean = dir / "clean.til";
  gKinds.clear();
  gCall = 0, gFailAt = -1;
  storage::SetSysFault(NoteAndFailOne);
  ASSERT_TRUE(SaveGroup(clean, "g0", 1));
  storage::SetSysFault(nullptr);
  const std::vector<storage::SysCall> kinds = gKinds;
  ASSERT_GT(kinds.size(), 4u);
  ASSERT_EQ(kinds.back(), storage::SysCall::FlushFolder);
  const Snapshot first = *Take(clean);
  ASSERT_TRUE(SaveGroup(clean, "g1", 2));
  const Snapshot second = *Take(clean);
  const std::string lib = dir / "lib.til";
  for (const int err : {ENOSPC, EIO}) {
    for (size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(kinds.size()) + " (kind " +
                   std::to_string(static_cast<int>(kinds[k])) + ") fails with " + (err == ENOSPC ? "ENOSPC" : "EIO"));
      fs::remove(lib);
      fs::remove(dir / ".lib.til-journal");
      gCall = 0, gFailAt = static_cast<int>(k), gErrno = err;
      storage::SetSysFault(FailOne);
      const bool ok = SaveGroup(lib, "g0", 1);
      const StgWriteFault why = StgLastWriteFault();
      storage::SetSysFault(nullptr);
      EXPECT_FALSE(ok) << "a failed call was not told";
      EXPECT_EQ(why, err == ENOSPC ? StgWriteFault::DiskFull : StgWriteFault::Other);
      if (fs::exists(lib)) { EXPECT_TRUE(Take(lib) == first) << "not the whole library: " << fs::file_size(lib) << " bytes"; }
      EXPECT_TRUE(Hidden(dir.path(), "lib.til").empty());
      // Saved again, and then a second group: both work.
      EXPECT_TRUE(SaveGroup(lib, "g0", 1));
      EXPECT_TRUE(SaveGroup(lib, "g1", 2));
      EXPECT_TRUE(Take(lib) == second);
    }
  }
}

// A disk with this much room left: writes past a file's end take from it, and the first one
// that does not fit writes what fits and fails with ENOSPC.
uint64_t gRoom = 0;
int FillUp(int fd, uint64_t offset, size_t size, size_t* written) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return EIO;
  const uint64_t end = static_cast<uint64_t>(st.st_size), fits = end + gRoom;
  if (offset + size <= fits) {
    gRoom = fits - std::max<uint64_t>(end, offset + size);
    return 0;
  }
  *written = fits > offset ? static_cast<size_t>(fits - offset) : 0;
  gRoom = 0;
  return ENOSPC;
}

TEST(StoreFaults, ADiskThatFillsUpMidwayThroughAWriteLeavesTheLibraryAsItWasToTheByte) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(lib);
  const std::vector<uint8_t> bytes = ReadAll(lib), journalBytes = ReadAll(journal);
  ASSERT_TRUE(IsEmptyJournal(journal));
  // A group replaced and a large tile: the new bytes go past the library's end.
  auto save = [&] {
    StgWriteScope scope(lib);
    const std::vector<uint8_t> big = Pattern(20000, 7);
    for (int t = 0; t < 6; ++t)
      if (!Put(lib, "cat", "g1", "000" + std::to_string(t), static_cast<uint8_t>(60 + t), t == 0)) return false;
    return StgWriteStream2(lib, "cat", "g1", "big", big.data(), static_cast<int32_t>(big.size()), false) &&
           scope.Commit();
  };
  for (const bool hadJournal : {true, false}) {
    SCOPED_TRACE(hadJournal ? "the journal there" : "no journal yet");
    // How much room the save takes when it has all it needs.
    storetest::WriteAll(lib, bytes);
    if (hadJournal) storetest::WriteAll(journal, journalBytes); else fs::remove(journal);
    gRoom = UINT64_MAX / 2;
    storage::SetSysWriteFault(FillUp);
    ASSERT_TRUE(save());
    storage::SetSysWriteFault(nullptr);
    const uint64_t needs = UINT64_MAX / 2 - gRoom;
    ASSERT_GT(needs, 20000u);
    for (const uint64_t room : {uint64_t{0}, uint64_t{1}, uint64_t{511}, uint64_t{4096}, uint64_t{12288}, needs / 2,
                                needs - 4096, needs - 100, needs - 1}) {
      SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(needs) + " bytes");
      storetest::WriteAll(lib, bytes);
      if (hadJournal) storetest::WriteAll(journal, journalBytes); else fs::remove(journal);
      gRoom = room;
      storage::SetSysWriteFault(FillUp);
      const bool ok = save();
      const StgWriteFault why = StgLastWriteFault();
      storage::SetSysWriteFault(nullptr);
      EXPECT_FALSE(ok);
      EXPECT_EQ(why, StgWriteFault::DiskFull);
      EXPECT_EQ(fs::file_size(lib), bytes.size());
      EXPECT_TRUE(ReadAll(lib) == bytes) << "the library's bytes changed";
      // A journal the failed save made is gone; one that was there stays, empty.
      if (hadJournal) { EXPECT_TRUE(IsEmptyJournal(journal)); }
      else { EXPECT_FALSE(fs::exists(journal)) << "left: a journal of " << fs::file_size(journal) << " bytes"; }
      EXPECT_TRUE(Hidden(dir.path(), "lib.til").empty());
    }
  }
  storage::SetFlushes(true);
}

// On a real full disk (a small file system in memory, which only root may mount): a save with
// no room, a page of room or three changes nothing of the library and leaves no journal
// behind. A large tile's bytes, written first past the library's end, fill the disk midway
// through their write; small tiles leave room for themselves but not for the journal.
TEST(StoreFaults, ASaveOnARealFullDiskLeavesTheLibraryAsItWas) {
  ScratchDir dir;
  const std::string mnt = dir / "disk";
  fs::create_directory(mnt);
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "a file system of its own cannot be mounted here";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string lib = mnt + "/lib.til", journal = mnt + "/.lib.til-journal", filler = mnt + "/filler";
  Build(lib);
  fs::remove(journal);
  const std::vector<uint8_t> bytes = ReadAll(lib);
  auto free = [&] {
    struct statvfs sv;
    return ::statvfs(mnt.c_str(), &sv) == 0 ? static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize : 0;
  };
  for (const size_t bigTile : {size_t{20000}, size_t{0}}) {
    for (const uint64_t room : {uint64_t{0}, uint64_t{4096}, uint64_t{12288}}) {
      SCOPED_TRACE((bigTile ? "a large tile first, room for " : "small tiles, room for ") + std::to_string(room) +
                   " bytes");
      fs::remove(filler);
      ASSERT_GT(free(), room);
      storetest::WriteAll(filler, std::vector<uint8_t>(free() - room, 0x55));
      ASSERT_EQ(free(), room);
      // Tiles of 3 KiB (a 32 x 32 picture of 24 bits) in a new group.
      StgWriteScope scope(lib);
      const std::vector<uint8_t> big = Pattern(bigTile, 7);
      bool ok = !bigTile || StgWriteStream2(lib, "cat", "g1", "big", big.data(), static_cast<int32_t>(big.size()), false);
      for (int t = 0; t < 3 && ok; ++t) {
        const std::vector<uint8_t> b = Pattern(3126, static_cast<uint8_t>(t));
        ok = StgWriteStream2(lib, "cat", "full", std::to_string(1000 + t), b.data(), static_cast<int32_t>(b.size()), t == 0);
      }
      ok = ok && scope.Commit();
      EXPECT_FALSE(ok);
      EXPECT_EQ(StgLastWriteFault(), StgWriteFault::DiskFull);
      EXPECT_EQ(fs::file_size(lib), bytes.size());
      EXPECT_TRUE(ReadAll(lib) == bytes) << "the library's bytes changed";
      EXPECT_FALSE(fs::exists(journal)) << "left: a journal of " << fs::file_size(journal) << " bytes";
    }
  }
}

TEST(StoreFaults, AFormatThatFailsPublishesNothing) {
  // A full disk before the new file holds its header: the file copied over keeps its bytes, a
  // new name stays absent, no hidden file is left.
  ScratchDir dir;
  storage::SetFlushes(false);
  Build(dir / "lib.til");
  ASSERT_TRUE(StgCopyFile(dir / "lib.til", dir / "dest.til"));
  const std::vector<uint8_t> dest = ReadAll(dir / "dest.til");
  for (const char* name : {"dest.til", "new.til"}) {
    for (const storage::SysCall failing : {storage::SysCall::Truncate, storage::SysCall::Write}) {
      static storage::SysCall gFailing;
      gFailing = failing;
      storage::SetSysFault([](storage::SysCall c) { return c == gFailing ? ENOSPC : 0; });
      EXPECT_FALSE(StgCopyFile(dir / "lib.til", dir / name));
      EXPECT_EQ(StgLastWriteFault(), StgWriteFault::DiskFull);
      storage::SetSysFault(nullptr);
      if (std::string(name) == "dest.til") EXPECT_EQ(ReadAll(dir / name), dest);
      else EXPECT_FALSE(fs::exists(dir / name));
      EXPECT_TRUE(Hidden(dir.path(), name).empty());
    }
  }
  storage::SetFlushes(true);
}

TEST(StoreFaults, AFailedFirstSaveLeavesNoFile) {
  ScratchDir dir;
  storage::SetFlushes(false);
  // The journal's place taken does not matter to the first save, which needs no journal; the
  // next save is refused for it.
  fs::create_directory(dir / ".lib.til-journal");
  EXPECT_TRUE(SaveGroup(dir / "lib.til", "g0", 1));
  EXPECT_FALSE(SaveGroup(dir / "lib.til", "g1", 2));
  EXPECT_EQ(StgLastWriteFault(), StgWriteFault::JournalBlocked);
  // A refused tile name before anything is written, and a write that fails, leave nothing.
  EXPECT_FALSE(Put(dir / "a.til", "cat", "g", "bad/name", 1, true));
  EXPECT_FALSE(fs::exists(dir / "a.til"));
  storage::SetFlushes(true);
  storage::SetSysFault([](storage::SysCall c) { return c == storage::SysCall::Flush ? EIO : 0; });
  EXPECT_FALSE(SaveGroup(dir / "b.til", "g0", 1));
  storage::SetSysFault(nullptr);
  EXPECT_FALSE(fs::exists(dir / "b.til"));
  EXPECT_TRUE(Hidden(dir.path(), "b.til").empty());
  storage::SetFlushes(true);
}

TEST(StoreFaults, AHeldLibraryCostsOneWaitNotOnePerOpen) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  Build(lib);
  const int held = ::open(lib.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const uint64_t waits = storage::LockWaitsRunOut();
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> buf(4096);
  for (int cell = 0; cell < 392; ++cell) {
    EXPECT_EQ(StgReadStream2(lib, "cat", "g1", "0001", buf.data(), 4096), 0);
    EXPECT_EQ(StgLastError(), kStgHeldElsewhere);
  }
  // One wait for the first open; a second only when the opens took longer than the memory.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(storage::LockWaitsRunOut() - waits, 1u);
  EXPECT_LE(storage::LockWaitsRunOut() - waits, 1u + static_cast<uint64_t>(seconds));
  // Let go, the next open gets the library at once.
  ::flock(held, LOCK_UN);
  EXPECT_GT(StgReadStream2(lib, "cat", "g1", "0001", buf.data(), 4096), 0);
}

// The memory of a held library lasts about a second: after that an open waits again, and gets
// a library that is let go within the wait.
TEST(StoreFaults, TheMemoryOfAHeldLibraryRunsOutAndAMomentsHoldIsWaitedOutAgain) {
  using Clock = std::chrono::steady_clock;
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  Build(lib);
  const int held = ::open(lib.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buf(4096);
  // The verdict goes by when the lock was really let go against when the open began, so that
  // a slow machine gives no false failure: a try whose moment is missed is made again.
  bool judged = false;
  for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(StgReadStream2(lib, "cat", "g1", "0001", buf.data(), 4096), 0);
    EXPECT_EQ(StgLastError(), kStgHeldElsewhere);
    // Still held a little over a second later, and let go just after the next open began.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::atomic<int64_t> releasedAt{INT64_MAX};
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      releasedAt = Clock::now().time_since_epoch().count();
      ::flock(held, LOCK_UN);
    });
    const int64_t began = Clock::now().time_since_epoch().count();
    const int32_t got = StgReadStream2(lib, "cat", "g1", "0001", buf.data(), 4096);
    holder.join();
    const int64_t released = releasedAt;
    if (released <= began || released > began + std::chrono::nanoseconds(std::chrono::milliseconds(30)).count())
      continue;
    judged = true;
    EXPECT_GT(got, 0) << "the open did not wait: the library was still taken for held";
  }
  ::close(held);
  if (!judged) GTEST_SKIP() << "the lock was never let go at the moment asked for";
}

int gWrites = 0, gCrashAt = 0;
void CrashHook() {
  if (++gWrites == gCrashAt) _exit(42);
}

TEST(StoreFaults, AJournalASnapshotSharesStillUndoesItsChangeAndIsNeverWritten) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til", journal = dir / ".lib.til-journal";
  storage::SetFlushes(false);
  Build(lib);
  const Snapshot before = *Take(lib);
  // A group save killed halfway through writing the library in place, after its journal.
  const std::vector<uint8_t> libBytes = ReadAll(lib), journalBytes = ReadAll(journal);
  bool halfDone = false;
  for (int k = 1; k < 200 && !halfDone; ++k) {
    storetest::WriteAll(lib, libBytes);
    storetest::WriteAll(journal, journalBytes);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      gCrashAt = k;
      storage::SetWriteHook(CrashHook);
      _exit(SaveGroup(lib, "g1", 150) ? 0 : 1);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) != 42) break;
    // Looked at without the store, whose open would undo it.
    const std::vector<uint8_t> now = ReadAll(lib), jnow = ReadAll(journal);
    halfDone = !jnow.empty() && jnow[0] != 0 && now.size() >= libBytes.size() &&
               !std::equal(libBytes.begin(), libBytes.end(), now.begin());
  }
  ASSERT_TRUE(halfDone) << "no crash left the change half done";
  // A backup tool's hard-link snapshot of the folder.
  fs::create_directory(dir / "snap");
  ASSERT_EQ(::link(lib.c_str(), (dir / "snap/lib.til").c_str()), 0);
  ASSERT_EQ(::link(journal.c_str(), (dir / "snap/.lib.til-journal").c_str()), 0);
  const std::vector<uint8_t> shared = ReadAll(journal);
  EXPECT_EQ(Take(lib), before);
  EXPECT_EQ(ReadAll(dir / "snap/.lib.til-journal"), shared) << "the snapshot's journal was written";
  struct stat a, b;
  ASSERT_EQ(::stat((dir / "snap/.lib.til-journal").c_str(), &b), 0);
  if (::stat(journal.c_str(), &a) == 0) { EXPECT_NE(a.st_ino, b.st_ino) << "the live journal is still the shared file"; }
  // The library saves again, and the snapshot's name of it reads as well.
  EXPECT_TRUE(SaveGroup(lib, "g1", 150));
  EXPECT_EQ(ReadAll(dir / "snap/.lib.til-journal"), shared);
  EXPECT_TRUE(Take(dir / "snap/lib.til"));
  storage::SetFlushes(true);
}

TEST(StoreFaults, AScopeCommitEndsTheScope) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  storage::SetFlushes(false);
  Build(lib);
  StgWriteScope scope(lib);
  ASSERT_TRUE(Put(lib, "cat", "g7", "0000", 1, true));
  EXPECT_FALSE(StgFileFault(lib) == StgFault::None) << "the scope holds the library until it commits";
  ASSERT_TRUE(scope.Commit());
  // A write after the commit is a routine call of its own: in the file when it returns, the
  // library free again.
  ASSERT_TRUE(Put(lib, "cat", "g8", "0000", 2, true));
  EXPECT_EQ(StgFileFault(lib), StgFault::None);
  const std::optional<Snapshot> now = Take(lib);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->count("cat/g7/0000"));
  EXPECT_TRUE(now->count("cat/g8/0000"));
  EXPECT_TRUE(scope.Commit());
  storage::SetFlushes(true);
}

TEST(StoreFaults, AFileWithTheSignatureButNoWholeHeaderIsDamaged) {
  ScratchDir dir;
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  const struct {
    size_t size;
    storage::Error open;
    StgFault fault;
  } cases[] = {
      {7, storage::Error::NotCompound, StgFault::NotLibrary},  // not even the whole signature
      {8, storage::Error::Damaged, StgFault::Damaged},
      {300, storage::Error::Damaged, StgFault::Damaged},
      {511, storage::Error::Damaged, StgFault::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> bytes(c.size, 0);
    std::copy(signature, signature + std::min<size_t>(8, c.size), bytes.begin());
    const std::string path = dir / ("short" + std::to_string(c.size) + ".til");
    storetest::WriteAll(path, bytes);
    storage::Error err = storage::Error::None;
    EXPECT_FALSE(storage::CompoundFile::Open(path, storage::kRead, &err));
    EXPECT_EQ(err, c.open);
    EXPECT_EQ(StgFileFault(path), c.fault);
    EXPECT_FALSE(Put(path, "cat", "g", "0000", 1, true));
    EXPECT_EQ(ReadAll(path), bytes);
  }
}

// The small library with a large tile last, behind every table sector.
void BuildWithALargeTileLast(const std::string& lib) {
  Build(lib);
  const std::vector<uint8_t> last = Pattern(30000, 3);
  ASSERT_TRUE(StgWriteStream2(lib, "cat", "g3", "big", last.data(), static_cast<int32_t>(last.size()), false));
  const std::vector<uint8_t> bytes = ReadAll(lib);
  const storetest::Raw raw(bytes);
  size_t tables = 0;
  for (uint32_t i = 0; i < storetest::Get32(bytes, 44); ++i)
    tables = std::max(tables, storetest::Raw::Offset(storetest::Get32(bytes, 76 + 4 * i)) + 512);
  for (uint32_t start : {storetest::Get32(bytes, 48), storetest::Get32(bytes, 60)})
    for (uint32_t s : raw.Chain(start)) tables = std::max(tables, storetest::Raw::Offset(s) + 512);
  ASSERT_LT(tables + 8192, bytes.size()) << "the tables are not in front of the large tile";
}

// Cuts 8 KiB off the file's end (inside its last tile); what it holds now.
std::vector<uint8_t> CutShort(const std::string& lib) {
  std::vector<uint8_t> bytes = ReadAll(lib);
  bytes.resize(bytes.size() - 8192);
  storetest::WriteAll(lib, bytes);
  return bytes;
}

TEST(StoreFaults, ALibraryCutShortBehindItsTablesTakesNoWriteThatGrowsIt) {
  // The file opens and lists, but its table holds sectors the file no longer has.
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  storage::SetFlushes(false);
  BuildWithALargeTileLast(lib);
  const std::vector<uint8_t> bytes = CutShort(lib);
  ASSERT_TRUE(storage::CompoundFile::Open(lib, storage::kRead));
  const std::vector<uint8_t> big = Pattern(20000, 5);
  EXPECT_FALSE(StgWriteStream2(lib, "cat", "g9", "0000", big.data(), static_cast<int32_t>(big.size()), true));
  EXPECT_EQ(StgLastWriteFault(), StgWriteFault::Other);
  EXPECT_EQ(ReadAll(lib), bytes);
  storage::SetFlushes(true);
}

TEST(StoreFaults, TheWholeFileCheckReadsEveryStream) {
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  storage::SetFlushes(false);
  BuildWithALargeTileLast(lib);
  EXPECT_TRUE(StgCheckFile(lib));
  // Cut inside the last tile: it still opens and lists, but one stream no longer reads.
  CutShort(lib);
  EXPECT_EQ(StgFileFault(lib), StgFault::None);
  EXPECT_FALSE(StgCheckFile(lib));
  EXPECT_FALSE(StgCheckFile(dir / "missing.til"));
  storage::SetFlushes(true);
}

}  // namespace
