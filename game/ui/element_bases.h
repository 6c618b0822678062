// The interface element framework's bases that other areas build small classes on: the small
// interface base and the two element bases with their embedded parts. Only what the derived
// classes rely on is here so far: the class tables, the embedded part's address, the descriptor
// word, the cleared words, the wide text and the flag byte. The bases' own operations come with
// the framework.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

inline constexpr uint32_t kElementClassSlotCount = 20;
struct ElementClassTable {
  orvix::be<uint32_t> slots[kElementClassSlotCount];
};

// The root of the key values: every part starts with its class table and its colour.
struct ElementPart {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> colour;  // four 8-bit channels
};
static_assert(sizeof(ElementPart) == 8);

// The small interface base: a class table.
struct InterfaceBaseA {
  orvix::be<uint32_t> class_table;
};

struct ElementBaseC {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> part_address;  // of part
  orvix::be<uint32_t> descriptor;    // kElementDescriptorWord
  ElementPart part;
  orvix::be<uint32_t> cleared[3];
  orvix::be<uint32_t> wide_text;  // the constant wide text it starts from
};
static_assert(offsetof(ElementBaseC, part) == 12 && offsetof(ElementBaseC, cleared) == 20);
static_assert(offsetof(ElementBaseC, wide_text) == 32 && sizeof(ElementBaseC) == 36);

struct ElementBaseD {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> part_address;  // of part
  ElementPart part;
  uint8_t flags;  // the top two bits start as 1, 0
  uint8_t padding[3];
};
static_assert(offsetof(ElementBaseD, part) == 8 && offsetof(ElementBaseD, flags) == 16);
static_assert(sizeof(ElementBaseD) == 20);

inline constexpr uint8_t kElementFlagsTopBits = 0xC0;
inline constexpr uint8_t kElementFlagsStart = 0x80;
// The image's descriptor word of the C base.
inline constexpr uint32_t kElementDescriptorWord = 0x00000001;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_base_a_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_c_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_d_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_a_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_b_table;
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_element_empty_wide_text;  // L""

// Puts the small interface base's class table into object: the last step of a derived class's
// tear-down.
void ElementInterfaceAInit(uint32_t object);

// The small interface base is the stream reader's: a class table and the source it reads from.
struct ElementStreamReader {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> source;  // 0 after construction
};
static_assert(sizeof(ElementStreamReader) == 8);
// Constructs the reader base: no source, the small interface base's table.
void ElementInterfaceACtor(uint32_t reader);
// The second interface base, the stream factory's: a class table alone.
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_b_table;
void ElementInterfaceBInit(uint32_t object);
// The two bases' deleting destructors (slot 0 of their tables): the base's table back, the
// storage freed when bit 0 of flags is set; the object.
uint32_t ElementStreamReaderDeletingDtor(uint32_t reader, uint32_t flags);
uint32_t ElementStreamFactoryDeletingDtor(uint32_t factory, uint32_t flags);
// Slot 0 of the two interface bases' tables.
void ElementInterfaceBasesStaticInit();

// The empty common base of the scripted objects: its class table alone. ElementBaseInit stores
// it, as the first step of a derived constructor and the last of a derived destructor.
extern bridge::PlacedGuestGlobal<ElementClassTable> g_scripted_object_base_table;
uint32_t ElementBaseInit(uint32_t object);

// Element base B: a word, a flag byte and five bytes from +73 that start cleared.
struct ElementBaseB {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> word4;
  uint8_t byte8;
  uint8_t bytes9[64];
  uint8_t cleared[5];  // +73 to +77
};
static_assert(offsetof(ElementBaseB, byte8) == 8 && offsetof(ElementBaseB, cleared) == 73);
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_b_table;
uint32_t ElementCtorB(uint32_t object);

// The part holder (ElementPartHolder, element_records.h) and the kind-5 part it embeds.
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_holder_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_base_table;
// The kind-5 part (ElementDrawable, 52 bytes) with its defaults: the part family's colour and
// rectangle, angle and offsets zero, both scales one, the four corner colours the default colour.
// The holder: its part pointer at the embedded part, that part constructed, no target, kind and
// modes 0.
inline constexpr float kElementPartZero = 0.0f;
inline constexpr float kElementPartOne = 1.0f;
inline constexpr uint32_t kElementPartDefaultColour = 0xFFFFFFFF;
uint32_t ElementPartKind5Ctor(uint32_t part);
uint32_t ElementPartHolderCtor(uint32_t holder);
// The Read operations (class slot 1) of the holder and of the offset part: each hands the object
// to the serializer's operation of its class and answers its answer.
uint32_t ElementPartHolderRead(uint32_t holder, uint32_t serializer);
// The second holder is the kind-6 target (ElementKind6Target, element_targets.h); its Read sits
// in the target's accept slot.
uint32_t ElementPartHolderBRead(uint32_t holder, uint32_t serializer);
uint32_t ElementPartOffsetRead(uint32_t part, uint32_t serializer);
uint32_t ElementPartKind5Read(uint32_t part, uint32_t serializer);
uint32_t ElementPartKind6Read(uint32_t part, uint32_t serializer);

// An element with a wide string: the text lives in the record while it fits its eight units,
// else in the runtime library's heap.
struct ElementWideString {
  orvix::be<uint32_t> text;  // the heap text, or the first units
  uint8_t rest[12];
  orvix::be<uint32_t> length;
  orvix::be<uint32_t> capacity;
};
static_assert(offsetof(ElementWideString, length) == 16 && sizeof(ElementWideString) == 24);
inline constexpr uint32_t kWideStringInPlaceCapacity = 7;  // a capacity above it lives in the heap

// The guest's narrow string: the text lives in the record up to 15 characters, else its first
// word points to heap text. The markup reader's character-set texts are such strings too.
struct ElementNarrowString {
  orvix::be<uint32_t> allocator;
  uint8_t text[16];  // or the heap text's address in the first four bytes
  orvix::be<uint32_t> length;
  orvix::be<uint32_t> capacity;
};
static_assert(offsetof(ElementNarrowString, text) == 4 && offsetof(ElementNarrowString, length) == 20);
static_assert(sizeof(ElementNarrowString) == 28);
inline constexpr uint32_t kNarrowStringInPlaceCapacity = 15;
struct ElementStringObject {
  orvix::be<uint32_t> class_table;
  uint8_t bytes4[4];
  orvix::be<uint32_t> second_table;
  orvix::be<uint32_t> part_table;  // a part on the scripted base
  uint8_t bytes16[52];
  ElementWideString string;
};
static_assert(offsetof(ElementStringObject, second_table) == 8 && offsetof(ElementStringObject, part_table) == 12);
static_assert(offsetof(ElementStringObject, string) == 0x44);
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_string_object_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_string_second_table;
// Tears the object down to its scripted base, giving its string's heap text back; its part at
// +12 is reset to the scripted base as well.
void ElementStringObjectDtor(uint32_t object);
// The element bases' constructors, on a block of at least their record's size.
void ElementCtorC(uint32_t object);
void ElementCtorD(uint32_t object);

}  // namespace tarn::ui
