/*
 * Gives the test mixers a class table of their own, with a delete, the real mark routine and an
 * output that records instead of driving motors. The output appends each pair of levels to one
 * list that all mixers share, so a test has to clear the list before it counts its own updates.
 */
#include "tests/game/input/input_test_support.h"

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"

namespace tarn::input::test {

namespace {
bridge::PlacedGuestGlobal<ClassTable<kMixerSlotCount>> g_fixture_mixer_table{"input_test.mixer_table"};
}

std::vector<std::pair<float, float>>& SentLevels() {
  static std::vector<std::pair<float, float>> levels;
  return levels;
}

void FixtureMixerOutput(uint32_t, float a, float b) { SentLevels().emplace_back(a, b); }
TARN_GUEST_FUNCTION(FixtureMixerOutput);

// Ends the effects (giving their resources back) and frees the mixer.
uint32_t FixtureMixerDelete(uint32_t mixer, uint32_t flags) {
  // The stop works on the mixer record, so it has to come before the free.
  VibrationMixerStop(mixer, kAllEffects, 0.0f);
  if (flags & 1) core::HeapFreeLocked(mixer);
  return mixer;
}
TARN_GUEST_FUNCTION(FixtureMixerDelete);

// Fills in the same three slots at each call, so it can be called for every new mixer.
uint32_t FixtureMixerTable() {
  auto& slots = g_fixture_mixer_table->slots;
  slots[kMixerSlotDelete] = TARN_GUEST_ADDRESS(FixtureMixerDelete);
  slots[kMixerSlotMark] = TARN_GUEST_ADDRESS(VibrationMixerMark);
  slots[kMixerSlotOutput] = TARN_GUEST_ADDRESS(FixtureMixerOutput);
  return g_fixture_mixer_table.address();
}

}  // namespace tarn::input::test
