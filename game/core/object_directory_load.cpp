// Filling the object directory from the archive's header and index at start-up, the synchronous
// block read of the scratch buffer, and the release of the directory's tables.
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

namespace tarn::core {

using orvix::be;
using namespace orvix::console;

namespace {

constexpr int32_t kSeekFromStart = 0;
// The address index is sized for at most this many elements, however many entries there are.
constexpr uint32_t kAddressIndexElementLimit = 0x10000;

IdRegistry& Dir(uint32_t dir) { return GuestRef<IdRegistry>(dir); }

uint16_t Le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t Le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

void FreeLocked(uint32_t block) {
  HeapLockScope lock;
  HeapFree(block);
}

// Whether count bytes at offset of the start-up descriptor came into buffer.
bool ReadAt(const IdRegistry& d, uint32_t offset, uint32_t buffer, uint32_t count) {
  if (GuestSeek(d.startup_descriptor, int32_t(offset), kSeekFromStart) != int32_t(offset)) return false;
  return GuestRead(d.startup_descriptor, buffer, count) == int32_t(count);
}

// Back to the empty directory of the start-up, after a load that failed half-way.
void DirectoryClear(uint32_t dir) {
  IdRegistry& d = Dir(dir);
  if (d.entries != 0) FreeLocked(d.entries);
  // Address and count go to zero together, so DirectoryEntry answers nullptr for whatever element
  // is asked for.
  d.entries = 0;
  d.entry_count = 0;
}

}  // namespace

ArchiveLayout ArchiveLayoutOf(const ArchiveHeader& header) {
  ArchiveLayout layout;
  layout.entry_count = Le32(header.entry_count);
  const bool short_form = (header.flags & kShortIndexFlag) != 0;
  layout.record_size = short_form ? kShortIndexRecordSize : kLongIndexRecordSize;
  // Computed in 64 bits because a damaged count could overflow 32. A short index of 1000 entries
  // puts the data at 128 + 10000 = 10128; a long one with 2 extra records at 128 + 96000 + 128 =
  // 96256.
  layout.data_base = kArchiveHeaderSize + uint64_t(layout.record_size) * layout.entry_count;
  if (!short_form) layout.data_base += uint64_t(kLongExtraRecordSize) * Le16(header.extra_records);
  return layout;
}

std::string ArchiveLayoutProblem(const ArchiveLayout& layout, uint64_t length) {
  if (length < kArchiveHeaderSize) return "it is shorter than its " + std::to_string(kArchiveHeaderSize) + "-byte header";
  if (layout.entry_count > kIdHashElementMask + 1) {
    return "its header claims " + std::to_string(layout.entry_count) + " resources, more than a directory holds";
  }
  // An index that ends exactly at the end of the archive passes; such an archive has no data
  // blocks.
  if (layout.data_base > length) {
    return "its header claims " + std::to_string(layout.entry_count) + " resources, whose index runs past its end (" +
           std::to_string(length) + " bytes)";
  }
  return {};
}

// archive_length must be set beforehand, because the layout is judged against it. The third
// argument is ignored.
bool ObjectDirectoryReadHeader(uint32_t dir, uint32_t flags_out, uint32_t) {
  IdRegistry& d = Dir(dir);
  bridge::GuestStackFrame frame;
  auto header = frame.Local<ArchiveHeader>();
  if (!ReadAt(d, 0, header.address(), kArchiveHeaderSize)) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the archive's header cannot be read");
    return false;
  }
  const ArchiveLayout layout = ArchiveLayoutOf(*header);
  const std::string problem = ArchiveLayoutProblem(layout, d.archive_length);
  if (!problem.empty()) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the archive is damaged: {}", problem);
    return false;
  }
  const uint32_t n = layout.entry_count;
  d.header_half_word = Le16(header->half_word);
  if (n != d.entry_count) {
    const uint32_t entries = d.entries != 0 ? HeapReallocLocked(d.entries, 16 * n) : NewLocked(16 * n);
    // With no entries an address of 0 is a valid result, not a lack of memory.
    if (entries == 0 && n != 0) {
      ORVIX_LOG_ERROR(CoreLog(), "Object directory: no memory for {} entries", n);
      return false;
    }
    d.entries = entries;
    d.entry_count = n;
  }
  d.directory_position = kArchiveHeaderSize;
  // The narrowing loses nothing: the layout check has shown the data base to be no larger than the
  // 32-bit archive length.
  d.data_base = uint32_t(layout.data_base);
  if (flags_out != 0) GuestRef<uint8_t>(flags_out) = header->flags;
  return true;
}

bool ObjectDirectoryLoad() {
  const uint32_t dir = *g_object_directory;
  if (dir == 0) return false;
  IdRegistry& d = Dir(dir);
  const int32_t length = GuestFilelength(d.startup_descriptor);
  // A failed length query becomes 0, which the header check then rejects as shorter than a header.
  d.archive_length = length > 0 ? uint32_t(length) : 0;
  bridge::GuestStackFrame frame;
  auto flags = frame.Local<uint8_t>();
  if (!ObjectDirectoryReadHeader(dir, flags.address(), 0)) return false;
  const uint32_t record_size = (*flags & kShortIndexFlag) != 0 ? kShortIndexRecordSize : kLongIndexRecordSize;
  const uint32_t n = d.entry_count;
  if (n != 0) {
    // The product fits 32 bits, since the header check has placed the whole index inside the
    // archive. The buffer is temporary and is freed on both the failure and the success path.
    const uint32_t buffer = NewLocked(record_size * n);
    if (buffer == 0 || !ReadAt(d, d.directory_position, buffer, record_size * n)) {
      ORVIX_LOG_ERROR(CoreLog(), "Object directory: the index of {} resources cannot be {}", n,
                      buffer == 0 ? "held" : "read");
      if (buffer != 0) FreeLocked(buffer);
      DirectoryClear(dir);
      return false;
    }
    const bool short_form = record_size == kShortIndexRecordSize;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t at = buffer + record_size * i;
      uint32_t location = 0, id = 0;
      uint16_t type = 0;
      if (short_form) {
        const ArchiveIndexEntryShort& r = GuestRef<ArchiveIndexEntryShort>(at);
        location = Le32(r.location), id = Le32(r.id), type = Le16(r.type);
      } else {
        const ArchiveIndexEntryLong& r = GuestRef<ArchiveIndexEntryLong>(at);
        location = Le32(r.location), id = Le32(r.id);
        // The marker exists in long records alone; a short record's type is taken as it stands.
        type = r.redirect_marker == 0 ? kRedirectType : Le16(r.type);
      }
      // The object starts at 0 because nothing is built yet, so these entries add nothing to the
      // address index at first.
      GuestRef<IdRegistryEntry>(d.entries + 16 * i) = {location, type, 0, id, 0};
    }
    FreeLocked(buffer);
  }
  ObjectDirectoryBuildIndexes(dir);
  return true;
}

// The entries must be filled in first, as the loop below takes its keys from them.
void ObjectDirectoryBuildIndexes(uint32_t dir) {
  IdRegistry& d = Dir(dir);
  const uint32_t n = d.entry_count;
  IdHashInit(dir + offsetof(IdRegistry, id_index), d.entries, n, 16, kEntryIdOffset);
  // Doubles from 1 to the first power of two not below n, stopping at 0x10000: 1000 entries give
  // 1024, 100000 give 65536, and none give 0.
  uint32_t c = n == 0 ? 0 : 1;
  while (c != 0 && c < n && c < kAddressIndexElementLimit) c <<= 1;
  IdHashInit(dir + offsetof(IdRegistry, address_index), d.entries, c, 16, kEntryObjectOffset);
  // An index that got no buckets is skipped rather than treated as a failure; lookups through it
  // then report not found.
  const bool by_id = d.id_index.buckets != 0;
  const bool by_address = d.address_index.buckets != 0;
  for (uint32_t i = 0; i < n; ++i) {
    const IdRegistryEntry& e = GuestRef<IdRegistryEntry>(d.entries + 16 * i);
    if (by_id && e.id != 0) IdHashInsert(dir + offsetof(IdRegistry, id_index), i, e.id);
    if (by_address && e.object != 0) IdHashInsert(dir + offsetof(IdRegistry, address_index), i, e.object);
  }
}

// Reads a body straight through the start-up descriptor, without the archive reader. The result
// lies in the shared scratch buffer and lasts until the next call; it begins with the table count
// word, unlike the payload address from RegistryBlockFetch. size_out must be a real address.
uint32_t ObjectDirectoryReadBlock(uint32_t dir, uint32_t element, uint32_t size_out) {
  IdRegistry& d = Dir(dir);
  // Shared failure exit: it also zeroes the first scratch word, so a count left from an earlier
  // block does not remain there.
  auto none = [&] {
    GuestRef<be<uint32_t>>(size_out) = 0;
    if (d.scratch != 0) GuestRef<be<uint32_t>>(d.scratch) = 0;
    return 0u;
  };
  const IdRegistryEntry* entry = DirectoryEntry(dir, element);
  if (entry == nullptr) return none();
  uint32_t location = entry->location;
  if ((location & kMultiCopyTagMask) == kMultiCopyTag) location = DirectoryFirstCopy(location);
  // Also turns away kNoBlock, whether it came from the entry or from a failed copy lookup.
  if (!DirectoryBlockFits(dir, location, 0)) return none();
  bridge::GuestStackFrame frame;
  auto word = frame.Local<be<uint32_t>>();
  if (!ReadAt(d, d.data_base + location, word.address(), 4)) return none();
  const uint32_t s = GuestLe32(word.address());
  if (s == 0) return none();
  // A body needs at least 4 bytes, since its first word is read as the table count below.
  if (!DirectoryBlockFits(dir, location, s) || s < 4) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the body of element {} ({} bytes at {:#x}) runs past the archive",
                    element, s, location);
    return none();
  }
  if (d.scratch_capacity < s) {
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // old buffer and its capacity valid. The old contents need no copying, as the read below
    // replaces them.
    const uint32_t scratch = NewLocked(s);
    if (scratch == 0) {
      ORVIX_LOG_ERROR(CoreLog(), "Object directory: no memory for a block of {} bytes", s);
      return none();
    }
    if (d.scratch != 0) HeapFreeLocked(d.scratch);
    d.scratch = scratch;
    d.scratch_capacity = s;
  }
  // No seek is needed: reading the length word left the descriptor at the start of the body.
  if (GuestRead(d.startup_descriptor, d.scratch, s) != int32_t(s)) return none();
  const uint32_t w = GuestLe32(d.scratch) & kBlockWordCountMask;
  // Keeps s - 4 * w from wrapping below zero.
  if (w > s / 4) return none();
  d.block_cursor = d.scratch;
  GuestRef<be<uint32_t>>(size_out) = s;
  d.block_remainder = s - 4 * w;
  return d.scratch;
}

void ObjectDirectoryFreeTables(uint32_t dir) {
  IdRegistry& d = Dir(dir);
  if (d.entry_count != 0) {
    FreeLocked(d.entries);
    d.entries = 0;
    d.entry_count = 0;
  }
  if (d.scratch != 0) FreeLocked(d.scratch);
  d.scratch = 0;
  for (IdHashIndex* index : {&d.address_index, &d.id_index}) {
    if (index->buckets == 0) continue;
    // Buckets must go back to the allocator they came from, and this field tells which one that
    // is.
    if (index->external_buckets != 0) {
      GuestFree(index->buckets);
    } else {
      HeapFreeLocked(index->buckets);
    }
    // Lookups test this field first, so after the release they answer not found instead of reading
    // freed memory.
    index->buckets = 0;
  }
}

}  // namespace tarn::core
