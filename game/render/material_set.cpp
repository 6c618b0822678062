/*
 * Makes, fills, reference-counts and garbage-marks material sets, each one heap block with its
 * records directly behind a 20-byte header. MaterialSetCreate gives a zeroed block, which is then
 * filled from the load stream, from another set or from constants. A new set has count 0, so
 * whoever keeps it takes the first reference. The set holds one reference each on its base set and
 * its resource, and the release from 1 gives them back. The stream cursor is shared, so a reader
 * commits before the next one opens it.
 */
#include "game/render/material_set.h"

#include <array>
#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/heap_object_marks.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_kinds_by_loader.h"
#include "game/core/resource_registry.h"
#include "game/render/batches/material_arrays.h"
#include "game/render/device_collector.h"
#include "game/render/device_lock.h"
#include "game/render/material_param_block.h"
#include "game/render/resources/registered_resource.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_default_material_set{"render.default_material_set"};

namespace {

inline constexpr uint32_t kNoId = 0xFFFFFFFF;
inline constexpr uint32_t kAcquireCounted = core::RequestState::kAddReference;
// The default set's render state and the third value of its parameters (render data).
inline constexpr uint32_t kDefaultState = 56;
inline constexpr uint32_t kDefaultStateValue = 2;
inline constexpr float kDefaultParameterG = 0.5f;
// Device constants A (the zero) and B (the unit).
inline constexpr float kDeviceConstantA = 0.0f;
inline constexpr float kDeviceConstantB = 1.0f;

MaterialSet& Set(uint32_t set) { return GuestRef<MaterialSet>(set); }

uint32_t Field(uint32_t set, size_t offset) { return set + uint32_t(offset); }

void AddReference(uint32_t record) {
  orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
  count = uint16_t(count + 1);
}

// A shader parameter of the default set: the template with its slot byte set from a parameter id.
void DefaultParameter(uint32_t record, uint32_t block, const scene::ParamElement& templ, uint32_t parameter_id,
                      const float (&values)[4]) {
  bridge::GuestStackFrame frame;
  auto header = frame.Local<scene::ParamElement>();
  auto data = frame.Local<std::array<orvix::be<float>, 4>>();
  scene::ParamElement h = templ;
  // The top byte of the id picks the register: 0x05000000 would give 5. The change goes to a copy,
  // so the shared template stays as it was.
  h.reg = uint8_t(parameter_id >> 24);
  *header = h;
  for (int i = 0; i < 4; ++i) (*data)[i] = values[i];
  ElementListBuild(record, block, header.address(), data.address());
}

}  // namespace

uint32_t MaterialSetCreate(uint8_t n) {
  // One record gives 20 + 32 = 52 bytes and the largest n, 255, gives 20 + 8160 = 8180, so the sum
  // cannot overflow.
  const uint32_t size = kMaterialSetHeaderSize + n * uint32_t(sizeof(MaterialRecord));
  uint32_t set;
  {
    core::HeapLockScope lock;
    set = core::HeapNew(size);
    if (set != 0) core::HeapRecordMark(set, core::HeapRecordKind::kMaterialSet);
  }
  if (set == 0) return 0;
  // Zero is the empty state the other functions rely on: MaterialRecordRead expects a cleared
  // record, and RefObjectRelease takes a zero resource or base_set as nothing to give back.
  orvix::console::GuestMemset(set, 0, size);
  Set(set).record_count = n;
  Set(set).flags_word = 0;
  return set;
}

// The header has to be readable before record_count can tell how far the records reach, hence the
// order of the checks. The clone returns with count 0 and registry_word 0, as MaterialSetCreate
// left them.
uint32_t MaterialSetClone(uint32_t source) {
  // Scripts clone sets by address: the set must be one the material services made and the heap
  // still holds (its records' own blocks are trusted then), its header and records readable.
  if (!core::HeapRecordMarked(source, core::HeapRecordKind::kMaterialSet) ||
      !core::GuestReadable(source, kMaterialSetHeaderSize) ||
      !core::GuestReadable(source, kMaterialSetHeaderSize + Set(source).record_count * uint32_t(sizeof(MaterialRecord)))) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialSetClone: {:#010x} is no readable material set", source);
    return 0;
  }
  const MaterialSet& s = Set(source);
  const uint32_t set = MaterialSetCreate(s.record_count);
  if (set == 0) return 0;
  MaterialSet& c = Set(set);
  // With A having no base, B cloned from A and C cloned from B, both B and C get base A, and A
  // gains two references.
  const uint32_t base = s.base_set != 0u ? uint32_t(s.base_set) : source;
  AddReference(base);
  c.base_set = base;
  c.resource = uint32_t(s.resource);
  if (c.resource != 0u) AddReference(c.resource);
  for (uint32_t i = 0; i < s.record_count; ++i) MaterialRecordCopy(MaterialSetRecord(set, i), MaterialSetRecord(source, i));
  // A source word of 0x100 gives 0x120: kNeverStored is carried over here, while MaterialSetRead
  // strips it.
  c.flags_word = c.flags_word | s.flags_word | MaterialSetFlags::kClone;
  c.flags_byte = s.flags_byte;
  return set;
}

uint32_t MaterialSetLoad(uint32_t index) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    // Without a block the load cursor belongs to another one.
    if (core::RegistryBlockFetch(dir, index, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MaterialSetLoad: element {} has no block to read a set from", index);
      return 0;
    }
  }
  // The record count is read first because it sets the allocation size. The commit lets
  // MaterialSetRead go on at the byte after it.
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  s.Commit();
  const uint32_t set = MaterialSetCreate(n);
  if (set == 0) return 0;
  MaterialSetRead(set, index);
  return set;
}
TARN_GUEST_FUNCTION(MaterialSetLoad);

// Stream order: base set id, flags byte, flags word if bit 0x40 is set, the records, resource id
// if bit 0x02 is set. record_count must already be filled in, as it decides how many records are
// read.
void MaterialSetRead(uint32_t set, uint32_t index) {
  const uint32_t registry = *core::g_resource_registry;
  uint32_t id;
  {
    core::LoadStream s = core::LoadStream::Open();
    id = s.Id();
    s.Commit();
  }
  // The acquire writes the base's address straight into the field and takes the reference that
  // RefObjectRelease later drops. If it gives 0, the field is zeroed below so that no release
  // follows.
  const uint32_t ok = id != kNoId ? core::RegistryAcquireByIdOfKind(id, kMaterialSetType, kAcquireCounted, 0,
                                                                    Field(set, offsetof(MaterialSet, base_set)))
                                  : 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(*core::g_object_directory, index);
  Set(set).registry_word = entry != nullptr ? uint32_t(entry->id) : 0u;
  if (ok == 0) Set(set).base_set = 0;
  {
    core::LoadStream s = core::LoadStream::Open();
    Set(set).flags_byte = s.U8();
    // Stays 0 without a flags word. If U32 gives 0x23010000, the swap makes 0x00000123 and
    // clearing 0x100 leaves 0x23.
    uint32_t word = 0;
    // The flags word is stored in the guest's order.
    if (Set(set).flags_byte & MaterialSetStreamFlags::kFlagsWord) word = orvix::byte_swap(s.U32()) & ~MaterialSetFlags::kNeverStored;
    Set(set).flags_word = word;
    s.Commit();
  }
  for (uint32_t i = 0; i < Set(set).record_count; ++i) MaterialRecordRead(MaterialSetRecord(set, i));
  if (!(Set(set).flags_byte & MaterialSetStreamFlags::kResourceId)) {
    Set(set).resource = 0;
    return;
  }
  {
    core::LoadStream s = core::LoadStream::Open();
    id = s.Id();
    s.Commit();
  }
  // Drawn through as four graphs: only a record that the resource loader built is one. A set whose
  // flags byte is damaged reads a texture's id here.
  const std::optional<core::RecordKinds> kinds =
      registry != 0 ? core::ResourceKindsLoadedBy(registry, TARN_GUEST_ADDRESS(RegisteredResourceLoad)) : std::nullopt;
  if (id != kNoId && !kinds) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialSetRead: no kind is loaded as a registered resource; id {:#010x} is "
                    "not acquired", id);
  }
  const uint32_t found = id != kNoId ? core::RegistryAcquireByIdOfKind(id, kinds.value_or(core::kNotARegistryRecord),
                                                                       kAcquireCounted, 0,
                                                                       Field(set, offsetof(MaterialSet, resource)))
                                     : 0;
  if (found == 0) Set(set).resource = 0;
}

void DefaultMaterialSetEnsure() {
  if (*g_default_material_set != 0) return;
  const uint32_t set = MaterialSetCreate(1);
  *g_default_material_set = set;
  if (set == 0) return;
  // This reference belongs to the global. Objects that take and drop their own bring the count
  // back to 1, so the default set outlives them.
  AddReference(set);
  const uint32_t record = MaterialSetRecord(set, 0);
  MaterialBindingsResize(record, 1);
  const uint32_t states = GuestRef<MaterialRecord>(record).bindings;
  if (states != 0) GuestRef<RenderStateBinding>(states) = {kDefaultState, kDefaultStateValue};
  const BatchParameterTemplates& t = kBatchParameterTemplates;
  const float a = kDeviceConstantA, b = kDeviceConstantB, g = kDefaultParameterG;
  DefaultParameter(record, kVertexParamList, t.headers[0], t.shader_parameter_ids[0], {a, b, b, a});
  DefaultParameter(record, kVertexParamList, t.headers[1], t.shader_parameter_ids[1], {g, g, g, b});
  DefaultParameter(record, kPixelParamList, t.headers[1], t.shader_parameter_ids[2], {g, g, g, b});
}

void RefObjectRelease(uint32_t set) {
  MaterialSet& s = Set(set);
  const uint16_t old = s.count;
  s.count = uint16_t(old - 1);
  if (old != 1) return;
  // Releasing the base set below re-enters this function with the device lock held, so the lock
  // has to allow nested entry by one thread.
  DeviceLockEnter();
  if (s.resource != 0u) RegisteredResourceRelease(s.resource);
  for (uint32_t i = 0; i < s.record_count; ++i) MaterialRecordClear(MaterialSetRecord(set, i));
  if (s.base_set != 0u) {
    RefObjectRelease(s.base_set);
    Set(set).base_set = 0;
  }
  DeviceLockLeave();
  // The directory entry goes while the block still exists; once freed, the address could belong to
  // another object.
  core::RegistryReleaseById(*core::g_object_directory, set);
  core::HeapLockScope lock;
  core::HeapFree(set);
}

void GcMarkObjectB(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  MaterialSet& s = Set(set);
  // The resource's graphs hold the nodes and programs its draws bind: they are marked with it.
  GcRelocateMarkRefB(set + uint32_t(offsetof(MaterialSet, resource)));
  // The relocated value is the one to follow. Values below the limit are not treated as addresses.
  const uint32_t base = core::GcRelocateField(s.base_set);
  if (base >= core::kGcPlainNumberLimit) GcMarkObjectB(base);
  for (uint32_t i = 0; i < s.record_count; ++i) GcMarkMaterialRecord(MaterialSetRecord(set, i));
}

void GcRelocateMarkMaterialSetField(uint32_t field) {
  const uint32_t set = core::GcRelocateField(GuestRef<orvix::be<uint32_t>>(field));
  if (set >= core::kGcPlainNumberLimit) GcMarkObjectB(set);
}

}  // namespace tarn::render
