// Random sequences of everything that files objects into the band sets, with the invariant of the
// sets checked after every step.
#include <random>

#include "game/app/hide_requests.h"
#include "game/app/world.h"
#include "game/app/world_range_lists.h"
#include "tests/game/app/world_bands_fixture.h"

namespace tarn::app::test {
namespace {

using Flags = objects::ObjectFlagBits;

// The parameter is the generator's seed. Together with the step and action in the invariant's
// label it leads back to the operation that broke a set.
class WorldBandsRandomTest : public WorldBandsTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(WorldBandsRandomTest, InvariantHoldsAfterEveryStep) {
  std::mt19937 random(GetParam());
  // Gives 0 to n - 1, so n must not be zero.
  auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
  ActiveView(30.0f);
  InstallMovieContext();
  constexpr uint32_t kTypes[] = {0, Bits::kRenderObject, Bits::kPartsObject, Bits::kEffectTree,
                                 Bits::kRenderObject | Bits::kBoundsBox, Bits::kBoundsBox};
  constexpr uint16_t kStates[] = {0, State::kDormant, State::kHidden, State::kKeepActive, State::kKeepShown,
                                  State::kDormant | State::kHidden, State::kKeepActive | State::kKeepShown};
  std::vector<uint32_t> objects;
  for (uint32_t i = 0; i < 40; ++i) {
    objects.push_back(NewBandObject(kTypes[pick(6)], kStates[pick(7)], float(pick(120))));
    // Every object is placed from the start, but none is filed in a band set yet. The placed list
    // is what RangeListsRebuild files from, while filing through action 0 or 1 comes later, if
    // drawn.
    ASSERT_TRUE(GrowVectorPushPair(world_ + offsetof(WorldRecord, placed_list), objects.back(), 0));
  }
  w().hide_requests = WordQueue{};
  for (uint32_t step = 0; step < 1500; ++step) {
    const uint32_t object = objects[pick(uint32_t(objects.size()))];
    objects::GameObject& o = Obj(object);
    // Draws 0 to 13. Inserting and changing state own two numbers each, so each comes up about
    // twice in 14 steps, and the default branch takes only 13.
    const uint32_t action = pick(14);
    switch (action) {
      case 0:
      case 1:
        // Entering is for objects outside the world.
        if (o.activity_index == kNoBandIndex && o.view_index == kNoBandIndex) WorldInsertObject(world_, object);
        break;
      case 2:
        WorldRemoveObject(world_, object);
        break;
      case 3:
      case 4: {
        // The old state is read before the overwrite because ObjectStateChanged gets it as an
        // argument and finds the new one in the record. The draw may repeat the old state, which
        // must then refile nothing.
        const uint16_t old_state = o.state;
        o.state = kStates[pick(7)];
        ObjectStateChanged(world_, object, old_state, uint8_t(pick(2)));
        break;
      }
      case 5:
        // Only the bits change here. The object stays filed until a later sweep or rebuild meets
        // it, so the invariant must also hold with dying objects in the lists.
        o.flags8 = uint8_t(o.flags8 | Flags::kDying | (pick(2) ? Flags::kGrace : 0));
        break;
      case 6:
        HideRequestPush(world_, uint8_t(pick(2)), object, 0);
        if (pick(4) == 0) WorldModeSet(world_, uint8_t(pick(2)), object, Bits::kRenderObject, 0);
        break;
      case 7:
        WorldObjectsUpdate();
        break;
      case 8:
        ViewBandJob(0);
        break;
      case 9: {
        // Runs from 0 to 119, so budgets of nothing and of more than the whole list are covered
        // too.
        const int32_t percent = int32_t(pick(120));
        switch (pick(10)) {
          case 0: SimBand0Sweep(world_, percent); break;
          case 1: BandListStep(world_, kMidBand, percent); break;
          case 2: SimBand2Sweep(world_, percent); break;
          case 3: SimActiveSweep(world_, percent); break;
          case 4: SimDormantSweep(world_, percent); break;
          case 5: ViewBand0Sweep(world_, percent); break;
          case 6: ViewBandMidSweep(world_, kMidBand, percent); break;
          case 7: ViewBand2Sweep(world_, percent); break;
          case 8: ViewShownSweep(world_, percent); break;
          default: ViewHiddenSweep(world_, percent); break;
        }
        break;
      }
      case 10:
        // One chance in 8 on top of one in 14 makes about 13 full refreshes in 1500 steps. The
        // sweeps in between therefore get time to stand in the middle of a cycle.
        if (pick(8) == 0) WorldBandsFullRefresh(world_);
        break;
      case 11:
        if (pick(8) == 0) RangeListsRebuild(world_);
        break;
      case 12:
        if (pick(8) == 0) UpdateListsRebuild(world_, 0);
        break;
      default:
        math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{float(pick(120)), 0.0f, 0.0f});
        // The fade is set through the object's render node, so kinds without one are skipped.
        if (o.type & Bits::kRenderObject) RenderNodeFadeSet(o.render, pick(2) ? kFadeZero : 0.5f);
        break;
    }
    ExpectBandInvariant("step " + std::to_string(step) + " action " + std::to_string(action));
    // Stops at the first broken step, since later steps would start from broken lists and hide
    // which action did it.
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldBandsRandomTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace tarn::app::test
