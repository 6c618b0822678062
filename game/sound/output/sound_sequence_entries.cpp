/*
 * Turns handles and voice user words into calls on sequence players. A start builds a sequence,
 * whose address is the handle, and attaches it to a joinable or new player on one shared list.
 * Later calls search that list for the player and pass the operation on. Update, command and stop
 * then sweep out idle players, so a player address found before the sweep must not be used after
 * it.
 */
#include "game/sound/output/sound_sequence_entries.h"

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_player.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundList> g_sound_sequence_players{"sound.sequence_players"};

constexpr uint32_t kReportChannel = 0;

const SoundListNode& NodeAt(uint32_t node) { return GuestRef<SoundListNode>(node); }

// Gives the first player in list order that match accepts, or 0. The next link is read after match
// returns, so match must not unlink the node.
template <typename F>
uint32_t FindPlayer(F&& match) {
  for (uint32_t node = g_sound_sequence_players->head; node != 0; node = NodeAt(node).next) {
    if (match(uint32_t(NodeAt(node).payload))) return NodeAt(node).payload;
  }
  return 0;
}

uint32_t OwnerOf(uint32_t handle) {
  if (handle == 0) return 0;
  return FindPlayer([&](uint32_t player) { return SequencePlayerOwns(player, handle) != 0; });
}

// Compares addresses only and never reads through player, so a word left over from a freed player
// can be tested too.
bool Listed(uint32_t player) {
  return player != 0 && FindPlayer([&](uint32_t p) { return p == player; }) != 0;
}

// A start without an owner id joins nothing and gets its own player. With next_requested 1 and
// state finished a player is passed over and a new one is made; with next_requested 0 a finished
// player can still be joined, and is then started again.
uint32_t Joinable(uint32_t owner_id) {
  if (owner_id == kSoundNoOwner) return 0;
  return FindPlayer([&](uint32_t player) {
    const SoundSequencePlayer& p = GuestRef<SoundSequencePlayer>(player);
    return p.owner_id == owner_id && p.shareable == 1 &&
           !(p.next_requested == 1 && p.state == kSequencePlayerFinished);
  });
}

void FreeHandle(uint32_t seq) {
  SequenceDestroy(seq);
  SoundHeapFree(seq);
}

void RemoveIdlePlayers() {
  uint32_t node = g_sound_sequence_players->head;
  while (node != 0) {
    // Read before the node is unlinked, after which its link can't be relied on.
    const uint32_t next = NodeAt(node).next;
    const uint32_t player = NodeAt(node).payload;
    if (SequencePlayerIsIdle(player) != 0) {
      SoundListUnlink(g_sound_sequence_players.address(), node);
      SequencePlayerTeardown(player);
      SoundHeapFree(player);
    }
    node = next;
  }
}

}  // namespace

uint32_t SoundSequencePlayerList() { return g_sound_sequence_players.address(); }

// Clears the list without walking it, so players still listed would be neither stopped nor freed.
void SoundSequencePlayersStart() {
  const SoundLockBScope held;
  *g_sound_sequence_players = SoundList{};
}

void SoundSequencePlayersStop() {
  const SoundLockBScope held;
  if (!held) return;
  while (g_sound_sequence_players->head != 0) {
    const uint32_t node = g_sound_sequence_players->head;
    const uint32_t player = NodeAt(node).payload;
    SequencePlayerStop(player, 0);
    // Retired handles are stopped one by one from the head, so each stop has to take its handle
    // off that list for the loop to end.
    const SoundSequencePlayer& p = GuestRef<SoundSequencePlayer>(player);
    while (p.retired.head != 0) SequencePlayerStop(player, NodeAt(p.retired.head).payload);
    SoundListUnlink(g_sound_sequence_players.address(), node);
    SequencePlayerTeardown(player);
    SoundHeapFree(player);
  }
}

uint32_t SoundSequencePlay(uint32_t description, uint32_t params, uint32_t owner_id, uint32_t shareable, uint32_t a,
                           uint32_t b, uint32_t c) {
  const SoundLockBScope held;
  if (!held || core::GuestRecordOrNull<SoundSequenceDescription>(description) == nullptr) return 0;
  const uint32_t seq = SoundHeapAlloc(sizeof(SoundSequence));
  if (seq == 0) return 0;
  SequenceInit(seq, description);
  if (SequenceEntryCount(seq) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound sequence {:08X}: nothing to play", description);
    SoundSlotFlagSettle(kReportChannel);
    FreeHandle(seq);
    return 0;
  }
  uint32_t player = shareable != 0 ? Joinable(owner_id) : 0;
  if (player == 0) {
    player = SoundHeapAlloc(sizeof(SoundSequencePlayer));
    if (player == 0) {
      FreeHandle(seq);
      return 0;
    }
    SequencePlayerInit(player, owner_id, shareable);
    if (SoundListAppendB(g_sound_sequence_players.address(), player) == 0) {
      SoundHeapFree(player);
      FreeHandle(seq);
      return 0;
    }
  }
  // Every failure up to here frees seq; from here on it is left to the player.
  SequencePlayerAttach(player, seq, params);
  const int32_t state = SequencePlayerState(player);
  // A joined player that is already running only gets the sequence attached, and a, b and c go
  // unused.
  if (state == kSequencePlayerCreated || state == kSequencePlayerFinished) SequencePlayerStart(player, params, a, b, c);
  return seq;
}

int32_t SoundSequencePlayUpdate(uint32_t handle, uint32_t params, uint32_t c) {
  const SoundLockBScope held;
  const uint32_t player = held ? OwnerOf(handle) : 0;
  if (player == 0) return 0;
  // The result is kept because the sweep may free this very player.
  const int32_t r = SequencePlayerUpdate(player, handle, params, c);
  RemoveIdlePlayers();
  return r;
}

int32_t SoundSequencePlayCommand(uint32_t handle, uint32_t command_arg) {
  const SoundLockBScope held;
  const uint32_t player = held ? OwnerOf(handle) : 0;
  if (player == 0) return 0;
  const int32_t r = SequencePlayerSequenceCommand(player, handle, command_arg);
  RemoveIdlePlayers();
  return r;
}

void SoundSequencePlayStop(uint32_t handle) {
  const SoundLockBScope held;
  const uint32_t player = held ? OwnerOf(handle) : 0;
  if (player == 0) return;
  SequencePlayerStop(player, handle);
  RemoveIdlePlayers();
}

float SoundSequencePlayTime(uint32_t handle) {
  const SoundLockBScope held;
  const uint32_t player = held ? OwnerOf(handle) : 0;
  return player == 0 ? kSequenceTimeNoEnd : SequencePlayerTime(player, handle);
}

void SoundSequencePlayPause(uint32_t handle) {
  const SoundLockBScope held;
  const uint32_t player = held ? OwnerOf(handle) : 0;
  // The handle only selects the player, so other sequences sharing that player are paused with it.
  if (player != 0) SequencePlayerPause(player);
}

void SoundSequencePlayResume(uint32_t handle) {
  const SoundLockBScope held;
  const uint32_t player = held ? OwnerOf(handle) : 0;
  if (player != 0) SequencePlayerResume(player);
}

void SoundSequenceVoiceNeedsNext(uint32_t player) {
  const SoundLockBScope held;
  if (!held || !Listed(player)) return;
  // Set before the player reacts, and read by Joinable. No sweep follows, so a player that goes
  // idle here stays listed until a later update, command or stop.
  GuestRef<SoundSequencePlayer>(player).next_requested = 1;
  SequencePlayerOnNeedNext(player);
}

void SoundSequenceVoiceSwitched(uint32_t player) {
  const SoundLockBScope held;
  if (held && Listed(player)) SequencePlayerOnEntrySwitched(player);
}

void SoundSequencePlayersTick() {
  const SoundLockBScope held;
  if (!held) return;
  // The next link is read after the tick, so SequenceStemsTick must not take its player off the
  // list.
  for (uint32_t node = g_sound_sequence_players->head; node != 0; node = NodeAt(node).next) {
    SequenceStemsTick(NodeAt(node).payload);
  }
}

}  // namespace tarn::sound
