/*
 * Runs one channel of 16-bit samples through a recursive filter, pulled block by block. A read
 * sizes the stage's two buffers, has the input fill the first, filters it into the float buffer
 * and then converts those floats into the caller's samples. The coefficient record holds the
 * filter's values together with its histories, so replacing the record also breaks the signal's
 * continuity. Connect has to succeed before a read, because it sets the bytes per frame and the
 * buffers cannot be sized from 0.
 */
#include "game/sound/voices/sound_allpole_filter.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_stage_buffers.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_allpole_filter_table{"sound.allpole_filter_table"};

TARN_GUEST_FUNCTION(SoundAllPoleFilterConnect);
TARN_GUEST_FUNCTION(SoundAllPoleFilterRead);
TARN_GUEST_FUNCTION(SoundAllPoleFilterDestroy);

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;

SoundAllPoleFilter& Filter(uint32_t stage) { return GuestRef<SoundAllPoleFilter>(stage); }
uint32_t Field(uint32_t stage, size_t offset) { return stage + uint32_t(offset); }
be<float>& At(uint32_t array, uint32_t i) { return GuestRef<be<float>>(array + 4 * i); }

// The input buffer and the outputs grow together; a failure keeps both as they were.
bool EnsureBuffers(uint32_t stage, uint32_t frames) {
  // One capacity word serves both buffers: at 2 bytes per frame, 512 frames need 1024 bytes of
  // samples and 2048 bytes of floats, and input_capacity becomes 1024.
  SoundAllPoleFilter& s = Filter(stage);
  const uint32_t bytes_per_frame = s.bytes_per_frame;
  // Both products below must fit 32 bits, or a wrapped size would pass for a small one.
  if (bytes_per_frame == 0 || frames > UINT32_MAX / bytes_per_frame || frames > UINT32_MAX / 4) return false;
  const uint32_t need = frames * bytes_per_frame;
  if (s.input_capacity < need) {
    const uint32_t samples = SoundHeapAlloc(need);
    const uint32_t outputs = samples != 0 ? SoundHeapAlloc(frames * 4) : 0;
    if (outputs == 0) {
      SoundHeapFree(samples);
      ORVIX_LOG_WARN(orvix::log::core(), "sound all-pole filter: no room for {} frames; {} bytes kept", frames,
                     uint32_t(s.input_capacity));
      return false;
    }
    // Nothing is copied across, as each read fills both buffers anew and the histories live in the
    // coefficient record.
    SoundHeapFree(s.sub_request.destination);
    SoundHeapFree(s.outputs);
    s.sub_request.destination = samples;
    s.outputs = outputs;
    s.input_capacity = need;
  }
  s.sub_request.frames = frames;
  return true;
}

}  // namespace

void SoundAllPoleFilterTableStaticInit() {
  SoundOutClassTable& t = *g_sound_allpole_filter_table;
  // Slots not replaced below keep the node table's entries, so that table must be filled before
  // this runs.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundAllPoleFilterConnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundStageSupportsMonoPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundAllPoleFilterRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundAllPoleFilterDestroy);
}
TARN_GUEST_FUNCTION(SoundAllPoleFilterTableStaticInit);

int32_t SoundAllPoleFilterCreate(uint32_t slot, uint32_t argument) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundAllPoleFilter));
  if (stage == 0) return -1;
  SoundOutObjCtor(stage);
  SoundAllPoleFilter& s = Filter(stage);
  s.base.vtable = g_sound_allpole_filter_table.address();
  // Destroy frees what the owned words hold, so they are 0 before the stage is handed on.
  s.input = 0;
  s.sub_request = SoundOutPullRequest{0, 0};
  s.outputs = 0;
  s.input_capacity = 0;
  s.bytes_per_frame = 0;
  s.coefficients = 0;
  return SoundOutNodeInitInto(slot, stage, argument);
}

int32_t SoundAllPoleFilterConnect(uint32_t stage, uint32_t input) {
  if (SoundStageConnectInput(stage, Field(stage, offsetof(SoundAllPoleFilter, input)), input) != 0) return -1;
  SoundAllPoleFilter& s = Filter(stage);
  s.bytes_per_frame = 2 * uint32_t(s.base.format.channels);
  return 0;
}

void SoundAllPoleFilterSetCoefficients(uint32_t stage, uint32_t list) {
  SoundAllPoleFilter& s = Filter(stage);
  // The old record goes first and the word stays 0 until a new one is complete, so no early return
  // leaves it pointing at freed or half-filled memory.
  if (s.coefficients != 0) SoundAllPoleCoefficientsDestroy(s.coefficients, kSoundOutDeleteFree);
  s.coefficients = 0;
  const uint32_t record = SoundHeapAlloc(sizeof(SoundAllPoleCoefficients));
  if (record == 0) return;
  if (!SoundAllPoleCoefficientsInit(record, list)) {
    SoundAllPoleCoefficientsDestroy(record, kSoundOutDeleteFree);
    return;
  }
  s.coefficients = record;
}

// An empty list succeeds with count 0 and no arrays, and the filter then gives silence. After a
// failed allocation the arrays already obtained stay in the record for the caller to destroy.
bool SoundAllPoleCoefficientsInit(uint32_t record, uint32_t list) {
  SoundAllPoleCoefficients& c = GuestRef<SoundAllPoleCoefficients>(record);
  // Cleared before any return, because a refused record goes to Destroy, which frees the four
  // array words.
  c = SoundAllPoleCoefficients{0, 0, 0, 0, 0};
  // The list is the caller's control word: read only where guest memory is.
  if (!natives::GuestReadable(list, sizeof(SoundCoefficientList))) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound all-pole filter: no coefficient list at {:#x}", list);
    return false;
  }
  const SoundCoefficientList l = GuestRef<SoundCoefficientList>(list);
  const uint32_t n = l.count;
  if (n == 0) return true;
  // The limit is tested before 4 * n is formed, so the size is at most 4096 bytes and cannot wrap.
  if (n > kSoundAllPoleMaxCoefficients || l.values == 0 || !natives::GuestReadable(l.values, 4 * n)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound all-pole filter: a list of {} values is refused", n);
    return false;
  }
  c.feedback = SoundHeapAlloc(4 * n);
  c.feedforward = SoundHeapAlloc(4 * n);
  c.input_history = SoundHeapAlloc(4 * n);
  c.output_history = SoundHeapAlloc(4 * n);
  if (c.feedback == 0 || c.feedforward == 0 || c.input_history == 0 || c.output_history == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound all-pole filter: no room for {} values", n);
    return false;
  }
  // Set only when all four arrays exist, so a count above 0 vouches for them.
  c.count = n;
  for (uint32_t i = 0; i < n; ++i) {
    At(c.feedback, i) = float(GuestRef<be<float>>(l.values + 4 * i));
    At(c.feedforward, i) = i == 0 ? kOne : kZero;
    At(c.input_history, i) = kZero;
    At(c.output_history, i) = kZero;
  }
  return true;
}

void SoundAllPoleCoefficientsDestroy(uint32_t record, uint32_t flags) {
  SoundAllPoleCoefficients& c = GuestRef<SoundAllPoleCoefficients>(record);
  for (be<uint32_t>* array : {&c.feedback, &c.feedforward, &c.input_history, &c.output_history}) {
    SoundHeapFree(*array);
    *array = 0;
  }
  c.count = 0;
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(record);
}

// The input writes its frame count straight into frames_out, and the same word then gives the
// filter its block length.
int32_t SoundAllPoleFilterRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(stage, frames_out, status)) return status;
  SoundAllPoleFilter& s = Filter(stage);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  const SoundOutPullRequest r = GuestRef<SoundOutPullRequest>(request);
  if (s.input == 0 || !EnsureBuffers(stage, r.frames)) {
    produced = 0;
    return kSoundOutPullError;
  }
  status = SoundOutCallPull(s.input, Field(stage, offsetof(SoundAllPoleFilter, sub_request)), frames_out, stage);
  if (status == kSoundOutPullData) {
    // An input that claims more than it was asked for is held to the request.
    produced = std::min<uint32_t>(produced, r.frames);
    SoundAllPoleFilterProcessBlock(stage, s.sub_request.destination, r.destination, frames_out);
    return status;
  }
  // Error and silence keep the count the input reported; other answers without data report 0
  // frames.
  if (status != kSoundOutPullError && status != kSoundOutPullSilence) produced = 0;
  return status;
}

// Filters the whole block in floats before any conversion, so the rounding and range of 16-bit
// samples do not enter the feedback.
void SoundAllPoleFilterProcessBlock(uint32_t stage, uint32_t input, uint32_t output, uint32_t count_word) {
  const SoundAllPoleFilter& s = Filter(stage);
  const uint32_t frames = GuestRef<be<uint32_t>>(count_word);
  // Without a record there is nothing to filter with: the block is silence, as for an empty list.
  if (s.coefficients == 0) {
    for (uint32_t j = 0; j < frames; ++j) GuestRef<be<int16_t>>(output + 2 * j) = 0;
    return;
  }
  SoundAllPoleFilterFilterBlock(stage, input, s.outputs, count_word);
  for (uint32_t j = 0; j < frames; ++j) {
    GuestRef<be<int16_t>>(output + 2 * j) = SoundStageSampleFromFloat(At(s.outputs, j));
  }
}

// Each output is the inputs weighted by feedforward minus the earlier outputs weighted by feedback
// entries 1 and up. With the list {1, -0.5} and input 100, 0, 0 after zero histories, the outputs
// are 100, 50 and 25. The stage must have a coefficient record, which ProcessBlock checks first.
void SoundAllPoleFilterFilterBlock(uint32_t stage, uint32_t x_block, uint32_t y_block, uint32_t count_word) {
  const SoundAllPoleCoefficients& c = GuestRef<SoundAllPoleCoefficients>(Filter(stage).coefficients);
  const uint32_t n_count = c.count;
  const uint32_t frames = GuestRef<be<uint32_t>>(count_word);
  const auto x = [&](uint32_t i) { return float(int16_t(GuestRef<be<int16_t>>(x_block + 2 * i))); };
  const auto y = [&](uint32_t i) -> be<float>& { return At(y_block, i); };
  if (n_count == 0) {
    for (uint32_t n = 0; n < frames; ++n) y(n) = kZero;
    return;
  }
  const uint32_t a = c.feedback, b = c.feedforward;
  uint32_t n = 0;
  // The head reaches back into the histories.
  for (; n + 1 < n_count && n < frames; ++n) {
    float v = kZero;
    for (uint32_t k = 0; k <= n; ++k) v += float(At(b, k)) * x(n - k);
    for (uint32_t k = 1; k <= n; ++k) v -= float(At(a, k)) * float(y(n - k));
    // A tap longer than n reaches back before the block: for n = 1 and k = 3 it takes history
    // entry 1, the sample two frames before the block.
    for (uint32_t k = n + 1; k < n_count; ++k) {
      const uint32_t j = k - n - 1;
      v += float(At(c.input_history, j)) * float(At(b, k)) - float(At(c.output_history, j)) * float(At(a, k));
    }
    y(n) = v;
  }
  // From here n is at least n_count - 1, so n - k stays within the block.
  for (; n < frames; ++n) {
    float v = kZero;
    for (uint32_t k = 0; k < n_count; ++k) v += float(At(b, k)) * x(n - k);
    for (uint32_t k = 1; k < n_count; ++k) v -= float(At(a, k)) * float(y(n - k));
    y(n) = v;
  }
  // The newest samples first; a block shorter than the list moves the older ones along.
  const uint32_t fresh = std::min(frames, n_count);
  // Moves from the top down, so an entry is read before it is overwritten: with 4 entries and a
  // block of 1, entry 3 takes 2, then 2 takes 1, then 1 takes 0. An empty block leaves the
  // histories as they were.
  for (uint32_t j = n_count; j-- > fresh;) {
    At(c.input_history, j) = float(At(c.input_history, j - fresh));
    At(c.output_history, j) = float(At(c.output_history, j - fresh));
  }
  for (uint32_t j = 0; j < fresh; ++j) {
    At(c.input_history, j) = x(frames - 1 - j);
    At(c.output_history, j) = float(y(frames - 1 - j));
  }
}

// Returns the stage's address even when the free flag has released its memory, so the result must
// not be dereferenced then.
uint32_t SoundAllPoleFilterDestroy(uint32_t stage, uint32_t flags) {
  SoundAllPoleFilter& s = Filter(stage);
  s.base.vtable = g_sound_allpole_filter_table.address();
  SoundHeapFree(s.sub_request.destination);
  s.sub_request.destination = 0;
  SoundHeapFree(s.outputs);
  s.outputs = 0;
  if (s.coefficients != 0) SoundAllPoleCoefficientsDestroy(s.coefficients, kSoundOutDeleteFree);
  s.coefficients = 0;
  SoundOutObjInitVtable(stage);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

}  // namespace tarn::sound
