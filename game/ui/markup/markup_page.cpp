// The markup reading operation of the page: the record at the top of a markup document, which
// creates and reads everything else the document holds.
#include <cstdio>
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_document.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_link_resolver.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_node.h"
#include "game/ui/element_resource_cache.h"
#include "game/ui/element_root.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "game/ui/markup/markup_text.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// Passed to the delete slot of something created here that the page did not take, since nothing
// else would hold it.
constexpr uint32_t kDeleteAndFree = 1;

uint32_t DocOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }
MarkupReader& Reader(uint32_t reader) { return GuestRef<MarkupReader>(reader); }
ElementDocument& Page(uint32_t page) { return GuestRef<ElementDocument>(page); }

// A node's name or text (by the accessor) as a host string.
std::string NodeString(uint32_t (*get)(uint32_t, uint32_t, uint32_t), uint32_t doc, uint32_t node) {
  bridge::GuestStackFrame frame;
  const auto text = frame.Local<ElementNarrowString>();
  get(text.address(), doc, node);
  // The text is copied to the host before the release, because the guest string gives up its
  // storage there.
  std::string value = ElementNarrowStringText(text.address());
  ElementNarrowStringRelease(text.address());
  return value;
}
uint32_t Current(uint32_t doc) { return GuestRef<MarkupDocument>(doc).current; }
std::string CurrentName(uint32_t doc) { return NodeString(MarkupGetNodeName, doc, Current(doc)); }
std::string CurrentText(uint32_t doc) { return NodeString(MarkupGetNodeText, doc, Current(doc)); }

// A null name takes a child of any name. The child found becomes the document's current_child, and
// false after the last one ends the callers' loops.
bool NextChild(uint32_t doc) { return MarkupFindChildElement(doc, nullptr, 0) != 0; }

// Creates one object for each child of the list, lets it read itself from inside its element, then
// hands it to the page. Enter and leave calls must pair up: without the leave, the next NextChild
// would walk the object's children instead of the list.
void ReadObjects(uint32_t reader, uint32_t page) {
  const uint32_t doc = DocOf(reader);
  if (!MarkupEnterTag(reader, MarkupTags::kObjects)) return;
  // A failed reservation is only reported. The objects are still tried one by one, and
  // ElementDocumentAddPage decides whether each fits.
  if (!ElementDocumentReservePages(page, MarkupReadChildCount(reader))) {
    MarkupReadSkip(reader, "room for the objects", 0);
  }
  while (NextChild(doc)) {
    if (MarkupEnterChild(doc) == 0) break;
    const uint32_t object = ElementRootCreateExtra(ElementTreeGetRoot());
    if (object == 0) {
      MarkupReadSkip(reader, "an object the root does not make", 0);
    } else {
      MarkupAccept(reader, object, kPageSlotAccept);
      if (!ElementDocumentAddPage(page, object)) {
        MarkupReadSkip(reader, "an object without room in its page", object);
        ElementCallSlot(object, 0, kDeleteAndFree);
      }
    }
    MarkupLeaveElement(doc);
  }
  MarkupLeaveElement(doc);
}

// Each named object goes through a fixed sequence: create by kind, load by prefix and name, read
// its own record, then file under its key. The page is already passed to the load call but owns
// the object only once ElementDocumentRegisterName succeeds.
void ReadNamedObjects(uint32_t reader, uint32_t page, const std::string& prefix) {
  const uint32_t doc = DocOf(reader);
  if (!MarkupEnterTag(reader, MarkupTags::kNamedObjects)) return;
  const uint32_t cache = ElementResourceCacheGet();
  ElementGuestText prefix_text(prefix);
  while (NextChild(doc)) {
    // Taken before entering, while the element is still the current child, because its name
    // selects the kind.
    const int32_t kind = MarkupCurrentChildNameIndex(reader, kElementNameCategoryPageObjectKinds);
    if (MarkupEnterChild(doc) == 0) break;
    const std::string name = MarkupReadValueText(reader, MarkupTags::kName).value_or(std::string());
    const uint32_t object = cache != 0 ? ElementResourceCacheCreateEntry(cache, kind) : 0;
    if (object == 0) {
      MarkupReadSkip(reader, "a named object of a kind nothing makes", uint32_t(kind));
      // This element was already entered, so it must be left before moving on. ReadNodes rejects a
      // type before entering and so has nothing to leave.
      MarkupLeaveElement(doc);
      continue;
    }
    ElementGuestText name_text(name);
    // An address of 0 means the text has no guest copy. The load call is then left out, but the
    // record is still read.
    if (prefix_text.address() != 0 && name_text.address() != 0) {
      ElementCallSlot<uint32_t>(object, kResourceSlotLoad, prefix_text.address(), name_text.address(), page, 0u, 0u,
                                0u);
    }
    MarkupAccept(reader, object, kResourceSlotReadRecord);
    // Only the page's name map owns a named object: one without a key, or filed already, goes.
    const auto key = MarkupReadValueText(reader, MarkupTags::kKey);
    if (!key || !ElementDocumentRegisterName(page, *key, object)) {
      MarkupReadSkip(reader, "a named object without a key of its own", object);
      ElementCallSlot(object, kResourceSlotDelete, kDeleteAndFree);
    }
    MarkupLeaveElement(doc);
  }
  MarkupLeaveElement(doc);
}

// The entry the cache yields for the name, kind and values, its reading, and the page's reference
// to it; the local reference is released.
void AddEntry(uint32_t reader, uint32_t page, const std::string& name, int32_t kind, uint32_t count,
              uint32_t values, bool read) {
  const uint32_t cache = ElementResourceCacheGet();
  ElementGuestText name_text(name);
  const uint32_t entry = cache != 0 && name_text.address() != 0
                             ? ElementResourceCacheAcquire(cache, name_text.address(), kind,
                                                           {page, count, values, name_text.address()})
                             : 0;
  if (entry == 0) return MarkupReadSkip(reader, "an entry nothing makes", uint32_t(kind));
  if (read) MarkupAccept(reader, entry, kResourceSlotReadRecord);
  // Taken before the push and dropped after it on both outcomes, so the count balances whether or
  // not the page kept the entry.
  ElementRefAdd(entry);
  if (!ElementRefVectorPush(page + uint32_t(offsetof(ElementDocument, shared)), entry)) {
    MarkupReadSkip(reader, "an entry without room in its page", entry);
  }
  ElementRefRelease(entry);
}

// One entry of the newer form: its values (at most kMarkupEntryValues, further ones ignored) and
// its name (cut to kMarkupEntryNameMax characters; empty without one), each a grandchild.
void ReadNewerEntry(uint32_t reader, uint32_t page, int32_t kind) {
  const uint32_t doc = DocOf(reader);
  bridge::GuestStackFrame frame;
  // Room for 24 words, 96 bytes, in guest memory. It belongs to this function's frame, so AddEntry
  // has to run before the return.
  const uint32_t values = frame.Allocate(4 * kMarkupEntryValues);
  uint32_t count = 0;
  std::string name;
  while (NextChild(doc)) {
    if (MarkupEnterChild(doc) == 0) break;
    const std::string tag = CurrentName(doc);
    if (tag == MarkupTags::kValueA || tag == MarkupTags::kValueB) {
      if (count < kMarkupEntryValues) {
        // Values are packed in the order they appear, whichever of the two tags they use: the
        // fourth goes to offset 12. The %i format takes decimal, hexadecimal and octal, so 0x10
        // gives 16 and 010 gives 8.
        GuestRef<be<uint32_t>>(values + 4 * count++) = MarkupTextScanWord(CurrentText(doc), MarkupScans::kEntryValue);
      } else {
        MarkupReadSkip(reader, "an entry value past the entry's room", count);
      }
    } else if (tag == MarkupTags::kName) {
      name = CurrentText(doc);
      if (name.size() > kMarkupEntryNameMax) {
        MarkupReadSkip(reader, "the end of a long entry name", uint32_t(name.size()));
        name.resize(kMarkupEntryNameMax);
      }
    }
    MarkupLeaveElement(doc);
  }
  AddEntry(reader, page, name, kind, count, values, true);
}

void ReadEntries(uint32_t reader, uint32_t page, const std::string& prefix) {
  const uint32_t doc = DocOf(reader);
  // Found here but entered only further down, so a page without entries leaves the cache's base
  // path untouched.
  if (MarkupFindChildElement(doc, MarkupTags::kEntries, 0) == 0) return;
  const uint32_t cache = ElementResourceCacheGet();
  if (cache != 0) {
    // The prefix goes in once: appended for every page, the names would pile up.
    const std::string base = ElementNarrowStringText(cache + uint32_t(offsetof(ElementResourceCache, base_path)));
    // Compares the tail of the base path with the prefix. With base ui/menu/ and prefix menu/, the
    // five characters from position 3 match and nothing is appended. The size test comes first
    // because a base shorter than the prefix would wrap the subtraction and make compare throw.
    if (base.size() < prefix.size() || base.compare(base.size() - prefix.size(), prefix.size(), prefix) != 0) {
      ElementNameAppend(cache, prefix);
    }
  }
  if (MarkupEnterChild(doc) == 0) return;
  // MarkupReadPage has set the version by now. Exactly 2.2 still means the older form, where a
  // child's text is the name; 2.5 means records.
  const bool newer = MarkupReaderVersion(reader) > MarkupVersions::kThresholdH;
  while (NextChild(doc)) {
    if (!newer) {
      AddEntry(reader, page, NodeString(MarkupGetNodeText, doc, GuestRef<MarkupDocument>(doc).current_child), 0, 0, 0,
               false);
      continue;
    }
    const int32_t kind = MarkupCurrentChildNameIndex(reader, kElementNameCategoryPageObjectKinds);
    if (MarkupEnterChild(doc) == 0) break;
    ReadNewerEntry(reader, page, kind);
    MarkupLeaveElement(doc);
  }
  MarkupLeaveElement(doc);
}

void ReadNodes(uint32_t reader, uint32_t page) {
  const uint32_t doc = DocOf(reader);
  if (!MarkupEnterTag(reader, MarkupTags::kNodes)) return;
  if (!ElementDocumentReserveNodes(page, MarkupReadChildCount(reader))) MarkupReadSkip(reader, "room for the nodes", 0);
  while (NextChild(doc)) {
    const int32_t type = MarkupCurrentChildNameIndex(reader, kElementNameCategoryNodeTypes);
    // A name that is no node type gives a negative index, which must not reach the factory as a
    // huge unsigned type.
    const uint32_t node = type >= 0 ? ElementNodeCreateByType(uint32_t(type)) : 0;
    if (node == 0) {
      MarkupReadSkip(reader, "a node of a type nothing makes", uint32_t(type));
      continue;
    }
    if (MarkupEnterChild(doc) != 0) {
      MarkupAccept(reader, node, kClassSlotAccept);
      MarkupLeaveElement(doc);
    }
    if (!ElementDocumentAddNode(page, node)) {
      MarkupReadSkip(reader, "a node without room in its page", node);
      ElementCallSlot(node, 0, kDeleteAndFree);
    }
  }
  MarkupLeaveElement(doc);
}

}  // namespace

// The steps depend on each other: the version comes before everything that branches on it, the
// objects and nodes before the selection and mark that look them up, and the links last, once the
// page is filled. The reader carries the version, context and count between them.
void MarkupReadPage(uint32_t reader, uint32_t page) {
  const uint32_t doc = DocOf(reader);
  Reader(reader).context = page;
  Reader(reader).unresolved_count = 0;
  MarkupFindNextSibling(doc, nullptr, 0);
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kName)) {
    ElementNarrowStringAssign(page + uint32_t(offsetof(ElementDocument, name)), *t);
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kVersion)) {
    float version = 0.0f;
    if (std::sscanf(t->c_str(), MarkupScans::kVersion, &version) == 1) Reader(reader).version = version;
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kSize)) {
    int16_t a = 0, b = 0;
    // Both numbers are needed: 640 480 gives width 640 and height 480, while 640 alone scans one
    // value and sets both to 0.
    if (std::sscanf(t->c_str(), MarkupScans::kShortPair, &a, &b) != 2) a = b = 0;
    Page(page).width = uint16_t(a);
    Page(page).height = uint16_t(b);
  }
  ReadObjects(reader, page);
  const std::string prefix =
      ElementNarrowStringText(reader + uint32_t(offsetof(MarkupReader, name))) + kMarkupNamePrefixSeparator;
  ReadNamedObjects(reader, page, prefix);
  ReadEntries(reader, page, prefix);
  ReadNodes(reader, page);
  // Below version 1.8 the element is ignored even when present. Its number is a node id, so the
  // lookup has to follow ReadNodes.
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kMark);
      t && MarkupReaderVersion(reader) >= MarkupVersions::kThresholdG) {
    Reader(reader).marked_child = ElementDocumentFindNodeById(page, MarkupTextScanWord(*t, MarkupScans::kIdentifier));
  }
  if (const auto t = MarkupReadValueText(reader, MarkupTags::kSelection)) {
    ElementDocumentSetCurrentPage(page, ElementDocumentFindPage(page, ElementNameKey(*t)));
  }
  // The resolver's count is added to whatever the reading steps have counted since the reset at
  // the top, so the total covers this page alone.
  const uint32_t unresolved = ElementLinkResolverRun(page, Reader(reader).element_list);
  Reader(reader).unresolved_count = Reader(reader).unresolved_count + unresolved;
}
TARN_GUEST_FUNCTION(MarkupReadPage);

}  // namespace tarn::ui
