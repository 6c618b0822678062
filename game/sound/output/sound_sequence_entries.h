// The output layer's entry points of the sequence player: starts of sequence descriptions become
// handles played by one player per owner id, kept on the player list; updates, commands, stops,
// times and pauses reach the player that owns a handle; the voice's two requests reach the player
// that is their user word. Each entry point holds lock B around the player's operations, and
// players left idle are torn down after updates, commands and stops.
#pragma once

#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundNoOwner = 0xFFFFFFFF;

// The list of players (payloads: SoundSequencePlayer).
uint32_t SoundSequencePlayerList();
// At engine start: the list emptied.
void SoundSequencePlayersStart();
// At engine stop: every player stopped, its handles and the player freed.
void SoundSequencePlayersStop();

// A new handle playing the sequence description, or 0 when it cannot be made, has nothing to
// play or lock B cannot be taken. A start joins the player of owner_id when both it and the
// player allow sharing; a, b and c go to the play record's start.
uint32_t SoundSequencePlay(uint32_t description, uint32_t params, uint32_t owner_id, uint32_t shareable, uint32_t a,
                           uint32_t b, uint32_t c);
// 0 once the handle is gone (also for a handle no player owns).
int32_t SoundSequencePlayUpdate(uint32_t handle, uint32_t params, uint32_t c);
// command_arg points to a word; -1 there sends no command. 0 once the handle is gone.
int32_t SoundSequencePlayCommand(uint32_t handle, uint32_t command_arg);
void SoundSequencePlayStop(uint32_t handle);
// The handle's playing time; the no-end sentinel for a handle no player owns.
float SoundSequencePlayTime(uint32_t handle);
void SoundSequencePlayPause(uint32_t handle);
void SoundSequencePlayResume(uint32_t handle);

// The voice's requests, with the player as their user word; a word that names no listed player
// is ignored.
void SoundSequenceVoiceNeedsNext(uint32_t player);
void SoundSequenceVoiceSwitched(uint32_t player);
// The engine's update pass: the stem fades of every player.
void SoundSequencePlayersTick();

}  // namespace tarn::sound
