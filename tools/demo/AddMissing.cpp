/*
 * Copies the named files from one folder into another only where the target has no file of that
 * name in any letter case, sorting each name into kept, added or failed. Each copy is written
 * under a temporary name and then renamed, so a cut-short copy never sits under the real name.
 */
#include "tools/demo/AddMissing.h"

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "tilelib/FixedNames.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Copies source to target through a temporary name in the target's folder; an error text, or
// empty when the file is in place.
std::string CopyInto(const std::string& source, const std::string& target) {
  std::error_code ec;
  // This is reached only when no regular file matched, so whatever is still at the name, even a
  // dangling link, blocks the copy.
  if (fs::exists(fs::symlink_status(target, ec)))
    return "something that is not a file is in the way";
  // The process id keeps the temporary names of runs in parallel apart.
  const std::string partial = target + ".partial-" + std::to_string(getpid());
  fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return ec.message();
  }
  return "";
}

}  // namespace

AddResult AddMissingFiles(const std::string& from, const std::string& to,
                          const std::vector<std::string>& names) {
  AddResult result;
  const std::string source = WithSlash(from), target = WithSlash(to);
  std::error_code ec;
  // A failure here is not reported itself; each copy then fails and lists its own error.
  fs::create_directories(target, ec);
  for (const std::string& name : names) {
    if (!FindFileIgnoringCase(target + name).empty()) {
      result.kept.push_back(name);
      continue;
    }
    const std::string error = CopyInto(source + name, target + name);
    if (error.empty())
      result.added.push_back(name);
    else
      result.failed.push_back(name + ": " + error);
  }
  return result;
}

}  // namespace demo
