// The batch-source purge over the scene renderer's two item lists: items of the source and of
// sources that depend on it go (grandchildren too, three in a row too), the others stay; the
// dependency walk ends on looping children; the last release of a source purges it; and the
// swap removal of the lists.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/renderer.h"
#include "game/scene/map_quad_buffers.h"
#include "game/sound/small_vector.h"
#include "tests/game/scene/particle_data_fixture.h"

namespace tarn::scene {
namespace {

using render::BatchSource;
using render::SceneRenderer;

class BatchSourcePurgeTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    renderer_ = core::NewLockedZeroed(sizeof(SceneRenderer));
    *render::g_renderer = renderer_;
  }
  void TearDown() override {
    *render::g_renderer = 0;
    ParticleDataTest::TearDown();
  }
  uint32_t Source() { return core::NewLockedZeroed(sizeof(BatchSource)); }
  void Child(uint32_t parent, uint32_t slot, uint32_t child) {
    At<BatchSource>(parent).child_emitters[slot].source = child;
  }
  // An item drawing from source.
  uint32_t Item(uint32_t source) {
    const uint32_t item = core::NewLockedZeroed(8);
    At<orvix::be<uint32_t>>(item) = source;
    return item;
  }
  uint32_t ListA() { return renderer_ + uint32_t(offsetof(SceneRenderer, pointer_list_a)); }
  uint32_t ListB() { return renderer_ + uint32_t(offsetof(SceneRenderer, pointer_list_b)); }
  void Fill(uint32_t list, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) ASSERT_TRUE(core::ShortArrayPushWord(list, w));
  }
  std::vector<uint32_t> Words(uint32_t list) {
    const core::ShortArray& a = At<core::ShortArray>(list);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < a.count; ++i) words.push_back(At<orvix::be<uint32_t>>(a.data + 4 * i));
    return words;
  }

  uint32_t renderer_ = 0;
};

TEST_F(BatchSourcePurgeTest, ItemsOfTheSourceAndOfItsDependentsGo) {
  const uint32_t target = Source(), parent = Source(), grandparent = Source(), other = Source();
  Child(parent, 15, target);
  Child(grandparent, 3, parent);
  const uint32_t t1 = Item(target), t2 = Item(target), t3 = Item(target);
  const uint32_t g = Item(grandparent), o = Item(other), o2 = Item(other);
  Fill(ListB(), {o, t1, t2, t3, o2});
  Fill(ListA(), {g, 0, o});
  BatchSourcePurge(0, target);
  // Each removal moves the last item into its place.
  EXPECT_EQ(Words(ListB()), (std::vector<uint32_t>{o, o2}));
  EXPECT_EQ(Words(ListA()), (std::vector<uint32_t>{o, 0}));

  BatchSourcePurge(0, Source());
  EXPECT_EQ(Words(ListB()), (std::vector<uint32_t>{o, o2})) << "a source no item draws from";
  EXPECT_EQ(Words(ListA()), (std::vector<uint32_t>{o, 0}));

  *render::g_renderer = 0;
  BatchSourcePurge(0, other);  // no renderer: nothing to purge
  EXPECT_EQ(Words(ListB()).size(), 2u);
}

TEST_F(BatchSourcePurgeTest, TheDependencyWalkEndsOnLoopingAndDeepChildren) {
  const uint32_t a = Source(), b = Source(), target = Source();
  Child(a, 0, b);
  Child(b, 0, a);
  Child(b, 1, b);
  EXPECT_EQ(render::BatchSourceTreeContains(a, target), 0u) << "children that loop";
  EXPECT_EQ(render::BatchSourceTreeContains(a, a), 1u);
  EXPECT_EQ(render::BatchSourceTreeContains(a, b), 1u);
  EXPECT_EQ(render::BatchSourceTreeContains(b, a), 1u);
  EXPECT_EQ(render::BatchSourceTreeContains(target, a), 0u);

  // A chain as deep as the release follows is found; one level more is not followed.
  std::vector<uint32_t> chain{Source()};
  for (uint32_t depth = 1; depth < 17; ++depth) {
    chain.push_back(Source());
    Child(chain[depth - 1], depth % 16, chain[depth]);
  }
  EXPECT_EQ(render::BatchSourceTreeContains(chain[0], chain[15]), 1u);
  EXPECT_EQ(render::BatchSourceTreeContains(chain[0], chain[16]), 0u);

  // Sixteen children that each share the same sixteen grandchildren are looked at once each.
  const uint32_t root = Source(), leaf = Source();
  std::vector<uint32_t> middle;
  for (uint32_t k = 0; k < 16; ++k) {
    middle.push_back(Source());
    Child(root, k, middle.back());
  }
  for (uint32_t m : middle) {
    for (uint32_t k = 0; k < 16; ++k) Child(m, k, middle[(k + 1) % 16]);
  }
  Child(middle[9], 15, leaf);
  EXPECT_EQ(render::BatchSourceTreeContains(root, leaf), 1u);
}

TEST_F(BatchSourcePurgeTest, TheLastReleaseOfASourcePurgesIt) {
  const uint32_t source = Source(), kept = Source();
  At<BatchSource>(source).ref_count = 2;
  At<BatchSource>(kept).ref_count = 1;
  const uint32_t item = Item(source), other = Item(kept);
  Fill(ListB(), {item, other});
  render::BatchSourceRelease(source);
  EXPECT_EQ(Words(ListB()), (std::vector<uint32_t>{item, other})) << "a reference is left";
  render::BatchSourceRelease(source);
  EXPECT_EQ(Words(ListB()), (std::vector<uint32_t>{other}));
}

TEST_F(BatchSourcePurgeTest, TheSwapRemovalTakesTheFirstEqualWord) {
  const uint32_t list = core::NewLockedZeroed(sizeof(core::ShortArray));
  const uint32_t value = core::NewLockedZeroed(4);
  const struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t value;
    bool found;
    std::vector<uint32_t> after;
  } cases[] = {
      {"the middle one", {1, 2, 3, 4}, 2, true, {1, 4, 3}},
      {"the last one", {1, 2, 3}, 3, true, {1, 2}},
      {"the first of two", {5, 6, 5}, 5, true, {5, 6}},
      {"the only one", {7}, 7, true, {}},
      {"a word not there", {1, 2}, 9, false, {1, 2}},
      {"an empty list", {}, 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<core::ShortArray>(list).count = 0;
    Fill(list, c.words);
    At<orvix::be<uint32_t>>(value) = c.value;
    EXPECT_EQ(sound::SmallVectorRemoveSwap16(list, value), c.found);
    EXPECT_EQ(Words(list), c.after);
  }
  // A count past the capacity looks only at what the storage holds.
  At<core::ShortArray>(list).count = 0;
  Fill(list, {1, 2});
  At<core::ShortArray>(list).count = uint16_t(At<core::ShortArray>(list).capacity + 5);
  At<orvix::be<uint32_t>>(value) = 1;
  EXPECT_TRUE(sound::SmallVectorRemoveSwap16(list, value));
  EXPECT_EQ(At<core::ShortArray>(list).count, At<core::ShortArray>(list).capacity - 1);
}

}  // namespace
}  // namespace tarn::scene
