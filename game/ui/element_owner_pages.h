// What the interface drawing's owner offers the script natives: the page table and its lookups by
// packed id, the page load and the image-source list's growth. The pointer
// vectors are read only below their end; an index beyond it traps and yields no object.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/interface_lists.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The game data's texts that map a page number to its page's name and file.
inline constexpr uint32_t kPageTextBytes = 32;
inline constexpr char kPageNameFormat[] = "page%03d";
// The base text the owner's loads put in front of a document's name.
inline constexpr char kPagePathFormat[] = "game:\\interface\\";
struct InterfacePageTexts {
  char name_format[kPageTextBytes];
  char path_format[kPageTextBytes];
};
extern bridge::PlacedGuestGlobal<InterfacePageTexts> g_interface_page_texts;
void InterfacePageTextsStaticInit();
uint32_t PageNameFormat();
uint32_t PagePathFormat();


// The owner's class operation 1: the framework's document loader.
inline constexpr uint32_t kOwnerSlotDocumentLoad = 1;
// (The loader is the system base's ElementDocumentLoad, element_root.h.)

// The number of a page whose name holds none: never published.
inline constexpr int32_t kNoPageNumber = -1;

// The number of 32-bit pointers of the vector {begin, end, ...} at vector: 0 while its begin is 0.
uint32_t PtrVectorSize(uint32_t vector);
// The page root of the page table entry whose key is key, or 0.
uint32_t FindEntryByByteKey(uint32_t owner, uint8_t key);
// The element of an element id, the item of an item id; 0 when the page key matches no page or
// an index lies beyond its vector (after the debug trap).
uint32_t PtrVectorAtCheckedB(uint32_t owner, uint32_t element_id);
uint32_t PtrVectorAtChecked(uint32_t owner, uint32_t item_id);

// Takes the page table entry whose key is key out (the later entries move down), so that the key
// names no page any more; false when no entry has the key.
bool PageTableRemove(uint32_t owner, uint8_t key);

// Loads the document named name_text through the owner's class operation 1 (given the page-path
// text as its base) and appends {root, number, key} to the document table; the new key, or -1 when no document results. The second argument is
// not read. With deferred 0 the owner is marked as loading while the document is read, the
// registry's pending work runs afterwards and the document's image sizes are refreshed.
int32_t OwnerLoadDocument(uint32_t owner, uint32_t word, uint32_t name_text, uint32_t deferred);

// Each image of the page that holds a texture takes the texture's width and height.
void DocumentImageSizesRefresh(uint32_t root);
// Every page with a number is entered in the object registry under it (the entry's old object
// released first), and the image sizes of every such page refreshed. Run each time a world
// becomes current (through the frame hook the world activation calls); nothing without an owner.
void OwnerPublishDocuments(uint32_t owner);

// The image-source list: 8-byte {source image, target} entries, one image reference each.
struct ImageSourceEntry {
  orvix::be<uint32_t> image;
  orvix::be<uint32_t> target;
};
static_assert(sizeof(ImageSourceEntry) == 8);
extern bridge::PlacedGuestGlobal<InterfaceList> g_image_source_list;
// Reallocates the list's storage to capacity entries; false (and the list as it was) when the
// heap has no room.
bool ImageSourceListGrow(uint32_t list, uint32_t capacity);

// The capacity a list of capacity entries doubles to so that it holds n: from 0 exactly n; a
// doubling that overflows gives 0xFFFFFFFF.
uint32_t DoubledCapacity(uint32_t capacity, uint32_t n);

}  // namespace tarn::ui
