#include "platform/storage/TableCache.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace storage::table_cache {
namespace {

constexpr size_t kFiles = 4;  // a program uses one library at a time, two while copying

struct Entry {
  Stamp stamp;
  bool trusted;
  std::shared_ptr<Tables> tables;
};

std::mutex lock;
std::vector<Entry> entries;  // the most recently kept last

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The file system's timestamp granularity as far as it shows: the kernel stamps files from its
// coarse clock, and stamps whose nanoseconds end in zeros come from a coarser file system (FAT
// keeps two seconds, others a second or 10 ms).
int64_t Granularity(const Stamp& s) {
  static const int64_t coarse = [] {
    timespec res{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &res) != 0) return int64_t{10000000};
    return std::max<int64_t>(Ns(res), 1);
  }();
  if (s.mtime.tv_nsec == 0 && s.ctime.tv_nsec == 0) return std::max<int64_t>(coarse, 2000000000);
  int64_t step = 1;
  while (step < 1000000000 && s.mtime.tv_nsec % (step * 10) == 0 && s.ctime.tv_nsec % (step * 10) == 0)
    step *= 10;
  return std::max(coarse, step);
}

}  // namespace

bool Trusted(const Stamp& stamp, const timespec& at) {
  const int64_t changed = std::max(Ns(stamp.mtime), Ns(stamp.ctime));
  return Ns(at) - changed > 2 * Granularity(stamp);
}

std::shared_ptr<Tables> Take(const Stamp& stamp, bool* proven) {
  std::lock_guard<std::mutex> guard(lock);
  *proven = false;
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& e) { return e.stamp.SameFile(stamp); });
  if (it == entries.end()) return nullptr;
  std::shared_ptr<Tables> tables;
  if (it->stamp == stamp) {
    tables = std::move(it->tables);
    *proven = it->trusted;
  }
  entries.erase(it);
  return tables;
}

void Keep(const Stamp& stamp, const timespec& at, std::shared_ptr<Tables> tables) {
  std::lock_guard<std::mutex> guard(lock);
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.stamp.SameFile(stamp); }),
                entries.end());
  if (entries.size() >= kFiles) entries.erase(entries.begin());
  entries.push_back({stamp, Trusted(stamp, at), std::move(tables)});
}

}  // namespace storage::table_cache
