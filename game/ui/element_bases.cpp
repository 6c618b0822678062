/*
 * Gives the element framework's base records their starting state in guest memory and takes them
 * back to it, by storing class table addresses and default field values into blocks the caller has
 * allocated. A derived constructor runs the base's function first and then puts its own table over
 * the base's, while a derived destructor releases what it owns and stores a base table last. The
 * Read functions parse nothing themselves: each calls the serializer's slot for its class, so the
 * serializer passed in decides how the object is filled. ElementInterfaceBasesStaticInit has to
 * run before an object holding one of the two interface tables is deleted through slot 0.
 */
#include "game/ui/element_bases.h"

#include "game/ui/element_create.h"
#include "game/ui/element_records.h"
#include "game/ui/element_serializer.h"

#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_interface_base_a_table{"ui.interface_base_a_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_c_table{"ui.element_base_c_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_d_table{"ui.element_base_d_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_a_table{"ui.element_part_a_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_b_table{"ui.element_part_b_table"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_element_empty_wide_text{"ui.element_empty_wide_text"};
bridge::PlacedGuestGlobal<ElementClassTable> g_scripted_object_base_table{"ui.scripted_object_base_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_b_table{"ui.interface_b_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_b_table{"ui.element_base_b_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_holder_table{"ui.element_part_holder_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_base_table{"ui.element_part_base_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_string_object_table{"ui.element_string_object_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_string_second_table{"ui.element_string_second_table"};

void ElementInterfaceAInit(uint32_t object) {
  GuestRef<InterfaceBaseA>(object).class_table = g_interface_base_a_table.address();
}

// Source 0 makes the game stream deliver zeros until ElementReaderParse stores the input file
// there; ElementGameStreamCreate replaces the table right after this call.
void ElementInterfaceACtor(uint32_t reader) {
  GuestRef<ElementStreamReader>(reader) = {g_interface_base_a_table.address(), 0};
}

// Writes the first word and nothing else, so a destructor must release its strings before or after
// this by itself; no field is cleaned up here.
uint32_t ElementBaseInit(uint32_t object) {
  GuestRef<InterfaceBaseA>(object).class_table = g_scripted_object_base_table.address();
  return object;
}

void ElementInterfaceBInit(uint32_t object) {
  GuestRef<InterfaceBaseA>(object).class_table = g_interface_b_table.address();
}

namespace {
constexpr uint32_t kDeleteSlot = 0;
constexpr uint32_t kFreeFlag = 0x1;
}  // namespace

// The returned address is that of freed storage when bit 0 of flags was set, so it must not be
// read through then. The game stream's table uses this destructor too: the stream does not own its
// source, which is left alone.
uint32_t ElementStreamReaderDeletingDtor(uint32_t reader, uint32_t flags) {
  ElementInterfaceAInit(reader);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(reader);
  return reader;
}
TARN_GUEST_FUNCTION(ElementStreamReaderDeletingDtor);

uint32_t ElementStreamFactoryDeletingDtor(uint32_t factory, uint32_t flags) {
  ElementInterfaceBInit(factory);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(factory);
  return factory;
}
TARN_GUEST_FUNCTION(ElementStreamFactoryDeletingDtor);

void ElementInterfaceBasesStaticInit() {
  g_interface_base_a_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ElementStreamReaderDeletingDtor);
  g_interface_b_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ElementStreamFactoryDeletingDtor);
}
TARN_GUEST_FUNCTION(ElementInterfaceBasesStaticInit);

// The 64 bytes of bytes9 are not written and keep whatever the block held before.
uint32_t ElementCtorB(uint32_t object) {
  ElementBaseB& e = GuestRef<ElementBaseB>(object);
  e.word4 = 0;
  e.byte8 = 0;
  for (uint8_t& b : e.cleared) b = 0;
  e.class_table = g_element_base_b_table.address();
  return object;
}

uint32_t ElementPartKind5Ctor(uint32_t part) {
  ElementDrawable& p = GuestRef<ElementDrawable>(part);
  p.class_table = g_element_part_base_table.address();
  // Colour and rectangle are copied out of shared globals, so these must hold their values before
  // the first part is constructed.
  p.colour = *g_element_default_colour;
  p.rect = *g_element_default_rect;
  p.param5 = kElementPartZero;
  p.param3 = kElementPartZero;
  p.param4 = kElementPartZero;
  p.param1 = kElementPartOne;
  p.param2 = kElementPartOne;
  for (auto& c : p.corner_colours) c = kElementPartDefaultColour;
  return part;
}

uint32_t ElementPartHolderCtor(uint32_t holder) {
  // The part lies inside the holder and part_address is its absolute guest address. A holder
  // copied byte by byte to another place would still point at the part of the old one.
  const uint32_t part = holder + uint32_t(offsetof(ElementPartHolder, part));
  GuestRef<ElementPartHolder>(holder).part_address = part;
  GuestRef<ElementPartHolder>(holder).class_table = g_element_part_holder_table.address();
  ElementPartKind5Ctor(part);
  ElementPartHolder& h = GuestRef<ElementPartHolder>(holder);
  h.kind = 0;
  h.target = 0;
  h.modes = 0;
  return holder;
}

uint32_t ElementPartHolderRead(uint32_t holder, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotPartHolder, holder);
}
TARN_GUEST_FUNCTION(ElementPartHolderRead);

uint32_t ElementPartHolderBRead(uint32_t holder, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotPartHolderB, holder);
}
TARN_GUEST_FUNCTION(ElementPartHolderBRead);

uint32_t ElementPartOffsetRead(uint32_t part, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotPartOffset, part);
}
TARN_GUEST_FUNCTION(ElementPartOffsetRead);

uint32_t ElementPartKind5Read(uint32_t part, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotPartImage, part);
}
TARN_GUEST_FUNCTION(ElementPartKind5Read);

uint32_t ElementPartKind6Read(uint32_t part, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotPartBox, part);
}
TARN_GUEST_FUNCTION(ElementPartKind6Read);

void ElementStringObjectDtor(uint32_t object) {
  ElementStringObject& o = GuestRef<ElementStringObject>(object);
  o.class_table = g_element_string_object_table.address();
  o.second_table = g_element_string_second_table.address();
  ElementWideString& s = o.string;
  // A capacity of 7 means seven units and the terminator in the 16 bytes of the record, so nothing
  // is freed; from 8 on, the first word is a heap address. The free must come before the resets
  // below, which overwrite both the capacity and the start of that address.
  if (s.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(s.text);
  // Length 0, capacity 7 and a zero first unit make a valid empty string in place, so tearing the
  // string down again would free nothing.
  s.length = 0;
  s.capacity = kWideStringInPlaceCapacity;
  GuestRef<orvix::be<uint16_t>>(object + uint32_t(offsetof(ElementStringObject, string))) = 0;
  o.part_table = g_scripted_object_base_table.address();
  ElementBaseInit(object);
}

void ElementCtorC(uint32_t object) {
  ElementBaseC& e = GuestRef<ElementBaseC>(object);
  e.class_table = g_element_base_c_table.address();
  // As in the part holder, this is an address inside the object itself: object + 12.
  e.part_address = object + uint32_t(offsetof(ElementBaseC, part));
  e.descriptor = kElementDescriptorWord;
  e.part = {g_element_part_a_table.address(), 0};
  for (auto& word : e.cleared) word = 0;
  // Points at a shared constant, so a new object has a readable empty text without owning any
  // storage for it.
  e.wide_text = g_element_empty_wide_text.address();
}

void ElementCtorD(uint32_t object) {
  ElementBaseD& e = GuestRef<ElementBaseD>(object);
  e.class_table = g_element_base_d_table.address();
  e.part_address = object + uint32_t(offsetof(ElementBaseD, part));
  e.part = {g_element_part_b_table.address(), 0};
  // The low six bits are kept from the block, so the caller decides them by what it leaves there:
  // 0xFF becomes 0xBF, and 0x00 becomes 0x80.
  e.flags = uint8_t((e.flags & ~kElementFlagsTopBits) | kElementFlagsStart);
}

}  // namespace tarn::ui
