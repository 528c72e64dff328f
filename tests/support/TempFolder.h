#pragma once
// Where tests put their files: a fresh folder of their own, made with mkdtemp in the system's
// temporary folder and removed with everything in it at the end, so that concurrent runs never
// share a file. Pictures meant only for looking go to the folder that ORDRAKE_PNG_DIR names, and
// nowhere when it is unset.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "ordrake-test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern + "/";
  }
  ~TempFolder() {
    // Files made read-only by a test must not keep the folder from going.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder with a trailing slash.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The path for a picture to look at, or empty when ORDRAKE_PNG_DIR is not set.
inline std::string LookPath(const std::string& fileName) {
  const char* dir = std::getenv("ORDRAKE_PNG_DIR");
  if (!dir || !*dir) return "";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return (std::filesystem::path(dir) / fileName).string();
}

}  // namespace testsupport
