// The movie list's nodes: the release that undoes a node's binding (the bound level limited to the
// object's last, a slot showing another texture left alone, an object without levels), and the
// collector's walk of the node chain in a real collection.
#include "game/render/movie_list_nodes.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_threads.h"
#include "game/render/movie_object.h"
#include "game/render/resources/texture.h"
#include "orvix/registration/module.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/movie_material_set.h"

namespace tarn::render::test {

std::vector<uint32_t> g_visited_movies;

void MovieListNodesTestVisit(uint32_t movie) {
  g_visited_movies.push_back(movie);
  core::GcVisitObject(movie);
}
TARN_GUEST_FUNCTION(MovieListNodesTestVisit);

namespace {

using orvix::be;

enum Shown : uint32_t { kNone, kTheMovies, kAnother };

class MovieListNodesTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());  // the movie class's visit runs through its address
  }
  void TearDown() override {
    g_visited_movies.clear();
    CollectorTest::TearDown();
  }
  uint32_t other_ = 0;
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  // A texture record the movie holds; counted high enough that no release here destroys it.
  uint32_t Texture() {
    const uint32_t texture = Zeroed(sizeof(TextureRecord));
    At<TextureRecord>(texture).ref_count = 100;
    return texture;
  }
  uint32_t TextureOf(Shown shown, uint32_t movie) {
    return shown == kTheMovies ? uint32_t(At<MovieObject>(movie).texture) : shown == kAnother ? other_ : 0;
  }
  // A material set of `levels` records of two slots each; level l is shown when bit l of shown is.
  uint32_t BoundObject(uint8_t levels, uint32_t shown, uint16_t refs) {
    return tarn::test::MovieMaterialSet(levels, 2, shown, refs);
  }
  be<uint32_t>& SlotTexture(uint32_t object, uint32_t l, uint32_t slot) {
    return tarn::test::MovieSlotTexture(object, l, slot);
  }
  uint32_t Movie(uint32_t table = 0) {
    const uint32_t movie = Zeroed(sizeof(MovieObject));
    At<MovieObject>(movie).texture = Texture();
    At<MovieObject>(movie).class_table = table;
    return movie;
  }
  uint32_t Node(uint32_t movie, uint32_t object, uint8_t slot, uint8_t level) {
    const uint32_t node = Zeroed(sizeof(core::MovieSlot));
    core::MovieSlot& n = At<core::MovieSlot>(node);
    n.key = 7;
    n.movie = movie;
    n.scene_object = object;
    n.material_slot = slot;
    n.scene_level = level;
    return node;
  }
};

TEST_F(MovieListNodesTest, ReleaseClearsOnlyTheShownSlotThatStillShowsTheMovie) {
  struct Case {
    const char* name;
    uint8_t levels;
    uint32_t shown;
    uint8_t slot, level;
    Shown before;            // what the bound slot shows before the release
    uint32_t checked_level;  // the level whose slot is looked at afterwards
    Shown after;
  };
  const Case cases[] = {
      {"past the last level: the last", 3, 0b100, 1, 5, kTheMovies, 2, kNone},
      {"the bound level itself", 3, 0b010, 0, 1, kTheMovies, 1, kNone},
      {"another texture since", 3, 0b100, 1, 5, kAnother, 2, kAnother},
      {"a hidden level", 3, 0b011, 1, 2, kTheMovies, 2, kTheMovies},
      {"a slot past the table", 1, 0b1, 2, 0, kTheMovies, 0, kTheMovies},
  };
  other_ = Texture();
  for (const Case& c : cases) {
    const uint32_t object = BoundObject(c.levels, c.shown, 2);
    const uint32_t slot = c.slot < 2 ? c.slot : 1;
    const uint32_t movie = Movie();
    SlotTexture(object, c.checked_level, slot) = TextureOf(c.before, movie);
    const uint32_t after = TextureOf(c.after, movie);
    const uint32_t node = Node(movie, object, c.slot, c.level);
    MovieNodeRelease(node);
    EXPECT_EQ(uint32_t(SlotTexture(object, c.checked_level, slot)), after) << c.name;
    const core::MovieSlot& n = At<core::MovieSlot>(node);
    EXPECT_EQ(uint32_t(n.movie), 0u) << c.name;
    EXPECT_EQ(uint32_t(n.scene_object), 0u) << c.name;
    EXPECT_EQ(uint32_t(n.key), core::kNoMovieKey) << c.name;
    EXPECT_EQ(At<MaterialSet>(object).count, 1u) << c.name << ": the node's reference goes";
  }
}

TEST_F(MovieListNodesTest, AnObjectWithoutLevelsIsReleasedWithoutUnbinding) {
  const uint32_t object = BoundObject(0, 0, 2);
  const uint32_t movie = Movie();
  const uint32_t node = Node(movie, object, 0, 0);
  MovieNodeRelease(node);
  EXPECT_EQ(At<MaterialSet>(object).count, 1u);
  EXPECT_EQ(uint32_t(At<core::MovieSlot>(node).movie), 0u);
  EXPECT_EQ(uint32_t(At<core::MovieSlot>(node).key), core::kNoMovieKey);
  // The movie's block went back: the next of its size is it.
  EXPECT_EQ(Zeroed(sizeof(MovieObject)), movie);

  // A node whose movie was never created keeps nothing either.
  const uint32_t bare = Node(0, BoundObject(2, 0b11, 2), 0, 0);
  MovieNodeRelease(bare);
  EXPECT_EQ(uint32_t(At<core::MovieSlot>(bare).scene_object), 0u);
  EXPECT_EQ(uint32_t(At<core::MovieSlot>(bare).key), core::kNoMovieKey);
}

TEST_F(MovieListNodesTest, TheChainMovesWithItsMoviesAndEachIsVisitedOnceByItsClass) {
  const uint32_t table = Zeroed(sizeof(MovieClassTable));
  At<MovieClassTable>(table).slots[kMovieClassSlotCollectorVisit] = TARN_GUEST_ADDRESS(MovieListNodesTestVisit);
  const uint32_t head_slot = Zeroed(4);
  const uint32_t hole = core::NewLocked(0x8000);
  constexpr uint32_t kNodes = 200;  // deep enough that a walk per node would show on the stack
  std::vector<uint32_t> nodes, movies, objects;
  for (uint32_t i = 0; i < kNodes; ++i) {
    movies.push_back(Movie(table));
    objects.push_back(BoundObject(1, 1, 1));
    nodes.push_back(Node(movies.back(), objects.back(), 0, 0));
    if (i > 0) At<core::MovieSlot>(nodes[i - 1]).next = nodes[i];
  }
  At<be<uint32_t>>(head_slot) = nodes[0];
  core::HeapFreeLocked(hole);
  SetRoots([&] {
    core::GcVisitObject(head_slot);
    const uint32_t head = core::GcRelocateField(At<be<uint32_t>>(head_slot));
    MovieNodeCollectorVisit(head);
    MovieNodeCollectorVisit(head);  // a second walk in the same collection stops at the first mark
  });
  core::GcCollect();
  ASSERT_EQ(g_visited_movies.size(), kNodes);
  uint32_t node = At<be<uint32_t>>(head_slot);
  EXPECT_LT(node, nodes[0]) << "the first node moved down into the hole";
  for (uint32_t i = 0; i < kNodes; ++i) {
    ASSERT_NE(node, 0u) << i;
    const core::MovieSlot& n = At<core::MovieSlot>(node);
    EXPECT_EQ(uint32_t(n.movie), g_visited_movies[i]) << "visited at its new address, in chain order";
    EXPECT_LT(uint32_t(n.movie), movies[i]);
    EXPECT_LT(uint32_t(n.scene_object), objects[i]);
    node = n.next;
  }
  EXPECT_EQ(node, 0u);
}

TEST_F(MovieListNodesTest, AChainThatLoopsBackEndsAtTheFirstMarkedNode) {
  const uint32_t a = Node(Movie(), 0, 0, 0), b = Node(Movie(), 0, 0, 0);
  At<core::MovieSlot>(a).next = b;
  At<core::MovieSlot>(b).next = a;
  const uint32_t head_slot = Zeroed(4);
  At<be<uint32_t>>(head_slot) = a;
  bool walked = false;
  SetRoots([&] {
    core::GcVisitObject(head_slot);
    MovieNodeCollectorVisit(At<be<uint32_t>>(head_slot));
    walked = true;
  });
  core::GcCollect();
  EXPECT_TRUE(walked) << "the walk came back";
  EXPECT_EQ(uint32_t(At<core::MovieSlot>(a).next), b);
  EXPECT_EQ(uint32_t(At<core::MovieSlot>(b).next), a);
}

}  // namespace
}  // namespace tarn::render::test
