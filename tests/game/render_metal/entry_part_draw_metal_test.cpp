// The depth and occlusion part draw of fixture meshes on the Metal plug-in: the draws that reach
// the recording Metal stand-in (first index, index count) for each mode and the merged runs, and
// the depth writes of the depth-stencil state each draw was encoded with. (State 56 is the cull
// mode: the values here cull neither face.)
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "game/render/device_state.h"
#include "game/scene/entry_part_draw.h"
#include "orvix/metal/inspect.h"
#include "Metal/MTLState.hpp"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using render::test::FirstIndexValue;
using render::test::ForEachRenderEncoder;
using test::ElementDesc;
using test::MaterialDesc;

// Draw sets this state and the next to 1 before each part draw, so a draw recorded without depth
// writes got that from the part draw itself.
constexpr uint32_t kDepthEnableState = 40;
constexpr uint32_t kDepthWriteState = 48;

// One indexed draw. The count is in indices, three to a triangle, and the defaulted comparison
// lets a test match a whole list, order included.
struct Drawn {
  uint32_t first_index;
  uint32_t count;
  bool depth_writes;
  bool operator==(const Drawn&) const = default;
};
// Found by gtest through the type's namespace, so a failed comparison prints readable draws
// instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << d.first_index << ", " << d.count << (d.depth_writes ? ", writes}" : ", no writes}");
}

// Each test makes its materials first, then passes their handles to Draw; an element's material
// slot is an index into that list.
class EntryPartDrawMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  // The entry of one part of the mesh with the materials, drawn in mode; what reached the stand-in.
  // skinned: the set has a bone table, and the entry draws element by element.
  std::vector<Drawn> Draw(const std::vector<ElementDesc>& elements, const std::vector<uint32_t>& materials,
                          uint32_t mode, bool skinned = false) {
    const auto [part, entry] = NewPartEntry(elements, materials, skinned);
    // Copied into the lambda: clang 14 does not capture structured bindings.
    const auto recorded = Recorded([&, part = part, entry = entry] {
      BindShaders();
      // Set again on each call, so a second Draw in the same test does not depend on what the
      // first one left.
      render::DeviceStateSet(device_, kDepthEnableState, 1);
      render::DeviceStateSet(device_, kDepthWriteState, 1);
      EntryPartDraw(renderer_, part, entry, key_, mode, 0);
      // Read straight after the part draw, to show the state it leaves for whatever draws next.
      after_48_ = console::GpuGetRenderState(device_, kDepthWriteState);
    });
    std::vector<Drawn> out;
    ForEachRenderEncoder(recorded, [&](const orvix::metal::EncoderRecord& encoder) {
      // Encoder state does not carry over: a new Metal encoder starts without depth writes until a
      // state is set.
      bool writes = false;
      for (const orvix::metal::EncoderCall& c : encoder.calls) {
        // The calls are walked in order because a depth-stencil state holds for the draws after it
        // until another replaces it.
        if (const auto* s = std::get_if<orvix::metal::call::SetDepthStencilState>(&c)) {
          writes = s->state.get() != nullptr && orvix::metal::DescriptorOf(s->state.get()).isDepthWriteEnabled();
        }
        const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c);
        if (draw == nullptr) continue;
        EXPECT_EQ(draw->type, MTL::PrimitiveTypeTriangle);
        out.push_back({FirstIndexValue(*draw), uint32_t(draw->index_count), writes});
      }
    });
    return out;
  }

  // Holds the value of the latest Draw only, so a check belongs directly after the call it is
  // about.
  uint32_t after_48_ = 0;
};

TEST_F(EntryPartDrawMetalTest, PlainElementsOfOneValueAreOneTriangleListFromIndexZero) {
  const uint32_t a = NewMaterial({.state56 = 0});
  const uint32_t bare = NewMaterial();
  // 2 + 1 + 3 + 1 = 7 triangles, hence 21 indices in one draw.
  const std::vector<Drawn> drawn = Draw(test::Contiguous({2, 1, 3, 1}), {a}, PartDrawMode::kOcclusion);
  EXPECT_EQ(drawn, (std::vector<Drawn>{{0, 3 * 7, true}}));
  // Materials without bindings merge as well, whatever their values.
  std::vector<ElementDesc> mixed = test::Contiguous({1, 2, 1});
  mixed[1].material = 1;
  EXPECT_EQ(Draw(mixed, {a, bare}, PartDrawMode::kInsideQuery), (std::vector<Drawn>{{0, 12, true}}));
  EXPECT_EQ(after_48_, 1u);
}

TEST_F(EntryPartDrawMetalTest, EachModeDrawsItsElementsAndRuns) {
  const uint32_t a = NewMaterial({.state56 = 0});
  const uint32_t b = NewMaterial({.state56 = 4});
  // Shares its state 56 value with the first material, so only the blended flag can part the two.
  const uint32_t blended = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .state56 = 0});
  // Elements of 1, 2, 4, 1, 2 primitives at indices 0, 3, 9, 21, 24.
  auto elements = [](std::vector<uint8_t> slots) {
    std::vector<ElementDesc> e = test::Contiguous({1, 2, 4, 1, 2});
    // Slots must not outnumber the five elements, or the write runs past the vector.
    for (size_t i = 0; i < slots.size(); ++i) e[i].material = slots[i];
    return e;
  };
  const std::vector<uint32_t> materials = {a, b, blended};
  struct Case {
    const char* name;
    std::vector<uint8_t> slots;
    uint32_t mode;
    std::vector<Drawn> drawn;
  };
  // Counts follow from the element sizes. In the first case elements 0 and 1 give 3 + 6 = 9
  // indices, and elements 2 to 4 give 12 + 3 + 6 = 21 starting at 9. In the pre-pass case elements
  // 3 and 4 stay undrawn although they are not blended.
  const Case cases[] = {
      {"two values: two runs, the second from its own first index", {0, 0, 1, 1, 1}, PartDrawMode::kOcclusion,
       {{0, 9, true}, {9, 21, true}}},
      {"a skipped blended element ends the run; the next starts past it", {0, 2, 0, 0, 0}, PartDrawMode::kOcclusion,
       {{0, 3, true}, {9, 21, true}}},
      {"inside a query, blended elements of one value are one run without depth writes", {0, 2, 2, 0, 0},
       PartDrawMode::kInsideQuery, {{0, 3, true}, {3, 18, false}, {21, 9, true}}},
      {"the pre-pass draws the open run and stops at the first blended element", {0, 0, 2, 0, 0},
       PartDrawMode::kPrePass, {{0, 9, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Draw(elements(c.slots), materials, c.mode), c.drawn);
    EXPECT_EQ(after_48_, 1u) << "depth writes are back on";
  }
}

TEST_F(EntryPartDrawMetalTest, ElementByElementEachElementIsItsOwnDraw) {
  const uint32_t a = NewMaterial({.state56 = 0});
  const uint32_t blended = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .state56 = 0});
  std::vector<ElementDesc> e = test::Contiguous({1, 2, 1});
  e[1].material = 1;
  // The blended element is drawn here with depth writes off, and they return for the element after
  // it; the occlusion mode below leaves it out, so indices 3 to 8 go undrawn.
  EXPECT_EQ(Draw(e, {a, blended}, PartDrawMode::kInsideQuery, true),
            (std::vector<Drawn>{{0, 3, true}, {3, 6, false}, {9, 3, true}}));
  EXPECT_EQ(after_48_, 1u);
  EXPECT_EQ(Draw(e, {a, blended}, PartDrawMode::kOcclusion, true), (std::vector<Drawn>{{0, 3, true}, {9, 3, true}}));
}

TEST_F(EntryPartDrawMetalTest, AnAlphaTestedElementDrawsAloneBetweenRuns) {
  const uint32_t a = NewMaterial({.state56 = 0});
  const uint32_t alpha = NewMaterial({.flags_byte = ElementMaterialFlags::kAlphaTested, .state56 = 0});
  std::vector<ElementDesc> e = test::Contiguous({1, 2, 1, 1});
  e[1].material = 1;
  // The elements start at 0, 3, 9 and 12. The last two join into 3 + 3 = 6 indices from 9, while
  // the alpha-tested one stays apart despite its equal state 56 value, and keeps its depth writes.
  EXPECT_EQ(Draw(e, {a, alpha}, PartDrawMode::kOcclusion), (std::vector<Drawn>{{0, 3, true}, {3, 6, true}, {9, 6, true}}));
}

TEST_F(EntryPartDrawMetalTest, AMaterialSlotPastThePartDrawsWithTheDefaultMaterial) {
  const uint32_t a = NewMaterial({.state56 = 0});
  // The default set is global, so it is put back at the end; EXPECT_EQ does not leave the function
  // on failure, so the restore is still reached.
  const uint32_t saved = *render::g_default_material_set;
  *render::g_default_material_set = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .state56 = 0});
  std::vector<ElementDesc> e = test::Contiguous({1, 1, 1});
  // The part has one material, so slot 9 is out of range. With a blended default the occlusion
  // mode skips this element, and the gap at indices 3 to 5 shows which material was used.
  e[1].material = 9;
  EXPECT_EQ(Draw(e, {a}, PartDrawMode::kOcclusion), (std::vector<Drawn>{{0, 3, true}, {6, 3, true}}));
  *render::g_default_material_set = saved;
}

}  // namespace
}  // namespace tarn::scene
