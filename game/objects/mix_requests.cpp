/*
 * Keeps a list of full and partial requests and turns the sound manager's two mix targets when the
 * kinds present in it change. A full request asks for both targets at the request level, a partial
 * one for the first alone. Push, removal and change of kind tally the list before altering it,
 * then test that tally against 0 to decide whether a target must turn. The state word follows the
 * turns: a set bit means its target was last sent to rest.
 */
#include "game/objects/mix_requests.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/sound_engine_api.h"
#include "game/sound/sound_front_end.h"

namespace tarn::objects {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_mix_request_manager{"objects.mix_request_manager"};

namespace {

// The numeric value is the target's index among the manager's mix_targets words, so Turn can
// compute an address from it.
enum class Target : uint32_t { kFirst = 0, kSecond = 1 };

struct Counts {
  uint32_t full = 0;
  uint32_t partial = 0;
};

MixRequestManager* Manager() {
  const uint32_t m = *g_mix_request_manager;
  return m != 0 ? &GuestRef<MixRequestManager>(m) : nullptr;
}

// Does no bounds check: callers stay below RequestCount, except that MixRequestRemove reads the
// item just past the count it has lowered.
MixRequest& RequestAt(const MixRequestManager& m, uint32_t i) {
  return GuestRef<MixRequest>(m.requests.data + uint32_t(sizeof(MixRequest)) * i);
}

// The smaller of count and capacity, so a walk stays inside the array even when the two disagree:
// count 5 with capacity 4 gives 4.
uint32_t RequestCount(const MixRequestManager& m) {
  return m.requests.count < m.requests.capacity ? uint32_t(m.requests.count) : uint32_t(m.requests.capacity);
}

Counts CountRequests(const MixRequestManager& m) {
  Counts c;
  for (uint32_t i = 0; i < RequestCount(m); ++i) ++((RequestAt(m, i).flags & kMixRequestPartial) ? c.partial : c.full);
  return c;
}

// Turns one target; without a sound manager there is no target to turn.
void Turn(Target t, float level) {
  const uint32_t manager = *sound::g_sound_manager;
  if (manager == 0) return;
  // mix_targets holds 4-byte words, so kSecond lies 4 bytes after kFirst. The ramp is given the
  // address of the word, not its content.
  const uint32_t slot = manager + uint32_t(offsetof(sound::SoundManager, mix_targets)) + 4 * uint32_t(t);
  sound::SoundObjectRampAt(slot, level, kSoundRampTimeConstant, 0);
}

void ToRequestLevel(MixRequestManager& m, Target t, uint32_t rest_bit) {
  // The rest bit changes even when Turn finds no sound manager, so state records the level asked
  // for, not one that was reached.
  m.state = m.state & ~rest_bit;
  Turn(t, m.request_level);
}

void ToRest(MixRequestManager& m, Target t, uint32_t rest_bit) {
  m.state = m.state | rest_bit;
  Turn(t, kMixRestLevel);
}

// Hands out the present counter value and steps it. Requests and entries both draw from here, so
// an id given to one is not given to the other until the 32-bit counter wraps.
uint32_t NextId(MixRequestManager& m) {
  const uint32_t id = m.next_id;
  m.next_id = id + 1;
  return id;
}

void FreeList(core::ShortArray& list) {
  if (list.data != 0) core::HeapFreeLocked(list.data);
  list.data = 0;
  list.count = 0;
  list.capacity = 0;
}

// Writes all three words of the new item, because the flags word decides how CountRequests classes
// it later.
bool PushItem(uint32_t array, uint32_t value, uint32_t id, uint32_t flags) {
  const uint32_t at = core::ShortArrayAppend(array, uint32_t(sizeof(MixRequest)));
  if (at == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ShortArrayPush12: the list {:#x} cannot take another item", array);
    return false;
  }
  GuestRef<MixRequest>(at) = {value, id, flags};
  return true;
}

}  // namespace

uint32_t MixRequestPush(uint32_t, uint32_t value, uint8_t partial) {
  MixRequestManager* m = Manager();
  if (m == nullptr) return 0;
  const uint32_t id = NextId(*m);
  // Tallied before the append so that the new request is not in it: before.full == 0 then means
  // that this is the first full one.
  const Counts before = CountRequests(*m);
  const uint32_t list = *g_mix_request_manager + uint32_t(offsetof(MixRequestManager, requests));
  PushItem(list, value, id, partial != 0 ? kMixRequestPartial : 0);
  // The first full request turns both targets even if partial ones are already listed, since those
  // left the second at rest. With 0 full and 2 partial listed, a full push brings the second
  // target up too.
  if (partial == 0 && before.full == 0) {
    ToRequestLevel(*m, Target::kFirst, kMixFirstAtRest);
    // A partial request turns targets only when the list was empty. With a full one listed, both
    // are already at the request level and stay there.
    ToRequestLevel(*m, Target::kSecond, kMixSecondAtRest);
  } else if (partial != 0 && before.full == 0 && before.partial == 0) {
    ToRequestLevel(*m, Target::kFirst, kMixFirstAtRest);
    ToRest(*m, Target::kSecond, kMixSecondAtRest);
  }
  return id;
}
TARN_GUEST_FUNCTION(MixRequestPush);

void MixRequestRemove(uint32_t, uint32_t id) {
  MixRequestManager* m = Manager();
  if (m == nullptr) return;
  Counts c = CountRequests(*m);
  for (uint32_t i = 0; i < RequestCount(*m); ++i) {
    MixRequest& r = RequestAt(*m, i);
    if (r.id != id) continue;
    if ((r.flags & kMixRequestPartial) == 0) {
      // With 1 full and 2 partial listed, removing the full one sends only the second target to
      // rest; the partial ones still need the first.
      if (--c.full == 0) ToRest(*m, Target::kSecond, kMixSecondAtRest);
    } else if (--c.partial == 0 && c.full == 0) {
      ToRest(*m, Target::kFirst, kMixFirstAtRest);
    }
    // Removal fills the gap with the last item, so list order is not kept: taking index 1 out of 4
    // lowers the count to 3 and copies item 3 into place 1.
    const uint16_t last = uint16_t(m->requests.count - 1);
    m->requests.count = last;
    r = RequestAt(*m, last);
  }
}
TARN_GUEST_FUNCTION(MixRequestRemove);

void MixRequestSetPartial(uint32_t, uint32_t id, uint32_t partial) {
  MixRequestManager* m = Manager();
  if (m == nullptr) return;
  uint32_t full = CountRequests(*m).full;
  for (uint32_t i = 0; i < RequestCount(*m); ++i) {
    MixRequest& r = RequestAt(*m, i);
    if (r.id != id) continue;
    const bool is_partial = (r.flags & kMixRequestPartial) != 0;
    // A request already of the wanted kind changes nothing, so repeating a call neither alters the
    // tally nor restarts a ramp.
    if ((partial != 0) == is_partial) return;
    if (partial == 0) {
      r.flags = r.flags & ~kMixRequestPartial;
      if (full == 0) {
        ToRequestLevel(*m, Target::kFirst, kMixFirstAtRest);
        ToRequestLevel(*m, Target::kSecond, kMixSecondAtRest);
      }
    } else {
      r.flags = r.flags | kMixRequestPartial;
      // The tally still includes this request, so it is lowered first: 1 becomes 0 and the second
      // target rests, while 2 becomes 1 and it stays up.
      if (--full == 0) ToRest(*m, Target::kSecond, kMixSecondAtRest);
    }
  }
}
TARN_GUEST_FUNCTION(MixRequestSetPartial);

uint32_t MixEntryAdd(uint32_t, uint32_t value) {
  MixRequestManager* m = Manager();
  if (m == nullptr) return 0;
  const uint32_t id = NextId(*m);
  const uint32_t list = *g_mix_request_manager + uint32_t(offsetof(MixRequestManager, entries));
  const uint32_t at = core::ShortArrayAppend(list, uint32_t(sizeof(MixRequest)));
  if (at == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MixEntryAdd: the entry list cannot take another item");
    return id;
  }
  // Only value and id are written; the flags word keeps whatever the array's storage held, so it
  // must not be read for entries.
  GuestRef<MixRequest>(at).value = value;
  GuestRef<MixRequest>(at).id = id;
  return id;
}
TARN_GUEST_FUNCTION(MixEntryAdd);

bool ShortArrayPush12(uint32_t array, uint32_t item) {
  // Copied out before the append, which may grow the array, so an item lying inside that same
  // array is still read intact.
  const MixRequest copy = GuestRef<MixRequest>(item);
  return PushItem(array, copy.value, copy.id, copy.flags);
}
TARN_GUEST_FUNCTION(ShortArrayPush12);

void GcRelocateItem12Array(uint32_t array) {
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  // The data address is relocated first and the walk uses the result. The limit test after it also
  // ends the step for an array without data.
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  const uint32_t n = a.count < a.capacity ? uint32_t(a.count) : uint32_t(a.capacity);
  for (uint32_t i = 0; i < n; ++i) core::GcRelocateField(GuestRef<MixRequest>(data + uint32_t(sizeof(MixRequest)) * i).value);
}
TARN_GUEST_FUNCTION(GcRelocateItem12Array);

void MixRequestManagerDestroy() {
  MixRequestManager* m = Manager();
  if (m == nullptr) return;
  if (m->handle_b != 0) sound::SoundEngineObjectFree(m->handle_b);
  if (m->handle_a == 0) return;
  sound::SoundEngineObjectFree(m->handle_a);
  // What the freed object left in the positional layer goes with its next update.
  sound::SoundPositionalUpdate();
  m->next_id = 1;
  FreeList(m->requests);
  FreeList(m->entries);
  core::HeapFreeLocked(*g_mix_request_manager);
  *g_mix_request_manager = 0;
}
TARN_GUEST_FUNCTION(MixRequestManagerDestroy);

}  // namespace tarn::objects
