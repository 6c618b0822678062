/*
 * Creates two element classes, runs a little-endian reader over guest memory and fills the class
 * tables through which these objects are called. A creator allocates, runs the base constructor
 * and then stores its own class table. SmallClassTablesInit has to run before a reader is called
 * through its table.
 */
#include "game/types/small_classes.h"

#include <utility>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/render/lights/light_services.h"
#include "orvix/console/heaps.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<ui::ElementClassTable> g_little_endian_reader_table{"types.little_endian_reader_table"};
bridge::PlacedGuestGlobal<ui::ElementClassTable> g_element_class_a_table{"types.element_class_a_table"};
bridge::PlacedGuestGlobal<ui::ElementClassTable> g_element_class_b_table{"types.element_class_b_table"};
bridge::PlacedGuestGlobal<ui::ElementClassTable> g_scripted_object_base_table{"types.scripted_object_base_table"};

namespace {

constexpr uint32_t kDeleteFrees = 0x1;

// The object's first word is the address of its class table, and slots are 4 bytes wide: slot 4 of
// a byte source is read at table + 16.
uint32_t ClassSlot(uint32_t object, uint32_t slot) {
  return GuestRef<be<uint32_t>>(GuestRef<be<uint32_t>>(object) + 4 * slot);
}

}  // namespace

uint32_t LittleEndianReaderDelete(uint32_t self, uint32_t flags) {
  GuestRef<LittleEndianReader>(self).class_table = g_little_endian_reader_table.address();
  ui::ElementInterfaceAInit(self);
  // Freeing comes last because the steps above still write to the object. After it the returned
  // address is only a value and must not be read through.
  if (flags & kDeleteFrees) orvix::console::GuestFree(self);
  return self;
}
TARN_GUEST_FUNCTION(LittleEndianReaderDelete);

void LittleEndianReaderReadU16(uint32_t self, uint32_t out) {
  const uint32_t source = GuestRef<LittleEndianReader>(self).source;
  bridge::GuestInvoke(ClassSlot(source, kByteSourceSlotRead), source, out, 2u);
  // The bytes arrive low first, while guest values are big-endian: 34 12 becomes 12 34, which a
  // be<uint16_t> at out reads as 0x1234.
  uint8_t* const bytes = &GuestRef<uint8_t>(out);
  std::swap(bytes[0], bytes[1]);
}
TARN_GUEST_FUNCTION(LittleEndianReaderReadU16);

uint32_t KindFive(uint32_t) { return kKindFive; }
TARN_GUEST_FUNCTION(KindFive);

uint32_t ElementSecondWord(uint32_t object) { return GuestRef<ui::ElementBaseC>(object).cleared[1]; }
TARN_GUEST_FUNCTION(ElementSecondWord);

uint32_t ElementClassACreate() {
  const uint32_t object = orvix::console::GuestMalloc(sizeof(ElementClassA));
  if (object == 0) return 0;
  ui::ElementCtorC(object);
  ElementClassA& a = GuestRef<ElementClassA>(object);
  // The class's own words go in after the base constructor, so nothing it writes can replace them.
  a.base.class_table = g_element_class_a_table.address();
  a.base.descriptor = ui::kElementDescriptorWord;
  a.added = 0;
  return object;
}
TARN_GUEST_FUNCTION(ElementClassACreate);

uint32_t ElementClassBCreate() {
  const uint32_t object = orvix::console::GuestMalloc(sizeof(ElementClassB));
  if (object == 0) return 0;
  ui::ElementCtorD(object);
  GuestRef<ElementClassB>(object).base.class_table = g_element_class_b_table.address();
  return object;
}
TARN_GUEST_FUNCTION(ElementClassBCreate);

void SmallClassTablesInit() {
  for (auto* table : {&g_little_endian_reader_table, &g_element_class_a_table, &g_element_class_b_table,
                      &g_scripted_object_base_table}) {
    // Clearing has to precede the assignments below; a slot that none of them sets reads 0.
    for (be<uint32_t>& slot : (*table)->slots) slot = 0;
  }
  g_little_endian_reader_table->slots[kReaderSlotDelete] = TARN_GUEST_ADDRESS(LittleEndianReaderDelete);
  g_little_endian_reader_table->slots[kReaderSlotReadU16] = TARN_GUEST_ADDRESS(LittleEndianReaderReadU16);
  g_scripted_object_base_table->slots[kScriptedBaseSlotDestroy] = render::ScriptedObjectBaseDtorAddress();
}

}  // namespace tarn::types
