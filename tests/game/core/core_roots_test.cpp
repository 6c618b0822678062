// The collector routines of the core services' records on small fixtures: the registry's request
// pool, grow vectors, the movie command chain and roots too small to be pointers.
#include "game/core/core_roots.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/core/core_math.h"
#include "game/core/core_registries.h"
#include "game/core/data_archive_reader.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/core/movie_threads.h"
#include "game/core/object_directory.h"
#include "game/core/obstacle_map.h"
#include "game/core/resource_registry.h"
#include "game/core/system_notify.h"
#include "game/input/input_records.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using orvix::be;
using test::FieldKind;

// Fixture for calling single relocation routines on records built by hand. The base class supplies
// the heap, the root array and the collection itself; each test passes SetRoots the routine it
// wants to exercise.
class CoreRootsTest : public test::CollectorTest {
 protected:
  // Zero filling matters because the routines under test read whole records: a pointer word the
  // test does not set reads as 0, which is below the pointer limit and is not followed.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // Takes a payload address and steps back to the block's header. Pass the object's current
  // address: after a move the old one no longer leads to its header.
  bool Marked(uint32_t object) { return Block(BlockOfPayload(object)).header.get().marked(); }
};

// Runs four rounds, each pool with node 5 in use and then with node 5 free. A node in use must
// follow the object it points to, while a free node's words are leftovers that must stay as they
// are.
TEST_F(CoreRootsTest, RegistryPoolsRelocateNodesInUseAndNeverFreeOnes) {
  CoreRegistriesCreate();
  const uint32_t registry = *g_resource_registry;
  ASSERT_NE(registry, 0u);
  ResourceRegistry& r = At<ResourceRegistry>(registry);
  // Per pool: its free-list head, node i's address, its link, an exact word and a later word.
  struct Pool {
    const char* name;
    be<uint32_t>* head;
    std::function<uint32_t(uint32_t)> node;
    // The free list is threaded through a word that a node in use fills with its own data: element
    // for a request, function for a deferred call. So only membership of the list tells the two
    // uses apart.
    std::function<be<uint32_t>&(uint32_t)> link, exact, interior;
  } pools[] = {
      {"requests", &r.request_free,
       [&](uint32_t i) { return registry + uint32_t(offsetof(ResourceRegistry, requests) + i * sizeof(AcquireRequest)); },
       [&](uint32_t i) -> be<uint32_t>& { return r.requests[i].element; },
       [&](uint32_t i) -> be<uint32_t>& { return r.requests[i].result_slot; },
       [&](uint32_t i) -> be<uint32_t>& { return r.requests[i].user; }},
      {"deferred calls", &r.deferred_free,
       [&](uint32_t i) {
         return registry + uint32_t(offsetof(ResourceRegistry, deferred_calls) + i * sizeof(DeferredCall));
       },
       [&](uint32_t i) -> be<uint32_t>& { return r.deferred_calls[i].function; },
       [&](uint32_t i) -> be<uint32_t>& { return r.deferred_calls[i].arguments[0]; },
       [&](uint32_t i) -> be<uint32_t>& { return r.deferred_calls[i].arguments[3]; }},
  };
  for (const Pool& pool : pools) {
    for (const bool node5_free : {false, true}) {
      SCOPED_TRACE(std::string(pool.name) + (node5_free ? ": node 5 on the free list" : ": free list empty"));
      // Taken before the object and freed just before the collection, which leaves a gap for the
      // object to move into.
      const uint32_t hole = NewLocked(0x1000);
      const uint32_t object = NewObject(1, 64);
      // A root of its own, so the new address can be read back independently of what the pool
      // routine does.
      const size_t root = AddRoot(object, FieldKind::kWord);
      *pool.head = node5_free ? pool.node(5) : 0;
      pool.link(5) = 0;  // ends the free list
      // Nodes 5 and 6 hold the same pointer and only node 5 can be on the free list, so node 6 is
      // the control: it must be relocated in both rounds.
      pool.exact(5) = object;
      pool.exact(6) = object;
      pool.interior(7) = object + 12;
      HeapFreeLocked(hole);
      SetRoots([&] {
        MarkRootArray();
        GcRelocateResourceRegistry();
      });
      GcCollect();
      const uint32_t moved = Root(root);
      // Had the object stayed where it was, the comparisons below would pass without any
      // relocation, so the test stops here.
      ASSERT_NE(moved, object);
      EXPECT_EQ(uint32_t(pool.exact(6)), moved);
      // A request's user word may point inside a block; a deferred call's words are exact.
      const bool interior = &pool == &pools[0];
      EXPECT_EQ(uint32_t(pool.interior(7)), interior ? moved + 12 : object + 12);
      EXPECT_EQ(uint32_t(pool.exact(5)), node5_free ? object : moved);
      // Freed at its new address, because the old one no longer names the block.
      HeapFreeLocked(moved);
    }
  }
}

// Checks which words count as pointers. Of the four elements only the first, a plain address
// inside the count, may change; the tagged address, the small number and the element past the
// count keep their bits.
TEST_F(CoreRootsTest, GrowVectorsLeaveTaggedWordsAlone) {
  const uint32_t hole = NewLocked(0x1000);
  const uint32_t object = NewObject(1, 64);
  const uint32_t data4 = Zeroed(16);
  const uint32_t data8 = Zeroed(32);
  const uint32_t v4 = Zeroed(sizeof(GrowVector));
  const uint32_t v8 = Zeroed(sizeof(GrowVector));
  At<GrowVector>(v4).data = data4;
  At<GrowVector>(v4).capacity = 4;
  // One less than the capacity, so element 3 is real storage that the walk must not visit.
  At<GrowVector>(v4).count = 3;
  At<GrowVector>(v8).data = data8;
  At<GrowVector>(v8).capacity = 4;
  At<GrowVector>(v8).count = 3;
  const uint32_t words4[4] = {object, object | 1, 100, object};  // the fourth is past the count
  for (uint32_t i = 0; i < 4; ++i) {
    At<be<uint32_t>>(data4 + 4 * i) = words4[i];
    // The same values at a stride of 8: element 2 has its pointer word at byte 16 and its second
    // word at byte 20.
    At<be<uint32_t>>(data8 + 8 * i) = words4[i];
    At<be<uint32_t>>(data8 + 8 * i + 4) = object;  // second words are not pointers of the vector
  }
  const size_t roots[] = {AddRoot(object, FieldKind::kWord), AddRoot(v4, FieldKind::kWord), AddRoot(v8, FieldKind::kWord)};
  HeapFreeLocked(hole);
  SetRoots([&] {
    MarkRootArray();
    // The vectors are reached through their root words, not through v4 and v8, because the root
    // words are what the collection keeps up to date.
    GcRelocateGrowVector4(Root(roots[1]));
    GcRelocateGrowVector8(Root(roots[2]));
  });
  GcCollect();
  const uint32_t moved = Root(roots[0]);
  ASSERT_NE(moved, object);
  const uint32_t d4 = At<GrowVector>(Root(roots[1])).data;
  const uint32_t d8 = At<GrowVector>(Root(roots[2])).data;
  // The element storage moved as well, so the values below are read through a data field that was
  // itself rewritten.
  ASSERT_NE(d4, data4);
  const uint32_t expected[4] = {moved, object | 1, 100, object};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(d4 + 4 * i)), expected[i]) << i;
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(d8 + 8 * i)), expected[i]) << i;
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(d8 + 8 * i + 4)), object) << i;
  }
}

TEST_F(CoreRootsTest, CommandChainThatLoopsBackEndsAtTheFirstMarkedCommand) {
  const uint32_t hole = NewLocked(0x1000);
  uint32_t commands[3];
  for (uint32_t& c : commands) c = Zeroed(sizeof(MovieCommand));
  // Closes a ring: 0 to 1, 1 to 2, 2 back to 0. No next word is 0, so only a mark already set can
  // end the walk.
  for (uint32_t i = 0; i < 3; ++i) At<MovieCommand>(commands[i]).next = commands[(i + 1) % 3];
  // Only the first command is a root; the other two are reached through next alone.
  const size_t head = AddRoot(commands[0], FieldKind::kWord);
  HeapFreeLocked(hole);
  bool all_marked = false;
  SetRoots([&] {
    MarkRootArray();
    GcMarkLockedList(Root(head));
    uint32_t c = Root(head);
    all_marked = true;
    // The marks are read inside the root callback because they do not last beyond the collection.
    // One unmarked command keeps the flag false for the rest of the loop.
    for (int i = 0; i < 3; ++i, c = At<MovieCommand>(c).next) all_marked = all_marked && Marked(c);
  });
  GcCollect();
  EXPECT_TRUE(all_marked);
  uint32_t c = Root(head);
  ASSERT_NE(c, commands[0]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(c, commands[i]) << i << " was not relocated";
    c = At<MovieCommand>(c).next;
  }
  // Three steps lead back to the head, so the last link was rewritten to the head's new address as
  // well.
  EXPECT_EQ(c, Root(head));
}

TEST_F(CoreRootsTest, RootsBelowThePointerLimitSkipTheirWholeStep) {
  // Were any step to run, it would follow these words into unmapped memory or call through them.
  const uint32_t small[] = {0, 100, kGcPlainNumberLimit - 1};
  for (const uint32_t value : small) {
    const uint32_t hole = NewLocked(0x1000);  // so that the collection moves a block and walks
    NewObject(1, 32);
    HeapFreeLocked(hole);
    *g_resource_registry = value;
    *g_object_directory = value;
    *g_archive_reader = value;
    *g_location_table = value;
    *input::g_input_manager = value;
    *g_curve_slot_table = value;
    *g_locale = value;
    *g_key_table = value;
    *g_obstacle_map_instance = value;
    SetRoots([] {
      GcRelocateRegistryRoots();
      GcRelocateServiceRoots();
    });
    GcCollect();
    for (const uint32_t root : {uint32_t(*g_resource_registry), uint32_t(*g_object_directory),
                                uint32_t(*g_archive_reader), uint32_t(*g_location_table),
                                uint32_t(*input::g_input_manager), uint32_t(*g_curve_slot_table),
                                uint32_t(*g_locale), uint32_t(*g_key_table), uint32_t(*g_obstacle_map_instance)}) {
      // The word must come through unchanged, neither relocated nor cleared.
      EXPECT_EQ(root, value);
    }
  }
}

}  // namespace
}  // namespace tarn::core
