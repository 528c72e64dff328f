// add_missing_files FROM TO NAME...: copies each named file from FROM into TO unless the
// programs would already find a file of that name in TO (see AddMissing.h). Says what it added
// and ends with a failure when a file could not be put in place.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/demo/AddMissing.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FROM TO NAME...\n", argv[0]);
    return 2;
  }
  const std::string to = argv[2];
  const demo::AddResult r = demo::AddMissingFiles(argv[1], to, std::vector<std::string>(argv + 3, argv + argc));
  const char* slash = !to.empty() && to.back() == '/' ? "" : "/";
  for (const std::string& name : r.added) std::printf("Demo file added: %s%s%s\n", to.c_str(), slash, name.c_str());
  for (const std::string& what : r.failed)
    std::fprintf(stderr, "Demo file not added to %s: %s\n", to.c_str(), what.c_str());
  return r.failed.empty() ? 0 : 1;
}
