#pragma once
// The tables of recently opened files, kept between calls so that an open of an unchanged file
// need not read its header, allocation tables and directory again.
//
// Tables are keyed by the file's identity and its stamp (size, modification and change times
// in nanoseconds). When the file's last change was more than twice the file system's timestamp
// granularity before the stamp was taken, a later change can never carry the same times, so an
// equal stamp at a later open proves the file unchanged. Otherwise (right after a change) the
// open checks the file's change counter, which every commit of this store raises, against the
// tables' (CompoundFile.cpp). Every open still locks the file and checks its stamp first;
// tables in use by an open are out of the cache until it ends.
#include <memory>

#include "platform/storage/FileIo.h"

namespace storage {

struct Tables;

namespace table_cache {

// The kept tables of the file with this stamp, removed from the cache; nullptr when there
// are none or the file has changed. *proven tells whether the stamp alone shows the file
// unchanged.
std::shared_ptr<Tables> Take(const Stamp& stamp, bool* proven);
// Keeps tables that describe the file as it was at `stamp`, taken at real time `at`.
void Keep(const Stamp& stamp, const timespec& at, std::shared_ptr<Tables> tables);
// Whether a stamp taken at `at` would be kept.
bool Trusted(const Stamp& stamp, const timespec& at);

}  // namespace table_cache
}  // namespace storage
