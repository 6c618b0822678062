/*
 * Loads an interface document from a binary file. ElementReaderParse chains a file source, an
 * input file and a stream together and checks the header; ElementBinaryVisitDocument then fills
 * the document section by section in file order and resolves its links at the end. Values travel
 * from the file source through ElementInputFileRead, which pads short reads with zeros, to the
 * stream operations, which turn the byte order, and on to ElementItems. Failure is sticky: a short
 * read sets end_of_file on the file, ElementItems turns that into the reader's invalid flag, and
 * from then on its reads answer 0 or no text. The reader owns source, file and stream until
 * ElementReaderClose, which its destructor calls as well.
 */
#include "game/ui/element_binary_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_archive_reader.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_link_resolver.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_resource_cache.h"
#include "game/ui/element_root.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_input_file_table{"ui.element_input_file_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_game_stream_table{"ui.element_game_stream_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_reader_factory_table{"ui.element_reader_factory_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
constexpr uint32_t kDeleteAndFree = 1;

ElementBinaryReader& Reader(uint32_t reader) { return GuestRef<ElementBinaryReader>(reader); }
uint32_t StringAt(uint32_t object, size_t offset) { return object + uint32_t(offset); }

void DeleteObject(uint32_t object) {
  // Used for streams, input files and file sources alike, so it relies on the delete operation
  // having the same slot index in all their tables.
  if (object != 0) ElementCallSlot(object, kFileSourceSlotDelete, kDeleteAndFree);
}

// The game stream's source: the input file whose bytes it takes.
uint32_t StreamSource(uint32_t stream) { return GuestRef<ElementStreamReader>(stream).source; }

// n bytes of the stream's file into the guest buffer; a stream without source delivers zeros.
void StreamRead(uint32_t stream, uint32_t destination, uint32_t n) {
  const uint32_t file = StreamSource(stream);
  if (file == 0) {
    orvix::console::GuestMemset(destination, 0, n);
    return;
  }
  ElementInputFileRead(file, destination, n);
}

// An item of n bytes read into out, its bytes reversed: the game's files hold numbers least
// significant byte first.
template <typename T>
void StreamReadNumber(uint32_t stream, uint32_t out) {
  // T gives the width alone; signed numbers and floats go through the same reversal. The file
  // bytes 34 12 00 00 end up as 00 00 12 34, which a big-endian read takes as 0x1234. The bytes
  // are copied out first because reversing them in place would overwrite some before they were
  // used.
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  StreamRead(stream, out, sizeof(T));
  uint8_t bytes[sizeof(T)];
  for (uint32_t i = 0; i < sizeof(T); ++i) bytes[i] = GuestRef<uint8_t>(out + i);
  for (uint32_t i = 0; i < sizeof(T); ++i) GuestRef<uint8_t>(out + i) = bytes[sizeof(T) - 1 - i];
}

}  // namespace

// --- The input file ---

uint32_t ElementInputFileCreate(std::string_view path, uint32_t file_source) {
  const uint32_t file = MallocThunk(sizeof(ElementInputFile));
  if (file == 0) return 0;
  ElementInputFile& f = GuestRef<ElementInputFile>(file);
  // A zeroed string with capacity 15 is the valid empty text that the assignment below starts
  // from; capacity 0 would not describe the 16 bytes in the record.
  f = ElementInputFile{};
  f.class_table = g_element_input_file_table.address();
  f.path.capacity = kNarrowStringInPlaceCapacity;
  f.file_source = file_source;
  if (!ElementNarrowStringAssign(StringAt(file, offsetof(ElementInputFile, path)), path)) {
    // The file source is not deleted here: the caller still has it, and ElementReaderParse keeps
    // it in the reader.
    orvix::console::GuestFree(file);
    return 0;
  }
  return file;
}

uint32_t ElementInputFileOpen(uint32_t file) {
  ElementInputFile& f = GuestRef<ElementInputFile>(file);
  const uint32_t source = f.file_source;
  const uint32_t path = StringAt(file, offsetof(ElementInputFile, path));
  const ElementNarrowString& p = GuestRef<ElementNarrowString>(path);
  // Up to capacity 15 the characters themselves start at offset 4; above that, offset 4 holds the
  // address of the heap text.
  const uint32_t text = p.capacity > kNarrowStringInPlaceCapacity ? uint32_t(GuestRef<be<uint32_t>>(path + 4)) : path + 4;
  // The low byte of the answer alone decides: 0x100 counts as not opened.
  const uint8_t open = source != 0 && (ElementCallSlot<uint32_t>(source, kFileSourceSlotOpen, text) & 0xFF) != 0;
  GuestRef<ElementInputFile>(file).open = open;
  GuestRef<ElementInputFile>(file).end_of_file = 0;
  return open;
}

void ElementInputFileRead(uint32_t file, uint32_t destination, uint32_t count) {
  if (count == 0) return;
  const ElementInputFile& f = GuestRef<ElementInputFile>(file);
  uint32_t got = 0;
  // Once end_of_file is set the source is not asked again, so every later read delivers zeros
  // until the file is opened anew.
  if (f.open != 0 && f.end_of_file == 0 && f.file_source != 0u) {
    got = ElementCallSlot<uint32_t>(f.file_source, kFileSourceSlotRead, destination, count);
    if (got > count) got = count;
  }
  // With 2 bytes left, a read of 4 gives those 2, then 2 zeros, and sets end_of_file. A read that
  // takes exactly the last byte does not set it, so a document may end right after its final
  // value.
  if (got < count) {
    orvix::console::GuestMemset(destination + got, 0, count - got);
    GuestRef<ElementInputFile>(file).end_of_file = 1;
  }
}

void ElementInputFileClose(uint32_t file) {
  const uint32_t source = GuestRef<ElementInputFile>(file).file_source;
  // Closes the source but does not delete it; that is left to ElementReaderClose, which still
  // holds its address.
  if (source != 0) ElementCallSlot(source, kFileSourceSlotClose);
  GuestRef<ElementInputFile>(file).open = 0;
}

uint32_t ElementInputFileDeletingDtor(uint32_t file, uint32_t flags) {
  // The heap text has to go while the path is still intact. The file is not closed here, so an
  // open one needs ElementInputFileClose first.
  ElementNarrowStringRelease(StringAt(file, offsetof(ElementInputFile, path)));
  ElementBaseInit(file);
  if (flags & kFreeFlag) orvix::console::GuestFree(file);
  return file;
}
TARN_GUEST_FUNCTION(ElementInputFileDeletingDtor);

// --- The game's stream reader ---

uint32_t ElementGameStreamReadBool(uint32_t stream, uint32_t out) {
  // The byte is stored as it stands in the file, so any value from 0 to 255 can come out. Like the
  // other stream operations this answers 0 even after a short read; callers learn of that from the
  // file's end_of_file.
  StreamReadNumber<uint8_t>(stream, out);
  return 0;
}
TARN_GUEST_FUNCTION(ElementGameStreamReadBool);
uint32_t ElementGameStreamRead1(uint32_t stream, uint32_t out) {
  StreamReadNumber<uint8_t>(stream, out);
  return 0;
}
TARN_GUEST_FUNCTION(ElementGameStreamRead1);
uint32_t ElementGameStreamRead2(uint32_t stream, uint32_t out) {
  StreamReadNumber<uint16_t>(stream, out);
  return 0;
}
TARN_GUEST_FUNCTION(ElementGameStreamRead2);
uint32_t ElementGameStreamRead4(uint32_t stream, uint32_t out) {
  StreamReadNumber<uint32_t>(stream, out);
  return 0;
}
TARN_GUEST_FUNCTION(ElementGameStreamRead4);
// n 16-bit units, each least significant byte first like the numbers: read a run at a time, then
// turned in place.
uint32_t ElementGameStreamReadChars16(uint32_t stream, uint32_t out, uint32_t n) {
  // The out buffer must have room for 2 * n bytes. 5000 units are read as runs of 4096 and 904.
  constexpr uint32_t kRunUnits = 4096;
  for (uint32_t done = 0; done < n;) {
    const uint32_t units = std::min(kRunUnits, n - done);
    const uint32_t at = out + 2 * done;
    StreamRead(stream, at, 2 * units);
    for (uint32_t i = 0; i < units; ++i) {
      const uint32_t unit = at + 2 * i;
      // Both bytes are fetched before the unit is stored over them: 41 00 in the file becomes the
      // unit 0x0041.
      GuestRef<be<uint16_t>>(unit) = uint16_t(GuestRef<uint8_t>(unit) | GuestRef<uint8_t>(unit + 1) << 8);
    }
    done += units;
  }
  return 0;
}
TARN_GUEST_FUNCTION(ElementGameStreamReadChars16);
uint32_t ElementGameStreamReadBytes(uint32_t stream, uint32_t out, uint32_t n) {
  if (n != 0) StreamRead(stream, out, n);
  return 0;
}
TARN_GUEST_FUNCTION(ElementGameStreamReadBytes);

uint32_t ElementGameStreamCreate() {
  const uint32_t stream = MallocThunk(sizeof(ElementStreamReader));
  if (stream == 0) return 0;
  ElementInterfaceACtor(stream);
  // Must follow the base constructor, which stores its own table in the same word.
  GuestRef<ElementStreamReader>(stream).class_table = g_element_game_stream_table.address();
  return stream;
}

uint32_t ElementGameStreamFactoryCreateStream(uint32_t) { return ElementGameStreamCreate(); }
TARN_GUEST_FUNCTION(ElementGameStreamFactoryCreateStream);

uint32_t ElementReaderFactoryCreateReaderB(uint32_t, uint32_t document, uint32_t base_text, uint32_t list) {
  const uint32_t reader = MallocThunk(sizeof(ElementBinaryReader));
  if (reader == 0) return 0;
  // A reader that could not copy its base text is still returned, marked invalid;
  // ElementReaderParse then refuses to open anything with it.
  return ElementBinaryReaderCtor(reader, document, base_text, list);
}
TARN_GUEST_FUNCTION(ElementReaderFactoryCreateReaderB);

void ElementBinaryReaderTablesStaticInit() {
  ElementVisitorTablesStaticInit();
  ElementLinkResolverTablesStaticInit();
  ElementClassTable& f = *g_element_input_file_table;
  // Clearing the table first leaves 0 in every slot that gets no operation below.
  f = {};
  f.slots[0] = TARN_GUEST_ADDRESS(ElementInputFileDeletingDtor);
  ElementClassTable& s = *g_element_game_stream_table;
  s = {};
  s.slots[kStreamReaderSlotDelete] = TARN_GUEST_ADDRESS(ElementStreamReaderDeletingDtor);
  s.slots[kStreamReaderSlotReadBool] = TARN_GUEST_ADDRESS(ElementGameStreamReadBool);
  // Float, unsigned and signed slots of one width share an operation, since it moves bytes and
  // does not interpret them; the caller picks the type.
  s.slots[kStreamReaderSlotReadFloat] = TARN_GUEST_ADDRESS(ElementGameStreamRead4);
  s.slots[kStreamReaderSlotReadU8] = TARN_GUEST_ADDRESS(ElementGameStreamRead1);
  s.slots[kStreamReaderSlotReadS8] = TARN_GUEST_ADDRESS(ElementGameStreamRead1);
  s.slots[kStreamReaderSlotReadU16] = TARN_GUEST_ADDRESS(ElementGameStreamRead2);
  s.slots[kStreamReaderSlotReadS16] = TARN_GUEST_ADDRESS(ElementGameStreamRead2);
  s.slots[kStreamReaderSlotReadU32] = TARN_GUEST_ADDRESS(ElementGameStreamRead4);
  s.slots[kStreamReaderSlotReadS32] = TARN_GUEST_ADDRESS(ElementGameStreamRead4);
  s.slots[kStreamReaderSlotReadChars16] = TARN_GUEST_ADDRESS(ElementGameStreamReadChars16);
  s.slots[kStreamReaderSlotReadBytes] = TARN_GUEST_ADDRESS(ElementGameStreamReadBytes);
  ElementClassTable& factory = *g_element_reader_factory_table;
  factory = {};
  factory.slots[0] = TARN_GUEST_ADDRESS(ServiceObjectDelete);
  factory.slots[kReaderFactorySlotCreateA] = TARN_GUEST_ADDRESS(MarkupReaderCreate);
  factory.slots[kReaderFactorySlotCreateB] = TARN_GUEST_ADDRESS(ElementReaderFactoryCreateReaderB);
  MarkupReaderTablesStaticInit();
  ElementArchiveReaderTablesStaticInit();
}
TARN_GUEST_FUNCTION(ElementBinaryReaderTablesStaticInit);

// --- The reader ---

uint32_t ElementBinaryReaderCtor(uint32_t reader, uint32_t document, uint32_t base_text, uint32_t list) {
  ElementBinaryReader& r = Reader(reader);
  r = ElementBinaryReader{};
  r.class_table = g_element_visitor_table.address();
  r.document = document;
  r.base_text.capacity = kNarrowStringInPlaceCapacity;
  r.document_list = list;
  // The text is copied into the reader, so the guest text at base_text need not outlive this call.
  // An unreadable text and a failed copy both mark the reader invalid, as a constructor has no
  // other way to report them.
  const auto base = orvix::console::ReadGuestText(base_text);
  if (!base || !ElementNarrowStringAssign(StringAt(reader, offsetof(ElementBinaryReader, base_text)), *base)) {
    Reader(reader).invalid = 1;
  }
  return reader;
}

// Closing comes first because it works on the fields of the reader. It clears each one it has
// dealt with, so a reader closed earlier is not closed twice.
uint32_t ElementBinaryReaderDeletingDtor(uint32_t reader, uint32_t flags) {
  // A failed parse leaves the file source in the reader: it goes with the reader.
  ElementReaderClose(reader);
  Reader(reader).class_table = g_element_visitor_table.address();
  ElementNarrowStringRelease(StringAt(reader, offsetof(ElementBinaryReader, base_text)));
  ElementBaseInit(reader);
  if (flags & kFreeFlag) orvix::console::GuestFree(reader);
  return reader;
}
TARN_GUEST_FUNCTION(ElementBinaryReaderDeletingDtor);

bool ElementReaderInvalid(uint32_t reader) { return Reader(reader).invalid != 0u; }

bool ElementReaderParse(uint32_t reader, std::string_view name) {
  const uint32_t data_source = ElementGlobalSlotBGet();
  const uint32_t source = data_source != 0 ? ElementCallSlot<uint32_t>(data_source, kDataSourceSlotCreateFile) : 0;
  // Stored before the first check, so each early return below leaves the source where
  // ElementReaderClose or the destructor finds it.
  Reader(reader).file_source = source;
  if (ElementReaderInvalid(reader)) return false;
  // Plain joining with no separator added: "ui/" and "menu" give "ui/menu", but "ui" and "menu"
  // give "uimenu".
  const std::string path = ElementNarrowStringText(StringAt(reader, offsetof(ElementBinaryReader, base_text))) + std::string(name);
  const uint32_t file = ElementInputFileCreate(path, source);
  Reader(reader).input_file = file;
  if (file == 0) return false;
  if (ElementInputFileOpen(file) == 0) {
    ElementCallSlot(file, 0, kDeleteAndFree);
    // Cleared because the file has just been deleted; otherwise ElementReaderClose would delete it
    // a second time. The file source stays with the reader.
    Reader(reader).input_file = 0;
    return false;
  }
  const uint32_t stream = ElementRootCreateStream(ElementTreeGetRoot());
  Reader(reader).input_stream = stream;
  if (stream == 0) {
    ElementReaderClose(reader);
    return false;
  }
  // The stream borrows the file and does not own it. This has to be set before the header check,
  // which would otherwise read nothing but zeros.
  GuestRef<ElementStreamReader>(stream).source = file;
  const bool accepted = ElementReaderHeaderCheck(reader);
  if (!accepted) ElementReaderClose(reader);
  return accepted;
}

void ElementReaderClose(uint32_t reader) {
  // The order goes from user to used: the stream refers to the file, and closing the file calls
  // the file source, so the source must be deleted last. Each field is set to 0, which makes a
  // further call do nothing.
  if (const uint32_t stream = Reader(reader).input_stream; stream != 0) DeleteObject(stream);
  Reader(reader).input_stream = 0;
  if (const uint32_t file = Reader(reader).input_file; file != 0) {
    ElementInputFileClose(file);
    DeleteObject(file);
  }
  Reader(reader).input_file = 0;
  if (const uint32_t source = Reader(reader).file_source; source != 0) DeleteObject(source);
  Reader(reader).file_source = 0;
}

bool ElementReaderHeaderCheck(uint32_t reader) {
  ElementItems items(reader);
  char signature[kDocumentSignatureBytes];
  if (!items.Bytes(signature, kDocumentSignatureBytes) ||
      std::memcmp(signature, kDocumentSignature, kDocumentSignatureBytes) != 0) {
    return false;
  }
  const uint32_t tag = items.U32();
  // The top byte alone is compared, so the lower 24 bits may hold anything: for 0x12345678 the
  // shift leaves 0x12.
  if (!items.ok() || (tag >> 24) != kDocumentTagByte) return false;
  const uint32_t version = items.U32();
  // The version must match exactly; older and newer files are both refused.
  if (!items.ok() || version != kDocumentVersion) return false;
  // The value is not used, but its byte has to be taken from the stream, or the first value of the
  // document would be read one byte too early.
  items.Bool();
  return items.ok();
}

namespace {

using GuestText = ElementGuestText;

void ReadResources(ElementItems& items, uint32_t document, uint32_t folder) {
  // A record is the type, the file name, the resource's own data and then the key. The resource
  // therefore has to be made and read before it is known under which key it will be filed.
  const uint32_t count = items.Count();
  for (uint32_t i = 0; i < count && items.ok(); ++i) {
    const int32_t type = items.S32();
    const auto file_name = items.Text();
    if (!file_name) return;
    const uint32_t resource = ElementResourceCacheCreateEntry(ElementResourceCacheGet(), type);
    if (resource == 0) {
      items.Fail("a resource type the factory does not make", uint32_t(type));
      return;
    }
    GuestText name(*file_name);
    if (name.address() != 0) {
      ElementCallSlot<uint32_t>(resource, kResourceSlotLoad, folder, name.address(), document, 0u, 0u, 0u);
    }
    // Reached even when the name found no room, because this data stands in the stream before the
    // key and has to be consumed.
    ElementCallSlot(resource, kResourceSlotReadRecord, items.reader());
    const auto key = items.ok() ? items.Text() : std::nullopt;
    // Until it is registered the resource belongs to nobody else, so a failure has to delete it
    // here. The message is given only when a key was read; without one, the failed read is the
    // cause.
    if (!key || !ElementDocumentRegisterName(document, *key, resource)) {
      ElementCallSlot(resource, kResourceSlotDelete, kDeleteAndFree);
      if (key) items.Fail("a resource key that is present already or cannot be filed", i);
      return;
    }
  }
}

void ReadSharedResources(ElementItems& items, uint32_t document, std::string_view folder) {
  const uint32_t count = items.Count();
  if (!items.ok()) return;
  const uint32_t cache = ElementResourceCacheGet();
  if (cache == 0) {
    // Without a cache an empty section is still accepted, and its count has been consumed by then.
    if (count != 0) items.Fail("shared resources without a resource cache", count);
    return;
  }
  // Appending the folder for every document would make every later path wrong ("res/res/..."):
  // it goes in once.
  const std::string base = ElementNarrowStringText(cache + uint32_t(offsetof(ElementResourceCache, base_path)));
  // Tests whether the base path already ends with the folder. For "ui/res/" and "res/" the
  // comparison starts at 7 - 4 = 3 and matches, so nothing is added; "ui/" is too short and
  // becomes "ui/res/". The size test has to come first, since the unsigned subtraction would wrap
  // for a short path.
  if (base.size() < folder.size() || base.compare(base.size() - folder.size(), folder.size(), folder) != 0) {
    ElementNameAppend(cache, folder);
  }
  for (uint32_t i = 0; i < count && items.ok(); ++i) {
    const int32_t type = items.S32();
    const auto name = items.Text();
    // One byte more than the key, all zero, so that a key using its full width is still
    // terminated.
    char key[kSharedResourceKeyBytes + 1] = {};
    if (!name || !items.Bytes(key, kSharedResourceKeyBytes)) return;
    const uint32_t m = items.U32();
    if (!items.ok()) return;
    // Checked before any word is stored, because the block below has room for
    // kSharedResourceMaxWords and one more.
    if (m > kSharedResourceMaxWords) {
      items.Fail("a shared resource with too many words", m);
      return;
    }
    bridge::GuestStackFrame frame;
    const uint32_t words = frame.Allocate(4 * (kSharedResourceMaxWords + 1));
    // Word 0 is reserved for the value of the key, so the file's words start at index 1. With m =
    // 2 they go to offsets 4 and 8, and the cache is given 3 words.
    for (uint32_t w = 1; w <= m; ++w) GuestRef<be<uint32_t>>(words + 4 * w) = items.U32();
    if (!items.ok()) return;
    GuestRef<be<uint32_t>>(words) = ElementSharedResourceKeyValue(key);
    GuestText key_text(key), name_text(*name);
    if (key_text.address() == 0 || name_text.address() == 0) {
      items.Fail("no room for a shared resource's texts", i);
      return;
    }
    const uint32_t ref = ElementResourceCacheAcquire(cache, key_text.address(), type,
                                                     {document, m + 1, words, name_text.address()});
    if (ref == 0) {
      items.Fail("a shared resource the cache does not yield", uint32_t(type));
      return;
    }
    // The resource's own data follows its words in the file, so it has to be read before the next
    // entry's type.
    ElementCallSlot(ref, kResourceSlotReadRecord, items.reader());
    // A reference is held while the vector takes the resource in and is given back afterwards.
    ElementRefAdd(ref);
    ElementRefVectorPush(document + uint32_t(offsetof(ElementDocument, shared)), ref);
    ElementRefRelease(ref);
  }
}

}  // namespace

void ElementBinaryVisitDocument(uint32_t reader, uint32_t document) {
  // The sections below have to be read in exactly this order, as nothing in the file says where
  // one starts. A failure returns at once and leaves the document partly filled, so the caller has
  // to ask ElementReaderInvalid before using it.
  Reader(reader).document = document;
  Reader(reader).unresolved = 0;
  ElementItems items(reader);
  if (const auto suffix = items.TextIfAny(); suffix && !suffix->empty()) {
    ElementNarrowStringAppend(document + uint32_t(offsetof(ElementDocument, name)), *suffix);
  }
  const int16_t width = items.S16();
  const int16_t height = items.S16();
  if (!items.ok()) return;
  // The value is read as signed and its 16 bits are stored unchanged: -1 becomes 0xFFFF.
  GuestRef<ElementDocument>(document).width = uint16_t(width);
  GuestRef<ElementDocument>(document).height = uint16_t(height);

  const uint32_t pages = items.Count();
  // When the count itself failed, Fail does nothing more, since it keeps the first failure; the
  // message about room is logged for a failed reservation.
  if (!items.ok() || !ElementDocumentReservePages(document, pages)) return items.Fail("no room for the pages", pages);
  for (uint32_t i = 0; i < pages && items.ok(); ++i) {
    const uint32_t page = ElementRootCreateExtra(ElementTreeGetRoot());
    if (page == 0) return items.Fail("a page the factory does not make", i);
    // Filed before its record is read, so a page whose record breaks off already belongs to the
    // document and needs no delete here.
    ElementDocumentAddPage(document, page);  // room was reserved
    ElementCallSlot(page, kPageSlotAccept, reader);
  }
  if (!items.ok()) return;

  const std::string folder =
      ElementNarrowStringText(StringAt(reader, offsetof(ElementBinaryReader, base_text))) + kDocumentResourceFolder;
  // Has to stay alive through ReadResources, which passes its address to every resource it loads.
  GuestText folder_text(folder);
  if (folder_text.address() == 0) return items.Fail("no room for the resource folder", 0);
  ReadResources(items, document, folder_text.address());
  if (!items.ok()) return;
  ReadSharedResources(items, document, kDocumentResourceFolder);
  if (!items.ok()) return;

  const uint32_t nodes = items.Count();
  if (!items.ok() || !ElementDocumentReserveNodes(document, nodes)) return items.Fail("no room for the nodes", nodes);
  for (uint32_t i = 0; i < nodes && items.ok(); ++i) {
    const uint32_t type = items.U32();
    if (!items.ok()) return;
    // The type is read here and not by the node, because it decides which object is made; the node
    // then reads the rest of its record through ElementAccept.
    const uint32_t node = ElementNodeCreateByType(type);
    if (node == 0) return items.Fail("a node type outside 0 to 4", type);
    ElementDocumentAddNode(document, node);  // room was reserved: the document owns it now
    ElementAccept(node, reader);
  }
  if (!items.ok()) return;

  // An empty name leaves the current page as it is.
  if (const auto start = items.TextIfAny(); start && !start->empty()) {
    GuestText start_text(*start);
    bridge::GuestStackFrame frame;
    const auto hash = frame.Local<be<uint32_t>>();
    if (start_text.address() == 0) return items.Fail("no room for the start page name", 0);
    ElementNameCrc32(hash.address(), start_text.address());
    // Pages are looked up by the hash of their name, so the text is hashed in guest memory first.
    // This comes after the pages were read, as they must exist to be found.
    ElementDocumentSetCurrentPage(document, ElementDocumentFindPage(document, hash->get()));
  }
  if (!items.ok()) return;
  // Runs last, when all pages, resources and nodes are in the document, so a reference may name
  // something that stands later in the file. The result is added to what the field holds after the
  // records were read.
  Reader(reader).unresolved = Reader(reader).unresolved + ElementLinkResolverRun(document, Reader(reader).document_list);
  // Unresolved references bring a warning and nothing else: the document stays valid.
  if (const uint32_t unresolved = Reader(reader).unresolved; unresolved != 0 && items.ok()) {
    ORVIX_LOG_WARN(core::CoreLog(), "Interface document {}: {} references stay unresolved",
                   ElementDocumentName(document), unresolved);
  }
}
TARN_GUEST_FUNCTION(ElementBinaryVisitDocument);

// --- Items ---

ElementItems::ElementItems(uint32_t reader) : reader_(reader) {}

bool ElementItems::ok() const {
  // Also false when no input file is there, so items read before the file is opened or after it is
  // closed answer 0 and do not reach a stream.
  if (Reader(reader_).invalid != 0u) return false;
  const uint32_t file = Reader(reader_).input_file;
  return file != 0 && GuestRef<ElementInputFile>(file).end_of_file == 0;
}

void ElementItems::Fail(std::string_view what, uint32_t value) {
  // Later failures usually follow from the first, so that one alone is logged. Nothing is closed
  // or freed here; the callers return and the reader's owner closes it.
  if (Reader(reader_).invalid != 0u) return;
  Reader(reader_).invalid = 1;
  ORVIX_LOG_ERROR(core::CoreLog(), "Interface document: {} ({:#x}); the file is rejected", what, value);
}

bool ElementItems::Check() {
  // Called after a read, while ok() is asked before one. It turns the end_of_file that a short
  // read left behind into a logged failure, so the zeros used as padding are not taken for values.
  if (ok()) return true;
  if (Reader(reader_).invalid == 0u) Fail("the file ends inside a record", 0);
  return false;
}

uint32_t ElementItems::Word(uint32_t slot, uint32_t size) {
  if (!ok()) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t out = frame.Allocate(4);
  // The slot must write exactly size bytes. They land at the start of the block, so the width has
  // to be respected when reading back: the single byte 07 read as four bytes would have 07 in the
  // top byte and not be 7.
  ElementCallSlot(Reader(reader_).input_stream, slot, out);
  if (!Check()) return 0;
  if (size == 1) return GuestRef<uint8_t>(out);
  if (size == 2) return GuestRef<be<uint16_t>>(out);
  return GuestRef<be<uint32_t>>(out);
}

uint32_t ElementItems::U32() { return Word(kStreamReaderSlotReadU32, 4); }
int32_t ElementItems::S32() { return int32_t(Word(kStreamReaderSlotReadS32, 4)); }
int16_t ElementItems::S16() { return int16_t(Word(kStreamReaderSlotReadS16, 2)); }
// The cast brings the sign back: the byte 0xFE arrives as 254 and becomes -2.
int8_t ElementItems::S8() { return int8_t(Word(kStreamReaderSlotReadS8, 1)); }
uint8_t ElementItems::Bool() { return uint8_t(Word(kStreamReaderSlotReadBool, 1)); }

uint32_t ElementItems::Count() {
  const uint32_t n = U32();
  // The limit is applied before a caller reserves room or loops by the count. A failed count
  // answers 0, so a loop over it does not run.
  if (ok() && n > kDocumentMaxCount) Fail("a count past the vectors' limit", n);
  return ok() ? n : 0;
}

bool ElementItems::Units16(uint32_t out, uint32_t n) {
  if (!ok()) return false;
  // Here out is a guest address with room for 2 * n bytes, unlike in Bytes, where it is host
  // memory.
  ElementCallSlot(Reader(reader_).input_stream, kStreamReaderSlotReadChars16, out, n);
  return Check();
}

bool ElementItems::Bytes(char* out, uint32_t n) {
  if (!ok()) return false;
  // The stream's operation writes to guest addresses, so the bytes take a detour through a guest
  // buffer before they reach out. The extra byte keeps the request above 0 for n = 0; no
  // terminator is written to out.
  const uint32_t buffer = MallocThunk(n + 1);
  if (buffer == 0) {
    Fail("no room for a text", n);
    return false;
  }
  ElementCallSlot(Reader(reader_).input_stream, kStreamReaderSlotReadBytes, buffer, n);
  // Runs even after a short read, when the missing bytes are zeros; the answer false tells the
  // caller not to use them.
  for (uint32_t i = 0; i < n; ++i) out[i] = char(GuestRef<uint8_t>(buffer + i));
  orvix::console::GuestFree(buffer);
  return Check();
}

std::optional<std::string> ElementItems::TextOfCount(uint32_t n) {
  if (!ok()) return std::nullopt;
  // The count comes from the file, so it is held against the bound before it sizes a string and a
  // buffer.
  if (n > kDocumentMaxText) {
    Fail("a text past the format's bound", n);
    return std::nullopt;
  }
  std::string text(n, '\0');
  if (n != 0 && !Bytes(text.data(), n)) return std::nullopt;
  return text;
}

// A failed count arrives as 0, but TextOfCount asks ok() first, so the answer is no text and not
// an empty one.
std::optional<std::string> ElementItems::Text() { return TextOfCount(U32()); }

std::optional<std::string> ElementItems::TextIfAny() {
  const uint32_t n = U32();
  if (!ok()) return std::nullopt;
  // An empty string means that none is stored, and no value means that reading failed; callers
  // have to tell the two apart before using the text.
  if (n == 0) return std::string();
  return TextOfCount(n);
}

uint32_t ElementItems::document() const { return Reader(reader_).document; }

}  // namespace tarn::ui
