// The small classes of the type registry on the interface framework's bases: a reader of
// little-endian values from a byte source, and two element classes that the framework makes
// through its tables of factories. All their members are reached through class or factory tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

// On the small interface base. It does not own its source.
struct LittleEndianReader {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> source;  // its class table's slot kByteSourceSlotRead copies the next n bytes
};
static_assert(offsetof(LittleEndianReader, source) == 4 && sizeof(LittleEndianReader) == 8);

// (source, destination, n): copies the source's next n bytes to destination.
inline constexpr uint32_t kByteSourceSlotRead = 4;

enum LittleEndianReaderSlot : uint32_t {
  kReaderSlotDelete = 0,   // (reader, flags) -> reader
  kReaderSlotReadU16 = 1,  // (reader, out)
};

struct ElementClassA {
  ui::ElementBaseC base;
  orvix::be<uint32_t> added;
};
static_assert(offsetof(ElementClassA, added) == 36 && sizeof(ElementClassA) == 40);

struct ElementClassB {
  ui::ElementBaseD base;
};
static_assert(sizeof(ElementClassB) == 20);

inline constexpr uint32_t kKindFive = 5;

extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_little_endian_reader_table;
extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_element_class_a_table;
extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_element_class_b_table;
// ScriptedObjectBase: the empty base of the scripted interface and movie classes; its one slot is
// the destructor (render/lights/light_services.h).
extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_scripted_object_base_table;
inline constexpr uint32_t kScriptedBaseSlotDestroy = 0;

// Writes the four classes' tables (the image's data).
void SmallClassTablesInit();

// Tears the reader down to its base; with flags bit 0 also frees it (the runtime library's heap).
uint32_t LittleEndianReaderDelete(uint32_t self, uint32_t flags);
// Reads two bytes from the source to out, as a little-endian value.
void LittleEndianReaderReadU16(uint32_t self, uint32_t out);

uint32_t KindFive(uint32_t object);
// The second of the three words the element base C clears.
uint32_t ElementSecondWord(uint32_t object);

// New objects from the runtime library's heap, or 0 (then no constructor has run).
uint32_t ElementClassACreate();
uint32_t ElementClassBCreate();

}  // namespace tarn::types
