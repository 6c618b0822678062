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

inline constexpr uint32_t kElementClassSlotCount = 8;
struct ElementClassTable {
  orvix::be<uint32_t> slots[kElementClassSlotCount];
};

struct ElementPart {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> word4;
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
// The element bases' constructors, on a block of at least their record's size.
void ElementCtorC(uint32_t object);
void ElementCtorD(uint32_t object);

}  // namespace tarn::ui
