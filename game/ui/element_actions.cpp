/*
 * Creates, reads and runs the small records through which an interface acts on its nodes and on
 * the top draw layer. ElementActionCreate chooses a size and constructor by kind, and the
 * constructor points the record at its class table in one shared guest block. Reading hands the
 * record to a serializer's slot for that kind, and ElementActionRun calls the run slot. Named
 * records reach their node through the target in their named part; a target of 0 makes the run do
 * nothing. ElementActionTablesStaticInit must fill the tables before a record is called through
 * them.
 */
#include "game/ui/element_actions.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementActionTables> g_element_action_tables{"ui.element_action_tables"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
// The named part begins right after the 4-byte class table word. ElementNamedCtor and
// ElementNamedDtor take the address of that part, not of the record.
constexpr uint32_t kNamedOffset = 4;
// The longest name accepted, without its terminator: 255 characters take 256 bytes of guest stack,
// and a name of 256 is refused.
constexpr size_t kSourceTextMax = 255;

uint32_t NamedOf(uint32_t record) { return record + kNamedOffset; }
uint32_t TargetOf(uint32_t record) { return GuestRef<ElementNamed>(NamedOf(record)).target; }

// Turns a host reference into a guest address by its distance from the start of the shared block.
// The table must therefore be a member of g_element_action_tables; a reference to a copy would
// give a meaningless address.
uint32_t TableOf(ElementClassTable& table) {
  return g_element_action_tables.address() +
         uint32_t(reinterpret_cast<uint8_t*>(&table) - reinterpret_cast<uint8_t*>(&*g_element_action_tables));
}

// Shared by the hide, show, value and flags records. The class table goes into the word at offset
// 0, ahead of the named part, and the record's address is returned so that a constructor can pass
// it on.
uint32_t NamedCtor(uint32_t record, ElementClassTable& table) {
  ElementNamedCtor(NamedOf(record));
  GuestRef<orvix::be<uint32_t>>(record) = TableOf(table);
  return record;
}

// The layer lies inside the owner, so its address is the owner's plus an offset. The test for 0
// comes first because 0 plus the offset would pass the callers' own tests for a missing layer.
uint32_t TopDrawLayer() {
  const uint32_t owner = *render::g_element_owner;
  return owner != 0 ? owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer)) : 0;
}

struct KindEntry {
  uint32_t size;
  uint32_t (*ctor)(uint32_t);
};
// Indexed by kind, so the order of the rows is the numbering: kind 0 is the hide action, kind 2
// the named value and kind 5 the source record. Each size must be that of the structure its
// constructor fills.
constexpr KindEntry kKinds[kActionKindCount] = {
    {sizeof(ElementNamedAction), ElementHideActionCtor}, {sizeof(ElementNamedAction), ElementShowActionCtor},
    {sizeof(ElementNamedValue), ElementNamedValueCtor},  {sizeof(ElementNamedFlags), ElementNamedFlagsCtor},
    {sizeof(ElementByteRecord), ElementByteRecordCtor},  {sizeof(ElementSourceRecord), ElementSourceRecordCtor},
};

}  // namespace

uint32_t ElementActionCreate(uint32_t kind) {
  // The bound is tested before kKinds is indexed. A caller gets 0 both for an unknown kind and for
  // a failed allocation.
  if (kind >= kActionKindCount) return 0;
  const uint32_t object = MallocThunk(kKinds[kind].size);
  if (object == 0) return 0;
  return kKinds[kind].ctor(object);
}

uint32_t ElementHideActionCtor(uint32_t action) { return NamedCtor(action, g_element_action_tables->hide); }
uint32_t ElementShowActionCtor(uint32_t action) { return NamedCtor(action, g_element_action_tables->show); }

uint32_t ElementNamedValueCtor(uint32_t record) {
  NamedCtor(record, g_element_action_tables->named_value);
  GuestRef<ElementNamedValue>(record).value = 0;
  return record;
}

uint32_t ElementNamedFlagsCtor(uint32_t record) {
  NamedCtor(record, g_element_action_tables->named_flags);
  GuestRef<ElementNamedFlags>(record).flag = 0;
  GuestRef<ElementNamedFlags>(record).value = 0;
  return record;
}

uint32_t ElementByteRecordCtor(uint32_t record) {
  GuestRef<ElementByteRecord>(record).class_table = TableOf(g_element_action_tables->byte_record);
  GuestRef<ElementByteRecord>(record).value = 0;
  return record;
}

uint32_t ElementSourceRecordCtor(uint32_t record) {
  ElementSourceRecord& r = GuestRef<ElementSourceRecord>(record);
  r.class_table = TableOf(g_element_action_tables->source_record);
  r.id = 0;
  r.rect = ElementRect16{};
  r.source = 0;
  return record;
}

// Takes guest addresses of both names. An unreadable source name counts as empty, and an empty
// name or a document of 0 skips the lookup. In these cases, as when nothing is found, source
// becomes 0, so an earlier source does not outlast a failed lookup.
void ElementSourceRecordSetSource(uint32_t record, uint32_t document, uint32_t document_name, uint32_t source_name) {
  const std::string name = orvix::console::ReadGuestText(source_name).value_or(std::string());
  const uint32_t source = document != 0 && !name.empty() ? ElementDocumentFindName(document, name) : 0;
  GuestRef<ElementSourceRecord>(record).source = source;
  if (source == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "Interface {}: no source \"{}\" for a source record",
                   orvix::console::ReadGuestText(document_name).value_or(std::string()), name);
  }
}
TARN_GUEST_FUNCTION(ElementSourceRecordSetSource);

void ElementSourceRecordAttach(uint32_t record, uint32_t document, const std::string& document_name,
                               const std::string& source_name) {
  // The texts go on the guest stack: a name past the bound is refused rather than placed there.
  if (document_name.size() > kSourceTextMax || source_name.size() > kSourceTextMax) {
    // Cleared here too, because the slot call that would otherwise set source is not reached.
    GuestRef<ElementSourceRecord>(record).source = 0;
    ORVIX_LOG_WARN(core::CoreLog(), "Interface source record {:#010x}: a name past {} characters", record,
                   kSourceTextMax);
    return;
  }
  // Has to live until the slot call returns, since the two texts are passed as addresses within
  // this frame.
  bridge::GuestStackFrame frame;
  const auto place = [&](const std::string& text) {
    const uint32_t address = frame.Allocate(uint32_t(text.size()) + 1);
    for (size_t i = 0; i < text.size(); ++i) GuestRef<char>(address + uint32_t(i)) = text[i];
    return address;  // the frame's bytes are zeroed: the terminator is there
  };
  const uint32_t document_text = place(document_name);
  const uint32_t source_text = place(source_name);
  ElementCallSlot(record, kSourceRecordSlotSetSource, document, document_text, source_text);
}

void ElementActionRun(uint32_t object) {
  // A source record's table holds ElementSourceRecordSetSource at kActionSlotRun. That function
  // expects a document and two names, which a plain run does not pass, so these records are told
  // apart by their class table and left alone.
  if (GuestRef<orvix::be<uint32_t>>(object) == TableOf(g_element_action_tables->source_record)) return;
  ElementCallSlot(object, kActionSlotRun);
}

// Serves the four kinds with a named part. That part is torn down before the base, and the memory
// goes last because both steps work on the record. With flag bit 0 set, the address returned no
// longer refers to a live record.
uint32_t ElementNamedHolderDeletingDtor(uint32_t record, uint32_t flags) {
  ElementNamedDtor(NamedOf(record));
  ElementBaseInit(record);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(record);
  return record;
}
TARN_GUEST_FUNCTION(ElementNamedHolderDeletingDtor);

// Serves byte records and source records, which have no named part: only the base is put back. A
// source record's source is not released here.
uint32_t ElementByteRecordDeletingDtor(uint32_t record, uint32_t flags) {
  ElementBaseInit(record);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(record);
  return record;
}
TARN_GUEST_FUNCTION(ElementByteRecordDeletingDtor);

// --- Running ---

void ElementHideActionRun(uint32_t action) {
  if (const uint32_t node = TargetOf(action); node != 0) ElementNodeSetFlag7(node, 0);
}
TARN_GUEST_FUNCTION(ElementHideActionRun);

void ElementShowActionRun(uint32_t action) {
  if (const uint32_t node = TargetOf(action); node != 0) ElementNodeSetFlag7(node, 1);
}
TARN_GUEST_FUNCTION(ElementShowActionRun);

void ElementNamedValueRun(uint32_t record) {
  const uint32_t node = TargetOf(record);
  if (node == 0) return;
  // The product is formed in 64 bits, then scaled to a duration: value 3 with a step length of 10
  // sets the scalar to 30 × kElementFrameDuration.
  const int64_t product = int64_t(GuestRef<ElementNamedValue>(record).value) * GuestRef<ElementNode>(node).step_length;
  ElementNodeSetScalar(node, float(product) * kElementFrameDuration, 0);
}
TARN_GUEST_FUNCTION(ElementNamedValueRun);

void ElementNamedFlagsRun(uint32_t record) {
  const uint32_t node = TargetOf(record), layer = TopDrawLayer();
  if (node == 0 || layer == 0) return;
  // Layers hold screens: a name that resolved to another kind of node is not pushed, as the
  // screen's fields past the node would be read and written.
  if (ElementCallSlot<uint32_t>(node, kNodeSlotType) != kNodeTypeContainer) {
    ORVIX_LOG_WARN(core::CoreLog(), "Interface action {:#010x}: node {:#010x} is not a screen; not pushed", record,
                   node);
    return;
  }
  const ElementNamedFlags& r = GuestRef<ElementNamedFlags>(record);
  // The low byte of value is passed as a signed number, so 0xFF becomes -1. A push that the layer
  // refuses ends the run, and the node is not updated.
  if (!ElementLayerStackPush(layer, node, r.flag, int8_t(r.value))) return;
  ElementContainerUpdateCurrent(node);
}
TARN_GUEST_FUNCTION(ElementNamedFlagsRun);

void ElementByteRecordRun(uint32_t record) {
  const uint32_t layer = TopDrawLayer();
  if (layer == 0) return;
  const float value = float(GuestRef<ElementByteRecord>(record).value);
  // The bounds are read again at each step: a screen may act on the layer.
  for (uint32_t i = 0; i < ElementLayerCount(layer); ++i) {
    // The start of the entries is read again as well, so the address is right even if a screen's
    // action has moved them.
    const uint32_t entry = GuestRef<render::ElementLayer>(layer).begin + i * uint32_t(sizeof(ElementLayerEntry));
    // An entry without a node is passed over; the remaining entries still get the value.
    if (const uint32_t screen = GuestRef<ElementLayerEntry>(entry).node; screen != 0) {
      ElementNodeSetScalar(screen, value, 0);
    }
  }
}
TARN_GUEST_FUNCTION(ElementByteRecordRun);

// --- Read forwarders ---

uint32_t ElementNamedValueRead(uint32_t record, uint32_t serializer) {
  // Like the five forwarders below, picks the serializer's slot for its own kind and returns the
  // result unchanged. Code that holds only a record can thus have it read through kClassSlotAccept
  // without knowing its kind.
  return ElementSerializerCall(serializer, kVisitorSlotNamedValue, record);
}
TARN_GUEST_FUNCTION(ElementNamedValueRead);
uint32_t ElementShowActionRead(uint32_t action, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotShowAction, action);
}
TARN_GUEST_FUNCTION(ElementShowActionRead);
uint32_t ElementHideActionRead(uint32_t action, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotHideAction, action);
}
TARN_GUEST_FUNCTION(ElementHideActionRead);
uint32_t ElementByteRecordRead(uint32_t record, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotByteRecord, record);
}
TARN_GUEST_FUNCTION(ElementByteRecordRead);
uint32_t ElementNamedFlagsRead(uint32_t record, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotNamedFlags, record);
}
TARN_GUEST_FUNCTION(ElementNamedFlagsRead);
uint32_t ElementSourceRecordRead(uint32_t record, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotSourceRecord, record);
}
TARN_GUEST_FUNCTION(ElementSourceRecordRead);

void ElementActionTablesStaticInit() {
  ElementActionTables& t = *g_element_action_tables;
  // Clears the whole block first, so that a slot not assigned below reads 0. Running this again
  // rebuilds the same tables at the same addresses, which existing records keep pointing to.
  t = ElementActionTables{};
  struct Class {
    // A reference, so the loop below writes into the guest block itself although the array is
    // const.
    ElementClassTable& table;
    uint32_t destroy, read, run;
  };
  const Class classes[] = {
      {t.hide, TARN_GUEST_ADDRESS(ElementNamedHolderDeletingDtor), TARN_GUEST_ADDRESS(ElementHideActionRead),
       TARN_GUEST_ADDRESS(ElementHideActionRun)},
      {t.show, TARN_GUEST_ADDRESS(ElementNamedHolderDeletingDtor), TARN_GUEST_ADDRESS(ElementShowActionRead),
       TARN_GUEST_ADDRESS(ElementShowActionRun)},
      {t.named_value, TARN_GUEST_ADDRESS(ElementNamedHolderDeletingDtor), TARN_GUEST_ADDRESS(ElementNamedValueRead),
       TARN_GUEST_ADDRESS(ElementNamedValueRun)},
      {t.named_flags, TARN_GUEST_ADDRESS(ElementNamedHolderDeletingDtor), TARN_GUEST_ADDRESS(ElementNamedFlagsRead),
       TARN_GUEST_ADDRESS(ElementNamedFlagsRun)},
      {t.byte_record, TARN_GUEST_ADDRESS(ElementByteRecordDeletingDtor), TARN_GUEST_ADDRESS(ElementByteRecordRead),
       TARN_GUEST_ADDRESS(ElementByteRecordRun)},
      {t.source_record, TARN_GUEST_ADDRESS(ElementByteRecordDeletingDtor), TARN_GUEST_ADDRESS(ElementSourceRecordRead),
       TARN_GUEST_ADDRESS(ElementSourceRecordSetSource)},
  };
  for (const Class& c : classes) {
    // Slot 0 takes the deleting destructor in all six tables. The run column goes to
    // kActionSlotRun for source records too, which is why ElementActionRun has to leave them out.
    c.table.slots[0] = c.destroy;
    c.table.slots[kClassSlotAccept] = c.read;
    c.table.slots[kActionSlotRun] = c.run;
  }
}
TARN_GUEST_FUNCTION(ElementActionTablesStaticInit);

}  // namespace tarn::ui
