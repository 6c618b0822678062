// The movie object's collector visits: the four words of the base and the frame set are relocated
// when the blocks they point at move, small numbers are left alone, and a second visit in the same
// collection changes nothing.
#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/movie_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class MovieCollectorTest : public test::CollectorTest {};

TEST_F(MovieCollectorTest, TheVisitsRelocateTheMoviesPointersOnce) {
  const uint32_t hole = core::NewLocked(512);
  const uint32_t name = NewObject(1, 32), codec = NewObject(2, 48), texture = NewObject(3, 64);
  const uint32_t set = NewObject(4, sizeof(MovieFrameSet)), base_only = NewObject(5, 32);
  const uint32_t movie = core::NewLockedZeroed(sizeof(MovieObject));
  const uint32_t base = core::NewLockedZeroed(sizeof(MovieObject));
  ASSERT_NE(movie, 0u);
  ASSERT_NE(base, 0u);
  MovieObject& m = At<MovieObject>(movie);
  m.reserved = 77u;  // a script number
  m.codec = codec;
  m.name = name;
  m.texture = texture;
  m.frame_set = set;
  At<MovieObject>(base).name = base_only;
  At<MovieObject>(base).frame_set = set;  // not the base class's to relocate
  core::HeapFreeLocked(hole);
  uint32_t movie_root = movie, base_root = base;
  SetRoots([&] {
    core::GcRelocateField(movie_root);
    core::GcRelocateField(base_root);
    for (int i = 0; i < 2; ++i) {
      MovieCollectorVisit(movie_root);
      MovieBaseCollectorVisit(base_root);
    }
  });
  core::GcCollect();
  ASSERT_LT(movie_root, movie);
  const MovieObject& moved = At<MovieObject>(movie_root);
  EXPECT_EQ(moved.reserved, 77u);
  const std::pair<uint32_t, uint32_t> fields[] = {{moved.name, 1}, {moved.codec, 2}, {moved.texture, 3}, {moved.frame_set, 4}};
  for (const auto& [field, id] : fields) {
    EXPECT_LT(field, movie) << id << " moved down with the rest";
    EXPECT_EQ(Id(field), id) << "relocated once, to its own block";
    EXPECT_TRUE(PatternIntact(field));
  }
  const MovieObject& moved_base = At<MovieObject>(base_root);
  EXPECT_EQ(Id(moved_base.name), 5u);
  EXPECT_EQ(uint32_t(moved_base.frame_set), set) << "the base visit leaves the frame set";
}

}  // namespace
}  // namespace tarn::render
