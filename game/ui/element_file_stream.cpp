/*
 * Implements a small file stream object in guest memory on top of the console library's buffered
 * files. The static initialisation fills two class tables, one for the base and one for the file
 * stream, and places the open mode text where the library can read it, so it has to run before a
 * stream is created or opened. From then on the object's file word carries the state: opening sets
 * it, writing needs it, and closing returns it to 0.
 */
#include "game/ui/element_file_stream.h"

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/streams.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_stream_table{"ui.element_stream_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_file_stream_table{"ui.element_file_stream_table"};

namespace {

// Bit 0 of a deleting destructor's flags asks for the block to be freed; without it the object is
// only torn down in place.
constexpr uint32_t kFreeFlag = 0x1;
constexpr uint32_t kSeekSet = 0;

struct FileStreamTexts {
  char mode[sizeof(kFileStreamMode)];
};
bridge::PlacedGuestGlobal<FileStreamTexts> g_file_stream_texts{"ui.file_stream_texts"};

}  // namespace

void ElementFileStreamStaticInit() {
  // The library takes the mode as a guest address, so the host constant is copied into guest
  // memory, terminator included.
  std::memcpy(g_file_stream_texts->mode, kFileStreamMode, sizeof(kFileStreamMode));
  *g_element_stream_table = {};
  // The base table gets the delete operation alone; its other slots stay 0.
  g_element_stream_table->slots[kFileStreamSlotDelete] = TARN_GUEST_ADDRESS(ElementStreamDeletingDtor);
  ElementClassTable& t = *g_element_file_stream_table;
  t = {};
  t.slots[kFileStreamSlotDelete] = TARN_GUEST_ADDRESS(ElementFileStreamDeletingDtor);
  t.slots[kFileStreamSlotOpen] = TARN_GUEST_ADDRESS(ElementFileStreamOpen);
  t.slots[kFileStreamSlotWrite] = TARN_GUEST_ADDRESS(ElementFileStreamWrite);
  t.slots[kFileStreamSlotClose] = TARN_GUEST_ADDRESS(ElementFileStreamClose);
}
TARN_GUEST_FUNCTION(ElementFileStreamStaticInit);

uint32_t ElementFileStreamCreate() {
  const uint32_t stream = MallocThunk(sizeof(ElementFileStream));
  return stream != 0 ? ElementFileStreamCtor(stream) : 0;
}
TARN_GUEST_FUNCTION(ElementFileStreamCreate);

// The file word must be 0 before the first open, because opening begins by closing whatever that
// word names.
uint32_t ElementFileStreamCtor(uint32_t stream) {
  GuestRef<ElementFileStream>(stream) = {g_element_file_stream_table.address(), 0};
  return stream;
}

uint32_t ElementFileStreamOpen(uint32_t stream, uint32_t path) {
  // A second open would lose the first file: it is closed first.
  ElementFileStreamClose(stream);
  const uint32_t file = orvix::console::GuestFopen(path, g_file_stream_texts.address());
  // Stored before the check, so a failed open leaves 0 here and the stream counts as closed.
  GuestRef<ElementFileStream>(stream).file = file;
  if (file == 0) return 0;
  orvix::console::GuestFseek(file, 0, kSeekSet);
  return 1;
}
TARN_GUEST_FUNCTION(ElementFileStreamOpen);

uint32_t ElementFileStreamWrite(uint32_t stream, uint32_t buffer, uint32_t size) {
  const uint32_t file = GuestRef<ElementFileStream>(stream).file;
  if (file == 0) return 0;
  // The buffer goes out as a single item, so a full write of 512 bytes returns 1, not 512.
  return orvix::console::GuestFwrite(buffer, size, 1, file);
}
TARN_GUEST_FUNCTION(ElementFileStreamWrite);

void ElementFileStreamClose(uint32_t stream) {
  const uint32_t file = GuestRef<ElementFileStream>(stream).file;
  if (file == 0) return;
  orvix::console::GuestFclose(file);
  // Clearing the word makes a repeated close harmless, which reopening and destruction rely on.
  GuestRef<ElementFileStream>(stream).file = 0;
}
TARN_GUEST_FUNCTION(ElementFileStreamClose);

// The file is closed first, while the block still exists; the base destructor then handles the
// class table and the optional free.
uint32_t ElementFileStreamDeletingDtor(uint32_t stream, uint32_t flags) {
  ElementFileStreamClose(stream);
  return ElementStreamDeletingDtor(stream, flags);
}
TARN_GUEST_FUNCTION(ElementFileStreamDeletingDtor);

uint32_t ElementStreamDeletingDtor(uint32_t stream, uint32_t flags) {
  GuestRef<ElementFileStream>(stream).class_table = g_element_stream_table.address();
  ElementBaseInit(stream);
  if (flags & kFreeFlag) orvix::console::GuestFree(stream);
  // After a free this is only the old address and must not be dereferenced.
  return stream;
}
TARN_GUEST_FUNCTION(ElementStreamDeletingDtor);

}  // namespace tarn::ui
