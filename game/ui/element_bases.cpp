#include "game/ui/element_bases.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_interface_base_a_table{"ui.interface_base_a_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_c_table{"ui.element_base_c_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_base_d_table{"ui.element_base_d_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_a_table{"ui.element_part_a_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_b_table{"ui.element_part_b_table"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_element_empty_wide_text{"ui.element_empty_wide_text"};

void ElementInterfaceAInit(uint32_t object) {
  core::LeastFormCallRecord("ElementInterfaceAInit", object);
  GuestRef<InterfaceBaseA>(object).class_table = g_interface_base_a_table.address();
}

void ElementCtorC(uint32_t object) {
  core::LeastFormCallRecord("ElementCtorC", object);
  ElementBaseC& e = GuestRef<ElementBaseC>(object);
  e.class_table = g_element_base_c_table.address();
  e.part_address = object + uint32_t(offsetof(ElementBaseC, part));
  e.descriptor = kElementDescriptorWord;
  e.part = {g_element_part_a_table.address(), 0};
  for (auto& word : e.cleared) word = 0;
  e.wide_text = g_element_empty_wide_text.address();
}

void ElementCtorD(uint32_t object) {
  core::LeastFormCallRecord("ElementCtorD", object);
  ElementBaseD& e = GuestRef<ElementBaseD>(object);
  e.class_table = g_element_base_d_table.address();
  e.part_address = object + uint32_t(offsetof(ElementBaseD, part));
  e.part = {g_element_part_b_table.address(), 0};
  e.flags = uint8_t((e.flags & ~kElementFlagsTopBits) | kElementFlagsStart);
}

}  // namespace tarn::ui
