// The per-tick playback pass of one character: whether its pose is evaluated this tick, with what
// step, and the seven stages over its playback record and the half's work record (link weights,
// node weights, durations, phases, root motion, sample gathering, pose evaluation).
#pragma once

#include <cstdint>

namespace tarn::characters {

// AnimRecord::state_flags as the pass reads and writes them.
inline constexpr uint8_t kAnimPlayBackwards = 0x01;
inline constexpr uint8_t kAnimEveryTick = 0x30;  // either bit: not throttled
inline constexpr uint8_t kAnimEvaluated = 0x40;  // written by the pass
inline constexpr uint8_t kAnimOnlyWhenEvaluated = 0x80;

// The type word bit of characters that are always evaluated.
inline constexpr uint32_t kTypeAlwaysEvaluated = 0x10000000;

// Evaluates the character of anim_record for this tick with the half's work record and output
// record (the half's EventList). list_element and flag are the caller's and not read.
void AnimPassCharacter(uint32_t anim_record, uint32_t list_element, uint32_t work, uint32_t character,
                       uint32_t flag, uint32_t output, float step);
// Fills the work record for the playback record and runs the stages; nothing for a record without
// an entry. unused and eval_record are the caller's and not read (the work record's own pose
// evaluation record is used).
void AnimPassStages(uint32_t playback_record, uint32_t work, uint32_t unused, uint32_t eval_record, float step);

}  // namespace tarn::characters
