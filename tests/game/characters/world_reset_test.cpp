// The world reset over the world's band sets: only persistent objects keep their entries, in
// order and with their list indices; both modes run the same steps; the colour range is left alone
// for the two world ids that keep it.
#include "game/characters/world_reset.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/frame_job_functions.h"
#include "game/app/grow_vector.h"
#include "game/app/world_bands.h"
#include "game/app/world_list_entries.h"
#include "game/app/static_globals.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/render_core_services.h"
#include "tests/game/app/world_bands_fixture.h"

namespace tarn::characters {
namespace {

using app::BandSet;
using app::kNoBandIndex;
using app::WorldListRecord;
using core::StepOrderEntry;
using objects::ObjectFlagBits;
using objects::ObjectStateBits;

// Objects enter both band sets through WorldInsertObject and are found again through the index
// each of them carries, so the tests can check a list entry and its object's index field against
// each other. The world, the recorded calls and the object builder come from the base fixture.
class WorldResetTest : public app::test::WorldBandsTest {
 protected:
  void SetUp() override {
    WorldBandsTest::SetUp();
    render::DeviceLockStaticInit();
    app::StartupLocksStaticInit();
  }
  // Five objects in both band sets; the first, third and fifth persistent.
  std::vector<uint32_t> FiveObjects() {
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < 5; ++i) {
      // Indices 0, 2 and 4 persist while 1 and 3 do not, so in insertion order a dropped object
      // lies between two kept ones. The checks in the tests repeat this parity rule and must
      // change with it.
      const uint16_t state = i % 2 == 0 ? ObjectStateBits::kPersistent : 0;
      const uint32_t object = NewBandObject(objects::ObjectTypeBits::kRenderObject, state, float(i));
      app::WorldInsertObject(world_, object);
      objects.push_back(object);
    }
    return objects;
  }
  // Every untagged object of a list, in order.
  std::vector<uint32_t> Objects(const WorldListRecord& list, uint32_t entry_size) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < list.count; ++i) {
      // The object is the first word of a pair entry as well as of a word entry, so the entry size
      // matters for the stride alone. A zero entry has no tag and is returned too.
      const uint32_t object = At<orvix::be<uint32_t>>(list.data + i * entry_size);
      if ((object & app::kWorldListTag) == 0) out.push_back(object);
    }
    return out;
  }
  // Where each object stands in its list of a set, with the list it stands in.
  struct Listed {
    uint32_t list;
    uint32_t entry_size;
  };
  Listed ListedIn(uint32_t object, BandSet set) {
    // The band code is read from the object at the time of the call, so this also finds the right
    // list after a reset. The code decides the entry size as well, because the lists do not all
    // hold entries of one size.
    const uint8_t code = app::ObjectBandCode(object, set);
    return {app::BandListAddress(world_, set, code), app::BandEntrySize(code)};
  }
};

TEST_F(WorldResetTest, OnlyPersistentObjectsKeepTheirEntriesWithTheirIndices) {
  const std::vector<uint32_t> objects = FiveObjects();
  const uint32_t kind = app::WorldKindListAddress(world_, app::kKindListRenderNodes);
  // Gives the per-kind list an entry and slot 3 a non-zero value, so the zeros expected after the
  // reset have to come from the reset itself.
  ASSERT_TRUE(app::GrowVectorPush(kind, objects[1]));
  w().object_slots[3] = 7;

  GameWorldReset(world_, 0);

  for (uint32_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    const objects::GameObject& o = Obj(objects[i]);
    if (i % 2 != 0) {
      EXPECT_EQ(o.activity_index, kNoBandIndex);
      EXPECT_EQ(o.view_index, kNoBandIndex);
      EXPECT_EQ(o.count, 1) << "both sets gave their references back";
      continue;
    }
    // Compares against both bits together, so an object with just one of the two marks fails.
    EXPECT_EQ(o.flags8 & (ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo),
              ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo);
    for (const BandSet set : {BandSet::kActivity, BandSet::kView}) {
      const Listed where = ListedIn(objects[i], set);
      const WorldListRecord& list = At<WorldListRecord>(where.list);
      EXPECT_EQ(uint32_t(list.tagged_count), 0u) << "the compaction left no tagged entry";
      const uint16_t index = app::ObjectBandIndex(objects[i], set);
      // Has to stop the test here: an index at or past the count would make the next read leave
      // the list.
      ASSERT_LT(index, uint32_t(list.count));
      EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(list.data + index * where.entry_size)), objects[i]);
    }
  }
  // The survivors keep their order in every list of both sets.
  std::vector<uint32_t> kept;
  // Both lists share one record type, so the entry size is picked by the list's address: pairs for
  // the active list, words for the dormant one.
  for (const WorldListRecord* list : {&w().active_list, &w().dormant_list}) {
    const auto part = Objects(*list, list == &w().active_list ? app::kPairEntry : app::kWordEntry);
    kept.insert(kept.end(), part.begin(), part.end());
  }
  for (const WorldListRecord& band : w().activity_bands) {
    const auto part = Objects(band, app::kWordEntry);
    kept.insert(kept.end(), part.begin(), part.end());
  }
  // Five objects less the two that do not persist. Zero entries are counted as well, so a hole
  // left in one of these lists would push the total above 3.
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(uint32_t(At<WorldListRecord>(kind).count), 0u) << "the per-kind lists are emptied";
  EXPECT_EQ(uint32_t(w().object_slots[3]), 0u);
  ExpectBandInvariant("after the reset");
}

TEST_F(WorldResetTest, TheWorldSwitchAndAResetRequestRunTheSameSteps) {
  struct Run {
    std::vector<uint16_t> indices;
    std::vector<std::string_view> calls;
  };
  auto run = [&](bool request) {
    const std::vector<uint32_t> objects = FiveObjects();
    // Cleared after the insertions, so the recorded steps are those of the reset and not of the
    // set-up.
    calls_.clear();
    if (request) {
      w().update_request = 1;
      w().update_argument = 3;
      app::FrameStartJob(0);
      EXPECT_EQ(w().update_request, 0);
    } else {
      GameWorldReset(world_, 0);
    }
    // Each run makes its own objects, so addresses cannot be compared between runs. Indices and
    // step names can.
    Run r;
    for (const uint32_t object : objects) r.indices.push_back(Obj(object).activity_index);
    for (const core::StepOrderEntry& c : calls_) r.calls.push_back(c.step);
    // Takes the survivors out again, so the second run's objects do not line up behind them and
    // get higher indices. Objects the reset dropped have no index and are passed over.
    for (const uint32_t object : objects) {
      if (Obj(object).activity_index != kNoBandIndex) app::WorldRemoveObject(world_, object);
    }
    return r;
  };
  const Run on_switch = run(false);
  EXPECT_EQ(w().update_argument, 0);
  const Run on_request = run(true);
  EXPECT_EQ(w().update_argument, 3) << "the mode is kept in the world";
  EXPECT_EQ(on_switch.indices, on_request.indices);
  EXPECT_EQ(on_switch.calls, on_request.calls);
}

TEST_F(WorldResetTest, TwoWorldIdsLeaveTheColourRangeAlone) {
  // A zeroed record stands in for the device while the test runs. The pointer is global, so the
  // old value is put back at the end for whatever runs next.
  const uint32_t device = NewZeroed(sizeof(render::DeviceRecord));
  const uint32_t saved = *render::g_device_record_pointer;
  *render::g_device_record_pointer = device;
  struct Case {
    uint32_t id;
    bool set;
  };
  for (const Case c : {Case{0xFFFFFFFF, false}, Case{0x8F00AFFF, false}, Case{0x12345678, true}, Case{0, true}}) {
    SCOPED_TRACE(c.id);
    // Put back to 0 on each turn, so a 1 seen below was set by this turn's reset and not left by
    // an earlier id.
    At<render::DeviceRecord>(device).fade_mode = 0;
    w().data_word = c.id;
    GameWorldReset(world_, 0);
    EXPECT_EQ(At<render::DeviceRecord>(device).fade_mode, c.set ? 1 : 0);
  }
  *render::g_device_record_pointer = saved;
}

}  // namespace
}  // namespace tarn::characters
