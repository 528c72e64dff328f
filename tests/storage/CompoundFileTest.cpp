// The compound-file store: names, streams, trees, space reuse, locking, read-only files,
// version 4 files, large files and damaged files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

#include "fuzz/storage/WalkCompoundFile.h"
#include "platform/storage/FileIo.h"
#include "platform/storage/TableCache.h"
#include "platform/text/Text.h"
#include "tests/storage/StoreFixture.h"

using namespace storage;
using storetest::Pattern;
using storetest::Raw;
using storetest::ReadAll;
using storetest::ScratchDir;

namespace {

// Opens a new library at path in kCreate mode, reporting the error code as a test failure when the
// open gives null.
std::unique_ptr<CompoundFile> Create(const std::string& path) {
  Error e;
  auto f = CompoundFile::Open(path, kCreate, &e);
  EXPECT_TRUE(f) << int(e);
  return f;
}

// Creates the stream, replacing any element of that name as the tests below show, and writes all
// of data; false if either step fails.
bool PutStream(Storage& s, std::u16string_view name, const std::vector<uint8_t>& data) {
  Stream st;
  return s.CreateStream(name, &st) && st.Write(data.data(), data.size());
}

// Reads a whole stream: its size comes from Stat, the buffer is sized to it and the read must
// return exactly that many bytes; *ok is false on any failure.
std::vector<uint8_t> GetStream(Storage& s, std::u16string_view name, bool* ok) {
  Stream st;
  uint64_t size = 0;
  *ok = s.OpenStream(name, kRead, &st) && st.Stat(&size);
  // When the open or Stat failed, the buffer is empty and the && below skips the read.
  std::vector<uint8_t> out(*ok ? size : 0);
  size_t got = 0;
  *ok = *ok && st.Read(out.data(), out.size(), &got) && got == size;
  return out;
}

// The storage's direct children in the order EnumElements gives, which the ordering test pins
// down.
std::vector<std::u16string> Names(Storage& s) {
  std::vector<ElementInfo> items;
  EXPECT_TRUE(s.EnumElements(&items));
  std::vector<std::u16string> out;
  for (auto& i : items) out.push_back(i.name);
  return out;
}

TEST(StoreNames, CreateAcceptsOnlyWhatTheFormatAllows) {
  struct Case {
    std::u16string name;
    bool ok;
  } cases[] = {
      {u"a", true},
      {std::u16string(31, u'x'), true},
      {std::u16string(31, u'地'), true},
      {u"0105", true},
      {std::u16string(32, u'x'), false},
      {std::u16string(32, u'地'), false},
      {u"", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"a:b", false},
      {u"a!b", false},
  };
  ScratchDir dir;
  auto f = Create(dir / "n.til");
  Storage root = f->Root();
  for (const auto& c : cases) {
    Storage st;
    Stream s;
    // A refused name gives InvalidName here, while the later open of the same name finds nothing
    // and reports NotFound.
    EXPECT_EQ(root.CreateStorage(c.name, &st), c.ok) << c.name.size();
    if (!c.ok) {
      EXPECT_EQ(root.LastError(), Error::InvalidName);
    }
    // st stays invalid after a refused create, so the && skips CreateStream and the expression is
    // false, matching c.ok; 31 units is the longest accepted, counted in UTF-16 units.
    EXPECT_EQ(st.Valid() && st.CreateStream(c.name, &s), c.ok);
    Storage again;
    EXPECT_EQ(root.OpenStorage(c.name, kRead, &again), c.ok);
    if (!c.ok) {
      EXPECT_EQ(root.LastError(), Error::NotFound);
    }
  }
}

TEST(StoreNames, NamesDifferingOnlyInCaseAreOneElement) {
  // The pairs cover ASCII, Latin-1, Greek and Cyrillic letters, so case folding must reach beyond
  // ASCII.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"grass", u"GRASS"}, {u"Grass01", u"gRASS01"}, {u"\u00e4rger", u"\u00c4RGER"},
      {u"\u03b1\u03b2", u"\u0391\u0392"}, {u"\u0436x", u"\u0416X"},
  };
  ScratchDir dir;
  auto f = Create(dir / "c.til");
  Storage root = f->Root();
  for (const auto& [first, second] : cases) {
    ASSERT_TRUE(PutStream(root, first, Pattern(10, 1)));
    Stream s;
    // The second spelling opens the stream written under the first.
    EXPECT_TRUE(root.OpenStream(second, kRead, &s));
    // Creating under the second spelling replaces the one element, so the first spelling then
    // reads the new 7 bytes.
    ASSERT_TRUE(PutStream(root, second, Pattern(7, 2)));
    bool ok;
    EXPECT_EQ(GetStream(root, first, &ok), Pattern(7, 2));
    auto names = Names(root);
    // The listing shows the element once, under the spelling of its latest creation.
    EXPECT_EQ(std::count(names.begin(), names.end(), second), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), first), 0);
  }
}

TEST(StoreNames, EnumerationIsShorterFirstThenByUpperCase) {
  ScratchDir dir;
  auto f = Create(dir / "o.til");
  Storage root = f->Root();
  for (auto n : {u"aaa", u"Zz", u"c", u"B2", u"A", u"ab", u"b"}) ASSERT_TRUE(PutStream(root, n, {1}));
  // Shorter names come first, equal lengths compare by upper-case form: A < B < C, then AB < B2 <
  // ZZ, then aaa.
  std::vector<std::u16string> want = {u"A", u"b", u"c", u"ab", u"B2", u"Zz", u"aaa"};
  EXPECT_EQ(Names(root), want);
}

TEST(StoreStreams, BytesComeBackAtEverySizeBoundary) {
  // The sizes straddle the 64-byte mini sector (63, 64, 65), the 4096-byte line between small and
  // regular streams (4095, 4096, 4097), and a stream of many sectors.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000};
  ScratchDir dir;
  {
    // Written in one open and read in a fresh read-only one, so the bytes come from the file.
    auto f = Create(dir / "s.til");
    Storage root = f->Root(), sub;
    ASSERT_TRUE(root.CreateStorage(u"sub", &sub));
    // Names come from n: 4096 gives 4096 % 26 = 14, letter o, and 4096 % 7 = 1, so "so1"; the nine
    // sizes give nine distinct names, and seed n % 251 varies the content.
    for (size_t n : sizes)
      ASSERT_TRUE(PutStream(sub, u"s" + std::u16string(1, char16_t(u'a' + (n % 26))) + char16_t(n % 7 + u'0'), Pattern(n, n % 251)));
  }
  auto f = CompoundFile::Open(dir / "s.til", kRead);
  ASSERT_TRUE(f);
  Storage root = f->Root(), sub;
  ASSERT_TRUE(root.OpenStorage(u"sub", kRead, &sub));
  for (size_t n : sizes) {
    bool ok;
    auto got = GetStream(sub, u"s" + std::u16string(1, char16_t(u'a' + (n % 26))) + char16_t(n % 7 + u'0'), &ok);
    EXPECT_TRUE(ok) << n;
    EXPECT_EQ(got, Pattern(n, n % 251)) << n;
  }
}

TEST(StoreStreams, ReadStopsAtTheBufferCapacity) {
  ScratchDir dir;
  auto f = Create(dir / "r.til");
  Storage root = f->Root();
  // 100 bytes live in the mini stream, 6000 in regular sectors; the second PutStream replaces the
  // first x.
  for (size_t n : {100u, 6000u}) {
    ASSERT_TRUE(PutStream(root, u"x", Pattern(n, 3)));
    Stream s;
    ASSERT_TRUE(root.OpenStream(u"x", kRead, &s));
    std::vector<uint8_t> buf(n, 0xEE);
    size_t got = 0;
    // Asking for 30 bytes fewer than the stream holds must return exactly that many and leave the
    // buffer's last 30 bytes at 0xEE.
    ASSERT_TRUE(s.Read(buf.data(), n - 30, &got));
    EXPECT_EQ(got, n - 30);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end() - 30, Pattern(n, 3).begin()));
    EXPECT_TRUE(std::all_of(buf.end() - 30, buf.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

TEST(StoreStreams, CreatingOverAnElementReplacesItWithEverythingItHeld) {
  ScratchDir dir;
  auto f = Create(dir / "p.til");
  Storage root = f->Root(), cat, inner;
  ASSERT_TRUE(root.CreateStorage(u"cat", &cat));
  ASSERT_TRUE(cat.CreateStorage(u"inner", &inner));
  ASSERT_TRUE(PutStream(inner, u"t", Pattern(5000, 1)));
  ASSERT_TRUE(PutStream(cat, u"u", Pattern(50, 1)));
  // A stream over the storage: its content is gone.
  ASSERT_TRUE(PutStream(root, u"CAT", Pattern(3, 9)));
  Storage again;
  // The stream now under the name makes opening it as a storage fail with WrongType, not NotFound.
  EXPECT_FALSE(root.OpenStorage(u"cat", kRead, &again));
  EXPECT_EQ(root.LastError(), Error::WrongType);
  // A storage over the stream, then a storage over that storage: empty each time.
  ASSERT_TRUE(root.CreateStorage(u"cat", &cat));
  ASSERT_TRUE(PutStream(cat, u"v", {1, 2}));
  // Cat matches cat without regard to case, so this replaces the storage holding v with an empty
  // one.
  ASSERT_TRUE(root.CreateStorage(u"Cat", &cat));
  EXPECT_TRUE(Names(cat).empty());
  // The root lists only the latest spelling.
  EXPECT_EQ(Names(root), std::vector<std::u16string>{u"Cat"});
}

TEST(StoreTrees, EverySiblingTreeIsAValidRedBlackTree) {
  ScratchDir dir;
  // Child counts from 1 to 48, several on either side of 8 and 16.
  for (int n : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 40, 48}) {
    SCOPED_TRACE(n);
    const std::string path = dir / ("t" + std::to_string(n) + ".til");
    std::vector<std::u16string> names;
    for (int i = 0; i < n; ++i) {
      char buf[24];
      // 31 shares no factor with any n here, so (i*31) % n visits every k from 0 to n-1 once in
      // scrambled order; k is written as k/8 and k%8, so 13 becomes "0105".
      snprintf(buf, sizeof buf, "%02d%02d", (i * 31) % n / 8, (i * 31) % n % 8);
      // Names with i % 3 != 0 get an x, mixing lengths 4 and 5 while all stay distinct.
      names.push_back(std::u16string(buf, buf + 4) + (i % 3 ? u"x" : u""));
    }
    {
      auto f = Create(path);
      Storage root = f->Root(), g;
      ASSERT_TRUE(root.CreateStorage(u"group", &g));
      for (auto& name : names) ASSERT_TRUE(PutStream(g, name, Pattern(40, 1)));
      // Destroys every third name, exactly those without the x, so removals hit the tree in
      // scrambled order too.
      for (size_t i = 0; i < names.size(); i += 3) ASSERT_TRUE(g.DestroyElement(names[i]));
      // A second storage beside group adds a sibling to the root's tree as well.
      ASSERT_TRUE(root.CreateStorage(u"other", &g));
    }
    // TreeFault inspects the raw file bytes; an empty string means it found no fault in any
    // sibling tree.
    EXPECT_EQ(Raw(ReadAll(path)).TreeFault(), "") << n;
  }
}

TEST(StoreSpace, FreedSectorsMiniSectorsAndEntriesAreReused) {
  ScratchDir dir;
  storage::SetFlushes(false);  // 10,000 changes; the disk flushes would only slow them down
  const std::string path = dir / "reuse.til";
  // Each round reopens the library, replaces group (dropping its 48 streams) with 48 new ones and
  // rewrites big one byte longer; round 0 creates the file.
  auto save = [&](int round) {
    auto f = CompoundFile::Open(path, round == 0 ? kCreate : kReadWrite);
    ASSERT_TRUE(f);
    Storage root = f->Root(), cat, group;
    // cat exists from round 1 on, so only round 0 creates it.
    if (!root.OpenStorage(u"cat", kReadWrite, &cat)) {
      ASSERT_TRUE(root.CreateStorage(u"cat", &cat));
    }
    ASSERT_TRUE(cat.CreateStorage(u"group", &group));  // replaces the group
    for (int i = 0; i < 48; ++i) {
      std::u16string name = {char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
      // 3131 bytes is under 4096, so these are small streams in the mini stream; seed i + round
      // changes the content each round.
      ASSERT_TRUE(PutStream(group, name, Pattern(3131, i + round)));
    }
    ASSERT_TRUE(PutStream(cat, u"big", Pattern(20000 + round, 7)));
  };
  save(0);
  const auto firstSize = std::filesystem::file_size(path);
  for (int round = 1; round <= 100; ++round) save(round);
  // After 100 rounds of freeing and rewriting, the file must be no larger than after the first, so
  // freed sectors, mini sectors and entries are taken before the file grows.
  EXPECT_LE(std::filesystem::file_size(path), firstSize);
  auto f = CompoundFile::Open(path, kRead);
  Storage root = f->Root(), cat, group;
  ASSERT_TRUE(root.OpenStorage(u"cat", kRead, &cat));
  ASSERT_TRUE(cat.OpenStorage(u"group", kRead, &group));
  bool ok;
  // Stream 47 of round 100 has seed 47 + 100 = 147; big has 20000 + 100 bytes.
  EXPECT_EQ(GetStream(group, u"47", &ok), Pattern(3131, 147));
  EXPECT_EQ(GetStream(cat, u"big", &ok), Pattern(20100, 7));
  // Flushes go back on for the tests that follow.
  storage::SetFlushes(true);
}

TEST(StoreSpace, LibrariesAboveTheHeaderTableIndexReadBack) {
  // 8 MiB of regular streams need more table sectors than the header lists.
  ScratchDir dir;
  const std::string path = dir / "large.til";
  {
    auto f = Create(path);
    Storage root = f->Root(), cat;
    ASSERT_TRUE(root.CreateStorage(u"cat", &cat));
    // 8 x 1 MiB with 512-byte sectors is 16384 sectors, whose table needs 16384 / 128 = 128 table
    // sectors, more than the 109 slots the header holds.
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(PutStream(cat, u"blob" + std::u16string(1, char16_t(u'0' + i)), Pattern(1 << 20, i)));
    ASSERT_TRUE(PutStream(cat, u"small", Pattern(3131, 9)));
  }
  EXPECT_GT(std::filesystem::file_size(path), 7u << 20);
  // Header offset 72 counts the index sectors; a nonzero count shows table sectors were listed
  // outside the header.
  EXPECT_GT(storetest::Get32(ReadAll(path), 72), 0u);  // index sectors in use
  // Read back in both modes; in read-write also replace blob0 with 5 more bytes, so a change to a
  // file that needs index sectors is written.
  for (Mode m : {kReadWrite, kRead}) {
    auto f = CompoundFile::Open(path, m);
    ASSERT_TRUE(f);
    Storage root = f->Root(), cat;
    ASSERT_TRUE(root.OpenStorage(u"cat", kRead, &cat));
    bool ok;
    EXPECT_EQ(GetStream(cat, u"blob7", &ok), Pattern(1 << 20, 7));
    EXPECT_EQ(GetStream(cat, u"small", &ok), Pattern(3131, 9));
    if (m == kReadWrite) {
      ASSERT_TRUE(PutStream(cat, u"blob0", Pattern((1 << 20) + 5, 42)));
    }
  }
  // A fresh read-only open confirms the replaced blob0.
  auto f = CompoundFile::Open(path, kRead);
  Storage root = f->Root(), cat;
  ASSERT_TRUE(root.OpenStorage(u"cat", kRead, &cat));
  bool ok;
  EXPECT_EQ(GetStream(cat, u"blob0", &ok), Pattern((1 << 20) + 5, 42));
}

TEST(StoreLocking, EveryOpenIsExclusiveUnderAnyName) {
  ScratchDir dir;
  const std::string path = dir / "lock.til";
  // The returned pointer is dropped at once, closing the new empty library.
  Create(path);
  // A hard link and a symlink give the file two more names; the lock must follow the file, not the
  // name.
  ASSERT_EQ(link(path.c_str(), (dir / "hard.til").c_str()), 0);
  ASSERT_EQ(symlink(path.c_str(), (dir / "soft.til").c_str()), 0);
  // A library open in either mode refuses every other open of it, read-only and kCreate included,
  // through all three names.
  for (Mode holder : {kRead, kReadWrite}) {
    auto held = CompoundFile::Open(path, holder);
    ASSERT_TRUE(held);
    for (const char* name : {"lock.til", "hard.til", "soft.til"}) {
      for (Mode m : {kRead, kReadWrite, kCreate}) {
        Error e;
        EXPECT_FALSE(CompoundFile::Open(dir / name, m, &e)) << name;
        EXPECT_EQ(e, Error::Locked);
      }
    }
    // Once the holder closes, the file opens again, here through the hard link.
    held.reset();
    EXPECT_TRUE(CompoundFile::Open(dir / "hard.til", kRead));
  }
  Storage root;
  {
    // Written through the original name and read back below through the symlink.
    auto f = CompoundFile::Open(path, kReadWrite);
    Storage r = f->Root();
    ASSERT_TRUE(PutStream(r, u"x", {1, 2, 3}));
  }
  bool ok;
  auto f = CompoundFile::Open(dir / "soft.til", kRead);
  Storage r = f->Root();
  EXPECT_EQ(GetStream(r, u"x", &ok), (std::vector<uint8_t>{1, 2, 3}));
}

// A lock refused at open is asked for again for about 50 ms: a short change elsewhere is waited
// out, a long one still gives Locked.
TEST(StoreLocking, ALockHeldForAMomentIsWaitedOut) {
  // The verdicts go by when the lock was really let go against when each open began and ended,
  // so that a slow machine (a late release, a late wake) gives no false failure.
  using Clock = std::chrono::steady_clock;
  ScratchDir dir;
  const std::string path = dir / "lock.til";
  Create(path);
  // 15 ms lies well within the roughly 50 ms the open keeps asking; 400 ms lies far beyond it.
  for (int holdMs : {15, 400}) {
    SCOPED_TRACE("held for " + std::to_string(holdMs) + " ms");
    // An exclusive flock on a separate descriptor holds the file locked as another open would.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // INT64_MAX until the release, so an open that ends before the holder lets go sees a release
    // time after its end.
    std::atomic<int64_t> releasedAt{INT64_MAX};
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      // Recorded just before the unlock, so a recorded time after an open's end proves the lock
      // was still held throughout that open.
      releasedAt = Clock::now().time_since_epoch().count();
      flock(fd, LOCK_UN);
    });
    // Both modes are tried in turn; with 15 ms the first open waits the lock out and the second
    // finds it free.
    for (Mode m : {kRead, kReadWrite}) {
      Error e = Error::None;
      const int64_t began = Clock::now().time_since_epoch().count();
      auto f = CompoundFile::Open(path, m, &e);
      const int64_t ended = Clock::now().time_since_epoch().count();
      const int64_t released = releasedAt;
      // A release within 30 ms of the start leaves ample time inside the wait, so the open must
      // succeed; a release between that and the open's end gives no verdict either way.
      if (released <= began + std::chrono::nanoseconds(std::chrono::milliseconds(30)).count()) {
        EXPECT_TRUE(f) << int(e);  // let go well within the wait
      } else if (released > ended) {
        EXPECT_FALSE(f);  // gave up while it was still held
        EXPECT_EQ(e, Error::Locked);
      }
    }
    // Joined before close, so the holder's unlock uses a still-open descriptor.
    holder.join();
    close(fd);
  }
}

// The hidden temporary files a crashed copy or creation leaves beside a library go at the next
// open that may write it, when no process holds them; nothing else in the folder goes.
TEST(StoreLeftovers, TemporariesNoProcessHoldsGoAtTheNextChange) {
  ScratchDir dir;
  const std::string path = dir / "lib.til";
  {
    auto f = Create(path);
    Storage r = f->Root();
    ASSERT_TRUE(PutStream(r, u"x", {1, 2, 3}));
  }
  struct Leftover {
    const char* name;
    bool goes;
  };
  // Only ".lib.til." and exactly eight lowercase hex digits is this library's leftover: seven or
  // nine digits, upper case, a non-hex g, another library's name or no leading dot are kept, as
  // are the held file, the symlink and the folder.
  const std::vector<Leftover> names{
      {".lib.til.0123abcd", true},      {".lib.til.9f8e7d6c", true},     {".lib.til.deadbeef", false},  // held
      {".lib.til.0123abc", false},      {".lib.til.0123abcde", false},   {".lib.til.0123ABCD", false},
      {".lib.til.0123abcg", false},     {".other.til.0123abcd", false},  {"lib.til.0123abcd", false},
      {".lib.til.cafef00d", false},  // a symlink
      {".lib.til.f00dcafe", false},  // a folder
  };
  // The symlink's target; its bytes must survive, so removal never follows a link.
  std::vector<uint8_t> victim = Pattern(100, 1);
  storetest::WriteAll(dir / "victim", victim);
  for (const Leftover& l : names) {
    const std::string p = dir / l.name;
    if (std::string(l.name) == ".lib.til.cafef00d") {
      ASSERT_EQ(symlink((dir / "victim").c_str(), p.c_str()), 0);
    } else if (std::string(l.name) == ".lib.til.f00dcafe") {
      ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    } else {
      storetest::WriteAll(p, Pattern(600, 2));
    }
  }
  // An exclusive flock marks this leftover as held by a live process.
  const int held = open((dir / ".lib.til.deadbeef").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // lstat checks the name itself, so a symlink counts as present whatever its target.
  auto present = [&](const char* name) {
    struct stat st;
    return lstat((dir / name).c_str(), &st) == 0;
  };
  // A read, or a writing open that changes nothing, removes nothing; a change removes what is
  // free.
  auto change = [&] {
    auto f = CompoundFile::Open(path, kReadWrite);
    Storage r = f->Root();
    return PutStream(r, u"y", {4, 5});
  };
  // A read-only open and a read-write open that changes nothing both leave every leftover in
  // place.
  ASSERT_TRUE(CompoundFile::Open(path, kRead));
  ASSERT_TRUE(CompoundFile::Open(path, kReadWrite));
  for (const Leftover& l : names) EXPECT_TRUE(present(l.name)) << l.name;
  ASSERT_TRUE(change());
  // The change removes exactly the entries marked goes.
  for (const Leftover& l : names) EXPECT_EQ(present(l.name), !l.goes) << l.name;
  EXPECT_EQ(ReadAll(dir / "victim"), victim);
  // Once the lock is dropped, the next change removes the formerly held file too.
  close(held);
  ASSERT_TRUE(change());
  EXPECT_FALSE(present(".lib.til.deadbeef"));
}

TEST(StoreReadOnly, NoWriteBitMeansNoWriteOpenAndNoChangedByte) {
  ScratchDir dir;
  const std::string path = dir / "ro.til";
  {
    auto f = Create(path);
    Storage r = f->Root();
    ASSERT_TRUE(PutStream(r, u"x", Pattern(100, 1)));
  }
  // 0444 removes every write bit.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  struct stat before;
  stat(path.c_str(), &before);
  const auto bytes = ReadAll(path);
  for (Mode m : {kReadWrite, kCreate, kCreateNew}) {
    Error e;
    EXPECT_FALSE(CompoundFile::Open(path, m, &e));
    // A writing open gives ReadOnly; kCreateNew gives Locked here, as on the existing non-compound
    // file in the next test.
    EXPECT_EQ(e, m == kCreateNew ? Error::Locked : Error::ReadOnly);
  }
  {
    auto f = CompoundFile::Open(path, kRead);
    ASSERT_TRUE(f);
    Storage r = f->Root(), s;
    bool ok;
    EXPECT_EQ(GetStream(r, u"x", &ok), Pattern(100, 1));
    Stream st;
    // Inside a read-only open, opening a stream for writing, creating a storage and destroying an
    // element all fail.
    EXPECT_FALSE(r.OpenStream(u"x", kReadWrite, &st));
    EXPECT_FALSE(r.CreateStorage(u"y", &s));
    EXPECT_FALSE(r.DestroyElement(u"x"));
  }
  struct stat after;
  stat(path.c_str(), &after);
  // The bytes and the modification time to the nanosecond are as before, so nothing was written to
  // the file.
  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(StoreForeignFiles, AFileThatIsNotCompoundIsNeverChangedByOpening) {
  ScratchDir dir;
  const std::string path = dir / "notes.txt";
  // 2000 bytes of 'n' are not a compound file.
  storetest::WriteAll(path, std::vector<uint8_t>(2000, 'n'));
  for (Mode m : {kRead, kReadWrite, kCreateNew}) {
    Error e;
    EXPECT_FALSE(CompoundFile::Open(path, m, &e));
    // Reads and writes report NotCompound alike, and kCreateNew refuses with Locked, leaving the
    // bytes as they were.
    EXPECT_EQ(e, m == kCreateNew ? Error::Locked : Error::NotCompound);
  }
  EXPECT_EQ(ReadAll(path), std::vector<uint8_t>(2000, 'n'));
  Error e;
  // A missing file opened for reading gives NotFound and creates nothing.
  EXPECT_FALSE(CompoundFile::Open(dir / "missing.til", kRead, &e));
  EXPECT_EQ(e, Error::NotFound);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.til"));
}

TEST(StoreDirectMode, AFailedWriteFailsTheCall) {
  ScratchDir dir;
  const std::string path = dir / "full.til";
  Create(path);
  const auto size = std::filesystem::file_size(path);
  // The file size limit is set in a child, so the test process itself keeps no limit.
  pid_t pid = fork();
  if (pid == 0) {
    // The file may grow by a few sectors only; the large write cannot land.
    signal(SIGXFSZ, SIG_IGN);
    // The file may grow by 2048 bytes, four 512-byte sectors; with SIGXFSZ ignored an oversized
    // write fails with an error instead of ending the process.
    struct rlimit lim = {static_cast<rlim_t>(size + 2048), static_cast<rlim_t>(size + 2048)};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto f = CompoundFile::Open(path, kReadWrite);
    Storage r = f->Root();
    Stream s;
    bool created = r.CreateStream(u"big", &s);
    std::vector<uint8_t> data(200000, 1);
    bool wrote = s.Write(data.data(), data.size());
    // The exit code carries the verdict: 0 only if the create succeeded and the 200000-byte write
    // failed with Io.
    _exit(created && !wrote && s.LastError() == Error::Io ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto f = CompoundFile::Open(path, kRead);
  ASSERT_TRUE(f);
  Storage r = f->Root();
  bool ok;
  GetStream(r, u"big", &ok);
  // The file still opens after the failed write and the stream reads back empty.
  EXPECT_TRUE(ok);  // the created, still empty stream
}

// A version-4 file (4096-byte sectors) built by hand: a regular and a small stream.
std::vector<uint8_t> Version4File() {
  // Seven 4096-byte blocks: the header block, then sectors 0 to 5 at file offset (n + 1) x 4096:
  // table, directory, two sectors of Big, mini table, mini stream.
  std::vector<uint8_t> b(4096 * 7, 0);
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.data(), sig, 8);
  auto put16 = [&](size_t o, uint16_t v) { std::memcpy(b.data() + o, &v, 2); };
  using storetest::Set32;
  // Version 4, the byte order mark, sector shift 12 for 4096-byte sectors and mini shift 6 for
  // 64-byte mini sectors.
  put16(24, 0x3E); put16(26, 4); put16(28, 0xFFFE); put16(30, 12); put16(32, 6);
  // One directory sector, one table sector, the directory at sector 1, and 4096 as the size below
  // which a stream goes to the mini stream.
  Set32(b, 40, 1); Set32(b, 44, 1); Set32(b, 48, 1); Set32(b, 56, 4096);
  // The mini table at sector 4, one mini table sector, an ended index chain and no index sectors.
  Set32(b, 60, 4); Set32(b, 64, 1); Set32(b, 68, 0xFFFFFFFE); Set32(b, 72, 0);
  // All 109 header table slots start unused; the first then names sector 0 as the only table
  // sector.
  for (int i = 0; i < 109; ++i) Set32(b, 76 + 4 * i, 0xFFFFFFFF);
  Set32(b, 76, 0);
  const size_t fat = 4096, dir = 8192, minifat = 4096 * 5, mini = 4096 * 6;
  for (int i = 0; i < 1024; ++i) Set32(b, fat + 4 * i, 0xFFFFFFFF);
  // Sector 0 is marked as a table sector, the directory (1) ends at once, Big runs 2 to 3 and
  // ends, and the mini table (4) and mini stream (5) are one sector each.
  const uint32_t fatv[] = {0xFFFFFFFD, 0xFFFFFFFE, 3, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE};
  for (int i = 0; i < 6; ++i) Set32(b, fat + 4 * i, fatv[i]);
  for (int i = 0; i < 1024; ++i) Set32(b, minifat + 4 * i, 0xFFFFFFFF);
  // Small takes mini sectors 0 then 1: 100 bytes need two 64-byte mini sectors.
  Set32(b, minifat, 1); Set32(b, minifat + 4, 0xFFFFFFFE);
  // Writes entry id at its 128-byte slot: UTF-16 name, name byte length with terminator at 64,
  // type at 66, colour at 67, left, right and child ids at 68, 72, 76, start at 116 and 64-bit
  // size at 120.
  auto entry = [&](int id, std::u16string name, uint8_t type, uint8_t color, uint32_t l,
                   uint32_t r, uint32_t c, uint32_t start, uint64_t size) {
    size_t o = dir + 128 * id;
    for (size_t i = 0; i < name.size(); ++i) put16(o + 2 * i, name[i]);
    put16(o + 64, static_cast<uint16_t>((name.size() + 1) * 2));
    b[o + 66] = type; b[o + 67] = color;
    Set32(b, o + 68, l); Set32(b, o + 72, r); Set32(b, o + 76, c); Set32(b, o + 116, start);
    std::memcpy(b.data() + o + 120, &size, 8);
  };
  // All 32 entries a 4096-byte directory sector holds start with no links; the name length written
  // for the empty name is then set to 0.
  for (int i = 0; i < 32; ++i) entry(i, u"", 0, 0, ~0u, ~0u, ~0u, 0, 0);
  for (int i = 0; i < 32; ++i) put16(dir + 128 * i + 64, 0);
  // The root (type 5) has child 1 and owns the mini stream: sector 5, 128 bytes, the two mini
  // sectors Small uses.
  entry(0, u"Root Entry", 5, 1, ~0u, ~0u, 1, 5, 128);
  // Big is the black top of the sibling tree, with Small, red, as its right child since the
  // shorter name sorts first; 5000 bytes span sectors 2 and 3.
  entry(1, u"Big", 2, 1, ~0u, 2, ~0u, 2, 5000);
  entry(2, u"Small", 2, 0, ~0u, ~0u, ~0u, 0, 100);
  auto big = Pattern(5000, 4), small = Pattern(100, 5);
  // Big's first sector 2 lies at file offset 3 x 4096.
  std::copy(big.begin(), big.end(), b.begin() + 4096 * 3);
  // Small occupies the start of the mini stream's sector.
  std::copy(small.begin(), small.end(), b.begin() + mini);
  return b;
}

TEST(StoreForeignFiles, Version4FilesReadAndAcceptChanges) {
  ScratchDir dir;
  const std::string path = dir / "v4.til";
  storetest::WriteAll(path, Version4File());
  {
    auto f = CompoundFile::Open(path, kReadWrite);
    ASSERT_TRUE(f);
    Storage r = f->Root();
    // Listed in name order, with Big before Small.
    EXPECT_EQ(Names(r), (std::vector<std::u16string>{u"Big", u"Small"}));
    bool ok;
    // Lookups ignore case, so big and SMALL find the stored entries.
    EXPECT_EQ(GetStream(r, u"big", &ok), Pattern(5000, 4));
    EXPECT_EQ(GetStream(r, u"SMALL", &ok), Pattern(100, 5));
    // Growing Small from 100 to 3000 bytes and adding a storage with a 9000-byte stream writes
    // both small and regular data into the 4096-byte-sector file.
    ASSERT_TRUE(PutStream(r, u"Small", Pattern(3000, 6)));
    Storage s;
    ASSERT_TRUE(r.CreateStorage(u"New", &s));
    ASSERT_TRUE(PutStream(s, u"t", Pattern(9000, 7)));
  }
  auto f = CompoundFile::Open(path, kRead);
  Storage r = f->Root(), s;
  bool ok;
  // A fresh open reads every change back, and new finds New without regard to case.
  EXPECT_EQ(GetStream(r, u"Small", &ok), Pattern(3000, 6));
  EXPECT_EQ(GetStream(r, u"Big", &ok), Pattern(5000, 4));
  ASSERT_TRUE(r.OpenStorage(u"new", kRead, &s));
  EXPECT_EQ(GetStream(s, u"t", &ok), Pattern(9000, 7));
}

// The tables kept from an earlier open serve only while the file is unchanged: a change by
// another process is seen at the next open, also when that process puts the file's
// modification time back.
TEST(StoreKeptTables, AChangeByAnotherProcessIsSeenAtTheNextOpen) {
  ScratchDir dir;
  const std::string path = dir / "kept.til";
  {
    auto f = Create(path);
    Storage r = f->Root(), cat;
    ASSERT_TRUE(r.CreateStorage(u"cat", &cat));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(PutStream(cat, u"t" + std::u16string(1, char16_t(u'0' + i)), Pattern(3131, i)));
  }
  // Each call is its own read-only open, so it may use the tables kept from the previous one.
  auto read = [&](std::u16string_view name) {
    auto f = CompoundFile::Open(path, kRead);
    EXPECT_TRUE(f);
    Storage r = f->Root(), cat;
    bool ok = r.OpenStorage(u"cat", kRead, &cat);
    auto bytes = ok ? GetStream(cat, name, &ok) : std::vector<uint8_t>{};
    EXPECT_TRUE(ok);
    return bytes;
  };
  // Another process replaces a stream with one of the same size; with `restoreTime` it then
  // sets the file's modification time back to what it was.
  auto changeElsewhere = [&](std::u16string_view name, uint8_t seed, bool restoreTime) {
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The change runs in a child process, through that process's own open rather than this one's
    // kept tables.
    pid_t pid = fork();
    if (pid == 0) {
      bool ok;
      {
        auto f = CompoundFile::Open(path, kReadWrite);
        Storage r = f ? f->Root() : Storage(), cat;
        ok = f && r.OpenStorage(u"cat", kReadWrite, &cat) && PutStream(cat, name, Pattern(3131, seed));
      }
      if (restoreTime) {
        // Puts back both the access and modification times read before the change.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ok = ok && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
      }
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Same size: the size alone cannot reveal the change.
    ASSERT_EQ(after.st_size, before.st_size);
    if (restoreTime) {
      ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  };
  // Waits until the file's last change is old enough for its tables to be kept.
  auto settle = [&] {
    for (;;) {
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      // The stamp holds device, inode, size and the modification and status-change times; Trusted
      // judges it against the current wall-clock time, polled every 2 ms.
      Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
      timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      if (table_cache::Trusted(stamp, now)) return;
      usleep(2000);
    }
  };
  const struct {
    const char* name;
    bool restoreTime;
  } cases[] = {{"same size", false}, {"same size and modification time", true}};
  uint8_t seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    EXPECT_EQ(read(u"t1"), read(u"t1"));  // the second open uses the kept tables
    // ++seed gives 11 in the first case and 12 in the second, so each change writes content not
    // seen before.
    changeElsewhere(u"t1", ++seed, c.restoreTime);
    // t1 must show the child's bytes although size, and in the second case modification time,
    // match; utimensat cannot set the status-change time back.
    EXPECT_EQ(read(u"t1"), Pattern(3131, seed));
    // An untouched stream still reads its original content.
    EXPECT_EQ(read(u"t2"), Pattern(3131, 2));
  }
}

// ---- lookups in a storage searched again ----

// Whatever changes a storage's children (a write of this open, of an earlier open of this
// process, of another process, or another file put in the library's place) is what the next
// lookup finds, however often the storage was searched before.

// The streams of the test storage: name -> seed of its content (300 + seed bytes).
using Model = std::map<std::u16string, uint8_t>;

// Seed 5 gives 305 bytes, so streams with different seeds differ in length too.
std::vector<uint8_t> Content(uint8_t seed) { return Pattern(300 + seed, seed); }

// Swaps the case of ASCII letters only: "t003" becomes "T003"; digits and other characters stay.
std::u16string OtherCase(std::u16string name) {
  for (char16_t& c : name)
    c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return name;
}

// Every stream of the model reads back, under its name and in the other letter case; every
// name in `absent` fails with its error. Twice, so that the second round finds what the first
// one searched.
void ExpectHolds(Storage& s, const Model& model, const std::map<std::u16string, Error>& absent) {
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, seed] : model)
      for (const std::u16string& asked : {name, OtherCase(name)}) {
        bool ok;
        EXPECT_EQ(GetStream(s, asked, &ok), Content(seed)) << text::Utf16ToUtf8(asked);
        EXPECT_TRUE(ok) << text::Utf16ToUtf8(asked);
      }
    for (const auto& [name, error] : absent) {
      Stream st;
      EXPECT_FALSE(s.OpenStream(name, kRead, &st)) << text::Utf16ToUtf8(name);
      // NotFound for names never there or removed, WrongType where a storage took the name.
      EXPECT_EQ(s.LastError(), error) << text::Utf16ToUtf8(name);
    }
  }
}

// Appends i as three digits: 1000 + 7 gives "1007", whose tail "007" makes "t007"; this holds for
// i from 0 to 999.
std::u16string Numbered(const char16_t* prefix, int i) {
  std::u16string n = prefix;
  for (char c : std::to_string(1000 + i).substr(1)) n.push_back(char16_t(c));
  return n;
}

// A library with the storage "cat" of twelve streams t000 .. t011 and a storage beside it.
Model MakeIndexLibrary(const std::string& path, uint8_t seedBase = 0) {
  auto f = Create(path);
  Storage root = f->Root(), cat, other;
  // other lies beside cat in the root, so looking it up inside cat must give NotFound.
  EXPECT_TRUE(root.CreateStorage(u"cat", &cat) && root.CreateStorage(u"other", &other));
  Model model;
  for (int i = 0; i < 12; ++i) {
    // A seedBase of 100 gives a second library the same names but other contents.
    const uint8_t seed = static_cast<uint8_t>(seedBase + i);
    EXPECT_TRUE(PutStream(cat, Numbered(u"t", i), Content(seed)));
    model[Numbered(u"t", i)] = seed;
  }
  return model;
}

TEST(StoreNameIndex, EveryChangeOfThisProcessIsSeenByTheNextLookup) {
  using Absent = std::map<std::u16string, Error>;
  struct Case {
    const char* name;
    // Changes the storage (through root and cat of a read-write open) and the expectations.
    std::function<bool(Storage& root, Storage& cat, Model&, Absent&)> change;
  } cases[] = {
      {"a stream added", [](Storage&, Storage& cat, Model& m, Absent&) {
         // The model changes before the storage does, so the checks after the change expect the
         // new state.
         m[u"new"] = 50;
         return PutStream(cat, u"new", Content(50)); }},
      {"a stream destroyed", [](Storage&, Storage& cat, Model& m, Absent& a) {
         m.erase(u"t003");
         a[u"t003"] = Error::NotFound;
         // Destroyed under the upper-case spelling, so the destroy must match without regard to
         // case.
         return cat.DestroyElement(u"T003"); }},
      {"a stream replaced under the other letter case", [](Storage&, Storage& cat, Model& m, Absent&) {
         m.erase(u"t005");
         m[u"T005"] = 60;
         // Replacing under T005 renames the element; ExpectHolds reads it under both spellings
         // with the new content.
         return PutStream(cat, u"T005", Content(60)); }},
      {"a storage made over a stream", [](Storage&, Storage& cat, Model& m, Absent& a) {
         Storage made;
         m.erase(u"t007");
         // The storage now named t007 makes the stream open fail with WrongType.
         a[u"t007"] = Error::WrongType;
         return cat.CreateStorage(u"t007", &made); }},
      {"the storage made again, with one stream", [](Storage& root, Storage& cat, Model& m, Absent& a) {
         // Recreating cat empties it: every old name becomes absent except t001, written again.
         for (const auto& [name, seed] : m) a[name] = Error::NotFound;
         m.clear();
         a.erase(u"t001");
         m[u"t001"] = 70;
         // root.CreateStorage writes the new handle into cat, so the checks after the change
         // search the new storage.
         return root.CreateStorage(u"cat", &cat) && PutStream(cat, u"t001", Content(70)); }},
      {"the storage made again empty, its old names then made beside it", [](Storage& root, Storage& cat, Model& m, Absent& a) {
         // The old streams' entries are free for the new ones.
         Storage other;
         // cat is emptied first, then each old name is written into other; cat must find none of
         // them.
         if (!root.CreateStorage(u"cat", &cat) || !root.OpenStorage(u"other", kReadWrite, &other)) return false;
         for (const auto& [name, seed] : m) {
           a[name] = Error::NotFound;
           if (!PutStream(other, name, Content(seed))) return false;
         }
         m.clear();
         return true; }},
      {"three hundred siblings added", [](Storage&, Storage& cat, Model& m, Absent& a) {
         // m000 .. m299 grow cat's tree far beyond its 12 entries; m300 and the bare m stay
         // absent.
         for (int i = 0; i < 300; ++i) {
           m[Numbered(u"m", i)] = static_cast<uint8_t>(i);
           if (!PutStream(cat, Numbered(u"m", i), Content(static_cast<uint8_t>(i)))) return false;
         }
         a[u"m300"] = Error::NotFound;
         a[u"m"] = Error::NotFound;
         return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / "index.til";
    Model model = MakeIndexLibrary(path);
    // t012 is one past the last stream; other is cat's sibling, not its child.
    Absent absent = {{u"t012", Error::NotFound}, {u"other", Error::NotFound}};
    auto check = [&](Mode mode) {
      Error e;
      auto f = CompoundFile::Open(path, mode, &e);
      ASSERT_TRUE(f) << int(e);
      Storage root = f->Root(), cat;
      ASSERT_TRUE(root.OpenStorage(u"cat", kRead, &cat));
      ExpectHolds(cat, model, absent);
    };
    check(kRead);  // searched by earlier opens, with the tables kept between them
    {
      auto f = CompoundFile::Open(path, kReadWrite);
      ASSERT_TRUE(f);
      Storage root = f->Root(), cat;
      ASSERT_TRUE(root.OpenStorage(u"cat", kReadWrite, &cat));
      ExpectHolds(cat, model, absent);
      // The change, then checks within the same open.
      ASSERT_TRUE(c.change(root, cat, model, absent));
      ExpectHolds(cat, model, absent);  // the same open
    }
    check(kRead);  // the next open, with this process's kept tables
    // A further open checks that the tables kept from the one before still give the new state.
    check(kRead);
  }
}

TEST(StoreNameIndex, ChangesFromOutsideAreSeenByTheNextOpen) {
  struct Case {
    const char* name;
    // Changes the library at path from outside this process's tables; returns what it holds.
    std::function<Model(const std::string& path, const ScratchDir& dir)> change;
  } cases[] = {
      {"another process adds and destroys streams", [](const std::string& path, const ScratchDir&) {
         // The child adds t012 and destroys t002 in its own open.
         pid_t pid = fork();
         if (pid == 0) {
           bool ok;
           {
             auto f = CompoundFile::Open(path, kReadWrite);
             Storage r = f ? f->Root() : Storage(), cat;
             ok = f && r.OpenStorage(u"cat", kReadWrite, &cat) && PutStream(cat, u"t012", Content(80)) &&
                  cat.DestroyElement(u"t002");
           }
           _exit(ok ? 0 : 1);
         }
         int status = 0;
         waitpid(pid, &status, 0);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         Model m;
         // The library then holds t000..t011 without t002, plus t012 with seed 80.
         for (int i = 0; i < 12; ++i)
           if (i != 2) m[Numbered(u"t", i)] = static_cast<uint8_t>(i);
         m[u"t012"] = 80;
         return m; }},
      {"another library renamed over it", [](const std::string& path, const ScratchDir& dir) {
         const std::string other = dir / "other.til";
         Model m = MakeIndexLibrary(other, 100);
         // rename puts a different file under the path.
         EXPECT_EQ(rename(other.c_str(), path.c_str()), 0);
         return m; }},
      {"another library's bytes written over it, its times put back", [](const std::string& path, const ScratchDir& dir) {
         const std::string other = dir / "other.til";
         // Seeds from 100 make each stream differ from the original's.
         Model m = MakeIndexLibrary(other, 100);
         struct stat before;
         EXPECT_EQ(stat(path.c_str(), &before), 0);
         // The bytes are written into the existing file, with its access and modification times
         // put back.
         storetest::WriteAll(path, ReadAll(other));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         return m; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / "index.til";
    Model model = MakeIndexLibrary(path);
    auto check = [&](const std::map<std::u16string, Error>& absent) {
      auto f = CompoundFile::Open(path, kRead);
      ASSERT_TRUE(f);
      Storage root = f->Root(), cat;
      ASSERT_TRUE(root.OpenStorage(u"cat", kRead, &cat));
      ExpectHolds(cat, model, absent);
    };
    // Two checks before the change, so the second can use kept tables.
    check({{u"t012", Error::NotFound}});
    check({{u"t012", Error::NotFound}});
    model = c.change(path, dir);
    std::map<std::u16string, Error> absent;
    // Any of t000 .. t012 not in the model is expected to be absent.
    for (int i = 0; i < 13; ++i)
      if (!model.count(Numbered(u"t", i))) absent[Numbered(u"t", i)] = Error::NotFound;
    check(absent);
    check(absent);
  }
}

// Another writer's sibling tree out of name order, or holding two equal names: each name
// reads the same at its first lookup (a search of the tree) and at every later one, also once
// the whole storage has been read (listed) and is searched again and again.
TEST(StoreNameIndex, ForeignTreesReadTheSameAtEveryLookup) {
  struct Case {
    const char* name;
    // New names of entries, written into the raw bytes (of the same length, so that only the
    // names change), and what each name then reads, in this order: the seed of its content,
    // or of one of two contents (the one the first lookup found, at every later lookup).
    std::vector<std::pair<std::u16string, std::u16string>> renames;
    std::vector<std::pair<std::u16string, std::vector<int>>> reads;
  } cases[] = {
      {"two names swapped out of order", {{u"t001", u"t009"}, {u"t009", u"t001"}},
       {{u"t001", {9}}, {u"t009", {1}}, {u"t000", {0}}, {u"t011", {11}}}},
      // The search of the tree meets the second of the two first.
      {"two equal names", {{u"t005", u"T004"}}, {{u"t004", {4, 5}}, {u"t003", {3}}, {u"t006", {6}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / "foreign.til";
    MakeIndexLibrary(path);
    Raw raw(ReadAll(path));
    std::vector<std::pair<uint32_t, std::u16string>> planned;
    // Every entry id is found before any name is written: after t001 became t009, a later Find of
    // t009 would hit the renamed entry.
    for (const auto& [from, to] : c.renames) planned.emplace_back(raw.Find(from), to);
    // The new names have the old lengths, so the stored name-length field stays right.
    for (const auto& [id, to] : planned) std::memcpy(raw.b.data() + raw.EntryOffset(id), to.data(), 2 * to.size());
    storetest::WriteAll(path, raw.b);
    // Kept across all opens and rounds, so every later read of a name must equal its first.
    std::map<std::u16string, std::vector<uint8_t>> first;
    for (int open = 0; open < 3; ++open) {
      auto f = CompoundFile::Open(path, kRead);
      ASSERT_TRUE(f);
      Storage root = f->Root(), cat;
      ASSERT_TRUE(root.OpenStorage(u"cat", kRead, &cat));
      for (int round = 0; round < 3; ++round) {
        // Round 1 lists the storage before its lookups; round 2 searches again after that listing.
        if (round == 1) Names(cat);
        for (const auto& [name, seeds] : c.reads) {
          bool ok;
          const auto got = GetStream(cat, name, &ok);
          EXPECT_TRUE(ok) << text::Utf16ToUtf8(name);
          // The content must be one of the allowed seeds.
          EXPECT_TRUE(std::any_of(seeds.begin(), seeds.end(),
                                  [&](int seed) { return got == Content(static_cast<uint8_t>(seed)); }))
              << text::Utf16ToUtf8(name);
          auto [it, fresh] = first.emplace(name, got);
          if (!fresh) {
            EXPECT_EQ(got, it->second) << text::Utf16ToUtf8(name) << " at open " << open;
          }
        }
      }
    }
  }
}

// ---- damaged files ----

// A small library: a storage with a regular stream, a small stream and a sub-storage.
std::vector<uint8_t> DamageBase(const ScratchDir& dir) {
  const std::string path = dir / "base.til";
  {
    auto f = Create(path);
    Storage r = f->Root(), cat, sub;
    r.CreateStorage(u"cat", &cat);
    PutStream(cat, u"big", Pattern(5000, 1));
    PutStream(cat, u"small", Pattern(300, 2));
    cat.CreateStorage(u"sub", &sub);
    PutStream(sub, u"deep", Pattern(100, 3));
  }
  return ReadAll(path);
}

struct Damage {
  const char* name;
  std::function<void(Raw&)> plant;
  const char* victim;  // the stream that must not read back (nullptr: the open itself fails)
};

TEST(StoreDamage, EveryKindOfDamageGivesAFailureNeverACrashOrHang) {
  using storetest::Set32;
  const Damage cases[] = {
      {"regular chain loops", [](Raw& r) {
         // The last link of big's chain points back to its first sector.
         auto chain = r.Chain(r.Start(r.Find(u"big")));
         Set32(r.b, r.FatEntryOffset(chain.back()), chain.front()); }, "big"},
      {"regular chain runs past the file", [](Raw& r) {
         // big's first table entry points far past the end of the file.
         Set32(r.b, r.FatEntryOffset(r.Start(r.Find(u"big"))), 0x00FFFFF0); }, "big"},
      {"start sector past the file", [](Raw& r) {
         // Offset 116 of an entry holds its start sector.
         Set32(r.b, r.EntryOffset(r.Find(u"big")) + 116, 0x7FFFFFF0); }, "big"},
      {"size past its chain", [](Raw& r) {
         // 5000 bytes take ten 512-byte sectors (5120 bytes); a size of 9096 would need 18.
         Set32(r.b, r.EntryOffset(r.Find(u"big")) + 120, 5000 + 4096); }, "big"},
      {"huge size", [](Raw& r) { Set32(r.b, r.EntryOffset(r.Find(u"big")) + 120, 0x7FFFFFF0); }, "big"},
      {"size above 2^31-1", [](Raw& r) { Set32(r.b, r.EntryOffset(r.Find(u"big")) + 120, 0x80000100); }, "big"},
      {"mini chain loops", [](Raw& r) {
         uint32_t m = r.Start(r.Find(u"small"));
         // The link of mini sector m + 1 points back to m, small's first mini sector.
         Set32(r.b, r.MiniFatEntryOffset(m + 1), m); }, "small"},
      {"mini sector past the mini stream", [](Raw& r) {
         Set32(r.b, r.EntryOffset(r.Find(u"small")) + 116, 0x00FFFFFF); }, "small"},
      {"sibling points to itself", [](Raw& r) {
         uint32_t top = r.Child(r.Find(u"cat"));
         // Offsets 68 and 72 hold the left and right sibling ids.
         Set32(r.b, r.EntryOffset(top) + 68, top);
         Set32(r.b, r.EntryOffset(top) + 72, top); }, "small"},
      {"storage contains itself", [](Raw& r) {
         uint32_t sub = r.Find(u"sub");
         // Offset 76 holds the child id; sub becomes its own child.
         Set32(r.b, r.EntryOffset(sub) + 76, sub); }, "deep"},
      {"sibling id past the directory", [](Raw& r) {
         uint32_t top = r.Child(r.Find(u"cat"));
         Set32(r.b, r.EntryOffset(top) + 68, 0x00FFFFF0);
         Set32(r.b, r.EntryOffset(top) + 72, 0x00FFFFF0); }, "small"},
      {"name length too long", [](Raw& r) {
         // A name length of 200 bytes exceeds the 64-byte name field.
         r.b[r.EntryOffset(r.Find(u"cat")) + 64] = 200; }, "small"},
      {"unused entry in a tree", [](Raw& r) { r.b[r.EntryOffset(r.Find(u"cat")) + 66] = 0; }, "small"},
      {"directory chain loops", [](Raw& r) {
         // Header offset 48 holds the directory's start sector.
         uint32_t d = storetest::Get32(r.b, 48);
         Set32(r.b, r.FatEntryOffset(d), d); }, "deep"},
      {"huge table count", [](Raw& r) { Set32(r.b, 44, 0x7FFFFFFF); }, nullptr},
      {"huge index count", [](Raw& r) { Set32(r.b, 72, 0x7FFFFFFF); }, nullptr},
      {"huge mini table count", [](Raw& r) { Set32(r.b, 64, 0x7FFFFFFF); }, nullptr},
      {"huge mini stream", [](Raw& r) { Set32(r.b, r.EntryOffset(0) + 120, 0x7FFFFFF0); }, nullptr},
      {"root is not a root", [](Raw& r) { r.b[r.EntryOffset(0) + 66] = 1; }, nullptr},
      {"bad byte order", [](Raw& r) { r.b[28] = 0; }, nullptr},
      {"truncated", [](Raw& r) { r.b.resize(r.b.size() / 3); }, "big"},
      {"header only", [](Raw& r) { r.b.resize(512); }, nullptr},
  };
  ScratchDir dir;
  const auto base = DamageBase(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw raw(base);
    c.plant(raw);
    // The fuzzer's walker runs over the same bytes first; its result is ignored, only its return
    // matters.
    storage_fuzz::WalkCompoundFile(raw.b.data(), raw.b.size());
    const std::string path = dir / "damaged.til";
    storetest::WriteAll(path, raw.b);
    auto f = CompoundFile::Open(path, kRead);
    // For these cases the open itself must fail.
    if (!c.victim) {
      EXPECT_FALSE(f);
      continue;
    }
    // For the rest, refusing the whole file also counts as failing the victim.
    if (!f) continue;
    Storage r = f->Root(), cat, sub;
    bool ok = r.OpenStorage(u"cat", kRead, &cat);
    // deep lies one storage further down, inside sub.
    if (ok && std::string(c.victim) == "deep") ok = cat.OpenStorage(u"sub", kRead, &sub);
    if (ok) {
      Storage& holder = std::string(c.victim) == "deep" ? sub : cat;
      GetStream(holder, std::u16string(c.victim, c.victim + strlen(c.victim)), &ok);
    }
    // Whatever step failed, the victim must not read back successfully.
    EXPECT_FALSE(ok);
  }
}


// ---- loops in chains ----

using Path = std::vector<std::u16string>;
using Streams = std::map<Path, std::vector<uint8_t>>;

// A library of one regular stream and `groups` x `tiles` small streams, each written in its own
// open as the editor saves them; returns its bytes and what each stream holds.
std::vector<uint8_t> LoopBase(const ScratchDir& dir, int groups, int tiles, Streams* streams) {
  const std::string path = dir / "loops.til";
  {
    auto f = Create(path);
    Storage r = f->Root(), cat;
    EXPECT_TRUE(r.CreateStorage(u"cat", &cat));
    (*streams)[{u"cat", u"big"}] = Pattern(5000, 1);
    PutStream(cat, u"big", Pattern(5000, 1));
  }
  // Tile sizes 3000 + 13t stay under 4096 even at t = 49 (3637), so every tile is a small stream.
  for (int g = 0; g < groups; ++g) {
    for (int t = 0; t < tiles; ++t) {
      auto f = CompoundFile::Open(path, kReadWrite);
      Storage r = f->Root(), cat, group;
      r.OpenStorage(u"cat", kReadWrite, &cat);
      const std::u16string gname = u"g" + std::u16string(1, char16_t(u'0' + g));
      // Tile 0 creates the group; later tiles reopen it.
      if (t == 0) cat.CreateStorage(gname, &group); else cat.OpenStorage(gname, kReadWrite, &group);
      const std::u16string tname = {char16_t(u'0' + t / 10), char16_t(u'0' + t % 10)};
      // Seeds start at 2, above big's seed 1.
      auto bytes = Pattern(3000 + 13 * t, static_cast<uint8_t>(g * tiles + t + 2));
      EXPECT_TRUE(PutStream(group, tname, bytes));
      (*streams)[{u"cat", gname, tname}] = bytes;
    }
  }
  return ReadAll(path);
}

// The directory entry of a path, found in the raw bytes by walking each sibling tree.
uint32_t EntryOf(const Raw& raw, const Path& path) {
  // Starts at the root entry, id 0.
  uint32_t cur = 0;
  for (const auto& name : path) {
    // A depth-first walk over left and right links from the storage's child; 0xFFFFFFFF marks no
    // entry.
    std::vector<uint32_t> todo{raw.Child(cur)};
    uint32_t found = 0xFFFFFFFF;
    while (!todo.empty() && found == 0xFFFFFFFF) {
      uint32_t id = todo.back();
      todo.pop_back();
      if (id == 0xFFFFFFFF) continue;
      // Names compare exactly, so a path must use the stored spelling.
      if (raw.Name(id) == name) found = id;
      todo.push_back(raw.Left(id));
      todo.push_back(raw.Right(id));
    }
    EXPECT_NE(found, 0xFFFFFFFF);
    cur = found;
  }
  return cur;
}

// Failed means some open or read failed; Wrong means a read succeeded with other bytes.
enum class Read { Exact, Failed, Wrong };

// Each stream of the file read back through the store.
std::map<Path, Read> ReadEvery(const std::string& file, const Streams& streams) {
  std::map<Path, Read> out;
  // One open serves every stream; if it fails, each stream is Failed.
  auto f = CompoundFile::Open(file, kRead);
  for (const auto& [path, bytes] : streams) {
    bool ok = f != nullptr;
    Storage cur = ok ? f->Root() : Storage();
    // Opens each storage along the path, all but the last element.
    for (size_t i = 0; ok && i + 1 < path.size(); ++i) {
      Storage next;
      ok = cur.OpenStorage(path[i], kRead, &next);
      cur = next;
    }
    std::vector<uint8_t> got = ok ? GetStream(cur, path.back(), &ok) : std::vector<uint8_t>{};
    out[path] = !ok ? Read::Failed : got == bytes ? Read::Exact : Read::Wrong;
  }
  return out;
}

// The chain the loop is planted in.
enum class Chained { Directory, MiniTable, MiniStream, Regular };
// Early loops sit at positions 0 and 1; late ones at the victim's last needed position.
enum class Loop { SelfEarly, BackEarly, SelfLate, BackLate };

// A loop in a chain must fail every read that crosses it, and never give other bytes as a
// success; a whole-file copy fails with it.
TEST(StoreDamage, ALoopInAnyChainFailsEveryReadThatCrossesIt) {
  using storetest::Get32;
  using storetest::Set32;
  ScratchDir dir;
  // small has 6 tiles in one group; large has 4 groups of 50, for long chains.
  const struct {
    const char* name;
    int groups, tiles;
  } bases[] = {{"small", 1, 6}, {"large", 4, 50}};
  const std::pair<Chained, const char*> chains[] = {{Chained::Directory, "directory"},
                                                    {Chained::MiniTable, "mini table"},
                                                    {Chained::MiniStream, "mini stream"},
                                                    {Chained::Regular, "regular stream"}};
  const std::pair<Loop, const char*> loops[] = {{Loop::SelfEarly, "self-loop early"},
                                                {Loop::BackEarly, "back-loop early"},
                                                {Loop::SelfLate, "self-loop late"},
                                                {Loop::BackLate, "back-loop late"}};
  for (const auto& base : bases) {
    Streams streams;
    const Raw clean(LoopBase(dir, base.groups, base.tiles, &streams));
    for (const auto& [chained, chainName] : chains) {
      // The chain, and for each stream the furthest position of the chain its read needs.
      uint32_t start = 0;
      switch (chained) {
        // The directory starts at header offset 48, the mini table at 60, the mini stream at the
        // root entry's start.
        case Chained::Directory: start = Get32(clean.b, 48); break;
        case Chained::MiniTable: start = Get32(clean.b, 60); break;
        case Chained::MiniStream: start = clean.Start(0); break;
        case Chained::Regular: start = clean.Start(EntryOf(clean, {u"cat", u"big"})); break;
      }
      // Chain positions; position p of a chain is chain[p].
      const std::vector<uint32_t> chain = clean.Chain(start);
      Path victim;
      uint32_t furthest = 0;
      for (const auto& [path, bytes] : streams) {
        const uint32_t id = EntryOf(clean, path);
        uint32_t need = 0;
        if (chained == Chained::Directory) {
          // Four 128-byte entries per 512-byte sector: entry 9 needs directory position 2.
          need = id / 4;
        } else if (chained == Chained::Regular) {
          // Only streams of 4096 bytes or more use regular sectors, here big alone, whose read
          // needs the whole chain.
          if (bytes.size() < 4096) continue;
          need = static_cast<uint32_t>(chain.size() - 1);
        } else {
          if (bytes.size() >= 4096) continue;
          auto minis = clean.MiniChain(clean.Start(id));
          uint32_t last = *std::max_element(minis.begin(), minis.end());
          // From the highest mini sector a stream uses: a mini table sector holds 128 four-byte
          // links, a regular sector 8 mini sectors; mini sector 300 needs table position 2 and
          // stream position 37.
          need = chained == Chained::MiniTable ? last / 128 : last / 8;
        }
        // The victim is the stream needing the furthest position.
        if (victim.empty() || need > furthest) victim = path, furthest = need;
      }
      // At least 2, so position 1 of the early back-loop and position furthest - 1 both lie before
      // the victim's furthest.
      ASSERT_GE(furthest, 2u) << base.name << " " << chainName << ": too short to plant loops";
      for (const auto& [loop, loopName] : loops) {
        SCOPED_TRACE(std::string(base.name) + " file, " + chainName + ", " + loopName);
        // The sector at position `from` links back to the one at position `to`.
        uint32_t from = 0, to = 0;
        switch (loop) {
          case Loop::SelfEarly: from = to = 0; break;
          case Loop::BackEarly: from = 1, to = 0; break;
          case Loop::SelfLate: from = to = furthest - 1; break;
          case Loop::BackLate: from = furthest - 1, to = 0; break;
        }
        Raw raw = clean;
        // Every chain kind here is linked through the regular table, so its entry for the sector
        // at position from now points to the one at position to.
        Set32(raw.b, raw.FatEntryOffset(chain.at(from)), chain.at(to));
        storage_fuzz::WalkCompoundFile(raw.b.data(), raw.b.size());
        const std::string path = dir / "looped.til";
        storetest::WriteAll(path, raw.b);
        const auto reads = ReadEvery(path, streams);
        // No stream may succeed with other bytes; streams away from the loop may still read
        // exactly.
        for (const auto& [p, r] : reads) EXPECT_NE(r, Read::Wrong) << text::Utf16ToUtf8(p.back());
        EXPECT_EQ(reads.at(victim), Read::Failed);
        auto source = CompoundFile::Open(path, kRead);
        auto copy = CompoundFile::Open(dir / "copy.til", kCreate);
        ASSERT_TRUE(copy);
        Storage into = copy->Root();
        // Copying the whole library into a fresh one must fail, whether at the source's open or in
        // the copy.
        EXPECT_FALSE(source && source->Root().CopyTo(into));
      }
    }
  }
}

// A file cut inside its last sector: a stream whose bytes are cut off fails; one whose bytes
// all remain (the cut takes only the sector's unused end) still reads.
TEST(StoreDamage, AFileCutInsideItsLastSectorFailsTheStreamItCuts) {
  ScratchDir dir;
  struct Case {
    const char* name;
    bool small;      // the last stream is small (in the mini stream) or regular
    size_t keep;     // bytes of the last sector left
    bool readable;
  } cases[] = {
      {"regular stream cut", false, 300, false},
      {"regular stream, slack cut", false, 450, true},
      {"small stream cut", true, 100, false},
      {"small stream, slack cut", true, 330, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "cut.til";
    // A regular stream of 5000 bytes uses 392 bytes of its last sector; a small stream of 300
    // bytes written when the mini stream is full starts a new sector at the end of the file.
    const std::vector<uint8_t> last = Pattern(c.small ? 300 : 5000, 7);
    {
      auto f = Create(path);
      Storage r = f->Root();
      // 512 bytes are eight 64-byte mini sectors, filling exactly one mini stream sector, so a
      // small last starts a new one.
      ASSERT_TRUE(PutStream(r, u"first", Pattern(512, 3)));
      ASSERT_TRUE(PutStream(r, u"last", last));
    }
    Raw raw(ReadAll(path));
    // After the 512-byte header, sector n starts at (n + 1) x 512, so the last sector's number is
    // size / 512 - 2.
    const uint32_t lastSector = static_cast<uint32_t>(raw.b.size() / 512 - 2);
    const uint32_t id = raw.Find(u"last");
    if (c.small) {
      // The cut only means something if last's data begins in the file's final sector.
      ASSERT_EQ(raw.MiniOffset(raw.Start(id)), Raw::Offset(lastSector));
    } else {
      ASSERT_EQ(raw.Chain(raw.Start(id)).back(), lastSector);
    }
    // A regular last uses 392 bytes of its sector, so keeping 300 cuts data and 450 only slack; a
    // small last uses 300, so 100 cuts and 330 does not.
    raw.b.resize(Raw::Offset(lastSector) + c.keep);
    storetest::WriteAll(path, raw.b);
    auto f = CompoundFile::Open(path, kRead);
    ASSERT_TRUE(f);
    Storage r = f->Root();
    bool ok;
    // first lies wholly before the cut and still reads.
    EXPECT_EQ(GetStream(r, u"first", &ok), Pattern(512, 3));
    auto got = GetStream(r, u"last", &ok);
    EXPECT_EQ(ok, c.readable);
    if (ok) {
      EXPECT_EQ(got, last);
    }
  }
}

}  // namespace
