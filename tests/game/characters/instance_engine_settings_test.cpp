// A link's engine settings on its instance's engine object: the list flags and the draw byte each
// time, the buffers handed over once (the array's references dropped, unheld buffers freed).
#include <gtest/gtest.h>

#include "game/characters/instance_links.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using orvix::be;
using Flags = EngineSettingsFlags;

class InstanceEngineSettingsTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // The install call returns the log that was active before. It is kept so that TearDown can put
    // it back, because calls_ is destroyed with the fixture.
    previous_ = core::StepOrderLogInstall(&calls_);
    // UsedBytes fills this one record on each reading instead of allocating its own, so taking a
    // reading does not change the total that it measures.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    GameObjectTest::TearDown();
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // An engine object drawing a mesh set of `parts` parts.
  uint32_t NewEngine(uint8_t parts) {
    const uint32_t engine = render::RenderObjectCreate();
    EXPECT_NE(engine, 0u);
    const uint32_t set = NewZeroed(sizeof(render::MeshSet));
    At<render::MeshSet>(set).ref_count = 1;
    At<render::MeshSet>(set).count = parts;
    At<render::RenderObject>(engine).mesh_set = set;
    return engine;
  }
  uint32_t NewBuffer(uint16_t holders) {
    const uint32_t buffer = NewZeroed(sizeof(render::GpuBufferRecord));
    At<render::GpuBufferRecord>(buffer).ref_count = holders;
    return buffer;
  }
  EngineSettings& Settings() { return At<EngineSettings>(settings_); }

  uint32_t summary_ = 0;
  uint32_t settings_ = 0;
  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(InstanceEngineSettingsTest, FlagsSelectionAndDrawByteAreAppliedEachTime) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t engine_flags;  // before
    uint32_t want;          // of the three bits
  };
  // The engine object can carry other flags too, so the comparison is limited to these three bits.
  constexpr uint32_t kThree = Flags::kListBit11 | Flags::kListBit12 | Flags::kDrawByte;
  // The third case shows that the bits are replaced and not merely added: the engine starts with
  // kListBit11, the settings name only kDrawByte, and afterwards bit 11 must be gone.
  const Case cases[] = {
      {"all set", kThree, 0, kThree},
      {"all cleared", 0, kThree, 0},
      {"draw byte only", Flags::kDrawByte, Flags::kListBit11, Flags::kDrawByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t engine = NewEngine(0);
    render::ObjectListUpdate(engine, c.engine_flags);
    settings_ = NewZeroed(sizeof(EngineSettings));
    Settings().flags = c.flags;
    Settings().selection = 0x0123;
    Settings().draw_byte = 0x7A;
    // Setting up the engine object may log steps of its own. Clearing here makes front() the first
    // step of the application itself.
    calls_.clear();
    InstanceEngineSettingsApply(engine, settings_);
    const render::RenderObject& r = At<render::RenderObject>(engine);
    EXPECT_EQ(r.flags & kThree, c.want);
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.front(), (core::StepOrderEntry{"EngineObjectSetSelection", {engine, 0x0123, 0xFFFF}}));
    // Without the flag the test makes no demand on the held bytes, so "all cleared" checks the
    // bits and the selection only.
    if (c.want & Flags::kDrawByte) {
      EXPECT_EQ(r.held_byte, 0x7A);
      EXPECT_EQ(r.held_default, 0x7A);
    }
  }
}

TEST_F(InstanceEngineSettingsTest, BuffersThatDoNotFitTheMeshAreStillHandedOverOnce) {
  const uint32_t engine = NewEngine(2);
  const uint32_t kept = NewBuffer(2);  // someone else holds it too
  settings_ = NewZeroed(sizeof(EngineSettings));
  // Read after the engine, the kept buffer and the settings exist, but before the dropped buffer
  // and the array do. Equality later therefore means that exactly those last two were given back.
  const uint32_t before = UsedBytes();
  const uint32_t dropped = NewBuffer(1);
  // Three big-endian addresses of four bytes each: a buffer with one holder, an empty entry that
  // must be tolerated, and a shared buffer.
  const uint32_t array = core::NewLocked(3 * 4);
  At<be<uint32_t>>(array) = dropped;
  At<be<uint32_t>>(array + 4) = 0;
  At<be<uint32_t>>(array + 8) = kept;
  Settings().buffer_count = 3;  // the mesh set has 2 parts
  Settings().buffers = array;

  InstanceEngineSettingsApply(engine, settings_);
  EXPECT_EQ(At<render::RenderObject>(engine).part_buffers, 0u) << "nothing installed";
  EXPECT_EQ(Settings().buffers, 0u);
  EXPECT_EQ(Settings().buffer_count, 3) << "the count keeps its value";
  // The array's reference is gone, 2 to 1, and the other holder's remains, so this buffer must
  // survive.
  EXPECT_EQ(At<render::GpuBufferRecord>(kept).ref_count, 1u);
  EXPECT_EQ(UsedBytes(), before) << "the array and the unheld buffer are freed";

  // The count is still 3 but the array address is 0, so the address decides that nothing is left
  // to hand over. Going by the count would drop the kept buffer's last reference.
  InstanceEngineSettingsApply(engine, settings_);
  EXPECT_EQ(At<render::GpuBufferRecord>(kept).ref_count, 1u) << "a second application installs and drops nothing";
  EXPECT_EQ(UsedBytes(), before);
}

}  // namespace
}  // namespace tarn::characters
