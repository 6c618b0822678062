// What the interface keeps for the render side's collector roots beside its owner, images, keyed
// object table, streams, fonts and vertex buffers (element_owner.h, interface_image.h,
// interface_streams.h, interface_font.h, interface_draw_state.h): two pointer words, and the list
// shape the interface's 8-byte-entry lists share.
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

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b;


}  // namespace tarn::ui
