// make_demo_content FOLDER: writes the demo tile library, levels, pictures, music and help text
// that the game reads from its program folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/demo/DemoContent.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return demo::WriteAll(folder) ? 0 : 1;
}
