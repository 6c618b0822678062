// The decoding stage of block-ADPCM streams: 8 skipped bytes, a 48-byte header, then groups of a
// snapshot of every channel's decoder state followed by a fixed number of code blocks. The
// snapshots let a seek start decoding at a group; blocks are decoded on demand into packed 16-bit
// samples and the frames left over wait for the next Read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/voices/sound_block_adpcm_decoders.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundAdpcmHeaderTag = 8;
inline constexpr uint32_t kSoundAdpcmSkippedBytes = 8;
inline constexpr uint32_t kSoundAdpcmPendingBytes = 104;  // the snapshots of two channels
inline constexpr uint32_t kSoundAdpcmMaxChannels = 6;
// Codes of one block at most: keeps every buffer size of the stage inside 32 bits.
inline constexpr uint32_t kSoundAdpcmMaxCodesPerBlock = 1u << 24;

// The stream header (twelve big-endian words).
struct SoundAdpcmHeader {
  be<uint32_t> tag;  // kSoundAdpcmHeaderTag
  be<uint32_t> endLimit;  // GetTime's end once the position passes endLimit × bytesPerFrame
  be<uint32_t> blockCount;
  be<uint32_t> finalCodes;  // codes of the final block, all channels
  be<uint32_t> codesPerBlock;  // codes of every other block, all channels
  be<uint32_t> snapshotInterval;  // blocks of a group
  be<uint32_t> word24;
  be<uint32_t> midSide;
  be<uint32_t> word32;
  be<uint32_t> bitsPerCode;
  be<uint32_t> mode;  // 1 decoder A, else decoder B; 1 and 3 load snapshots
  be<uint32_t> channels;
};
static_assert(offsetof(SoundAdpcmHeader, codesPerBlock) == 16 && offsetof(SoundAdpcmHeader, midSide) == 28);
static_assert(offsetof(SoundAdpcmHeader, bitsPerCode) == 36 && offsetof(SoundAdpcmHeader, channels) == 44);
static_assert(sizeof(SoundAdpcmHeader) == 48);

struct SoundAdpcmParams {
  be<uint32_t> tag;
  be<uint32_t> mode;
  be<uint32_t> codesInBlock;  // of the block about to be decoded
  be<uint32_t> channels;
  be<uint32_t> midSide;
  be<uint32_t> bitsPerCode;
  be<uint32_t> codesPerBlock;
  be<uint32_t> snapshotInterval;
};
static_assert(offsetof(SoundAdpcmParams, channels) == 12 && offsetof(SoundAdpcmParams, snapshotInterval) == 28);
static_assert(sizeof(SoundAdpcmParams) == 32);

struct SoundAdpcmStage {
  SoundCodecStage base;
  SoundAdpcmHeader header;
  be<uint32_t> params;  // SoundAdpcmParams
  be<uint32_t> channelStates;  // SoundAdpcmChannelState per input channel
  be<uint32_t> input;
  SoundByteRequest blockRequest;  // what the input's ReadBytes is handed
  be<uint32_t> decodedFrames;  // waiting at the start of decoded
  be<uint32_t> decoded;  // 16-bit samples, interleaved
  be<uint32_t> values;  // i32 per code
  be<uint32_t> valuesBytes;
  be<uint32_t> codes;  // u32 per code
  be<uint32_t> codesBytes;
  be<uint32_t> pendingBytes;  // of an incomplete snapshot, kept in pending
  be<uint32_t> pending;
  be<uint32_t> bytesPerFrame;
  be<uint32_t> headerRead;
  be<uint32_t> statesLoaded;
  be<uint32_t> blockIndex;  // of the block read last, from 1
  be<uint32_t> blocksSinceSnapshot;
  be<uint32_t> position;  // frames
  be<uint32_t> seekPending;
  be<uint32_t> seekFrames;  // the target; once positioned, the frames still to drop
  be<uint32_t> endFlag;  // 4 once the input ended with decoded frames still waiting
  be<uint32_t> blockBytes;  // capacity of the raw-block buffer (blockRequest.data)
  be<uint32_t> pendingCapacity;
  // A short delivery keeps its bytes until the record is whole: those of the skipped bytes and
  // header, and those of the block being read (in the raw-block buffer).
  be<uint32_t> leadHeld;
  be<uint32_t> blockHeld;
  be<uint32_t> bytesGot;  // the input's answer to a ReadBytes
  uint8_t skipped[kSoundAdpcmSkippedBytes];
};
static_assert(offsetof(SoundAdpcmStage, header) == 36 && offsetof(SoundAdpcmStage, params) == 84);
static_assert(offsetof(SoundAdpcmStage, input) == 92 && offsetof(SoundAdpcmStage, blockRequest) == 96);
static_assert(offsetof(SoundAdpcmStage, decodedFrames) == 104 && offsetof(SoundAdpcmStage, pending) == 132);
static_assert(offsetof(SoundAdpcmStage, endFlag) == 168 && offsetof(SoundAdpcmStage, bytesGot) == 188);
static_assert(offsetof(SoundAdpcmStage, skipped) == 192 && sizeof(SoundAdpcmStage) == 200);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_adpcm_stage_table;
// After the codec stage's table, which it starts from.
void SoundAdpcmStageTableStaticInit();

// The stage, its format taken from argument, into the slot: 0, or -1 (slot untouched).
int32_t SoundAdpcmStageCreate(uint32_t slot, uint32_t argument, uint32_t description_slot);
int32_t SoundAdpcmStageConnect(uint32_t stage, uint32_t input);
uint32_t SoundAdpcmStageReconnect(uint32_t stage, uint32_t new_input, uint32_t flag);
uint32_t SoundAdpcmStageDisconnect(uint32_t stage, uint32_t flag);
uint32_t SoundAdpcmStageAcceptsFormat(uint32_t stage, uint32_t format);
uint32_t SoundAdpcmStageSupportsFormat(uint32_t stage, uint32_t format);
void SoundAdpcmStageReset(uint32_t stage);
// time is 16.16 seconds; the next Read re-reads the header and starts at the target's group.
void SoundAdpcmStageSetPosition(uint32_t stage, uint32_t time);
float SoundAdpcmStageGetTime(uint32_t stage);
int32_t SoundAdpcmStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundAdpcmStageDestroy(uint32_t stage, uint32_t flags);

// Sizes the raw-block and decoded buffers for params.codesPerBlock and resets the channel states:
// 1, or 0 when an allocation failed.
uint32_t SoundAdpcmStageSetupDecoder(uint32_t stage);
// params.codesInBlock codes of the raw-block buffer into the front of decoded: 1, or 0 when an
// allocation failed.
uint32_t SoundAdpcmStageDecodeBlock(uint32_t stage);
// count codes of bits bits (1..8), most significant bit first, from source into the u32 array at
// destination; 0.
uint32_t SoundUnpackCodes(uint32_t source, uint32_t destination, uint32_t bits, uint32_t count);

}  // namespace tarn::sound
