// The markup reader: the serializer that reads an interface page from a markup document. It owns
// the document, loads the whole file into it through a file reader of the element system's service
// object, and keeps what the page reading needs (the element being read, the format version, the
// reader's name, the list of named elements and the count of unresolved references).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_serializer.h"
#include "game/ui/markup/markup_document.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct MarkupReader {
  orvix::be<uint32_t> class_table;  // an ElementSerializer's
  MarkupDocument document;
  orvix::be<uint32_t> marked_child;  // the page's child link of its mark, set by the page reading
  orvix::be<uint32_t> context;       // the element being read
  orvix::be<float> version;
  ElementNarrowString name;
  orvix::be<uint32_t> element_list;
  orvix::be<uint32_t> unresolved_count;
};
static_assert(offsetof(MarkupReader, document) == 4 && offsetof(MarkupReader, marked_child) == 108);
static_assert(offsetof(MarkupReader, version) == 116 && offsetof(MarkupReader, name) == 120);
static_assert(offsetof(MarkupReader, unresolved_count) == 152 && sizeof(MarkupReader) == 156);

// The file reader a service object's operation 1 makes: 0 delete (flag 1 frees), 1 Open(path) -> a
// byte, non-zero when open, 2 Close(), 3 Read(destination, count) -> the bytes read, 4 Size().
enum ElementFileReaderSlot : uint32_t {
  kFileReaderSlotDelete = 0,
  kFileReaderSlotOpen = 1,
  kFileReaderSlotClose = 2,
  kFileReaderSlotRead = 3,
  kFileReaderSlotSize = 4,
};
inline constexpr uint32_t kServiceSlotCreateFileReader = 1;

inline constexpr float kMarkupVersionDefault = 1.0f;
// The largest markup file a reader loads: pages are small, and the parse's node vector (up to one
// node per four bytes of text) stays a few MiB.
inline constexpr uint32_t kMarkupFileSizeLimit = 1u << 20;
// Refusals of a file; the document is then empty with the message in its error text.
inline constexpr char kMarkupErrNoFile[] = "markup: the file cannot be opened";
inline constexpr char kMarkupErrNoElement[] = "markup: the file holds no element";
inline constexpr char kMarkupErrFileTooLarge[] = "markup: the file is too large";
inline constexpr char kMarkupErrShortRead[] = "markup: the file read short";
inline constexpr char kMarkupErrNoBuffer[] = "markup: no room for the file";

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_serializer_table;
extern bridge::PlacedGuestGlobal<ElementVisitorTable> g_markup_reader_table;
void MarkupReaderTablesStaticInit();

// The reader factory's operation: a new reader (MallocThunk) constructed with the three arguments,
// or 0.
uint32_t MarkupReaderCreate(uint32_t factory, uint32_t context, uint32_t name, uint32_t element_list);
uint32_t MarkupReaderCtor(uint32_t reader, uint32_t context, uint32_t name, uint32_t element_list);
void MarkupReaderDtor(uint32_t reader);
uint32_t MarkupReaderDeletingDtor(uint32_t reader, uint32_t flags);
// Loads the file named by the guest text into the document: the parse's result, or 0. A file that
// cannot be opened, passes kMarkupFileSizeLimit or reads short, or no buffer, leaves the document
// empty with its message; a document that does not parse keeps the parser's message, and one
// without any element (an empty file among them) gets kMarkupErrNoElement.
uint32_t MarkupReaderLoadFile(uint32_t reader, uint32_t file_name);

}  // namespace tarn::ui
