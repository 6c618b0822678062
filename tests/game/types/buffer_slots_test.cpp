// Pooled GPU buffer slots: the array's headroom, the claim word, the references the slots hold,
// the GPU memory count back at its start after every release (also after failed creations), and
// the texture holders' release.
#include "game/types/buffer_slots.h"

#include <functional>
#include <string>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/types/runtime_heap_filler.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using render::GpuBufferRecord;

class BufferSlotsTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    render::DeviceLockStaticInit();
    start_count_ = *render::g_gpu_memory_count;
    start_live_ = orvix::console::GpuLiveResourceCount();
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  uint32_t NewOwner(uint16_t stamp) {
    const uint32_t owner = Zeroed(sizeof(BufferSlotOwner));
    At<BufferSlotOwner>(owner).stamp = stamp;
    return owner;
  }
  core::ShortArray& Slots(uint32_t owner) { return At<BufferSlotOwner>(owner).slots; }
  BufferSlot& Slot(uint32_t owner, uint32_t i) { return At<BufferSlot>(Slots(owner).data + i * sizeof(BufferSlot)); }
  GpuBufferRecord& Record(uint32_t record) { return At<GpuBufferRecord>(record); }
  uint32_t GpuCount() { return *render::g_gpu_memory_count; }
  uint32_t Live() { return orvix::console::GpuLiveResourceCount() - start_live_; }
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // The heap's bytes in use by a buffer record.
  static constexpr uint32_t kRecordBlock = core::HeapBlockSizeFor(sizeof(GpuBufferRecord));
  // The GPU's resources come from the runtime library's heap: with it full, every creation fails.
  void FillGpuMemory() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    filler_.Fill();
  }
  void ReleaseGpuMemory() {
    filler_.Release();
    UnblockFreeSpace();
  }

  uint32_t start_count_ = 0, start_live_ = 0, summary_ = 0;
  RuntimeHeapFiller filler_;
  PhysicalMemoryFiller physical_filler_;
};

TEST_F(BufferSlotsTest, SlotsComeWithSixteenMoreRoomAndOneReferenceToEachNewBuffer) {
  const uint32_t owner = NewOwner(0x0123);
  const uint32_t before = UsedBytes();
  const uint32_t first = BufferSlotCreate(owner, 4);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first, Slots(owner).data);
  EXPECT_EQ(Slots(owner).count, 1u);
  EXPECT_EQ(Slots(owner).capacity, 16u);
  const BufferSlot& s = Slot(owner, 0);
  EXPECT_EQ(s.key, 4u);
  const GpuBufferRecord& v = Record(s.vertices);
  const GpuBufferRecord& i = Record(s.indices);
  EXPECT_EQ(v.ref_count, 1u);
  EXPECT_EQ(i.ref_count, 1u);
  EXPECT_NE(v.resource, 0u);
  EXPECT_NE(i.resource, 0u);
  EXPECT_EQ(v.size, 4 * 256u);
  EXPECT_EQ(v.extra, 4 * 256u) << "the requested size";
  EXPECT_EQ(i.size, 4 * 6 * 2u);
  EXPECT_EQ(i.extra, 4 * 6u) << "the index count";
  EXPECT_EQ(GpuCount(), start_count_ + 4 * 256 + 4 * 12);
  EXPECT_EQ(Live(), 2u);

  const uint32_t second = BufferSlotCreate(owner, 1);
  EXPECT_EQ(second, Slots(owner).data + sizeof(BufferSlot));
  EXPECT_EQ(Slots(owner).count, 2u);
  EXPECT_EQ(Slots(owner).capacity, 17u);
  EXPECT_EQ(Slot(owner, 0).key, 4u) << "the first slot moved with its array";

  BufferSlotsReleaseAll(owner);
  EXPECT_EQ(Slots(owner).data, 0u);
  EXPECT_EQ(Slots(owner).capacity, 0u);
  EXPECT_EQ(Slots(owner).count, 0u);
  EXPECT_EQ(GpuCount(), start_count_);
  EXPECT_EQ(Live(), 0u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(BufferSlotsTest, TheClaimWordIsTheClaimBitAndTheOwnersFifteenLowBits) {
  struct Case {
    uint16_t stamp, claim;
  } cases[] = {{0x8123, 0x8123}, {0x0123, 0x8123}, {0x0000, 0x8000}, {0xFFFF, 0xFFFF}, {0x7FFF, 0xFFFF}};
  for (const Case& c : cases) {
    const uint32_t owner = NewOwner(c.stamp);
    ASSERT_NE(BufferSlotCreate(owner, 2), 0u);
    EXPECT_EQ(Slot(owner, 0).claim, c.claim) << std::hex << c.stamp;
    BufferSlotsReleaseAll(owner);
  }
  EXPECT_EQ(GpuCount(), start_count_);
}

TEST_F(BufferSlotsTest, RecordsReferencedElsewhereOutliveTheRelease) {
  const uint32_t owner = NewOwner(7);
  const uint32_t before = UsedBytes();
  ASSERT_NE(BufferSlotCreate(owner, 3), 0u);
  ASSERT_NE(BufferSlotCreate(owner, 5), 0u);
  const uint32_t shared[] = {Slot(owner, 0).vertices, Slot(owner, 0).indices};
  for (uint32_t record : shared) Record(record).ref_count = 2;

  BufferSlotsReleaseAll(owner);
  EXPECT_EQ(UsedBytes(), before + 2 * kRecordBlock) << "the array and the second slot's records are gone";
  for (uint32_t record : shared) {
    EXPECT_EQ(Record(record).ref_count, 1u);
    EXPECT_NE(Record(record).resource, 0u);
  }
  EXPECT_EQ(GpuCount(), start_count_ + 3 * 256 + 3 * 12);
  EXPECT_EQ(Live(), 2u);

  render::GpuBufferRelease(shared[0]);
  render::GpuBufferReleaseB(shared[1]);
  render::GpuBufferReleaseB(shared[1]);  // a second release finds no resource
  for (uint32_t record : shared) core::HeapFreeLocked(record);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(GpuCount(), start_count_);
  EXPECT_EQ(Live(), 0u);
}

TEST_F(BufferSlotsTest, AnOwnerWithoutSlotsHasNothingToRelease) {
  const uint32_t owner = NewOwner(1);
  const uint32_t before = UsedBytes();
  BufferSlotsReleaseAll(owner);
  EXPECT_EQ(Slots(owner).data, 0u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(GpuCount(), start_count_);
}

TEST_F(BufferSlotsTest, FailedCreationsAppendNothingAndCountNothing) {
  struct Case {
    const char* name;
    std::function<void()> exhaust, release;
    const char* logged;
  } cases[] = {
      {"no room in the game heap", [this] { ExhaustHeap(); }, [this] { ReleaseHeap(); }, "no room for the slots"},
      {"no room for GPU buffers", [this] { FillGpuMemory(); }, [this] { ReleaseGpuMemory(); },
       "GpuCreateVertexBuffer: no room"},
      // Room for the vertex buffer of 4 units and its resource record, not for the index buffer's
      // data (one physical page is left).
      {"room for the vertices only",
       [this] {
         ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
         const uint32_t room = orvix::console::GuestMalloc(4 * 256 + 32);
         filler_.Fill();
         orvix::console::GuestFree(room);
         physical_filler_.FillLeavingOnePage();
       },
       [this] {
         physical_filler_.Release();
         ReleaseGpuMemory();
       },
       "GpuCreateIndexBuffer: no room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t owner = NewOwner(2);
    ASSERT_NE(BufferSlotCreate(owner, 1), 0u);
    const uint32_t count = GpuCount();
    orvix::test::LogCapture log;
    c.exhaust();
    EXPECT_EQ(BufferSlotCreate(owner, 4), 0u);
    c.release();
    EXPECT_EQ(log.Count(c.logged), 1u);
    EXPECT_EQ(log.Count("BufferSlotCreate: no"), 1u);
    EXPECT_EQ(Slots(owner).count, 1u);
    EXPECT_EQ(GpuCount(), count);
    EXPECT_EQ(Live(), 2u) << "the failed creation's buffers are gone";
    BufferSlotsReleaseAll(owner);
    EXPECT_EQ(GpuCount(), start_count_);
    EXPECT_EQ(Live(), 0u);
  }
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(BufferSlotsTest, TheArrayTakesSlotsUntilItsCapacityWouldPassSixteenBits) {
  const uint32_t owner = NewOwner(3);
  const uint32_t data = Zeroed(0xFFEF * sizeof(BufferSlot));  // slots without buffers
  Slots(owner) = {data, 0xFFEF, 0xFFEF};
  ASSERT_NE(BufferSlotCreate(owner, 1), 0u);
  EXPECT_EQ(Slots(owner).capacity, 0xFFFFu);
  EXPECT_EQ(Slots(owner).count, 0xFFF0u);
  orvix::test::LogCapture log;
  EXPECT_EQ(BufferSlotCreate(owner, 1), 0u);
  EXPECT_EQ(log.Count("already has 65520 slots"), 1u);
  EXPECT_EQ(Slots(owner).capacity, 0xFFFFu);
  EXPECT_EQ(Slots(owner).count, 0xFFF0u);
  BufferSlotsReleaseAll(owner);
  EXPECT_EQ(GpuCount(), start_count_);
  EXPECT_EQ(Live(), 0u);
}

// The vertex side of the release takes the record's size off the count even without a resource:
// right only because a vertex record without one has size 0, after a failed creation as after a
// release.
TEST_F(BufferSlotsTest, AVertexRecordWithoutAResourceHasNoSizeToTakeOffTheCount) {
  const uint32_t record = Zeroed(sizeof(GpuBufferRecord));
  Record(record).size = 0xDEAD;
  FillGpuMemory();
  EXPECT_FALSE(render::GpuBufferCreateA(record, 512, 0));
  EXPECT_FALSE(render::GpuBufferCreateB(record, 512, 0));
  ReleaseGpuMemory();
  EXPECT_EQ(Record(record).resource, 0u);
  EXPECT_EQ(Record(record).size, 0u);
  EXPECT_EQ(GpuCount(), start_count_);

  const uint32_t owner = NewOwner(4);
  ASSERT_NE(BufferSlotCreate(owner, 2), 0u);
  render::GpuBufferRelease(Slot(owner, 0).vertices);
  EXPECT_EQ(GpuCount(), start_count_ + 2 * 12);
  BufferSlotsReleaseAll(owner);
  EXPECT_EQ(GpuCount(), start_count_);
  EXPECT_EQ(Live(), 0u);
}

TEST_F(BufferSlotsTest, ATextureHolderDropsItsTextureAndIsFreed) {
  struct Case {
    const char* name;
    uint16_t references;  // 0: no texture
    bool texture_kept;
  } cases[] = {{"shared texture", 2, true}, {"last reference", 1, false}, {"no texture", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    const uint32_t texture = c.references ? Zeroed(sizeof(render::TextureRecord)) : 0;
    if (texture) At<render::TextureRecord>(texture).ref_count = c.references;
    const uint32_t holder = Zeroed(sizeof(TextureHolder));
    At<TextureHolder>(holder).texture = texture;
    orvix::test::LogCapture log;
    TextureHolderRelease(holder);
    const uint32_t kept = c.texture_kept ? core::HeapBlockSizeFor(sizeof(render::TextureRecord)) : 0;
    EXPECT_EQ(UsedBytes(), before + kept) << "the holder is freed";
    if (texture == 0) {
      EXPECT_EQ(log.Count("holds no texture"), 1u);
      continue;
    }
    if (c.texture_kept) {
      EXPECT_EQ(At<render::TextureRecord>(texture).ref_count, c.references - 1u);
      core::HeapFreeLocked(texture);
    }
  }
}

// Free slots of the keys (in array order) and a request: which slot is handed out, by index, or
// the count of slots when a new one is made.
struct LookupCase {
  const char* name;
  std::vector<uint16_t> keys;
  std::vector<bool> claimed;
  uint16_t request;
  uint32_t chosen;
};

TEST_F(BufferSlotsTest, TheLookupPrefersAnExactFitThenTheFirstLargerFreeSlotThenANewOne) {
  const LookupCase cases[] = {
      {"exact fit beats order", {8, 32, 16}, {false, false, false}, 16, 2},
      {"first larger, not smallest", {64, 32}, {false, false}, 16, 0},
      {"a claimed exact fit is skipped", {16, 8, 32}, {true, false, false}, 16, 2},
      {"nothing fits: a new slot", {16, 8}, {true, false}, 16, 2},
      {"no slots at all", {}, {}, 5, 0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t owner = NewOwner(0x8005);
    for (uint32_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_NE(BufferSlotCreate(owner, c.keys[i]), 0u);
      Slot(owner, i).claim = c.claimed[i] ? uint16_t(kSlotClaimed | 1) : uint16_t(0);
    }
    const uint32_t slot = FindSlotById16(owner, c.request);
    ASSERT_EQ(slot, Slots(owner).data + c.chosen * sizeof(BufferSlot));
    EXPECT_EQ(Slot(owner, c.chosen).claim, 0x8005u) << "claimed with the owner's stamp";
    if (c.chosen == c.keys.size()) {
      EXPECT_EQ(Slot(owner, c.chosen).key, c.request);
    }
    BufferSlotsReleaseAll(owner);
  }
  EXPECT_EQ(GpuCount(), start_count_);
}

TEST_F(BufferSlotsTest, TwoLookupsInARowNeverShareASlot) {
  const uint32_t owner = NewOwner(3);
  ASSERT_NE(BufferSlotCreate(owner, 4), 0u);
  Slot(owner, 0).claim = 0;
  EXPECT_EQ(FindSlotById16(owner, 4), Slots(owner).data);
  // The new slot's growth may move the array: the second slot is the array's next one.
  const uint32_t second = FindSlotById16(owner, 4);
  EXPECT_EQ(second, Slots(owner).data + sizeof(BufferSlot));
  EXPECT_EQ(Slots(owner).count, 2u);
  BufferSlotsReleaseAll(owner);
}

// A claimed slot is free again once only the slot holds its two buffers; a buffer that someone
// else still counts keeps the claim.
TEST_F(BufferSlotsTest, ClaimsComeBackOnlyFromSlotsWhoseBuffersNoOneElseHolds) {
  struct Case {
    const char* name;
    uint16_t vertex_holders, index_holders;  // beyond the slot
    bool freed;
  };
  const Case cases[] = {
      {"held by the slot alone", 0, 0, true},
      {"vertices still held", 1, 0, false},
      {"indices still held", 0, 1, false},
      {"both still held", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t owner = NewOwner(0x0042);
    const uint32_t slot = FindSlotById16(owner, 3);
    ASSERT_NE(slot, 0u);
    Record(Slot(owner, 0).vertices).ref_count = uint16_t(1 + c.vertex_holders);
    Record(Slot(owner, 0).indices).ref_count = uint16_t(1 + c.index_holders);
    BufferSlotsReclaimUnheld(owner);
    EXPECT_EQ(Slot(owner, 0).claim, c.freed ? 0x0042u : 0x8042u);
    EXPECT_EQ(FindSlotById16(owner, 3) == slot, c.freed) << "the next lookup takes the slot back";
    for (uint32_t i = 0; i < Slots(owner).count; ++i) {
      Record(Slot(owner, i).vertices).ref_count = 1;
      Record(Slot(owner, i).indices).ref_count = 1;
    }
    BufferSlotsReleaseAll(owner);
  }
  EXPECT_EQ(GpuCount(), start_count_);
}

}  // namespace
}  // namespace tarn::test
