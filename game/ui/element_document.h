// Interface documents: made empty under a name, filled once by a document reader, then only their
// current page changes; destroyed with their nodes, pages, shared-resource references and the
// resources they own by name. Also the framework's category name table and the searches over the
// owner's list of loaded documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// Document class slots: 0 the deleting destructor, 1 Accept(visitor).
enum ElementDocumentSlot : uint32_t { kDocumentSlotDelete = 0, kDocumentSlotAccept = 1 };
// Page class slots: 0 the deleting destructor, 3 PageChanged(new page, old page).
enum ElementPageSlot : uint32_t { kPageSlotDelete = 0, kPageSlotChanged = 3 };
inline constexpr uint16_t kDocumentDefaultWidth = 640;
inline constexpr uint16_t kDocumentDefaultHeight = 480;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_document_table;
void ElementDocumentTablesStaticInit();

// The narrow string of the guest's library: its text (nullopt when the heap text is unreadable),
// replaced or extended (false, the string unchanged, when the storage cannot be had), and its
// heap text given back (the string left empty).
std::string ElementNarrowStringText(uint32_t string);
bool ElementNarrowStringAssign(uint32_t string, std::string_view text);
bool ElementNarrowStringAppend(uint32_t string, std::string_view text);
void ElementNarrowStringRelease(uint32_t string);

// A new document named by a copy of the text: no nodes, pages or resources, no current page,
// 640 x 480; 0 when its storage cannot be had.
uint32_t ElementDocumentCreate(uint32_t name_text);
uint32_t ElementDocumentCtor(uint32_t document, std::string_view name);
void ElementDocumentDtor(uint32_t document);
uint32_t ElementDocumentDeletingDtor(uint32_t document, uint32_t flags);
// Hands the document to the visitor's document operation; its answer.
uint32_t ElementDocumentAccept(uint32_t document, uint32_t visitor);

// The first page whose name hash is hash; 0 when none.
uint32_t ElementDocumentFindPage(uint32_t document, uint32_t hash);
// The first node whose id word is id; 0 when none.
uint32_t ElementDocumentFindNodeById(uint32_t document, uint32_t id);
// Appends the node (the document owns it); false when the vector cannot grow (the caller keeps it).
bool ElementDocumentAddNode(uint32_t document, uint32_t node);
bool ElementDocumentAddPage(uint32_t document, uint32_t page);
// Reserves room for count entries of the node or page vector; false past the vector's limit.
bool ElementDocumentReserveNodes(uint32_t document, uint32_t count);
bool ElementDocumentReservePages(uint32_t document, uint32_t count);
// The name index: the entry's position, or -1 when the key is absent (keys compare byte-wise).
int32_t ElementDocumentFindEntry(uint32_t document, std::string_view name);
// Files the object under the name unless the name is there already; false when it did not go in
// (present, or no room): the caller then keeps the object.
bool ElementDocumentRegisterName(uint32_t document, std::string_view name, uint32_t object);
// The object under the name, else the first shared resource of that name ignoring ASCII case, else 0.
uint32_t ElementDocumentFindName(uint32_t document, std::string_view name);
// Tells every page (new page, old page), then stores the new page (0 allowed).
void ElementDocumentSetCurrentPage(uint32_t document, uint32_t page);
std::string ElementDocumentName(uint32_t document);

// A zero-terminated guest copy of a host text for the calls that take one, freed with the object;
// address() is 0 when there was no room.
class ElementGuestText {
 public:
  explicit ElementGuestText(std::string_view text);
  ~ElementGuestText();
  ElementGuestText(const ElementGuestText&) = delete;
  ElementGuestText& operator=(const ElementGuestText&) = delete;
  uint32_t address() const { return address_; }

 private:
  uint32_t address_;
};

// Byte-wise equality with the letters A to Z folded to lower case.
bool ElementTextEqualsIgnoringCase(std::string_view a, std::string_view b);

// The category name table: kElementNameCategories categories of kElementNameSlots slots each.
inline constexpr int32_t kElementNameCategories = 19;
inline constexpr int32_t kElementNameSlots = 30;
inline constexpr int32_t kElementNameCategoryNodeTypes = 0;    // the node types, by ElementNodeType
inline constexpr int32_t kElementNameCategoryKinds = 2;        // the element kind names
inline constexpr int32_t kElementNameCategoryPageObjectKinds = 8;  // a page's named objects and entries
// The kinds of that category the game makes: a font (the resource factory makes nothing else).
inline constexpr int32_t kPageObjectKindFont = 0;
inline constexpr int32_t kElementNameCategoryNamedKinds = 12;  // a named reference's registry context
inline constexpr int32_t kElementNameCategoryPartHolderKinds = 13;
inline constexpr int32_t kElementNameCategoryPartHolderModes = 14;
// The step names of node type 2 (the five looks) and node type 3 (the looks, then checked).
inline constexpr int32_t kElementNameCategorySteps = 5;
inline constexpr int32_t kElementNameCategoryStepsB = 6;
inline constexpr uint32_t kElementStepCount = 5;
inline constexpr uint32_t kElementStepCountB = 10;
// A record's ease, a text's alignment, a control's neighbours (up, down, left, right), a scroll
// bar's orientation and direction, a control's handler kinds and its lists' categories.
inline constexpr int32_t kElementNameCategoryEases = 1;
inline constexpr int32_t kElementNameCategoryAlignments = 3;
inline constexpr int32_t kElementNameCategoryNeighbours = 4;
inline constexpr int32_t kElementNameCategoryObjectKinds = 7;
inline constexpr int32_t kElementNameCategoryStackings = 9;  // a list box's stacking axis
inline constexpr int32_t kElementNameCategoryOrientations = 10;
inline constexpr int32_t kElementNameCategoryDirections = 11;
inline constexpr int32_t kElementNameCategoryHandlerKinds = 17;
inline constexpr int32_t kElementNameCategoryListCategories = 18;
inline constexpr int32_t kElementNameCategoryBlends = 15;        // an element's draw mode
inline constexpr int32_t kElementNameCategoryPixelFormats = 16;  // the font pages' pixel formats
// The text of a slot; 0 for a category or slot outside the table.
uint32_t ElementNameTableAt(int32_t category, int32_t index);
// The index of the first name of the category equal to the text ignoring ASCII case; -1 when none
// or for a category outside the table.
int32_t ElementFindNameIndex(int32_t category, uint32_t text);
int32_t ElementFindNameIndexText(int32_t category, std::string_view text);
void ElementNameTableStaticInit();

// Searches of the owner's document list (the list head: sentinel pointer, then the count): by name
// ignoring ASCII case; the owner of a page or of a shared resource, the preferred document first.
uint32_t ElementListFindByName(uint32_t list, std::string_view name);
uint32_t ElementListFindPageOwner(uint32_t list, uint32_t preferred, uint32_t page);
uint32_t ElementListFindResourceOwner(uint32_t list, uint32_t preferred, uint32_t resource);
// The page (or else the list's page) whose entries, shared or named, hold the entry; 0 when none.
uint32_t ElementPageFindEntry(uint32_t list, uint32_t page, uint32_t entry);

}  // namespace tarn::ui
