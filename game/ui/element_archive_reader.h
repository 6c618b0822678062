// The element archive reader: the serializer that rebuilds element objects from a binary element
// archive, taking every record's values in a fixed order from the archive's value stream. Opening
// builds the path from the reader's folder, opens it as a named file and checks the header; the
// reading operations then fill objects, and every object stored inside a record is made by the
// container's factory from its kind code and reads its own record.
//
// The format has no lengths around records, so nothing can be skipped: the first value that breaks
// it (a read past the end, a count or name length above the bytes left, a kind code that makes no
// object, a node rate of 0, objects nested past the limit) rejects the archive. The failure is
// logged with the file name, the archive is closed and every later read answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_serializer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementArchiveReader {
  orvix::be<uint32_t> class_table;  // g_element_archive_reader_table (ElementVisitorSlot)
  orvix::be<uint32_t> context;      // the element (document) being read: its name is the default name
  ElementNarrowString folder;       // put in front of archive file names
  orvix::be<uint32_t> file_reader;  // the service object's file reader, owned while open
  orvix::be<uint32_t> file;         // ElementNamedFile, owned while open
  orvix::be<uint32_t> stream;       // ElementArchiveValueStream, owned while open
  orvix::be<uint32_t> depth;        // stored objects being read, one inside the other
  uint8_t failed;                   // the open archive broke the format
  uint8_t unusable;                 // the folder could not be copied: nothing opens
  uint8_t padding[2];
};
static_assert(offsetof(ElementArchiveReader, folder) == 8 && offsetof(ElementArchiveReader, file_reader) == 36);
static_assert(offsetof(ElementArchiveReader, stream) == 44 && offsetof(ElementArchiveReader, failed) == 52);
static_assert(offsetof(ElementArchiveReader, unusable) == 53);
static_assert(sizeof(ElementArchiveReader) == 56);

// The header: five bytes of magic text (compared up to a zero byte), a mark word whose top byte is
// kArchiveMark, the version, then one flag.
inline constexpr char kArchiveMagic[] = "ELARC";
inline constexpr uint32_t kArchiveMagicBytes = 5;
inline constexpr uint32_t kArchiveMark = 0xAB;
inline constexpr uint32_t kArchiveVersion = 6;
// Stored objects nest at most this deep, as markup elements do.
inline constexpr uint32_t kArchiveDepthLimit = 256;
// A node's rate is steps per second: its period is this over the rate.
inline constexpr int32_t kArchiveRateUnit = 1000;

extern bridge::PlacedGuestGlobal<ElementVisitorTable> g_element_archive_reader_table;
// The reader's table (every operation it does not read fails the archive), the value stream's and
// the named file's.
void ElementArchiveReaderTablesStaticInit();

// A reader (MallocThunk) over the folder text (a guest zero-terminated text), or 0.
uint32_t ElementArchiveReaderCreate(uint32_t context, uint32_t folder);
uint32_t ElementArchiveReaderCtor(uint32_t reader, uint32_t context, uint32_t folder);
void ElementArchiveReaderDtor(uint32_t reader);
// Closes an archive still open, then the destructor; frees when bit 0 of flags is set.
uint32_t ElementArchiveReaderDeletingDtor(uint32_t reader, uint32_t flags);

// Closes what is open, then opens folder + the name (a guest narrow string) afresh; 1 when open with
// its header accepted.
uint8_t ElementArchiveOpen(uint32_t reader, uint32_t file_name);
// Releases the value stream and the file objects.
void ElementArchiveClose(uint32_t reader);
uint8_t ElementArchiveReadHeader(uint32_t reader);
// Whether the archive broke the format: the objects it filled must not be kept.
bool ElementArchiveFailed(uint32_t reader);

// The reading operations (reader, target).
void ElementArchiveReadNode(uint32_t reader, uint32_t node);
void ElementArchiveReadPart(uint32_t reader, uint32_t part);
void ElementArchiveReadPartRect(uint32_t reader, uint32_t part);
void ElementArchiveReadTextStyle(uint32_t reader, uint32_t part);
void ElementArchiveReadPartKind5(uint32_t reader, uint32_t part);
void ElementArchiveReadRecord16(uint32_t reader, uint32_t record);
void ElementArchiveReadObjectLists(uint32_t reader, uint32_t lists);
void ElementArchiveReadNamed(uint32_t reader, uint32_t named);
// The box part (30): its rectangle part, then its angle, outline width and fill.
void ElementArchiveReadPartKind6(uint32_t reader, uint32_t part);
// The text link (6): its text (a count and that many 16-bit characters), its target by id in the
// page being read when stored, its named reference's record when stored.
void ElementArchiveReadTextLink(uint32_t reader, uint32_t link);
// The list box (7): spacing, wrap, visible rows (laid out at once), stacking, its scroll bar's id
// when stored, and its rows, header and footer references each when stored.
void ElementArchiveReadLayoutElement(uint32_t reader, uint32_t box);
// The element (19): id, hidden, draw mode, then a single part for its target's current part or
// its keyed records in key order; then its target's own record.
void ElementArchiveReadElement(uint32_t reader, uint32_t element);
// The control, check box and radio button (27 to 29): the element, the four neighbour ids each
// when stored, the preferred flag, the handlers pushed on its stack.
void ElementArchiveReadControl(uint32_t reader, uint32_t control);

// Rejects the open archive: logged once with the file name, then closed.
void ElementArchiveReject(uint32_t reader, std::string_view what, uint32_t value);
// Whether the archive is still being read (not rejected, its stream open).
bool ElementArchiveOk(uint32_t reader);
// One value of 1, 2 or 4 bytes through the stream's slot for its width; a short read rejects the
// archive, and every value read after that is 0.
uint32_t ElementArchiveValue(uint32_t reader, uint32_t slot, uint32_t size);
// The action records (element_archive_actions.cpp): the hide and show actions (33, 34: their
// named node), the named value (32: named, word7), the named flags (36: named, bool, byte4) and the
// byte record (35: byte4).
void ElementArchiveReadNamedAction(uint32_t reader, uint32_t action);
void ElementArchiveReadNamedValue(uint32_t reader, uint32_t record);
void ElementArchiveReadNamedFlags(uint32_t reader, uint32_t record);
void ElementArchiveReadByteRecord(uint32_t reader, uint32_t record);

}  // namespace tarn::ui
