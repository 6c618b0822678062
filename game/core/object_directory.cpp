/*
 * Finds entries by element, id or object address, keeps the address index in step with built
 * objects and brings data blocks in. An entry's location leads to its block directly or through a
 * range of copies in the location table. Synchronous access runs from RegistryBlockFetch through
 * RegistryBlockTake and RegistryBlockSize down to RegistryBlockingRead, which drives the archive
 * reader until RegistryBlockDelivered fills a shared global. Queued requests pass the caller's own
 * callback to the reader and do not wait here. The cursor fields in the directory describe one
 * block at a time, so a second fetch overwrites them.
 */
#include "game/core/object_directory.h"

#include <chrono>
#include <thread>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::core {

using orvix::be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_object_directory{"core.object_directory"};
// Doubles as the arrival signal: RegistryBlockingRead zeroes it and waits until it is filled.
// RegistryBlockFetch also leaves the address of the body it took here, whichever way that body
// came.
bridge::PlacedGuestGlobal<be<uint32_t>> g_last_delivered_block{"core.last_delivered_block"};
// While this is 0, CopyRange counts no words, so multi-copy entries have no usable block.
bridge::PlacedGuestGlobal<be<uint32_t>> g_location_table{"core.location_table"};
// Set when the reader answered the directory's request with no bytes.
bridge::PlacedGuestGlobal<uint8_t> g_block_delivery_failed{"core.block_delivery_failed"};

namespace {

// How long a blocking read waits for the reader before it gives up.
constexpr auto kBlockingReadLimit = std::chrono::seconds(30);

IdRegistry& Dir(uint32_t dir) { return GuestRef<IdRegistry>(dir); }

void WriteOut(uint32_t out, uint32_t value) {
  if (out != 0) GuestRef<be<uint32_t>>(out) = value;
}

// kNoBlock has 0xFF in its top byte, not 0xFE, so it does not pass for a multi-copy location.
bool IsMultiCopy(uint32_t location) { return (location & kMultiCopyTagMask) == kMultiCopyTag; }

// The copies of a multi-copy location in the current location table: the address of the first
// word and their number; false (logged) when the range is not inside the table.
bool CopyRange(uint32_t location, uint32_t* words, uint32_t* count) {
  // The low 19 bits are the index of the first word and the next 5 bits the number of copies:
  // 0xFE100005 means 2 copies, words 5 and 6.
  const uint32_t first = location & kMultiCopyFirstMask;
  const uint32_t n = (location >> kMultiCopyCountShift) & kMultiCopyCountMask;
  const uint32_t table = *g_location_table;
  const uint32_t table_count = table != 0 ? uint32_t(GuestRef<LocationTable>(table).count) : 0;
  // The count is compared first so that table_count - n cannot wrap. With 7 words in the table, 2
  // copies may start at word 5 but not at word 6.
  if (n == 0 || n > table_count || first > table_count - n) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: copies {}..{} lie outside the location table of {} words", first,
                    first + n, table_count);
    return false;
  }
  *words = GuestRef<LocationTable>(table).words + 4 * first;
  *count = n;
  return true;
}

// The location whose block a synchronous access reads: the first copy the reader holds (with
// its address in *held, given held_offset and held_length within the block), else the first copy.
// kNoBlock for an entry without a usable block.
uint32_t SynchronousLocation(uint32_t dir, uint32_t element, uint32_t held_offset, uint32_t held_length,
                             uint32_t* held) {
  *held = 0;
  const IdRegistryEntry* entry = DirectoryEntry(dir, element);
  if (entry == nullptr) return kNoBlock;
  const uint32_t location = entry->location;
  if (!IsMultiCopy(location)) return location;
  uint32_t words = 0, count = 0;
  if (!CopyRange(location, &words, &count)) return kNoBlock;
  const IdRegistry& d = Dir(dir);
  const uint32_t reader = *g_archive_reader;
  for (uint32_t i = 0; i < count && reader != 0; ++i) {
    const uint32_t w = GuestRef<be<uint32_t>>(words + 4 * i);
    // DirectoryBlockFits adds the 4 bytes of the length word itself, so they are taken off here:
    // offset 0 and length 4 test a body of 0 bytes, offset 4 and length s a body of s.
    if (!DirectoryBlockFits(dir, w, held_offset + held_length - 4)) continue;
    const uint32_t a = ArchiveLookupLoaded(reader, d.data_base + w + held_offset, held_length);
    if (a != 0) {
      *held = a;
      return w;
    }
  }
  // No copy is in memory, so the caller has to read this one; it has not been checked against the
  // archive's length yet.
  return GuestRef<be<uint32_t>>(words);
}

// The location a queued read uses: the copy nearest the reader's position.
uint32_t QueuedLocation(uint32_t dir, uint32_t location) {
  if (!IsMultiCopy(location)) return location;
  uint32_t words = 0, count = 0;
  if (!CopyRange(location, &words, &count)) return kNoBlock;
  const uint32_t reader = *g_archive_reader;
  const uint32_t position = reader != 0 ? uint32_t(GuestRef<ArchiveReader>(reader).read_position) : 0;
  return LocationNearest(words, count, position - Dir(dir).data_base);
}

// The address index, or 0 while it has no buckets (before loading, or when they could not be had).
uint32_t AddressIndex(uint32_t dir) {
  return Dir(dir).address_index.buckets != 0 ? dir + uint32_t(offsetof(IdRegistry, address_index)) : 0;
}

}  // namespace

// Assembled byte by byte, so neither the host's byte order nor the alignment of the address
// matters: bytes 78 56 34 12 give 0x12345678.
uint32_t GuestLe32(uint32_t address) {
  const uint8_t* b = &GuestRef<uint8_t>(address);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The tag is not tested here. Callers must do that first, because a plain location would be taken
// apart as if it were a copy range.
uint32_t DirectoryFirstCopy(uint32_t location) {
  uint32_t words = 0, count = 0;
  if (!CopyRange(location, &words, &count)) return kNoBlock;
  return GuestRef<be<uint32_t>>(words);
}

// The pointer goes stale once ObjectDirectoryReadHeader resizes the table or
// ObjectDirectoryFreeTables releases it.
IdRegistryEntry* DirectoryEntry(uint32_t dir, uint32_t element) {
  const IdRegistry& d = Dir(dir);
  if (element >= d.entry_count || d.entries == 0) return nullptr;
  return &GuestRef<IdRegistryEntry>(d.entries + element * sizeof(IdRegistryEntry));
}

int32_t DirectoryFindId(uint32_t dir, uint32_t id) {
  if (Dir(dir).id_index.buckets == 0) return kIdHashNotFound;
  return IdHashFind(dir + offsetof(IdRegistry, id_index), id);
}

int32_t DirectoryFindObject(uint32_t dir, uint32_t object) {
  const uint32_t index = AddressIndex(dir);
  return index != 0 ? IdHashFind(index, object) : kIdHashNotFound;
}

bool DirectoryBlockFits(uint32_t dir, uint32_t location, uint64_t body_length) {
  const IdRegistry& d = Dir(dir);
  if (location == kNoBlock || body_length > kMaxBlockBody) return false;
  // Summed in 64 bits, since the 32-bit parts could wrap to a small end that seems to fit. A data
  // base of 0x1000, location 0x200 and body of 0x100 bytes end at 0x1304.
  const uint64_t end = uint64_t(d.data_base) + location + 4 + body_length;
  return end <= d.archive_length;
}

// Keying of built objects.

uint32_t RegistryEntrySetObject(uint32_t dir, uint32_t element, uint32_t object) {
  IdRegistryEntry* entry = DirectoryEntry(dir, element);
  if (entry == nullptr) return 0;
  const uint32_t old = entry->object;
  if (old == object) return 0;
  const uint32_t index = AddressIndex(dir);
  // The old address is the key of the index record, so the record is removed before the entry
  // takes the new one.
  if (old != 0 && index != 0) IdHashRemove(index, element, old);
  entry->object = object;
  if (object == 0) return 0;
  if (index != 0) IdHashInsert(index, element, object);
  Dir(dir).keyed_count = Dir(dir).keyed_count + 1;
  return 1;
}

uint32_t RegistryReleaseIndex(uint32_t dir, uint32_t element) {
  IdRegistryEntry* entry = DirectoryEntry(dir, element);
  if (entry == nullptr || entry->object == 0) return 0;
  // Removal needs the object's address as the key, so it comes before the field is cleared.
  if (const uint32_t index = AddressIndex(dir); index != 0) IdHashRemove(index, element, entry->object);
  entry->object = 0;
  Dir(dir).keyed_count = Dir(dir).keyed_count - 1;
  return 1;
}

// Despite its name it searches by object address, and it works on the global directory, ignoring
// the one passed in.
uint32_t RegistryReleaseById(uint32_t, uint32_t object) {
  const uint32_t dir = *g_object_directory;
  if (object == 0 || dir == 0) return 0;
  const int32_t e = DirectoryFindObject(dir, object);
  if (e == kIdHashNotFound) return 0;
  return RegistryReleaseIndex(dir, uint32_t(e));
}

// Block access.

uint32_t LocationNearest(uint32_t start, uint32_t count, uint32_t target) {
  uint32_t best = kNoBlock;
  // Distances are measured in units of 256 bytes and reach at most 0xFFFFFF, well below this start
  // value, so the first copy is always accepted. With no copies the result stays kNoBlock.
  int64_t best_distance = 1'000'000'000;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t w = GuestRef<be<uint32_t>>(start + 4 * i);
    const int64_t difference = int64_t(target >> 8) - int64_t(w >> 8);
    const int64_t distance = difference < 0 ? -difference : difference;
    // For a target of 0x1000, copies at 0xE80 and 0x1180 are 2 and 1 units away, so the second
    // wins. On a tie the earlier copy stays.
    if (distance < best_distance) {
      best = w;
      best_distance = distance;
    }
  }
  return best;
}

// Reads the length word in front of the body, from memory when the reader holds it. The answer 0
// covers an empty body as well as a failure.
uint32_t RegistryBlockSize(uint32_t dir, uint32_t element) {
  uint32_t held = 0;
  const uint32_t location = SynchronousLocation(dir, element, 0, 4, &held);
  if (location == kNoBlock) return 0;
  uint32_t size = 0;
  if (held != 0) {
    size = GuestLe32(held);
  } else {
    if (!DirectoryBlockFits(dir, location, 0)) {
      ORVIX_LOG_ERROR(CoreLog(), "Object directory: the block of element {} at {:#x} lies outside the archive", element,
                      location);
      return 0;
    }
    const uint32_t bytes = RegistryBlockingRead(dir, Dir(dir).data_base + location, 4);
    if (bytes == 0) return 0;
    size = GuestLe32(bytes);
  }
  // The first check covered the length word alone; the size just read comes from the archive and
  // needs its own check before anyone reads that many bytes.
  if (!DirectoryBlockFits(dir, location, size)) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the body of element {} ({} bytes at {:#x}) runs past the archive",
                    element, size, location);
    return 0;
  }
  return size;
}

uint32_t RegistryBlockTake(uint32_t dir, uint32_t element, uint32_t length_out) {
  IdRegistry& d = Dir(dir);
  // A handed-in block is taken whatever element is asked for, and once: clearing it sends the next
  // call to the archive.
  if (d.cached_block != 0) {
    WriteOut(length_out, d.cached_block_length);
    const uint32_t block = d.cached_block;
    d.cached_block = 0;
    d.cached_block_length = 0;
    return block;
  }
  const uint32_t size = RegistryBlockSize(dir, element);
  WriteOut(length_out, size);
  if (size == 0) return 0;
  uint32_t held = 0;
  // Looked up again, now for the body behind the length word. A different copy may be chosen this
  // time, hence the repeated bounds check below.
  const uint32_t location = SynchronousLocation(dir, element, 4, size, &held);
  if (held != 0) return held;
  if (!DirectoryBlockFits(dir, location, size)) {
    WriteOut(length_out, 0);
    return 0;
  }
  const uint32_t body = RegistryBlockingRead(dir, d.data_base + location + 4, size);
  if (body == 0) WriteOut(length_out, 0);
  return body;
}

// Both delivery globals are cleared before the request, so an earlier block or failure cannot be
// mistaken for this one's answer. The caller checks the range against the archive beforehand.
uint32_t RegistryBlockingRead(uint32_t dir, uint32_t position, uint32_t length) {
  IdRegistry& d = Dir(dir);
  const uint32_t reader = *g_archive_reader;
  *g_last_delivered_block = 0;
  *g_block_delivery_failed = 0;
  if (reader == 0 || d.callback_index < 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: no archive to read {} bytes at {:#x} from", length, position);
    return 0;
  }
  ArchiveRequest(position, length, 0, uint32_t(d.callback_index));
  // Catches a failure reported during the request itself, before the wait begins.
  if (*g_block_delivery_failed != 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + kBlockingReadLimit;
  while (RegistryBlockArrived() == 0) {
    // The flag is up just while the reader is being driven, and is lowered before any of the exits
    // below.
    d.blocking_read = 1;
    ArchiveReadEntry();
    ArchivePoll();
    d.blocking_read = 0;
    if (RegistryBlockArrived() != 0) break;
    if (*g_block_delivery_failed != 0) return 0;  // the reader has logged why
    if (std::chrono::steady_clock::now() > deadline) {
      ORVIX_LOG_ERROR(CoreLog(), "Object directory: {} bytes at {:#x} did not arrive", length, position);
      return 0;
    }
    std::this_thread::yield();
  }
  return *g_last_delivered_block;
}

uint32_t RegistryBlockArrived() { return *g_last_delivered_block != 0 ? 1 : 0; }

// The callback behind callback_index. An address of 0 means failure and raises the separate flag,
// which lets the waiting loop tell a failed read from one still under way.
void RegistryBlockDelivered(uint32_t bytes, uint32_t, uint32_t, uint32_t) {
  *g_last_delivered_block = bytes;
  if (bytes == 0) *g_block_delivery_failed = 1;
}
TARN_GUEST_FUNCTION(RegistryBlockDelivered);

// Splits a body into a count word, that many table words and the payload, whose address it
// returns. length_out must be a real address, as the length is read back from it.
uint32_t RegistryBlockFetch(uint32_t dir, uint32_t element, uint32_t length_out) {
  const uint32_t b = RegistryBlockTake(dir, element, length_out);
  if (b == 0) return 0;
  IdRegistry& d = Dir(dir);
  const uint32_t length = GuestRef<be<uint32_t>>(length_out);
  const uint32_t w = length >= 4 ? GuestLe32(b) & kBlockWordCountMask : 0;
  // The length test comes first so that length - 4 cannot wrap. Bounding the count also keeps 4 *
  // w inside the body.
  if (length < 4 || w > (length - 4) / 4) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: element {} claims {} table words in a body of {} bytes", element, w,
                    length);
    WriteOut(length_out, 0);
    return 0;
  }
  *g_last_delivered_block = b;
  // The reported length includes the table words, while block_remainder leaves them out: a body of
  // 100 bytes with 3 table words reports 96, has its payload at b + 16 and a remainder of 84.
  WriteOut(length_out, length - 4);
  d.word_table = b + 4;
  d.block_cursor = b + 4 + 4 * w;
  d.payload_start = b + 4 + 4 * w;
  d.block_remainder = length - 4 - 4 * w;
  return b + 4 + 4 * w;
}

uint32_t LocationTableNew() {
  HeapLockScope lock;
  return HeapNew(sizeof(LocationTable));
}

// Builds a table from the block and returns it without storing it in g_location_table. Unless a
// table is already in place there, the element needs a plain location, since copies are resolved
// through that table.
uint32_t LocationTableLoad(uint32_t element) {
  const uint32_t dir = *g_object_directory;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  if (RegistryBlockFetch(dir, element, length.address()) == 0 || *length == 0) return 0;
  IdRegistry& d = Dir(dir);
  const uint32_t remainder = d.block_remainder;
  if (remainder < 4) return 0;
  const uint32_t count = GuestLe32(d.block_cursor);
  // Bounded before 4 * count is computed: a remainder of 20 bytes allows at most 4 words after the
  // count.
  if (count > (remainder - 4) / 4) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the location table claims {} words in {} bytes", count, remainder);
    return 0;
  }
  d.block_cursor = d.block_cursor + 4;
  const uint32_t table = LocationTableNew();
  if (table == 0) return 0;
  uint32_t words = 0;
  if (count != 0) {
    words = NewLocked(4 * count);
    if (words == 0) {
      // The half-built table is given back, as the caller sees just 0 and could not free it.
      HeapLockScope lock;
      HeapFree(table);
      return 0;
    }
  }
  GuestRef<LocationTable>(table) = {count, words};
  for (uint32_t i = 0; i < count; ++i) {
    // Turns the archive's little-endian word into the big-endian form that the copy lookups read.
    GuestRef<be<uint32_t>>(words + 4 * i) = GuestLe32(d.block_cursor);
    d.block_cursor = d.block_cursor + 4;
  }
  return table;
}
TARN_GUEST_FUNCTION(LocationTableLoad);

// Read requests.

uint32_t RegistryRequestHeader(uint32_t dir, uint32_t element, uint32_t user, uint32_t callback) {
  const IdRegistryEntry* entry = DirectoryEntry(dir, element);
  if (entry == nullptr || entry->location == kNoBlock || *g_archive_reader == 0) return 0;
  const uint32_t location = QueuedLocation(dir, entry->location);
  if (!DirectoryBlockFits(dir, location, 0)) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the block of element {} at {:#x} lies outside the archive", element,
                    location);
    return 0;
  }
  ArchiveRequest(Dir(dir).data_base + location, 4, user, callback);
  return 1;
}

uint32_t RegistryRequestBody(uint32_t dir, uint32_t element, uint32_t length, uint32_t user, uint32_t callback) {
  const IdRegistryEntry* entry = DirectoryEntry(dir, element);
  if (entry == nullptr || *g_archive_reader == 0) return 0;
  const uint32_t location = QueuedLocation(dir, entry->location);
  if (!DirectoryBlockFits(dir, location, length)) {
    ORVIX_LOG_ERROR(CoreLog(), "Object directory: the body of element {} ({} bytes at {:#x}) runs past the archive",
                    element, length, location);
    return 0;
  }
  // The read starts at the length word, so the delivered bytes are that word followed by the body,
  // length + 4 in total.
  ArchiveRequest(Dir(dir).data_base + location, length + 4, user, callback);
  return 1;
}

}  // namespace tarn::core
