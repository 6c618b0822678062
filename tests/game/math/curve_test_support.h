// What the curve tests share: the game heap with its collector harness, an object directory whose
// load stream the test fills with bytes it builds little-endian, and guest records of the curve
// kinds made from host values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/spline_path.h"
#include "game/math/types.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::math::test {

// Little-endian stream fields, as loaded data holds them.
class StreamBytes {
 public:
  // Each of these writers returns the object, so a test writes a whole record as one chain of
  // calls in stream order.
  StreamBytes& U8(uint8_t v) { return Put(v, 1); }
  StreamBytes& U16(uint16_t v) { return Put(v, 2); }
  StreamBytes& U32(uint32_t v) { return Put(v, 4); }
  StreamBytes& F32(float v) { return Put(std::bit_cast<uint32_t>(v), 4); }
  StreamBytes& Floats(std::initializer_list<float> values) {
    for (float v : values) F32(v);
    return *this;
  }
  StreamBytes& Raw(std::initializer_list<uint8_t> values) {
    bytes_.insert(bytes_.end(), values);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t size() const { return uint32_t(bytes_.size()); }

 private:
  // Appends the low width bytes of v, lowest first: U16(0x1234) pushes 0x34 and then 0x12.
  StreamBytes& Put(uint32_t v, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

class CurveTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    // The base fixture has to come first, because Zeroed allocates from the heap it prepares.
    // SetStream and Consumed both reach the directory through dir_.
    CollectorTest::SetUp();
    dir_ = Zeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
    CurveWaveStaticInit();
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    // EXPECT and not ASSERT, since a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  // Puts the bytes in a heap block and makes it the block the load stream reads.
  void SetStream(const StreamBytes& s) {
    // An empty stream still asks for one byte, so it has a block of its own while the remainder
    // set below stays 0.
    const uint32_t block = core::NewLocked(std::max(s.size(), 1u));
    ASSERT_NE(block, 0u);
    for (uint32_t i = 0; i < s.size(); ++i) At<uint8_t>(block + i) = s.bytes()[i];
    core::IdRegistry& d = At<core::IdRegistry>(dir_);
    // Start and cursor begin equal, so Consumed, which subtracts them, counts from 0 for each new
    // stream.
    d.payload_start = block;
    d.block_remainder = s.size();
    d.block_cursor = block;
  }
  uint32_t Consumed() {
    const core::IdRegistry& d = At<core::IdRegistry>(dir_);
    return d.block_cursor - d.payload_start;
  }

  // A path block as CurvePrepare makes it: zeroed, one reference, inline positions.
  uint32_t NewPath(std::initializer_list<Vec3f> points, uint8_t computed = 1,
                   SplineTangentMethod method = SplineTangentMethod::kChords) {
    const uint32_t path = Zeroed(sizeof(SplinePath));
    SplinePath& p = At<SplinePath>(path);
    p.reference_count = 1;
    p.steps = kSplineStepsPerSegment;
    p.position_mode = uint8_t(SplinePositionMode::kInline);
    p.tangents_computed = computed;
    p.tangent_method = uint32_t(method);
    // Only the positions are filled here. A test that needs tangents or lengths computes them
    // afterwards, in that order.
    SetVec3Array(SplinePositions(path), points);
    return path;
  }
  void SetVec3Array(uint32_t array, std::initializer_list<Vec3f> values) {
    const uint32_t n = uint32_t(values.size());
    // An empty list allocates nothing and stores a data address of 0; the loop below then does not
    // run.
    const uint32_t data = n != 0 ? core::NewLocked(n * sizeof(Vec3)) : 0;
    uint32_t i = 0;
    for (const Vec3f& v : values) Store(At<Vec3>(data + sizeof(Vec3) * i++), v);
    // Both 16-bit fields take the same n, so the array is exactly full.
    At<core::ShortArray>(array) = {data, uint16_t(n), uint16_t(n)};
  }
  std::vector<Vec3f> Vec3Array(uint32_t array) {
    const core::ShortArray& a = At<core::ShortArray>(array);
    std::vector<Vec3f> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(Load(At<Vec3>(a.data + sizeof(Vec3) * i)));
    return out;
  }
  std::vector<float> FloatArray(uint32_t array) {
    const core::ShortArray& a = At<core::ShortArray>(array);
    std::vector<float> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<orvix::be<float>>(a.data + 4 * i));
    return out;
  }
  // True only for a payload the heap walk finds in a block that is in use and not fast. The walk
  // also checks the heap's invariants, so a damaged heap fails the test here.
  bool InUse(uint32_t payload) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    const tarn::test::WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    return block != nullptr && block->in_use && !block->fast;
  }

  uint32_t dir_ = 0;
};

// Compares each axis by itself, with the tolerance included. A NaN in either vector makes the
// result false.
inline bool Near(const Vec3f& a, const Vec3f& b, float tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance;
}

}  // namespace tarn::math::test
