/*
 * Turns one fuzz input into a selector, an id list and a payload, builds an archive around them,
 * and drives one of two loaders inside a new guest environment. WorldRecordsInputRun registers the
 * resource handlers before SnapshotRun or ObjectSetRun, since both obtain their objects through
 * Acquire, which makes the registry run them. On the snapshot path the load handlers return zeroed
 * blocks, and ClassFill and ObjectFill then give these the fields and component sets that the
 * reader works on. On the other path the payload is itself an archive entry, reached through the
 * registry.
 */
#include "tests/game/characters/fuzz/world_records_input.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/characters/object_sets.h"
#include "game/characters/world_snapshot.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/record_seed.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using orvix::be;

// Holds both fields that FieldTableMake defines: 8 bytes at offset 0 and 8 at offset 8, ending
// exactly at 16.
constexpr uint32_t kFieldBlockBytes = 16;

// Requests the resource and runs the pending work at once, so the slot can be read straight after.
// The slot is only a temporary cell and is freed here, but the added reference is not given back:
// it stays with the caller. Returns 0 if the slot cannot be allocated or is still zero after the
// run.
uint32_t Acquire(uint32_t registry, uint32_t id) {
  const uint32_t slot = core::NewLockedZeroed(4);
  if (slot == 0) return 0;
  core::RegistryAcquireById(registry, id, core::RequestState::kAddReference, 0, slot);
  core::RegistryRunPending(registry);
  const uint32_t object = GuestRef<be<uint32_t>>(slot);
  core::HeapFreeLocked(slot);
  return object;
}

// One saved plain field and one saved reference field.
uint32_t FieldTableMake() {
  const uint32_t t = core::NewLockedZeroed(script::FieldTableBytes(2));
  if (t == 0) return 0;
  GuestRef<script::FieldTable>(t).field_count = 2;
  auto& plain = GuestRef<script::FieldDef>(t + script::kFieldTableHeader);
  plain.field_id = 1;
  plain.size = 8;
  plain.offset = 0;
  plain.flags = script::FieldFlags::kSaved;
  // Definitions lie back to back after the table's header, so the second starts one FieldDef
  // further on.
  auto& ref = GuestRef<script::FieldDef>(t + script::kFieldTableHeader + uint32_t(sizeof(script::FieldDef)));
  ref.field_id = 2;
  ref.size = 8;
  ref.offset = 8;
  ref.flags = script::FieldFlags::kSaved | script::FieldFlags::kReference;
  return t;
}

// Gives the class two separate tables of the same layout, one for the instances' blocks and one
// for the class's own data.
void ClassFill(uint32_t c) {
  const uint32_t data = core::NewLockedZeroed(kFieldBlockBytes);
  const uint32_t instance_fields = FieldTableMake();
  const uint32_t shared_fields = FieldTableMake();
  auto& d = GuestRef<script::ComponentDescriptor>(c);
  d.class_data_size = kFieldBlockBytes;
  d.class_data = data;
  d.field_table = instance_fields;
  d.class_field_table = shared_fields;
}

// Replaces the object's type word and hangs a one-component set off its extension. Descriptor and
// data block share index 0; the descriptor is common to both objects, while each has its own
// block.
void ObjectFill(uint32_t object, uint32_t c) {
  const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
  const uint32_t set = core::NewLockedZeroed(sizeof(script::ComponentSet));
  auto& o = GuestRef<objects::GameObject>(object);
  o.type = objects::ObjectTypeBits::kComponentSet | objects::ObjectTypeBits::kExtension;
  o.ext = ext;
  GuestRef<objects::ObjectExtension>(ext).component_set = set;
  auto& s = GuestRef<script::ComponentSet>(set);
  s.component_count = 1;
  s.descriptors[0] = c;
  s.data_blocks[0] = core::NewLockedZeroed(kFieldBlockBytes);
}

void SnapshotRun(uint32_t registry, const std::vector<uint8_t>& bytes) {
  const uint32_t c = Acquire(registry, kWorldRecordSeedClass);
  const uint32_t a = Acquire(registry, kWorldRecordSeedFirstObject);
  const uint32_t b = Acquire(registry, kWorldRecordSeedFirstObject + 1);
  const uint32_t world = core::NewLockedZeroed(sizeof(app::WorldRecord));
  // The extra byte keeps the request above zero when the payload is empty; the reader is still
  // told the true size.
  const uint32_t block = core::NewLockedZeroed(uint32_t(bytes.size()) + 1);
  if (c == 0 || a == 0 || b == 0 || world == 0 || block == 0) return;
  ClassFill(c);
  ObjectFill(a, c);
  ObjectFill(b, c);
  for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(block + uint32_t(i)) = bytes[i];
  characters::WorldSnapshotRead(world, block, uint32_t(bytes.size()));
}

void ObjectSetRun(uint32_t registry, bool world_loaded) {
  const uint32_t controller = core::NewLockedZeroed(sizeof(app::WorldController));
  if (controller == 0) return;
  GuestRef<app::WorldController>(controller).world_count = world_loaded ? 1 : 0;  // no table: all sections
  *app::kWorldController = controller;
  const uint32_t set = Acquire(registry, kWorldRecordSeedEntry);
  // The releases run only if the second acquire yields the same address, so two references stand
  // against two releases.
  if (set != 0 && Acquire(registry, kWorldRecordSeedEntry) == set) {
    characters::RefCounted16ReleaseKB(set);
    characters::RefCounted16ReleaseKB(set);
  }
  *app::kWorldController = 0;
}

}  // namespace

// Ignores its arguments, so the entry's single byte has no effect on the object.
uint32_t WorldRecordSeedObjectLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(objects::GameObject)); }
TARN_GUEST_FUNCTION(WorldRecordSeedObjectLoad);
uint32_t WorldRecordSeedClassLoad(uint32_t, uint32_t) {
  return core::NewLockedZeroed(sizeof(script::ComponentDescriptor));
}
TARN_GUEST_FUNCTION(WorldRecordSeedClassLoad);

void WorldRecordsInputRun(const uint8_t* data, size_t size) {
  // Two bytes are the least that hold the selector and the id count.
  if (size < 2 || size > kWorldRecordSeedSizeLimit) return;
  const RecordSeed seed = RecordSeedSplit(data, size, kWorldRecordSeedMaxIds);
  const uint8_t selector = seed.selector;
  const std::vector<uint32_t>& ids = seed.ids;
  const std::vector<uint8_t>& payload = seed.payload;
  const bool snapshot = (selector & kWorldRecordSeedSnapshot) != 0;

  tools::DataArchiveWriter w;
  // The ids matter only here: a snapshot run adds no such entry and leaves them unused.
  if (!snapshot) w.Add(kWorldRecordSeedEntry, characters::kObjectSetKind, ids, payload);
  const uint8_t byte = 1;
  for (uint32_t i = 0; i < kWorldRecordSeedObjects; ++i) {
    w.Add(kWorldRecordSeedFirstObject + i, objects::kGameObjectLoadKind, {}, std::span(&byte, 1));
  }
  w.Add(kWorldRecordSeedClass, kWorldRecordSeedClassKind, {}, std::span(&byte, 1));
  std::vector<uint8_t> archive = w.Build();
  // Pads a short archive with zeros to 4096 bytes; a longer one keeps its size.
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  // The mask rounds the variable's address down to a 64 KB boundary, so 0x12345678 would give
  // 0x12340000. The memory must be committed before ObjectSetRun stores the controller there.
  if (!env.memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000)) return;
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t load = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  const uint32_t link = registry + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
  core::ResourceHandlerRegister(load, characters::kObjectSetKind, TARN_GUEST_ADDRESS(ObjectSetLoad));
  core::ResourceHandlerRegister(link, characters::kObjectSetKind, TARN_GUEST_ADDRESS(ObjectSetRefresh));
  core::ResourceHandlerRegister(load, objects::kGameObjectLoadKind, TARN_GUEST_ADDRESS(WorldRecordSeedObjectLoad));
  core::ResourceHandlerRegister(load, kWorldRecordSeedClassKind, TARN_GUEST_ADDRESS(WorldRecordSeedClassLoad));
  if (snapshot) {
    SnapshotRun(registry, payload);
  } else {
    // The bit is inverted: selector 0x00 passes true and 0x02 passes false. With 0x03 the snapshot
    // branch is taken and bit 1 has no effect.
    ObjectSetRun(registry, (selector & kWorldRecordSeedNoWorld) == 0);
  }
}

}  // namespace tarn::test
