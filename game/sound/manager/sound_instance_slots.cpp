/*
 * Starts bank nodes into a table of 256 slots and runs the later operations on them. SoundNodePlay
 * takes a slot, adds the node's level to the parameters and lets the start routine of the node's
 * type make the voice, which the slot then keeps beside the node. Each later operation checks the
 * handle with SoundSlotFromHandle, and most then pick the table row by the type of the slot's node
 * and pass it the voice. The set-level and sixth operations also free the slot once their routine
 * answers 0. The table and the shared request pair have no lock of their own.
 */
#include "game/sound/manager/sound_instance_slots.h"

#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_registry.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_stream_records.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundInstanceSlotTable> g_sound_instance_slots{"sound.instance_slots"};

namespace {
bridge::PlacedGuestGlobal<SoundRequestPair> g_sound_no_request{"sound.no_request"};
}  // namespace

// The pair is written anew at each call, so whatever a previous update left in it is not seen by
// the next. The callers share one address, so the result is for immediate use and not for keeping.
uint32_t SoundNoRequestPair() {
  *g_sound_no_request = SoundRequestPair{-1, 0};
  return g_sound_no_request.address();
}

namespace {

using core::GuestRef;

// Containers being started on this thread (the callers hold the engine's lock).
thread_local uint32_t t_container_depth = 0;

// Reads without a check: the node must be non-null and readable, which the callers settle first
// through NodeInMemory, SoundNodeTypeChecked or a null test.
uint32_t NodeWord(uint32_t node, uint32_t n) { return GuestRef<SoundBankNode>(node).word(n); }

// The inverse of the index step in SoundSlotFromHandle: slot 3 lies at the table's address plus 3
// * 32 = 96.
uint32_t SlotAddress(uint32_t i) {
  return g_sound_instance_slots.address() + i * uint32_t(sizeof(SoundInstanceSlot));
}

// Only these two words change. The voice, node and started words keep their old values, so a
// slot's contents count only after SoundSlotFromHandle has accepted its handle.
void Release(SoundInstanceSlot& s) {
  s.free = 1;
  s.live = 0;
}

// These types share kVoiceRow and the manager's voice start, so a voice made for one of them fits
// the routines of the others. SoundSlotSwitchNode relies on that.
bool VoiceBacked(uint32_t type) { return type == 1 || type == 6 || type == 8; }
// The types whose start counts towards the nesting bound. A playlist start is not counted itself.
bool Container(uint32_t type) {
  return type == kSoundNodeTypeSequence || type == kSoundNodeTypeSwitch || type == kSoundNodeTypeRandom ||
         type == kSoundNodeTypeLayer;
}

// The voice-backed types' row: the manager's playback routines. The manager takes the item
// record (d), as its start took it.
int32_t VoiceSetLevel(uint32_t voice, uint32_t params, uint32_t, uint32_t d) {
  return int32_t(SoundMgrVoiceSetLevel(voice, params, d));
}
// The release asks without a request pair (the core and the containers' release asks pass 0): the
// manager then gets the pair {-1, 0}, no parameter block and nothing to deliver, as it reads one.
int32_t VoiceUpdate(uint32_t voice, uint32_t argument) {
  return int32_t(SoundMgrPlaybackUpdateEntry(voice, argument == 0 ? SoundNoRequestPair() : argument));
}
int32_t VoiceQuery(uint32_t voice, uint32_t argument) { return int32_t(SoundMgrVoiceQuery(voice, argument)); }

// The rows are filled by position: pause, resume, set_level, stop, query_float, sixth, query.
// Pause, resume and stop have the same signature, so two of them swapped would still compile.
constexpr SoundNodeTypeRow kVoiceRow{SoundMgrInstancePauseEntry, SoundMgrInstanceResumeEntry, VoiceSetLevel,
                                     SoundMgrVoiceStop,          SoundMgrPlaybackTimeEntry,   VoiceUpdate,
                                     VoiceQuery};
// The place in the row decides the use, not the routine's name: SoundMgrLinkCStop stands in the
// resume place, and the stop is SoundSequenceStop.
constexpr SoundNodeTypeRow kSequenceRow{SoundSequencePause,      SoundMgrLinkCStop,    SoundSequenceSetLevel,
                                        SoundSequenceStop,       SoundSequenceQueryFloat, SoundSequenceSixthOp,
                                        SoundSequenceQuery};
// SoundMgrLinkBStart serves as the pause here and SoundMgrLinkBRelease as the sixth operation.
constexpr SoundNodeTypeRow kSwitchRow{SoundMgrLinkBStart,    SoundSwitchResume,    SoundSwitchSetLevel, SoundSwitchStop,
                                      SoundSwitchQueryFloat, SoundMgrLinkBRelease, SoundSwitchQuery};
// As in the switch row, the LinkA start is the pause and the LinkA release the sixth operation.
constexpr SoundNodeTypeRow kRandomRow{SoundMgrLinkAStart, SoundRandomResume,    SoundRandomSetLevel, SoundRandomStop,
                                      SoundMgrLinkAFloat, SoundMgrLinkARelease, SoundRandomQuery};
constexpr SoundNodeTypeRow kPlaylistRow{SoundPlaylistForwardPause,    SoundPlaylistForwardResume,
                                        SoundPlaylistForwardSetLevel, SoundPlaylistForwardStop,
                                        SoundPlaylistForwardFloat,    SoundPlaylistForwardSixthOp,
                                        SoundPlaylistForwardQuery};
constexpr SoundNodeTypeRow kLayerRow{SoundLayerPause,      SoundLayerResume,  SoundLayerSetLevel, SoundLayerStop,
                                     SoundLayerQueryFloat, SoundLayerSixthOp, SoundLayerQuery};
// Type 9 never gets a slot (its start fails); its row is the voice row, as for no type it is empty.
constexpr const SoundNodeTypeRow* kRows[kSoundNodeTypeCount] = {&kVoiceRow,    &kSequenceRow, &kSwitchRow,
                                                                &kRandomRow,   &kPlaylistRow, &kVoiceRow,
                                                                &kLayerRow,    &kVoiceRow,    nullptr};

// The row of the slot's node, or null (logged) for a node of no type, as a released one is.
const SoundNodeTypeRow* RowOf(const SoundInstanceSlot& s) {
  // The type is read from the node at each operation and is not kept in the slot, so the node must
  // stay in memory while its slot is started. SoundNodeStopInstances clears started for that
  // reason.
  const uint32_t type = SoundNodeType(s.node);
  const SoundNodeTypeRow* row = SoundNodeTypeOps(type);
  if (row == nullptr) ORVIX_LOG_WARN(orvix::log::core(), "sound slot: node {:08X} has type {}", uint32_t(s.node), type);
  return row;
}

// A node word from loaded data may name no node at all: a node is read only where it is memory
// (0, no node, is the callers' to refuse).
bool NodeInMemory(uint32_t node) {
  // Null passes because SoundNodePlayMulti allows a null first node, and SoundNodePlay has its own
  // report for a null one.
  if (node == 0 || natives::GuestReadable(node, sizeof(SoundBankNode))) return true;
  ORVIX_LOG_WARN(orvix::log::core(), "sound node at {:08X} is not in guest memory; it does not play", node);
  return false;
}

// The start routine's voice, kSoundNoVoice for a failed start.
uint32_t StartByType(uint32_t node, uint32_t owner, uint32_t params, uint32_t a, uint32_t b, uint32_t c,
                     uint32_t d) {
  const uint32_t type = NodeWord(node, kSoundNodeTypeWord);
  // The value returned here is later handed to the row of the same type, so the cases must agree
  // with kRows: a type started by one family of routines and listed under another would get a
  // voice that is not its own.
  switch (type) {
    case 1:
    case 6:
    case 8: return SoundMgrVoiceStart(node, params, a, b, d);
    case kSoundNodeTypeSequence: return SoundSequenceStart(node, params, a, b, c, d);
    case kSoundNodeTypeSwitch: return SoundSwitchStart(owner, node, params, a, b, c, d);
    case kSoundNodeTypeRandom: return SoundRandomStart(owner, node, params, a, b, c, d);
    case kSoundNodeTypePlaylist: return SoundPlaylistStart(owner, node, params, a, b, d);
    case kSoundNodeTypeLayer: return SoundLayerStart(node, params, a, b, c, d);
    case 9:
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound node {:08X}: type 9 is not played", NodeWord(node, 1));
      return kSoundNoVoice;
    default:
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound node {:08X}: type {} cannot be played", NodeWord(node, 1), type);
      return kSoundNoVoice;
  }
}

// The start of a container counts towards the depth bound while it runs.
class ContainerDepth {
 public:
  // The depth rises before Exceeded is asked, so 16 nested containers start and the 17th, seeing
  // 17 > 16, is refused. The destructor takes the count back on every return path, the refused one
  // included.
  explicit ContainerDepth(uint32_t type) : counted_(Container(type)) { t_container_depth += counted_; }
  ~ContainerDepth() { t_container_depth -= counted_; }
  // A copy would take the same count back twice and leave the thread's depth too low.
  ContainerDepth(const ContainerDepth&) = delete;
  ContainerDepth& operator=(const ContainerDepth&) = delete;
  bool Exceeded() const { return counted_ && t_container_depth > kSoundContainerDepthLimit; }

 private:
  // 1 or 0, fixed at construction, so that the destructor subtracts exactly what was added.
  uint32_t counted_;
};

}  // namespace

const SoundNodeTypeRow* SoundNodeTypeOps(uint32_t type) {
  // The range test comes first because type 0 would otherwise index kRows at -1 wrapped to a huge
  // number. Type 5 reads kRows[4], the playlist row. Callers must test the result for null.
  return type >= 1 && type <= kSoundNodeTypeCount ? kRows[type - 1] : nullptr;
}

uint32_t SoundNodeType(uint32_t node) { return node == 0 ? 0 : NodeWord(node, kSoundNodeTypeWord); }

uint32_t SoundNodeTypeChecked(uint32_t node) {
  return natives::GuestReadable(node, sizeof(SoundBankNode)) ? NodeWord(node, kSoundNodeTypeWord) : 0;
}

void SoundInstanceSlotsReset() {
  // No voice is stopped here. A table of zeros would read as fully in use, since free 0 means
  // taken, so this has to run before the first SoundSlotAlloc on such a table.
  for (SoundInstanceSlot& s : g_sound_instance_slots->slots) Release(s);
}

uint32_t SoundSlotAlloc() {
  // The lowest free slot wins, so a released slot is soon handed out again under the same address.
  // A caller must therefore drop its handle once the slot is released.
  for (uint32_t i = 0; i < kSoundInstanceSlots; ++i) {
    SoundInstanceSlot& s = g_sound_instance_slots->slots[i];
    if (s.free == 0) continue;
    // Taken before the start routine runs: a container's start may play child nodes, whose own
    // search must pass over this slot.
    s.free = 0;
    s.started = 1;
    s.state = 1;
    s.live = kSoundSlotLive;
    s.voice = kSoundNoVoice;
    return SlotAddress(i);
  }
  SoundSlotFlagSettle(kSoundNoFreeSlotReport);
  return kSoundNoSlot;
}

SoundInstanceSlot* SoundSlotFromHandle(uint32_t handle) {
  const uint32_t base = g_sound_instance_slots.address();
  // The lower bound is tested first, as handle - base would wrap for a smaller handle. The
  // remainder then refuses addresses inside a slot: base + 64 is slot 2, while base + 40 leaves 8
  // and is refused.
  if (handle < base || handle - base >= sizeof(SoundInstanceSlotTable) ||
      (handle - base) % sizeof(SoundInstanceSlot) != 0)
    return nullptr;
  SoundInstanceSlot& s = g_sound_instance_slots->slots[(handle - base) / sizeof(SoundInstanceSlot)];
  return s.free == 0 && s.live == kSoundSlotLive ? &s : nullptr;
}

// Writes through the address without a handle check, so it is for a slot that SoundSlotAlloc has
// just given. Clearing paused matters because a reused slot still holds the mark of its last
// sound.
void SoundSlotStarted(uint32_t slot, uint32_t voice, uint32_t node, uint32_t multi) {
  SoundInstanceSlot& s = GuestRef<SoundInstanceSlot>(slot);
  s.voice = voice;
  s.node = node;
  s.free = 0;
  s.started = 1;
  s.state = 0;
  s.multi = multi;
  s.paused = 0;
}

void SoundSlotRelease(uint32_t slot) {
  // The voice is not asked to stop; SoundSlotStop does both.
  if (SoundInstanceSlot* s = SoundSlotFromHandle(slot)) Release(*s);
}

// Changes the caller's block in place, so a second call with the same block adds the node's level
// a second time.
void SoundLevelAccumulate(uint32_t node, uint32_t params) {
  be<int32_t>& level = GuestRef<SoundPlayParams>(params).level;
  // The addition is unsigned so that it wraps instead of overflowing a signed type. A level of
  // -300 and a node word of 0xFFFFFF38 (-200) give -500, or kSoundLevelFloor if that is higher.
  // There is no upper limit.
  const int32_t sum = int32_t(uint32_t(level) + NodeWord(node, kSoundNodeLevelWord));
  level = sum < kSoundLevelFloor ? kSoundLevelFloor : sum;
}

// Answers the slot's address as the handle, or kSoundNoSlot. The level is added before the start,
// so params keeps the node's level even when the start then fails.
uint32_t SoundNodePlay(uint32_t node, uint32_t owner, uint32_t params, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d) {
  if (!NodeInMemory(node)) return kSoundNoSlot;
  if (node == 0 || NodeWord(node, kSoundNodePayloadWord) == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound node {:08X}: no payload", node == 0 ? 0 : NodeWord(node, 1));
    SoundSlotFlagSettle(kSoundNoPayloadReport);
    return kSoundNoSlot;
  }
  const uint32_t type = NodeWord(node, kSoundNodeTypeWord);
  // Lives until the function returns, so nodes that the start routine plays through here are
  // counted as nested. It comes before the slot is taken, so a refused start uses none.
  const ContainerDepth depth(type);
  if (depth.Exceeded()) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound node {:08X}: containers nested past {} (a cycle?)",
                    NodeWord(node, 1), kSoundContainerDepthLimit);
    return kSoundNoSlot;
  }
  const uint32_t slot = SoundSlotAlloc();
  if (slot == kSoundNoSlot) return kSoundNoSlot;
  SoundLevelAccumulate(node, params);
  const uint32_t voice = StartByType(node, owner, params, a, b, c, d);
  SoundInstanceSlot& s = GuestRef<SoundInstanceSlot>(slot);
  // The slot was already marked in use, so a failed start must give it back or the table would
  // slowly fill.
  if (voice == kSoundNoVoice) {
    Release(s);
    return kSoundNoSlot;
  }
  // Reached only by a start that succeeded, so a failed one registers no stream play.
  if (type == 1) SoundStreamRegisterPlay(node, params);
  SoundSlotStarted(slot, voice, node, 0);
  return slot;
}

uint32_t SoundNodePlayMulti(uint32_t first, uint32_t node, uint32_t second, uint32_t params, uint32_t a,
                            uint32_t b, uint32_t c, uint32_t d) {
  for (const uint32_t n : {first, node, second}) {
    if (!NodeInMemory(n)) return kSoundNoSlot;
  }
  // Only node and second are required to have a payload; first may be null and then adds no level.
  for (const uint32_t n : {node, second}) {
    if (n == 0 || NodeWord(n, kSoundNodePayloadWord) == 0) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound node {:08X}: no payload", n == 0 ? 0 : NodeWord(n, 1));
      return kSoundNoSlot;
    }
  }
  const uint32_t slot = SoundSlotAlloc();
  if (slot == kSoundNoSlot) return kSoundNoSlot;
  SoundInstanceSlot& s = GuestRef<SoundInstanceSlot>(slot);
  // The slot's operations dispatch on node's type, while the voice comes from the manager's pair
  // start, so node must be of a type whose row is the manager's own.
  if (!VoiceBacked(NodeWord(node, kSoundNodeTypeWord))) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound node {:08X}: not a voice for a multi-part start", NodeWord(node, 1));
    Release(s);
    return kSoundNoSlot;
  }
  if (first != 0) SoundLevelAccumulate(first, params);
  SoundLevelAccumulate(node, params);
  const uint32_t voice = SoundMgrVoiceStartPair(first, node, second, params, a, b, c, d);
  if (voice == kSoundStartFailed) {
    Release(s);
    return kSoundNoSlot;
  }
  // The multi mark makes SoundNodeStopInstances pass over this slot.
  SoundSlotStarted(slot, voice, node, 1);
  return slot;
}

void SoundSlotPause(uint32_t slot) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr || s->started == 0) return;
  // The mark is only recorded: a second pause is not filtered out and reaches the type's routine
  // again.
  s->paused = 1;
  if (const SoundNodeTypeRow* row = RowOf(*s)) row->pause(s->voice);
}

void SoundSlotResume(uint32_t slot) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr || s->started == 0) return;
  s->paused = 0;
  if (const SoundNodeTypeRow* row = RowOf(*s)) row->resume(s->voice);
}

// A non-zero answer keeps the slot; 0 means it was freed or was no live slot. A slot that is not
// started, or whose node has no row, is freed without asking a routine. The node's level is added
// to params at each call, so the caller must pass a level that does not yet include it.
int32_t SoundSlotSetLevel(uint32_t slot, uint32_t params, uint32_t c, uint32_t d) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr) return 0;
  if (s->started != 0) {
    if (const SoundNodeTypeRow* row = RowOf(*s)) {
      SoundLevelAccumulate(s->node, params);
      const int32_t r = row->set_level(s->voice, params, c, d);
      if (r != 0) return r;
    }
  }
  Release(*s);
  return 0;
}

void SoundSlotStop(uint32_t slot) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr) return;
  // A slot that is not started is only freed: its node may be gone, and RowOf would read it.
  if (s->started != 0) {
    if (const SoundNodeTypeRow* row = RowOf(*s)) row->stop(s->voice);
  }
  Release(*s);
}

// To be called while the node is still readable, since the stop looks up its type. The slots keep
// their handles: freeing them here would let SoundSlotAlloc give them to other sounds while their
// holders still use the address.
void SoundNodeStopInstances(uint32_t node) {
  if (node == 0) return;
  for (uint32_t i = 0; i < kSoundInstanceSlots; ++i) {
    SoundInstanceSlot& s = g_sound_instance_slots->slots[i];
    if (s.free != 0 || s.live != kSoundSlotLive || s.node != node || s.started == 0 || s.multi != 0) continue;
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound slot {}: stopped, its node goes", i);
    if (const SoundNodeTypeRow* row = RowOf(s)) row->stop(s.voice);
    s.started = 0;
  }
  // Runs even when no slot matched, as registry entries may exist under this node's address
  // without a started slot.
  SoundTrackReleaseOwner(SoundInstanceRegistryGet(), node);
}

float SoundSlotQueryFloat(uint32_t slot) {
  const SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr || s->started == 0) return kSoundUnsetMarker;
  const SoundNodeTypeRow* row = RowOf(*s);
  // The unset marker stands for a dead slot, a stopped one and a node without a row alike, so the
  // caller cannot tell them apart.
  return row == nullptr ? kSoundUnsetMarker : row->query_float(s->voice);
}

int32_t SoundSlotQuery(uint32_t slot, uint32_t argument) {
  const SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  // A stopped slot's node may already be gone with its bank.
  if (s == nullptr || s->started == 0) return 0;
  const SoundNodeTypeRow* row = RowOf(*s);
  return row == nullptr ? 0 : row->query(s->voice, argument);
}

// The call that finally frees a slot. After SoundNodeStopInstances started is 0, so the node is
// not touched and the slot is released at once; otherwise it is freed when the routine answers 0.
int32_t SoundSlotSixthOp(uint32_t slot, uint32_t argument) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr) return 0;
  if (s->started != 0) {
    if (const SoundNodeTypeRow* row = RowOf(*s)) {
      const int32_t r = row->sixth(s->voice, argument);
      if (r != 0) return r;
    }
  }
  Release(*s);
  return 0;
}

// Like the other direct operations it never reads the node's type, so the caller must know that
// the slot is voice-backed: a container's voice would go to the wrong routine.
void SoundSlotPauseDirect(uint32_t slot) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr || s->started == 0) return;
  s->paused = 1;
  SoundMgrInstancePauseEntry(s->voice);
}

void SoundSlotResumeDirect(uint32_t slot) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr || s->started == 0) return;
  s->paused = 0;
  SoundMgrInstanceResumeEntry(s->voice);
}

void SoundSlotStopDirect(uint32_t slot) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr) return;
  if (s->started != 0) SoundMgrVoiceStop(s->voice);
  Release(*s);
}

int32_t SoundSlotQueryDirect(uint32_t slot, uint32_t argument) {
  const SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  return s == nullptr || s->started == 0 ? 0 : VoiceQuery(s->voice, argument);
}

// Here c is the item record, which the table's form takes as d, so it is passed in the last place
// and the unused one gets 0.
int32_t SoundSlotSetLevelDirect(uint32_t slot, uint32_t params, uint32_t c) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr) return 0;
  if (s->started != 0) {
    SoundLevelAccumulate(s->node, params);
    if (const int32_t r = VoiceSetLevel(s->voice, params, 0, c); r != 0) return r;
  }
  Release(*s);
  return 0;
}

int32_t SoundSlotSwitchNode(uint32_t slot, uint32_t node) {
  SoundInstanceSlot* s = SoundSlotFromHandle(slot);
  if (s == nullptr) return 0;
  // Both sides are tested because the voice stays the same while the type that selects its row
  // changes. The new node comes from outside and needs the readable check; the slot's own was
  // checked at its start.
  if (!VoiceBacked(SoundNodeType(s->node)) || !VoiceBacked(SoundNodeTypeChecked(node))) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound slot: node {:08X} cannot take node {:08X}", uint32_t(s->node), node);
    return 0;
  }
  int32_t result = 0;
  // A node without a payload is not shown to the manager, yet the slot still takes it below. An
  // answer of 0 therefore does not prove that the slot kept its old node.
  if (NodeWord(node, kSoundNodePayloadWord) != 0) {
    result = int32_t(SoundMgrVoiceSwitchNode(s->voice, node));
  } else {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound node {:08X}: no payload to switch to", NodeWord(node, 1));
  }
  // From here SoundNodeStopInstances finds the slot under the new node and no longer under the old
  // one.
  s->node = node;
  return result;
}

}  // namespace tarn::sound
