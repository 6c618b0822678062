/*
 * Feeds registry entries to the framework through stream objects with open, close, read and size
 * operations. Each of these asks InterfaceOwnerLoading: while the owner loads a page, a stream
 * works on its own id, position and data, and otherwise all streams share
 * g_interface_stream_buffer. The answer has to stay the same from Open to Close, or Close clears
 * the wrong side. InterfaceEntryRequestMake splits on the same test, acquiring an entry directly
 * or handing a request record to the registry. InterfaceStreamStaticInit must run first, because
 * it fills the class tables and the guest copies of the scan formats.
 */
#include "game/ui/interface_streams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<core::U32Vector> g_interface_stream_list{"ui.interface_stream_list"};
bridge::PlacedGuestGlobal<InterfaceStreamBuffer> g_interface_stream_buffer{"ui.interface_stream_buffer"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_stream_table{"ui.interface_stream_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_stream_base_table{"ui.interface_stream_base_table"};
bridge::PlacedGuestGlobal<InterfaceStreamTexts> g_interface_stream_texts{"ui.interface_stream_texts"};

// A page's path is the base text and its name; a font's is its number: both read back an id.
static_assert(std::string_view(kStreamNameFormat).starts_with(kPagePathFormat));
static_assert(std::string_view(kStreamNameFormat) == std::string_view(kFontNumberFormat));
// Keeps the two format copies in InterfaceStreamStaticInit, terminators included, within
// kStreamTextBytes.
static_assert(sizeof(kStreamNameFormat) <= kStreamTextBytes && sizeof(kEntryIdFormat) <= kStreamTextBytes);

namespace {

inline constexpr uint32_t kDeleteFrees = 1;
// The largest count whose byte size fits in 32 bits: 1,073,741,823 words take 0xFFFFFFFC bytes,
// and one more would wrap to 0.
inline constexpr uint32_t kLongestWordList = 0xFFFFFFFFu / sizeof(be<uint32_t>);

// The field is an offset into InterfaceStreamTexts; GuestSscanf needs its format at a guest
// address, so the host constants cannot be passed.
uint32_t TextAddress(size_t field) { return g_interface_stream_texts.address() + uint32_t(field); }

// The one integer of text by format; kNoStreamId when it holds none.
int32_t ParseId(uint32_t text, size_t format_field) {
  bridge::GuestStackFrame frame;
  auto id = frame.Local<be<int32_t>>();
  *id = kNoStreamId;
  // The scan answers the number of conversions made, so anything but 1 means that the text gave no
  // id.
  if (orvix::console::GuestSscanf(text, TextAddress(format_field), id.address()) != 1) return kNoStreamId;
  return *id;
}

// The object registry's entry of id, or -1.
int32_t ObjectEntryOf(int32_t id) {
  const uint32_t dir = *core::g_object_directory;
  // kNoStreamId is not looked up, so a stream that is closed or was never opened has no entry.
  if (dir == 0 || id == kNoStreamId) return -1;
  return core::DirectoryFindId(dir, uint32_t(id));
}

// The name text copied up to its terminator, cut to the field's eleven characters.
void CopyRequestName(InterfaceEntryRequest& r, uint32_t text) {
  // Zeroing the field supplies the terminator: the loop stops one byte before the end and does not
  // write one itself.
  std::memset(r.name, 0, sizeof(r.name));
  if (text == 0) return;
  for (uint32_t i = 0; i + 1 < kEntryRequestNameBytes; ++i) {
    const char c = char(GuestRef<uint8_t>(text + i));
    if (c == '\0') return;
    r.name[i] = c;
  }
  ORVIX_LOG_WARN(core::CoreLog(), "Interface entry request: the name at {:08X} is cut to {} characters", text,
                 kEntryRequestNameBytes - 1);
}

void EntryRequestFree(uint32_t request) {
  const InterfaceEntryRequest& r = GuestRef<InterfaceEntryRequest>(request);
  // The words and the label are the request's own copies, and their addresses stand in the record,
  // so they are freed before it.
  if (r.words != 0) core::HeapFreeLocked(r.words);
  if (r.label != 0) core::HeapFreeLocked(r.label);
  core::HeapFreeLocked(request);
}

}  // namespace

void InterfaceStreamStaticInit() {
  *g_interface_stream_table = {};
  *g_interface_stream_base_table = {};
  g_interface_stream_table->slots[kStreamSlotDelete] = TARN_GUEST_ADDRESS(InterfaceStreamDelete);
  g_interface_stream_table->slots[kStreamSlotOpen] = TARN_GUEST_ADDRESS(InterfaceStreamOpen);
  g_interface_stream_table->slots[kStreamSlotClose] = TARN_GUEST_ADDRESS(InterfaceStreamClose);
  g_interface_stream_table->slots[kStreamSlotRead] = TARN_GUEST_ADDRESS(InterfaceStreamRead);
  g_interface_stream_table->slots[kStreamSlotSize] = TARN_GUEST_ADDRESS(InterfaceStreamSize);
  // The base table can only delete; its other slots stay 0.
  g_interface_stream_base_table->slots[kStreamSlotDelete] = TARN_GUEST_ADDRESS(InterfaceStreamBaseDelete);
  InterfaceStreamTexts& t = *g_interface_stream_texts;
  t = {};
  std::memcpy(t.stream_name_format, kStreamNameFormat, sizeof(kStreamNameFormat));
  std::memcpy(t.entry_id_format, kEntryIdFormat, sizeof(kEntryIdFormat));
  *g_interface_stream_buffer = {0u, 0u, 0u, kNoStreamId};
}
TARN_GUEST_FUNCTION(InterfaceStreamStaticInit);

bool InterfaceOwnerLoading() {
  const uint32_t owner = *render::g_element_owner;
  // Without an owner nothing is loading, and the callers take the other path.
  return owner != 0 && GuestRef<render::ElementOwner>(owner).page_loading != 0;
}

uint32_t InterfaceStreamCreate() {
  const uint32_t stream = orvix::console::GuestMalloc(sizeof(InterfaceStream));
  return stream != 0 ? InterfaceStreamCtor(stream) : 0;
}
TARN_GUEST_FUNCTION(InterfaceStreamCreate);

uint32_t InterfaceStreamCtor(uint32_t stream) {
  InterfaceStream& s = GuestRef<InterfaceStream>(stream);
  s.class_table = g_interface_stream_table.address();
  s.id = kNoStreamId;
  s.position = 0u;
  // Cleared before the stream joins the list, since the collector visit relocates the data field
  // of each listed stream.
  s.data = 0u;
  InterfaceListAppend(g_interface_stream_list.address(), stream);
  return stream;
}

void InterfaceStreamDtor(uint32_t stream) {
  // The stream leaves the list before InterfaceStreamDelete can free it, so the collector visit
  // does not reach freed memory.
  InterfaceListRemove(g_interface_stream_list.address(), stream);
  GuestRef<InterfaceStream>(stream).class_table = g_interface_stream_base_table.address();
}

uint32_t InterfaceStreamDelete(uint32_t stream, uint32_t flags) {
  InterfaceStreamDtor(stream);
  if ((flags & kDeleteFrees) != 0) orvix::console::GuestFree(stream);
  return stream;
}
TARN_GUEST_FUNCTION(InterfaceStreamDelete);

// Reached through the base table, which InterfaceStreamDtor installs after it has taken the stream
// off the list; hence no list removal here.
uint32_t InterfaceStreamBaseDelete(uint32_t object, uint32_t flags) {
  GuestRef<InterfaceStream>(object).class_table = g_interface_stream_base_table.address();
  if ((flags & kDeleteFrees) != 0) orvix::console::GuestFree(object);
  return object;
}
TARN_GUEST_FUNCTION(InterfaceStreamBaseDelete);

uint32_t InterfaceStreamOpen(uint32_t stream, uint32_t name_text) {
  if (!InterfaceOwnerLoading()) {
    // The name is not looked at here: the shared buffer is rewound, whatever it holds, and the
    // answer is 1.
    g_interface_stream_buffer->position = 0u;
    return 1;
  }
  InterfaceStream& s = GuestRef<InterfaceStream>(stream);
  const int32_t id = ParseId(name_text, offsetof(InterfaceStreamTexts, stream_name_format));
  // Stored before the check, so the stream keeps the parsed id even when Open answers 0.
  s.id = id;
  if (id == kNoStreamId || ObjectEntryOf(id) < 0) return 0;
  s.position = 0u;
  const uint32_t registry = *core::g_resource_registry;
  // The interface types' routines copy the entry into the stream given as their argument.
  const core::RecordKinds kinds{kInterfacePageTypeA, kInterfacePageTypeB, kInterfaceImageType};
  // The pending work is run before Open returns, so that the caller can go on to size and read.
  // The answer below is 1 even if the acquire gives 0; a stream without data then reads 0 bytes.
  if (core::RegistryAcquireByIdOfKind(uint32_t(id), kinds, 0, stream, 0) != 0) core::RegistryRunPending(registry);
  return 1;
}
TARN_GUEST_FUNCTION(InterfaceStreamOpen);

void InterfaceStreamClose(uint32_t stream) {
  if (!InterfaceOwnerLoading()) {
    InterfaceStreamBuffer& b = *g_interface_stream_buffer;
    // The shared data is not freed here, only forgotten; reads copy nothing until the buffer is
    // given data again.
    b.id = kNoStreamId;
    b.position = 0u;
    b.data = 0u;
    return;
  }
  InterfaceStream& s = GuestRef<InterfaceStream>(stream);
  if (const int32_t entry = ObjectEntryOf(s.id); entry >= 0) {
    core::RegistryReleaseIndex(*core::g_object_directory, uint32_t(entry));
  }
  // The stream owns its copy of the entry. With data cleared here and the id below, a second Close
  // finds no entry to release and nothing to free.
  if (s.data != 0) {
    core::HeapFreeLocked(s.data);
    s.data = 0u;
  }
  s.id = kNoStreamId;
  s.position = 0u;
}
TARN_GUEST_FUNCTION(InterfaceStreamClose);

uint32_t InterfaceStreamRead(uint32_t stream, uint32_t destination, uint32_t n) {
  InterfaceStream& s = GuestRef<InterfaceStream>(stream);
  InterfaceStreamBuffer& b = *g_interface_stream_buffer;
  const bool own = InterfaceOwnerLoading();
  const uint32_t data = own ? s.data : b.data;
  const uint32_t size = own ? s.size : b.size;
  // A reference, so that the new position is written back to the side the bytes came from.
  auto& position = own ? s.position : b.position;
  // The count comes from the markup reader: it is bounded by what is left.
  const uint32_t at = position;
  // With size 100 and position 90, a read of 20 copies 10 and moves to 100, and the next read
  // copies 0. Missing data or a position past the size leaves nothing to read, and the subtraction
  // cannot wrap.
  const uint32_t left = data != 0 && at <= size ? size - at : 0;
  const uint32_t copied = std::min(n, left);
  if (copied < n) {
    ORVIX_LOG_WARN(core::CoreLog(), "Interface stream {:08X}: read of {} bytes at {} of {} cut to {}", stream, n, at,
                   size, copied);
  }
  if (copied != 0) orvix::console::GuestMemcpy(destination, data + at, copied);
  position = at + copied;
  return copied;
}
TARN_GUEST_FUNCTION(InterfaceStreamRead);

uint32_t InterfaceStreamSize(uint32_t stream) {
  return InterfaceOwnerLoading() ? uint32_t(GuestRef<InterfaceStream>(stream).size)
                                 : uint32_t(g_interface_stream_buffer->size);
}
TARN_GUEST_FUNCTION(InterfaceStreamSize);

uint32_t InterfaceEntryRequestMake(uint32_t requester, uint32_t context, uint32_t name_text, uint32_t flags,
                                   uint32_t count, uint32_t words, uint32_t label) {
  // In this case the caller gets the direct acquire's answer; the path below answers 0 whatever
  // happens.
  if (InterfaceOwnerLoading()) return ElementNamedEntryAcquire(requester, context, name_text, flags, count, words, label);
  const int32_t id = ParseId(name_text, offsetof(InterfaceStreamTexts, entry_id_format));
  // Without a label the requester's name is empty.
  {
    bridge::GuestStackFrame frame;
    const uint32_t empty = frame.Allocate(1);
    GuestRef<uint8_t>(empty) = 0;
    // The requester is named before the checks below, so its name changes even when the request is
    // then refused.
    ElementFontSetName(requester, label != 0 ? label : empty);
  }
  if (count > kLongestWordList) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface entry request: {} words do not fit the heap; refused", count);
    return 0;
  }
  const uint32_t request = core::NewLocked(sizeof(InterfaceEntryRequest));
  if (request == 0) return 0;
  InterfaceEntryRequest& r = GuestRef<InterfaceEntryRequest>(request);
  // Requester and context are kept as plain words, while the name, the words and the label are
  // copied, so the caller's buffers need not outlive this call.
  r.requester = requester;
  r.context = context;
  CopyRequestName(r, name_text);
  r.flags = flags;
  r.count = count;
  // A count of 3 takes 12 bytes. The check above has made sure that this product fits in 32 bits.
  r.words = count != 0 ? core::NewLocked(count * uint32_t(sizeof(be<uint32_t>))) : 0u;
  if (r.words != 0) orvix::console::GuestMemcpy(r.words, words, count * uint32_t(sizeof(be<uint32_t>)));
  if (r.words == 0) r.count = 0u;  // no room for the copy: the request lists no words
  r.label = label != 0 ? core::HeapStringDup(label) : 0u;
  // Only the image type's routine serves (and frees) the request it is given.
  if (core::RegistryAcquireByIdOfKind(uint32_t(id), kInterfaceImageType, 0, request, 0) == 0) {
    // Nothing will ever serve it.
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface entry request: id {} is not registered as an image; the request is dropped",
                    id);
    // The registry did not take the request, so it is still owned here. Once it is taken, the
    // record must not be touched after the acquire, because the routine that serves it frees it.
    EntryRequestFree(request);
  }
  // The same 0 comes back for a request that is queued, refused or dropped, so the caller cannot
  // tell these apart.
  return 0;
}
TARN_GUEST_FUNCTION(InterfaceEntryRequestMake);

// Relocates the list array, each stream in it and each stream's data, and marks nothing itself.
void InterfaceStreamListVisit() {
  core::U32Vector& list = *g_interface_stream_list;
  const uint32_t data = core::GcRelocateField(list.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (int32_t i = 0; i < list.count; ++i) {
    auto& entry = GuestRef<be<uint32_t>>(data + 4 * uint32_t(i));
    const uint32_t stream = core::GcRelocateField(entry);
    if (stream < core::kGcPlainNumberLimit) continue;
    core::GcRelocateField(GuestRef<InterfaceStream>(stream).data);
  }
}

}  // namespace tarn::ui
