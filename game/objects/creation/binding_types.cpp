/*
 * Supplies routines for the slots of the binding-type and group-type tables: handle state words,
 * counted definition references, single mask bits and payloads copied straight from the stream.
 * The table calls them by guest address, so a signature has to match its slot even where a
 * parameter goes unused. For a reference, init clears the fields, load acquires the definition,
 * mark relocates it and release gives the reference back.
 */
#include "game/objects/creation/binding_types.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/physics/entry_handle_table.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kAcquireAddReference = 2;  // RegistryAcquireById's flags

be<uint32_t>& Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }
RefWordBinding& RefWord(uint32_t binding) { return GuestRef<RefWordBinding>(binding); }
uint32_t PayloadOf(uint32_t binding) { return binding + kBindingHeaderBytes; }

// The payload sizes of a binding's type and a group's type; 0 for a type past its table, whose
// record BindingRead and BindingGroupRead never build.
uint32_t BindingPayloadSize(uint32_t binding) {
  const uint8_t type = GuestRef<BindingHeader>(binding).type;
  return type < kBindingTypeCount ? uint32_t(g_binding_type_table->types[type].payload_size) : 0;
}
uint32_t GroupPayloadSize(uint32_t group) {
  const uint8_t type = GuestRef<BindingGroup>(group).type;
  return type < kGroupTypeCount ? uint32_t(g_group_type_table->types[type].payload_size) : 0;
}

// A size of 0 returns before a stream is opened, so a type without payload leaves the cursor
// alone.
void PayloadReadAtCursor(uint32_t binding, uint32_t size) {
  if (size == 0) return;
  core::LoadStream s = core::LoadStream::Open();
  s.CopyBytes(PayloadOf(binding), size);
  s.Commit();
}

}  // namespace

// Overwrites the slot without removing any entry, so a slot that still holds a handle must go
// through HandleSlotRelease instead.
void HandleSlotClear(uint32_t, uint32_t slot) { Word(slot) = physics::kNoEntryHandle; }
TARN_GUEST_FUNCTION(HandleSlotClear);

void HandleSlotRelease(uint32_t, uint32_t slot) {
  const uint32_t handle = Word(slot);
  if (handle == physics::kNoEntryHandle) return;
  physics::EntryHandleTableRemove(*physics::g_entry_handle_table, handle);
  // Resetting the slot makes a second release return at the check above.
  Word(slot) = physics::kNoEntryHandle;
}
TARN_GUEST_FUNCTION(HandleSlotRelease);

void RefWordBindingInit(uint32_t binding) {
  // A def of 0 lets release skip a binding whose header read failed before load could acquire
  // anything.
  RefWord(binding).def = 0;
  RefWord(binding).word = 0;
}
TARN_GUEST_FUNCTION(RefWordBindingInit);

void RefWordBindingRelease(uint32_t binding) {
  const uint32_t def = RefWord(binding).def;
  if (def != 0) RefCounted16ReleaseC(def);
}
TARN_GUEST_FUNCTION(RefWordBindingRelease);

void RefWordBindingMark(uint32_t binding) {
  be<uint32_t>& field = RefWord(binding).def;
  if (field < core::kGcPlainNumberLimit) return;
  // The definition is marked through the address GcRelocateField returns, not the one the field
  // held before.
  GcMarkObjectKind19633(core::GcRelocateField(field));
}
TARN_GUEST_FUNCTION(RefWordBindingMark);

void RefWordBindingLoad(uint32_t binding) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t id = s.Id();
  const uint32_t word = s.U32();
  // Both values are read and committed before the registry call, so the cursor already stands past
  // them whatever the acquire does.
  s.Commit();
  core::RegistryAcquireByIdOfKind(id, kParamDefKind, kAcquireAddReference, 0,
                                  binding + uint32_t(offsetof(RefWordBinding, def)));
  RefWord(binding).word = word;
}
TARN_GUEST_FUNCTION(RefWordBindingLoad);

void ByteBindingInit(uint32_t binding) { GuestRef<ByteBinding>(binding).value = kNoByteValue; }
TARN_GUEST_FUNCTION(ByteBindingInit);

void MaskBitBindingApply(uint32_t, uint32_t holder) {
  const ParamSlot& h = GuestRef<ParamSlot>(holder);
  const uint32_t target = h.user;
  if (target == 0) return;
  const uint32_t mask = MaskRecordOf(target);
  if (mask == 0) return;
  const uint8_t bit = GuestRef<ByteBinding>(h.binding).value;
  if (bit >= kMaskBitCount) return;
  // The lock covers the whole read and write of pending, so that two updates under it cannot lose
  // a bit. A value of 3 adds 1 << 3 = 8, turning a pending of 1 into 9.
  ObjectLockScope lock;
  LockedVector& m = GuestRef<LockedVector>(mask);
  m.pending = uint32_t(m.pending) | (1u << bit);
}
TARN_GUEST_FUNCTION(MaskBitBindingApply);

// Window events pass the holder as the third argument, so this drops the second and forwards the
// rest.
void MaskBitBindingApplyAlt(uint32_t ignored, uint32_t, uint32_t holder) { MaskBitBindingApply(ignored, holder); }
TARN_GUEST_FUNCTION(MaskBitBindingApplyAlt);

// The size comes from the table through the record's type byte, so the header's type must be set
// before this runs.
void BindingPayloadClear(uint32_t binding) {
  orvix::console::GuestMemset(PayloadOf(binding), 0, BindingPayloadSize(binding));
}
TARN_GUEST_FUNCTION(BindingPayloadClear);

void BindingPayloadRead(uint32_t binding) { PayloadReadAtCursor(binding, BindingPayloadSize(binding)); }
TARN_GUEST_FUNCTION(BindingPayloadRead);

// Groups need their own reader because the same type number indexes another table: type 1 is a
// parameter curve among bindings but a byte among groups.
void BindingPayloadReadB(uint32_t group) { PayloadReadAtCursor(group, GroupPayloadSize(group)); }
TARN_GUEST_FUNCTION(BindingPayloadReadB);

void BindingPayloadForward(uint32_t binding) { BindingPayloadResolve(PayloadOf(binding)); }
TARN_GUEST_FUNCTION(BindingPayloadForward);

}  // namespace tarn::objects
