// What the interface drawing keeps for the render side: its lists and pointer words, which the
// render side's collector roots relocate, and its table of GPU buffer records. Until the interface
// drawing comes, its routines record their calls.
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

// An entry of the reference list: an engine object with one reference.
struct InterfaceRefEntry {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> word4;
};
static_assert(sizeof(InterfaceRefEntry) == 8);

inline constexpr uint32_t kInterfaceBufferRecords = 8;
struct InterfaceBufferTable {
  orvix::be<uint32_t> records[kInterfaceBufferRecords];  // GpuBufferRecord each, or 0
};

extern bridge::PlacedGuestGlobal<InterfaceList> g_interface_ref_list;
extern bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_a;
extern bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_b;
extern bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_c;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b;
extern bridge::PlacedGuestGlobal<InterfaceBufferTable> g_interface_buffer_table;

void InterfaceBuffersCreate(uint32_t table);
void GcRelocateInterfaceListA(uint32_t list, uint32_t flags);
void GcRelocateInterfaceListB(uint32_t list, uint32_t flags);
void GcRelocateInterfaceListC(uint32_t list, uint32_t flags);
// The reference list's storage and each entry's object, relocated and marked.
void GcRelocateInterfaceRefList();
// The table's buffer records, relocated.
void GcRelocateInterfaceBuffers(uint32_t table);

}  // namespace tarn::ui
