/*
 * Walks the acting character's queued events and copies those that pass a filter into the thread's
 * result lists. The filter kind and clause count come from argument 0, and a node is selected as
 * soon as one clause accepts its first code. Node ids are turned into entry addresses and checked
 * at every step, so a broken chain ends the walk and keeps what was selected before it.
 */
#include "game/natives/link_node_filter_natives.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "game/characters/anim_events.h"
#include "game/characters/character_anim_update.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/thread_arguments.h"

namespace tarn::natives {
namespace {

using characters::EventList;
using characters::EventListEntry;

constexpr uint16_t kAbsentHalf = 0xFFFF;

uint16_t Lo(int32_t a) { return uint16_t(uint32_t(a) & 0xFFFF); }
uint16_t Hi(int32_t a) { return uint16_t(uint32_t(a) >> 16); }
// A missing argument reads as -1: both its halves are kAbsentHalf.
int32_t A(uint32_t m) { return ThreadIntArg(m); }

// Tests code v against clause j, whose operands start at argument 1. Kind 0 takes one code per
// argument and kind 2 a low and a high bound from two, so its clause 1 reads arguments 3 and 4.
// Kind 3 packs two codes into an argument, high half first: clauses 2 and 3 both read argument 2.
// Kind 4 packs a range into one argument: 0x00100020 accepts 16 to 32. Kind 1 accepts every code.
bool ClausePasses(uint32_t kind, uint32_t j, uint16_t v) {
  switch (kind) {
    case 0x00: return v == Lo(A(j + 1));
    case 0x01: return true;
    case 0x02: return Lo(A(2 * j + 1)) <= v && v <= Lo(A(2 * j + 2));
    case 0x03: return v == ((j % 2 == 0) ? Hi(A(j / 2 + 1)) : Lo(A((j - 1) / 2 + 1)));
    case 0x04: return Hi(A(j + 1)) <= v && v <= Lo(A(j + 1));
    default: return false;
  }
}

// Node k of the shared list, or nullptr when there is no list or k lies outside its block.
const EventListEntry* Node(uint16_t k) {
  const uint32_t list = *characters::g_shared_event_list;
  if (!GuestReadable(list, sizeof(EventList))) return nullptr;
  const EventList& l = core::GuestRef<EventList>(list);
  // The subtraction wraps in 16 bits, so ids may run over the top: base 0xFFF0 and id 0x0005 give
  // index 21. An id just below the base becomes a very large index, which the capacity test turns
  // away.
  const uint32_t index = uint16_t(k - uint16_t(l.base_id));
  if (index >= l.capacity) return nullptr;
  const uint32_t at = l.entries + index * uint32_t(sizeof(EventListEntry));
  return GuestReadable(at, sizeof(EventListEntry)) ? &core::GuestRef<EventListEntry>(at) : nullptr;
}

uint32_t Capacity() {
  const uint32_t list = *characters::g_shared_event_list;
  return GuestReadable(list, sizeof(EventList)) ? uint32_t(core::GuestRef<EventList>(list).capacity) : 0;
}

}  // namespace

uint32_t NativeFilterLinkNodes() {
  const uint32_t object = ActingObject();
  if (!GuestReadable(object, sizeof(objects::GameObject))) return 0;
  const objects::GameObject& o = Object(object);
  if ((o.type & objects::ObjectTypeBits::kAnimation) == 0 || !GuestReadable(o.anim, sizeof(characters::AnimRecord))) {
    return 0;
  }
  const characters::AnimRecord& h = core::GuestRef<characters::AnimRecord>(o.anim);
  if ((h.event_flags & characters::kCharacterQueuedEvents) == 0) return 0;
  const uint32_t w = uint32_t(ThreadIntArg(0));
  const uint32_t kind = w >> 24;
  // Clauses past the ones whose operands the thread has all read missing operands and answer as
  // the first such clause does, so that a clause count of millions costs no more than that.
  const uint32_t clauses = std::min(w & 0x00FFFFFF, 2 * ThreadIntCount() + 2);
  uint16_t k = h.first_queued_event;
  if (k == characters::kNoQueuedEvent) return 0;
  uint32_t i0 = 0, i1 = 0, selected = 0;
  const uint32_t bound = Capacity();
  for (uint32_t walked = 0; walked < bound && k != characters::kEventListLast; ++walked) {
    const EventListEntry* n = Node(k);
    if (n == nullptr) break;
    const uint16_t v = n->first_code;
    bool pass = false;
    for (uint32_t j = 0; j < clauses && !pass; ++j) pass = ClausePasses(kind, j, v);
    if (pass) {
      ++selected;
      auto word = [&](uint32_t value) {
        // The index keeps counting when the list is full; only the store stops. At four words a
        // node, 128 words hold 32 nodes.
        if (i0 < kFilterListWords) ResultListStore(ResultList::kWords, i0, value);
        ++i0;
      };
      word(n->first_code);
      word(n->second_code);
      word(n->payload);
      // The weight is converted to float first and then passed as its bit pattern, since the store
      // takes a word.
      if (i1 < kFilterListFloats) ResultListStore(ResultList::kFloats, i1, std::bit_cast<uint32_t>(float(n->layer_weight)));
      ++i1;
      word(n->layer_id);
    }
    k = n->next;
  }
  return selected > 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeFilterLinkNodes);

}  // namespace tarn::natives
