/*
 * Reads typed values from a byte source into guest memory, through a class table whose slots hold
 * the guest addresses of the readers below. The readers differ in how many bytes they ask for and
 * all go through ReadRaw, which keeps the count of bytes left and the failed mark. The table must
 * be filled before a stream is used through its slots, and SetSource must come before the first
 * read that wants bytes. Readers return the stream, not a status, so a caller learns of trouble by
 * asking ElementArchiveValueStreamFailed.
 */
#include "game/ui/element_value_stream.h"

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_named_file.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_archive_value_stream_table{"ui.element_archive_value_stream_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

ElementArchiveValueStream& Stream(uint32_t stream) { return GuestRef<ElementArchiveValueStream>(stream); }

// n bytes from the source into dest as they lie in the file. Values are stored as they lie in the
// console's memory, so no byte is turned.
void ReadRaw(uint32_t stream, uint32_t dest, uint32_t n) {
  // A read of 0 bytes doesn't fail, even with no source set.
  if (n == 0 || Stream(stream).failed != 0) return;
  const uint32_t source = Stream(stream).source;
  // The request is checked whole before the source is called: with 3 bytes left, a 4-byte read
  // fails the stream, writes nothing and leaves remaining at 3.
  if (source == 0 || n > Stream(stream).remaining) {
    Stream(stream).failed = 1;
    return;
  }
  const uint32_t got = ElementCallSlot<uint32_t>(source, kNamedFileSlotRead, dest, n);
  // The full n is taken off even when got is smaller; the failed mark then stops later reads from
  // relying on the count.
  Stream(stream).remaining = Stream(stream).remaining - n;
  // A short read would leave stale values behind that the records then trust.
  if (got != n) Stream(stream).failed = 1;
}

}  // namespace

uint32_t ElementValueCreate() {
  const uint32_t stream = MallocThunk(sizeof(ElementArchiveValueStream));
  if (stream == 0) return 0;
  return ElementArchiveValueStreamCtor(stream);
}

uint32_t ElementArchiveValueStreamCtor(uint32_t stream) {
  ElementInterfaceACtor(stream);
  ElementArchiveValueStream& s = Stream(stream);
  // With 0 bytes remaining, a read before SetSource fails the stream instead of calling a source.
  s.remaining = 0;
  s.failed = 0;
  s.padding[0] = s.padding[1] = s.padding[2] = 0;
  s.class_table = g_element_archive_value_stream_table.address();
  return stream;
}

// Only the low bit of flags frees the storage; with it clear the object is ended in place.
// ElementInterfaceAInit still works on the object, so it has to come before the free.
uint32_t ElementArchiveValueStreamDeletingDtor(uint32_t stream, uint32_t flags) {
  ElementInterfaceAInit(stream);
  if (flags & kFreeFlag) orvix::console::GuestFree(stream);
  return stream;
}
TARN_GUEST_FUNCTION(ElementArchiveValueStreamDeletingDtor);

void ElementArchiveValueStreamSetSource(uint32_t stream, uint32_t source, uint32_t size) {
  Stream(stream).source = source;
  Stream(stream).remaining = size;
  // Clearing the mark lets a stream that failed on one source be used again with another.
  Stream(stream).failed = 0;
}

bool ElementArchiveValueStreamFailed(uint32_t stream) { return Stream(stream).failed != 0; }
uint32_t ElementArchiveValueStreamRemaining(uint32_t stream) { return Stream(stream).remaining; }

uint32_t ElementArchiveValueStreamRead32(uint32_t stream, uint32_t dest) {
  ReadRaw(stream, dest, 4);
  return stream;
}
TARN_GUEST_FUNCTION(ElementArchiveValueStreamRead32);

uint32_t ElementArchiveValueStreamRead16(uint32_t stream, uint32_t dest) {
  ReadRaw(stream, dest, 2);
  return stream;
}
TARN_GUEST_FUNCTION(ElementArchiveValueStreamRead16);

uint32_t ElementArchiveValueStreamRead8(uint32_t stream, uint32_t dest) {
  ReadRaw(stream, dest, 1);
  return stream;
}
TARN_GUEST_FUNCTION(ElementArchiveValueStreamRead8);

// Without the guard a count of 0x80000000 would double to 0, and ReadRaw would take it as an empty
// read and report no failure. 0x7FFFFFFF still fits, as 0xFFFFFFFE bytes.
uint32_t ElementArchiveValueStreamReadWide(uint32_t stream, uint32_t dest, uint32_t count) {
  // 2 x count must not wrap: past half the address space no source can hold it anyway.
  if (count > 0x7FFFFFFFu) {
    Stream(stream).failed = 1;
    return stream;
  }
  ReadRaw(stream, dest, 2 * count);
  return stream;
}
TARN_GUEST_FUNCTION(ElementArchiveValueStreamReadWide);

uint32_t ElementArchiveValueStreamReadBytes(uint32_t stream, uint32_t dest, uint32_t count) {
  ReadRaw(stream, dest, count);
  return stream;
}
TARN_GUEST_FUNCTION(ElementArchiveValueStreamReadBytes);

void ElementArchiveValueStreamTablesStaticInit() {
  ElementClassTable& t = *g_element_archive_value_stream_table;
  t = ElementClassTable{};
  t.slots[kArchiveStreamSlotDelete] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamDeletingDtor);
  t.slots[kArchiveStreamSlotBool] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead8);
  // A float is copied as its four raw bytes, so it can share the reader of the word slots.
  t.slots[kArchiveStreamSlotFloat] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead32);
  t.slots[kArchiveStreamSlotByte3] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead8);
  t.slots[kArchiveStreamSlotByte4] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead8);
  t.slots[kArchiveStreamSlotHalf5] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead16);
  t.slots[kArchiveStreamSlotHalf6] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead16);
  t.slots[kArchiveStreamSlotWord7] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead32);
  t.slots[kArchiveStreamSlotWord8] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamRead32);
  t.slots[kArchiveStreamSlotWide] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamReadWide);
  t.slots[kArchiveStreamSlotBytes] = TARN_GUEST_ADDRESS(ElementArchiveValueStreamReadBytes);
}

}  // namespace tarn::ui
