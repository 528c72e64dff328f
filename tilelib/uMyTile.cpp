// Tiles, picture groups and the library globals.
#include "tilelib/uMyTile.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/text/Text.h"
#include "tilelib/uMySTG.h"
#include "tilelib/utPublic.h"

std::unique_ptr<TTiles> Tiles;
TRect TileRect;
uint32_t TransColor = 0;
int TileX[33];
int TileY[25];
std::string TileLibFile;
std::string AppPath;
std::string MapFile;

namespace {

constexpr const char* kPathSeparator = "\\";

// The default beep: a terminal bell on stderr when stderr is a terminal that can take it at
// once, at most one per quarter second. It never blocks and never queues: beeps that come
// faster are dropped.
void TerminalBell() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last{};
  static bool rung = false;
  const Clock::time_point now = Clock::now();
  if (rung && now - last < std::chrono::milliseconds(250)) return;
  rung = true;
  last = now;
  if (isatty(STDERR_FILENO) != 1) return;
  pollfd out{STDERR_FILENO, POLLOUT, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {  // a stopped terminal is skipped
    const ssize_t ignored = write(STDERR_FILENO, "\a", 1);
    (void)ignored;
  }
}

std::function<void()>& BeepFunction() {
  static std::function<void()> beep = TerminalBell;
  return beep;
}

// The three names of a library path: category, group, stream (the stream empty for a
// two-part path); parts past the third are ignored.
struct PathParts {
  std::string p1, p2, p3;
};

PathParts SplitPath(const std::string& path) {
  return {GetToken(path, kPathSeparator, 1), GetToken(path, kPathSeparator, 2),
          GetToken(path, kPathSeparator, 3)};
}

// A tile that SaveToLibrary refuses before the library is touched: no path, or a name the
// store does not take.
bool Refused(const TTile& tile) {
  if (tile.Path.empty()) return true;
  const PathParts parts = SplitPath(tile.Path);
  const bool twoDeep = !parts.p3.empty();
  return !StgValidName(parts.p1) || !StgValidName(parts.p2) || (twoDeep && !StgValidName(parts.p3));
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A fixed name in the program folder: the file found for it, else the name as given (the file
// is made there when it is first written).
std::string FixedPath(const std::string& folder, const std::string& name) {
  const std::string found = FindFileIgnoringCase(folder + name);
  return found.empty() ? folder + name : found;
}

}  // namespace

TTile::TTile() : Bitmap(image::Dib::Create(32, 32)), TransparentColor(TransColor) {}

std::vector<uint8_t> TTile::Record() const {
  std::vector<uint8_t> record = Bitmap.Write();
  record.push_back(Attributes);
  const uint32_t life = uint32_t(Life);
  for (int i = 0; i < 4; ++i) record.push_back(uint8_t(life >> (8 * i)));
  return record;
}

bool TTile::LoadFromLibrary() {
  if (Path.empty()) return false;
  const PathParts parts = SplitPath(Path);
  const bool twoDeep = !parts.p3.empty();

  const int32_t size = twoDeep ? StgStreamSize2(TileLibFile, parts.p1, parts.p2, parts.p3)
                               : StgStreamSize(TileLibFile, parts.p1, parts.p2);
  if (size <= 0 || size > INT32_MAX - 4) {
    uMyTile::Beep();
    return false;
  }
  std::vector<uint8_t> buffer(size_t(size) + 4);
  const int32_t capacity = int32_t(buffer.size());
  const int32_t read =
      twoDeep ? StgReadStream2(TileLibFile, parts.p1, parts.p2, parts.p3, buffer.data(), capacity)
              : StgReadStream(TileLibFile, parts.p1, parts.p2, buffer.data(), capacity);
  if (read <= 0) {
    uMyTile::Beep();
    return false;
  }
  const size_t length = std::min(size_t(read), buffer.size());

  // Decode into a temporary: a stream without a readable bitmap throws and leaves the tile as
  // it was, attributes and life included.
  size_t at = 0;
  image::Dib picture = image::ReadDib(buffer.data(), length, &at);
  Bitmap = std::move(picture);

  // The attribute byte and the life follow the bitmap; bytes missing at the end of the record
  // keep the old value (a life cut short replaces its low-order bytes only).
  if (at < length) Attributes = buffer[at++];
  uint32_t life = uint32_t(Life);
  for (int i = 0; i < 4 && at < length; ++i, ++at)
    life = (life & ~(0xFFu << (8 * i))) | (uint32_t(buffer[at]) << (8 * i));
  Life = int32_t(life);
  return true;
}

bool TTile::SaveToLibrary(bool NewGroup) {
  if (Path.empty()) {
    uMyTile::Beep();
    return false;
  }
  const std::vector<uint8_t> record = Record();
  bool ok = false;
  if (record.size() <= size_t(INT32_MAX)) {
    const PathParts parts = SplitPath(Path);
    const int32_t size = int32_t(record.size());
    ok = !parts.p3.empty() ? StgWriteStream2(TileLibFile, parts.p1, parts.p2, parts.p3,
                                             record.data(), size, NewGroup)
                           : StgWriteStream(TileLibFile, parts.p1, parts.p2, record.data(), size,
                                            NewGroup);
  }
  if (!ok) uMyTile::Beep();
  return ok;
}

void TTiles::Clear() {
  Items.clear();
  Rows = 0;
  Cols = 0;
}

void TTiles::Add() { Items.push_back(std::make_unique<TTile>()); }

bool TTiles::LoadAll() {
  for (auto& tile : Items) {
    if (!tile->LoadFromLibrary()) {
      uMyTile::Beep();
      return false;
    }
  }
  return true;
}

// The group is one change: written whole or, when any tile fails, not at all (nothing is
// written, not even a new library file for a tile that would be refused).
bool TTiles::SaveAll() {
  if (Items.empty()) return false;
  for (const auto& tile : Items) {
    if (Refused(*tile)) {
      uMyTile::Beep();  // the tile's
      uMyTile::Beep();  // the group's
      return false;
    }
  }
  StgWriteScope group(TileLibFile);
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i]->SaveToLibrary(i == 0)) {
      uMyTile::Beep();
      return false;
    }
  }
  if (!group.Commit()) {
    uMyTile::Beep();  // the write of the tiles failed
    uMyTile::Beep();
    return false;
  }
  return true;
}

TTile* TTiles::GetTile(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[size_t(Index)].get();
}

namespace uMyTile {

void Init(const std::string& programFolder) {
  TileRect = TRect{0, 0, 32, 32};
  TransColor = 0;
  for (int i = 0; i <= 32; ++i) TileX[i] = 32 * i;
  for (int i = 0; i <= 24; ++i) TileY[i] = 32 * i;
  AppPath = programFolder.empty() ? ProgramFolder() : programFolder;
  if (AppPath.empty() || AppPath.back() != '/') AppPath += '/';
  MapFile = FixedPath(AppPath, "MAP001.MAP");
  TileLibFile = FixedPath(AppPath, "图库.TIL");
}

void Done() {
  MapFile.clear();
  AppPath.clear();
  TileLibFile.clear();
}

void SetBeep(std::function<void()> beep) {
  BeepFunction() = beep ? std::move(beep) : std::function<void()>(TerminalBell);
}

void Beep() { BeepFunction()(); }

}  // namespace uMyTile

std::string FindFileIgnoringCase(const std::string& path) {
  if (IsRegularFile(path)) return path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string wanted = text::AsciiUpper(slash == std::string::npos ? path : path.substr(slash + 1));
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (text::AsciiUpper(candidate) == wanted && (found.empty() || candidate < found) &&
        IsRegularFile(folder + candidate))
      found = candidate;
  }
  closedir(dir);
  return found.empty() ? std::string() : folder + found;
}

std::string ProgramFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || size_t(n) >= buffer.size()) return "./";
  buffer.resize(size_t(n));
  const size_t slash = buffer.rfind('/');
  return slash == std::string::npos ? std::string("./") : buffer.substr(0, slash + 1);
}
