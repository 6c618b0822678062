// The world controller's record read from an archive: records of every length up to the last
// word set what they hold and leave the rest all ones, and the reader's acquisitions follow.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_switch.h"
#include "game/app/world_teardown.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/world_loaders.h"
#include "game/render/resources/texture_slot_services.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::app {
namespace {

constexpr uint16_t kControllerType = 0x0C01;
constexpr uint32_t kControllerId = 0x900;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr uint32_t kIdRecordBytes = 20;  // a record this long reads one word from its id table

struct LengthCase {
  uint32_t bytes;
  uint32_t a, start, linked, b, c;
};

class WorldControllerLoadTest : public test::DataArchiveTest, public ::testing::WithParamInterface<LengthCase> {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The controller's global lies in the image range.
    ASSERT_TRUE(env_->memory().Commit(kWorldController.address() & ~0xFFFFu, 0x10000));
  }
  void TearDown() override {
    *kWorldController = 0;
    DataArchiveTest::TearDown();
  }

  // The controller read from a record of bytes bytes: the words' first bytes, less the id-table
  // word (record word B) when the record is long enough to hold one.
  const WorldController& Load(uint32_t bytes) {
    const bool with_id = bytes >= kIdRecordBytes;
    const std::vector<uint32_t> words = {0xA1, 0x5000, 0x5001, 0x5002, 0xC3, 0xC4};
    std::vector<uint8_t> payload;
    for (uint32_t w : words) {
      for (int i = 0; i < 4; ++i) payload.push_back(uint8_t(w >> (8 * i)));
    }
    payload.resize(with_id ? bytes - 4 : bytes);
    tools::DataArchiveWriter writer;
    const std::vector<uint32_t> ids = with_id ? std::vector<uint32_t>{0xB2} : std::vector<uint32_t>{};
    writer.Add(kControllerId, kControllerType, ids, payload);
    EXPECT_TRUE(Open(writer));
    EXPECT_TRUE(core::ResourceHandlerRegister(registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers)),
                                              kControllerType, TARN_GUEST_ADDRESS(WorldControllerLoad)));
    const uint32_t slot = NewSlot();
    core::RegistryAcquireById(registry(), kControllerId, 0, 0, slot);
    core::RegistryRunPending(registry());
    EXPECT_NE(*kWorldController, 0u);
    EXPECT_EQ(At<orvix::be<uint32_t>>(slot), *kWorldController);
    return At<WorldController>(*kWorldController);
  }
};

TEST_P(WorldControllerLoadTest, ARecordSetsTheWordsItHolds) {
  const LengthCase& c = GetParam();
  const WorldController& w = Load(c.bytes);
  EXPECT_EQ(w.record_word_a, c.a);
  EXPECT_EQ(w.start_world_id, c.start);
  EXPECT_EQ(w.linked_id, c.linked);
  EXPECT_EQ(w.record_word_b, c.b);
  EXPECT_EQ(w.record_word_c, c.c);
  EXPECT_EQ(w.keyed_tables_present, 1);
  EXPECT_EQ(w.start_world, 0u) << "no start world in this archive";
  EXPECT_EQ(w.slot_id_table, 0u) << "the optional id is not in the archive";
}

// The reader takes a reference of what the record links, of the draw target and of the slot-id
// table, none of the start world; the teardown drops exactly those.
TEST_F(WorldControllerLoadTest, TheTeardownDropsOnlyWhatTheReaderReferenced) {
  std::vector<uint8_t> payload;
  for (uint32_t w : {0xA1u, 0x5000u, 0x5001u, 0x5002u}) {
    for (int i = 0; i < 4; ++i) payload.push_back(uint8_t(w >> (8 * i)));
  }
  tools::DataArchiveWriter writer;
  writer.Add(kControllerId, kControllerType, {}, payload);
  const uint8_t byte = 1;
  // The start world is of the world kind and the draw target of the textures' (built as blobs
  // here); the others are of any kind.
  const uint32_t start = writer.Add(0x5000, objects::kWorldHeaderKind, {}, std::span(&byte, 1));
  const uint32_t linked = writer.Add(0x5001, test::kBlobType, {}, std::span(&byte, 1));
  const uint32_t slots = writer.Add(0x5002, test::kBlobType, {}, std::span(&byte, 1));
  const uint32_t target = writer.Add(kFrameDrawTargetId, render::kTextureResourceType, {}, std::span(&byte, 1));
  ASSERT_TRUE(Open(writer));
  RegisterHandlers();
  const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  ASSERT_TRUE(core::ResourceHandlerRegister(loads, kControllerType, TARN_GUEST_ADDRESS(WorldControllerLoad)));
  ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kWorldHeaderKind, test::BlobLoadAddress()));
  ASSERT_TRUE(core::ResourceHandlerRegister(loads, render::kTextureResourceType, test::BlobLoadAddress()));
  const uint32_t slot = NewSlot();
  core::RegistryAcquireById(registry(), kControllerId, 0, 0, slot);
  core::RegistryRunPending(registry());
  ASSERT_NE(*kWorldController, 0u);
  const WorldController& c = At<WorldController>(*kWorldController);
  const uint32_t start_world = c.start_world;
  ASSERT_NE(start_world, 0u);
  EXPECT_EQ(c.aux_record, entry(linked).object);
  EXPECT_EQ(c.slot_id_table, entry(slots).object);
  EXPECT_EQ(c.frame_draw_object, entry(target).object);
  const uint16_t start_references = At<orvix::be<uint16_t>>(start_world);
  for (const uint32_t e : {linked, slots, target}) EXPECT_EQ(At<orvix::be<uint16_t>>(entry(e).object), 1);
  WorldControllerDestroy(0);
  EXPECT_EQ(*kWorldController, 0u);
  for (const uint32_t e : {linked, slots, target}) EXPECT_EQ(entry(e).object, 0u) << "released at the last reference";
  EXPECT_EQ(entry(start).object, start_world) << "the start world is not the controller's to drop";
  EXPECT_EQ(At<orvix::be<uint16_t>>(start_world), start_references);
}

// A draw target of another kind is none (logged, not built for the controller): before, the record
// was dropped as a texture at teardown.
TEST_F(WorldControllerLoadTest, ADrawTargetOfAnotherKindIsNone) {
  tools::DataArchiveWriter writer;
  writer.Add(kControllerId, kControllerType, {}, std::vector<uint8_t>{});
  const uint8_t byte = 1;
  const uint32_t target = writer.Add(kFrameDrawTargetId, test::kBlobType, {}, std::span(&byte, 1));
  ASSERT_TRUE(Open(writer));
  RegisterHandlers();
  ASSERT_TRUE(core::ResourceHandlerRegister(registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers)),
                                            kControllerType, TARN_GUEST_ADDRESS(WorldControllerLoad)));
  orvix::test::LogCapture log;
  core::RegistryAcquireById(registry(), kControllerId, 0, 0, NewSlot());
  core::RegistryRunPending(registry());
  ASSERT_NE(*kWorldController, 0u);
  EXPECT_EQ(At<WorldController>(*kWorldController).frame_draw_object, 0u);
  EXPECT_EQ(entry(target).object, 0u);
  EXPECT_EQ(log.Count("not acquired"), 1u);
  WorldControllerDestroy(0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WorldControllerLoadTest,
                         ::testing::Values(LengthCase{0, kAllOnes, kAllOnes, kAllOnes, 0, kAllOnes},
                                           LengthCase{3, kAllOnes, kAllOnes, kAllOnes, 0, kAllOnes},
                                           LengthCase{4, 0xA1, kAllOnes, kAllOnes, 0, kAllOnes},
                                           LengthCase{8, 0xA1, 0x5000, kAllOnes, 0, kAllOnes},
                                           LengthCase{12, 0xA1, 0x5000, 0x5001, 0, kAllOnes},
                                           LengthCase{20, 0xA1, 0x5000, 0x5001, 0xB2, kAllOnes},
                                           LengthCase{24, 0xA1, 0x5000, 0x5001, 0xB2, 0xC3}));

}  // namespace
}  // namespace tarn::app
