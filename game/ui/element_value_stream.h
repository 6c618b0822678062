// The element archive's value stream: typed values read from a byte source (a named file) straight
// into their destination, most significant byte first as the archive stores them. The stream knows
// how many bytes its source holds; a read past them or a short read fails the stream for good, and
// from then on every read leaves its destination as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementArchiveValueStream {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> source;     // the byte source (ElementNamedFile), not owned; 0 after construction
  orvix::be<uint32_t> remaining;  // the bytes the source has left
  uint8_t failed;
  uint8_t padding[3];
};
static_assert(offsetof(ElementArchiveValueStream, source) == 4 && offsetof(ElementArchiveValueStream, remaining) == 8);
static_assert(offsetof(ElementArchiveValueStream, failed) == 12 && sizeof(ElementArchiveValueStream) == 16);

// The stream's class slots by value width (two slots of one width are distinct operations of the
// format), the ElementArchiveStream interface.
enum ElementArchiveStreamSlot : uint32_t {
  kArchiveStreamSlotDelete = 0,
  kArchiveStreamSlotBool = 1,
  kArchiveStreamSlotFloat = 2,
  kArchiveStreamSlotByte3 = 3,
  kArchiveStreamSlotByte4 = 4,
  kArchiveStreamSlotHalf5 = 5,
  kArchiveStreamSlotHalf6 = 6,
  kArchiveStreamSlotWord7 = 7,
  kArchiveStreamSlotWord8 = 8,
  kArchiveStreamSlotWide = 9,
  kArchiveStreamSlotBytes = 10,
};

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_archive_value_stream_table;
void ElementArchiveValueStreamTablesStaticInit();

// A new stream (MallocThunk), or 0 when the allocation fails (nothing constructed).
uint32_t ElementValueCreate();
uint32_t ElementArchiveValueStreamCtor(uint32_t stream);
uint32_t ElementArchiveValueStreamDeletingDtor(uint32_t stream, uint32_t flags);
// The source and the count of bytes it holds.
void ElementArchiveValueStreamSetSource(uint32_t stream, uint32_t source, uint32_t size);
bool ElementArchiveValueStreamFailed(uint32_t stream);
uint32_t ElementArchiveValueStreamRemaining(uint32_t stream);

uint32_t ElementArchiveValueStreamRead32(uint32_t stream, uint32_t dest);
uint32_t ElementArchiveValueStreamRead16(uint32_t stream, uint32_t dest);
uint32_t ElementArchiveValueStreamRead8(uint32_t stream, uint32_t dest);
// count 16-bit characters (2 x count bytes); nothing for a count of 0.
uint32_t ElementArchiveValueStreamReadWide(uint32_t stream, uint32_t dest, uint32_t count);
// count bytes; nothing for a count of 0.
uint32_t ElementArchiveValueStreamReadBytes(uint32_t stream, uint32_t dest, uint32_t count);

}  // namespace tarn::ui
