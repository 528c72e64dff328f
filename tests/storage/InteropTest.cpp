// Libraries written here read back in independent readers (libgsf's gsf tool and Python's
// olefile), and files those tools write read back here.
#include <cstdio>
#include <map>
#include <set>

#include "platform/storage/CompoundFile.h"
#include "tests/storage/StoreFixture.h"
#include "tilelib/uMySTG.h"

using storetest::Pattern;
using storetest::ScratchDir;

namespace {

// Runs cmd in a UTF-8 locale whatever the user's own: in the POSIX locale (a login that sets
// none) gsf prints every name outside ASCII as "??".
std::string Shell(const std::string& cmd, int* status = nullptr) {
  // The whole of the command's standard output is returned; if popen fails, the output is empty
  // and *status keeps the caller's value, so Have() sees -1 and treats the tool as absent.
  std::string out;
  FILE* p = popen(("export LC_ALL=C.UTF-8; " + cmd).c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives the child's wait status, which is 0 only when the command exited with 0.
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

// A probe passes only on exit status 0; its output and errors are discarded.
bool Have(const std::string& probe) { int st = -1; Shell(probe + " >/dev/null 2>&1", &st); return st == 0; }

// Single quotes keep spaces and non-ASCII names together as one shell word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// What a library should hold: stream path (with '/') -> bytes.
using Expected = std::map<std::string, std::vector<uint8_t>>;

// Writes six streams and returns them keyed "category/group/stream". Sizes 3131, 64 and 1 stay
// under the compound-file mini-stream cutoff of 4096 bytes, while 4155, 10000 and 700 per
// 31-letter category exercise other paths.
Expected WriteSample(const std::string& lib) {
  Expected e;
  auto put = [&](const std::string& a, const std::string& b, const std::string& s, std::vector<uint8_t> d) {
    EXPECT_TRUE(StgWriteStream2(lib, a, b, s, d.data(), static_cast<int32_t>(d.size()), false));
    e[a + "/" + b + "/" + s] = d;
  };
  put("草地", "绿色", "0000", Pattern(3131, 1));
  put("草地", "绿色", "0001", Pattern(4155, 2));
  put("草地", "Dry", "0507", Pattern(64, 3));
  put("Water", "深水区域的名字", "0000", Pattern(10000, 4));
  put("Water", "Shallow", "0102", Pattern(1, 5));
  put(std::string(31, 'L'), "g", "0000", Pattern(700, 6));
  // A replaced group and a deleted category leave freed space behind for the readers to skip.
  put("Gone", "g", "0000", Pattern(5000, 7));
  // The deleted category's entry is also dropped from the expectation, so readers must not list
  // it.
  EXPECT_TRUE(StgDeleteElement(lib, "Gone"));
  e.erase("Gone/g/0000");
  // This rewrites the same stream with 30 bytes in place of 64; the map entry is overwritten, so
  // the newer bytes are what must read back.
  put("草地", "Dry", "0507", Pattern(30, 8));
  return e;
}

// Prints path, length and SHA-1 for each stream, then the number of parsing issues. With
// raise_defects at DEFECT_INCORRECT, olefile raises instead of only recording defects at that
// level.
const char* kOlefileWalk = R"(
import sys, hashlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for path in ole.listdir(streams=True, storages=False):
    data = ole.openstream(path).read()
    print('/'.join(path), len(data), hashlib.sha1(data).hexdigest())
print('issues', len(ole.parsing_issues))
)";

// Builds the same line the Python script prints, hashing a scratch copy with sha1sum, whose first
// 40 characters are the hex digest.
std::string Sha1Line(const std::string& path, const std::vector<uint8_t>& d, const std::string& dir) {
  std::string f = dir + "/blob";
  storetest::WriteAll(f, d);
  std::string sum = Shell("sha1sum " + Quote(f));
  return path + " " + std::to_string(d.size()) + " " + sum.substr(0, 40);
}

TEST(StoreInterop, GsfListsAndCatsWhatWeWrite) {
  if (!Have("command -v gsf")) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
  ScratchDir dir;
  const std::string lib = dir / "lib.til";
  Expected want = WriteSample(lib);
  int st = -1;
  std::string listing = Shell("gsf list " + Quote(lib) + " 2>&1", &st);
  ASSERT_EQ(st, 0) << listing;
  std::set<std::string> files;
  // Splits the listing into lines; a last line without '\n' gives npos, which takes the rest and
  // ends the loop.
  for (size_t pos = 0; pos < listing.size();) {
    size_t end = listing.find('\n', pos);
    std::string line = listing.substr(pos, end - pos);
    pos = end == std::string::npos ? listing.size() : end + 1;
    // Only lines starting "f " count as streams, and the name is taken after the last space.
    if (line.rfind("f ", 0) == 0) files.insert(line.substr(line.rfind(' ') + 1));
  }
  std::set<std::string> names;
  for (auto& [path, bytes] : want) names.insert(path);
  // The set of streams must match exactly, so a leftover "Gone" entry fails here.
  EXPECT_EQ(files, names);
  for (auto& [path, bytes] : want) {
    std::string got = Shell("gsf cat " + Quote(lib) + " " + Quote(path));
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), bytes) << path;
  }
}

TEST(StoreInterop, OlefileReadsWhatWeWriteWithoutDefects) {
  if (!Have("/usr/bin/python3 -c 'import olefile'")) GTEST_SKIP() << "python3-olefile is not installed";
  ScratchDir dir;
  storetest::WriteAll(dir / "walk.py", std::vector<uint8_t>(kOlefileWalk, kOlefileWalk + strlen(kOlefileWalk)));
  // A small library and one above 6.8 MiB, whose table index goes past the header.
  const std::string small = dir / "lib.til", large = dir / "large.til";
  Expected smallWant = WriteSample(small), largeWant;
  // Eight 1 MiB streams make 8 MiB. The header's 109 table sectors cover 109 × 128 entries × 512
  // bytes = 7,135,232 bytes (about 6.8 MiB), so this file needs extended index sectors.
  for (int i = 0; i < 8; ++i) {
    auto d = Pattern(1 << 20, 20 + i);
    ASSERT_TRUE(StgWriteStream2(large, "big", "g", "000" + std::to_string(i), d.data(), 1 << 20, false));
    largeWant["big/g/000" + std::to_string(i)] = d;
  }
  for (auto& [lib, want] : {std::pair{small, smallWant}, std::pair{large, largeWant}}) {
    int st = -1;
    std::string out = Shell("/usr/bin/python3 " + Quote(dir / "walk.py") + " " + Quote(lib) + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    std::string expect;
    // Expected lines follow std::map order (byte order of paths), so the script must print streams
    // in that same order.
    for (auto& [path, bytes] : want) expect += Sha1Line(path, bytes, dir.path()) + "\n";
    expect += "issues 0\n";
    EXPECT_EQ(out, expect);
  }
}

TEST(StoreInterop, WeReadWhatGsfWrites) {
  if (!Have("command -v gsf")) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
  ScratchDir dir;
  const std::string src = dir / "src";
  std::filesystem::create_directories(src + "/草地/绿色");
  std::filesystem::create_directories(src + "/Water/Deep");
  const auto tile = Pattern(3131, 1), big = Pattern(9000, 2), tiny = Pattern(5, 3);
  storetest::WriteAll(src + "/草地/绿色/0000", tile);
  storetest::WriteAll(src + "/Water/Deep/0102", big);
  storetest::WriteAll(src + "/Water/flat", tiny);
  const std::string lib = dir / "gsf.til";
  int st = -1;
  // gsf makes 草地 and Water top-level storages, with their subfolders as storages and their files
  // as streams.
  std::string out = Shell("cd " + Quote(src) + " && gsf createole " + Quote(lib) + " 草地 Water 2>&1", &st);
  ASSERT_EQ(st, 0) << out;
  std::vector<uint8_t> buf(10000);
  ASSERT_EQ(StgStreamSize2(lib, "草地", "绿色", "0000"), 3131);
  ASSERT_EQ(StgReadStream2(lib, "草地", "绿色", "0000", buf.data(), 10000), 3131);
  EXPECT_TRUE(std::equal(tile.begin(), tile.end(), buf.begin()));
  // "WATER" and "deep" must find "Water"/"Deep", so name lookup here has to ignore ASCII case.
  ASSERT_EQ(StgReadStream2(lib, "WATER", "deep", "0102", buf.data(), 10000), 9000);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), buf.begin()));
  ASSERT_EQ(StgReadStream(lib, "Water", "flat", buf.data(), 10000), 5);
  EXPECT_TRUE(std::equal(tiny.begin(), tiny.end(), buf.begin()));
  // And it can be changed here and still read there.
  ASSERT_TRUE(StgWriteStream2(lib, "Water", "Deep", "0103", tile.data(), 3131, false));
  std::string cat = Shell("gsf cat " + Quote(lib) + " Water/Deep/0103");
  EXPECT_EQ(std::vector<uint8_t>(cat.begin(), cat.end()), tile);
  cat = Shell("gsf cat " + Quote(lib) + " Water/Deep/0102");
  EXPECT_EQ(std::vector<uint8_t>(cat.begin(), cat.end()), big);
}

// A library gsf wrote, with one entry of its allocation table changed so that the mini
// stream's chain points at itself halfway: the tiles before that point load as written, every
// one after it fails, none loads other bytes, and copying the library fails.
TEST(StoreInterop, AGsfLibraryWithALoopInItsMiniStreamNeverLoadsWrongBytes) {
  if (!Have("command -v gsf")) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
  ScratchDir dir;
  const std::string src = dir / "src";
  std::filesystem::create_directories(src + "/草地/绿色");
  std::vector<std::vector<uint8_t>> tiles;
  for (int t = 0; t < 26; ++t) {
    tiles.push_back(Pattern(3131, static_cast<uint8_t>(t + 1)));
    storetest::WriteAll(src + "/草地/绿色/00" + std::to_string(10 + t), tiles.back());
  }
  const std::string lib = dir / "gsf.til";
  int st = -1;
  std::string out = Shell("cd " + Quote(src) + " && gsf createole " + Quote(lib) + " 草地 2>&1", &st);
  ASSERT_EQ(st, 0) << out;
  storetest::Raw raw(storetest::ReadAll(lib));
  // Directory entry 0 is the root, whose start sector begins the mini stream. Each 3131-byte tile
  // takes 49 mini sectors, so 26 tiles span roughly 160 regular sectors.
  const auto chain = raw.Chain(raw.Start(0));
  // The threshold makes sure the midpoint leaves tiles both before and after the loop.
  ASSERT_GT(chain.size(), 100u);
  const uint32_t loopAt = chain[chain.size() / 2];
  // Making the entry point to its own sector turns the chain into an endless loop at loopAt.
  storetest::Set32(raw.b, raw.FatEntryOffset(loopAt), loopAt);
  storetest::WriteAll(lib, raw.b);
  int loaded = 0, failed = 0;
  // The buffer is 4 bytes larger than a tile and is zeroed before each read, so any extra or stale
  // bytes would show in the comparison.
  std::vector<uint8_t> buf(3135);
  for (int t = 0; t < 26; ++t) {
    const std::string name = "00" + std::to_string(10 + t);
    std::fill(buf.begin(), buf.end(), 0);
    const int32_t got = StgReadStream2(lib, "草地", "绿色", name, buf.data(), 3135);
    // A return of 0 means the read failed, which is expected for tiles past the loop.
    if (got == 0) {
      ++failed;
      continue;
    }
    EXPECT_EQ(got, 3131) << name;
    EXPECT_TRUE(std::equal(tiles[t].begin(), tiles[t].end(), buf.begin())) << name;
    ++loaded;
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
  // Copying walks the whole file, so the loop must make it fail.
  EXPECT_FALSE(StgCopyFile(lib, dir / "copy.til"));
}

}  // namespace
