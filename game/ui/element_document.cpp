/*
 * Builds, searches and destroys interface documents that live in guest memory and are named by
 * 32-bit addresses. A document holds nodes, pages, references to shared resources and a sorted
 * index of named objects; nodes, pages and indexed objects are destroyed with it, while shared
 * resources only lose a reference. Lookups answer 0 or -1 when nothing matches, and adding reports
 * failure without storing the object. The code also keeps a table of category names, which must be
 * filled before a name can be turned into an index, and searches lists of documents for the one
 * that holds a given object.
 */
#include "game/ui/element_document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_records.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_resource_cache.h"
#include "game/ui/element_serializer.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/markup/markup_names.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

// The constructor stores this table's address in a document, and calls through the slots work only
// after ElementDocumentTablesStaticInit has filled them.
bridge::PlacedGuestGlobal<ElementClassTable> g_element_document_table{"ui.element_document_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
// Passed to slot 0 of owned objects: bit 0 asks the deleting destructor to free the memory as well
// as destroy the object.
constexpr uint32_t kDeleteAndFree = 1;

ElementDocument& Doc(uint32_t document) { return GuestRef<ElementDocument>(document); }
// Gives the guest address of a member, for helpers that take a vector or string by address and not
// by reference.
uint32_t Field(uint32_t document, size_t offset) { return document + uint32_t(offset); }

// The count comes from the byte distance, so size must be the element size the vector was filled
// with: 24 bytes are 6 words but 3 index entries. A vector without storage, or with its end before
// its begin, counts as empty.
uint32_t VectorCount(const ElementPtrVector& v, uint32_t size) {
  return v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / size : 0;
}
uint32_t WordAt(const ElementPtrVector& v, uint32_t index) { return GuestRef<be<uint32_t>>(v.begin + 4 * index); }

// Adds one word at the end and leaves the contents alone when growth fails. The end is read only
// after ElementVectorGrow, so the word lands in the storage the vector has by then.
bool PtrVectorAppend(uint32_t vector, uint32_t word) {
  const uint32_t count = VectorCount(GuestRef<ElementPtrVector>(vector), 4);
  if (!ElementVectorGrow(vector, 4, kElementVectorMaxCount, count + 1)) return false;
  ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  GuestRef<be<uint32_t>>(v.end) = word;
  v.end = v.end + 4;
  return true;
}

// Frees the storage only, so objects the words point to must be destroyed or released first.
// Zeroing the fields makes the count 0 and a second call harmless.
void VectorFree(ElementPtrVector& v) {
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  v = ElementPtrVector{};
}

// Destroys every non-null object of the vector (slot 0, flags 1) from the first to the last,
// reading the count again before each step, and empties it.
void DestroyEach(uint32_t vector) {
  for (uint32_t i = 0; i < VectorCount(GuestRef<ElementPtrVector>(vector), 4); ++i) {
    const uint32_t object = WordAt(GuestRef<ElementPtrVector>(vector), i);
    if (object != 0) ElementCallSlot(object, kDocumentSlotDelete, kDeleteAndFree);
  }
  // The storage stays allocated here; the destructor hands it to VectorFree later.
  ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  v.end = v.begin;
}

// Meaningful only while the capacity is above the in-place limit: the first four bytes of the text
// field then hold the address of the heap block instead of characters.
uint32_t HeapText(uint32_t string) {
  return GuestRef<be<uint32_t>>(string + uint32_t(offsetof(ElementNarrowString, text)));
}

}  // namespace

// Copies the string to the host. The capacity, not the length, tells which form the string is in:
// a short text can still sit in a heap block, and reading it in place would yield pointer bytes.
// The in-place length is clamped to what the field can hold.
std::string ElementNarrowStringText(uint32_t string) {
  const ElementNarrowString& s = GuestRef<ElementNarrowString>(string);
  const uint32_t length = s.length;
  if (s.capacity <= kNarrowStringInPlaceCapacity) {
    return std::string(reinterpret_cast<const char*>(s.text), std::min<uint32_t>(length, kNarrowStringInPlaceCapacity));
  }
  std::string text(length, '\0');
  if (length != 0) {
    const uint32_t heap = HeapText(string);
    for (uint32_t i = 0; i < length; ++i) text[i] = char(GuestRef<uint8_t>(heap + i));
  }
  return text;
}

// Replaces the text, allocating and filling a new heap block before the old one is released, so a
// failed allocation keeps the old text. The view must not point into this string's own bytes,
// because a short text is copied only after the release has cleared or freed them.
bool ElementNarrowStringAssign(uint32_t string, std::string_view text) {
  // Keeps the length plus its terminator well inside 32 bits.
  if (text.size() >= 0x7FFFFFFF) return false;
  const uint32_t length = uint32_t(text.size());
  uint32_t storage = 0;
  if (length > kNarrowStringInPlaceCapacity) {
    storage = orvix::console::GuestOperatorNew(length + 1);
    if (storage == 0) return false;
    // One runtime-heap block: contiguous in the host's view.
    std::memcpy(&GuestRef<uint8_t>(storage), text.data(), length);
    GuestRef<uint8_t>(storage + length) = 0;
  }
  ElementNarrowStringRelease(string);
  ElementNarrowString& s = GuestRef<ElementNarrowString>(string);
  if (storage != 0) {
    GuestRef<be<uint32_t>>(string + uint32_t(offsetof(ElementNarrowString, text))) = storage;
    // A capacity above the in-place limit is what marks the heap form for later reads and for the
    // release. A text of exactly kNarrowStringInPlaceCapacity bytes stays in place; one byte more
    // goes to the heap.
    s.capacity = length;
  } else {
    if (length != 0) std::memcpy(s.text, text.data(), length);  // an empty view may have no data
    s.text[length] = 0;
  }
  s.length = length;
  return true;
}

// ElementNarrowStringText yields a separate host copy, so the assignment can release the old
// storage while the joined text stays valid. On failure the string is unchanged.
bool ElementNarrowStringAppend(uint32_t string, std::string_view text) {
  return ElementNarrowStringAssign(string, ElementNarrowStringText(string).append(text));
}

// Leaves a valid empty in-place string that can be assigned again. The capacity must already be
// set when this runs, since it decides whether the text field is freed as an address.
void ElementNarrowStringRelease(uint32_t string) {
  ElementNarrowString& s = GuestRef<ElementNarrowString>(string);
  if (s.capacity > kNarrowStringInPlaceCapacity) orvix::console::GuestOperatorDelete(HeapText(string));
  s.length = 0;
  s.capacity = kNarrowStringInPlaceCapacity;
  s.text[0] = 0;
}

// Folds only A to Z; other bytes, including those of multi-byte characters, must match exactly,
// whatever the host's locale.
bool ElementTextEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

void ElementDocumentTablesStaticInit() {
  g_element_document_table->slots[kDocumentSlotDelete] = TARN_GUEST_ADDRESS(ElementDocumentDeletingDtor);
  g_element_document_table->slots[kDocumentSlotAccept] = TARN_GUEST_ADDRESS(ElementDocumentAccept);
}
TARN_GUEST_FUNCTION(ElementDocumentTablesStaticInit);

// The name is read before the allocation, so an unreadable name costs no memory. An unreadable
// name and a full heap both answer 0.
uint32_t ElementDocumentCreate(uint32_t name_text) {
  const auto name = orvix::console::ReadGuestText(name_text);
  if (!name) return 0;
  const uint32_t document = MallocThunk(sizeof(ElementDocument));
  if (document == 0) return 0;
  return ElementDocumentCtor(document, *name);
}

// Expects raw memory and sets the fields before anything reads them. The name must be an empty
// in-place string before the assignment, because assigning releases the previous value and would
// otherwise free whatever the memory held.
uint32_t ElementDocumentCtor(uint32_t document, std::string_view name) {
  ElementDocument& d = Doc(document);
  d.class_table = g_element_document_table.address();
  d.nodes = d.pages = d.shared = d.name_index = ElementPtrVector{};
  d.name = ElementNarrowString{};
  d.name.capacity = kNarrowStringInPlaceCapacity;
  d.current_page = 0;
  d.width = kDocumentDefaultWidth;
  d.height = kDocumentDefaultHeight;
  // A name the heap has no room for leaves the document unnamed.
  if (!ElementNarrowStringAssign(Field(document, offsetof(ElementDocument, name)), name)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface document: no room for its name ({} bytes)", name.size());
  }
  return document;
}

// Tears the document down in a fixed order: owned nodes and pages first, then the shared
// references, then the cache purge, so that the purge runs when this document no longer holds its
// resources. Vector storage is freed last, after the objects it lists are dealt with.
void ElementDocumentDtor(uint32_t document) {
  Doc(document).class_table = g_element_document_table.address();
  DestroyEach(Field(document, offsetof(ElementDocument, nodes)));
  DestroyEach(Field(document, offsetof(ElementDocument, pages)));
  ElementRefVectorClear(Field(document, offsetof(ElementDocument, shared)));
  if (const uint32_t cache = ElementResourceCacheGet(); cache != 0) ElementResourceCachePurge(cache);
  const uint32_t index = Field(document, offsetof(ElementDocument, name_index));
  for (uint32_t i = 0; i < VectorCount(GuestRef<ElementPtrVector>(index), sizeof(ElementNameIndexEntry)); ++i) {
    // The entry is copied out before the object's destructor runs, so the key address is still at
    // hand afterwards. An entry owns both its object and its key text.
    const ElementNameIndexEntry e =
        GuestRef<ElementNameIndexEntry>(GuestRef<ElementPtrVector>(index).begin + uint32_t(i * sizeof(ElementNameIndexEntry)));
    if (e.object != 0u) ElementCallSlot(e.object, kDocumentSlotDelete, kDeleteAndFree);
    if (e.name != 0u) orvix::console::GuestOperatorDelete(e.name);
  }
  ElementNarrowStringRelease(Field(document, offsetof(ElementDocument, name)));
  ElementDocument& d = Doc(document);
  VectorFree(d.name_index);
  VectorFree(d.shared);
  VectorFree(d.pages);
  VectorFree(d.nodes);
  d.current_page = 0;
  ElementBaseInit(document);
}

// Destroys the document and frees it only when bit 0 of flags is set. The address is returned in
// either case, so after a call with that bit it must not be dereferenced.
uint32_t ElementDocumentDeletingDtor(uint32_t document, uint32_t flags) {
  ElementDocumentDtor(document);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(document);
  return document;
}
TARN_GUEST_FUNCTION(ElementDocumentDeletingDtor);

// Hands the document to the visitor's own document operation and passes its answer back, so a
// caller holding only an object and a visitor reaches the right operation.
uint32_t ElementDocumentAccept(uint32_t document, uint32_t visitor) {
  return ElementCallSlot<uint32_t>(visitor, kVisitorSlotDocument, document);
}
TARN_GUEST_FUNCTION(ElementDocumentAccept);

// Compares hashes alone and takes the first match in page order, so a later page with the same
// hash is not found here. Null slots are skipped.
uint32_t ElementDocumentFindPage(uint32_t document, uint32_t hash) {
  const uint32_t pages = Field(document, offsetof(ElementDocument, pages));
  for (uint32_t i = 0; i < VectorCount(GuestRef<ElementPtrVector>(pages), 4); ++i) {
    const uint32_t page = WordAt(GuestRef<ElementPtrVector>(pages), i);
    if (page != 0 && GuestRef<ElementPage>(page).name_hash == hash) return page;
  }
  return 0;
}

uint32_t ElementDocumentFindNodeById(uint32_t document, uint32_t id) {
  const ElementPtrVector& nodes = Doc(document).nodes;
  for (uint32_t i = 0; i < VectorCount(nodes, 4); ++i) {
    const uint32_t node = WordAt(nodes, i);
    if (node != 0 && GuestRef<ElementNode>(node).name_id == id) return node;
  }
  return 0;
}

// On success the document owns the node and destroys it in its destructor, so a node must be added
// only once. On false it was not stored and remains the caller's to destroy. Pages follow the same
// rule.
bool ElementDocumentAddNode(uint32_t document, uint32_t node) {
  return PtrVectorAppend(Field(document, offsetof(ElementDocument, nodes)), node);
}

bool ElementDocumentAddPage(uint32_t document, uint32_t page) {
  return PtrVectorAppend(Field(document, offsetof(ElementDocument, pages)), page);
}

// The count is the total to make room for, not an addition to the present number: appending to 5
// nodes asks the same growth routine for 6.
bool ElementDocumentReserveNodes(uint32_t document, uint32_t count) {
  return ElementVectorGrow(Field(document, offsetof(ElementDocument, nodes)), 4, kElementVectorMaxCount, count);
}

bool ElementDocumentReservePages(uint32_t document, uint32_t count) {
  return ElementVectorGrow(Field(document, offsetof(ElementDocument, pages)), 4, kElementVectorMaxCount, count);
}

namespace {

// A missing or unreadable key counts as the empty string, which sorts before all other keys.
std::string EntryKey(const ElementNameIndexEntry& e) {
  return e.name != 0u ? orvix::console::ReadGuestText(e.name).value_or(std::string()) : std::string();
}

// The first position whose key is not below name, and whether it is name.
std::pair<uint32_t, bool> IndexLowerBound(uint32_t document, std::string_view name) {
  // Binary search over keys kept in ascending, case-sensitive order: those before low are below
  // name, those from high on are not. With keys a, c, e and name d, mid 1 (c) moves low to 2, mid
  // 2 (e) moves high to 2, and the answer is position 2, not found, which is where d would be
  // inserted.
  const ElementPtrVector& v = Doc(document).name_index;
  uint32_t low = 0, high = VectorCount(v, sizeof(ElementNameIndexEntry));
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (EntryKey(GuestRef<ElementNameIndexEntry>(v.begin + mid * uint32_t(sizeof(ElementNameIndexEntry)))) < name) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const bool found = low < VectorCount(v, sizeof(ElementNameIndexEntry)) &&
                     EntryKey(GuestRef<ElementNameIndexEntry>(v.begin + low * uint32_t(sizeof(ElementNameIndexEntry)))) == name;
  return {low, found};
}

}  // namespace

int32_t ElementDocumentFindEntry(uint32_t document, std::string_view name) {
  const auto [position, found] = IndexLowerBound(document, name);
  return found ? int32_t(position) : -1;
}

// Inserts at the position the search gives, keeping the index sorted for later searches. A name
// already present is refused. Growth and the key copy both come before any entry moves, so a
// failure leaves the entries as they were and the object with the caller; on success the document
// owns it.
bool ElementDocumentRegisterName(uint32_t document, std::string_view name, uint32_t object) {
  const auto [position, found] = IndexLowerBound(document, name);
  if (found || name.size() >= 0x7FFFFFFF) return false;
  const uint32_t index = Field(document, offsetof(ElementDocument, name_index));
  const uint32_t count = VectorCount(GuestRef<ElementPtrVector>(index), sizeof(ElementNameIndexEntry));
  // With 8-byte entries this limit is 0xFFFFFFF8 bytes, the largest whole number of entries whose
  // size fits 32 bits.
  constexpr uint32_t kMaxEntries = 0x1FFFFFFF;
  if (!ElementVectorGrow(index, sizeof(ElementNameIndexEntry), kMaxEntries, count + 1)) return false;
  const uint32_t key = orvix::console::GuestOperatorNew(uint32_t(name.size()) + 1);
  if (key == 0) return false;
  for (size_t i = 0; i < name.size(); ++i) GuestRef<uint8_t>(key + uint32_t(i)) = uint8_t(name[i]);
  GuestRef<uint8_t>(key + uint32_t(name.size())) = 0;
  ElementPtrVector& v = GuestRef<ElementPtrVector>(index);
  const uint32_t at = v.begin + position * uint32_t(sizeof(ElementNameIndexEntry));
  // Shifts the tail up one entry; source and destination overlap, hence a memmove. Inserting at
  // position 1 of 3 entries moves 2 of them, 16 bytes, by 8.
  orvix::console::GuestMemmove(at + sizeof(ElementNameIndexEntry), at, (count - position) * uint32_t(sizeof(ElementNameIndexEntry)));
  GuestRef<ElementNameIndexEntry>(at) = {key, object};
  v.end = v.end + uint32_t(sizeof(ElementNameIndexEntry));
  return true;
}

// Registered names win over shared resources. The two passes compare differently: the index needs
// an exact match, while resource names match without regard to case.
uint32_t ElementDocumentFindName(uint32_t document, std::string_view name) {
  if (const int32_t position = ElementDocumentFindEntry(document, name); position >= 0) {
    return GuestRef<ElementNameIndexEntry>(Doc(document).name_index.begin + uint32_t(position) * 8).object;
  }
  const uint32_t shared = Field(document, offsetof(ElementDocument, shared));
  for (uint32_t i = 0; i < VectorCount(GuestRef<ElementPtrVector>(shared), 4); ++i) {
    const uint32_t resource = WordAt(GuestRef<ElementPtrVector>(shared), i);
    if (resource == 0) continue;
    // The read is bounded by the size of the name field, and a resource whose name cannot be read
    // is passed over.
    const auto stored = orvix::console::ReadGuestText(resource + kResourceNameOffset, kResourceNameBound);
    if (stored && ElementTextEqualsIgnoringCase(*stored, name)) return resource;
  }
  return 0;
}

// Tells the pages, including the old and new ones, about the change before current_page is
// written, so a page that looks at the document during the call still sees the old value. The
// calls are made even when the page stays the same, and page is not checked against the document's
// own.
void ElementDocumentSetCurrentPage(uint32_t document, uint32_t page) {
  const uint32_t pages = Field(document, offsetof(ElementDocument, pages));
  const uint32_t old_page = Doc(document).current_page;
  for (uint32_t i = 0; i < VectorCount(GuestRef<ElementPtrVector>(pages), 4); ++i) {
    const uint32_t each = WordAt(GuestRef<ElementPtrVector>(pages), i);
    if (each != 0) ElementCallSlot(each, kPageSlotChanged, page, old_page);
  }
  Doc(document).current_page = page;
}

// Makes a terminated guest copy of a host text that lasts as long as this object. When the
// allocation fails the address stays 0 and the destructor has nothing to free.
ElementGuestText::ElementGuestText(std::string_view text) : address_(MallocThunk(uint32_t(text.size()) + 1)) {
  if (address_ == 0) return;
  for (size_t i = 0; i < text.size(); ++i) GuestRef<uint8_t>(address_ + uint32_t(i)) = uint8_t(text[i]);
  GuestRef<uint8_t>(address_ + uint32_t(text.size())) = 0;
}

ElementGuestText::~ElementGuestText() {
  if (address_ != 0) orvix::console::GuestFree(address_);
}

std::string ElementDocumentName(uint32_t document) {
  return ElementNarrowStringText(Field(document, offsetof(ElementDocument, name)));
}

// --- The category name table ---

namespace {

// Room for 15 characters and a terminator, which checkedDisabled fills exactly. A longer name
// would be cut short and no longer match its full spelling.
constexpr uint32_t kNameTextBytes = 16;
struct ElementNameTableTexts {
  char texts[kElementNameCategories][kElementNameSlots][kNameTextBytes];
};
// One flat row of kElementNameSlots addresses per category, with counts telling how many are in
// use from the start of each row.
struct ElementNameTableData {
  be<uint32_t> names[kElementNameCategories * kElementNameSlots];
  be<int32_t> counts[kElementNameCategories];
};

bridge::PlacedGuestGlobal<ElementNameTableTexts> g_element_name_texts{"ui.element_name_texts"};
bridge::PlacedGuestGlobal<ElementNameTableData> g_element_name_table{"ui.element_name_table"};

// The element kinds, in ElementKind order, and the font pages' pixel formats.
constexpr std::array<const char*, 13> kKindNames = {"text",  "label", "button", "toggle", "option",
                                                    "image", "box",   "none",   "caption", "entry",
                                                    "list",  "panel", "range"};
// The kinds the code names agree with the names pages give them.
static_assert(std::string_view(kKindNames[kElementKindButton]) == "button");
static_assert(std::string_view(kKindNames[kElementKindPictureShape]) == "image");
static_assert(std::string_view(kKindNames[kElementKindText]) == "caption");
static_assert(std::string_view(kKindNames[kElementKindTextEntry]) == "entry");
static_assert(std::string_view(kKindNames[kElementKindTextBlock]) == "list");
static_assert(std::string_view(kKindNames[kElementKindRange]) == "range");
constexpr std::array<const char*, 3> kPixelFormatNames = {"A8", "L8", "RGBA8"};
// The looks in ElementControlLook order, then the same while checked.
constexpr std::array<const char*, 5> kStepNames = {"normal", "pressed", "disabled", "focused", "hovered"};
// A checked look sits 5 places after its unchecked one: pressed is 1 and checkedPressed 6, normal
// is 0 and plain checked 5.
constexpr std::array<const char*, 10> kStepNamesB = {"normal",         "pressed",         "disabled",
                                                     "focused",        "hovered",         "checked",
                                                     "checkedPressed", "checkedDisabled", "checkedFocused",
                                                     "checkedHovered"};
// The node types; the kinds of a page's named objects and entries (the resource types); the
// registry contexts of named references; a part holder's kinds and modes.
constexpr std::array<const char*, 5> kNodeTypeNames = {"container", "node", "steps", "checkedSteps", "offset"};
constexpr std::array<const char*, 3> kObjectKindNames = {"font", "texture", "file"};
static_assert(std::string_view(kObjectKindNames[kPageObjectKindFont]) == "font");
constexpr std::array<const char*, 3> kNamedKindNames = {"plain", "action", "binding"};
constexpr std::array<const char*, 3> kPartHolderKindNames = {"image", "text", "box"};
constexpr std::array<const char*, 4> kPartHolderModeNames = {"none", "stretch", "tile", "centre"};
// An element's blend, its draw mode.
constexpr std::array<const char*, 4> kBlendNames = {"normal", "additive", "subtractive", "multiply"};

// In these lists the position is the value a lookup returns, so reordering or inserting a name
// changes what existing pages mean.
constexpr std::array<const char*, 4> kEaseNames = {"linear", "easeIn", "easeOut", "easeInOut"};
constexpr std::array<const char*, 3> kAlignmentNames = {"left", "center", "right"};
constexpr std::array<const char*, 4> kNeighbourNames = {"Up", "Down", "Left", "Right"};
constexpr std::array<const char*, 2> kOrientationNames = {"horizontal", "vertical"};
// The reverse order of the orientation names: vertical is 0 here but 1 there, so the two
// categories cannot share an index.
constexpr std::array<const char*, 2> kStackingNames = {"vertical", "horizontal"};
constexpr std::array<const char*, 2> kDirectionNames = {"forward", "reversed"};
// Kind 1 is the object lists, the one handler a control loads.
constexpr std::array<const char*, 2> kHandlerKindNames = {"none", "actions"};
constexpr std::array<const char*, 12> kListCategoryNames = {
    "onEvent0", "onEvent1", "onEvent2", "onEvent3", "onEvent4",  "onEvent5",
    "onEvent6", "onEvent7", "onEvent8", "onEvent9", "onEvent10", "onEvent11"};

// Both parts are checked before they are flattened into one position; otherwise index
// kElementNameSlots of category 0 would silently read the first name of category 1.
bool InTable(int32_t category, int32_t index) {
  return category >= 0 && category < kElementNameCategories && index >= 0 && index < kElementNameSlots;
}

}  // namespace

// Clears both globals first, so unused slots hold address 0 and unfilled categories count 0, then
// copies each list into guest memory. Lookups before this has run find nothing.
void ElementNameTableStaticInit() {
  *g_element_name_texts = {};
  *g_element_name_table = {};
  const auto fill = [](int32_t category, const auto& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      char* text = g_element_name_texts->texts[category][i];
      // Copies at most 15 bytes into a row already zeroed, so the last byte stays a terminator.
      std::strncpy(text, names[i], kNameTextBytes - 1);
      // Turns the host pointer into a guest address: its byte offset within the text block is
      // added to the block's guest address.
      g_element_name_table->names[category * kElementNameSlots + int32_t(i)] =
          g_element_name_texts.address() + uint32_t(text - reinterpret_cast<char*>(&*g_element_name_texts));
    }
    g_element_name_table->counts[category] = int32_t(names.size());
  };
  fill(kElementNameCategoryKinds, kKindNames);
  fill(kElementNameCategoryPixelFormats, kPixelFormatNames);
  fill(kElementNameCategoryBlends, kBlendNames);
  fill(kElementNameCategorySteps, kStepNames);
  fill(kElementNameCategoryStepsB, kStepNamesB);
  fill(kElementNameCategoryNodeTypes, kNodeTypeNames);
  // This list comes from the markup names, unlike the page object kinds filled next, which use the
  // local font, texture and file list.
  fill(kElementNameCategoryObjectKinds, kMarkupObjectKindNames);
  fill(kElementNameCategoryPageObjectKinds, kObjectKindNames);
  fill(kElementNameCategoryNamedKinds, kNamedKindNames);
  fill(kElementNameCategoryPartHolderKinds, kPartHolderKindNames);
  fill(kElementNameCategoryPartHolderModes, kPartHolderModeNames);
  fill(kElementNameCategoryEases, kEaseNames);
  fill(kElementNameCategoryAlignments, kAlignmentNames);
  fill(kElementNameCategoryNeighbours, kNeighbourNames);
  fill(kElementNameCategoryOrientations, kOrientationNames);
  fill(kElementNameCategoryStackings, kStackingNames);
  fill(kElementNameCategoryDirections, kDirectionNames);
  fill(kElementNameCategoryHandlerKinds, kHandlerKindNames);
  fill(kElementNameCategoryListCategories, kListCategoryNames);
}
TARN_GUEST_FUNCTION(ElementNameTableStaticInit);

// Answers 0 both for a position outside the table and for a slot without a name.
uint32_t ElementNameTableAt(int32_t category, int32_t index) {
  if (!InTable(category, index)) return 0;
  return g_element_name_table->names[category * kElementNameSlots + index];
}

int32_t ElementFindNameIndex(int32_t category, uint32_t text) {
  const auto wanted = orvix::console::ReadGuestText(text);
  return wanted ? ElementFindNameIndexText(category, *wanted) : -1;
}

// Returns the first name equal without regard to case, or -1; CHECKED in the second step category
// gives 5. Testing index 0 checks the category alone, and the count is clamped so the scan stays
// in its row.
int32_t ElementFindNameIndexText(int32_t category, std::string_view wanted) {
  if (!InTable(category, 0)) return -1;
  const int32_t count = std::min(g_element_name_table->counts[category].get(), kElementNameSlots);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t name = ElementNameTableAt(category, i);
    const auto stored = name != 0 ? orvix::console::ReadGuestText(name) : std::nullopt;
    if (stored && ElementTextEqualsIgnoringCase(*stored, wanted)) return i;
  }
  return -1;
}

// --- The document list ---

namespace {

// Calls f on each document of the list, first to last, until it answers true; that document or 0.
template <typename F>
uint32_t ListFind(uint32_t list, const F& f) {
  if (list == 0) return 0;
  // The list's first word is the address of a sentinel node and the second the number of
  // documents. The links form a ring, so the walk starts after the sentinel and ends on meeting it
  // again.
  const uint32_t sentinel = GuestRef<be<uint32_t>>(list);
  if (sentinel == 0) return 0;
  // A list is never longer than its count: a damaged link cannot keep the walk going.
  const uint32_t count = GuestRef<be<uint32_t>>(list + 4);
  uint32_t node = GuestRef<render::ElementOwnedNode>(sentinel).next;
  for (uint32_t seen = 0; node != sentinel && node != 0 && seen < count; ++seen) {
    const uint32_t document = GuestRef<render::ElementOwnedNode>(node).object;
    if (document != 0 && f(document)) return document;
    // The link is read after f has run, so f must not free the node it was called for.
    node = GuestRef<render::ElementOwnedNode>(node).next;
  }
  return 0;
}

// Compares raw words, so looking for 0 would match a null slot.
bool VectorHolds(uint32_t vector, uint32_t word) {
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  for (uint32_t i = 0; i < VectorCount(v, 4); ++i) {
    if (WordAt(v, i) == word) return true;
  }
  return false;
}

// The offset selects which of a document's vectors is searched. The preferred document is tried
// first, even if it is not in the list, and skipped in the walk so it is not scanned twice.
uint32_t FindOwner(uint32_t list, uint32_t preferred, size_t offset, uint32_t object) {
  if (preferred != 0 && VectorHolds(Field(preferred, offset), object)) return preferred;
  return ListFind(list, [&](uint32_t d) { return d != preferred && VectorHolds(Field(d, offset), object); });
}

}  // namespace

uint32_t ElementListFindByName(uint32_t list, std::string_view name) {
  return ListFind(list, [&](uint32_t d) { return ElementTextEqualsIgnoringCase(ElementDocumentName(d), name); });
}

uint32_t ElementListFindPageOwner(uint32_t list, uint32_t preferred, uint32_t page) {
  return FindOwner(list, preferred, offsetof(ElementDocument, pages), page);
}

uint32_t ElementListFindResourceOwner(uint32_t list, uint32_t preferred, uint32_t resource) {
  return FindOwner(list, preferred, offsetof(ElementDocument, shared), resource);
}

// Finds the document that holds entry, either as a shared resource or as an object in its name
// index. The page argument is itself read as a document address: it is tried first, and returned
// if it holds the entry.
uint32_t ElementPageFindEntry(uint32_t list, uint32_t page, uint32_t entry) {
  const auto holds = [&](uint32_t d) {
    if (VectorHolds(Field(d, offsetof(ElementDocument, shared)), entry)) return true;
    const ElementPtrVector& index = Doc(d).name_index;
    for (uint32_t i = 0; i < VectorCount(index, sizeof(ElementNameIndexEntry)); ++i) {
      // Matches the object's address and ignores the key, so the sorted order is no help and the
      // index is scanned from the start.
      if (GuestRef<ElementNameIndexEntry>(index.begin + i * uint32_t(sizeof(ElementNameIndexEntry))).object == entry) {
        return true;
      }
    }
    return false;
  };
  if (page != 0 && holds(page)) return page;
  return ListFind(list, [&](uint32_t d) { return d != page && holds(d); });
}

}  // namespace tarn::ui
