// The element owner: the root of every interface element tree. It installs the game's service
// objects into the framework's slots, keeps the document table, the screen offsets, shake and
// scale the interface drawing reads, and three handler references; every owner is on
// InterfaceOwnerList for the collector. The record is render::ElementOwner.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

extern bridge::PlacedGuestGlobal<core::U32Vector> g_interface_owner_list;  // InterfaceOwnerList
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_owner_table;
// The render side's shared interface texture: one reference, dropped by the owner's destructor.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_shared_texture;

// The class tables of the game's service objects 1, 2, 4, 6 and 7, and of its resource factory.
enum OwnerServiceClass : uint32_t {
  kOwnerServiceInterfaceB = 0,
  kOwnerServiceSecond = 1,
  kOwnerServiceFourth = 2,
  kOwnerServiceSixth = 3,
  kOwnerServiceSeventh = 4,
  kOwnerServiceResourceFactory = 5,
  kOwnerServiceClassCount = 6,
};
struct OwnerServiceTables {
  ElementClassTable tables[kOwnerServiceClassCount];
};
extern bridge::PlacedGuestGlobal<OwnerServiceTables> g_owner_service_tables;
// Slot 0 (the deleting destructor) of the owner's, the service objects' and the root record's
// class tables, and the owner's slot 1 (the framework's document loader).
void OwnerServiceTablesStaticInit();

// The default interface scale of the game data.
inline constexpr float kOwnerDefaultScale = 1.0f;
inline constexpr uint16_t kOwnerDefaultShakeAmplitude = 2;
inline constexpr int32_t kOwnerScreenWidth = 640;
inline constexpr int32_t kOwnerScreenHeight = 480;

uint32_t ElementOwnerCtor(uint32_t owner);
void ElementOwnerDtor(uint32_t owner);
// The deleting destructor: the destructor, then GuestFree when bit 0 of flags is set.
uint32_t ElementOwnerDelete(uint32_t owner, uint32_t flags);
// The deleting destructor of the game's small service classes.
uint32_t ServiceObjectDelete(uint32_t object, uint32_t flags);
// The game's data source's CreateFile: a new interface stream as the file source.
uint32_t OwnerDataSourceCreateFile(uint32_t source);
// The game's resource factory's CreateResource: a page's font is an interface font; the game
// makes no other kind of resource (0).
uint32_t OwnerResourceFactoryCreate(uint32_t factory, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// The owner's text lock, held around the drawing and changing of texts; no owner, no lock.
class OwnerTextLock {
 public:
  explicit OwnerTextLock(uint32_t owner);
  ~OwnerTextLock();
  OwnerTextLock(const OwnerTextLock&) = delete;
  OwnerTextLock& operator=(const OwnerTextLock&) = delete;

 private:
  uint32_t lock_ = 0;
};
// The framework's owner slot (render::g_element_owner): the owner is stored without the one it
// replaces being released; Destroy deletes the held owner through its class (flags 1) and empties
// the slot.
void ElementOwnerSlotSet(uint32_t owner);
void ElementOwnerSlotDestroy();
// Collector: the list's storage, each owner and its document table storage, relocated.
void OwnerListRelocate();
uint32_t MallocThunk(uint32_t size);
uint32_t ElementObject8Create();

// The one growth rule of the interface's instance lists (owners, images, streams, fonts): appends
// value to the U32Vector; false (logged, the list unchanged) when the heap has no room.
bool InterfaceListAppend(uint32_t list, uint32_t value);
// Removes value (the last element takes its place); an emptied list frees its storage under the
// heap lock. False when value is not on the list.
bool InterfaceListRemove(uint32_t list, uint32_t value);

}  // namespace tarn::ui
