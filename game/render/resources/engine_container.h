// What the render core needs of the resource container code before it is built: the engine object
// made, opened, written and ended, the shared resource record, the render list manager and the
// render resource lists, and their collector marks. Each records its call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The render core's shared resource record (game heap).
struct SharedResourceRecord {
  orvix::be<uint32_t> resource;  // RefCounted16 resource, 0 for none
  orvix::be<uint32_t> words[3];
};
static_assert(sizeof(SharedResourceRecord) == 16);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_resource_record;  // SharedResourceRecord
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_list_manager;     // its block, 0 when none
inline constexpr uint32_t kRenderListManagerSize = 64;
// The stream-transform code's array of guest pointers, relocated by the collector in place.
extern bridge::PlacedGuestGlobal<core::ShortArray> g_shared_work_array;

// A cleared engine object with its two stamps and every id slot free, or 0 (logged). It lives in
// the console heap: the container directory knows it by its address, which must not move.
uint32_t EngineObjectCreate();
void EngineObjectClose(uint32_t engine);
// Forgets the container's entries and frees the object.
void EngineObjectDestroy(uint32_t engine);
uint32_t ResourceFileOpen(uint32_t engine);
void SatxFileSave(uint32_t engine, uint32_t flags);
void ContainerListingWrite(uint32_t engine);

// A cleared record (game heap), or 0 (logged).
uint32_t SharedResourceRecordCreate();
void RenderResourceListsFree();
void RenderListManagerClear(uint32_t manager);

void GcMarkEngineObject(uint32_t engine);
void GcMarkSharedResourceRecord(uint32_t record);
void GcMarkRenderListManager(uint32_t manager);
void GcMarkResourceGlobalsA();
void GcMarkResourceGlobalsB();

}  // namespace tarn::render
