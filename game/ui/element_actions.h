// The action records an object list holds and runs: each names a node (an embedded ElementNamed,
// resolved after reading) and does one thing to it when run, and does nothing while the name is
// unresolved. Class slots follow the object lists' convention: 0 the deleting destructor, 1 the
// Read forwarder, 2 the run. The object factory by kind makes them from their kind codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_named.h"
#include "game/ui/element_serializer.h"

namespace tarn::ui {

// The kind codes of the object factory (name category 7, in this order).
enum ElementActionKind : uint32_t {
  kActionKindHide = 0,
  kActionKindShow = 1,
  kActionKindNamedValue = 2,
  kActionKindNamedFlags = 3,
  kActionKindByteRecord = 4,
  kActionKindSourceRecord = 5,  // not an action: kept by a record or list, never run
  kActionKindCount = 6,
};

// ElementHideAction and ElementShowAction: the name alone.
struct ElementNamedAction {
  orvix::be<uint32_t> class_table;
  ElementNamed named;
};
static_assert(offsetof(ElementNamedAction, named) == 4 && sizeof(ElementNamedAction) == 24);

struct ElementNamedValue {
  orvix::be<uint32_t> class_table;
  ElementNamed named;
  orvix::be<int32_t> value;
};
static_assert(offsetof(ElementNamedValue, named) == 4 && offsetof(ElementNamedValue, value) == 24);
static_assert(sizeof(ElementNamedValue) == 28);

struct ElementNamedFlags {
  orvix::be<uint32_t> class_table;
  ElementNamed named;
  uint8_t flag;
  uint8_t value;
  uint8_t padding[2];
};
static_assert(offsetof(ElementNamedFlags, named) == 4 && offsetof(ElementNamedFlags, flag) == 24 && offsetof(ElementNamedFlags, value) == 25);
static_assert(sizeof(ElementNamedFlags) == 28);

struct ElementByteRecord {
  orvix::be<uint32_t> class_table;
  uint8_t value;
  uint8_t padding[3];
};
static_assert(offsetof(ElementByteRecord, value) == 4 && sizeof(ElementByteRecord) == 8);

// A rectangle of a named source (an object or shared resource of a page: a texture, an image),
// with an id: the named rectangle. Its operation 2 (not a run) attaches the source by name.
struct ElementSourceRecord {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> id;
  ElementRect16 rect;
  orvix::be<uint32_t> source;  // the page's object of the name, not owned; 0 when none
};
static_assert(offsetof(ElementSourceRecord, id) == 4 && offsetof(ElementSourceRecord, rect) == 8);
static_assert(offsetof(ElementSourceRecord, source) == 16 && sizeof(ElementSourceRecord) == 20);
inline constexpr uint32_t kSourceRecordSlotSetSource = 2;

struct ElementActionTables {
  ElementClassTable hide, show, named_value, named_flags, byte_record, source_record;
};
extern bridge::PlacedGuestGlobal<ElementActionTables> g_element_action_tables;
void ElementActionTablesStaticInit();

// The action of a kind code, constructed; 0 for a code outside the table or without room.
uint32_t ElementActionCreate(uint32_t kind);

uint32_t ElementHideActionCtor(uint32_t action);
uint32_t ElementShowActionCtor(uint32_t action);
uint32_t ElementNamedValueCtor(uint32_t record);
uint32_t ElementNamedFlagsCtor(uint32_t record);
uint32_t ElementByteRecordCtor(uint32_t record);
// Id 0, an empty rectangle, no source.
uint32_t ElementSourceRecordCtor(uint32_t record);
// One deleting destructor for the four classes with a name (the name at +4), one for the byte and
// source records (nothing owned).
uint32_t ElementNamedHolderDeletingDtor(uint32_t record, uint32_t flags);
uint32_t ElementByteRecordDeletingDtor(uint32_t record, uint32_t flags);

void ElementHideActionRun(uint32_t action);
void ElementShowActionRun(uint32_t action);
// The node's clock = value x its step length (a 64-bit product) x the frame duration.
void ElementNamedValueRun(uint32_t record);
// The node goes onto the owner's top draw layer with (flag, value) as (exclusive, level), then
// its current control is recomputed; a node that is not a screen is not pushed (logged).
void ElementNamedFlagsRun(uint32_t record);
// Every screen of the owner's top draw layer takes the value as its clock.
void ElementByteRecordRun(uint32_t record);

// Runs an object a record or list holds (its slot 2); a source record is not run.
void ElementActionRun(uint32_t object);
// The source record's operation 2: source = the object or shared resource of source_name in the
// document (ElementDocumentFindName); a name not found leaves 0 (logged with document_name, the
// file being read). Both names are guest texts.
void ElementSourceRecordSetSource(uint32_t record, uint32_t document, uint32_t document_name, uint32_t source_name);
// The readers' call of a source record's operation 2 (through its class) with host texts.
void ElementSourceRecordAttach(uint32_t record, uint32_t document, const std::string& document_name,
                               const std::string& source_name);
// The Read forwarders: the serializer's operation of the record's class.
uint32_t ElementNamedValueRead(uint32_t record, uint32_t serializer);
uint32_t ElementShowActionRead(uint32_t action, uint32_t serializer);
uint32_t ElementHideActionRead(uint32_t action, uint32_t serializer);
uint32_t ElementByteRecordRead(uint32_t record, uint32_t serializer);
uint32_t ElementNamedFlagsRead(uint32_t record, uint32_t serializer);
uint32_t ElementSourceRecordRead(uint32_t record, uint32_t serializer);

}  // namespace tarn::ui
