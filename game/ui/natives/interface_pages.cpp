/*
 * Turns page numbers and name ids into the packed ids that other natives take. A script goes down
 * in steps: a page number gives a page key, the key and a name id give an element id, and that id
 * and another name id give an item id. Each step adds its index to the bits of the one before, and
 * a step that fails gives -1.
 */
#include "game/ui/natives/interface_pages.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "orvix/console/formatted_text.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kPageNameBytes = 64;

uint32_t Owner() { return *render::g_element_owner; }

// The pointer at index i of a vector already known to hold more than i.
uint32_t At(uint32_t vector, uint32_t i) {
  return GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(vector).begin + 4 * i);
}

}  // namespace

int32_t ElementListCount(uint32_t container) {
  const uint32_t list = GuestRef<ElementChildLink>(container).entries;
  if (list == 0 || GuestRef<ElementPtrVector>(list).begin == 0u) return 0;
  return int32_t(PtrVectorSize(list));
}

int32_t InterfacePageFindOrLoad(int32_t page_number, uint32_t nested) {
  const uint32_t owner = Owner();
  if (owner == 0) return -1;
  const core::ShortArray& table = GuestRef<ElementOwner>(owner).page_table;
  // The bound covers a whole entry, so an incomplete one at the end of the table is never read.
  for (uint32_t i = 0; i + kElementPageEntryWords <= table.count; i += kElementPageEntryWords) {
    const ElementPageEntry& e = GuestRef<ElementPageEntry>(table.data + 4 * i);
    if (int32_t(e.number.get()) == page_number) return int32_t(e.key.get());
  }
  bridge::GuestStackFrame frame;
  const uint32_t name = frame.Allocate(kPageNameBytes);
  if (orvix::console::GuestSprintf(name, kPageNameBytes, PageNameFormat(), page_number) < 0) return -1;
  return OwnerLoadDocument(owner, 0, name, nested);
}

int32_t InterfacePageFindElement(uint32_t page_key, uint32_t name_id) {
  const uint32_t owner = Owner();
  if (owner == 0) return -1;
  const uint32_t root = FindEntryByByteKey(owner, uint8_t(InterfaceIdPageKey(page_key)));
  if (root == 0) return -1;
  const uint32_t elements = root + uint32_t(offsetof(ElementDocument, nodes));
  const uint32_t n = PtrVectorSize(elements);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t element = At(elements, i);
    if (element != 0 && GuestRef<ElementNode>(element).name_id == name_id) {
      // The index is masked before the shift so that it cannot spill into neighbouring fields; an
      // index beyond the mask would lose its upper bits.
      return int32_t((((i & kInterfaceIndexMask) << kElementIndexShift) | InterfaceIdPageKey(page_key)) & kElementIdMask);
    }
  }
  return -1;
}

int32_t InterfacePageFindElementChecked(uint32_t page_key, uint32_t name_id) {
  // A failed page lookup can be passed straight in: its -1 stops here instead of being cut to a
  // byte that might match a page.
  if (page_key == kNoInterfaceId) return -1;
  return InterfacePageFindElement(page_key, name_id);
}

int32_t InterfaceElementFindItem(uint32_t element_id, uint32_t name_id) {
  if (element_id == kNoInterfaceId) return -1;
  const uint32_t owner = Owner();
  if (owner == 0) return -1;
  const uint32_t element = PtrVectorAtCheckedB(owner, element_id);
  if (element == 0) return -1;
  const uint32_t links = element + uint32_t(offsetof(ElementNode, links));
  const uint32_t n = PtrVectorSize(links);
  // Any item index already in the id is cleared first, so an item id also works here and leads to
  // its sibling items.
  const uint32_t base = element_id & ~(kInterfaceIndexMask << kItemIndexShift);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t link = At(links, i);
    if (link != 0 && GuestRef<ElementChildLink>(link).name_id == name_id) {
      return int32_t((((i & kInterfaceIndexMask) << kItemIndexShift) | base) & kItemIdMask);
    }
  }
  return -1;
}

}  // namespace tarn::ui
