// Sound cues and cue sets written by the archive tool and loaded through the kinds that the sound
// manager's creation registers: a set's members acquired and counted once their loads end, an
// object sound cue's parameter object by its kind, and the last releases giving the heap back.
#include <gtest/gtest.h>

#include "game/objects/creation/link_records.h"
#include "game/sound/cues/sound_cues.h"
#include "tests/game/characters/loaded_records_fixture.h"

namespace tarn::test {
namespace {

using sound::SoundCueObject;
using sound::SoundCueRecord;
using sound::SoundCueScript;
using sound::SoundCueSet;

constexpr uint32_t kSetId = 0x700, kScriptId = 0x701, kObjectId = 0x702, kOldObjectId = 0x703;

class SoundCueRecordsTest : public LoadedRecordsTest {
 protected:
  void OpenCues() {
    tools::DataArchiveWriter w;
    tools::SoundCueScriptDesc script{.one_shot = 1, .event = 6, .request_a = 2, .request_b = 1, .values = {0.5f, 1.0f, 2.0f}};
    tools::SoundCueObjectDesc object{.event = 6, .override_mask = 0x41, .version = 2, .start_value = 3.0f, .start_byte = 4};
    object.overrides = {1, 2, 3, 4, 5, 6, 7};
    tools::SoundCueObjectDesc old = object;
    old.kind = 2;
    Add(w, kScriptId, tools::kSoundCueScriptTypeCode, tools::WriteSoundCueScript(script));
    Add(w, kObjectId, tools::kSoundCueObjectTypeCode, tools::WriteSoundCueObject(object));
    Add(w, kOldObjectId, tools::kSoundCueObjectTypeCode, tools::WriteSoundCueObject(old));
    // The set names its first member twice and an id of no entry.
    Add(w, kSetId, tools::kSoundCueSetTypeCode,
        tools::WriteSoundCueSet({.member_ids = {kScriptId, kObjectId, 0x7FF, kScriptId, kOldObjectId}}));
    OpenWith(w);
  }
};

TEST_F(SoundCueRecordsTest, ASetLoadsItsMembersThroughTheRegistryAndItsLastReleaseGivesTheHeapBack) {
  OpenCues();
  const uint32_t before = UsedBytes();
  const uint32_t set = Load(kSetId);
  ASSERT_NE(set, 0u);
  const SoundCueSet& s = At<SoundCueSet>(set);
  EXPECT_EQ(s.count, 1u);
  ASSERT_EQ(s.member_count, 5u);
  const uint32_t script = s.members[0];
  ASSERT_NE(script, 0u);
  EXPECT_EQ(uint32_t(s.members[3]), script) << "one record per entry";
  EXPECT_EQ(s.members[2], 0u) << "an id of no entry leaves its slot 0";
  EXPECT_EQ(At<SoundCueRecord>(script).count, 2u) << "the set's deferred call counts each member slot";
  const SoundCueScript& c = At<SoundCueScript>(script);
  EXPECT_EQ(c.header.one_shot, 1u);
  EXPECT_EQ(c.header.event, 6u);
  EXPECT_EQ(c.request_a, 2u);
  EXPECT_EQ(float(c.values[2]), 2.0f);
  const SoundCueObject& o = At<SoundCueObject>(s.members[1]);
  EXPECT_EQ(o.header.cue_kind, sound::kSoundCueKindObject);
  EXPECT_EQ(o.override_mask, 0x41u);
  EXPECT_EQ(float(o.overrides[6]), 7.0f);
  EXPECT_EQ(float(o.start_value), 3.0f);
  EXPECT_EQ(o.start_byte, 4u);
  const SoundCueObject& old = At<SoundCueObject>(s.members[4]);
  EXPECT_EQ(old.header.cue_kind, sound::kSoundCueKindObject) << "stored kind 2 reads as kind 5";
  EXPECT_EQ(float(old.overrides[5]), 6.0f);
  EXPECT_EQ(old.parameters, 0u);
  EXPECT_EQ(float(old.start_value), 3.0f);

  sound::ChannelSetRelease(set);
  EXPECT_EQ(UsedBytes(), before) << "the set and every member are released";
}

TEST_F(SoundCueRecordsTest, ACueLoadedAloneIsReleasedByTheLinkRecordsRelease) {
  OpenCues();
  const uint32_t before = UsedBytes();
  const uint32_t cue = Load(kObjectId);
  ASSERT_NE(cue, 0u);
  EXPECT_EQ(At<SoundCueRecord>(cue).count, 1u);
  objects::RefCounted16ReleaseL(cue);
  EXPECT_EQ(UsedBytes(), before);
}

}  // namespace
}  // namespace tarn::test
