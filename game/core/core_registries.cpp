/*
 * Each record is allocated under the heap lock, and its starting values are written only when the
 * heap returned an address. The archive reader comes first, then the resource registry, the object
 * directory and the location table. The registry holds the directory's address, so that link is
 * written once both exist.
 */
#include "game/core/core_registries.h"

#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"

namespace tarn::core {

namespace {

// The lock covers the allocation alone; callers fill the new record after it has been released.
uint32_t NewUnderLock(uint32_t size) {
  HeapLockScope lock;
  return HeapNew(size);
}

void ArchiveReaderCreate() {
  const uint32_t r = NewUnderLock(sizeof(ArchiveReader));
  *g_archive_reader = r;
  if (r == 0) return;
  ArchiveReader& reader = GuestRef<ArchiveReader>(r);
  for (ArchiveSlot& slot : reader.slots) {
    slot.file_handle = 0;
    slot.state = kArchiveSlotEmpty;
    slot.lock = 0;
  }
  PagePoolInit(r + offsetof(ArchiveReader, page_pool));
  ArchiveReaderInit(r);
  reader.file_handle = 0;
}

void ObjectDirectoryCreate() {
  const uint32_t d = NewUnderLock(sizeof(IdRegistry));
  *g_object_directory = d;
  if (d == 0) return;
  IdRegistry& dir = GuestRef<IdRegistry>(d);
  dir.startup_descriptor = -1;
  dir.directory_position = 0;
  dir.archive_length = 0;
  dir.entry_count = 0;
  dir.entries = 0;
  dir.block_remainder = 0;
  dir.scratch = NewUnderLock(kDirectoryScratchCapacity);
  // The capacity follows the allocation: without a scratch block it stays 0, so it does not
  // promise storage that is not there.
  dir.scratch_capacity = dir.scratch != 0 ? kDirectoryScratchCapacity : 0;
  dir.block_cursor = 0;
  dir.word_table = 0;
  dir.id_index.bucket_count = 0;
  dir.id_index.buckets = 0;
  dir.address_index.bucket_count = 0;
  dir.address_index.buckets = 0;
  dir.keyed_count = 0;
  dir.file_handle = orvix::console::kInvalidHandleValue;
  dir.callback_index = -1;
  dir.blocking_read = 0;
  dir.cached_block = 0;
  dir.cached_block_length = 0;
}

}  // namespace

void CoreRegistriesCreate() {
  ArchiveReaderCreate();
  const uint32_t g = NewUnderLock(sizeof(ResourceRegistry));
  if (g != 0) ResourceRegistryInit(g);
  *g_resource_registry = g;
  ObjectDirectoryCreate();
  const uint32_t t = NewUnderLock(sizeof(LocationTable));
  if (t != 0) GuestRef<LocationTable>(t) = {0, 0};
  *g_location_table = t;
  // Read back from the global slot, which is 0 when the directory could not be allocated.
  if (g != 0) GuestRef<ResourceRegistry>(g).directory = *g_object_directory;
}

}  // namespace tarn::core
