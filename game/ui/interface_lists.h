// What the interface keeps for the render side's collector roots beside its owner, images, keyed
// object table and vertex buffers (element_owner.h, interface_image.h, interface_draw_state.h):
// two lists and two pointer words. The two lists' relocations record their calls until their
// records come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// A list of 8-byte entries: {data, word, count}.
struct InterfaceList {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(InterfaceList) == 12);

extern bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_a;
extern bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_c;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b;

void GcRelocateInterfaceListA(uint32_t list, uint32_t flags);
void GcRelocateInterfaceListC(uint32_t list, uint32_t flags);

}  // namespace tarn::ui
