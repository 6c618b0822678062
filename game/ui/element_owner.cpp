/*
 * Builds and tears down the interface owner together with the framework objects it depends on.
 * OwnerServiceTablesStaticInit fills the class tables, ElementOwnerCtor allocates small service
 * objects that point at them and hands these to the root, the resource cache and global slots, and
 * ElementOwnerDtor tears the services down again. The tables must be filled before a class call
 * goes through an object made here. The slots are global, not per owner, so destroying one owner
 * takes the services away from everything that uses them. The owner list's growth, removal and
 * relocation for the collector live here too.
 */
#include "game/ui/element_owner.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/core_log.h"
#include "game/render/frame_step_records.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_named.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_resource_cache.h"
#include "game/ui/element_create.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_streams.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<core::U32Vector> g_interface_owner_list{"ui.interface_owner_list"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_owner_table{"ui.element_owner_table"};
bridge::PlacedGuestGlobal<OwnerServiceTables> g_owner_service_tables{"ui.owner_service_tables"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_shared_texture{"ui.interface_shared_texture"};

namespace {

constexpr uint32_t kDeleteSlot = 0;
constexpr uint32_t kFreeFlag = 0x1;

// The field is cleared after the release, so running this again on the same field does not drop
// one reference twice.
void HandlerRelease(be<uint32_t>& reference) {
  ElementRefRelease(reference);
  reference = 0;
}

void HandlersRelease(render::ElementOwner& o) {
  HandlerRelease(o.shared_listener);
  for (auto& h : o.handler_references) HandlerRelease(h);
}

uint32_t GuestMalloc(uint32_t size) { return orvix::console::GuestMalloc(size); }

// A service object of the game's class (GuestMalloc; null handed on unchanged).
uint32_t ServiceObjectNew(uint32_t table) {
  const uint32_t object = GuestMalloc(sizeof(ElementSmallObject));
  // Both words are written, so nothing depends on what the allocated block held before.
  if (object != 0) GuestRef<ElementSmallObject>(object) = {table, 0};
  return object;
}

// The enum order is the memory layout: index 2 gives the address two whole ElementClassTable
// records past the start of the block.
uint32_t TableAddress(uint32_t index) {
  return g_owner_service_tables.address() + index * uint32_t(sizeof(ElementClassTable));
}

// The owner's own three layer stacks, each restarting and notifying its screens.
void LayerStacksBuild(uint32_t owner) {
  // The stacks are embedded in the owner record, so each is addressed as the owner's guest address
  // plus its field offset. The destructor frees the storage of the same three, so a stack added
  // here needs a matching entry there.
  for (size_t stack : {offsetof(render::ElementOwner, top_draw_layer), offsetof(render::ElementOwner, top_input_layer),
                       offsetof(render::ElementOwner, base_input_layer)}) {
    ElementLayerStackInit(owner + uint32_t(stack), 1, 1);
  }
}

}  // namespace

// The game's object factory by kind: the action records; a kind it does not know makes nothing,
// which the markup reader skips and the archive reader refuses.
uint32_t OwnerActionFactoryCreate(uint32_t, uint32_t kind) { return ElementActionCreate(kind); }
TARN_GUEST_FUNCTION(OwnerActionFactoryCreate);

void OwnerServiceTablesStaticInit() {
  OwnerServiceTables& t = *g_owner_service_tables;
  // This loop has to run first: it gives every service class the common deleting operation, and
  // the lines below replace slot 0 where a class uses it for creation. Run later, it would turn
  // those creation calls into deletes.
  for (ElementClassTable& c : t.tables) c.slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ServiceObjectDelete);
  // The fourth object is the target factory: its class's first slot is a creation operation, not a
  // destructor (the root frees it plainly). It makes the picture, the overlay, the text and the
  // rectangle holder.
  t.tables[kOwnerServiceFourth] = ElementClassTable{};
  t.tables[kOwnerServiceFourth].slots[kTargetFactoryImage] = TARN_GUEST_ADDRESS(ElementPartHolderCreate);
  t.tables[kOwnerServiceFourth].slots[kTargetFactoryOverlay] = TARN_GUEST_ADDRESS(ElementKind6TargetCreate);
  t.tables[kOwnerServiceFourth].slots[kTargetFactoryText] = TARN_GUEST_ADDRESS(InterfaceTextCreate);
  t.tables[kOwnerServiceFourth].slots[kTargetFactoryRect] = TARN_GUEST_ADDRESS(ElementCreateRectTarget);
  // So is the second, the object factory by kind.
  t.tables[kOwnerServiceSecond].slots[kDeleteSlot] = TARN_GUEST_ADDRESS(OwnerActionFactoryCreate);
  g_element_small_object_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ServiceObjectDelete);
  g_element_root_services_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ElementRootServicesDelete);
  g_element_owner_table->slots[kDeleteSlot] = TARN_GUEST_ADDRESS(ElementOwnerDelete);
  g_element_owner_table->slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(ElementDocumentLoad);
  g_element_owner_table->slots[kOwnerSlotDocumentUnload] = TARN_GUEST_ADDRESS(ElementDocumentUnload);
  // The game's stream factory makes its stream readers; its data source makes interface streams as
  // the file sources the readers read through.
  t.tables[kOwnerServiceInterfaceB].slots[kStreamFactorySlotCreate] = TARN_GUEST_ADDRESS(ElementGameStreamFactoryCreateStream);
  t.tables[kOwnerServiceSeventh].slots[kDataSourceSlotCreateFile] = TARN_GUEST_ADDRESS(OwnerDataSourceCreateFile);
  // The resource factory's first slot creates; the cache frees it plainly.
  t.tables[kOwnerServiceResourceFactory].slots[kResourceFactorySlotCreate] = TARN_GUEST_ADDRESS(OwnerResourceFactoryCreate);
  ElementBinaryReaderTablesStaticInit();
  ElementDocumentTablesStaticInit();
  ElementActionTablesStaticInit();
}
TARN_GUEST_FUNCTION(OwnerServiceTablesStaticInit);

// Appends without looking for duplicates, so a value added twice takes two slots and needs two
// removals. The storage may move when it grows, so addresses of entries must not be kept across a
// call.
bool InterfaceListAppend(uint32_t list, uint32_t value) {
  core::U32Vector& l = GuestRef<core::U32Vector>(list);
  const uint32_t count = uint32_t(int32_t(l.count)), capacity = uint32_t(int32_t(l.capacity));
  // At this count, count + 1 would wrap to 0, pass the capacity test below and write beyond the
  // storage.
  if (count == 0xFFFFFFFFu) return false;
  if (count + 1 > capacity) {
    // A full list of 4 asks for 5 and grows to 8 entries, 32 bytes; an empty one with capacity 0
    // grows to exactly 1.
    const uint32_t grown = DoubledCapacity(capacity, count + 1);
    // A list whose bytes would pass the address space cannot grow.
    if (uint64_t(grown) * 4 > 0xFFFFFFFFu) return false;
    const uint32_t data = core::HeapReallocLocked(l.data, grown * 4);
    if (data == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "interface list {:#010x}: no heap room for {} entries", list, grown);
      return false;
    }
    // The record is touched only once the reallocation has succeeded, so a failed growth leaves
    // the old storage and capacity in force.
    l.data = data;
    l.capacity = int32_t(grown);
    if (uint32_t(int32_t(l.count)) > grown) l.count = int32_t(grown);
  }
  GuestRef<be<uint32_t>>(l.data + 4 * uint32_t(int32_t(l.count))) = value;
  l.count = l.count + 1;
  return true;
}

// Takes out only the first match and does not keep the order: removing A from A, B, C leaves C, B.
// Code that walks a list by index while removing must look at the same index again.
bool InterfaceListRemove(uint32_t list, uint32_t value) {
  core::U32Vector& l = GuestRef<core::U32Vector>(list);
  const uint32_t count = uint32_t(int32_t(l.count));
  if (l.data == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    be<uint32_t>& slot = GuestRef<be<uint32_t>>(l.data + 4 * i);
    if (slot != value) continue;
    slot = GuestRef<be<uint32_t>>(l.data + 4 * (count - 1)).get();
    l.count = int32_t(count - 1);
    // The capacity is cleared along with the pointer, so the next append allocates anew instead of
    // writing through freed storage.
    if (count == 1) {
      core::HeapFreeLocked(l.data);
      l = core::U32Vector{};
    }
    return true;
  }
  return false;
}

uint32_t MallocThunk(uint32_t size) { return GuestMalloc(size); }
TARN_GUEST_FUNCTION(MallocThunk);

uint32_t ElementObject8Create() {
  const uint32_t object = GuestMalloc(sizeof(ElementSmallObject));
  if (object != 0) ElementSmallObjectCtor(object);
  return object;
}
TARN_GUEST_FUNCTION(ElementObject8Create);

uint32_t OwnerDataSourceCreateFile(uint32_t) { return InterfaceStreamCreate(); }
TARN_GUEST_FUNCTION(OwnerDataSourceCreateFile);

// Only the kind is read. A caller has to accept 0 both for a kind that is not a font and for a
// font that could not be made.
uint32_t OwnerResourceFactoryCreate(uint32_t, uint32_t kind, uint32_t, uint32_t, uint32_t, uint32_t) {
  return int32_t(kind) == kPageObjectKindFont ? InterfaceFontCreate() : 0;
}
TARN_GUEST_FUNCTION(OwnerResourceFactoryCreate);

// The lock's address is worked out once and kept, so the destructor leaves exactly the section
// that was entered, even if the global owner slot has changed meanwhile. The section lies inside
// the owner record, so the owner must outlive this object.
OwnerTextLock::OwnerTextLock(uint32_t owner)
    : lock_(owner != 0 ? owner + uint32_t(offsetof(render::ElementOwner, text_lock)) : 0) {
  if (lock_ != 0) orvix::console::RtlEnterCriticalSection(lock_);
}

OwnerTextLock::~OwnerTextLock() {
  if (lock_ != 0) orvix::console::RtlLeaveCriticalSection(lock_);
}

// The object falls back to the base class table before it is freed. Bit 0 alone decides the
// freeing: flags 1 frees, flags 0 or 2 leave the memory to the caller. After a free the returned
// address is only a number.
uint32_t ServiceObjectDelete(uint32_t object, uint32_t flags) {
  GuestRef<ElementSmallObject>(object).class_table = g_scripted_object_base_table.address();
  if (flags & kFreeFlag) orvix::console::GuestFree(object);
  return object;
}
TARN_GUEST_FUNCTION(ServiceObjectDelete);

// Runs in the caller's memory and returns the same address. The root part is built first, and the
// owner's own class table is written over it afterwards, so class calls reach the owner's
// operations.
uint32_t ElementOwnerCtor(uint32_t owner) {
  ElementRootCtor(owner);
  render::ElementOwner& o = GuestRef<render::ElementOwner>(owner);
  o.class_table = g_element_owner_table.address();
  // The references must be zero before HandlersRelease runs further down, or it would release
  // whatever bits the raw memory held.
  o.shared_listener = 0;
  for (auto& h : o.handler_references) h = 0;
  LayerStacksBuild(owner);

  const uint32_t one = GuestMalloc(sizeof(ElementSmallObject));
  if (one != 0) {
    // The initialiser runs first and the whole record is then overwritten, so the game's table is
    // the one that stays.
    ElementInterfaceBInit(one);
    GuestRef<ElementSmallObject>(one) = {TableAddress(kOwnerServiceInterfaceB), 0};
  }
  const uint32_t two = ServiceObjectNew(TableAddress(kOwnerServiceSecond));
  const uint32_t three = ServiceObjectNew(g_element_reader_factory_table.address());
  const uint32_t four = ServiceObjectNew(TableAddress(kOwnerServiceFourth));
  // The root takes the services in reverse order of creation, the fourth first. All four variables
  // have the same type, so the compiler would not notice a swap.
  ElementRootCreate(four, three, two, one);
  ElementResourceCacheCreate(ServiceObjectNew(TableAddress(kOwnerServiceResourceFactory)));
  const uint32_t five = GuestMalloc(sizeof(ElementSmallObject));
  if (five != 0) ElementSmallObjectCtor(five);
  *g_element_object_slot = five;
  ElementSetupObjectSet(ServiceObjectNew(TableAddress(kOwnerServiceSixth)));
  *g_element_global_slot_b = ServiceObjectNew(TableAddress(kOwnerServiceSeventh));
  // The tweens of the interface parts read this table through its global at each evaluation, so it
  // has to be in place before one runs.
  const uint32_t ease = GuestMalloc(sizeof(ElementEaseTable));
  if (ease != 0) ElementEaseTableInit(ease);
  *g_element_ease_table = ease;

  render::g_record_list16->count = 0;  // the interface event queue
  HandlersRelease(o);
  // Keys start at 0 with an empty table, so the first document loaded gets key 0 and the next one
  // key 1.
  o.page_key_counter = 0;
  o.page_table = core::ShortArray{};
  o.view_values[0] = 0;
  o.view_values[1] = 0;
  o.shake_amplitude = kOwnerDefaultShakeAmplitude;
  o.scale[0] = kOwnerDefaultScale;
  o.scale[1] = kOwnerDefaultScale;
  o.spare565[0] = 0;
  o.second_flag = 0;
  o.page_loading = 0;
  o.shake_offset[0] = 0;
  o.shake_offset[1] = 0;
  o.script_offset[0] = 0;
  o.script_offset[1] = 0;
  o.shake_enabled = 0;
  // Joining the list comes last because OwnerListRelocate follows the page_table of each listed
  // owner, which must hold a proper value by then.
  InterfaceListAppend(g_interface_owner_list.address(), owner);
  return owner;
}

// Tears down in a fixed order: services and global objects first, then the owner's references, its
// place on the list and its layer storage, and the root part last, mirroring the constructor,
// which builds that part first. It does not free the owner's own memory.
void ElementOwnerDtor(uint32_t owner) {
  render::ElementOwner& o = GuestRef<render::ElementOwner>(owner);
  o.class_table = g_element_owner_table.address();
  // Only the layers: the documents go with the root part below, the page table with the engine's
  // full clear before it.
  MediaManagerClear(0);
  ElementServiceTeardown();
  if (const uint32_t object = *g_element_object_slot; object != 0) {
    ElementSmallObjectDtor(object);
    orvix::console::GuestFree(object);
    *g_element_object_slot = 0;
  }
  ElementRootDestroy();
  ElementResourceCacheDestroy();
  ElementGlobalSlotBTeardown();
  if (const uint32_t ease = *g_element_ease_table; ease != 0) {
    ElementEasingTableRelease(ease);
    orvix::console::GuestFree(ease);
    *g_element_ease_table = 0;
  }
  render::g_record_list16->count = 0;
  HandlersRelease(GuestRef<render::ElementOwner>(owner));
  if (const uint32_t texture = *g_interface_shared_texture; texture != 0) {
    render::TextureRelease(texture);
    *g_interface_shared_texture = 0;
  }
  // Once off the list, the owner is no longer visited by OwnerListRelocate.
  InterfaceListRemove(g_interface_owner_list.address(), owner);
  render::ElementOwner& after = GuestRef<render::ElementOwner>(owner);
  // The layer stacks grow in the game heap: their storage goes back there.
  for (render::ElementLayer* m : {&after.base_input_layer, &after.top_input_layer, &after.top_draw_layer}) {
    if (m->begin != 0) core::HeapFreeLocked(m->begin);
    *m = render::ElementLayer{};
  }
  ElementRootDtor(owner);
}

// The memory is freed only after the destructor has finished with the record, and only for an odd
// flags value. An owner placed in memory that did not come from GuestMalloc must be deleted with
// bit 0 clear.
uint32_t ElementOwnerDelete(uint32_t owner, uint32_t flags) {
  ElementOwnerDtor(owner);
  if (flags & kFreeFlag) orvix::console::GuestFree(owner);
  return owner;
}
TARN_GUEST_FUNCTION(ElementOwnerDelete);

void ElementOwnerSlotSet(uint32_t owner) { *render::g_element_owner = owner; }

void ElementOwnerSlotDestroy() {
  // The call goes through the owner's class, which for an owner built here ends in
  // ElementOwnerDelete. The global still names the owner while its destructor runs and is emptied
  // only afterwards.
  if (const uint32_t owner = *render::g_element_owner; owner != 0) ElementCallSlot(owner, kDeleteSlot, kFreeFlag);
  *render::g_element_owner = 0;
}

// Works from the outside in: the list's storage, then each owner, then that owner's page table.
// Each step reads through the address returned by the one before, because the old address may no
// longer be valid.
void OwnerListRelocate() {
  core::U32Vector& l = *g_interface_owner_list;
  const uint32_t data = core::GcRelocateField(l.data);
  // Values below the limit count as plain numbers, not addresses, which also ends the work for a
  // list without storage.
  if (data < core::kGcPlainNumberLimit) return;
  for (int32_t i = 0; i < l.count; ++i) {
    be<uint32_t>& slot = GuestRef<be<uint32_t>>(data + 4 * uint32_t(i));
    const uint32_t owner = core::GcRelocateField(slot);
    if (owner < core::kGcPlainNumberLimit) continue;
    core::GcRelocateField(GuestRef<render::ElementOwner>(owner).page_table.data);
  }
}

}  // namespace tarn::ui
