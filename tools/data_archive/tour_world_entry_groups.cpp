// The tour's group of the world controller's entries that the sample's physics material list holds:
// a physical material (the values entry), an entry of five bytes and one of four slots.
#include <bit>
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_parts_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kMarker = 0x5A5A5A5A;

}  // namespace

// Each reader answers from the entry of its id's low 16 bits when the entry is of its kind, and
// gives the neutral answer for an entry of another kind (the copying readers leave their out words
// as they were). The values copy the halves as floats and the other words bit for bit; a slot past
// the four reads the last, a bit number past 31 tests bit 31.
void WorldEntriesHeld(TourScript& t) {
  constexpr uint32_t kFloat = 1415, kHalf = 1416, kValues = 1417, kBytes = 1418, kSlotFloat = 1419;
  constexpr uint32_t kSlotWord = 1420, kSlotShort = 1421, kSlotByte = 1422, kBits = 1423, kTestBit = 1424;
  const Arg values = Word(kSampleValuesMaterialId), bytes = Word(kSampleBytesMaterialId);
  const Arg slots = Word(kSampleSlotsMaterialId);
  constexpr uint16_t kOut = kTourMatrixOffset;
  const auto word_at = [&t](uint32_t k, uint32_t expected) {
    return t.Equal(t.IntAt(uint16_t(kOut + 4 * k)), t.Const(expected));
  };
  const auto marked = [&t](uint32_t words) {
    for (uint16_t k = 0; k < words; ++k) t.Keep(uint16_t(kOut + 4 * k), ScriptType::kInt32, t.Const(kMarker));
  };

  t.ExpectFloat({kFloat}, kFloat, {values}, kSampleValuesFrictions[0], 0.0f);
  t.ExpectFloat({kFloat}, kFloat, {Word(0x10000u | kSampleValuesMaterialId)}, kSampleValuesFrictions[0], 0.0f);
  t.ExpectFloat({kHalf}, kHalf, {values}, kSampleValuesHalfFloats[0], 0.0f);
  marked(16);
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kValues, {values, Data(kOut)}), t.Const(1u)));
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  Emit all = t.IntAt(kTourHeldOffset);
  // The frictions, the first two halves, no spring or damper, the last two halves, the word, the
  // frictions along the zero anisotropy, then zeros.
  const uint32_t expected[16] = {bits(kSampleValuesFrictions[0]), bits(kSampleValuesFrictions[1]),
                                 bits(kSampleValuesHalfFloats[0]), bits(kSampleValuesHalfFloats[1]),
                                 0, 0,
                                 bits(kSampleValuesHalfFloats[2]), bits(kSampleValuesHalfFloats[3]),
                                 kSampleValuesWord,
                                 bits(kSampleValuesAlongFrictions[0]), bits(kSampleValuesAlongFrictions[1]),
                                 0, 0, 0, 0, 0};
  for (uint32_t k = 0; k < 16; ++k) all = t.Both(all, word_at(k, expected[k]));
  t.Record(kValues, all);

  marked(2);
  const uint32_t five = uint32_t(kSampleEntryBytes[0]) << 24 | uint32_t(kSampleEntryBytes[1]) << 16 |
                        uint32_t(kSampleEntryBytes[2]) << 8 | kSampleEntryBytes[3];
  t.Record(kBytes, t.Both(t.Equal(t.Result(kBytes, {bytes, Data(kOut)}), t.Const(1u)),
                          t.Both(word_at(0, five), word_at(1, uint32_t(kSampleEntryBytes[4]) << 24 | (kMarker & 0x00FFFFFF)))));

  t.ExpectFloat({kSlotFloat}, kSlotFloat, {slots, Word(1)}, kSampleSlotFloats[1], 0.0f);
  t.ExpectFloat({kSlotFloat}, kSlotFloat, {slots, Word(9)}, kSampleSlotFloats[3], 0.0f);
  t.ExpectWord(kSlotWord, {slots, Word(2)}, kSampleSlotWords[2]);
  t.ExpectWord(kSlotShort, {slots, Word(0)}, kSampleSlotShorts[0]);
  t.ExpectWord(kSlotShort, {slots, Word(4)}, kSampleSlotShorts[3]);
  t.ExpectWord(kSlotByte, {slots, Word(3)}, kSampleSlotBytes[3]);
  t.ExpectWord(kBits, {slots}, kSampleSlotBits);
  t.ExpectWord(kTestBit, {slots, Word(0)}, 1);
  t.ExpectWord(kTestBit, {slots, Word(1)}, 0);
  t.ExpectWord(kTestBit, {slots, Word(2)}, 1);
  t.ExpectWord(kTestBit, {slots, Word(40)}, 1);

  // An entry of another kind: the neutral answers.
  t.ExpectFloat({kFloat}, kFloat, {slots}, 0.0f, 0.0f);
  t.ExpectFloat({kSlotFloat}, kSlotFloat, {values, Word(0)}, 0.0f, 0.0f);
  t.ExpectWord(kBits, {bytes}, 0);
  marked(16);
  t.Record(kValues, t.Both(t.Equal(t.Result(kValues, {bytes, Data(kOut)}), t.Const(0u)), word_at(0, kMarker)));
  t.Record(kBytes, t.Both(t.Equal(t.Result(kBytes, {values, Data(kOut)}), t.Const(0u)), word_at(0, kMarker)));
}

}  // namespace tarn::tools::tour
