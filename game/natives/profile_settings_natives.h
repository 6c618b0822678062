// The natives of the game's per-user profile data: five script words and an extra word in the
// first 24 bytes of the title's binary profile setting 0x63E83FFF (1000 bytes), written and read
// back whole; and the 32-bit value of any one setting. A read that finds no block delivers 0xFFFF
// in every word. The profile's answers are outside input: a result size past the largest
// one-setting read, a record or data outside the result, or a block shorter than 24 bytes reads
// as no block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr uint32_t kProfileBlockSetting = 0x63E83FFF;
inline constexpr uint32_t kProfileBlockBytes = 1000;
inline constexpr uint32_t kProfileScriptWords = 5;
inline constexpr uint32_t kProfileNoData = 0xFFFF;

struct ProfileBlock {
  orvix::be<uint32_t> script_words[kProfileScriptWords];
  orvix::be<uint32_t> extra_word;  // ProfileExtraWord when written
  uint8_t zero[976];
};
static_assert(offsetof(ProfileBlock, extra_word) == 20 && sizeof(ProfileBlock) == kProfileBlockBytes);

// ProfileExtraWord: written into the block by the write native, replaced on every read.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_profile_extra_word;

// The setting's 32-bit value for this title, or 0.
uint32_t NativeReadProfileSetting(uint32_t user, uint32_t setting_id);
// Pushes the five script words (20 bytes) and sets ProfileExtraWord; 20.
uint32_t NativeReadProfileBlock(uint32_t user);
// Writes the block with ProfileExtraWord; 0 whatever the profile answered.
uint32_t NativeWriteProfileBlock(uint32_t user, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
void NativeSetProfileExtraWord(uint32_t word);
uint32_t NativeGetProfileExtraWord();

}  // namespace tarn::natives
