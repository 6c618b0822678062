// The counted area-membership record: a reference-counted record that ties a set of game objects
// (its entries) to an area record, which it either owns (flag 0x02) or borrows from an enclosing
// record (flag 0x04). The area code knows the same record as its link table (areas::LinkTable).
// Its entries are kept in edges and its parts in links, as the area code names them. Its owner
// link (the area record) is objects::GetOwnerLink; its flag byte is kept by
// FlagByteSetExclusive (flag_byte.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// 40 bytes from the game heap. Flag bits: RecordFlagBits (flag_byte.h), and the per-instance bits
// kCountedRecordInstanceBits.
// As an area's outline object (areas::LinkTable): its edges are the corner entries in contour
// order, its links the corners' pairs, current_byte the contour byte a path step reports.
struct CountedRecord40 {
  be<uint16_t> count;  // 1 at creation
  uint8_t flags;
  uint8_t current_byte;  // reset to default_byte every world update
  uint8_t default_byte;
  uint8_t byte5;
  be<uint16_t> word6;
  core::ShortArray edges;  // the entries: CountedRecord40Entry addresses
  core::ShortArray links;  // the parts: counted part records of the physics side
  be<uint32_t> area_link;    // flag 0x02: the owned TableRecord; flag 0x04: the enclosing record
  be<uint32_t> current_word;  // reset to default_word every world update
  be<uint32_t> default_word;
  be<uint16_t> mask;  // its low byte is matched against candidate enclosing records
  // As an area's outline object: the contour its corners make in the area's outline, written by
  // each outline rebuild (areas::kNoContour when the rebuild left it out).
  be<uint16_t> outline_contour;
};
static_assert(offsetof(CountedRecord40, flags) == 2 && offsetof(CountedRecord40, default_byte) == 4);
static_assert(offsetof(CountedRecord40, word6) == 6 && offsetof(CountedRecord40, edges) == 8);
static_assert(offsetof(CountedRecord40, links) == 16 && offsetof(CountedRecord40, area_link) == 24);
static_assert(offsetof(CountedRecord40, current_word) == 28 && offsetof(CountedRecord40, default_word) == 32);
static_assert(offsetof(CountedRecord40, mask) == 36 && offsetof(CountedRecord40, outline_contour) == 38);
static_assert(sizeof(CountedRecord40) == 40);

// 12 bytes from the game heap, one per entry. As a corner of an area's outline object: entry_word
// is the index of its pair in the record's links (areas::kNoPair for none), default_state the
// value a path step reports for the pair, current_state the edge's tag.
struct CountedRecord40Entry {
  be<uint16_t> entry_word;  // from the template entry
  be<uint16_t> default_state;
  be<uint16_t> current_state;  // reset to default_state every world update
  uint8_t unwritten6[2];
  be<uint32_t> object;  // the GameObject the entry stands for
};
static_assert(offsetof(CountedRecord40Entry, current_state) == 4 && offsetof(CountedRecord40Entry, object) == 8);
static_assert(sizeof(CountedRecord40Entry) == 12);

inline constexpr uint8_t kCountedRecordInstanceBits = 0x20 | 0x40;  // ignored by the comparison
inline constexpr uint32_t kCountedRecordInitialWord = 0x00FFFFFF;
inline constexpr uint16_t kCountedRecordInitialMask = 1;
inline constexpr uint32_t kNoChildIndex = 0xFFFFFFFF;

// A new record at count 1 without entries, parts or area; 0 when the heap has no room.
uint32_t CountedRecord40Create();
// The first entry (its address) whose object is object, or 0; FindChildIndexById its index, or
// kNoChildIndex.
uint32_t FindChildById(uint32_t record, uint32_t object);
uint32_t FindChildIndexById(uint32_t record, uint32_t object);
// The object of entry 0, or 0 when there is none.
uint32_t CountedRecord40FirstObject(uint32_t record);
// 1 when the two records agree (flags less the per-instance bits, the bytes and words, the mask
// and the entry count) and neither owns an area: both borrow, or neither has a link.
uint32_t CountedRecord40Matches(uint32_t a, uint32_t b);
// Drops one reference; the last frees the owned area record, releases the parts, frees the entry
// blocks and the arrays, drops the record's registry entry and frees it. A borrowed enclosing
// record is left alone, and so are the entries' game objects.
void RefCounted16ReleaseH(uint32_t record);
// The collector's step of the record kind (registered kind 23609): the record marked once, its
// arrays and their elements relocated, the entry blocks marked, the owned area relocated with its
// arrays; a borrowed enclosing record is only relocated.
void GcMarkObjectKind23609(uint32_t record);

// Instancing and area membership.
//
// Makes dest (a fresh record) an instance of template: its flags but dest's own instance bits, its
// bytes, words and mask, and one entry per template entry for the object that stands at the same
// position of values (guest array of n words) as the template entry's object in keys. Each such
// object gets type bit 0x40000 (its type word is applied before the extension it creates is told
// the record) and loses state bit 0x0008. A template object missing from keys ends the clone with
// the entries made so far, without an area. A template that owns its area gives dest a new area
// with the template area's id; one that borrows gives dest no link until it is assigned.
void CountedRecord40CloneFrom(uint32_t dest, uint32_t template_record, uint32_t keys, uint32_t values, uint32_t n);
// The current byte, word and entry states back to their defaults; the area the record owns or
// borrows drops its per-frame link entries and any separate outline, and its state byte.
void CountedRecord40ResetState(uint32_t record);
// Chooses the record's enclosing record among candidates (a core::GrowVector of record words, tagged
// ones passed over): an area owner whose mask meets the record's and whose area holds the record's
// first object; of two such, the one that does not hold the other's first object. The record joins
// the chosen area's occupant list. A record that owns its area is left alone (logged): clearing
// its link would lose the area.
void CountedRecord40AssignEnclosing(uint32_t record, uint32_t candidates);
// 1 when the object's position lies in the record's area (GetOwnerLink); 0 for no object, an object
// without a transform or a record without an area.
uint32_t CountedRecord40ContainsObject(uint32_t record, uint32_t object);

// What CountedRecord40EdgeQuery fills; the caller provides at least 52 bytes.
struct AreaEdgeInfo {
  uint8_t valid;
  uint8_t padding1[3];
  be<uint32_t> record;     // the queried record
  be<uint32_t> neighbour;  // the outline index for an occupant outline, the linked object otherwise
  be<uint16_t> vertex;     // the local vertex index a
  uint8_t neighbour_byte;  // the occupant's current byte, or the linked object's area-side byte
  uint8_t padding15;
  be<uint32_t> position[3];  // vertex a, word for word
  be<float> normal[3];       // the unit normal of the edge in the horizontal plane
  uint8_t from_occupant;     // 1 when the neighbour is an occupant record (or the record itself)
  uint8_t padding41;
  be<uint16_t> entry_state;  // the occupant's entry at the edge's first vertex, else 0
  uint8_t byte44;
  uint8_t padding45[3];
  be<float> normal_w;
};
static_assert(offsetof(AreaEdgeInfo, record) == 4 && offsetof(AreaEdgeInfo, neighbour) == 8);
static_assert(offsetof(AreaEdgeInfo, vertex) == 12 && offsetof(AreaEdgeInfo, neighbour_byte) == 14);
static_assert(offsetof(AreaEdgeInfo, position) == 16 && offsetof(AreaEdgeInfo, normal) == 28);
static_assert(offsetof(AreaEdgeInfo, from_occupant) == 40 && offsetof(AreaEdgeInfo, entry_state) == 42);
static_assert(offsetof(AreaEdgeInfo, byte44) == 44 && offsetof(AreaEdgeInfo, normal_w) == 48);
static_assert(sizeof(AreaEdgeInfo) == 52);

// Describes the edge from local vertex a to its ring neighbour b of outline k of the record's area:
// outline k below the area's occupant count stands for occupant k (a null occupant, or k = 0 with
// none, for the record itself), past it for the linked object k − occupants. 1 when out was filled;
// 0, with only out->valid and out->from_occupant cleared, when the record has no area, k names no
// usable neighbour or no outline, a or b lies outside outline k, or the edge has no length.
uint32_t CountedRecord40EdgeQuery(uint32_t record, uint32_t k, uint32_t a, uint32_t b, uint32_t out);

}  // namespace tarn::objects
