/*
 * Creates, configures, runs and destroys two filter effects that live in guest memory and are
 * reached through class tables of guest function addresses. Setting a parameter only stores it and
 * raises a dirty flag; the next processing call designs the filter from it and clears the flag.
 * SoundFilterEffectClassesInit has to run before the first effect is created, since a new
 * SoundFilterEffect4 copies the shared bandwidth and destruction looks its function up in the
 * table. Filter and gate state are embedded in the effect, so each effect is a single heap block.
 */
#include "game/characters/sound_filter_effects.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<SoundFilterEffectClassTable> g_sound_filter_effect4_class{
    "characters.sound_filter_effect4_class"};
bridge::PlacedGuestGlobal<SoundFilterEffectClassTable> g_sound_filter_effect1_class{
    "characters.sound_filter_effect1_class"};
bridge::PlacedGuestGlobal<EmptyInterfaceBaseClassTable> g_empty_interface_base_class{
    "characters.empty_interface_base_class"};
// Read once by each SoundFilterEffect4 as it is created; a later change does not reach effects
// that already exist.
bridge::PlacedGuestGlobal<be<float>> g_sound_filter_bandwidth{"characters.sound_filter_bandwidth"};

namespace {

using core::GuestRef;

constexpr uint32_t kDeleteFlag = 0x1;
constexpr uint32_t kDtorNoDelete = 0;
// The kernels read channel c at float c x frames: the engine must group the samples per channel.
constexpr uint32_t kQueryAnswer = 2;

// NaN fails both comparisons: it is refused with the values out of range.
bool InRange(float v, float lower) { return !std::isnan(v) && v >= lower && v <= kEffectUpperBound; }

// An empty object of size bytes from the game heap, or 0.
uint32_t NewCleared(uint32_t size) {
  uint32_t object = 0;
  {
    core::HeapLockScope lock;
    object = core::HeapNew(size);
  }
  // The factories set only the fields that do not start at zero and rely on this clearing for the
  // rest, such as the gate's mode.
  if (object != 0) orvix::console::GuestMemset(object, 0, size);
  return object;
}

// A zero out address is accepted and nothing is written.
void StoreOut(uint32_t out, uint32_t object) {
  if (be<uint32_t>* p = core::GuestRecordOrNull<be<uint32_t>>(out); p != nullptr) *p = object;
}

// Shared end of the destructors: bit 0 of flags asks for the memory to be released too. The
// address is returned in both cases and must not be used as an object after a release.
uint32_t EndOfLife(uint32_t object, uint32_t flags) {
  if (flags & kDeleteFlag) orvix::console::GuestOperatorDelete(object);
  return object;
}

}  // namespace

void SoundFilterEffectClassesInit() {
  // Both effects share one query function; the other three slots are their own.
  auto fill = [](SoundFilterEffectClassTable& t, uint32_t set, uint32_t process, uint32_t dtor) {
    t.slots[kEffectSlotSetParameter] = set;
    t.slots[kEffectSlotProcess] = process;
    t.slots[kEffectSlotQuery] = TARN_GUEST_ADDRESS(SoundFilterEffectQuery);
    t.slots[kEffectSlotDtor] = dtor;
  };
  fill(*g_sound_filter_effect4_class, TARN_GUEST_ADDRESS(SoundFilterEffect4SetParameter),
       TARN_GUEST_ADDRESS(SoundFilterEffect4Process), TARN_GUEST_ADDRESS(SoundFilterEffect4Dtor));
  fill(*g_sound_filter_effect1_class, TARN_GUEST_ADDRESS(SoundFilterEffect1SetParameter),
       TARN_GUEST_ADDRESS(SoundFilterEffect1Process), TARN_GUEST_ADDRESS(SoundFilterEffect1Dtor));
  g_empty_interface_base_class->slots[kEmptyInterfaceSlotDtor] = TARN_GUEST_ADDRESS(EmptyInterfaceBaseDtor);
  *g_sound_filter_bandwidth = kEffect4DefaultBandwidth;
}

// The result is 0 even when the heap has no room, so a caller has to look at the address written
// through out.
uint32_t SoundFilterEffect4Create(uint32_t, uint32_t out) {
  const uint32_t effect = NewCleared(sizeof(SoundFilterEffect4));
  if (effect != 0) {
    SoundFilterEffect4& e = GuestRef<SoundFilterEffect4>(effect);
    e.class_table = g_sound_filter_effect4_class.address();
    // Starts dirty because the design needs the sample rate, which arrives only with the first
    // block.
    e.filter_dirty = 1;
    e.centre = kEffect4DefaultCentre;
    e.bandwidth = float(*g_sound_filter_bandwidth);
    e.filter.class_table = g_empty_interface_base_class.address();
    e.gate.changed = 1;
    e.gate.frequency = kEffect4DefaultGateFrequency;
  }
  StoreOut(out, effect);
  return 0;
}
TARN_GUEST_FUNCTION(SoundFilterEffect4Create);

uint32_t SoundFilterEffect1Create(uint32_t, uint32_t out) {
  const uint32_t effect = NewCleared(sizeof(SoundFilterEffect1));
  if (effect != 0) {
    SoundFilterEffect1& e = GuestRef<SoundFilterEffect1>(effect);
    e.class_table = g_sound_filter_effect1_class.address();
    e.filter_dirty = 1;
    e.cutoff = kEffect1DefaultCutoff;
    e.filter.class_table = g_empty_interface_base_class.address();
    // Stays 1 until a block has been filtered without failure.
    e.fresh = 1;
  }
  StoreOut(out, effect);
  return 0;
}
TARN_GUEST_FUNCTION(SoundFilterEffect1Create);

uint32_t SoundFilterEffectDestroy(uint32_t, uint32_t effect) {
  if (effect == 0) return 0;
  const uint32_t table = GuestRef<be<uint32_t>>(effect);
  // The destructor comes from the effect's own table, so this one function serves both effect
  // types.
  const uint32_t dtor = GuestRef<SoundFilterEffectClassTable>(table).slots[kEffectSlotDtor];
  // Flags of 0 keep the destructor from releasing the memory, which the next call frees; with the
  // delete bit set it would be released twice.
  bridge::GuestInvoke<uint32_t>(dtor, effect, kDtorNoDelete);
  core::HeapFreeLocked(effect);
  return 0;
}
TARN_GUEST_FUNCTION(SoundFilterEffectDestroy);

// The value is one big-endian word in guest memory, taken both as bits and as a float: 0x3F800000
// is 1.0 for a frequency, while the gate mode uses the integer itself. Each case checks before it
// stores, so a refused call leaves the effect as it was.
uint32_t SoundFilterEffect4SetParameter(uint32_t effect, uint8_t index, uint32_t, uint32_t value) {
  const be<uint32_t>* word = core::GuestRecordOrNull<be<uint32_t>>(value);
  if (word == nullptr) return kSoundEffectRefused;
  SoundFilterEffect4& e = GuestRef<SoundFilterEffect4>(effect);
  const float v = std::bit_cast<float>(uint32_t(*word));
  switch (index) {
    case kEffect4GateFrequency:
      if (!InRange(v, kEffectLowerBound)) return kSoundEffectRefused;
      e.gate.frequency = v;
      e.gate.changed = 1;
      return 0;
    case kEffect4GateMode:
      // The word is unsigned, so one upper limit covers the whole check.
      if (*word > sound::kGateScaleAndFlip) return kSoundEffectRefused;
      e.gate.mode = *word;
      e.gate.changed = 1;
      return 0;
    case kEffect4Centre:
      if (!InRange(v, kEffectLowerBound)) return kSoundEffectRefused;
      e.centre = v;
      e.filter_dirty = 1;
      return 0;
    case kEffect4Bandwidth:
      // The bandwidth has a higher floor than the other parameters: 10 is refused here but
      // accepted as a centre, and 20 is the lowest value taken.
      if (!InRange(v, kEffectBandwidthLowerBound)) return kSoundEffectRefused;
      e.bandwidth = v;
      // Several changes between two blocks lead to a single new design.
      e.filter_dirty = 1;
      return 0;
    default:
      return kSoundEffectRefused;
  }
}
TARN_GUEST_FUNCTION(SoundFilterEffect4SetParameter);

uint32_t SoundFilterEffect1SetParameter(uint32_t effect, uint8_t index, uint32_t, uint32_t value) {
  const be<float>* p = core::GuestRecordOrNull<be<float>>(value);
  // The null test has to stand before the range test, which reads through the pointer.
  if (index != kEffect1Cutoff || p == nullptr || !InRange(*p, kEffectLowerBound)) return kSoundEffectRefused;
  SoundFilterEffect1& e = GuestRef<SoundFilterEffect1>(effect);
  e.cutoff = float(*p);
  e.filter_dirty = 1;
  return 0;
}
TARN_GUEST_FUNCTION(SoundFilterEffect1SetParameter);

// Runs the band-pass over the block's samples and then hands the same record to the gate, so the
// gate comes second in the chain. Both states are passed as guest addresses inside the effect, at
// offsets 16 and 136.
int32_t SoundFilterEffect4Process(uint32_t effect, uint32_t record) {
  const sound::SoundEffectBuffer& r = GuestRef<sound::SoundEffectBuffer>(record);
  const uint32_t filter = effect + uint32_t(offsetof(SoundFilterEffect4, filter));
  SoundFilterEffect4& e = GuestRef<SoundFilterEffect4>(effect);
  if (e.filter_dirty != 0) {
    sound::BiquadSetBandPass(filter, r.sample_rate, e.bandwidth, e.centre);
    e.filter_dirty = 0;
  }
  const int32_t result = sound::BiquadProcess(filter, r.channels, r.frames, r.samples);
  // A negative result is a failure: the gate is not run and its state does not move on for this
  // block.
  if (result < 0) return result;
  return sound::GateProcess(effect + uint32_t(offsetof(SoundFilterEffect4, gate)), record);
}
TARN_GUEST_FUNCTION(SoundFilterEffect4Process);

// The low-pass counterpart of SoundFilterEffect4Process, with no gate after the filter.
int32_t SoundFilterEffect1Process(uint32_t effect, uint32_t record) {
  const sound::SoundEffectBuffer& r = GuestRef<sound::SoundEffectBuffer>(record);
  const uint32_t filter = effect + uint32_t(offsetof(SoundFilterEffect1, filter));
  SoundFilterEffect1& e = GuestRef<SoundFilterEffect1>(effect);
  if (e.filter_dirty != 0) {
    sound::BiquadSetLowPass(filter, r.sample_rate, e.cutoff);
    e.filter_dirty = 0;
  }
  const int32_t result = sound::BiquadProcess(filter, r.channels, r.frames, r.samples);
  if (result < 0) return result;
  // Reached only after a successful run, so a failed first block leaves the effect fresh.
  e.fresh = 0;
  return 0;
}
TARN_GUEST_FUNCTION(SoundFilterEffect1Process);

// The answer does not depend on the effect, so the first argument is not used.
uint32_t SoundFilterEffectQuery(uint32_t, uint32_t out) {
  StoreOut(out, kQueryAnswer);
  return 0;
}
TARN_GUEST_FUNCTION(SoundFilterEffectQuery);

namespace {
// An effect's destructor: its own class table back in place, then its filter's base.
template <typename Effect>
uint32_t EffectDestroy(uint32_t effect, uint32_t flags, uint32_t own_class) {
  Effect& e = GuestRef<Effect>(effect);
  e.class_table = own_class;
  // The filter goes back to its base table; it owns no separate memory here, so releasing the
  // effect's block releases it as well.
  e.filter.class_table = g_empty_interface_base_class.address();
  return EndOfLife(effect, flags);
}
}  // namespace

uint32_t SoundFilterEffect4Dtor(uint32_t effect, uint32_t flags) {
  return EffectDestroy<SoundFilterEffect4>(effect, flags, g_sound_filter_effect4_class.address());
}
TARN_GUEST_FUNCTION(SoundFilterEffect4Dtor);

uint32_t SoundFilterEffect1Dtor(uint32_t effect, uint32_t flags) {
  return EffectDestroy<SoundFilterEffect1>(effect, flags, g_sound_filter_effect1_class.address());
}
TARN_GUEST_FUNCTION(SoundFilterEffect1Dtor);

// Works on any object whose first word is its class table, which it points at the base table
// before the optional release.
uint32_t EmptyInterfaceBaseDtor(uint32_t object, uint32_t flags) {
  GuestRef<be<uint32_t>>(object) = g_empty_interface_base_class.address();
  return EndOfLife(object, flags);
}
TARN_GUEST_FUNCTION(EmptyInterfaceBaseDtor);

}  // namespace tarn::characters
