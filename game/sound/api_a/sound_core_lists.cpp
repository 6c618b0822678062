/*
 * Manages two lists of heap nodes, one for the core listener and one for clients, and converts
 * parameters, descriptions and levels for the core. Append and UnlinkAndFree keep a list's ends,
 * links and count in step, and FreeAll empties a list node by node. A counter beside each list
 * steers creation: the listener's admits one node, the client's tells when the list header is to
 * be reset.
 */
#include "game/sound/api_a/sound_core_lists.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// More nodes than the engine ever makes: a list that goes on is broken and is cut there.
constexpr uint32_t kListWalkLimit = 1u << 16;

SoundCoreListNode& Node(uint32_t node) { return GuestRef<SoundCoreListNode>(node); }

void Append(uint32_t list, uint32_t node) {
  SoundCoreList& l = GuestRef<SoundCoreList>(list);
  SoundCoreListNode& n = Node(node);
  n.list = list;
  n.previous = l.last;
  n.next = 0;
  if (l.last != 0) {
    Node(l.last).next = node;
  } else {
    l.first = node;
  }
  l.last = node;
  l.count = l.count + 1;
}

// Unlinks the node from the list its +12 names, clears its links and frees it.
void UnlinkAndFree(uint32_t node) {
  SoundCoreListNode& n = Node(node);
  SoundCoreList& l = GuestRef<SoundCoreList>(n.list);
  if (n.previous != 0) Node(n.previous).next = n.next;
  if (n.next != 0) Node(n.next).previous = n.previous;
  // The ends move only when the node stood there; a sole node matches both and leaves first and
  // last at 0.
  if (l.first == node) l.first = n.next;
  if (l.last == node) l.last = n.previous;
  l.count = l.count - 1;
  n.next = 0;
  n.previous = 0;
  n.list = 0;
  SoundHeapFree(node);
}

// Frees every node from the first, reading each next link first; release runs on each payload.
template <typename Release>
void FreeAll(uint32_t list, Release release) {
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundCoreList>(list).first; node != 0; ++walked) {
    if (walked >= kListWalkLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound core list {:08X} passes {} nodes; the rest is left", list,
                      kListWalkLimit);
      return;
    }
    const uint32_t next = Node(node).next;
    // The payload address lives in the node, so it has to be released before the node is freed.
    release(uint32_t(Node(node).payload));
    UnlinkAndFree(node);
    node = next;
  }
}

}  // namespace

uint32_t SoundCoreListenerCreate() {
  SoundLockAScope lock;
  if (!lock) return kSoundNoCoreListener;
  be<int32_t>& counter = *g_sound_core_listener_counter;
  if (counter == 1) {
    // The counter stays: lowering it would let a second core listener be made.
    SoundSlotFlagSettle(kSoundTextReport);
    return kSoundNoCoreListener;
  }
  const uint32_t node = SoundHeapAlloc(sizeof(SoundCoreListNode));
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound core: no room for the core listener");
    return kSoundNoCoreListener;
  }
  // Raised only once the node exists, so creation can be tried again after a failed allocation.
  counter = counter + 1;
  Append(g_sound_core_listener_list.address(), node);
  Node(node).payload = SoundListenerObjectCreate(0);
  return node;
}

// Setting the counter back to 0 lets SoundCoreListenerCreate succeed again.
void SoundCoreListenerDestroyAll() {
  SoundLockAScope lock;
  if (!lock) return;
  *g_sound_core_listener_counter = 0;
  FreeAll(g_sound_core_listener_list.address(), [](uint32_t payload) { SoundListenerObjectRelease(payload); });
}

void SoundCoreSetListenerQueries(uint32_t queries) {
  SoundLockAScope lock;
  if (!lock) return;
  // SoundCoreListenerQuery later invokes these slots and skips one that is 0.
  SoundMemCopy(g_sound_listener_queries.address(), queries, sizeof(be<uint32_t>) * kSoundListenerQueryCount);
}

uint32_t SoundClientNodeCreate() {
  SoundLockAScope lock;
  if (!lock) return 0;
  // The first client node clears the list header, so whatever it held before is forgotten, not
  // freed.
  if (*g_sound_client_node_counter == 0) *g_sound_client_node_list = SoundCoreList{0, 0, 0};
  const uint32_t node = SoundHeapAlloc(sizeof(SoundCoreListNode));
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound core: no room for a client node");
    return 0;
  }
  // Sets the payload to 0 as well, since Append writes only the links and the list.
  SoundMemFill(node, 0, sizeof(SoundCoreListNode));
  Append(g_sound_client_node_list.address(), node);
  *g_sound_client_node_counter = *g_sound_client_node_counter + 1;
  return node;
}

void SoundClientNodesFree() {
  FreeAll(g_sound_client_node_list.address(), [](uint32_t) {});
  *g_sound_client_node_counter = 0;
}

void SoundDefaultParamsSet(uint32_t quad) {
  // One block holds the record and, right behind it, the error word for the validation. If it
  // cannot be had, the defaults stay as they were and nothing is logged.
  const uint32_t scratch = SoundHeapAlloc(sizeof(SoundParamRecord) + sizeof(be<uint32_t>));
  if (scratch == 0) return;
  const uint32_t error = scratch + uint32_t(sizeof(SoundParamRecord));
  if (quad == 0 || SoundParamQuadValidate(quad, error) == 0) {
    SoundSlotFlagSettle(kSoundTextReport);
    SoundHeapFree(scratch);
    return;
  }
  const SoundParamQuad& q = GuestRef<SoundParamQuad>(quad);
  SoundParamRecord& r = GuestRef<SoundParamRecord>(scratch);
  const float rest[3] = {q.b, q.c, q.d};
  r.words[0] = SoundFixedFromFloat(q.a);
  // In the last three values the unset marker becomes -1: {a, marker, c, d} gives {fixed a, -1,
  // fixed c, fixed d}. The first value is converted without that test.
  for (uint32_t i = 0; i < 3; ++i) r.words[i + 1] = rest[i] == kSoundUnsetMarker ? -1 : SoundFixedFromFloat(rest[i]);
  SoundDefaultParamsApply(scratch);
  SoundHeapFree(scratch);
}

void SoundObjectDescriptionFill(uint32_t destination, uint32_t source) {
  SoundMemCopy(destination, source, sizeof(SoundObjectDescription));
  SoundObjectDescription& d = GuestRef<SoundObjectDescription>(destination);
  const SoundObjectDescription& defaults = *g_sound_default_description;
  // Only zero callbacks in the copy are filled, so the source's own take precedence and the source
  // itself is not changed.
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) {
    // The callbacks at +4 and +28 have no default: missing, they stay missing.
    if (i == 1 || i == 7) continue;
    if (d.callbacks[i] == 0) d.callbacks[i] = defaults.callbacks[i];
  }
}

float SoundLevelToFloat(uint32_t level) {
  // A null address counts as level zero and is not read.
  if (level == 0) return kSoundZero;
  return float(int32_t(GuestRef<be<int32_t>>(level))) * kSoundReverseFactor;
}

float SoundCurveLevel(float position, uint32_t curve) {
  // The curve is looked up in fixed point: the position is converted on the way in, and the
  // integer found is scaled back to a float.
  const int32_t x = SoundFixedFromFloat(position);
  return float(SoundCurveLookup(x, curve)) * kSoundReverseFactor;
}

}  // namespace tarn::sound
