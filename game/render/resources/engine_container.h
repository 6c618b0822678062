// What the render core needs beside the shader cache: the shared resource record, the render list
// manager and the render resource lists, and their collector marks.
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

// A cleared record (game heap), or 0 (logged).
uint32_t SharedResourceRecordCreate();
void RenderListManagerClear(uint32_t manager);

void GcMarkSharedResourceRecord(uint32_t record);
void GcMarkRenderListManager(uint32_t manager);
void GcMarkResourceGlobalsA();
void GcMarkResourceGlobalsB();

}  // namespace tarn::render
