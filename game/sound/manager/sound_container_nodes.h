// The container node types' routines: the builds that SoundNodeCopyPayload calls, the start
// routines that SoundNodePlay calls and the rows of the node type operation table. A voice is
// the type's instance state (engine heap), which frees itself when its children have ended.
// Arguments a, b, c and d are SoundNodePlay's pass-through words: c the variable block (0 for
// none), d the item record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundVariables = 32;
inline constexpr uint32_t kSoundNoInstance = 0xFFFFFFFF;  // a failed start

// The optional variable block: 32 values that modifiers read, then the game's state bits.
struct SoundVariableBlock {
  be<int32_t> values[kSoundVariables];
  be<uint32_t> state_mask;
};
static_assert(offsetof(SoundVariableBlock, state_mask) == 128 && sizeof(SoundVariableBlock) == 132);

// The scratch record of one entry's modifiers.
struct SoundModifierResult {
  be<uint32_t> level_set;
  be<uint32_t> pitch_set;
  be<uint32_t> pan_set;
  be<int32_t> level;
  be<int32_t> pitch;
  uint8_t pan;
  uint8_t unused[3];
};
static_assert(sizeof(SoundModifierResult) == 24);

// Layer (type 7) and its modifier curves.
uint32_t SoundLayerCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob);
uint32_t SoundLayerStart(uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars, uint32_t items);
void SoundLayerPause(uint32_t state);
void SoundLayerResume(uint32_t state);
int32_t SoundLayerSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items);
void SoundLayerStop(uint32_t state);
float SoundLayerQueryFloat(uint32_t state);
int32_t SoundLayerSixthOp(uint32_t state, uint32_t argument);
int32_t SoundLayerQuery(uint32_t state, uint32_t argument);
// The length of a layer's one child (SoundNodeTypeDispatchB), or the no-end sentinel for a layer
// of another entry count.
float SoundLayerLength(uint32_t node);
void SoundModifierClampInput(const SoundLayerModifier& mod, int32_t* value);
// 1 when every modifier of the entry applied (also for none), 0 at the first that cannot.
uint32_t SoundCurveSetApply(uint32_t ignored, uint32_t entry, uint32_t target, uint32_t vars, uint32_t result);

// Switch (type 3): its payload is a variant-B link (skip word +20).
uint32_t SoundSwitchCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob);
uint32_t SoundSwitchSelect(uint32_t node, uint32_t params);
uint32_t SoundSwitchStart(uint32_t owner, uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars,
                          uint32_t items);
void SoundMgrLinkBStart(uint32_t state);
void SoundSwitchResume(uint32_t state);
int32_t SoundSwitchSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items);
void SoundSwitchStop(uint32_t state);
float SoundSwitchQueryFloat(uint32_t state);
int32_t SoundMgrLinkBRelease(uint32_t state, uint32_t argument);
int32_t SoundSwitchQuery(uint32_t state, uint32_t argument);

// Random (type 4): its payload is a variant-A link (skip word +8).
uint32_t SoundRandomCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob);
uint32_t SoundRandomPick(uint32_t node);
uint32_t SoundRandomStart(uint32_t owner, uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars,
                          uint32_t items);
void SoundMgrLinkAStart(uint32_t state);
void SoundRandomResume(uint32_t state);
int32_t SoundRandomSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items);
void SoundRandomStop(uint32_t state);
float SoundMgrLinkAFloat(uint32_t state);
int32_t SoundMgrLinkARelease(uint32_t state, uint32_t argument);
int32_t SoundRandomQuery(uint32_t state, uint32_t argument);

// Sequence (type 2).
uint32_t SoundSequenceBuild(uint32_t record, uint32_t node, const SoundBlob& blob);
uint32_t SoundSequenceStart(uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t vars, uint32_t items);
void SoundSequenceAdvance(uint32_t state);
void SoundSequencePause(uint32_t state);
void SoundMgrLinkCStop(uint32_t state);
int32_t SoundSequenceSetLevel(uint32_t state, uint32_t params, uint32_t vars, uint32_t items);
void SoundSequenceStop(uint32_t state);
float SoundSequenceQueryFloat(uint32_t state);
int32_t SoundSequenceSixthOp(uint32_t state, uint32_t argument);
int32_t SoundSequenceQuery(uint32_t state, uint32_t argument);
void SoundSequenceListClear();
uint32_t SoundSequenceListCount();
uint32_t SoundListPopBack(uint32_t list);

// Playlist (type 5): handed to the output layer's playlist layer.
uint32_t SoundPlaylistCopyPayload(uint32_t record, uint32_t node, const SoundBlob& blob);
uint32_t SoundPlaylistValidate(uint32_t node);
uint32_t SoundPlaylistStart(uint32_t owner, uint32_t node, uint32_t params, uint32_t a, uint32_t b, uint32_t items);
void SoundPlaylistForwardPause(uint32_t voice);
void SoundPlaylistForwardResume(uint32_t voice);
int32_t SoundPlaylistForwardSetLevel(uint32_t voice, uint32_t params, uint32_t vars, uint32_t items);
void SoundPlaylistForwardStop(uint32_t voice);
float SoundPlaylistForwardFloat(uint32_t voice);
int32_t SoundPlaylistForwardSixthOp(uint32_t voice, uint32_t argument);
int32_t SoundPlaylistForwardQuery(uint32_t voice, uint32_t argument);
void SoundPlaylistUpdate();
void SoundPlaylistListCreate();
void SoundPlaylistListDestroy();
uint32_t SoundPlaylistListAddress();  // 0 when there is none

}  // namespace tarn::sound
