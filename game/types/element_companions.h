// The game's companion classes of the interface element framework: small interface objects,
// objects that register themselves, elements made by kind, readers of little-endian values from a
// byte stream, and two accessors of a stored word. All in the runtime library's heap; every
// deleting destructor resets its object's class tables down to the base and frees it when bit 0
// of its flags is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

// A pair whose second half, from +8, is itself on the scripted base.
struct ScriptedPair {
  orvix::be<uint32_t> class_table;
  uint8_t bytes4[4];
  orvix::be<uint32_t> part_table;
};
static_assert(offsetof(ScriptedPair, part_table) == 8);

struct StoredWordObject {
  uint8_t bytes0[48];
  orvix::be<uint32_t> word;
};
static_assert(offsetof(StoredWordObject, word) == 48);

struct ElementByKind {
  ui::ElementBaseB base;
  uint8_t bytes78[2];
  orvix::be<uint32_t> word80;
};
static_assert(offsetof(ElementByKind, word80) == 80 && sizeof(ElementByKind) == 84);

inline constexpr uint32_t kInterfaceAObjectBytes = sizeof(ui::ElementStreamReader);
inline constexpr uint32_t kElementKindLarge = 0;  // a large registered object
inline constexpr uint32_t kElementKindB = 2;      // an element on base B
inline constexpr uint32_t kCompanionConstantA = 8;
inline constexpr uint32_t kCompanionConstantB = 6;

extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_interface_b_object_table;
extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_interface_a_object_table;
extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_scripted_subclass_table;
extern bridge::PlacedGuestGlobal<ui::ElementClassTable> g_element_by_kind_table;

// The readers are LittleEndianReaders (small_classes.h): their source's class-table slot
// kByteSourceSlotRead reads (source, buffer, count).
// Reads 4 bytes from the stream to destination and reverses them: a little-endian value of the
// stream becomes the program's. What the read delivered is not checked: the destination's 4 bytes
// are reversed whatever they hold. The reader.
uint32_t ByteReaderReadU32(uint32_t reader, uint32_t destination);
// The same member of a second reader class.
uint32_t ByteReaderReadU32B(uint32_t reader, uint32_t destination);
// The stream's read of count bytes to buffer and its result; nothing and the reader for 0.
uint32_t ByteReaderReadBytes(uint32_t reader, uint32_t buffer, uint32_t count);

uint32_t InterfaceBObjectDelete(uint32_t object, uint32_t flags);
uint32_t ScriptedPairDelete(uint32_t object, uint32_t flags);
uint32_t ElementStringObjectDelete(uint32_t object, uint32_t flags);
uint32_t ScriptedSubclassDelete(uint32_t object, uint32_t flags);

// Creators: the object, or 0 (nothing constructed) when the runtime heap has no room. The creator
// object is not read.
uint32_t InterfaceAObjectCreate(uint32_t creator);
uint32_t RegisteredObjectCreate(uint32_t creator);
// Kind 0: a large registered object; kind 2: an element on base B; any other kind: 0, nothing
// allocated.
uint32_t ElementObjectCreateByKind(uint32_t creator, uint32_t kind);

uint32_t CompanionConstantA(uint32_t object);
uint32_t CompanionConstantB(uint32_t object);
// Stores the object's word at result (a value returned through a hidden result address).
void StoredWordGet(uint32_t result, uint32_t object);
uint32_t StoredWordSet(uint32_t object, uint32_t value);

// Writes the companion classes' tables (the image's data).
void ElementCompanionTablesInit();

}  // namespace tarn::types
