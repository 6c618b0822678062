#include "game/ui/interface_lists.h"

#include "game/core/least_form_calls.h"

namespace tarn::ui {

bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_a{"ui.interface_list_a"};
bridge::PlacedGuestGlobal<InterfaceList> g_interface_list_c{"ui.interface_list_c"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_a{"ui.interface_pointer_a"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_interface_pointer_b{"ui.interface_pointer_b"};


void GcRelocateInterfaceListA(uint32_t list, uint32_t) { core::LeastFormCallRecord("GcRelocateInterfaceListA", list); }
void GcRelocateInterfaceListC(uint32_t list, uint32_t) { core::LeastFormCallRecord("GcRelocateInterfaceListC", list); }

}  // namespace tarn::ui
