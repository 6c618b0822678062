// The activation update as the world's own services see it: the sections reattached before the
// list rebuilds, the world reset once before them, the range values, the update lists after the
// range lists, the documents published in their section after the reset, the device lock left.
#include "game/objects/game_frame_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/app/frame_job_hooks.h"
#include "game/app/static_globals.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_bands.h"
#include "game/app/world_record.h"
#include "game/areas/table_record.h"
#include "game/core/step_order_log.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_area.h"
#include "game/render/device_lock.h"
#include "game/render/frame_step_records.h"
#include "tests/game/app/world_list_fixture.h"

namespace tarn::app {
namespace {

using core::StepOrderEntry;
using objects::ObjectStateBits;
using test::Bits;

class GameFrameUpdateTest : public test::WorldListTest {
 protected:
  void SetUp() override {
    WorldListTest::SetUp();
    render::DeviceLockStaticInit();
    StartupLocksStaticInit();
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    WorldListTest::TearDown();
  }

  // A section with one placed object and the reference its world's table holds.
  uint32_t NewSectionWith(uint32_t object) {
    const uint32_t section = NewZeroed(sizeof(WorldRecord));
    WorldRecord& s = At<WorldRecord>(section);
    WorldListMakeEmpty(s.placed_list);
    WorldListMakeEmpty(s.area_list);
    s.ref_count = 1;
    PushPair(section + uint32_t(offsetof(WorldRecord, placed_list)), object, 0);
    return section;
  }
  size_t IndexOf(std::string_view routine) const {
    for (size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].step == routine) return i;
    }
    return calls_.size();
  }
  std::string LabelOf(const TimeStampRecord& record) { return At<TimeStampLabel>(record.id).text; }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(GameFrameUpdateTest, TheStepsRunInOrderAndTheWorldResetBeforeTheListsAreFilled) {
  const uint32_t own = NewObject(Bits::kPlaced);
  PushPair(Placed(), own, 0);
  const uint32_t from_section = NewObject(Bits::kPlaced);
  for (const uint32_t object : {own, from_section}) Obj(object).activity_index = Obj(object).view_index = kNoBandIndex;
  const uint32_t section = NewSectionWith(from_section);
  W().sections[0] = section;
  W().section_count = 1;
  const uint32_t timing = NewZeroed(sizeof(TimeStampTable));

  objects::GameFrameUpdate(world_, timing);

  // The world update ran once and the lock was left.
  const size_t update = IndexOf("PhysicsWorldReset");
  ASSERT_LT(update, calls_.size());
  EXPECT_EQ(calls_[update], (core::StepOrderEntry{"PhysicsWorldReset", {world_, 1, 0}}));
  EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(), [](const core::StepOrderEntry& c) { return c.step == "PhysicsWorldReset"; }), 1);
  EXPECT_EQ(W().update_argument, 0) << "the world switch resets in mode 0";
  EXPECT_EQ(render::g_device_lock->owner, render::kDeviceLockFree);
  EXPECT_EQ(float(W().band_scales[1]), objects::kBandScaleBase - objects::kBandScaleStep);
  EXPECT_EQ(float(W().activity_floats[1]), objects::kBandScaleBase - objects::kBandScaleStep);
  EXPECT_NE(uint32_t(W().batch_mesh), 0u) << "the mesh groups were rebuilt";
  EXPECT_EQ(uint32_t(W().placed_list.count), 2u) << "the section's object was reattached";

  // The section came back before the rebuilds, and the update lists filed its object after the
  // world reset (dormant: an object without parts asks for the idle state bits in its frame step).
  // A reset after them would take every object that is not persistent out again, and the world
  // would start with nothing to simulate.
  EXPECT_EQ(W().section_count, 1u);
  EXPECT_EQ(W().sections[0], section);
  EXPECT_NE(Obj(from_section).state & ObjectStateBits::kDormant, 0);
  EXPECT_NE(Obj(from_section).activity_index, kNoBandIndex);
  const test::Words dormant = Entries(List(offsetof(WorldRecord, dormant_list)), kWordEntry);
  EXPECT_NE(std::find(dormant.begin(), dormant.end(), from_section), dormant.end());

  // The world reset's timed section comes before the range lists', which comes before the update
  // lists' ones.
  const TimeStampTable& t = At<TimeStampTable>(timing);
  std::vector<std::string> labels;
  for (uint32_t i = 0; i < t.count; ++i) labels.push_back(LabelOf(t.records[i]));
  const auto reset = std::find(labels.begin(), labels.end(), "world update");
  const auto range_lists = std::find(labels.begin(), labels.end(), "range lists");
  const auto update_lists = std::find(labels.begin(), labels.end(), "update lists");
  ASSERT_TRUE(reset != labels.end());
  ASSERT_TRUE(range_lists != labels.end());
  ASSERT_TRUE(update_lists != labels.end());
  EXPECT_TRUE(reset < range_lists);
  EXPECT_TRUE(range_lists < update_lists);
  EXPECT_EQ(t.level, 0u) << "every section was closed";
}

namespace {
std::vector<uint32_t> g_published_owners;
void PublishSeen(uint32_t owner) { g_published_owners.push_back(owner); }
}  // namespace

TEST_F(GameFrameUpdateTest, TheDocumentsOfTheCurrentOwnerArePublishedInTheirSectionAfterTheWorldReset) {
  auto& hook = app::g_frame_job_hooks.owner_publish_documents;
  void (*const bound)(uint32_t) = hook;
  hook = PublishSeen;
  g_published_owners.clear();
  const uint32_t owner_before = *render::g_element_owner;
  // A real owner: the world reset empties its layers before the documents are published.
  const uint32_t owner = NewZeroed(sizeof(render::ElementOwner));
  *render::g_element_owner = owner;
  const uint32_t timing = NewZeroed(sizeof(TimeStampTable));

  objects::GameFrameUpdate(world_, timing);
  hook = bound;
  *render::g_element_owner = owner_before;

  EXPECT_EQ(g_published_owners, (std::vector<uint32_t>{owner}));
  ASSERT_LT(IndexOf("OwnerPublishDocuments"), calls_.size());
  EXPECT_GT(IndexOf("OwnerPublishDocuments"), IndexOf("PhysicsWorldReset"));
  const TimeStampTable& t = At<TimeStampTable>(timing);
  bool in_section = false;
  for (uint32_t i = 0; i < t.count; ++i) in_section = in_section || LabelOf(t.records[i]) == "documents";
  EXPECT_TRUE(in_section);
}

// The area pass runs in its own section after the world reset, over the entry vector the reset
// rebuilt from the sections: a section's area with its own area record is rebuilt for it.
TEST_F(GameFrameUpdateTest, TheAreaPassRebuildsTheWorldsAreasAfterTheWorldReset) {
  const uint32_t section = NewSectionWith(NewObject(Bits::kPlaced));
  const uint32_t area = areas::TableRecordCreate();
  const uint32_t record = NewZeroed(sizeof(objects::CountedRecord40));
  At<objects::CountedRecord40>(record).count = 1;
  At<objects::CountedRecord40>(record).flags = objects::ObjectLinkBits::kOwnLink;
  At<objects::CountedRecord40>(record).area_link = area;
  PushWord(section + uint32_t(offsetof(WorldRecord, area_list)), record);
  W().sections[0] = section;
  W().section_count = 1;
  W().link_work = 2;
  const uint32_t timing = NewZeroed(sizeof(TimeStampTable));

  objects::GameFrameUpdate(world_, timing);

  const size_t rebuild = IndexOf("TableRecordRebuildForObject");
  ASSERT_LT(rebuild, calls_.size());
  EXPECT_EQ(calls_[rebuild], (StepOrderEntry{"TableRecordRebuildForObject", {area, record, 1}}));
  EXPECT_GT(rebuild, IndexOf("PhysicsWorldReset"));
  const TimeStampTable& t = At<TimeStampTable>(timing);
  std::vector<std::string> labels;
  for (uint32_t i = 0; i < t.count; ++i) labels.push_back(LabelOf(t.records[i]));
  const auto reset = std::find(labels.begin(), labels.end(), "world update");
  const auto pass = std::find(labels.begin(), labels.end(), "area pass");
  ASSERT_TRUE(pass != labels.end());
  EXPECT_TRUE(reset < pass);
}

TEST_F(GameFrameUpdateTest, NoWorldNoUpdate) {
  objects::GameFrameUpdate(0, 0);
  EXPECT_EQ(IndexOf("PhysicsWorldReset"), calls_.size());
  EXPECT_EQ(IndexOf("MeshBuildSettingsInit"), calls_.size());
}

}  // namespace
}  // namespace tarn::app
