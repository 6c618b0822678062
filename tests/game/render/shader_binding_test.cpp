// Parameter elements into the shader constants: curve components (stored and evaluated), the
// element lengths by type, sub-types and types that set nothing, a pixel entry without a shader,
// and an element that reaches past the stage's registers.
#include "game/render/batches/shader_binding.h"

#include "game/math/curves/curve.h"
#include "game/render/batches/batch_constants.h"
#include "tests/game/render/material_pass_fixture.h"

namespace tarn::render::test {
namespace {

class ShaderBindingTest : public MaterialPassTest {
 protected:
  // Elements back to back in one block; the list header is not needed by the binding.
  uint32_t Elements(const std::vector<std::vector<uint8_t>>& elements) {
    std::vector<uint8_t> all;
    for (const auto& e : elements) all.insert(all.end(), e.begin(), e.end());
    const uint32_t block = Zeroed(uint32_t(all.size()) + 4);
    for (uint32_t i = 0; i < all.size(); ++i) At<uint8_t>(block + i) = all[i];
    return block;
  }
  static std::vector<uint8_t> Constant(float f) {
    std::vector<uint8_t> c{0, 0, 0, 0};
    PutFloat(c, f);
    return c;
  }
  // A wave curve whose value is offset at any time (amplitude 0).
  std::vector<uint8_t> Wave(float offset) {
    const uint32_t wave = Zeroed(sizeof(math::CurveWave));
    At<math::CurveWave>(wave).offset = offset;
    std::vector<uint8_t> c{uint8_t(math::CurveKind::kWave), 0, 0, 0};
    for (int s = 24; s >= 0; s -= 8) c.push_back(uint8_t(wave >> s));
    return c;
  }
  static std::vector<uint8_t> Element(uint8_t reg, uint8_t type, uint8_t sub, uint8_t count,
                                      const std::vector<std::vector<uint8_t>>& payload) {
    std::vector<uint8_t> e{9, reg, uint8_t(type << 2 | sub), count};
    for (const auto& p : payload) e.insert(e.end(), p.begin(), p.end());
    return e;
  }
  static std::vector<uint8_t> Vectors(uint32_t n, float first) {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < 4 * n; ++i) PutFloat(v, first + float(i));
    return v;
  }
  uint32_t PixelTable() {
    AddEntry(kPixelShaderTable, 0, 0);
    return *g_batch_tables[kPixelShaderTable];
  }
};

TEST_F(ShaderBindingTest, CurveComponentsAreStoredOrEvaluatedAndTheRestIsZero) {
  const uint32_t elements = Elements({
      Element(3, 2, 0, 0, {Constant(1.5f), Wave(6.0f)}),
      Element(4, 3, 0, 0, {Constant(1), Constant(2), Constant(3)}),
      Element(5, 4, 0, 0, {Constant(1), Constant(2), Constant(3), Wave(4)}),
      Element(6, 1, 0, 0, {Constant(9)}),
  });
  PixelShaderBindConstants(PixelTable(), 0, elements, 4, 2.0f);
  EXPECT_EQ(Ps(3), (F4{1.5f, 6.0f, kMatrixZero, kMatrixZero}));
  EXPECT_EQ(Ps(4), (F4{1, 2, 3, kMatrixZero})) << "a type-3 element is 28 bytes";
  EXPECT_EQ(Ps(5), (F4{1, 2, 3, 4})) << "a type-4 element is 36 bytes";
  EXPECT_EQ(Ps(6), (F4{9, kMatrixZero, kMatrixZero, kMatrixZero}));
}

TEST_F(ShaderBindingTest, ElementsThatSetNothingAreSteppedOverByTheirSize) {
  std::vector<uint8_t> unused = Vectors(2, 50);
  const uint32_t elements = Elements({
      Element(7, 0, 3, 2, {unused}),  // sub-type 3: 36 bytes, nothing set
      Element(8, 5, 0, 1, {Vectors(1, 60)}),
      Element(9, 7, 0, 1, {Vectors(1, 70)}),
      Element(10, 0, 0, 2, {Vectors(2, 80)}),
  });
  PixelShaderBindConstants(PixelTable(), 0, elements, 4, 0.0f);
  for (uint32_t r : {7u, 8u, 9u}) EXPECT_EQ(Ps(r), (F4{0, 0, 0, 0})) << r;
  EXPECT_EQ(Ps(10), (F4{80, 81, 82, 83}));
  EXPECT_EQ(Ps(11), (F4{84, 85, 86, 87}));
}

TEST_F(ShaderBindingTest, AnElementPastTheStagesRegistersIsSkipped) {
  const uint32_t elements = Elements({
      Element(255, 0, 0, 2, {Vectors(2, 1)}),  // registers 255 and 256
      Element(255, 0, 0, 1, {Vectors(1, 5)}),  // register 255 itself is there
  });
  PixelShaderBindConstants(PixelTable(), 0, elements, 2, 0.0f);
  EXPECT_EQ(Ps(255), (F4{5, 6, 7, 8}));
}

TEST_F(ShaderBindingTest, APixelEntryWithoutAShaderStillAppliesTheElements) {
  const uint32_t table = PixelTable();
  At<orvix::be<uint32_t>>(ShaderKeyTableValue(At<ShaderKeyTable>(table), 0)) = 0;
  const uint32_t elements = Elements({Element(12, 1, 0, 0, {Constant(3)})});
  PixelShaderBindConstants(table, 0, elements, 1, 0.0f);
  EXPECT_EQ(Ps(12)[0], 3.0f);
  VertexShaderBindConstants(table, 0, elements, 1, 0.0f);
  EXPECT_EQ(Vs(12)[0], 3.0f);
  PixelShaderBindConstants(table, 0, elements, 0, 0.0f);  // a count of 0 binds and stops
}

}  // namespace
}  // namespace tarn::render::test
