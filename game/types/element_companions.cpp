/*
 * Implements guest-callable members of small element classes: stream reads, deleting destructors,
 * creators and word accessors, all working on guest addresses. Reads go through StreamRead, which
 * finds the source's own read function in its class table. A destructor does its class's teardown
 * first and then leaves the choice of freeing to Finish. A creator allocates from the runtime heap
 * and constructs only if that succeeded. ElementCompanionTablesInit fills the tables that these
 * objects point at, so it has to run before anything is called through their slots.
 */
#include "game/types/element_companions.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/types/small_classes.h"
#include "game/ui/registered_objects.h"
#include "orvix/console/heaps.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<ui::ElementClassTable> g_interface_b_object_table{"types.interface_b_object_table"};
bridge::PlacedGuestGlobal<ui::ElementClassTable> g_interface_a_object_table{"types.interface_a_object_table"};
bridge::PlacedGuestGlobal<ui::ElementClassTable> g_scripted_subclass_table{"types.scripted_subclass_table"};
bridge::PlacedGuestGlobal<ui::ElementClassTable> g_element_by_kind_table{"types.element_by_kind_table"};

namespace {

constexpr uint32_t kDeleteFrees = 0x1;
constexpr uint32_t kU32Bytes = 4;
constexpr uint32_t kDeleteSlot = 0;

uint32_t StreamRead(uint32_t reader, uint32_t buffer, uint32_t count) {
  const uint32_t stream = GuestRef<LittleEndianReader>(reader).source;
  // Two loads: the stream's first word is its class table, and the slot index times 4 is the byte
  // offset of the function's address in that table.
  const uint32_t read = GuestRef<be<uint32_t>>(GuestRef<be<uint32_t>>(stream) + 4 * kByteSourceSlotRead);
  return bridge::GuestInvoke<uint32_t>(read, stream, buffer, count);
}

// The address is returned even after the free; it is then only a value and must not be read
// through.
uint32_t Finish(uint32_t object, uint32_t flags) {
  if (flags & kDeleteFrees) orvix::console::GuestFree(object);
  return object;
}

}  // namespace

uint32_t ByteReaderReadU32(uint32_t reader, uint32_t destination) {
  StreamRead(reader, destination, kU32Bytes);
  uint8_t* const bytes = &GuestRef<uint8_t>(destination);
  // Stream bytes 78 56 34 12 become 12 34 56 78, which a big-endian load reads as 0x12345678.
  std::reverse(bytes, bytes + kU32Bytes);
  return reader;
}
TARN_GUEST_FUNCTION(ByteReaderReadU32);

uint32_t ByteReaderReadU32B(uint32_t reader, uint32_t destination) { return ByteReaderReadU32(reader, destination); }
TARN_GUEST_FUNCTION(ByteReaderReadU32B);

uint32_t ByteReaderReadBytes(uint32_t reader, uint32_t buffer, uint32_t count) {
  if (count == 0) return reader;
  return StreamRead(reader, buffer, count);
}
TARN_GUEST_FUNCTION(ByteReaderReadBytes);

uint32_t InterfaceBObjectDelete(uint32_t object, uint32_t flags) {
  // Same order as a C++ destructor: the class's own table goes in before the base's step runs on
  // the object.
  GuestRef<ui::InterfaceBaseA>(object).class_table = g_interface_b_object_table.address();
  ui::ElementInterfaceBInit(object);
  return Finish(object, flags);
}
TARN_GUEST_FUNCTION(InterfaceBObjectDelete);

uint32_t ScriptedPairDelete(uint32_t object, uint32_t flags) {
  // Only the half at +8 gets its table here; ElementBaseInit and the free both take the start of
  // the pair, which is the address that was allocated.
  GuestRef<ScriptedPair>(object).part_table = ui::g_scripted_object_base_table.address();
  ui::ElementBaseInit(object);
  return Finish(object, flags);
}
TARN_GUEST_FUNCTION(ScriptedPairDelete);

uint32_t ElementStringObjectDelete(uint32_t object, uint32_t flags) {
  ui::ElementStringObjectDtor(object);
  return Finish(object, flags);
}
TARN_GUEST_FUNCTION(ElementStringObjectDelete);

uint32_t ScriptedSubclassDelete(uint32_t object, uint32_t flags) {
  GuestRef<ui::InterfaceBaseA>(object).class_table = g_scripted_subclass_table.address();
  return Finish(object, flags);
}
TARN_GUEST_FUNCTION(ScriptedSubclassDelete);

uint32_t InterfaceAObjectCreate(uint32_t) {
  const uint32_t object = orvix::console::GuestMalloc(kInterfaceAObjectBytes);
  if (object == 0) return 0;
  ui::ElementInterfaceACtor(object);
  // Set after the base constructor, so that this class's table is the one that stays in the
  // object.
  GuestRef<ui::ElementStreamReader>(object).class_table = g_interface_a_object_table.address();
  return object;
}
TARN_GUEST_FUNCTION(InterfaceAObjectCreate);

uint32_t RegisteredObjectCreate(uint32_t) {
  const uint32_t object = orvix::console::GuestMalloc(sizeof(ui::RegisteredObject));
  if (object == 0) return 0;
  return ui::RegisteredObjectCtor(object);
}
TARN_GUEST_FUNCTION(RegisteredObjectCreate);

uint32_t ElementObjectCreateByKind(uint32_t, uint32_t kind) {
  if (kind == kElementKindLarge) {
    const uint32_t object = orvix::console::GuestMalloc(sizeof(ui::LargeRegisteredObject));
    return object != 0 ? ui::LargeRegisteredObjectCtor(object) : 0;
  }
  if (kind != kElementKindB) return 0;
  const uint32_t object = orvix::console::GuestMalloc(sizeof(ElementByKind));
  if (object == 0) return 0;
  ui::ElementCtorB(object);
  ElementByKind& e = GuestRef<ElementByKind>(object);
  // The word lies past the base part that ElementCtorB is given, so it is cleared here; fresh heap
  // memory has no defined content.
  e.word80 = 0;
  e.base.class_table = g_element_by_kind_table.address();
  return object;
}
TARN_GUEST_FUNCTION(ElementObjectCreateByKind);

uint32_t CompanionConstantA(uint32_t) { return kCompanionConstantA; }
TARN_GUEST_FUNCTION(CompanionConstantA);
uint32_t CompanionConstantB(uint32_t) { return kCompanionConstantB; }
TARN_GUEST_FUNCTION(CompanionConstantB);

void StoredWordGet(uint32_t result, uint32_t object) {
  GuestRef<be<uint32_t>>(result) = uint32_t(GuestRef<StoredWordObject>(object).word);
}
TARN_GUEST_FUNCTION(StoredWordGet);

uint32_t StoredWordSet(uint32_t object, uint32_t value) {
  GuestRef<StoredWordObject>(object).word = value;
  return object;
}
TARN_GUEST_FUNCTION(StoredWordSet);

void ElementCompanionTablesInit() {
  for (auto* table : {&g_interface_b_object_table, &g_interface_a_object_table, &g_scripted_subclass_table,
                      &g_element_by_kind_table}) {
    // Clearing comes before the delete slots are written below; the other way round it would wipe
    // them.
    for (be<uint32_t>& slot : (*table)->slots) slot = 0;
  }
  g_interface_b_object_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(InterfaceBObjectDelete);
  g_scripted_subclass_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ScriptedSubclassDelete);
}

}  // namespace tarn::types
