// The byte streams the element framework reads interface markup and entry data from. While the
// owner loads a document synchronously (its loading byte set) a stream fetches its resource from
// the registry by the id in its name and reads its own copy; at other times the framework's entry
// requests are deferred to the registry, whose acquire routine later points the one global stream
// buffer at the resource, and every stream reads that buffer. Reads never pass the data's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

inline constexpr int32_t kNoStreamId = -1;

struct InterfaceStream {
  orvix::be<uint32_t> class_table;  // the stream class; the stream base class once destroyed
  orvix::be<int32_t> id;            // parsed from the stream's name; kNoStreamId = none
  orvix::be<uint32_t> position;     // read position, bytes
  orvix::be<uint32_t> size;         // written by the resource type's acquire routine
  orvix::be<uint32_t> data;         // the stream's own game-heap copy, written by that routine; 0 = none
};
static_assert(offsetof(InterfaceStream, position) == 8 && offsetof(InterfaceStream, size) == 12);
static_assert(offsetof(InterfaceStream, data) == 16 && sizeof(InterfaceStream) == 20);

// The resource a deferred request is served from, held by the registry.
struct InterfaceStreamBuffer {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> size;
  orvix::be<uint32_t> position;
  orvix::be<int32_t> id;  // kNoStreamId = none
};
static_assert(offsetof(InterfaceStreamBuffer, position) == 8 && sizeof(InterfaceStreamBuffer) == 16);

inline constexpr uint32_t kEntryRequestNameBytes = 12;  // eleven characters and the terminator
struct InterfaceEntryRequest {
  orvix::be<uint32_t> requester;  // the framework object that asked
  orvix::be<uint32_t> context;
  char name[kEntryRequestNameBytes];
  orvix::be<uint32_t> flags;
  orvix::be<uint32_t> count;  // words
  orvix::be<uint32_t> words;  // game-heap copy of count words; 0 for none
  orvix::be<uint32_t> label;  // game-heap copy of the label text; 0 without a label
};
static_assert(offsetof(InterfaceEntryRequest, name) == 8 && offsetof(InterfaceEntryRequest, flags) == 20);
static_assert(offsetof(InterfaceEntryRequest, words) == 28 && offsetof(InterfaceEntryRequest, label) == 32);
static_assert(sizeof(InterfaceEntryRequest) == 36);

// Stream class operations.
enum InterfaceStreamSlot : uint32_t {
  kStreamSlotDelete = 0,
  kStreamSlotOpen = 1,
  kStreamSlotClose = 2,
  kStreamSlotRead = 3,
  kStreamSlotSize = 4,
};

// The game data's formats: a stream's name and an entry's name each hold one integer, its id. A
// stream is opened by the path a load forms: the owner's base text and a page name ("page007"), or
// a font's number printed with the font number format, which is this one, so both read back an id.
inline constexpr uint32_t kStreamTextBytes = 32;
inline constexpr char kStreamNameFormat[] = "game:\\interface\\page%d";
inline constexpr char kEntryIdFormat[] = "%d";
struct InterfaceStreamTexts {
  char stream_name_format[kStreamTextBytes];
  char entry_id_format[kStreamTextBytes];
};

extern bridge::PlacedGuestGlobal<core::U32Vector> g_interface_stream_list;        // InterfaceStreamList
extern bridge::PlacedGuestGlobal<InterfaceStreamBuffer> g_interface_stream_buffer;  // InterfaceStreamBuffer
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_stream_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_stream_base_table;
extern bridge::PlacedGuestGlobal<InterfaceStreamTexts> g_interface_stream_texts;
// The class tables and texts; the buffer empty.
void InterfaceStreamStaticInit();

// Whether the owner is loading a document synchronously: streams then read their own copies.
bool InterfaceOwnerLoading();

uint32_t InterfaceStreamCreate();
uint32_t InterfaceStreamCtor(uint32_t stream);
uint32_t InterfaceStreamDelete(uint32_t stream, uint32_t flags);
uint32_t InterfaceStreamBaseDelete(uint32_t object, uint32_t flags);
void InterfaceStreamDtor(uint32_t stream);
// 1 when opened; 0 for a name without a known id (only while loading).
uint32_t InterfaceStreamOpen(uint32_t stream, uint32_t name_text);
void InterfaceStreamClose(uint32_t stream);
// Copies up to n bytes from the read position to destination and advances it by what was copied,
// which never passes the data's end; the bytes copied.
uint32_t InterfaceStreamRead(uint32_t stream, uint32_t destination, uint32_t n);
uint32_t InterfaceStreamSize(uint32_t stream);

// The framework's named-entry acquisition: at once while loading (the entry, or 0), else deferred to
// the registry through an InterfaceEntryRequest (an id the registry does not know frees the
// request, logged) and 0.
uint32_t InterfaceEntryRequestMake(uint32_t requester, uint32_t context, uint32_t name_text, uint32_t flags,
                                   uint32_t count, uint32_t words, uint32_t label);

// Collector: the list's storage, each stream and its data, relocated.
void InterfaceStreamListVisit();

}  // namespace tarn::ui
