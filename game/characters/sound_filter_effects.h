// The game's two sound filter effects, made and released by the sound engine through the effect
// types that the sound front end registers, and configured and run through their class tables:
// SoundFilterEffect4 (a band-pass's centre and bandwidth, then a periodic gate with its frequency
// and mode) and SoundFilterEffect1 (a low-pass's cutoff). Each embeds a filter state whose class
// table is EmptyInterfaceBase's. No lock of their own: the sound engine decides where they run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/effects/biquad_filter.h"
#include "game/sound/effects/effect_buffer.h"
#include "game/sound/effects/periodic_gate.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kSoundEffectRefused = 0x80004005;

// Slots of both effects' class tables: the engine's effect instance interface (the query is its
// Prepare, which answers the sample layout), then the destructor.
enum SoundFilterEffectSlot : uint32_t {
  kEffectSlotQuery,
  kEffectSlotSetParameter,
  kEffectSlotProcess,
  kEffectSlotDtor,
  kEffectSlotCount,
};
inline constexpr uint32_t kEmptyInterfaceSlotDtor = 0;

struct SoundFilterEffectClassTable {
  be<uint32_t> slots[kEffectSlotCount];
};
struct EmptyInterfaceBaseClassTable {
  be<uint32_t> slots[1];
};

// Parameter indexes of SoundFilterEffect4.
enum SoundFilterEffect4Parameter : uint8_t {
  kEffect4GateFrequency,
  kEffect4GateMode,
  kEffect4Centre,     // parameter A
  kEffect4Bandwidth,  // parameter B
};
inline constexpr uint8_t kEffect1Cutoff = 0;

// Bounds and defaults of the parameters (values of the game's data).
inline constexpr float kEffectUpperBound = 20000.0f;
inline constexpr float kEffectLowerBound = 0.0f;             // gate frequency, centre, the low-pass's cutoff
inline constexpr float kEffectBandwidthLowerBound = 20.0f;
inline constexpr float kEffect4DefaultGateFrequency = 1.0f;
inline constexpr float kEffect4DefaultCentre = 1.0f;
inline constexpr float kEffect4DefaultBandwidth = 100.0f;    // the start value of g_sound_filter_bandwidth
inline constexpr float kEffect1DefaultCutoff = 8000.0f;

struct SoundFilterEffect4 {
  be<uint32_t> class_table;
  be<uint32_t> filter_dirty;
  be<float> centre;     // parameter 2 (A), Hz
  be<float> bandwidth;  // parameter 3 (B), Hz
  sound::BiquadState filter;
  sound::GateState gate;  // mode (parameter 1), changed, frequency (parameter 0), ...
};
static_assert(offsetof(SoundFilterEffect4, filter) == 16 && offsetof(SoundFilterEffect4, gate) == 136);
static_assert(sizeof(SoundFilterEffect4) == 160);

struct SoundFilterEffect1 {
  be<uint32_t> class_table;
  be<uint32_t> filter_dirty;
  be<float> cutoff;  // parameter 0
  sound::BiquadState filter;
  be<uint32_t> fresh;  // set until the first processing call
};
static_assert(offsetof(SoundFilterEffect1, filter) == 12 && sizeof(SoundFilterEffect1) == 136);

extern bridge::PlacedGuestGlobal<SoundFilterEffectClassTable> g_sound_filter_effect4_class;
extern bridge::PlacedGuestGlobal<SoundFilterEffectClassTable> g_sound_filter_effect1_class;
extern bridge::PlacedGuestGlobal<EmptyInterfaceBaseClassTable> g_empty_interface_base_class;
// The bandwidth a new SoundFilterEffect4 starts with.
extern bridge::PlacedGuestGlobal<be<float>> g_sound_filter_bandwidth;

// Fills the three class tables and the start cutoff.
void SoundFilterEffectClassesInit();

// The factories: 0 always; *out receives the new effect, or 0 when the heap has no room.
uint32_t SoundFilterEffect4Create(uint32_t, uint32_t out);
uint32_t SoundFilterEffect1Create(uint32_t, uint32_t out);
// Runs the effect's destructor (its class table's, flags 0), then frees it from the game heap.
uint32_t SoundFilterEffectDestroy(uint32_t, uint32_t effect);

// 0, or kSoundEffectRefused (nothing stored) for an unknown index, a value out of range or NaN,
// and a missing value. Index 1 of SoundFilterEffect4 (the gate mode) takes a u32, the others an f32.
uint32_t SoundFilterEffect4SetParameter(uint32_t effect, uint8_t index, uint32_t, uint32_t value);
uint32_t SoundFilterEffect1SetParameter(uint32_t effect, uint8_t index, uint32_t, uint32_t value);
// A changed parameter designs the filter again; then the block is filtered and, for
// SoundFilterEffect4 after a run that did not fail, gated. A failed run's result is passed on.
int32_t SoundFilterEffect4Process(uint32_t effect, uint32_t record);
int32_t SoundFilterEffect1Process(uint32_t effect, uint32_t record);
// Writes the layout both kernels take (samples grouped per channel, 2) through out; 0.
uint32_t SoundFilterEffectQuery(uint32_t effect, uint32_t out);

uint32_t SoundFilterEffect4Dtor(uint32_t effect, uint32_t flags);
uint32_t SoundFilterEffect1Dtor(uint32_t effect, uint32_t flags);
uint32_t EmptyInterfaceBaseDtor(uint32_t object, uint32_t flags);

}  // namespace tarn::characters
