#include "game/ui/interface_lists.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<InterfaceList> g_interface_ref_list{"ui.interface_ref_list"};
bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_a{"ui.interface_list_a"};
bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_b{"ui.interface_list_b"};
bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_c{"ui.interface_list_c"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a{"ui.interface_pointer_a"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b{"ui.interface_pointer_b"};
bridge::PlacedGuestGlobal<InterfaceBufferTable> g_interface_buffer_table{"ui.interface_buffer_table"};

void InterfaceBuffersCreate(uint32_t table) { core::LeastFormCallRecord("InterfaceBuffersCreate", table); }

void GcRelocateInterfaceListA(uint32_t list, uint32_t) { core::LeastFormCallRecord("GcRelocateInterfaceListA", list); }
void GcRelocateInterfaceListB(uint32_t list, uint32_t) { core::LeastFormCallRecord("GcRelocateInterfaceListB", list); }
void GcRelocateInterfaceListC(uint32_t list, uint32_t) { core::LeastFormCallRecord("GcRelocateInterfaceListC", list); }

void GcRelocateInterfaceRefList() {
  core::LeastFormCallRecord("GcRelocateInterfaceRefList", 0);
  InterfaceList& list = *g_interface_ref_list;
  const uint32_t data = core::GcRelocateField(list.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < list.count; ++i) {
    InterfaceRefEntry& e = GuestRef<InterfaceRefEntry>(data + i * uint32_t(sizeof(InterfaceRefEntry)));
    const uint32_t object = core::GcRelocateField(e.object);
    if (object >= core::kGcPlainNumberLimit) core::GcVisitObject(object);
  }
}

void GcRelocateInterfaceBuffers(uint32_t table) {
  core::LeastFormCallRecord("GcRelocateInterfaceBuffers", table);
  for (auto& record : GuestRef<InterfaceBufferTable>(table).records) core::GcRelocateField(record);
}

}  // namespace tarn::ui
