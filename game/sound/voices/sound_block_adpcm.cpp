/*
 * Decodes a stream of coded blocks into 16-bit frames on demand. Read drives the work: it collects
 * the header, sets up the decoder, carries out a pending seek, hands out frames left from the last
 * block, then reads channel states and blocks, decoding each block before it copies frames. Partly
 * read pieces are counted in the stage, so a call can stop at any byte and the next one goes on
 * from there. SetPosition only records a target, which Read resolves after reading the header
 * again. A format must be accepted first, since that sets the frame size and makes the channel
 * states.
 */
#include "game/sound/voices/sound_block_adpcm.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_adpcm_stage_table{"sound.adpcm_stage_table"};

TARN_GUEST_FUNCTION(SoundAdpcmStageConnect);
TARN_GUEST_FUNCTION(SoundAdpcmStageReconnect);
TARN_GUEST_FUNCTION(SoundAdpcmStageDisconnect);
TARN_GUEST_FUNCTION(SoundAdpcmStageAcceptsFormat);
TARN_GUEST_FUNCTION(SoundAdpcmStageSupportsFormat);
TARN_GUEST_FUNCTION(SoundAdpcmStageReset);
TARN_GUEST_FUNCTION(SoundAdpcmStageSetPosition);
TARN_GUEST_FUNCTION(SoundAdpcmStageGetTime);
TARN_GUEST_FUNCTION(SoundAdpcmStageRead);
TARN_GUEST_FUNCTION(SoundAdpcmStageDestroy);

void SoundAdpcmStageTableStaticInit() {
  SoundOutClassTable& t = *g_sound_adpcm_stage_table;
  // The codec stage's table must be filled before this runs, as the slots not replaced below are
  // taken from it.
  t = *g_sound_codec_stage_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundAdpcmStageConnect);
  t.slots[kSoundOutSlotReconnect] = TARN_GUEST_ADDRESS(SoundAdpcmStageReconnect);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundAdpcmStageDisconnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundAdpcmStageAcceptsFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundAdpcmStageSupportsFormat);
  t.slots[kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundAdpcmStageSetPosition);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundAdpcmStageGetTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundAdpcmStageRead);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundAdpcmStageReset);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundAdpcmStageDestroy);
}
TARN_GUEST_FUNCTION(SoundAdpcmStageTableStaticInit);

namespace {

constexpr uint32_t kStateBytes = sizeof(SoundAdpcmChannelState);
constexpr int32_t kNoSavedValue = 1000000000;

SoundAdpcmStage& Stage(uint32_t stage) { return GuestRef<SoundAdpcmStage>(stage); }
SoundAdpcmParams& Params(uint32_t stage) { return GuestRef<SoundAdpcmParams>(Stage(stage).params); }
uint32_t InputWord(uint32_t stage) { return stage + uint32_t(offsetof(SoundAdpcmStage, input)); }
uint32_t ChannelState(uint32_t stage, uint32_t c) { return Stage(stage).channelStates + c * kStateBytes; }

// The word is cleared as well, so a second call finds nothing to free.
void FreeIfSet(be<uint32_t>& block) {
  if (block != 0) SoundHeapFree(block);
  block = 0;
}

// block grown to at least bytes (its size word kept): false when the heap is full.
bool Grow(be<uint32_t>& block, be<uint32_t>& size, uint32_t bytes) {
  // A request for 0 bytes succeeds without making a block, so callers must not touch the block for
  // an empty count.
  if (bytes == 0 || (size >= bytes && block != 0)) return true;
  block = block != 0 ? SoundHeapRealloc(block, bytes) : SoundHeapAlloc(bytes);
  size = block != 0 ? bytes : 0;
  return block != 0;
}

// A 5 of the input is reported however the later reads of the call answer, as long as they
// succeed; a failure is never turned into a success.
int32_t Combine(int32_t& first, int32_t result) {
  // Once first is notified it is not overwritten: a later data answer comes back as notified,
  // while any other answer passes through as it is.
  if (first == kSoundSourceNotified) return result == kSoundOutPullData ? kSoundSourceNotified : result;
  first = result;
  return result;
}

bool Goes(int32_t result) { return result == kSoundOutPullData || result == kSoundSourceNotified; }

// The rest of a record of size bytes whose first held bytes are already at destination: asks the
// input again while it delivers, so that every call adds a byte or ends the loop.
int32_t ReadRest(uint32_t stage, uint32_t destination, uint32_t size, be<uint32_t>& held_word, int32_t& first) {
  // With 40 of 100 bytes held, the input is asked for 60 at destination + 40; if it gives 25, the
  // next request is for 35. A record that is already whole asks nothing and answers with data.
  // held_word is brought up to date on every way out, which lets a later call resume.
  SoundAdpcmStage& s = Stage(stage);
  uint32_t held = held_word;
  int32_t result = kSoundOutPullData;
  while (held < size) {
    s.blockRequest.byte_count = size - held;
    // The request is borrowed for another destination, and its data word is the only hold on the
    // raw block buffer, so it is put back after each read.
    const uint32_t data = s.blockRequest.data;
    s.blockRequest.data = destination + held;
    s.bytesGot = 0;
    result = Combine(first, SoundOutCallReadBytes(s.input, stage + uint32_t(offsetof(SoundAdpcmStage, blockRequest)),
                                                  stage + uint32_t(offsetof(SoundAdpcmStage, bytesGot)), stage));
    s.blockRequest.data = data;
    // An input that claims more than it was asked for is held to the request.
    const uint32_t got = std::min<uint32_t>(s.bytesGot, size - held);
    held += got;
    // Tested after the bytes are added, so bytes that arrive together with an end or a failure
    // still count.
    if (!Goes(result) || got == 0) break;
  }
  held_word = held;
  return result;
}

// The end of a call whose record did not come whole, or whose input failed: the frames already
// copied count, and an input that has ended ends the stage.
int32_t Stop(uint32_t stage, int32_t result, uint32_t delivered, be<uint32_t>& produced) {
  // A delivery that merely stopped short answers with data if frames were copied and with not-yet
  // if none were. Notified, end and failure answers are returned as they came, with the copied
  // frames still counted in produced.
  produced = delivered;
  if (result == kSoundSourceEndOfData || result == kSoundOutPullEnded) Stage(stage).base.node.hold_state = kSoundOutEnded;
  if (Goes(result) || result == kSoundSourceNotYet) {
    if (result == kSoundSourceNotified) return result;
    return delivered > 0 ? kSoundOutPullData : kSoundSourceNotYet;
  }
  return result;
}

// Four and six channels pass only in mode 1 without midSide, and DecodeBlock then gives silence
// for them.
bool LayoutPlays(const SoundAdpcmParams& p) {
  if (p.channels == 1 || p.channels == 2) return true;
  return (p.channels == 4 || p.channels == 6) && p.mode == 1 && p.midSide == 0;
}

// Header words that would divide by zero or overrun the stage's buffers.
bool HeaderFits(const SoundAdpcmHeader& h, uint32_t format_channels) {
  // codesPerBlock and snapshotInterval both serve as divisors in Read's seek, so neither may be 0.
  if (h.codesPerBlock == 0 || h.codesPerBlock > kSoundAdpcmMaxCodesPerBlock || h.snapshotInterval == 0) return false;
  // The unpacker fetches at most one byte per code, so codes wider than 8 bits cannot be read.
  if (h.bitsPerCode < 1 || h.bitsPerCode > 8 || h.finalCodes > h.codesPerBlock) return false;
  if (h.channels != format_channels) return false;
  // Channel states are read into the raw buffer, which SetupDecoder makes 2 bytes per code. A
  // block of 1000 codes gives 2000 bytes; the states must fit there, and an 8-bit block with its
  // extra byte takes 1001.
  return uint64_t(kStateBytes) * h.channels <= 2ull * h.codesPerBlock;
}

void PutSample(uint32_t decoded, uint32_t index, int32_t value) { GuestRef<be<int16_t>>(decoded + 2 * index) = int16_t(value); }

}  // namespace

int32_t SoundAdpcmStageCreate(uint32_t slot, uint32_t argument, uint32_t description_slot) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundAdpcmStage));
  if (stage == 0) return -1;
  SoundCodecStageCtor(stage);
  SoundAdpcmStage& s = Stage(stage);
  // The constructor has already filled the base, so it is set aside while the rest of the stage is
  // zeroed. Destroy relies on those zeros to tell which blocks exist.
  const SoundCodecStage base = s.base;
  s = SoundAdpcmStage{};
  s.base = base;
  s.base.node.vtable = g_sound_adpcm_stage_table.address();
  s.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  s.params = SoundHeapAlloc(sizeof(SoundAdpcmParams));
  if (s.params != 0) GuestRef<SoundAdpcmParams>(s.params) = SoundAdpcmParams{};
  s.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  s.pending = SoundHeapAlloc(kSoundAdpcmPendingBytes);
  s.pendingCapacity = s.pending != 0 ? kSoundAdpcmPendingBytes : 0;
  // A stage without its parameter block would have nowhere to keep a header.
  if (s.pending == 0 || s.params == 0 || SoundOutCallInit(stage, argument) == 0) {
    // Deletion goes through the stage's own table and copes with a half-made stage, since blocks
    // that were not obtained are 0. The slot is not written on this path.
    SoundOutCallDelete(stage, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = stage;
  return 0;
}

uint32_t SoundAdpcmStageSupportsFormat(uint32_t, uint32_t format) {
  return GuestRef<SoundOutFormat>(format).code == kSoundFormatSoundData ? 1 : 0;
}

// Only 16-bit samples are accepted, so two channels make 4 bytes per frame. The channel states are
// made here for the format's channel count and get their starting values in SetupDecoder, when a
// header has been read.
uint32_t SoundAdpcmStageAcceptsFormat(uint32_t stage, uint32_t format) {
  uint32_t r = SoundOutObjAcceptFormat(stage, format);
  if (r == 0) return 0;
  const SoundOutFormat f = GuestRef<SoundOutFormat>(format);
  if (f.channels == 0 || f.channels > kSoundAdpcmMaxChannels) return 0;
  SoundAdpcmStage& s = Stage(stage);
  if (f.bits == kSoundOutSampleBits16) {
    s.bytesPerFrame = 2 * f.channels;
  } else {
    r = 0;
  }
  // Initialise and Connect both come here: the states of an earlier format go first.
  FreeIfSet(s.channelStates);
  s.channelStates = SoundHeapAlloc(f.channels * kStateBytes);
  return s.channelStates != 0 ? r : 0;
}

int32_t SoundAdpcmStageConnect(uint32_t stage, uint32_t input) { return SoundStageConnectInput(stage, InputWord(stage), input); }

uint32_t SoundAdpcmStageDisconnect(uint32_t stage, uint32_t flag) {
  if (flag != 0) return 0;
  return SoundStageDisconnectInput(stage, InputWord(stage));
}

// The old input is noted before the removal, so that it can be connected again when the new one is
// refused. The result is 0 in that case too, although the stage has been disconnected and
// reconnected meanwhile.
uint32_t SoundAdpcmStageReconnect(uint32_t stage, uint32_t new_input, uint32_t flag) {
  const uint32_t old_input = Stage(stage).input;
  if (SoundOutCallRemoveSource(stage, flag) == 0) return 0;
  if (SoundOutCallAddSource(stage, new_input) == -1) {
    SoundOutCallAddSource(stage, old_input);
    return 0;
  }
  return 1;
}

// The heap blocks are kept for reuse. With input and bytesPerFrame at 0, Read answers with an
// error until a connection and an accepted format have set them again.
void SoundAdpcmStageReset(uint32_t stage) {
  SoundAdpcmStage& s = Stage(stage);
  s.base.node.hold_state = kSoundOutFlowing;
  s.input = 0;
  s.bytesPerFrame = 0;
  s.headerRead = 0;
  s.statesLoaded = 0;
  s.blockIndex = 0;
  s.pendingBytes = 0;
  s.position = 0;
  s.seekPending = 0;
  s.seekFrames = 0;
  s.blocksSinceSnapshot = 0;
  s.endFlag = 0;
  s.leadHeld = 0;
  s.blockHeld = 0;
}

// The input goes back to its start because the header is read again before the target can be
// turned into a block. position takes the target at once, ahead of the actual move. Bytes held and
// frames decoded belong to the old place, so their counts are dropped.
void SoundAdpcmStageSetPosition(uint32_t stage, uint32_t time) {
  SoundAdpcmStage& s = Stage(stage);
  if (s.input != 0) SoundOutCallSetPosition(s.input, 0);
  s.seekPending = 1;
  const uint32_t target = uint32_t(FixedMul16(int32_t(time), int32_t(uint32_t(s.base.node.format.rate))));
  s.seekFrames = target;
  s.position = target;
  s.headerRead = 0;
  s.decodedFrames = 0;
  s.endFlag = 0;
  s.leadHeld = 0;
  s.blockHeld = 0;
  s.pendingBytes = 0;
}

// position counts frames, so 24000 at a rate of 48000 gives 0.5. The limit is multiplied in 64
// bits and cannot wrap.
float SoundAdpcmStageGetTime(uint32_t stage) {
  const SoundAdpcmStage& s = Stage(stage);
  if (s.base.node.hold_state == kSoundOutEnded ||
      uint64_t(s.position) > uint64_t(s.header.endLimit) * uint32_t(s.bytesPerFrame))
    return kSoundEndMarker;
  return float(uint32_t(s.position)) / float(uint32_t(s.base.node.format.rate));
}

// Sizes the buffers and restarts the channel states. It overwrites bitsPerCode, channels and tag
// with fixed values, so Read sets codesPerBlock before the call and copies the header's other
// words in after it.
uint32_t SoundAdpcmStageSetupDecoder(uint32_t stage) {
  SoundAdpcmStage& s = Stage(stage);
  SoundAdpcmParams& p = Params(stage);
  p.bitsPerCode = 4;
  p.channels = 1;
  p.tag = 1;
  s.headerRead = 1;
  // With bitsPerCode fixed at 4, a block of 1000 codes gives 2000 raw bytes whatever width the
  // header names, and at 2 bytes per frame 8008 decoded bytes.
  const uint32_t n = (p.codesPerBlock * 8) / p.bitsPerCode;
  if (n != s.blockBytes) {
    s.blockBytes = n;
    const uint32_t raw = s.blockRequest.data;
    s.blockRequest.data = raw != 0 ? SoundHeapRealloc(raw, n) : SoundHeapAlloc(n);
    s.decodedFrames = 0;
    const uint32_t decoded_bytes = s.bytesPerFrame * ((n * 8) / p.bitsPerCode) + 8;
    s.decoded = s.decoded != 0 ? SoundHeapRealloc(s.decoded, decoded_bytes) : SoundHeapAlloc(decoded_bytes);
    if (s.blockRequest.data == 0 || s.decoded == 0) {
      // A size of 0 matches no real block, so the next attempt allocates again.
      s.blockBytes = 0;
      return 0;
    }
  }
  // Counted from the format, because params.channels is 1 at this point.
  const uint32_t channels = std::min<uint32_t>(s.base.node.format.channels, kSoundAdpcmMaxChannels);
  for (uint32_t c = 0; c < channels; ++c) {
    SoundAdpcmChannelState& st = GuestRef<SoundAdpcmChannelState>(ChannelState(stage, c));
    st.scale = 5;
    st.zeroEstimate1 = 0;
    st.zeroEstimate2 = 0;
    st.a1 = 0;
    st.a2 = 0;
    for (auto& b : st.b) b = 0;
    st.sample1 = 0;
    st.sample2 = 0;
    st.words36[0] = st.words36[1] = 0;
    for (auto& d : st.diff) d = 0;
  }
  return 1;
}

// Takes codes from the highest bit down; k is the number of unread bits at the low end of a. With
// 6-bit codes and the bytes 0xAB 0xCD, the first code is 0xAB >> 2 = 42, leaving 2 bits; the
// second byte then makes 10 bits, and the next code is 60. One byte per step is enough because
// bits is at most 8.
uint32_t SoundUnpackCodes(uint32_t source, uint32_t destination, uint32_t bits, uint32_t count) {
  if (count == 0) return 0;
  // Both are single heap blocks, contiguous on the host too.
  const uint8_t* in = &GuestRef<uint8_t>(source);
  be<uint32_t>* out = &GuestRef<be<uint32_t>>(destination);
  uint32_t a = 0;
  uint32_t k = 0;
  const uint32_t mask = (1u << bits) - 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (k < bits) {
      a = ((a & 0xFFFFFF) << 8) | *in++;
      k += 8;
    }
    out[i] = (a >> (k - bits)) & mask;
    k -= bits;
  }
  return 0;
}

// Returns 0 only when the code or value buffer cannot be had. The channel states are worked on as
// copies and written back at the end, so the next block carries on from them.
uint32_t SoundAdpcmStageDecodeBlock(uint32_t stage) {
  SoundAdpcmStage& s = Stage(stage);
  const SoundAdpcmParams p = Params(stage);
  const uint32_t c = p.codesInBlock;
  if (!Grow(s.codes, s.codesBytes, 4 * c) || !Grow(s.values, s.valuesBytes, 4 * c)) return 0;
  const uint32_t raw = s.blockRequest.data;
  // The byte order is laid out for 6-bit codes whatever the width; bytes past the block's own
  // read as 0 rather than as whatever the buffer held.
  const uint32_t order_bytes = std::min<uint32_t>((6 * c + 7) / 8, s.blockBytes);
  const uint32_t block_bytes = std::min<uint32_t>(((c * p.bitsPerCode) >> 3) + 1, s.blockBytes);
  // For 10 codes of 4 bits, 8 bytes are reordered but the block has only 6, so 2 are zeroed.
  if (order_bytes > block_bytes) SoundMemFill(raw + block_bytes, 0, order_bytes - block_bytes);
  uint8_t* bytes = &GuestRef<uint8_t>(raw);
  const uint32_t groups = order_bytes / 4;
  // Each group of four bytes is turned round before unpacking, which reads bytes in rising order.
  // A tail of two or three is reversed within itself and a single byte stays. This happens in
  // place, so a raw block can be decoded only once.
  for (uint32_t g = 0; g < groups; ++g) std::reverse(bytes + 4 * g, bytes + 4 * g + 4);
  if (order_bytes % 4 == 2) std::swap(bytes[4 * groups], bytes[4 * groups + 1]);
  if (order_bytes % 4 == 3) std::swap(bytes[4 * groups], bytes[4 * groups + 2]);

  const uint32_t channels = p.channels;
  if (channels != 1 && channels != 2) {
    // Layouts beyond two channels are not decoded: their frames play as silence.
    SoundMemFill(s.decoded, 0, (c / channels) * s.bytesPerFrame);
    return 1;
  }
  SoundUnpackCodes(raw, s.codes, p.bitsPerCode, c);
  auto decode = p.mode == 1 ? SoundAdpcmDecoderA : SoundAdpcmDecoderB;
  // The second state is read only for two channels, since a single channel has just one allocated.
  SoundAdpcmChannelState st[2] = {GuestRef<SoundAdpcmChannelState>(ChannelState(stage, 0)), {}};
  if (channels == 2) st[1] = GuestRef<SoundAdpcmChannelState>(ChannelState(stage, 1));
  // Must come before the references below: with no codes, Grow may have left codes and values
  // without a block.
  if (c == 0) return 1;
  // codes and values hold c words, decoded c + 1 samples at least (SetupDecoder's size).
  const be<uint32_t>* code = &GuestRef<be<uint32_t>>(s.codes);
  be<int32_t>* values = &GuestRef<be<int32_t>>(s.values);
  be<uint32_t>* words = &GuestRef<be<uint32_t>>(s.decoded);
  if (channels == 1) {
    uint32_t i = 0;
    for (; i + 1 < c; i += 2) {
      // Both calls advance the same state, so they stand in separate statements to fix their
      // order.
      const int32_t x = decode(code[i], st[0]);
      const int32_t y = decode(code[i + 1], st[0]);
      words[i / 2] = (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF);
    }
    if (i < c) words[i / 2] = uint32_t(int32_t(int16_t(decode(code[i], st[0]))));
  } else {
    // Codes alternate between the two channels, each with its own state. With midSide the pair
    // holds a sum and difference base: a = 100 and b = 20 give 120 in the low half and 80 in the
    // high half.
    for (uint32_t j = 0; j < c / 2; ++j) {
      const int32_t a = decode(code[2 * j], st[0]);
      const int32_t b = decode(code[2 * j + 1], st[1]);
      values[2 * j] = a;
      values[2 * j + 1] = b;
      // Full 32-bit sums: their difference and sum wrap as words.
      words[j] = p.midSide == 1 ? ((uint32_t(a) - uint32_t(b)) << 16) | ((uint32_t(a) + uint32_t(b)) & 0xFFFF)
                                : (uint32_t(b) << 16) | (uint32_t(a) & 0xFFFF);
    }
    GuestRef<SoundAdpcmChannelState>(ChannelState(stage, 1)) = st[1];
  }
  GuestRef<SoundAdpcmChannelState>(ChannelState(stage, 0)) = st[0];
  return 1;
}

// May return fewer frames than requested when the input has nothing more for now or ends; produced
// then tells how many were copied.
int32_t SoundAdpcmStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  SoundAdpcmStage& s = Stage(stage);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  produced = 0;
  const uint32_t state = s.base.node.hold_state;
  if (state == kSoundOutEnded) return kSoundOutPullEnded;
  if (state == kSoundOutHeld) return kSoundOutPullHeld;
  if (state != kSoundOutFlowing || s.input == 0 || s.bytesPerFrame == 0) return kSoundOutPullError;
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  SoundAdpcmParams& p = Params(stage);
  const uint32_t frame_bytes = s.bytesPerFrame;
  // wanted counts down the frames still owed, so r.frames - wanted is also the next free frame in
  // the destination.
  uint32_t wanted = r.frames;
  int32_t result = kSoundOutPullError;
  int32_t first = kSoundOutPullError;
  int32_t saved[kSoundAdpcmMaxChannels];
  std::fill(std::begin(saved), std::end(saved), kNoSavedValue);
  bool saved_now = false;
  auto delivered = [&]() { return r.frames - wanted; };
  auto out_at = [&](uint32_t frame) { return r.destination + frame * frame_bytes; };

  if (s.headerRead == 0) {
    const uint32_t skipped = stage + uint32_t(offsetof(SoundAdpcmStage, skipped));
    // leadHeld counts the skipped bytes and the header as one run, so it is split here into the
    // part that belongs to each.
    be<uint32_t> held = std::min<uint32_t>(s.leadHeld, kSoundAdpcmSkippedBytes);
    result = ReadRest(stage, skipped, kSoundAdpcmSkippedBytes, held, first);
    // When a past call already got into the header, held stops at the skipped size; the maximum
    // keeps the header bytes from being forgotten.
    s.leadHeld = std::max<uint32_t>(s.leadHeld, held);
    if (held == kSoundAdpcmSkippedBytes && Goes(result)) {
      held = s.leadHeld - kSoundAdpcmSkippedBytes;
      result = ReadRest(stage, stage + uint32_t(offsetof(SoundAdpcmStage, header)), sizeof(SoundAdpcmHeader), held, first);
      s.leadHeld = kSoundAdpcmSkippedBytes + held;
    }
    if (s.leadHeld < kSoundAdpcmSkippedBytes + sizeof(SoundAdpcmHeader) || !Goes(result)) return Stop(stage, result, 0, produced);
    s.leadHeld = 0;
    const SoundAdpcmHeader h = s.header;
    // A header that does not fit ends the stage for good, before any of its words are used as a
    // size or divisor.
    if (h.tag != kSoundAdpcmHeaderTag || !HeaderFits(h, s.base.node.format.channels)) {
      s.base.node.hold_state = kSoundOutEnded;
      return kSoundOutPullEnded;
    }
    p.codesPerBlock = h.codesPerBlock;
    if (SoundAdpcmStageSetupDecoder(stage) == 0 ||
        !Grow(s.pending, s.pendingCapacity, std::max<uint32_t>(h.channels * kStateBytes, kSoundAdpcmPendingBytes))) {
      s.base.node.hold_state = kSoundOutEnded;
      return kSoundOutPullEnded;
    }
    p.channels = h.channels;
    p.bitsPerCode = h.bitsPerCode;
    p.mode = h.mode;
    p.tag = h.tag;
    p.midSide = h.midSide;
    p.snapshotInterval = h.snapshotInterval;
    // Starting at the full interval makes the block loop read channel states before its first
    // block.
    s.blocksSinceSnapshot = h.snapshotInterval;
    if (!LayoutPlays(p)) {
      // Refused; nothing is decoded from this header.
      s.headerRead = 0;
      return kSoundOutPullError;
    }
    // Lets the first snapshot after this header load the states, which a seek depends on.
    s.statesLoaded = 0;
  }

  const uint32_t nc = p.channels;
  const uint32_t n = p.codesPerBlock;
  const uint32_t bits = p.bitsPerCode;
  const uint32_t interval = p.snapshotInterval;
  const uint32_t block_count = s.header.blockCount;
  const uint32_t bytes_per_block = (n * bits) >> 3;

  if (s.seekPending != 0) {
    const uint32_t target = s.seekFrames;
    // A block holds n / nc frames. With 2 channels, 1000 codes, an interval of 16 and target
    // 12345, this gives block 24, which is later moved back to 16. seekFrames then becomes 12345 -
    // 8000 = 4345 frames to decode and drop.
    uint64_t b = (uint64_t(nc) * target) / n;
    if ((b & 1) != 0) b -= 1;
    if (block_count <= b) {
      // Fewer than two blocks leave nothing to step back to, and block_count - 2 would wrap.
      if (block_count < 2) {
        s.seekPending = 0;
        s.base.node.hold_state = kSoundOutEnded;
        return kSoundSourceEndOfData;
      }
      // Past the end: the last blocks are read and dropped, so the stage ends cleanly.
      b = block_count - 2;
    }
    // Only a group's start has the states to decode from: the blocks in front of the target
    // within its group are decoded and dropped. Positions count the skipped bytes too.
    b -= b % interval;
    s.blockIndex = uint32_t(b);
    // A group is one state snapshot followed by interval blocks, each with one extra byte.
    const uint64_t group_bytes = uint64_t(nc) * kStateBytes + uint64_t(interval) * (bytes_per_block + 1);
    const uint64_t offset = kSoundAdpcmSkippedBytes + sizeof(SoundAdpcmHeader) + (b / interval) * group_bytes;
    s.seekFrames = uint32_t(target - (b * n) / nc);
    SoundOutCallSetPosition(s.input, uint32_t(std::min<uint64_t>(offset, UINT32_MAX)));
    s.decodedFrames = 0;
    s.seekPending = 0;
  }

  if (wanted <= s.decodedFrames) {
    SoundMemCopy(out_at(r.frames - wanted), s.decoded, wanted * frame_bytes);
    s.position = s.position + wanted;
    produced = r.frames;
    const uint32_t left = s.decodedFrames - wanted;
    // The frames left over go to the front, where the next call expects them; source and target
    // may overlap.
    if (left > 0) SoundMemMove(s.decoded, s.decoded + wanted * frame_bytes, left * frame_bytes);
    s.decodedFrames = left;
    // The input's end was noted while frames were still waiting, so it is reported with the last
    // of them.
    result = left == 0 && s.endFlag == kSoundSourceEndOfData ? kSoundSourceEndOfData : kSoundOutPullData;
    wanted = 0;
  } else {
    if (s.decodedFrames > 0) {
      SoundMemCopy(out_at(0), s.decoded, s.decodedFrames * frame_bytes);
      // These were the last frames of the stream, so the loop below must not ask the input again.
      if (s.endFlag == kSoundSourceEndOfData) s.base.node.hold_state = kSoundOutEnded;
      wanted -= s.decodedFrames;
      s.position = s.position + s.decodedFrames;
      s.decodedFrames = 0;
    }
    const uint32_t raw = s.blockRequest.data;
    while (wanted > 0 && s.base.node.hold_state != kSoundOutEnded) {
      if (s.blocksSinceSnapshot == interval) {
        const uint32_t snapshot = nc * kStateBytes;
        // The part of a snapshot kept by an earlier call goes back in front of the bytes still to
        // come.
        if (s.pendingBytes > 0) SoundMemCopy(raw, s.pending, s.pendingBytes);
        be<uint32_t> held = s.pendingBytes;
        const int32_t got = ReadRest(stage, raw, snapshot, held, first);
        if (held < snapshot || !Goes(got)) {
          // Kept until the snapshot is whole.
          if (held > 0) SoundMemCopy(s.pending, raw, held);
          s.pendingBytes = held;
          return Stop(stage, got, delivered(), produced);
        }
        result = got;
        s.pendingBytes = 0;
        // Only the first snapshot after a header is used; later ones are read past, as the
        // decoder's running states go on. Modes other than 1 and 3 keep the states SetupDecoder
        // gave them.
        if (s.statesLoaded == 0) {
          if (p.mode == 1 || p.mode == 3) SoundMemCopy(s.channelStates, raw, snapshot);
          for (uint32_t c = 0; c < nc; ++c) saved[c] = GuestRef<SoundAdpcmChannelState>(ChannelState(stage, c)).zeroEstimate1;
          saved_now = true;
          s.statesLoaded = 1;
        }
        s.blocksSinceSnapshot = 0;
      }
      const uint32_t next = s.blockIndex + 1;
      if (next > block_count) {
        // The final block was played without the input reporting its end: the stream ends
        // here all the same.
        s.base.node.hold_state = kSoundOutEnded;
        break;
      }
      const bool final_block = next == block_count;
      const uint32_t codes_in_block = final_block ? uint32_t(s.header.finalCodes) : n;
      // A block of 1000 codes at 4 bits takes 501 bytes; a final one of 301 codes takes 150 + 1 =
      // 151.
      const uint32_t size = final_block ? ((codes_in_block * bits) >> 3) + 1 : bytes_per_block + 1;
      be<uint32_t> held = s.blockHeld;
      const int32_t got = ReadRest(stage, raw, size, held, first);
      // A partly read block stays in the raw buffer between calls, with only its length noted.
      s.blockHeld = held;
      // A block that came whole with the end of the data still plays.
      if (held < size || (!Goes(got) && got != kSoundSourceEndOfData)) return Stop(stage, got, delivered(), produced);
      result = got;
      s.blockHeld = 0;
      s.blocksSinceSnapshot = s.blocksSinceSnapshot + 1;
      s.blockIndex = next;
      s.decodedFrames = codes_in_block / nc;
      p.codesInBlock = codes_in_block;
      if (SoundAdpcmStageDecodeBlock(stage) == 0) {
        s.base.node.hold_state = kSoundOutEnded;
        produced = delivered();
        return kSoundOutPullError;
      }
      if (saved_now && (nc == 1 || nc == 2) && s.decodedFrames > 0) {
        for (uint32_t c = 0; c < nc; ++c) PutSample(s.decoded, c, saved[c]);
      }
      // After a seek, whole blocks are dropped until the target's block comes. With 500 frames per
      // block and 4345 to drop, eight blocks go entirely, and the ninth starts at frame 345 with
      // 155 available.
      const int64_t available = int64_t(s.decodedFrames) - int64_t(s.seekFrames);
      if (available < 0) {
        s.seekFrames = s.seekFrames - s.decodedFrames;
        s.decodedFrames = 0;
      } else {
        const uint32_t take = uint32_t(std::min<int64_t>(wanted, available));
        const uint32_t from = s.decoded + s.seekFrames * frame_bytes;
        SoundMemCopy(out_at(r.frames - wanted), from, take * frame_bytes);
        s.position = s.position + take;
        wanted -= take;
        if (available > take) {
          // Frames remain only when the request has been met, so the loop ends here and they wait
          // for the next call.
          SoundMemMove(s.decoded, from + take * frame_bytes, uint32_t(available - take) * frame_bytes);
          s.decodedFrames = uint32_t(available - take);
        } else {
          s.decodedFrames = 0;
        }
        s.seekFrames = 0;
      }
      if (result == kSoundSourceEndOfData) {
        // The end is held back in endFlag while decoded frames remain, and the call that drains
        // them reports it.
        if (s.decodedFrames > 0) {
          result = kSoundOutPullData;
          s.blocksSinceSnapshot = 0;
          s.blockIndex = s.blockIndex - 1;
          s.endFlag = kSoundSourceEndOfData;
        } else {
          s.base.node.hold_state = kSoundOutEnded;
        }
      }
    }
  }

  produced = delivered();
  // Frames copied in this call still count when the end is returned, so a caller has to look at
  // produced as well as the result.
  if (s.base.node.hold_state == kSoundOutEnded || delivered() == 0) {
    s.base.node.hold_state = kSoundOutEnded;
    return kSoundSourceEndOfData;
  }
  if (result == kSoundSourceEndOfData) s.base.node.hold_state = kSoundOutEnded;
  return result;
}

// The stage's own blocks go before the base destructor runs, and the stage's memory last and only
// with the free flag. The returned address is then no longer usable.
uint32_t SoundAdpcmStageDestroy(uint32_t stage, uint32_t flags) {
  SoundAdpcmStage& s = Stage(stage);
  s.base.node.vtable = g_sound_adpcm_stage_table.address();
  FreeIfSet(s.blockRequest.data);
  FreeIfSet(s.decoded);
  FreeIfSet(s.values);
  FreeIfSet(s.codes);
  FreeIfSet(s.pending);
  FreeIfSet(s.params);
  FreeIfSet(s.channelStates);
  SoundCodecStageDtor(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

}  // namespace tarn::sound
