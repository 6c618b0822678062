// Field tables, value lists and the counted references that fields hold. A script class lays
// out the per-object variables of its components (and its class-level variables) with a
// FieldTable; a component may carry a ValueList of per-object overrides. Defaults and overrides
// are written into a data block by reset depth: a field of level L is rewritten by a reset of
// depth d only when L + d <= 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/curves/curve_resource.h"
#include "game/objects/sound_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint8_t kMaxResetLevel = 3;
inline constexpr uint16_t kNoField = 0xFFFF;  // a value-list entry whose field id the table lacks

// FieldDef::flags.
struct FieldFlags {
  static constexpr uint16_t kLevelShift = 14;
  static constexpr uint16_t kWideWords = 0x0800;   // a wide value is an array of 32-bit words
  static constexpr uint16_t kWideHalves = 0x0400;  // a wide value is an array of 16-bit halfwords
  static constexpr uint16_t kExtraHalf = 0x0200;   // in the data file, a u16 follows the entry's flags
  static constexpr uint16_t kTraced = 0x0100;      // traced by the collector, not counted
  static constexpr uint16_t kSaved = 0x1000;       // written into the world snapshot of a save
  static constexpr uint16_t kReference = 0x0080;   // every word is a counted reference, or 0
  static constexpr uint16_t kHasDefault = 0x0001;

  static constexpr uint8_t Level(uint16_t flags) { return uint8_t(flags >> kLevelShift); }
};

// Fields of up to this many bytes keep their value in the value word itself.
inline constexpr uint32_t kSmallFieldBytes = 4;

struct FieldDef {
  be<uint32_t> field_id;
  be<uint32_t> size;
  be<uint32_t> offset;  // in the data block
  be<uint16_t> flags;   // FieldFlags
  be<uint16_t> spare;
  be<uint32_t> value;  // the default itself (1 to 4 bytes), else the address of size default bytes

  bool small() const { return size <= kSmallFieldBytes; }
  bool rewritten_by(uint8_t depth) const { return FieldFlags::Level(flags) + depth <= kMaxResetLevel; }
};
static_assert(offsetof(FieldDef, flags) == 12);
static_assert(offsetof(FieldDef, value) == 16);
static_assert(sizeof(FieldDef) == 20);

struct FieldTable {
  be<uint32_t> field_count;
  be<uint32_t> field_count_copy;
  be<uint32_t> search_hint;  // number of the definition the last field-id search matched
  FieldDef fields[1];        // field_count of them
};
static_assert(offsetof(FieldTable, fields) == 12);
inline constexpr uint32_t kFieldTableHeader = offsetof(FieldTable, fields);

struct ValueListEntry {
  be<uint16_t> field;  // number of the FieldDef, kNoField when none
  be<uint16_t> flags;  // the field's flags as stored with the entry
  be<uint32_t> value;  // the value (up to 4 bytes), else the address of the entry's own block
};
static_assert(sizeof(ValueListEntry) == 8);

struct ValueList {
  be<uint32_t> count;
  be<uint32_t> capacity;
  ValueListEntry entries[1];  // capacity of them
};
static_assert(offsetof(ValueList, entries) == 8);
inline constexpr uint32_t kValueListHeader = offsetof(ValueList, entries);

inline constexpr uint32_t FieldTableBytes(uint32_t count) { return kFieldTableHeader + count * sizeof(FieldDef); }
inline constexpr uint32_t ValueListBytes(uint32_t count) { return kValueListHeader + count * sizeof(ValueListEntry); }

// Address of definition i of table, and of entry i of list.
inline uint32_t FieldDefAt(uint32_t table, uint32_t i) { return table + FieldTableBytes(i); }
inline uint32_t ValueEntryAt(uint32_t list, uint32_t i) { return list + ValueListBytes(i); }

// Writes a small value into a field of 1 to 4 bytes: the low byte, the low half, the three
// highest-order bytes of the word, or the whole word.
void FieldStoreSmall(uint32_t address, uint32_t size, uint32_t value);

// Registered object kinds that fields may hold.
struct ObjectKind {
  static constexpr uint16_t kNone = 0;
  static constexpr uint16_t kCurveResource = math::kCurveResourceType;
  static constexpr uint16_t kGameObject = 7215;
  static constexpr uint16_t kEngineObject = 13364;
  static constexpr uint16_t kParamDef = 19633;
  // The sound-side records.
  static constexpr uint16_t kSoundObject = objects::kSoundLevelSetKind;
  static constexpr uint16_t kStreamRecord168 = objects::kStreamRecord168Kind;
  static constexpr uint16_t kStreamRecord264 = objects::kStreamRecord264Kind;
  static constexpr uint16_t kKind23609 = 23609;
};
// Whether references of this kind are counted (KindAddRef).
bool KindIsCounted(uint16_t kind);

// The kind of the object registered under p in the object registry; 0 for 0 or unregistered.
uint16_t ObjectKindOf(uint32_t p);
void KindAddRef(uint32_t p);
void KindRelease(uint32_t p);
// The collector step of the object whose address the word at w holds.
void GcMarkKindRef(uint32_t w);
// Releases by kind (game objects included) the non-zero words that r's index list names: r's
// first u16 is the word index at which a list of u16 word indexes begins, ended by 0xFFFF.
void ReleaseIndexedRefs(uint32_t r);

// Fields that do not lie inside the block's size bytes are left alone (logged).
void FieldTableApplyDefaults(uint32_t table, uint32_t block, uint8_t depth, uint32_t size);
// Fields that do not lie inside the block's size bytes are left alone (logged).
void ValueListApply(uint32_t list, uint32_t block, uint8_t depth, uint32_t table, uint32_t size);
// A new list with the source's entries; with a table, wide values get blocks of their own and
// references one more count. 0 (logged) when the heap has no room.
uint32_t ValueListClone(uint32_t list, uint32_t table);
void ValueListDestroy(uint32_t list, uint32_t table);
void FieldTableDestroy(uint32_t table);
void GcMarkFieldTable(uint32_t table);
void GcMarkValueList(uint32_t list, uint32_t table);

}  // namespace tarn::script
