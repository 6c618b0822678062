/*
 * Opens a binary element archive, checks its header and fills a tree of UI objects from it.
 * Control goes back and forth: a reading operation makes an object from its kind code, the
 * object's own accept slot calls the reader's table again, and that slot reads the object's fields
 * and its children. Records carry no length, so nothing can be skipped, and the first error
 * rejects the whole archive and closes it. From then on value reads give 0, which lets an
 * operation read several fields and check ElementArchiveOk once before storing them. The class
 * table must be filled by the static init before a reader is called through it.
 */
#include "game/ui/element_archive_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_named_file.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_records.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_value_stream.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

// The constructor stores just the address of this table; ElementArchiveReaderTablesStaticInit
// fills in the slots.
bridge::PlacedGuestGlobal<ElementVisitorTable> g_element_archive_reader_table{"ui.element_archive_reader_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
constexpr uint32_t kDeleteAndFree = 1;
// The low half of a record's key word, which keeps its old bits when key and sub-key are packed
// above it.
constexpr uint32_t kPackedKeyKept = 0xFFFF;
// A stored object is at least its kind code.
constexpr uint32_t kStoredObjectMinBytes = 4;
// A keyed record is at least its key and sub-key and its part's colour; a control's handler its
// kind code and twelve list counts.
constexpr uint32_t kRecordMinBytes = 12;
constexpr uint32_t kHandlerMinBytes = 4 + 4 * kObjectListCategories;
constexpr uint32_t kNeighbourCount = 4;
constexpr uint32_t kDrawModeBits = 0x7;
// A key part applies itself to the target's current part through its slot 3.
constexpr uint32_t kPartSlotApplyKey = 3;
// A flag stored as a bool counts only when it is exactly 1.
constexpr uint8_t kFlagSet = 1;

// A view into guest memory, not a copy: assignments through it change the reader itself.
ElementArchiveReader& Reader(uint32_t reader) { return GuestRef<ElementArchiveReader>(reader); }
uint32_t FolderOf(uint32_t reader) { return reader + uint32_t(offsetof(ElementArchiveReader, folder)); }

// Gives "?" once the file is closed, so a message that needs the name must be logged before
// ElementArchiveClose.
std::string FileName(uint32_t reader) {
  const uint32_t file = Reader(reader).file;
  return file != 0 ? ElementNarrowStringText(file + uint32_t(offsetof(ElementNamedFile, name))) : std::string("?");
}

// Slot 0 is the deleting destructor; the argument 1 asks it to free the memory as well.
void DeleteObject(uint32_t object) {
  if (object != 0) ElementCallSlot(object, 0, kDeleteAndFree);
}


// These short readers differ in stream slot and width. Each gives 0 after a rejection, so a run of
// them needs one ElementArchiveOk check at its end, before the values are used.
uint8_t Byte3(uint32_t reader) { return uint8_t(ElementArchiveValue(reader, kArchiveStreamSlotByte3, 1)); }
uint8_t Bool(uint32_t reader) { return uint8_t(ElementArchiveValue(reader, kArchiveStreamSlotBool, 1)); }
float Float(uint32_t reader) { return std::bit_cast<float>(ElementArchiveValue(reader, kArchiveStreamSlotFloat, 4)); }
uint8_t Byte4(uint32_t reader) { return uint8_t(ElementArchiveValue(reader, kArchiveStreamSlotByte4, 1)); }
uint16_t Half5(uint32_t reader) { return uint16_t(ElementArchiveValue(reader, kArchiveStreamSlotHalf5, 2)); }
uint16_t Half6(uint32_t reader) { return uint16_t(ElementArchiveValue(reader, kArchiveStreamSlotHalf6, 2)); }
uint32_t Word7(uint32_t reader) { return ElementArchiveValue(reader, kArchiveStreamSlotWord7, 4); }
uint32_t Word8(uint32_t reader) { return ElementArchiveValue(reader, kArchiveStreamSlotWord8, 4); }

// n bytes into the guest buffer.
bool Bytes(uint32_t reader, uint32_t buffer, uint32_t n) {
  // On false the buffer may be partly filled, and its contents must not be used.
  if (!ElementArchiveOk(reader)) return false;
  const uint32_t stream = Reader(reader).stream;
  ElementCallSlot<uint32_t>(stream, kArchiveStreamSlotBytes, buffer, n);
  if (ElementArchiveValueStreamFailed(stream)) {
    ElementArchiveReject(reader, "the archive ends inside a record", n);
    return false;
  }
  return true;
}

// A count of entries each at least min_bytes long: one the bytes left cannot hold breaks the format.
uint32_t CheckedCount(uint32_t reader, uint32_t n, uint32_t min_bytes) {
  if (!ElementArchiveOk(reader)) return 0;
  // Dividing the bytes left avoids a product that could wrap. With 10 bytes left and entries of at
  // least 4, two can fit, so a count of 3 is rejected before anything is reserved for it.
  if (n > ElementArchiveValueStreamRemaining(Reader(reader).stream) / min_bytes) {
    ElementArchiveReject(reader, "a count above the bytes left", n);
    return 0;
  }
  return n;
}
// After a failed read the count is 0, so loops and reservations that follow see an empty list.
uint32_t Count(uint32_t reader, uint32_t min_bytes) { return CheckedCount(reader, Word8(reader), min_bytes); }

// The object reads its own record (its class slot 1, or a target's accept slot), one level deeper.
void ReadSelf(uint32_t reader, uint32_t object, uint32_t slot = kClassSlotAccept) {
  if (!ElementArchiveOk(reader)) return;
  // The slot is checked first because a class may leave it empty, and calling through address 0
  // would crash.
  if (ElementSlotTarget(object, slot) == 0) return ElementArchiveReject(reader, "an object without a Read", object);
  // Each nested object uses more of the call stack, so the depth is bounded here and not by what
  // the archive holds.
  if (Reader(reader).depth >= kArchiveDepthLimit) {
    return ElementArchiveReject(reader, "objects nested past the limit", kArchiveDepthLimit);
  }
  Reader(reader).depth = Reader(reader).depth + 1;
  ElementCallSlot<uint32_t>(object, slot, reader);
  // Reached after a failed read too, since errors come back as state and not as exceptions;
  // siblings therefore start at the same depth.
  Reader(reader).depth = Reader(reader).depth - 1;
}

// A stored object: its kind code, the object the container's factory makes of it, its record.
// A kind the factory makes nothing of cannot be stepped over (its record has no length): 0, and the
// archive is rejected.
template <typename Factory>
uint32_t ReadStored(uint32_t reader, Factory factory) {
  // The kind must be known to be valid before the factory runs: a failed read gives 0, which could
  // itself be a kind code.
  const uint32_t kind = Word8(reader);
  if (!ElementArchiveOk(reader)) return 0;
  const uint32_t object = factory(ElementTreeGetRoot(), kind);
  if (object == 0) {
    ElementArchiveReject(reader, "a kind code that makes no object", kind);
    return 0;
  }
  // The object is returned even when its record broke, so that the caller can still hand it to its
  // container or delete it.
  ReadSelf(reader, object);
  return object;
}

// Used by derived records to read their base fields first, through the table and not by a direct
// call.
void CallOwn(uint32_t reader, uint32_t slot, uint32_t object) { ElementSerializerCall(reader, slot, object); }

}  // namespace

// Both conditions matter: a rejected archive has failed set, while a reader that was never opened,
// or was closed normally, has just no stream.
bool ElementArchiveOk(uint32_t reader) { return Reader(reader).failed == 0 && Reader(reader).stream != 0; }

// One value through the stream's slot for its width; 0 once the archive is rejected.
uint32_t ElementArchiveValue(uint32_t reader, uint32_t slot, uint32_t size) {
  if (!ElementArchiveOk(reader)) return 0;
  bridge::GuestStackFrame frame;
  // The slot writes through a guest address, so the value needs a guest local; it is zeroed
  // because a narrow read fills just part of it.
  const auto out = frame.Local<be<uint32_t>>();
  *out = 0;
  const uint32_t stream = Reader(reader).stream;
  ElementCallSlot<uint32_t>(stream, slot, out.address());
  if (ElementArchiveValueStreamFailed(stream)) {
    ElementArchiveReject(reader, "the archive ends inside a record", slot);
    return 0;
  }
  // Narrow values lie at the start of the big-endian word and must be read at their own width. A
  // byte 0x05 leaves the word as 0x05000000, and cutting that down to a byte would give 0.
  if (size == 1) return GuestRef<uint8_t>(out.address());
  if (size == 2) return GuestRef<be<uint16_t>>(out.address());
  return *out;
}

// Rejects the archive: logged once with the file name, then closed.
void ElementArchiveReject(uint32_t reader, std::string_view what, uint32_t value) {
  // The first reason is the one logged; callers further up may reject again while they unwind, and
  // that does nothing.
  if (Reader(reader).failed != 0) return;
  Reader(reader).failed = 1;
  ORVIX_LOG_ERROR(core::CoreLog(), "Element archive {}: {} ({:#x}); the archive is rejected", FileName(reader), what,
                  value);
  // Comes after the log line, which needs the open file for its name. The stream is deleted here,
  // so a caller must not use a stream address it took before the rejection.
  ElementArchiveClose(reader);
}

// Fills the table slots that have no reading operation. A record of unknown length cannot be
// stepped over, so the archive ends here.
uint32_t ElementArchiveReadUnknown(uint32_t reader, uint32_t object) {
  ElementArchiveReject(reader, "a record this reader does not read", object);
  return 0;
}
TARN_GUEST_FUNCTION(ElementArchiveReadUnknown);

// --- Construction ---

uint32_t ElementArchiveReaderCreate(uint32_t context, uint32_t folder) {
  // Gives 0 without room; otherwise the caller owns the reader and frees it through the deleting
  // destructor.
  const uint32_t reader = MallocThunk(sizeof(ElementArchiveReader));
  if (reader == 0) return 0;
  return ElementArchiveReaderCtor(reader, context, folder);
}

uint32_t ElementArchiveReaderCtor(uint32_t reader, uint32_t context, uint32_t folder) {
  ElementArchiveReader& r = Reader(reader);
  // Clears the stream, file and file reader, so that closing a reader that was never opened finds
  // nothing to delete.
  r = ElementArchiveReader{};
  r.class_table = g_element_archive_reader_table.address();
  r.context = context;
  r.folder.capacity = kNarrowStringInPlaceCapacity;
  // A null folder address means an empty folder. A folder text that cannot be read or stored marks
  // the reader unusable, and ElementArchiveOpen then refuses it.
  const auto text = folder != 0 ? orvix::console::ReadGuestText(folder) : std::optional<std::string>(std::string());
  if (!text || !ElementNarrowStringAssign(FolderOf(reader), *text)) Reader(reader).unusable = 1;
  return reader;
}

// Does not close the archive; the deleting destructor does that first. The table goes back to the
// base serializer's at the end, as in a C++ destructor chain.
void ElementArchiveReaderDtor(uint32_t reader) {
  Reader(reader).class_table = g_element_archive_reader_table.address();
  ElementNarrowStringRelease(FolderOf(reader));
  Reader(reader).class_table = g_element_serializer_table.address();
}

uint32_t ElementArchiveReaderDeletingDtor(uint32_t reader, uint32_t flags) {
  // An archive left open goes with its reader.
  ElementArchiveClose(reader);
  ElementArchiveReaderDtor(reader);
  // Without bit 0 the reader is torn down but its memory stays with the caller.
  if (flags & kFreeFlag) orvix::console::GuestFree(reader);
  return reader;
}
TARN_GUEST_FUNCTION(ElementArchiveReaderDeletingDtor);

// Stays true after the archive is closed, until the next ElementArchiveOpen clears it.
bool ElementArchiveFailed(uint32_t reader) { return Reader(reader).failed != 0; }

// --- Opening ---

uint8_t ElementArchiveOpen(uint32_t reader, uint32_t file_name) {
  // One reader can open several archives in turn: the last one is closed, and its failure and
  // depth are cleared.
  ElementArchiveClose(reader);
  Reader(reader).failed = 0;
  Reader(reader).depth = 0;
  if (Reader(reader).unusable != 0) return 0;
  const uint32_t service = ElementGlobalSlotBGet();
  // The service and its slot are both checked, since the service may be absent or may lack a way
  // to make file readers.
  if (service == 0 || ElementSlotTarget(service, kServiceSlotCreateFileReader) == 0) return 0;
  const uint32_t file_reader = ElementCallSlot<uint32_t>(service, kServiceSlotCreateFileReader);
  if (file_reader == 0) return 0;
  // Stored at once, so that ElementArchiveClose deletes it on each failure path below.
  Reader(reader).file_reader = file_reader;

  bridge::GuestStackFrame frame;
  const uint32_t path = frame.Allocate(sizeof(ElementNarrowString));
  GuestRef<ElementNarrowString>(path) = ElementNarrowString{};
  GuestRef<ElementNarrowString>(path).capacity = kNarrowStringInPlaceCapacity;
  // Folder and file name are joined with nothing between them, so the folder must bring its own
  // separator: "ui/" and "menu" give "ui/menu", but "ui" and "menu" give "uimenu".
  const bool named = ElementNarrowStringAssign(path, ElementNarrowStringText(FolderOf(reader)) + ElementNarrowStringText(file_name));
  const uint32_t file = named ? MallocThunk(sizeof(ElementNamedFile)) : 0;
  if (file != 0) ElementNamedFileCtor(file, path, file_reader);
  // The path is released whether or not a file was made, as the frame gives back the string's own
  // bytes but not a heap buffer it may hold.
  ElementNarrowStringRelease(path);
  // Kept before the open is tried, so that the close on failure deletes the file too.
  Reader(reader).file = file;
  if (file == 0 || ElementNamedFileOpen(file) == 0) {
    ElementArchiveClose(reader);
    return 0;
  }
  const uint32_t size = ElementSlotTarget(file_reader, kFileReaderSlotSize) != 0
                            ? ElementCallSlot<uint32_t>(file_reader, kFileReaderSlotSize)
                            : 0;
  // The framework's own stream: the root's stream factory serves the game's documents, whose
  // numbers lie the other way round.
  const uint32_t stream = ElementValueCreate();
  if (stream == 0) {
    ElementArchiveClose(reader);
    return 0;
  }
  // The size feeds the bytes-left checks on counts and names, so the source must be set before the
  // header is read.
  ElementArchiveValueStreamSetSource(stream, file, size);
  Reader(reader).stream = stream;
  // On success the stream stands at the first record, ready for the reading operations.
  if (ElementArchiveReadHeader(reader) == 0) {
    // A header cut short was logged as such already.
    if (Reader(reader).failed == 0) {
      ORVIX_LOG_WARN(core::CoreLog(), "Element archive {}: the header does not match", FileName(reader));
    }
    ElementArchiveClose(reader);
    return 0;
  }
  return 1;
}

// Taken down from the top: the stream reads from the file, and the file uses the file reader. Each
// field is cleared after its delete, so a second call does nothing. The failed flag is left as it
// is.
void ElementArchiveClose(uint32_t reader) {
  DeleteObject(Reader(reader).stream);
  Reader(reader).stream = 0;
  if (const uint32_t file = Reader(reader).file; file != 0) {
    if (ElementNamedFileIsOpen(file) != 0) ElementNamedFileClose(file);
    DeleteObject(file);
  }
  Reader(reader).file = 0;
  DeleteObject(Reader(reader).file_reader);
  Reader(reader).file_reader = 0;
}

// Reads magic text, mark word, version word and one bool, in that order. A mismatch gives 0
// without rejecting, while a header cut short rejects inside the value reads.
uint8_t ElementArchiveReadHeader(uint32_t reader) {
  bridge::GuestStackFrame frame;
  // One byte more than the magic, for the terminator that strcmp needs.
  const uint32_t magic = frame.Allocate(kArchiveMagicBytes + 1);
  for (uint32_t i = 0; i <= kArchiveMagicBytes; ++i) GuestRef<uint8_t>(magic + i) = 0;
  if (!Bytes(reader, magic, kArchiveMagicBytes)) return 0;
  GuestRef<uint8_t>(magic + kArchiveMagicBytes) = 0;
  // Compared as a zero-terminated text: bytes after a zero byte take no part.
  const char* text = reinterpret_cast<const char*>(&GuestRef<uint8_t>(magic));
  if (std::strcmp(text, kArchiveMagic) != 0) return 0;
  const uint32_t mark = Word7(reader);
  // Just the top byte of the word is compared; the low 24 bits may hold anything.
  if (!ElementArchiveOk(reader) || (mark >> 24) != kArchiveMark) return 0;
  const uint32_t version = Word7(reader);
  if (!ElementArchiveOk(reader) || version != kArchiveVersion) return 0;
  // The value is not used, but it must be read to bring the stream to the first record.
  Bool(reader);
  return ElementArchiveOk(reader) ? 1 : 0;
}

// --- Reading operations ---

void ElementArchiveReadNode(uint32_t reader, uint32_t node) {
  const uint32_t id = Word7(reader);
  const int32_t rate = int32_t(Word8(reader));
  const uint32_t steps = Word8(reader);
  const uint32_t children = Count(reader, kStoredObjectMinBytes);
  if (!ElementArchiveOk(reader)) return;
  // The period divides by the rate: a rate of 0 would fault.
  if (rate == 0) return ElementArchiveReject(reader, "a node rate of 0", 0);
  // Whole-number division drops the rest: were the unit 1000, a rate of 30 would give 33.
  const int32_t period = rate == -1 ? -kArchiveRateUnit : kArchiveRateUnit / rate;
  GuestRef<ElementNode>(node).step_length = period;
  GuestRef<ElementNode>(node).name_id = id;
  // Multiplied as unsigned, because a large step count from the archive would be undefined
  // behaviour in a signed product; here it wraps.
  const int32_t span = int32_t(uint32_t(period) * steps);
  ElementNodeSetScalar(node, float(span) * kElementFrameDuration, 1);
  // Room for all the children is made before the first is read.
  if (!ElementThunkThisPlus4(node, children)) return ElementArchiveReject(reader, "no room for a node's children", children);
  for (uint32_t i = 0; i < children && ElementArchiveOk(reader); ++i) {
    const uint32_t child = ReadStored(reader, ElementCreateByKind);
    // ReadStored has already rejected the archive when it gives 0.
    if (child == 0) return;
    if (!ElementThunkThisPlus4B(node, child)) {
      // A child the node did not take has no other owner, so it is deleted here.
      DeleteObject(child);
      return ElementArchiveReject(reader, "a node's child that cannot be kept", i);
    }
    // Set again after each child kept, so a node with children ends at the default clock, while
    // one without children keeps the scalar computed from its span above.
    ElementNodeSetScalar(node, kElementNodeDefaultClock, 1);
  }
}
TARN_GUEST_FUNCTION(ElementArchiveReadNode);

// The base of the part records: the rectangle reader calls it first, and the text, image and box
// readers reach it through the rectangle.
void ElementArchiveReadPart(uint32_t reader, uint32_t part) {
  const uint32_t colour = Word7(reader);
  if (ElementArchiveOk(reader)) GuestRef<ElementPart>(part).colour = colour;
}
TARN_GUEST_FUNCTION(ElementArchiveReadPart);

void ElementArchiveReadPartRect(uint32_t reader, uint32_t part) {
  CallOwn(reader, kVisitorSlotPart, part);
  // The archive order is left, right, top, bottom. Separate declarations fix the order of the
  // reads; as arguments of one function call they could run in any order.
  const int16_t left = int16_t(Half6(reader)), right = int16_t(Half6(reader));
  const int16_t top = int16_t(Half6(reader)), bottom = int16_t(Half6(reader));
  if (!ElementArchiveOk(reader)) return;
  GuestRef<ElementPartRect>(part).rect = ElementRect16{left, right, top, bottom};
}
TARN_GUEST_FUNCTION(ElementArchiveReadPartRect);

void ElementArchiveReadTextStyle(uint32_t reader, uint32_t part) {
  CallOwn(reader, kVisitorSlotPartRect, part);
  // Locals and fields are named differently: shadow goes to effect_colour, dx and dy to
  // effect_switches, and align to scroll.
  const uint32_t shadow = Word7(reader);
  const uint16_t size = Half5(reader);
  const uint8_t dx = Byte4(reader), dy = Byte4(reader);
  const float align = Float(reader);
  const int16_t line = int16_t(Half6(reader)), letter = int16_t(Half6(reader));
  // A record that breaks off leaves these fields as they were, although the base rectangle may
  // already be stored.
  if (!ElementArchiveOk(reader)) return;
  // The vertical offset is not in the archive.
  ElementPartText& s = GuestRef<ElementPartText>(part);
  s.effect_colour = shadow;
  s.size = size;
  s.effect_switches[0] = dx;
  s.effect_switches[1] = dy;
  s.scroll = align;
  s.line_spacing = line;
  s.letter_spacing = letter;
}
TARN_GUEST_FUNCTION(ElementArchiveReadTextStyle);

void ElementArchiveReadPartKind5(uint32_t reader, uint32_t part) {
  CallOwn(reader, kVisitorSlotPartRect, part);
  float values[5];
  for (float& v : values) v = Float(reader);
  uint32_t colours[kCornerColours];
  for (uint32_t& c : colours) c = Word7(reader);
  if (!ElementArchiveOk(reader)) return;
  ElementDrawable& p = GuestRef<ElementDrawable>(part);
  // The first float of the archive belongs to param5; the next four fill param1 to param4.
  p.param5 = values[0];
  p.param1 = values[1];
  p.param2 = values[2];
  p.param3 = values[3];
  p.param4 = values[4];
  for (uint32_t i = 0; i < kCornerColours; ++i) p.corner_colours[i] = colours[i];
}
TARN_GUEST_FUNCTION(ElementArchiveReadPartKind5);

void ElementArchiveReadRecord16(uint32_t reader, uint32_t record) {
  const uint32_t key = Word8(reader);
  const uint32_t sub_key = Word8(reader);
  if (!ElementArchiveOk(reader)) return;
  ElementChildEntry& r = GuestRef<ElementChildEntry>(record);
  // Key and sub-key are cut to their masks and packed above the low 16 bits, which are carried
  // over from the old word.
  r.key_word = ((key & kChildIdMask) << kChildIdShift) | ((sub_key & kKeyEaseMask) << kKeyEaseShift) |
               (uint32_t(r.key_word) & kPackedKeyKept);
  // The part must already hang on the record, since the archive stores its fields but no kind code
  // for it.
  const uint32_t part = GuestRef<ElementChildEntry>(record).drawable;
  if (part == 0) return ElementArchiveReject(reader, "a record without its part", record);
  ReadSelf(reader, part);
  const uint32_t count = Count(reader, kStoredObjectMinBytes);
  if (!ElementArchiveOk(reader)) return;
  ElementRecord16ReserveChildren(record, count);
  for (uint32_t i = 0; i < count && ElementArchiveOk(reader); ++i) {
    const uint32_t child = ReadStored(reader, ElementRootFactoryCreate);
    if (child == 0) return;
    // Added even if the child's own record broke, so the record has it and it is not lost; the
    // loop then stops on the failed archive.
    ElementRecord16AddChild(record, child);
  }
}
TARN_GUEST_FUNCTION(ElementArchiveReadRecord16);

void ElementArchiveReadObjectLists(uint32_t reader, uint32_t lists) {
  // The lists have no category code: the position decides, so an empty category still stores its
  // count of 0.
  for (uint32_t k = 0; k < kObjectListCategories && ElementArchiveOk(reader); ++k) {
    const uint32_t count = Count(reader, kStoredObjectMinBytes);
    if (!ElementArchiveOk(reader)) return;
    ElementObjectListsReserve(lists, count, k);
    for (uint32_t i = 0; i < count && ElementArchiveOk(reader); ++i) {
      const uint32_t entry = ReadStored(reader, ElementRootFactoryCreate);
      if (entry == 0) return;
      ElementObjectListsAdd(lists, entry, k);
    }
  }
}
TARN_GUEST_FUNCTION(ElementArchiveReadObjectLists);

void ElementArchiveReadNamed(uint32_t reader, uint32_t named) {
  const uint32_t kind = Word8(reader);
  if (!ElementArchiveOk(reader)) return;
  // Checked before the kind is passed on to ElementRegister, since it comes straight from the
  // archive.
  if (kind >= kElementHandlerCount) return ElementArchiveReject(reader, "a named object's kind outside 0 to 2", kind);
  ElementRegister(named, kind);
  const uint32_t n = Word7(reader);
  if (!ElementArchiveOk(reader)) return;
  // n + 1 must not wrap, and the name must lie in the archive.
  if (n > ElementArchiveValueStreamRemaining(Reader(reader).stream) || n == UINT32_MAX) {
    return ElementArchiveReject(reader, "a name longer than the bytes left", n);
  }
  const uint32_t holder = GuestRef<ElementNamed>(named).name;
  std::string name;
  // A length of 0 stands for the document's own name, or an empty name when the reader has no
  // context.
  if (n != 0) {
    // One byte more for the terminator: a name of 4 bytes takes a buffer of 5, with the zero at
    // offset 4.
    const uint32_t buffer = MallocThunk(n + 1);
    if (buffer == 0) return ElementArchiveReject(reader, "no room for a name", n);
    GuestRef<uint8_t>(buffer + n) = 0;
    const bool read = Bytes(reader, buffer, n);
    if (read) name = orvix::console::ReadGuestText(buffer).value_or(std::string());
    // Freed before the result is looked at, so the failure path does not leak it.
    orvix::console::GuestOperatorDelete(buffer);
    if (!read) return;
  } else {
    if (const uint32_t context = Reader(reader).context; context != 0) name = ElementDocumentName(context);
  }
  if (holder == 0 || !ElementNarrowStringAssign(holder + uint32_t(offsetof(ElementNameHolder, text)), name)) {
    return ElementArchiveReject(reader, "no room for a named object's name", n);
  }
  const uint8_t has_value = Bool(reader);
  // Without a stored value the holder's key stays as it was.
  if (!ElementArchiveOk(reader) || has_value == 0) return;
  const uint32_t value = Word7(reader);
  if (ElementArchiveOk(reader)) GuestRef<ElementNameHolder>(holder).key = value;
}
TARN_GUEST_FUNCTION(ElementArchiveReadNamed);

void ElementArchiveReadPartKind6(uint32_t reader, uint32_t part) {
  CallOwn(reader, kVisitorSlotPartRect, part);
  const float angle = Float(reader);
  const uint8_t width = Byte3(reader);
  const uint32_t fill = Word7(reader);
  if (!ElementArchiveOk(reader)) return;
  // Stored together after the check, so a broken record changes none of these three fields.
  ElementBoxPart& p = GuestRef<ElementBoxPart>(part);
  p.angle = angle;
  p.outline_width = width;
  p.fill_colour = fill;
}
TARN_GUEST_FUNCTION(ElementArchiveReadPartKind6);

void ElementArchiveReadTextLink(uint32_t reader, uint32_t link) {
  const uint32_t n = Word7(reader);
  if (!ElementArchiveOk(reader)) return;
  // The length counts 16-bit units, so it is held against half the bytes left: 20 bytes allow at
  // most 10 units.
  if (n > ElementArchiveValueStreamRemaining(Reader(reader).stream) / 2) return ElementArchiveReject(reader, "a text longer than the bytes left", n);
  // Room for the units and a 16-bit zero: a text of 3 units takes 8 bytes, with the terminator at
  // offset 6. A length of 0 still gets a buffer and assigns an empty text.
  const uint32_t buffer = MallocThunk(2 * (n + 1));
  if (buffer == 0) return ElementArchiveReject(reader, "no room for a text", n);
  GuestRef<be<uint16_t>>(buffer + 2 * n) = 0;
  bool read = true;
  if (n != 0) {
    // Reads through the wide slot and not Bytes, with the count in units, so the failure check is
    // repeated here.
    ElementCallSlot<uint32_t>(Reader(reader).stream, kArchiveStreamSlotWide, buffer, n);
    if (ElementArchiveValueStreamFailed(Reader(reader).stream)) {
      read = false;
      ElementArchiveReject(reader, "the archive ends inside a record", n);
    }
  }
  const bool stored = read && ElementWideStringAssign(link + uint32_t(offsetof(ElementTextBehavior, default_text)), buffer, n);
  // The string was assigned from the buffer before this, and the buffer goes on both the good and
  // the failed path.
  orvix::console::GuestOperatorDelete(buffer);
  if (!read) return;
  if (!stored) return ElementArchiveReject(reader, "no room for a text", n);
  if (Bool(reader) != 0) {
    // The target is looked up by its id in the page being read; none found leaves no target.
    const uint32_t id = Word7(reader);
    if (!ElementArchiveOk(reader)) return;
    const uint32_t context = Reader(reader).context;
    GuestRef<ElementTextBehavior>(link).default_value = context != 0 ? ElementDocumentFindPage(context, id) : 0u;
  }
  // After a failure Bool gives 0, so the embedded named object is not read. When present, it reads
  // itself through its own class slot.
  if (Bool(reader) != 0) ReadSelf(reader, link + uint32_t(offsetof(ElementTextBehavior, named)));
}
TARN_GUEST_FUNCTION(ElementArchiveReadTextLink);

void ElementArchiveReadLayoutElement(uint32_t reader, uint32_t box) {
  const uint8_t spacing = Byte4(reader);
  const uint8_t wrap = Bool(reader);
  const uint8_t rows = Byte3(reader);
  if (!ElementArchiveOk(reader)) return;
  ElementListBox& b = GuestRef<ElementListBox>(box);
  // The byte is signed: a stored 0xFF becomes a spacing of -1.
  b.row_spacing = int8_t(spacing);
  b.max_visible = rows;
  // A stored 2 clears the wrap bit, as does 0; the other flags stay.
  b.flags = uint8_t(wrap == kFlagSet ? b.flags | ElementListBoxFlags::kWrap : b.flags & ~ElementListBoxFlags::kWrap);
  // Runs once spacing, row count and wrap are in place, and before the rest of the record is read.
  ElementElementLayout(box);
  const uint32_t stacking = Word8(reader);
  if (!ElementArchiveOk(reader)) return;
  GuestRef<ElementListBox>(box).stacking = stacking;
  if (Bool(reader) != 0) {
    const uint32_t word = Word7(reader);
    if (!ElementArchiveOk(reader)) return;
    // The word goes through the slot of the client object embedded in the box, not straight into a
    // field.
    ElementCallSlot(box + kListBoxClientOffset, kClientSlotSetWord, word);
  }
  // The archive order is rows, header, footer, each behind its own bool; a template that is not
  // stored is left as it was.
  for (const size_t at : {offsetof(ElementListBox, rows_template), offsetof(ElementListBox, header_template),
                          offsetof(ElementListBox, footer_template)}) {
    if (Bool(reader) != 0) ReadSelf(reader, box + uint32_t(at));
  }
}
TARN_GUEST_FUNCTION(ElementArchiveReadLayoutElement);

void ElementArchiveReadElement(uint32_t reader, uint32_t element) {
  const uint32_t id = Word7(reader);
  const uint8_t hidden = Bool(reader);
  const uint32_t draw_mode = Word8(reader);
  const uint8_t single = Bool(reader);
  if (!ElementArchiveOk(reader)) return;
  ElementChildLink& e = GuestRef<ElementChildLink>(element);
  e.name_id = id;
  // The archive stores "hidden" but the element keeps "visible", so the bit is set when the byte
  // is 0.
  e.state = uint8_t(hidden == 0 ? (e.state | kElementVisible) : (e.state & ~kElementVisible));
  // Three bits of the word are replaced and the others kept; a stored mode of 9 would become 1.
  e.step_word = (e.step_word & ~(kDrawModeBits << kElementDrawModeShift)) | ((draw_mode & kDrawModeBits) << kElementDrawModeShift);
  const uint32_t target = GuestRef<ElementChildLink>(element).target;
  // The archive holds no kind for parts and records; it comes from the target, which must
  // therefore exist before this record is read.
  if (target == 0 || ElementSlotTarget(target, kTargetSlotKind) == 0) return ElementArchiveReject(reader, "an element without its target", id);
  const uint32_t kind = TargetKind(target);
  if (single != 0) {
    // One part applied to the target's current part, no records.
    const uint32_t part = ElementPartCreateByKind(kind);
    if (part == 0) return ElementArchiveReject(reader, "a part of a kind that makes none", kind);
    ReadSelf(reader, part);
    const uint32_t current = GuestRef<ElementBasicTarget>(target).current_part;
    if (ElementArchiveOk(reader) && current != 0) ElementCallSlot(current, kPartSlotApplyKey, part);
    // The part is a temporary that just carries values to the current part, so it is deleted
    // whether or not it was applied.
    DeleteObject(part);
    if (!ElementArchiveOk(reader)) return;
    ElementSetIndexNone(element);
  } else {
    const uint32_t count = Count(reader, kRecordMinBytes);
    if (!ElementArchiveOk(reader)) return;
    if (!ElementElementListReserve(element, count)) return ElementArchiveReject(reader, "no room for an element's records", count);
    for (uint32_t i = 0; i < count && ElementArchiveOk(reader); ++i) {
      const uint32_t record = ElementRecord16Create(kind);
      if (record == 0) return ElementArchiveReject(reader, "a record of a kind that makes none", kind);
      ReadSelf(reader, record);
      // A record that broke or was not inserted still belongs to this function and is deleted. If
      // its own read already rejected the archive, the second rejection changes nothing.
      if (!ElementArchiveOk(reader) || !ElementElementListInsertSorted(element, record)) {
        DeleteObject(record);
        return ElementArchiveReject(reader, "a record that cannot be kept", i);
      }
    }
  }
  // The target's own record; a target class without one has none.
  if (ElementSlotTarget(target, kTargetSlotAccept) != 0) ReadSelf(reader, target, kTargetSlotAccept);
}
TARN_GUEST_FUNCTION(ElementArchiveReadElement);

void ElementArchiveReadControl(uint32_t reader, uint32_t control) {
  // A control's record begins with a whole element record, including its target's.
  CallOwn(reader, kVisitorSlotElement, control);
  for (uint32_t k = 0; k < kNeighbourCount && ElementArchiveOk(reader); ++k) {
    // A link that is not stored takes up just its bool, and its id in the control stays unchanged.
    if (Bool(reader) == 0) continue;
    const uint32_t id = Word7(reader);
    if (ElementArchiveOk(reader)) GuestRef<ElementControl>(control).link_ids[k] = id;
  }
  const uint8_t preferred = Bool(reader);
  // Read after the preferred flag; each handler must have room for at least its kind code and list
  // counts.
  const uint32_t count = Count(reader, kHandlerMinBytes);
  if (!ElementArchiveOk(reader)) return;
  uint8_t& flags = GuestRef<ElementControl>(control).base.flags;
  flags = uint8_t(preferred == kFlagSet ? flags | kControlPreferred : flags & ~kControlPreferred);
  for (uint32_t i = 0; i < count && ElementArchiveOk(reader); ++i) {
    const uint32_t kind = Word8(reader);
    if (!ElementArchiveOk(reader)) return;
    const uint32_t handler = ElementCreateByKindB(ElementTreeGetRoot(), kind);
    if (handler == 0) return ElementArchiveReject(reader, "a handler kind that makes none", kind);
    // The handler's lists read themselves as an embedded object with its own class table, hence
    // the offset address.
    ReadSelf(reader, handler + uint32_t(offsetof(ElementObjectLists, reader_table)));
    // Pushed even when its record broke, so that the control owns it. The stack keeps one
    // reference: ours is raised for the push, which releases it.
    GuestRef<ElementHandler>(handler).count = GuestRef<ElementHandler>(handler).count + 1;
    if (!ElementHandlerStackPush(control, handler)) return ElementArchiveReject(reader, "a handler that cannot be kept", i);
  }
}
TARN_GUEST_FUNCTION(ElementArchiveReadControl);

// Fills the stream and file tables first, as opening an archive makes objects of both classes.
void ElementArchiveReaderTablesStaticInit() {
  ElementArchiveValueStreamTablesStaticInit();
  ElementNamedFileTablesStaticInit();
  ElementVisitorTable& t = *g_element_archive_reader_table;
  t = ElementVisitorTable{};
  // This fill must come before the assignments below, which replace it slot by slot; a slot not
  // named there rejects the archive when called.
  for (uint32_t slot = 1; slot < kVisitorSlotCount; ++slot) t.slots[slot] = TARN_GUEST_ADDRESS(ElementArchiveReadUnknown);
  t.slots[kVisitorSlotDelete] = TARN_GUEST_ADDRESS(ElementArchiveReaderDeletingDtor);
  t.slots[kVisitorSlotNode] = TARN_GUEST_ADDRESS(ElementArchiveReadNode);
  t.slots[kVisitorSlotPart] = TARN_GUEST_ADDRESS(ElementArchiveReadPart);
  t.slots[kVisitorSlotPartRect] = TARN_GUEST_ADDRESS(ElementArchiveReadPartRect);
  t.slots[kVisitorSlotTextStyle] = TARN_GUEST_ADDRESS(ElementArchiveReadTextStyle);
  t.slots[kVisitorSlotPartImage] = TARN_GUEST_ADDRESS(ElementArchiveReadPartKind5);
  t.slots[kVisitorSlotPartBox] = TARN_GUEST_ADDRESS(ElementArchiveReadPartKind6);
  t.slots[kVisitorSlotTextLink] = TARN_GUEST_ADDRESS(ElementArchiveReadTextLink);
  t.slots[kVisitorSlotLayoutElement] = TARN_GUEST_ADDRESS(ElementArchiveReadLayoutElement);
  // This slot does not reject: a holder of this kind may turn up, and its operation stands in for
  // the rejecting default.
  t.slots[kVisitorSlotRectPartHolder] = TARN_GUEST_ADDRESS(ElementRectPartHolderReadNothing);
  t.slots[kVisitorSlotElement] = TARN_GUEST_ADDRESS(ElementArchiveReadElement);
  // Check boxes and radio buttons are read exactly as plain controls.
  for (const uint32_t slot : {kVisitorSlotControl, kVisitorSlotCheckBox, kVisitorSlotRadioButton}) {
    t.slots[slot] = TARN_GUEST_ADDRESS(ElementArchiveReadControl);
  }
  t.slots[kVisitorSlotKey] = TARN_GUEST_ADDRESS(ElementArchiveReadRecord16);
  t.slots[kVisitorSlotObjectLists] = TARN_GUEST_ADDRESS(ElementArchiveReadObjectLists);
  t.slots[kVisitorSlotBinding] = TARN_GUEST_ADDRESS(ElementArchiveReadNamed);
  t.slots[kVisitorSlotShowAction] = TARN_GUEST_ADDRESS(ElementArchiveReadNamedAction);
  t.slots[kVisitorSlotHideAction] = TARN_GUEST_ADDRESS(ElementArchiveReadNamedAction);
  t.slots[kVisitorSlotNamedValue] = TARN_GUEST_ADDRESS(ElementArchiveReadNamedValue);
  t.slots[kVisitorSlotNamedFlags] = TARN_GUEST_ADDRESS(ElementArchiveReadNamedFlags);
  t.slots[kVisitorSlotByteRecord] = TARN_GUEST_ADDRESS(ElementArchiveReadByteRecord);
}
TARN_GUEST_FUNCTION(ElementArchiveReaderTablesStaticInit);

}  // namespace tarn::ui
