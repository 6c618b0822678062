/*
 * Builds and destroys the markup reader, an object in guest memory that holds a parsed document,
 * and loads a file into that document. Static initialisation fills the class tables through which
 * readers and documents are later dispatched. The constructor sets the context, name and default
 * version that the reading operations use, and the destructor undoes it in reverse. Loading reads
 * the whole file into a temporary buffer, parses it and frees the buffer. Every refusal returns 0
 * and leaves an emptied document with a message in its error text.
 */
#include "game/ui/markup/markup_reader.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "game/ui/markup/markup_parser.h"
#include "game/ui/markup/markup_read.h"
#include "orvix/console/heaps.h"
#include "orvix/console/formatted_text.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_serializer_table{"ui.element_serializer_table"};
bridge::PlacedGuestGlobal<ElementVisitorTable> g_markup_reader_table{"ui.markup_reader_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

MarkupReader& Reader(uint32_t reader) { return GuestRef<MarkupReader>(reader); }
uint32_t DocumentOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, document)); }
uint32_t NameOf(uint32_t reader) { return reader + uint32_t(offsetof(MarkupReader, name)); }

// The document emptied, with the refusal's message.
uint32_t Refuse(uint32_t reader, const char* message) {
  const uint32_t doc = DocumentOf(reader);
  // Empties the document before the message is assigned, so that the refusal's text is what
  // remains in error_text.
  MarkupDocumentParse(doc, 0);
  ElementNarrowStringAssign(doc + uint32_t(offsetof(MarkupDocument, error_text)), message);
  return 0;
}

void FileReaderRelease(uint32_t file) { ElementCallSlot(file, kFileReaderSlotDelete, kFreeFlag); }

// For a file that was opened; one whose open failed is only released.
void FileReaderCloseAndRelease(uint32_t file) {
  ElementCallSlot(file, kFileReaderSlotClose);
  FileReaderRelease(file);
}

}  // namespace

void MarkupReaderTablesStaticInit() {
  *g_element_serializer_table = ElementClassTable{};
  ElementVisitorTable& r = *g_markup_reader_table;
  // Cleared first, because clearing after the install would wipe the operations.
  r = ElementVisitorTable{};
  r.slots[kVisitorSlotDelete] = TARN_GUEST_ADDRESS(MarkupReaderDeletingDtor);
  MarkupReadOperationsInstall(r);
  *g_markup_document_table = ElementClassTable{};
  g_markup_document_table->slots[0] = TARN_GUEST_ADDRESS(MarkupDocumentDeletingDtor);
}
TARN_GUEST_FUNCTION(MarkupReaderTablesStaticInit);

uint32_t MarkupReaderCreate(uint32_t, uint32_t context, uint32_t name, uint32_t element_list) {
  const uint32_t reader = MallocThunk(sizeof(MarkupReader));
  // Running out of memory gives the caller 0, and the constructor is not run.
  if (reader == 0) return 0;
  return MarkupReaderCtor(reader, context, name, element_list);
}
TARN_GUEST_FUNCTION(MarkupReaderCreate);

uint32_t MarkupReaderCtor(uint32_t reader, uint32_t context, uint32_t name, uint32_t element_list) {
  Reader(reader).class_table = g_markup_reader_table.address();
  MarkupDocumentCtor(DocumentOf(reader));
  MarkupReader& r = Reader(reader);
  r.marked_child = 0;
  r.context = context;
  r.version = kMarkupVersionDefault;
  MarkupStringInit(NameOf(reader));
  // A name address of 0 leaves the string empty as initialised, and a name that cannot be read
  // also ends up empty. The string has to be initialised before this assignment.
  if (name != 0) ElementNarrowStringAssign(NameOf(reader), orvix::console::ReadGuestText(name).value_or(std::string()));
  r.element_list = element_list;
  r.unresolved_count = 0;
  return reader;
}

void MarkupReaderDtor(uint32_t reader) {
  // The usual destructor order: the object takes its own table while its members are released, the
  // name before the document, and ends with its base's table.
  Reader(reader).class_table = g_markup_reader_table.address();
  ElementNarrowStringRelease(NameOf(reader));
  MarkupDocumentDtorBody(DocumentOf(reader));
  Reader(reader).class_table = g_element_serializer_table.address();
}

uint32_t MarkupReaderDeletingDtor(uint32_t reader, uint32_t flags) {
  MarkupReaderDtor(reader);
  // Bit 0 of flags asks for the memory to be freed too; without it the object is only torn down.
  // The returned address is just a value once freed.
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(reader);
  return reader;
}
TARN_GUEST_FUNCTION(MarkupReaderDeletingDtor);

uint32_t MarkupReaderLoadFile(uint32_t reader, uint32_t file_name) {
  const uint32_t service = ElementGlobalSlotBGet();
  if (service == 0 || ElementSlotTarget(service, kServiceSlotCreateFileReader) == 0) return Refuse(reader, kMarkupErrNoFile);
  const uint32_t file = ElementCallSlot<uint32_t>(service, kServiceSlotCreateFileReader);
  if (file == 0) return Refuse(reader, kMarkupErrNoFile);
  // Only the low byte of the result carries the answer, so the upper bits are masked off before
  // the test.
  if ((ElementCallSlot<uint32_t>(file, kFileReaderSlotOpen, file_name) & 0xFF) == 0) {
    FileReaderRelease(file);
    return Refuse(reader, kMarkupErrNoFile);
  }
  const uint32_t size = ElementCallSlot<uint32_t>(file, kFileReaderSlotSize);
  // The size + 1 of the buffer must not wrap, and the node vector stays bounded by the text.
  if (size > kMarkupFileSizeLimit) {
    FileReaderCloseAndRelease(file);
    return Refuse(reader, kMarkupErrFileTooLarge);
  }
  // One byte more than the file, for the terminating zero written below.
  const uint32_t buffer = MallocThunk(size + 1);
  if (buffer == 0) {
    FileReaderCloseAndRelease(file);
    return Refuse(reader, kMarkupErrNoBuffer);
  }
  const uint32_t got = ElementCallSlot<uint32_t>(file, kFileReaderSlotRead, buffer, size);
  // Done before the length is checked, so the short read and the good path share it and the file
  // is closed exactly once.
  FileReaderCloseAndRelease(file);
  if (got != size) {
    orvix::console::GuestOperatorDelete(buffer);
    return Refuse(reader, kMarkupErrShortRead);
  }
  GuestRef<uint8_t>(buffer + size) = 0;
  const uint32_t doc = DocumentOf(reader), error_text = doc + uint32_t(offsetof(MarkupDocument, error_text));
  // Drops the message of an earlier load; otherwise the length test after the parse could take it
  // for a message from this one.
  ElementNarrowStringRelease(error_text);
  const uint32_t result = MarkupDocumentParse(doc, buffer);
  orvix::console::GuestOperatorDelete(buffer);
  // The parse writes no message for a text without elements; the caller still learns why.
  if (result == 0 && GuestRef<ElementNarrowString>(error_text).length == 0u) {
    ElementNarrowStringAssign(error_text, kMarkupErrNoElement);
  }
  return result;
}

}  // namespace tarn::ui
