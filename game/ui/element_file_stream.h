// The framework's thin file object over the runtime library's buffered streams: open a path for
// writing, write whole buffers, close. The game hands one out to a caller that asks for a stream.
// Writing and closing a stream that is not open do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// ElementStream (the abstract base): its class table alone. ElementFileStream adds the library
// stream, 0 while closed.
struct ElementFileStream {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> file;
};
static_assert(sizeof(ElementFileStream) == 8);

// File stream class slots: 0 delete, 1 Open(path) -> bool, 2 Write(buffer, size) -> items written,
// 3 Close().
enum ElementFileStreamSlot : uint32_t {
  kFileStreamSlotDelete = 0,
  kFileStreamSlotOpen = 1,
  kFileStreamSlotWrite = 2,
  kFileStreamSlotClose = 3,
};
// The mode the streams open their files with: written whole, as bytes.
inline constexpr char kFileStreamMode[] = "wb";

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_stream_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_file_stream_table;
void ElementFileStreamStaticInit();

// The game side's creation: a new closed file stream, or 0.
uint32_t ElementFileStreamCreate();
uint32_t ElementFileStreamCtor(uint32_t stream);
// Opens the path (the file repositioned to its start); false, the stream closed, when it fails. An
// open stream closes its file first.
uint32_t ElementFileStreamOpen(uint32_t stream, uint32_t path);
// One item of size bytes: 1 when written, 0 otherwise (also on a closed stream).
uint32_t ElementFileStreamWrite(uint32_t stream, uint32_t buffer, uint32_t size);
void ElementFileStreamClose(uint32_t stream);
uint32_t ElementFileStreamDeletingDtor(uint32_t stream, uint32_t flags);
uint32_t ElementStreamDeletingDtor(uint32_t stream, uint32_t flags);

}  // namespace tarn::ui
