// Copying one light onto another (parameters, reference counts of links and curves, a shared or
// copied matrix) and restoring a light to its loaded intensity, colour and shadow level.
#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/render/lights/light_copy.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class LightCopyTest : public test::GameHeapTest {
 protected:
  // The block is cleared explicitly so that unset links, curves and matrices read as null. The
  // guard is needed because a failed EXPECT lets the code run on, and the fill would then write to
  // address 0.
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  uint32_t NewLight(uint8_t type) {
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    L(light).type = type;
    // The zero fill alone would leave slot 0 here, which is not the value for having no slot.
    L(light).slot = kNoRecordSlot;
    return light;
  }
  // A counted record held count times (game objects and curve resources both count at +0).
  uint32_t NewCounted(uint16_t count) {
    const uint32_t record = NewZeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(record).count = count;
    return record;
  }
  uint16_t Count(uint32_t record) { return At<objects::GameObject>(record).count; }
  uint32_t NewMatrix(float tag) {
    const uint32_t m = NewZeroed(sizeof(math::Matrix44));
    // The tag sits in the translation row and is the only nonzero element, enough to tell whose
    // matrix was written.
    At<math::Matrix44>(m).m[3][0] = tag;
    return m;
  }
  LoadedRecord& L(uint32_t light) { return At<LoadedRecord>(light); }
};

TEST_F(LightCopyTest, CopyTakesParametersAndReferencesAndKeepsTheTargetsOwnFields) {
  const uint32_t source = NewLight(LightType::kCone);
  const uint32_t target = NewLight(LightType::kSphere);
  const uint32_t link = NewCounted(1);
  // The old link and the old curve start at 2, so that losing one reference leaves them alive at 1
  // and their counts can still be read.
  const uint32_t old_link = NewCounted(2);
  const uint32_t curve = NewCounted(1);
  const uint32_t old_curve = NewCounted(2);
  LoadedRecord& s = L(source);
  s.flags = 0x0120;
  s.state = 5;
  s.colour = {0.1f, 0.2f, 0.3f, 0.4f};
  s.intensity = 2.0f;
  s.far_range = 9.0f;
  s.third_pair = {2.0f, 6.0f};
  s.packed_intensity = 0x3C00;
  s.load_count = 7;
  s.outer_radius = 11.0f;
  s.colour_word = 0x80FF8000;
  s.link_object = link;
  s.intensity_curve = curve;
  s.matrix = NewMatrix(3.0f);
  LoadedRecord& t = L(target);
  // From here the target gets values that differ from the source's, to separate the fields it
  // keeps (slot, intensity factor) from those the copy resets or replaces.
  t.slot = 4;
  t.render_set_pending = 1;
  t.render_set_id = 12;
  t.intensity_factor = 0.5f;
  t.link_object = old_link;
  t.intensity_curve = old_curve;
  t.matrix = NewMatrix(8.0f);

  LoadedObjectUpdate(target, source, 0);
  EXPECT_EQ(t.type, LightType::kCone);
  EXPECT_EQ(t.flags, 0x0120);
  EXPECT_EQ(t.state, 5);
  EXPECT_EQ(t.colour.b, 0.3f);
  EXPECT_EQ(t.far_range, 9.0f);
  EXPECT_EQ(t.third_pair.high, 6.0f);
  EXPECT_EQ(t.packed_intensity, 0x3C00);
  EXPECT_EQ(t.load_count, 7);
  EXPECT_EQ(t.outer_radius, 11.0f);
  EXPECT_EQ(t.colour_word, 0x80FF8000u);
  EXPECT_EQ(t.render_set_pending, 0);
  // The id is neither kept nor copied: the target had 12 and the source 0, and the result is the
  // value for no id.
  EXPECT_EQ(t.render_set_id, kNoLightId);
  EXPECT_EQ(t.slot, 4) << "the target keeps its slot";
  EXPECT_EQ(t.intensity_factor, 0.5f);
  EXPECT_EQ(t.link_object, link);
  EXPECT_EQ(t.intensity_curve, curve);
  // The new link and curve go from 1 to 2, as source and target now both hold them. The replaced
  // ones go from 2 to 1.
  EXPECT_EQ(Count(link), 2);
  EXPECT_EQ(Count(curve), 2);
  EXPECT_EQ(Count(old_link), 1);
  EXPECT_EQ(Count(old_curve), 1);
  // The addresses must differ while the contents match: a target that already has a matrix
  // receives the values, not the source's address.
  EXPECT_NE(t.matrix, s.matrix);
  EXPECT_EQ(At<math::Matrix44>(t.matrix).m[3][0], 3.0f) << "the matrix is copied into the target's own";

  // A copy onto itself changes nothing.
  LoadedObjectUpdate(source, source, link);
  // The count of 2 is the starting 1 plus the target's reference. A self-copy that took or dropped
  // a reference would leave 3 or 1.
  EXPECT_EQ(Count(link), 2);
  EXPECT_EQ(Count(curve), 2);
}

TEST_F(LightCopyTest, UnlinkedRenderSetLightLinksTheGivenObjectAndATargetWithoutMatrixSharesOne) {
  const uint32_t source = NewLight(LightType::kRenderSet);
  const uint32_t target = NewLight(LightType::kSphere);
  const uint32_t object = NewCounted(1);
  L(source).matrix = NewMatrix(1.0f);
  // The source has no link, so the object passed as third argument is linked instead, on the
  // target only. Its count rises from 1 to 2.
  LoadedObjectUpdate(target, source, object);
  EXPECT_EQ(L(target).link_object, object);
  EXPECT_EQ(Count(object), 2);
  EXPECT_EQ(L(source).link_object, 0u);
  // The target had no matrix, so it takes the source's address. From then on, a write through
  // either light is seen by both.
  EXPECT_EQ(L(target).matrix, L(source).matrix) << "both name one matrix";

  // The next copy onto it writes the shared matrix, and drops the object it linked.
  const uint32_t other = NewLight(LightType::kSphere);
  L(other).matrix = NewMatrix(6.0f);
  // The same object is passed again, but this source is a sphere light, so it is not linked and
  // the target's earlier reference is dropped.
  LoadedObjectUpdate(target, other, object);
  // The source was not part of this call, yet its matrix now holds 6 because the target wrote into
  // the shared one.
  EXPECT_EQ(At<math::Matrix44>(L(source).matrix).m[3][0], 6.0f);
  EXPECT_EQ(L(target).link_object, 0u);
  EXPECT_EQ(Count(object), 1);

  // A source without a matrix leaves the target's as it is.
  L(other).matrix = 0;
  LoadedObjectUpdate(target, other, 0);
  EXPECT_EQ(At<math::Matrix44>(L(target).matrix).m[3][0], 6.0f);
}

TEST_F(LightCopyTest, RestoreUnpacksIntensityAndExpandsTheColourWord) {
  const struct {
    uint16_t packed;
    float intensity;
  } cases[] = {{0, kLightZeroValue}, {0x7C00, 1.0f}, {0x8100, 2.5f}};
  for (const auto& c : cases) {
    const uint32_t light = NewLight(LightType::kSphere);
    LoadedRecord& r = L(light);
    r.packed_intensity = c.packed;
    // The bytes are alpha 0x80, red 0xFF, green 0x33 and blue 0, from the top down.
    r.colour_word = 0x80FF3300;
    r.cleared_word = 9;
    r.loaded_packed_level = 0x1234;
    // Starts different from the loaded level, so the check below proves that the loaded value was
    // copied over it.
    r.packed_level = 0;
    // This factor and the current colour are not part of the restore and must keep these values.
    r.intensity_factor = 3.0f;
    r.current_colour.r = 4.0f;
    LoadedRecordRestore(light);
    EXPECT_EQ(r.intensity, c.intensity) << c.packed;
    // The colour is multiplied by the unpacked intensity without a clamp, so at 2.5 red is two and
    // a half times its byte value scaled.
    EXPECT_EQ(r.colour.r, 255 * kLightColourByteScale * c.intensity) << c.packed;
    EXPECT_EQ(r.colour.g, 0x33 * kLightColourByteScale * c.intensity) << c.packed;
    EXPECT_EQ(r.colour.b, 0.0f) << c.packed;
    EXPECT_EQ(r.colour.a, 0x80 * kLightColourByteScale) << "alpha is not scaled";
    EXPECT_EQ(r.cleared_word, 0u);
    EXPECT_EQ(r.packed_level, 0x1234);
    EXPECT_EQ(r.intensity_factor, 3.0f);
    EXPECT_EQ(r.current_colour.r, 4.0f);
  }
}

}  // namespace
}  // namespace tarn::render
