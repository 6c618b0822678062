// The runtime definition of a type-5 sound object: the default sentinel of each of its two values
// and the fields copied beside them, and the length dispatch's answer for it and for the
// containers.
#include "game/sound/manager/sound_node_types_2_5.h"

#include <gtest/gtest.h>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/output/sound_segment_records.h"
#include "tests/game/sound/sound_playback_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundNodeTypes25Test : public SoundPlaybackTest {
 protected:
  uint32_t Zeroed(uint32_t bytes) {
    const uint32_t b = Alloc(bytes);
    for (uint32_t k = 0; k < bytes; ++k) GuestRef<uint8_t>(b + k) = 0;
    return b;
  }
};

TEST_F(SoundNodeTypes25Test, TheSentinelTakesBothValuesFromTheDefaults) {
  struct Case {
    uint32_t stored_a, byte_a, stored_b, byte_b;
    uint32_t value_a, out_byte_a, value_b, out_byte_b;
  } const cases[] = {
      {kSoundMgrDefaultSentinel, 7, kSoundMgrDefaultSentinel, 9, SoundMgrDefaultWordA(), SoundMgrDefaultByteA() & 0xFF,
       SoundMgrDefaultWordB(), SoundMgrDefaultByteB() & 0xFF},
      {5, 7, kSoundMgrDefaultSentinel, 0x1FF, 5, 7, SoundMgrDefaultWordB(), SoundMgrDefaultByteB() & 0xFF},
      {kSoundMgrDefaultSentinel, 7, 0xFFFF0001, 0x1FF, SoundMgrDefaultWordA(), SoundMgrDefaultByteA() & 0xFF,
       0xFFFF0001, 0xFF},
  };
  for (const Case& c : cases) {
    const uint32_t stored = Zeroed(sizeof(SoundMgrStoredType5));
    SoundMgrStoredType5& s = GuestRef<SoundMgrStoredType5>(stored);
    s.id = 0x1234;
    s.type = kSoundMgrTypeDefaults;
    s.level = 20;
    s.word24 = 24;
    s.half28 = 0xABCD0028;
    s.start_index = 0xABCD0032;
    s.value = 1.5f;
    s.value40 = 2.5f;
    s.value_a = c.stored_a;
    s.byte_a = c.byte_a;
    s.value_b = c.stored_b;
    s.byte_b = c.byte_b;
    s.word68 = 68;
    s.word72 = 72;
    s.byte76 = 0x176;
    const uint32_t runtime = Zeroed(sizeof(SoundMgrType5Def));
    GuestRef<SoundMgrType5Def>(runtime).word32 = 0xCAFE;
    SoundMgrType5Convert(stored, runtime);
    const SoundMgrType5Def& d = GuestRef<SoundMgrType5Def>(runtime);
    EXPECT_EQ(d.value_a, c.value_a) << c.stored_a;
    EXPECT_EQ(d.byte_a, c.out_byte_a) << c.stored_a;
    EXPECT_EQ(d.value_b, c.value_b) << c.stored_b;
    EXPECT_EQ(d.byte_b, c.out_byte_b) << c.stored_b;
    EXPECT_EQ(d.h.id, 0x1234u);
    EXPECT_EQ(d.h.type, kSoundMgrTypeDefaults);
    EXPECT_EQ(d.h.level, 20);
    EXPECT_EQ(d.h.payload, 1u);
    EXPECT_EQ(d.word16, 24u);
    EXPECT_EQ(d.half20, 0x28u);
    EXPECT_EQ(d.start_index, 0x32u);
    EXPECT_EQ(d.word24, 68u);
    EXPECT_EQ(d.byte28, 0x76u);
    EXPECT_EQ(d.word32, 0xCAFEu);
    EXPECT_EQ(d.word44, 72u);
    EXPECT_EQ(float(d.value40), 2.5f);
    EXPECT_EQ(SoundMgrType5Float(runtime), 1.5f);
  }
}

// The length dispatch answers a type-5 definition's float property, not the length float a
// silence node keeps in its sixth word.
TEST_F(SoundNodeTypes25Test, TheLengthDispatchAnswersTheFloatPropertyOfTypeFive) {
  const uint32_t definition = Zeroed(sizeof(SoundDescription));
  GuestRef<SoundMgrType5Def>(definition).h.type = kSoundMgrTypeDefaults;
  GuestRef<SoundMgrType5Def>(definition).value = 0.75f;
  GuestRef<SoundMgrNodeType8>(definition).length = 9.0f;
  EXPECT_EQ(SoundNodeTypeDispatchB(definition), 0.75f);
  GuestRef<SoundDescription>(definition).h.type = kSoundDescTypeSilence;
  EXPECT_EQ(SoundNodeTypeDispatchB(definition), 9.0f);
}

// A layer of one entry is as long as its child, through nested single layers; any other layer,
// a layer without a child and a layer that names itself have no length. The other containers
// keep an integer where a length would be, and answer no length rather than its bits.
TEST_F(SoundNodeTypes25Test, TheLengthDispatchTakesALayersOneChildAndNoLengthForOtherContainers) {
  const uint32_t leaf = Zeroed(sizeof(SoundDescription));
  GuestRef<SoundDescription>(leaf).h.type = kSoundDescTypeSilence;
  GuestRef<SoundMgrNodeType8>(leaf).length = 2.5f;
  const auto layer = [&](uint32_t count, uint32_t child) {
    const uint32_t node = Zeroed(sizeof(SoundLayerNode));
    const uint32_t table = Zeroed(2 * sizeof(SoundLayerEntry));
    SoundLayerNode& n = GuestRef<SoundLayerNode>(node);
    n.h.type = kSoundNodeTypeLayer;
    n.table = table;
    n.count = count;
    GuestRef<SoundLayerEntry>(table).child = child;
    GuestRef<SoundLayerEntry>(table + sizeof(SoundLayerEntry)).child = leaf;
    return node;
  };
  const uint32_t single = layer(1, leaf);
  const uint32_t self = layer(1, 0);
  GuestRef<SoundLayerEntry>(GuestRef<SoundLayerNode>(self).table).child = self;
  struct Case {
    const char* what;
    uint32_t node;
    float length;
  } const cases[] = {
      {"one child", single, 2.5f},
      {"a layer of a layer of one child", layer(1, layer(1, single)), 2.5f},
      {"two entries", layer(2, leaf), kSoundUnsetMarker},
      {"no entries", layer(0, leaf), kSoundUnsetMarker},
      {"an entry without a child", layer(1, 0), kSoundUnsetMarker},
      {"a layer that is its own child", self, kSoundUnsetMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SoundLayerLength(c.node), c.length);
    EXPECT_EQ(SoundNodeTypeDispatchB(c.node), c.length);
  }
  for (const uint32_t type : {kSoundNodeTypeSequence, kSoundNodeTypeSwitch, kSoundNodeTypeRandom, 9u}) {
    const uint32_t node = Zeroed(sizeof(SoundDescription));
    GuestRef<SoundDescription>(node).h.type = type;
    GuestRef<SoundDescription>(node).length = 3.0f;  // the container's integer word at this place
    EXPECT_EQ(SoundNodeTypeDispatchB(node), kSoundUnsetMarker) << "type " << type;
  }
}

}  // namespace
}  // namespace tarn::sound::test
