// Demo files reach a program folder only where the programs would find no file of that name:
// the exact name first, then the name with ASCII letters in another case, as the game looks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tilelib/FixedNames.h"
#include "tools/demo/AddMissing.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class AddMissing : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_ = root_ / "demo/";
    bin_ = root_ / "bin/";
    fs::create_directories(demo_);
    for (const std::string& name : kDemo) Write(demo_ + name, "demo " + name);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Names InBin() const {
    Names names;
    for (const auto& e : fs::directory_iterator(bin_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const Names kDemo = {"MAP001.map", "MAP002.map", "图库.TIL", "背景音乐.wav"};
  testsupport::TempFolder root_{"ordrake-add-missing"};
  std::string demo_, bin_;
};

// What the user keeps under a name the game would read, in any letter case, stays the file the
// game reads; only names the game would not find get the demo's file.
TEST_F(AddMissing, KeepsEveryFileTheGameWouldFind) {
  struct Case {
    const char* what;
    Names users;       // files the user keeps in the program folder
    Names added;       // demo names that must be copied in
  };
  const std::vector<Case> cases = {
      {"empty folder", {}, {"MAP001.map", "MAP002.map", "图库.TIL", "背景音乐.wav"}},
      {"exact names", {"MAP001.map", "图库.TIL"}, {"MAP002.map", "背景音乐.wav"}},
      {"other letter case", {"map001.MAP", "图库.til", "背景音乐.WAV"}, {"MAP002.map"}},
      {"a level renamed in place", {"Map002.Map"}, {"MAP001.map", "图库.TIL", "背景音乐.wav"}},
      // Case is folded for ASCII letters only: another way of writing the Chinese name is
      // another name, as it is for the game.
      {"other characters", {"圖庫.TIL"}, {"MAP001.map", "MAP002.map", "图库.TIL", "背景音乐.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    for (const std::string& name : c.users) Write(bin_ + name, "the user's " + name);
    const demo::AddResult r = demo::AddMissingFiles(demo_, bin_, kDemo);
    EXPECT_EQ(r.added, c.added);
    EXPECT_TRUE(r.failed.empty());
    for (const std::string& name : c.users) EXPECT_EQ(Read(bin_ + name), "the user's " + name);
    for (const std::string& name : c.added) EXPECT_EQ(Read(bin_ + name), "demo " + name);
    // Every demo name now leads the game to exactly the file it found before, or the demo's.
    Names expected = c.users;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(InBin(), expected);
    for (const std::string& name : kDemo) {
      const std::string found = FindFileIgnoringCase(bin_ + name);
      ASSERT_FALSE(found.empty()) << name;
      const bool users = std::find(c.users.begin(), c.users.end(),
                                   fs::path(found).filename().string()) != c.users.end();
      EXPECT_EQ(Read(found), (users ? "the user's " : "demo ") + fs::path(found).filename().string());
    }
    // A second run finds everything in place.
    EXPECT_TRUE(demo::AddMissingFiles(demo_, bin_, kDemo).added.empty());
  }
}

// A folder under a demo name is not a file the game reads: under another case it does not count,
// under the exact name it blocks the copy, which is reported, and the other files still come.
TEST_F(AddMissing, FoldersAreNotFilesAndBlockedCopiesAreReported) {
  fs::create_directories(bin_ + "map001.MAP");
  fs::create_directories(bin_ + "MAP002.map");
  fs::create_symlink(bin_ + "nowhere", bin_ + "图库.TIL");
  const demo::AddResult r = demo::AddMissingFiles(demo_, bin_, kDemo);
  EXPECT_EQ(r.added, (Names{"MAP001.map", "背景音乐.wav"}));
  ASSERT_EQ(r.failed.size(), 2u);
  EXPECT_EQ(r.failed[0].rfind("MAP002.map: ", 0), 0u) << r.failed[0];
  EXPECT_EQ(r.failed[1].rfind("图库.TIL: ", 0), 0u) << r.failed[1];
  EXPECT_TRUE(fs::is_directory(bin_ + "MAP002.map"));
  EXPECT_TRUE(fs::is_symlink(bin_ + "图库.TIL"));
  EXPECT_EQ(Read(bin_ + "MAP001.map"), "demo MAP001.map");
  EXPECT_EQ(InBin(), (Names{"MAP001.map", "MAP002.map", "map001.MAP", "图库.TIL", "背景音乐.wav"}));
}

// A demo file that cannot be read leaves nothing behind, not even a part of a copy, that a later
// run would take for the user's own file.
TEST_F(AddMissing, AFailedCopyLeavesNothingBehind) {
  const demo::AddResult r = demo::AddMissingFiles(demo_, bin_, {"MAP009.map", "MAP001.map"});
  EXPECT_EQ(r.added, Names{"MAP001.map"});
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].rfind("MAP009.map: ", 0), 0u);
  EXPECT_EQ(InBin(), Names{"MAP001.map"});
}

// The program the build runs: says what it added, keeps the user's file in another case, and
// fails the build when a file could not be put in place.
TEST_F(AddMissing, TheBuildsToolSaysWhatItAddedAndFailsWhenBlocked) {
  fs::create_directories(bin_);
  Write(bin_ + "map001.MAP", "mine");
  const auto run = [&](std::string* out) {
    std::string cmd = std::string("'") + ADD_MISSING_FILES + "' '" + demo_ + "' '" + bin_ + "' MAP001.map MAP002.map 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    out->clear();
    while (size_t n = fread(buf, 1, sizeof buf, p)) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(run(&out), 0);
  EXPECT_EQ(out, "Demo file added: " + bin_ + "MAP002.map\n");
  EXPECT_EQ(Read(bin_ + "map001.MAP"), "mine");
  EXPECT_FALSE(fs::exists(bin_ + "MAP001.map"));
  fs::remove(bin_ + "map001.MAP");
  fs::create_directories(bin_ + "MAP001.map");
  EXPECT_EQ(run(&out), 1);
  EXPECT_NE(out.find("Demo file not added to " + bin_ + ": MAP001.map: "), std::string::npos) << out;
}

}  // namespace
