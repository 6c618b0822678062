// The playlist node (type 5): its build and validation here, its playing in the output layer's
// playlist layer, to which every type-5 operation is handed with the playlist list.
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_types_2_5.h"
#include "game/sound/output/sound_playlist_layer.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Holds the list's guest address, or 0 after the destroy and when its allocation failed; the
// functions below test it before calling the layer.
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_playlist_list{"sound.playlist_list"};

SoundPlaylistNode& Node(uint32_t node) { return GuestRef<SoundPlaylistNode>(node); }
SoundPlaylistEntry& Entry(const SoundPlaylistNode& n, uint32_t i) {
  return GuestRef<SoundPlaylistEntry>(n.table + i * uint32_t(sizeof(SoundPlaylistEntry)));
}
uint32_t List() { return *g_sound_playlist_list; }

bool VoiceBacked(uint32_t type) { return type == 1 || type == 6 || type == 8; }

}  // namespace

// Fills the node from a stored record and returns the validator's verdict, so a 0 can come back
// after the node has been written. Both the table and the extra word are range-checked before the
// first write.
uint32_t SoundPlaylistCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundMgrStoredType5& r = GuestRef<SoundMgrStoredType5>(record);
  const uint32_t table = SoundContainerTable(blob, r.table, r.count, sizeof(SoundPlaylistEntry), r.id);
  if (table == 0 && r.count != 0) return 0;
  const bool extra = r.extra != -1;
  // An extra of -1 means none; any other value is the blob offset of one 4-byte word that holds a
  // node reference.
  if (extra && SoundContainerTable(blob, uint32_t(int32_t(r.extra)), 1, 4, r.id) == 0) return 0;
  // The definition's words first: they end where the playlist's table words begin.
  SoundMgrType5Convert(record, node);
  SoundPlaylistNode& n = Node(node);
  n.table = table;
  n.count = r.count;
  // The resolved nodes overwrite the references in the table itself, which the node goes on using,
  // so that memory has to outlive the node.
  for (uint32_t i = 0; i < r.count; ++i) Entry(n, i).node = SoundNodeRefResolve(Entry(n, i).node);
  n.extra = 0;
  if (extra) {
    n.extra = blob.base + uint32_t(int32_t(r.extra));
    be<uint32_t>& word = GuestRef<be<uint32_t>>(n.extra);
    word = SoundNodeRefResolve(word);
  }
  return SoundPlaylistValidate(node);
}

uint32_t SoundPlaylistValidate(uint32_t node) {
  const SoundPlaylistNode& n = Node(node);
  if (n.count == 0) {
    SoundSlotFlagSettle(kSoundBadNodeReport);
    return 0;
  }
  if (n.def.start_index >= n.count) return 0;
  // Loop marks must pair up without nesting. Start then end counts 1, 0 and passes, as does one
  // entry with both marks; a second start reaches 2 and an end without a start reaches -1, and
  // both are refused.
  int32_t depth = 0;
  for (uint32_t i = 0; i < n.count; ++i) {
    const SoundPlaylistEntry& e = Entry(n, i);
    // An entry without a node or payload is passed over, loop marks included, before its type is
    // read; SoundPlaylistStart refuses to play while one remains.
    if (e.node == 0 || GuestRef<SoundBankNode>(e.node).word(kSoundNodePayloadWord) == 0) continue;
    if (!VoiceBacked(SoundNodeType(e.node))) {
      SoundSlotFlagSettle(kSoundBadNodeReport);
      return 0;
    }
    if (e.loop_start != 0 && ++depth > 1) return 0;
    if (e.loop_end != 0 && --depth < 0) return 0;
  }
  return depth == 0 ? 1 : 0;
}

uint32_t SoundPlaylistStart(uint32_t owner, uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t) {
  const SoundPlaylistNode& n = Node(node);
  // All entries are checked before the layer is called, so a single unloaded one refuses the start
  // with nothing yet begun.
  for (uint32_t i = 0; i < n.count; ++i) {
    const uint32_t entry = Entry(n, i).node;
    if (entry == 0 || GuestRef<SoundBankNode>(entry).word(kSoundNodePayloadWord) == 0) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound playlist {:08X}: entry {} is not loaded", uint32_t(n.def.h.id), i);
      SoundSlotFlagSettle(kSoundNoPayloadReport);
      return kSoundNoInstance;
    }
  }
  if (List() == 0) return kSoundNoInstance;
  return SoundPlaylistLayerStart(List(), owner, node, params, a, b);
}

// Without a list this and the other void forwards do nothing, the integer ones return 0 and the
// float one returns the unset marker.
void SoundPlaylistForwardPause(uint32_t voice) {
  if (List() != 0) SoundPlaylistLayerPause(List(), voice);
}

void SoundPlaylistForwardResume(uint32_t voice) {
  if (List() != 0) SoundPlaylistLayerResume(List(), voice);
}

int32_t SoundPlaylistForwardSetLevel(uint32_t voice, uint32_t params, uint32_t vars, uint32_t items) {
  return List() != 0 ? SoundPlaylistLayerSetLevel(List(), voice, params, vars, items) : 0;
}

void SoundPlaylistForwardStop(uint32_t voice) {
  if (List() != 0) SoundPlaylistLayerStop(List(), voice);
}

float SoundPlaylistForwardFloat(uint32_t voice) {
  return List() != 0 ? SoundPlaylistLayerFloat(List(), voice) : kSoundUnsetMarker;
}

int32_t SoundPlaylistForwardSixthOp(uint32_t voice, uint32_t argument) {
  return List() != 0 ? SoundPlaylistLayerSixthOp(List(), voice, argument) : 0;
}

int32_t SoundPlaylistForwardQuery(uint32_t voice, uint32_t argument) {
  return List() != 0 ? SoundPlaylistLayerQuery(List(), voice, argument) : 0;
}

void SoundPlaylistUpdate() {
  if (List() != 0) SoundPlaylistLayerUpdate(List());
}

void SoundPlaylistListCreate() {
  const uint32_t list = SoundHeapAlloc(sizeof(SoundList));
  // After a failed allocation the word stays 0 and starts are refused; the two callbacks are
  // handed over either way.
  if (list != 0) SoundPlaylistListConstruct(list);
  *g_sound_playlist_list = list;
  SoundMgrForwardCallbackA(TARN_GUEST_ADDRESS(SoundPlaylistLayerCallbackA));
  SoundMgrForwardCallbackB(TARN_GUEST_ADDRESS(SoundPlaylistLayerCallbackB));
}

void SoundPlaylistListDestroy() {
  if (List() != 0) {
    // The contents go before the list's own memory, and the word is cleared last because both
    // calls read it.
    SoundPlaylistListRelease(List());
    SoundHeapFree(List());
  }
  *g_sound_playlist_list = 0;
}

uint32_t SoundPlaylistListAddress() { return List(); }

}  // namespace tarn::sound
