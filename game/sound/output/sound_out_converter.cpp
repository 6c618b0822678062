/*
 * Changes the rate and pitch of 16-bit sound between one source node and whoever pulls from the
 * converter. Attaching a source fixes the rate ratio, setting the pitch fixes base_frames, and
 * their product is the step: the input frames advanced per output frame, with 12 fraction bits. A
 * pull works out how much input the block needs, fetches it into the converter's own buffer behind
 * the frames kept from the last block, and runs a copying or interpolating kernel. The kept
 * frames, the position's fraction and the restart flag carry the sound across blocks.
 */
#include "game/sound/output/sound_out_converter.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_converter_base_table{"sound.out_converter_base_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_converter_table{"sound.out_converter_table"};

TARN_GUEST_FUNCTION(SoundOutRateConverterInit);
TARN_GUEST_FUNCTION(SoundOutRateConverterAttach);
TARN_GUEST_FUNCTION(SoundOutRateConverterSetPitch);
TARN_GUEST_FUNCTION(SoundOutRateConverterRemoveSource);
TARN_GUEST_FUNCTION(SoundOutRateConverterSetFormat);
TARN_GUEST_FUNCTION(SoundOutRateConverterIsFormatSupported);
TARN_GUEST_FUNCTION(SoundOutRateConverterQuery);
TARN_GUEST_FUNCTION(SoundOutRateConverterTime);
TARN_GUEST_FUNCTION(SoundOutRateConverterBaseDelete);
TARN_GUEST_FUNCTION(SoundOutRateConverterDestroy);
TARN_GUEST_FUNCTION(SoundOutRateConverterPull);
TARN_GUEST_FUNCTION(SoundOutKernelCopy16);
TARN_GUEST_FUNCTION(SoundOutKernelLerp16);

namespace {

// Shared by both tables. Pull, Init, pitch and the kernels are absent, so a converter that still
// has the base table cannot produce sound.
void FillBaseSlots(SoundOutClassTable& t) {
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundOutRateConverterAttach);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundOutRateConverterRemoveSource);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutRateConverterSetFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutRateConverterIsFormatSupported);
  t.slots[kSoundOutSlotQuery] = TARN_GUEST_ADDRESS(SoundOutRateConverterQuery);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundOutRateConverterTime);
  t.slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundOutNodeReset);
}

SoundOutRateConverterBase& Base(uint32_t conv) { return GuestRef<SoundOutRateConverterBase>(conv); }
SoundOutRateConverter& Conv(uint32_t conv) { return GuestRef<SoundOutRateConverter>(conv); }

// The input frame's bytes and shift from the copied format: 1 for 16-bit samples, else 0.
uint32_t FrameLayoutFromFormat(SoundOutRateConverterBase& b) {
  const uint32_t channels = b.node.format.channels;
  // For 16-bit samples both fields describe the same size: mono is 2 bytes and a shift of 1,
  // stereo 4 bytes and a shift of 2. This works only because the channel count is 1 or 2. For
  // other sample sizes shift keeps its old value.
  b.frame_bytes = channels * 2;
  if (b.node.format.bits != kSoundOutSampleBits16) return 0;
  b.shift = channels;
  return 1;
}

}  // namespace

void SoundOutConverterTablesStaticInit() {
  FillBaseSlots(*g_sound_out_converter_base_table);
  g_sound_out_converter_base_table->slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutRateConverterBaseDelete);
  SoundOutClassTable& t = *g_sound_out_converter_table;
  FillBaseSlots(t);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutRateConverterPull);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutRateConverterDestroy);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutRateConverterInit);
  t.slots[kSoundOutConverterSlotSetPitch] = TARN_GUEST_ADDRESS(SoundOutRateConverterSetPitch);
  // Only 16-bit input gets past the format setting, so every kernel slot is a 16-bit kernel; the
  // general one also serves the half and quarter steps.
  t.slots[kSoundOutConverterSlotCopy] = TARN_GUEST_ADDRESS(SoundOutKernelCopy16);
  t.slots[kSoundOutConverterSlotUnrolled] = TARN_GUEST_ADDRESS(SoundOutKernelLerp16);
  t.slots[kSoundOutConverterSlotGeneral] = TARN_GUEST_ADDRESS(SoundOutKernelLerp16);
}
TARN_GUEST_FUNCTION(SoundOutConverterTablesStaticInit);

// Starts at unit step with no source. restart is 1 because there is no history yet, and
// no_unrolled is 1, so the unrolled slot is not chosen until SoundOutRateConverterSetNoUnrolled
// clears it.
uint32_t SoundOutRateConverterBaseCtor(uint32_t conv) {
  SoundOutObjCtor(conv);
  SoundOutRateConverterBase& b = Base(conv);
  b.node.vtable = g_sound_out_converter_base_table.address();
  b.step = kSoundOutUnitStep;
  b.base_frames = kSoundOutUnitStep;
  b.ratio = kSoundOutUnitRatio;
  b.shift = 0;
  b.position = 0;
  b.exact = 1;
  b.source = 0;
  b.capacity = 0;
  b.restart = 1;
  b.frame_bytes = 0;
  b.no_unrolled = 1;
  return conv;
}

void SoundOutRateConverterBaseDtor(uint32_t conv) {
  Base(conv).node.vtable = g_sound_out_converter_base_table.address();
  SoundOutObjInitVtable(conv);
}

uint32_t SoundOutRateConverterBaseDelete(uint32_t conv, uint32_t flags) {
  SoundOutRateConverterBaseDtor(conv);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(conv);
  return conv;
}

// Takes a single source and answers its id, which is 0, or -1 when a source is already attached or
// its format is refused. Position, history and restart are left alone.
int32_t SoundOutRateConverterAttach(uint32_t conv, uint32_t source) {
  if (Base(conv).node.source_count != 0) return -1;
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  SoundOutNodeGetFormat(source, format.address());
  if (SoundOutCallSetFormat(conv, format.address()) == 0) return -1;
  SoundOutRateConverterBase& b = Base(conv);
  b.source = source;
  b.node.source_count = b.node.source_count + 1;
  // The ratio is in 16.16: a source at 24000 into an output of 48000 gives 0x8000.
  const uint32_t ratio = uint32_t(SoundScaledRatioToInt(int32_t(format->rate), int32_t(b.node.format.rate)));
  b.ratio = ratio;
  // Exact means a quarter, a half or a whole number of input frames per output frame.
  b.exact = ratio == 0x4000 || ratio == 0x8000 || (ratio & 0xFFFF) == 0 ? 1 : 0;
  // Taken from base_frames, not from the old step, so a pitch set earlier survives a change of
  // source. With base_frames 0x1000 and ratio 0x8000 the step is 0x800, half an input frame.
  b.step = uint32_t(FixedMul16(int32_t(b.base_frames), int32_t(ratio)));
  return 0;
}

uint32_t SoundOutRateConverterInit(uint32_t conv, uint32_t format) {
  // The rate given here is the one the converter delivers: a later source's format keeps it.
  if (SoundOutObjAcceptFormat(conv, format) == 0) return 0;
  return FrameLayoutFromFormat(Base(conv));
}

// Also answers 1 for 8-bit samples, which SoundOutRateConverterSetFormat answers with 0, so a yes
// here does not promise that the format can be set.
uint32_t SoundOutRateConverterIsFormatSupported(uint32_t, uint32_t format) {
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code != 0 && (f.bits == 8 || f.bits == kSoundOutSampleBits16) && (f.channels == 1 || f.channels == 2) ? 1 : 0;
}

uint32_t SoundOutRateConverterSetFormat(uint32_t conv, uint32_t format) {
  // The converter keeps its own output rate: the attachment divides the source's rate by it.
  const uint32_t own_rate = Base(conv).node.format.rate;
  if (SoundOutObjAcceptFormat(conv, format) == 0) return 0;
  SoundOutRateConverterBase& b = Base(conv);
  // With no rate of its own yet, the converter takes the source's, and the ratio then comes out as
  // one to one.
  if (own_rate != 0) b.node.format.rate = own_rate;
  return FrameLayoutFromFormat(b);
}

// The rate is left out of the comparison, since a difference in rate is what the converter
// handles.
uint32_t SoundOutRateConverterFormatMatches(uint32_t conv, uint32_t format) {
  const SoundOutFormat& own = Base(conv).node.format;
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code == own.code && f.bits == own.bits && f.channels == own.channels ? 1 : 0;
}

// Only id 0 is known, matching what the attachment answers. The source is let go, not deleted.
uint32_t SoundOutRateConverterRemoveSource(uint32_t conv, uint32_t id) {
  SoundOutRateConverterBase& b = Base(conv);
  if (b.node.source_count == 0 || id != 0) return 0;
  b.source = 0;
  b.node.source_count = b.node.source_count - 1;
  return 1;
}

// The old source is read first because the removal clears it; if the new one is refused, the old
// one is attached again. History and restart are not touched, so the new source follows on from
// the old one's last frames.
uint32_t SoundOutRateConverterReplaceSource(uint32_t conv, uint32_t source, uint32_t id) {
  const uint32_t old = Base(conv).source;
  if (SoundOutCallRemoveSource(conv, id) == 0) return 0;
  if (SoundOutCallAddSource(conv, source) == -1) {
    SoundOutCallAddSource(conv, old);
    return 0;
  }
  return 1;
}

// The converter has no answer of its own: it passes the question to the source, and gives 0
// without a source or when the source's slot is empty.
uint32_t SoundOutRateConverterQuery(uint32_t conv, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Base(conv).source;
  if (source == 0) return 0;
  const uint32_t target = SoundOutSlotTarget(source, kSoundOutSlotQuery);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, a, b, c) : 0;
}

float SoundOutRateConverterTime(uint32_t conv) {
  const uint32_t source = Base(conv).source;
  return source != 0 ? SoundOutCallTime(source) : SoundTimeToFloat(kSoundFirstSpecialTime);
}

void SoundOutRateConverterResume(uint32_t conv) { Base(conv).node.hold_state = kSoundOutFlowing; }

// Any flag but 1 is stored as given and answers 1. A flag of 1 is granted only if the product
// computed below is 0x400, 0x800 or a multiple of 0x1000; otherwise exact is cleared and the
// answer is 0.
uint32_t SoundOutRateConverterSetExact(uint32_t conv, uint32_t flag) {
  SoundOutRateConverterBase& b = Base(conv);
  if (flag != 1) {
    b.exact = flag;
    return 1;
  }
  const uint32_t p = (uint32_t(b.step) * uint32_t(b.ratio)) >> 16;
  const bool exact = p == 0x400 || p == 0x800 || (p & 0xFFF) == 0;
  b.exact = exact ? 1 : 0;
  return exact ? 1 : 0;
}

void SoundOutRateConverterSetNoUnrolled(uint32_t conv, uint32_t value) { Base(conv).no_unrolled = value; }

void SoundOutRateConverterSetPitch(uint32_t conv, uint32_t pitch) {
  float value = float(int32_t(pitch)) * kSoundLevelScale;
  if (value > kSoundOutPitchHighest || value < kSoundOutPitchLowest) {
    SoundOutTraceChannel(kSoundOutPitchTraceChannel, "sound converter: pitch %g held to its range", double(value));
    // An out-of-range pitch is traced and clamped, not refused, so the step is updated in either
    // case.
    value = value > kSoundOutPitchHighest ? kSoundOutPitchHighest : kSoundOutPitchLowest;
  }
  SoundOutRateConverterBase& b = Base(conv);
  b.base_frames = uint32_t(math::TruncateToInt32Saturated(std::fmaf(value, kSoundOutPitchFrames, kSoundOutPitchOffset)));
  b.step = uint32_t(FixedMul16(int32_t(b.base_frames), int32_t(b.ratio)));
  // An altered step may no longer be a whole number, so the copying kernel is ruled out. Nothing
  // here sets exact back to 1; that takes a new attachment or SoundOutRateConverterSetExact.
  if (b.step != kSoundOutUnitStep) b.exact = 0;
}

// Creates and initialises in one go. If the format is refused, the converter is freed and the slot
// set to 0, so the caller never keeps a dead address; if the allocation fails, the slot is not
// written.
int32_t SoundOutCreateB(uint32_t slot, uint32_t format) {
  if (SoundOutRateConverterCreate(slot) != 0) return -1;
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  if (SoundOutCallInit(word, format) != 0) return 0;
  SoundOutCallDelete(word, kSoundOutDeleteFree);
  word = 0;
  return -1;
}

int32_t SoundOutRateConverterCreate(uint32_t slot) {
  const uint32_t conv = SoundHeapAlloc(sizeof(SoundOutRateConverter));
  if (conv == 0) return -1;
  SoundOutRateConverterBaseCtor(conv);
  SoundOutRateConverter& c = Conv(conv);
  // Replaces the base table, which has no Pull or Init.
  c.base.node.vtable = g_sound_out_converter_table.address();
  c.history_a0 = 0;
  c.history_a1 = 0;
  c.history_b0 = 0;
  c.history_b1 = 0;
  c.request.frames = 0;
  // A destination of 0 stands for no buffer yet: both the growing and the destruction test it
  // before freeing.
  c.request.destination = 0;
  GuestRef<be<uint32_t>>(slot) = conv;
  return 0;
}

// Frees the input buffer, which the converter owns, but not the source, which it only refers to.
uint32_t SoundOutRateConverterDestroy(uint32_t conv, uint32_t flags) {
  SoundOutRateConverter& c = Conv(conv);
  c.base.node.vtable = g_sound_out_converter_table.address();
  if (c.request.destination != 0) {
    SoundHeapFree(c.request.destination);
    c.request.destination = 0;
    c.request.frames = 0;
    c.base.capacity = 0;
  }
  SoundOutRateConverterBaseDtor(conv);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(conv);
  return conv;
}

namespace {

constexpr uint32_t kFractionMask = 0xFFF;

be<int16_t>& Sample(uint32_t buffer, uint32_t index) { return GuestRef<be<int16_t>>(buffer + index * 2); }

// The input frames the buffer holds: a kernel never reads past them.
uint32_t BufferFrames(const SoundOutRateConverter& c) {
  // Measures the allocation, not the frames filled for the current block: 1544 bytes of stereo
  // make 386 frames. A shift of 32 or more would be undefined, so it gives 0.
  return c.base.shift < 32 ? uint32_t(c.base.capacity) >> uint32_t(c.base.shift) : 0;
}

// History from input frames m - 2 and m - 1; with fewer than two frames the newer history moves
// down and frame 0 becomes the newer.
void SaveHistory(SoundOutRateConverter& c, uint32_t m) {
  const uint32_t buffer = c.request.destination;
  const bool stereo = c.base.node.format.channels == 2;
  const uint32_t width = stereo ? 2 : 1;
  // These two frames are where the next block begins, and SoundOutRateConverterPull sizes the
  // input to make that so. For m = 385 they are frames 383 and 384.
  if (m > 1) {
    c.history_a0 = Sample(buffer, (m - 2) * width);
    c.history_a1 = Sample(buffer, (m - 1) * width);
    if (stereo) {
      c.history_b0 = Sample(buffer, (m - 2) * width + 1);
      c.history_b1 = Sample(buffer, (m - 1) * width + 1);
    }
    return;
  }
  c.history_a0 = int16_t(c.history_a1);
  c.history_b0 = int16_t(c.history_b1);
  c.history_a1 = Sample(buffer, 0);
  if (stereo) c.history_b1 = Sample(buffer, 1);
}

// Copying needs a whole position as well as a whole step, since any fraction calls for a blend of
// two frames. The other choices both lead to the interpolating kernel in this table.
uint32_t ChooseKernel(const SoundOutRateConverterBase& b) {
  const uint32_t step = b.step;
  if ((b.position & kFractionMask) == 0 && (step & kFractionMask) == 0 && b.exact == 1) return kSoundOutConverterSlotCopy;
  if ((step == 0x800 || step == 0x400) && b.exact == 1 && b.no_unrolled == 0) return kSoundOutConverterSlotUnrolled;
  return kSoundOutConverterSlotGeneral;
}

uint32_t RunKernel(uint32_t conv, uint32_t request) {
  const uint32_t target = SoundOutSlotTarget(conv, ChooseKernel(Base(conv)));
  return target ? bridge::GuestInvoke<uint32_t>(target, conv, request) : 0;
}

// Saves history from frames m - 2 and m - 1, clears restart and converts into the request.
void Convert(uint32_t conv, uint32_t m, uint32_t request, uint32_t produced) {
  SaveHistory(Conv(conv), m);
  Base(conv).restart = 0;
  // The produced word held the source's count of input frames until now; here it becomes the count
  // of output frames.
  GuestRef<be<uint32_t>>(produced) = RunKernel(conv, request);
}

// The input buffer grown to bytes; the old one kept when the new one cannot be had.
bool GrowBuffer(SoundOutRateConverter& c, uint32_t bytes) {
  if (c.base.capacity >= bytes) return true;
  // Allocated before the old buffer is freed, so a failure leaves the converter usable. The old
  // samples are not copied: what the next block needs is in the history fields. The buffer never
  // shrinks.
  const uint32_t grown = SoundHeapAlloc(bytes);
  if (grown == 0) return false;
  if (c.request.destination != 0) SoundHeapFree(c.request.destination);
  c.request.destination = grown;
  c.base.capacity = bytes;
  return true;
}

// The input frames of the copied history, written to the buffer start.
uint32_t CopyHistory(SoundOutRateConverter& c, bool fraction) {
  const uint32_t buffer = c.request.destination;
  const bool stereo = c.base.node.format.channels == 2;
  uint32_t i = 0;
  // A position between two frames needs both neighbours, so the older frame goes in first. On a
  // whole position the newer frame alone is the starting point.
  if (fraction) {
    Sample(buffer, i++) = int16_t(c.history_a0);
    if (stereo) Sample(buffer, i++) = int16_t(c.history_b0);
  }
  Sample(buffer, i++) = int16_t(c.history_a1);
  if (stereo) Sample(buffer, i++) = int16_t(c.history_b1);
  return fraction ? 2 : 1;
}

}  // namespace

int32_t SoundOutRateConverterPull(uint32_t conv, uint32_t request, uint32_t produced, uint32_t requester) {
  (void)requester;
  SoundOutRateConverter& c = Conv(conv);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  // An ended or held converter answers for itself and does not disturb the source.
  if (c.base.node.hold_state == kSoundOutEnded || c.base.node.hold_state == kSoundOutHeld) {
    out = 0;
    return c.base.node.hold_state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullHeld;
  }
  const uint32_t step = c.base.step;
  if (step == kSoundOutUnitStep) {
    // At unit step the source writes straight to the caller and no history is saved, so the next
    // converted block must start without it.
    c.base.restart = 1;
    return SoundOutCallPull(c.base.source, request, produced, conv);
  }
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t end = uint32_t(uint64_t(r.frames) * step + c.base.position);
  // Input frames up to the end position, one more to interpolate towards, and another if the end
  // falls between frames. For 256 frames at step 0x1800 from position 0 the end is 384.0 and n is
  // 385; from position 0x800 it is 384.5 and n is 386.
  const uint32_t n = (end >> 12) + 1 + ((end & kFractionMask) != 0 ? 1 : 0);
  const uint32_t shift = c.base.shift;
  const uint64_t wanted = shift < 32 ? uint64_t(n) << shift : 0;
  if (wanted > UINT32_MAX || !GrowBuffer(c, uint32_t(wanted))) return kSoundOutPullError;
  c.request.frames = n;

  uint32_t asked = 0;
  int32_t status = kSoundOutPullData;
  // After a restart the whole input comes from the source, through the converter's own request,
  // whose destination is the buffer start.
  if (c.base.restart != 0) {
    status = SoundOutCallPull(c.base.source, conv + uint32_t(offsetof(SoundOutRateConverter, request)), produced, conv);
    asked = c.request.frames;
  } else {
    const bool fraction = (c.base.position & kFractionMask) != 0;
    const uint32_t copied = CopyHistory(c, fraction);
    if (n >= 2) {
      bridge::GuestStackFrame frame;
      auto local = frame.Local<SoundOutPullRequest>();
      // The history frames already fill the start of the buffer, so the source is asked only for
      // the rest and writes behind them. The request is a local one, and the converter's own keeps
      // the full count n for the conversion.
      local->frames = n - copied;
      local->destination = c.request.destination + (copied << shift);
      asked = local->frames;
      status = SoundOutCallPull(c.base.source, local.address(), produced, conv);
    }
  }

  switch (status) {
    case kSoundOutPullSilence:
      // Silence is reported as a full block; nothing is converted, and position and history stay
      // as they were.
      out = r.frames;
      return status;
    case kSoundOutPullData:
    case 5:
      Convert(conv, Conv(conv).request.frames, request, produced);
      return status;
    case 4:
      if (out == asked) Convert(conv, Conv(conv).request.frames, request, produced);
      [[fallthrough]];
    case kSoundOutPullHeld:
    case kSoundOutPullEnded:
      if (asked < out) return status;
      break;
    case 6:
      break;
    default:
      return status;
  }
  // A partial block: convert what the source delivered.
  // A source's count past the buffer is held to the buffer.
  const uint32_t delivered = std::min<uint32_t>(out, BufferFrames(Conv(conv)));
  if (delivered == 0) return status;
  const uint32_t position = Base(conv).position;
  // Counts the output frames the input can carry: 100 frames at step 0x1800 from position 0 give
  // 409600 / 6144 = 66, then 65 after the decrement below, which leaves a frame to interpolate
  // towards. The subtraction cannot go below zero, because delivered is at least 1 and the kernel
  // stores a position under 4096.
  uint32_t frames = step != 0 ? (delivered * 4096u - position) / step : 0;
  if (frames != 0) --frames;
  bridge::GuestStackFrame frame;
  auto local = frame.Local<SoundOutPullRequest>();
  // The shorter count goes into a local request, so the caller's request is not changed.
  local->frames = frames;
  local->destination = r.destination;
  Convert(conv, delivered, local.address(), produced);
  return status;
}

// Takes every stride-th input frame without blending: step 0x2000 gives stride 2 and reads frames
// 0, 2, 4. The position needs no update, since it has no fraction and whole steps add none. The
// answer is the number of frames written, fewer than asked if the buffer ends first.
uint32_t SoundOutKernelCopy16(uint32_t conv, uint32_t request) {
  const SoundOutRateConverter& c = Conv(conv);
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t width = c.base.node.format.channels == 2 ? 2 : 1;
  const uint32_t stride = uint32_t(c.base.step) >> 12;
  const uint32_t available = BufferFrames(c);
  const uint32_t input = c.request.destination;
  const uint32_t output = r.destination;
  uint32_t k = 0;
  for (; k < r.frames; ++k) {
    const uint64_t i = uint64_t(k) * stride;
    if (i >= available) break;
    for (uint32_t ch = 0; ch < width; ++ch) Sample(output, k * width + ch) = int16_t(Sample(input, uint32_t(i) * width + ch));
  }
  return k;
}

// Blends each pair of neighbouring input frames by the position's fraction. At p = 0x1800, i is 1
// and f is 0x800, so samples 100 and 200 give 150.
uint32_t SoundOutKernelLerp16(uint32_t conv, uint32_t request) {
  SoundOutRateConverter& c = Conv(conv);
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t width = c.base.node.format.channels == 2 ? 2 : 1;
  const uint32_t step = c.base.step;
  const uint32_t available = BufferFrames(c);
  const uint32_t input = c.request.destination;
  const uint32_t output = r.destination;
  uint32_t p = c.base.position;
  uint32_t k = 0;
  for (; k < r.frames; ++k, p += step) {
    const uint32_t i = p >> 12;
    const int32_t f = int32_t(p & kFractionMask);
    // The later frame of the pair must lie in the buffer too, so the last frame serves only as a
    // target.
    if (i + 1 >= available) break;
    for (uint32_t ch = 0; ch < width; ++ch) {
      const int32_t s0 = Sample(input, i * width + ch);
      const int32_t s1 = Sample(input, (i + 1) * width + ch);
      // The product fits 32 bits: at most 4095 times 65535, about 268 million.
      Sample(output, k * width + ch) = int16_t(s0 + ((f * (s1 - s0)) >> 12));
    }
  }
  // Only the fraction is kept, because the next block's buffer starts at the whole frame reached
  // here.
  c.base.position = p & kFractionMask;
  return k;
}

}  // namespace tarn::sound
