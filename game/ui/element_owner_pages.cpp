/*
 * Manages the pages of an interface owner, kept as a flat word array with three words per page:
 * document root, number and key. OwnerLoadDocument appends an entry and returns its key, the
 * lookups turn packed ids into elements and items by way of that key, and OwnerPublishDocuments
 * enters numbered pages in the object directory. Image sizes are taken from the textures on an
 * immediate load and again on publishing. The file also holds the growth helpers that the
 * interface lists share.
 */
#include "game/ui/element_owner_pages.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/frame_job_hooks.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_records.h"
#include "game/ui/interface_image.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<InterfacePageTexts> g_interface_page_texts{"ui.interface_page_texts"};
bridge::PlacedGuestGlobal<InterfaceList> g_image_source_list{"ui.image_source_list"};

namespace {

template <size_t N, size_t M>
void StoreText(char (&field)[N], const char (&text)[M]) {
  // M counts the terminating zero, so "page%03d" needs 9 bytes. A text too long for its field
  // stops the build instead of overrunning the next field.
  static_assert(M <= N);
  std::memcpy(field, text, M);
}

// The pointer at index of the vector, or 0 with the debug trap when index lies beyond it.
uint32_t PtrVectorAt(uint32_t vector, uint32_t index) {
  // The size is 0 for a vector without storage, so this one test also keeps a null begin from
  // being read. With 5 pointers, index 4 is the last valid one.
  if (index >= PtrVectorSize(vector)) {
    orvix::console::GuestDebugBreak();
    return 0;
  }
  return GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(vector).begin + 4 * index);
}

}  // namespace

void InterfacePageTextsStaticInit() {
  InterfacePageTexts& t = *g_interface_page_texts;
  // Clearing the whole record first leaves zeros behind each text, up to the end of its field.
  t = {};
  StoreText(t.name_format, kPageNameFormat);
  StoreText(t.path_format, kPagePathFormat);
}
TARN_GUEST_FUNCTION(InterfacePageTextsStaticInit);

uint32_t PageNameFormat() { return g_interface_page_texts.address() + uint32_t(offsetof(InterfacePageTexts, name_format)); }
uint32_t PagePathFormat() { return g_interface_page_texts.address() + uint32_t(offsetof(InterfacePageTexts, path_format)); }

// Counts whole pointers only: begin 0x1000 and end 0x1014 give 5.
uint32_t PtrVectorSize(uint32_t vector) {
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  // A vector never allocated, or whose end lies before its begin, holds nothing.
  return v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / 4 : 0;
}

uint32_t FindEntryByByteKey(uint32_t owner, uint8_t key) {
  const core::ShortArray& table = GuestRef<ElementOwner>(owner).page_table;
  const uint32_t words = table.count;
  // The table's count is in words, not entries, and the bound admits only whole entries: with 7
  // words the loop tests those at 0 and 3 and ignores the odd word at 6.
  for (uint32_t i = 0; i + kElementPageEntryWords <= words; i += kElementPageEntryWords) {
    const ElementPageEntry& e = GuestRef<ElementPageEntry>(table.data + 4 * i);
    if (e.key == key) return e.root;
  }
  return 0;
}

// Only the table changes here: the document root is neither released nor unloaded, so a caller
// that still needs it must fetch it before the entry goes.
bool PageTableRemove(uint32_t owner, uint8_t key) {
  core::ShortArray& table = GuestRef<ElementOwner>(owner).page_table;
  const uint32_t words = table.count;
  for (uint32_t i = 0; i + kElementPageEntryWords <= words; i += kElementPageEntryWords) {
    if (GuestRef<ElementPageEntry>(table.data + 4 * i).key != key) continue;
    // Copying upwards from the gap is right for this overlap, as each source lies three words
    // above its target. Removing the middle of three entries copies words 6 to 8 onto 3 to 5, and
    // the count drops from 9 to 6.
    for (uint32_t w = i; w + kElementPageEntryWords < words; ++w) {
      GuestRef<be<uint32_t>>(table.data + 4 * w) = GuestRef<be<uint32_t>>(table.data + 4 * (w + kElementPageEntryWords)).get();
    }
    table.count = uint16_t(words - kElementPageEntryWords);
    return true;
  }
  return false;
}

// An unknown page key gives 0 quietly, while an index beyond the page's nodes traps first. Callers
// see 0 in both cases.
uint32_t PtrVectorAtCheckedB(uint32_t owner, uint32_t element_id) {
  const uint32_t root = FindEntryByByteKey(owner, uint8_t(InterfaceIdPageKey(element_id)));
  if (root == 0) return 0;
  return PtrVectorAt(root + uint32_t(offsetof(ElementDocument, nodes)), InterfaceIdElementIndex(element_id));
}

// Goes one level deeper: the same id first picks the element, then its item part indexes that
// element's links.
uint32_t PtrVectorAtChecked(uint32_t owner, uint32_t item_id) {
  const uint32_t element = PtrVectorAtCheckedB(owner, item_id);
  if (element == 0) return 0;
  return PtrVectorAt(element + uint32_t(offsetof(ElementNode, links)), InterfaceIdItemIndex(item_id));
}


// Returns the new key, which may be 0, so callers must test for -1 and not for zero.
int32_t OwnerLoadDocument(uint32_t owner, uint32_t, uint32_t name_text, uint32_t deferred) {
  ElementOwner& o = GuestRef<ElementOwner>(owner);
  uint32_t root = 0;
  int32_t number = kNoPageNumber;  // a name the format cannot read back keeps no number
  {
    bridge::GuestStackFrame frame;
    const auto read_back = frame.Local<be<int32_t>>();
    if (deferred == 0) o.page_loading = 1;
    if (o.class_table != 0 && ElementSlotTarget(owner, kOwnerSlotDocumentLoad) != 0) {
      root = ElementCallSlot<uint32_t>(owner, kOwnerSlotDocumentLoad, PagePathFormat(), name_text);
    } else {
      ORVIX_LOG_ERROR(core::CoreLog(), "Interface owner {:08X}: no document loader in its class", owner);
    }
    // The pending work runs before page_loading is cleared, so it still sees the owner as loading.
    if (deferred == 0) core::RegistryRunPending(*core::g_resource_registry);
    o.page_loading = 0;
    // The name is read back with the page name format: "page012" gives 12, while a name such as
    // "menu" converts nothing and keeps kNoPageNumber. The number is copied out before the guest
    // stack frame closes.
    if (orvix::console::GuestSscanf(name_text, PageNameFormat(), read_back.address()) == 1) number = read_back->get();
  }
  if (root == 0) return -1;
  const uint32_t key = o.page_key_counter;
  const uint32_t table = owner + uint32_t(offsetof(ElementOwner, page_table));
  // The entry goes in whole or not at all: room for its three words is made first.
  const uint32_t words = o.page_table.count;
  // The limit is tested in 32 bits because the count is cut to 16 bits for the growth call; a
  // larger value would wrap to a small one.
  if (words + kElementPageEntryWords > core::kShortArrayCapacityLimit ||
      !core::ShortArrayGrow(table, uint16_t(words + kElementPageEntryWords), 4)) {
    return -1;
  }
  // The push order is the layout of ElementPageEntry that the lookups read, so the two must change
  // together.
  core::ShortArrayPushWord(table, root);
  core::ShortArrayPushWord(table, uint32_t(number));
  core::ShortArrayPushWord(table, key);
  // The counter moves only once the entry is in, and removal never turns it back: after keys 0, 1
  // and 2, removing 1 still makes the next key 3.
  o.page_key_counter = key + 1;
  if (deferred == 0) DocumentImageSizesRefresh(root);
  return int32_t(key);
}

void DocumentImageSizesRefresh(uint32_t root) {
  // A document's pages are the game's interface images.
  const uint32_t images = root + uint32_t(offsetof(ElementDocument, pages));
  // The count is read again at every step: nothing here may change it, but the vector is the
  // framework's.
  for (uint32_t i = 0; i < PtrVectorSize(images); ++i) {
    const uint32_t image = PtrVectorAt(images, i);
    if (image == 0) continue;
    InterfaceImage& m = GuestRef<InterfaceImage>(image);
    // An image without a texture keeps the size it had; a later refresh can still fill it in.
    if (m.texture == 0) continue;
    const render::TextureRecord& t = GuestRef<render::TextureRecord>(m.texture);
    m.base.width = t.width.get();
    m.base.height = t.height.get();
  }
}

void OwnerPublishDocuments(uint32_t owner) {
  if (owner == 0) return;
  const uint32_t dir = *core::g_object_directory;
  const core::ShortArray& table = GuestRef<ElementOwner>(owner).page_table;
  for (uint32_t i = 0; i + kElementPageEntryWords <= table.count; i += kElementPageEntryWords) {
    const ElementPageEntry& e = GuestRef<ElementPageEntry>(table.data + 4 * i);
    const uint32_t root = e.root;
    if (int32_t(e.number.get()) == kNoPageNumber) continue;
    // The page is not added to the directory when its number is not found there, or when there is
    // no directory. Its image sizes are refreshed all the same.
    const int32_t index = dir != 0 ? core::DirectoryFindId(dir, e.number) : -1;
    if (index >= 0) {
      const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(index));
      if (entry != nullptr && entry->object != 0) core::RegistryReleaseIndex(dir, uint32_t(index));
      core::RegistryEntrySetObject(dir, uint32_t(index), root);
    }
    DocumentImageSizesRefresh(root);
  }
}

namespace {
// The interface sits above the world code: it binds the publishing where the world activation calls it.
[[maybe_unused]] const bool kPublishingBound = [] {
  // The constant exists only so that this assignment runs during static initialisation; nothing
  // reads its value.
  app::g_frame_job_hooks.owner_publish_documents = OwnerPublishDocuments;
  return true;
}();
}  // namespace

uint32_t DoubledCapacity(uint32_t capacity, uint32_t n) {
  if (capacity == 0) return n;
  // The doubling is done in 64 bits because 0x80000000 doubled would be 0 in 32 bits and the loop
  // would never end. Capacity 4 with n 9 goes through 8 to 16, and a capacity that already holds n
  // comes back unchanged.
  uint64_t grown = capacity;
  while (grown < n) grown *= 2;
  return grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(grown);
}

bool ImageSourceListGrow(uint32_t list, uint32_t capacity) {
  InterfaceList& l = GuestRef<InterfaceList>(list);
  // Sizes past the address space cannot be met.
  if (uint64_t(capacity) * sizeof(ImageSourceEntry) > 0xFFFFFFFFu) return false;
  const uint32_t data = core::HeapReallocLocked(l.data, capacity * uint32_t(sizeof(ImageSourceEntry)));
  if (data == 0) return false;
  l.data = data;
  l.word4 = capacity;
  // A capacity below the present count cuts the count down, so the count never reaches past the
  // storage.
  if (l.count > capacity) l.count = capacity;
  return true;
}

}  // namespace tarn::ui
