// Curve blocks: reading the two bytes and five curves in their order, copying into owned curves
// of the destination, and freeing that leaves the bytes and gives the heap back.
#include "game/scene/meshgroups/curve_block.h"

#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tests/support/directory_block.h"
#include "tools/particle_data/trail_data_writer.h"

namespace tarn::scene {
namespace {

// CurveBlockRead takes only the block and finds its stream through the global object directory, so
// the fixture installs a directory of its own for each test.
class CurveBlockTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    dir_ = core::NewLockedZeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
  }
  // The global is cleared before the directory is freed, so it never points at freed memory, and
  // the base tears down last because the free still needs its heap.
  void TearDown() override {
    *core::g_object_directory = 0;
    core::HeapFreeLocked(dir_);
    ParticleDataTest::TearDown();
  }
  // Each curve is marked as owning its data. The caller releases a block in two steps,
  // CurveBlockFree for the curves' data and HeapFreeLocked for the block itself.
  uint32_t NewBlock() {
    const uint32_t block = core::NewLockedZeroed(sizeof(CurveBlock));
    uint32_t curves[kCurveBlockCurves];
    CurveBlockCurves(block, curves);
    for (uint32_t c : curves) At<math::CurveRecord>(c).owned = 1;
    return block;
  }
  // The curves' values at t = 0.5, in the reading order (a constant's value is its record's).
  std::vector<float> Values(uint32_t block) {
    uint32_t curves[kCurveBlockCurves];
    CurveBlockCurves(block, curves);
    std::vector<float> out;
    for (uint32_t c : curves) {
      const math::CurveRecord& r = At<math::CurveRecord>(c);
      // A constant keeps the bits of its float in the data word, where other kinds keep the
      // address of their data, so the word is reinterpreted and not followed.
      out.push_back(r.kind == uint8_t(math::CurveKind::kConstant) ? std::bit_cast<float>(uint32_t(r.data))
                                                                 : math::CurveEvaluate(c, 0.5f));
    }
    return out;
  }
  uint32_t dir_ = 0;
};

TEST_F(CurveBlockTest, ReadCopyAndFree) {
  // The baseline is taken after SetUp, so the directory counts on both sides of the comparison at
  // the end.
  const uint32_t before = UsedBytes();
  // The curves give 1, 2, 3, 4 and 5 at t = 0.5, the last one halfway between 0 and 10. As all
  // five differ, two curves read in the wrong order would show.
  const std::vector<uint8_t> bytes = tools::CurveBlockBytes(
      7, 9,
      {tools::ConstantCurveBytes(1), tools::KeyTableCurveBytes({{0, 2}, {1, 2}}), tools::ConstantCurveBytes(3),
       tools::ConstantCurveBytes(4), tools::KeyTableCurveBytes({{0, 0}, {1, 10}})});
  const uint32_t stream = test::DirectoryBlockPut(At<core::IdRegistry>(dir_), std::vector<uint32_t>{}, bytes);
  const uint32_t block = NewBlock();
  // This marker lies outside the two bytes and five curves of the stream, so the read has to leave
  // it as it is.
  At<CurveBlock>(block).bytes0[0] = 0xAB;
  CurveBlockRead(block);
  const core::IdRegistry& d = At<core::IdRegistry>(dir_);
  EXPECT_EQ(uint32_t(d.block_cursor), uint32_t(d.payload_start) + uint32_t(bytes.size())) << "all of it was read";
  const CurveBlock& b = At<CurveBlock>(block);
  EXPECT_EQ(b.byte_a, 7);
  EXPECT_EQ(b.byte_b, 9);
  EXPECT_EQ(b.bytes0[0], 0xAB);
  EXPECT_EQ(Values(block), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(b.pair_a[1].kind, 2);
  EXPECT_EQ(b.pair_a[1].owned, 1) << "every curve owns what it read";

  const uint32_t copy = NewBlock();
  CurveBlockCopy(copy, block);
  const CurveBlock& c = At<CurveBlock>(copy);
  EXPECT_EQ(c.byte_a, 7);
  EXPECT_EQ(c.byte_b, 9);
  EXPECT_EQ(Values(copy), Values(block));
  // This needs a curve with a key table. Constants of equal value have equal data words, so
  // comparing those would say nothing about sharing.
  EXPECT_NE(uint32_t(c.pair_b[1].data), uint32_t(b.pair_b[1].data)) << "a block of its own";

  CurveBlockFree(block);
  EXPECT_EQ(b.byte_a, 7);
  EXPECT_EQ(b.byte_b, 9);
  // A freed curve reads as 0, so the block can still be evaluated afterwards. The values of the
  // copy below show that its key tables were not freed along with these.
  EXPECT_EQ(Values(block), (std::vector<float>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Values(copy), (std::vector<float>{1, 2, 3, 4, 5})) << "the copy does not share";
  // The curves go before the block that holds them, since the addresses of their key tables are
  // stored in it and would be lost with it.
  CurveBlockFree(copy);
  core::HeapFreeLocked(copy);
  core::HeapFreeLocked(block);
  core::HeapFreeLocked(stream);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(CurveBlockTest, AShortStreamReadsZeros) {
  // The stream ends after the first byte. Reads past the end give 0, so the second byte is 0 and
  // the five curves evaluate to 0.
  const std::vector<uint8_t> bytes = {5};
  const uint32_t stream = test::DirectoryBlockPut(At<core::IdRegistry>(dir_), std::vector<uint32_t>{}, bytes);
  const uint32_t block = NewBlock();
  CurveBlockRead(block);
  EXPECT_EQ(At<CurveBlock>(block).byte_a, 5);
  EXPECT_EQ(At<CurveBlock>(block).byte_b, 0);
  EXPECT_EQ(Values(block), (std::vector<float>{0, 0, 0, 0, 0}));
  // Freeing has to cope with curves that own nothing, as here, where the stream held no curve
  // data.
  CurveBlockFree(block);
  core::HeapFreeLocked(block);
  core::HeapFreeLocked(stream);
}

}  // namespace
}  // namespace tarn::scene
