// The scene passes' part draw of fixture meshes on the Metal plug-in: the draws that reach the
// recording Metal stand-in (primitive type, first index, index count) for the merged runs around
// plain, not-drawn and special elements, and for the element-by-element path. (Kinds are state
// 56, the cull mode: 0 and 8 cull neither face.)
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "game/render/device_state.h"
#include "game/render/material_record.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/skinned_entry_pass_draw.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::scene {
namespace {

using render::test::FirstIndexValue;
using render::test::ForEachRenderEncoder;
using test::ElementDesc;

constexpr uint8_t kA = 0, kB = 8, kNotDrawn = 4;

struct Drawn {
  uint32_t first_index;
  uint32_t count;
  MTL::PrimitiveType type = MTL::PrimitiveTypeTriangle;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << d.first_index << ", " << d.count << ", type " << int(d.type) << "}";
}

class PassPartDrawMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  static uint32_t Kind(uint8_t kind, uint8_t flags_byte = 0) {
    const uint32_t m = NewMaterial({.flags_byte = flags_byte});
    At<render::MaterialRecord>(render::MaterialSetRecord(m, 0)).channel_info = kind;
    return m;
  }

  // One part of the mesh with the materials drawn in pass 1; what reached the stand-in. skinned:
  // the set has a bone table, and the part draws element by element.
  std::vector<Drawn> Draw(const std::vector<ElementDesc>& elements, const std::vector<uint32_t>& materials,
                          bool skinned = false) {
    const auto [part, entry] = NewPartEntry(elements, materials, skinned);
    // Copied into the lambda: clang 14 does not capture structured bindings.
    const auto recorded = Recorded([&, part = part, entry = entry] {
      BindShaders();
      EntryPartPassDraw(renderer_, part, entry, key_, 1);
    });
    std::vector<Drawn> out;
    ForEachRenderEncoder(recorded, [&](const orvix::metal::EncoderRecord& encoder) {
      for (const orvix::metal::EncoderCall& c : encoder.calls) {
        const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c);
        if (draw != nullptr) out.push_back({FirstIndexValue(*draw), uint32_t(draw->index_count), draw->type});
      }
    });
    return out;
  }
  // Elements of the primitive counts at the first indices, with the material slots.
  static std::vector<ElementDesc> Elements(const std::vector<std::array<uint16_t, 3>>& first_count_slot) {
    std::vector<ElementDesc> out;
    for (const auto& [first, count, slot] : first_count_slot) {
      out.push_back({.first_index = first, .primitive_count = count, .material = uint8_t(slot)});
    }
    return out;
  }
};

TEST_F(PassPartDrawMetalTest, MergedRunsAroundPlainNotDrawnAndSpecialElements) {
  const std::vector<uint32_t> materials = {Kind(kA), Kind(kB), Kind(kNotDrawn),
                                           Kind(kA, ElementMaterialFlags::kAlphaTested),
                                           Kind(kB, ElementMaterialFlags::kAlphaTested)};
  enum Slot : uint16_t { A, B, NotDrawn, SpecialA, SpecialB };
  struct Case {
    const char* name;
    std::vector<std::array<uint16_t, 3>> elements;  // first index, primitives, material slot
    uint8_t target_mode;
    std::vector<Drawn> drawn;
  };
  const Case cases[] = {
      {"kinds A, A, B: two runs, the first from index 0", {{0, 1, A}, {3, 2, A}, {9, 1, B}}, 0, {{0, 9}, {9, 3}}},
      {"a not-drawn element closes the run; the next opens at its own first index",
       {{0, 1, A}, {3, 2, NotDrawn}, {9, 1, A}}, 0, {{0, 3}, {9, 3}}},
      // Element 2 lies apart from the others, so that where its run starts shows.
      {"after a special element of the same kind the run goes on just past it",
       {{0, 1, A}, {3, 2, SpecialA}, {15, 1, A}}, 0, {{0, 3}, {3, 6}, {9, 3}}},
      {"after a special element of another kind the run opens at its own first index",
       {{0, 1, A}, {3, 2, SpecialB}, {15, 1, A}}, 0, {{0, 3}, {3, 6}, {15, 3}}},
      {"the same in a target mode", {{0, 1, A}, {3, 2, SpecialB}, {15, 1, A}}, 1, {{0, 3}, {3, 6}, {15, 3}}},
      {"in a target mode a special element without primitives keeps the run start at its first index",
       {{0, 1, A}, {3, 0, SpecialB}, {15, 1, B}}, 1, {{0, 3}, {3, 3}}},
      {"a special element first", {{0, 2, SpecialA}, {6, 1, A}, {9, 1, A}}, 0, {{0, 6}, {6, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<render::SceneRenderer>(renderer_).target_mode = c.target_mode;
    EXPECT_EQ(Draw(Elements(c.elements), materials), c.drawn);
  }
}

TEST_F(PassPartDrawMetalTest, ElementByElementEachElementDrawsItsPrimitiveType) {
  std::vector<ElementDesc> e = test::Contiguous({2, 2, 1, 1});
  e[1].primitive_type = PrimitiveType::kTriangleStrip;
  e[2].material = 1;
  EXPECT_EQ(Draw(e, {Kind(kA), Kind(kNotDrawn)}, true),
            (std::vector<Drawn>{{0, 6}, {6, 4, MTL::PrimitiveTypeTriangleStrip}, {15, 3}}));
}

}  // namespace
}  // namespace tarn::scene
