/*
 * Exercises an area agent from creation to collection on a real guest heap: its starting values,
 * its parameters read from creation data, the status worked out from its search, its release, and
 * the moving of its pointers. The base fixture installs an empty id registry as the object
 * directory; a test puts a stream there, and successive reads consume it while the registry's
 * cursors show how far they got. The release tests add a path request queue and search the heap
 * for words still naming the agent. Agents and their parts are guest addresses, so a reference
 * obtained before a collection must not be used after it.
 */
#include "game/areas/area_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "game/areas/path_points.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/directory_block.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"
#include "tools/area_data/area_data_writer.h"

namespace tarn::areas {
namespace {

using orvix::be;
using tools::AgentParamsData;

class AreaAgentTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    // The base fixture has to come first: the registry below is allocated from the guest heap, and
    // the global can be pointed at it only once it exists.
    CollectorTest::SetUp();
    dir_ = Zeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // A block whose first word names it, so that a moved copy can be told apart.
  uint32_t Tagged(uint32_t tag, uint32_t size = 16) {
    const uint32_t block = Zeroed(size);
    At<be<uint32_t>>(block) = tag;
    return block;
  }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }
  bool InUse(uint32_t payload) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    const tarn::test::WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    // True only for a block that starts exactly at this payload and is in use; one flagged fast
    // does not count. The walk also checks the heap's invariants, so each call doubles as a
    // consistency test.
    return block != nullptr && block->in_use && !block->fast;
  }
  AreaAgent& A(uint32_t agent) { return At<AreaAgent>(agent); }
  core::IdRegistry& Dir() { return At<core::IdRegistry>(dir_); }

  void SetStream(const tools::AreaBlock& block) {
    // The returned address is where the id words begin. IdsRead measures from it, so it has to be
    // stored anew for every stream.
    stream_ = tarn::test::DirectoryBlockPut(Dir(), block.words, block.payload);
    ASSERT_NE(stream_, 0u);
  }
  // Both counters are distances from the start of the current stream, not sizes of the last read.
  // The id table pointer itself moves on by four bytes per id, hence the division.
  uint32_t BytesRead() { return Dir().block_cursor - Dir().payload_start; }
  uint32_t IdsRead() { return (Dir().word_table - stream_) / 4; }

  uint32_t NewAgent() {
    const uint32_t agent = AreaAgentCreate();
    EXPECT_NE(agent, 0u);
    return agent;
  }
  // A game object whose own link is area (a TableRecord) or that has no link.
  uint32_t NewAreaObject(uint32_t area) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(object);
    // The flag and the owner word go together: without kOwnLink the object counts as having no
    // area, which the release tests rely on.
    if (area != 0) {
      At<objects::OwnerLinkHead>(object).link_flags = objects::ObjectLinkBits::kOwnLink;
      o.owner = area;
    }
    return object;
  }
  // A vector of the words in its own block.
  AreaVector WordVector(const std::vector<uint32_t>& words) {
    // One spare word is allocated, so that an empty list still gets a block of its own; capacity
    // and count are both the number of words given.
    const uint32_t data = Zeroed(4 * uint32_t(words.size()) + 4);
    for (uint32_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(data + 4 * i) = words[i];
    return {data, uint32_t(words.size()), uint32_t(words.size())};
  }
  // A search with a node array and an open list of the sizes given.
  uint32_t NewSearch(uint16_t nodes, uint16_t open) {
    const uint32_t search = Zeroed(sizeof(RouteSearch));
    RouteSearch& s = At<RouteSearch>(search);
    // Index 0 is a real node, so a merely zeroed search would look as if it had found a route. All
    // three indices need the explicit none value.
    s.found_node = kNoRouteNode;
    s.pending_node = kNoRouteNode;
    s.current_node = kNoRouteNode;
    s.context = search;
    // A size of 0 leaves the vector without a block. Nodes are full RouteNode records, while the
    // open list holds two bytes per element.
    if (nodes != 0) s.nodes = {Zeroed(nodes * uint32_t(sizeof(RouteNode))), nodes, nodes};
    if (open != 0) s.open_list = {Zeroed(2 * open), open, open};
    return search;
  }

  uint32_t dir_ = 0;
  uint32_t stream_ = 0;
};

TEST_F(AreaAgentTest, CreationGivesTheInitialValues) {
  const uint32_t agent = NewAgent();
  const AreaAgent& a = A(agent);
  EXPECT_EQ(a.route_status, kRouteNone);
  EXPECT_EQ(a.search, 0u);
  EXPECT_EQ(a.parameter_half, 1u);
  EXPECT_EQ(a.exit_edge, kNoExitEdge);
  EXPECT_EQ(a.route_changed, 1u);
  EXPECT_EQ(a.search_steps, 1u);
  // One bit of this word is left as the memory had it, so only the bits under the mask can be
  // compared with the starting value. The next line compares all bits, because both copies must
  // agree in that one too.
  EXPECT_EQ(uint32_t(a.parameter_word) & kAgentParameterBits, kAgentParameterWordStart);
  EXPECT_EQ(uint32_t(a.parameter_word), uint32_t(a.parameter_word_default));
  EXPECT_EQ(a.search_value, kAgentSearchValueStart);
  // The detour vector is reached through a helper that returns its address inside the agent, so it
  // is read as a vector in place.
  const AreaVector& detours = At<AreaVector>(AgentDetours(agent));
  for (uint32_t word : {uint32_t(detours.data), uint32_t(detours.count), uint32_t(a.areas.data),
                        uint32_t(a.steps.data), uint32_t(a.outline), uint32_t(a.current_area),
                        uint32_t(a.near_area), uint32_t(a.previous_area), uint32_t(a.reference_p),
                        uint32_t(a.reference_q)}) {
    EXPECT_EQ(word, 0u);
  }
}

TEST_F(AreaAgentTest, InitialisationKeepsBit31OfTheStoredWordAndTheUnlistedWords) {
  // 0x00 and 0xFF give bit 31 both ways. 0x7F sets every bit of the word except 31, and so shows
  // that no other old bit leaks into the result.
  for (uint8_t fill : {0x00, 0xFF, 0x7F}) {
    const uint32_t agent = core::NewLocked(sizeof(AreaAgent));
    orvix::console::GuestMemset(agent, fill, sizeof(AreaAgent));
    AreaAgentInit(agent);
    const AreaAgent& a = A(agent);
    // Fill 0xFF has its top bit set, so kAgentReevaluate joins the starting word; fills 0x00 and
    // 0x7F give the starting word alone.
    const uint32_t expected = (fill & 0x80 ? kAgentReevaluate : 0u) | kAgentParameterWordStart;
    EXPECT_EQ(a.parameter_word_default, expected) << int(fill);
    EXPECT_EQ(a.parameter_word, expected) << int(fill);
    // The multiplication repeats the byte four times: 0x7F becomes 0x7F7F7F7F. Initialisation
    // leaves these fields as they were, so a caller must not expect zero in them; exit_edge_spare
    // is a half word and shows the low 16 bits.
    const uint32_t filled = fill * 0x01010101u;
    EXPECT_EQ(a.search_step_count, filled);
    EXPECT_EQ(a.search_wait, filled);
    EXPECT_EQ(a.exit_edge_spare, filled & 0xFFFF);
    EXPECT_EQ(a.route_status, kRouteNone) << "no search: the status is computed, not copied";
    EXPECT_EQ(a.last_position.x, kAgentZero);
    EXPECT_EQ(a.time_outside, kAgentZero);
    // The bytes are joined with OR, so one stray bit in any of the four makes the check fail.
    EXPECT_EQ(a.parameter_byte | a.parameter_byte_default | a.creation_byte | a.obstacle_active, 0);
  }
}

// Tool-written parameter blocks, read one after another from one block of creation data.
TEST_F(AreaAgentTest, ParametersComeFromEightOrTwelveBytesAndTheirId) {
  // The word and the scalar take 4 bytes each, and the kind adds 4 more for mask and flags. Only
  // the low byte of the flags is kept: 0x1234 gives 0x34 and 0xAB01 gives 0x01. An id costs no
  // payload bytes, since it lies in the separate id table.
  const struct {
    const char* name;
    AgentParamsData params;
    uint32_t bytes, ids;
    uint16_t mask;
    uint8_t flags;
  } cases[] = {
      {"plain", {.word = 0x1234, .scalar = 2.5f}, 8, 0, 0x40, 9},
      {"id skipped", {.word = 0x7FFFFFFF, .with_id = true, .id = 77, .scalar = 0.25f}, 8, 1, 0x40, 9},
      {"kind and flags", {.word = 5, .scalar = 3.0f, .with_kind = true, .kind_mask = 0x0006, .flags = 0x1234},
       12, 0, 0x0006, 0x34},
      {"mask 0 becomes 1", {.word = 5, .scalar = 1.0f, .with_kind = true, .kind_mask = 0, .flags = 0xAB01}, 12, 0,
       1, 0x01},
      {"everything", {.word = 0x00ABCDEF, .with_id = true, .id = 3, .scalar = 8.0f, .with_kind = true,
                      .kind_mask = 0x8000, .flags = 0x00FF}, 12, 1, 0x8000, 0xFF},
  };
  tools::AreaBlock block;
  // All cases share one stream, so a read that takes too much or too little also upsets every case
  // after it.
  for (const auto& c : cases) tools::AppendAgentParams(&block, c.params);
  SetStream(block);
  uint32_t bytes = 0, ids = 0;
  for (const auto& c : cases) {
    const uint32_t agent = NewAgent();
    // These marks differ from the starting values, so the rows without a kind prove that reading
    // leaves mask and flags alone when the data has none.
    A(agent).parameter_half = 0x40;
    A(agent).parameter_byte = 9;
    A(agent).parameter_byte_default = 9;
    ASSERT_TRUE(AreaAgentReadParams(agent)) << c.name;
    // Running totals, as the cursors never go back between cases: 8, 16, 28, 40 and 52 bytes, with
    // 0, 1, 1, 1 and 2 ids.
    bytes += c.bytes;
    ids += c.ids;
    EXPECT_EQ(BytesRead(), bytes) << c.name;
    EXPECT_EQ(IdsRead(), ids) << c.name;
    const AreaAgent& a = A(agent);
    EXPECT_EQ(a.parameter_word, c.params.word) << c.name;
    EXPECT_EQ(a.parameter_word_default, c.params.word) << c.name;
    // Every scalar in the table is positive, so equality holds only if no sign bit remains in the
    // stored value.
    EXPECT_EQ(a.parameter_float, c.params.scalar) << c.name << ": the sign bit is cleared";
    EXPECT_EQ(a.parameter_float_default, c.params.scalar) << c.name;
    EXPECT_EQ(a.parameter_half, c.mask) << c.name;
    EXPECT_EQ(a.parameter_byte, c.flags) << c.name;
    EXPECT_EQ(a.parameter_byte_default, c.flags) << c.name;
  }
}

TEST_F(AreaAgentTest, ShortCreationDataLeavesTheAgentAsItWas) {
  const std::vector<uint8_t> whole = tools::WriteAgentParams({.word = 1, .scalar = 1.0f, .with_kind = true}).payload;
  // Each row fails at another point: 7 bytes do not cover the first 8, 10 cover those but not the
  // 4 of the kind, and the last has all 12 bytes but an empty id table.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"seven bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 7), {}},
      {"no room for the kind", std::vector<uint8_t>(whole.begin(), whole.begin() + 10), {}},
      {"no id to skip", tools::WriteAgentParams({.word = 1, .with_id = true, .scalar = 1.0f, .with_kind = true}).payload,
       {}},
  };
  for (const auto& c : cases) {
    SetStream({c.ids, c.bytes});
    const uint32_t agent = NewAgent();
    std::vector<uint8_t> before(sizeof(AreaAgent));
    // The whole agent is copied, since a read that fails late must not leave the word or scalar it
    // had already seen. Nothing may be stored until all the data is known to be there.
    for (uint32_t i = 0; i < before.size(); ++i) before[i] = At<uint8_t>(agent + i);
    EXPECT_FALSE(AreaAgentReadParams(agent)) << c.name;
    for (uint32_t i = 0; i < before.size(); ++i) ASSERT_EQ(At<uint8_t>(agent + i), before[i]) << c.name << " byte " << i;
    // A failed read moves the cursor to the end of the data, here 7, 10 or 12 bytes, so nothing
    // after it can be read from the same block.
    EXPECT_EQ(BytesRead(), c.bytes.size()) << c.name << ": the block counts as read";
  }
}

TEST_F(AreaAgentTest, RouteStatusFollowsTheSearch) {
  // A found node wins even while two nodes are still open. Without one, either an open node or a
  // pending expansion keeps the search going; only when both are missing is there no route.
  const struct {
    const char* name;
    uint16_t found, pending, open;
    RouteStatus expected;
  } cases[] = {
      {"found", 3, kNoRouteNode, 2, kRouteFound},
      {"open nodes", kNoRouteNode, kNoRouteNode, 1, kRouteSearching},
      {"nothing left", kNoRouteNode, kNoRouteNode, 0, kRouteNone},
      {"an expansion pending", kNoRouteNode, 4, 0, kRouteSearching},
  };
  const uint32_t agent = NewAgent();
  EXPECT_EQ(AreaAgentRouteStatus(agent), kRouteNone) << "no search";
  for (const auto& c : cases) {
    const uint32_t search = NewSearch(0, c.open);
    At<RouteSearch>(search).found_node = c.found;
    At<RouteSearch>(search).pending_node = c.pending;
    A(agent).search = search;
    EXPECT_EQ(AreaAgentRouteStatus(agent), c.expected) << c.name;
    // The route is dropped before the next case attaches its own search, so that no case inherits
    // one from the case before.
    AreaAgentDropRoute(agent);
    EXPECT_EQ(A(agent).search, 0u);
  }
}

// Adds the global request queue, which release goes through to remove the agent's requests, and a
// heap scan that finds leftover pointers wherever they are.
class AreaAgentReleaseTest : public AreaAgentTest {
 protected:
  void SetUp() override {
    AreaAgentTest::SetUp();
    queue_ = Zeroed(sizeof(PathRequestQueue));
    *g_path_request_queue = queue_;
  }
  PathRequestQueue& Queue() { return At<PathRequestQueue>(queue_); }
  void Request(uint32_t agent) {
    PathRequestQueue& q = Queue();
    // Requests go straight into the array, which fixes their order and allows the same agent
    // twice.
    q.requests[q.request_count].agent = agent;
    q.request_count = q.request_count + 1;
  }
  // Every in-use block word that holds value, outside the blocks skip names.
  std::vector<uint32_t> WordsHolding(uint32_t value, const std::vector<uint32_t>& skip) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    std::vector<uint32_t> found;
    for (const tarn::test::WalkedBlock& b : walk.blocks) {
      // Free blocks are passed over, because old contents may remain in them without being a live
      // reference.
      if (!b.in_use) continue;
      const uint32_t payload = b.address + core::kHeapPayloadOffset;
      if (std::find(skip.begin(), skip.end(), payload) != skip.end()) continue;
      // Every aligned word is compared whatever its meaning, so the value sought must be one that
      // no count or number in the heap equals by chance; a block address serves well.
      for (uint32_t at = payload; at + 4 <= b.address + b.size; at += 4) {
        if (Word(at) == value) found.push_back(at);
      }
    }
    return found;
  }

  uint32_t queue_ = 0;
};

TEST_F(AreaAgentReleaseTest, ReleaseLeavesNoPointerToTheAgentOrItsObjectAndFreesWhatItOwns) {
  const uint32_t agent = NewAgent();
  const uint32_t object = NewAreaObject(0);
  const uint32_t other_agent = NewAgent();
  // The area the object stands in, listing it.
  const uint32_t area = TableRecordCreate();
  // The record lists the object, and the agent reaches the record only through area_object's owner
  // link. Both directions are needed for release to take the object off the list.
  At<TableRecord>(area).objects = Zeroed(8);
  At<be<uint32_t>>(At<TableRecord>(area).objects) = object;
  At<TableRecord>(area).object_capacity = 2;
  At<TableRecord>(area).object_count = 1;
  const uint32_t area_object = NewAreaObject(area);
  // A merged obstacle: the area's change entries name the object.
  const uint32_t merged = TableRecordCreate();
  const uint32_t entries = Zeroed(sizeof(AreaChangeEntry));
  At<AreaChangeEntry>(entries) = {1, object};
  At<TableRecord>(merged).change_entries = {entries, 1, 1};

  AreaAgent& a = A(agent);
  a.current_area = area_object;
  // The address is kept because near_area, unlike the current and previous areas, has to survive
  // the release unchanged.
  const uint32_t near = NewAreaObject(area);
  a.near_area = near;
  a.previous_area = NewAreaObject(area);
  a.reference_p = Tagged(1);
  a.reference_q = Tagged(2);
  a.outline = OutlineCreate();
  a.obstacle_active = 1;
  a.outline_failed = 1;
  a.areas = WordVector({merged});
  At<AreaVector>(AgentDetours(agent)) = {Zeroed(2 * sizeof(AgentObstacle)), 2, 1};
  a.steps = {Zeroed(2 * sizeof(PathStep)), 2, 2};
  a.search = NewSearch(3, 2);
  a.search_step_count = 40;
  a.parameter_word = 0x55;
  // Collected before the release, which sets these fields to zero. The search's own node array and
  // open list are included, since freeing the search block alone would leak them.
  const std::vector<uint32_t> owned = {a.outline, a.areas.data, Word(AgentDetours(agent)), a.steps.data, a.search,
                                       At<RouteSearch>(a.search).nodes.data,
                                       At<RouteSearch>(a.search).open_list.data};
  // The agent stands on both sides of another one's request. Removing just the first match would
  // leave the last, and the survivor has to end up in slot 0.
  Request(agent);
  Request(other_agent);
  Request(agent);

  AreaAgentRelease(agent, object);

  for (uint32_t block : owned) EXPECT_FALSE(InUse(block)) << std::hex << block;
  // The agent's own block is not among those freed: it is read here and released once more below.
  EXPECT_EQ(a.current_area, 0u);
  EXPECT_EQ(a.previous_area, 0u);
  EXPECT_EQ(a.reference_p | a.reference_q | a.outline | a.search | a.steps.data | a.areas.data, 0u);
  EXPECT_EQ(a.obstacle_active | a.outline_failed, 0);
  EXPECT_EQ(a.search_step_count, 0u);
  EXPECT_EQ(a.route_status, kRouteNone);
  EXPECT_EQ(a.near_area, near) << "kept";
  EXPECT_EQ(a.parameter_word, 0x55u) << "kept";
  EXPECT_EQ(At<TableRecord>(area).object_count, 0u) << "the object left its area";
  ASSERT_EQ(Queue().request_count, 1u);
  EXPECT_EQ(Queue().requests[0].agent, other_agent);
  // The queue's live requests are checked above; its slots past the count are not read.
  for (uint32_t at : WordsHolding(agent, {queue_})) ADD_FAILURE() << "a block names the agent at " << std::hex << at;
  const TableRecord& m = At<TableRecord>(merged);
  // Withdrawing may shorten the list or rewrite it, so the test looks only for the object's name.
  // Entries are 8 bytes apart.
  for (uint32_t i = 0; i < m.change_entries.count; ++i) {
    EXPECT_NE(At<AreaChangeEntry>(m.change_entries.data + 8 * i).object, object) << "the obstacle was withdrawn";
  }

  AreaAgentRelease(agent, object);  // an empty agent releases again harmlessly
  EXPECT_EQ(a.route_status, kRouteNone);
  // A null agent has to be accepted, even together with a real object.
  AreaAgentRelease(0, object);
}

TEST_F(AreaAgentReleaseTest, ACurrentAreaWithoutAnOwnerLinkIsClearedAndNoListTouched) {
  const uint32_t agent = NewAgent();
  const uint32_t object = NewAreaObject(0);
  const uint32_t area = TableRecordCreate();
  At<TableRecord>(area).objects = Zeroed(8);
  At<be<uint32_t>>(At<TableRecord>(area).objects) = object;
  At<TableRecord>(area).object_capacity = 2;
  At<TableRecord>(area).object_count = 1;
  // This area object has no kOwnLink, so no record can be found through it. The record above does
  // list the object, and its unchanged count and word show that release did not look for it
  // elsewhere.
  A(agent).current_area = NewAreaObject(0);
  AreaAgentRelease(agent, object);
  EXPECT_EQ(A(agent).current_area, 0u);
  EXPECT_EQ(At<TableRecord>(area).object_count, 1u);
  EXPECT_EQ(Word(At<TableRecord>(area).objects), object);
}

TEST_F(AreaAgentTest, TheCollectorMovesEveryPointerAlongAndASecondPassChangesNothing) {
  // Freed blocks in front of everything make the collection move all that follows.
  std::vector<uint32_t> holes;
  // Allocated first so that they lie in front, and freed only after everything else exists. Freed
  // any earlier, they could be filled by the allocations that follow, and the agent might not
  // move.
  for (int i = 0; i < 4; ++i) holes.push_back(core::NewLocked(512));
  const uint32_t agent = NewAgent();
  AreaAgent& a = A(agent);
  a.current_area = Tagged(60);
  a.near_area = Tagged(76);
  a.previous_area = Tagged(80);
  a.reference_p = Tagged(124);
  a.reference_q = 8191;  // a small number, never a pointer
  a.areas = WordVector({Tagged(1000), Tagged(1001)});
  At<AreaVector>(AgentDetours(agent)) = {Tagged(4, 32), 2, 1};
  const uint32_t outline = OutlineCreate();
  At<AreaOutline>(outline).vertices = {Tagged(2000), 1, 1};
  At<AreaOutline>(outline).polygon_circles = {Tagged(2001), 1, 1};
  a.outline = outline;
  const uint32_t steps = Zeroed(3 * sizeof(PathStep));
  const uint32_t kinds[] = {kPathPlain, kPathCorner, kPathLink};
  for (uint32_t i = 0; i < 3; ++i) {
    PathStep& s = At<PathStep>(steps + i * uint32_t(sizeof(PathStep)));
    s.kind = kinds[i];
    s.object = Tagged(3000 + i);
    // The corner step's second word gets a real block address on purpose: were it treated as a
    // pointer, the collector would change it. An ordinary vertex number would not reveal that.
    s.second = i == 1 ? Tagged(3100 + i) : Tagged(3200 + i);  // a corner's second word is a vertex
  }
  a.steps = {steps, 3, 3};
  const uint32_t corner_second = At<PathStep>(steps + uint32_t(sizeof(PathStep))).second;
  const uint32_t search = NewSearch(1, 1);
  // This points into the middle of the agent, at its detour vector, and not at the start of a
  // block, so it has to be moved by the same distance as the agent.
  At<RouteSearch>(search).obstacles = AgentDetours(agent);
  a.search = search;
  for (uint32_t hole : holes) core::HeapFreeLocked(hole);

  const size_t root = AddRoot(agent, tarn::test::FieldKind::kWord);
  // The callback runs within the collection and reports what is alive. The root array holds the
  // agent's address, and the agent's own marking then covers everything it refers to.
  SetRoots([&] {
    MarkRootArray();
    AreaAgentGcMark(Root(root));
    AreaAgentGcMark(Root(root));  // reached twice: relocated once
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  // The root slot now holds the new address. From here on the reference a and the old agent value
  // are stale; the old value serves only to work out the distance.
  const uint32_t moved = Root(root);
  ASSERT_LT(moved, agent) << "the agent moved";
  const uint32_t shift = agent - moved;
  const AreaAgent& m = A(moved);
  // Each block carries its tag in its first word, so a pointer that was moved to the wrong block
  // is caught even though that block is in use. The offsets 32 and 64 are steps 1 and 2.
  const struct {
    const char* name;
    uint32_t pointer, tag;
  } tagged[] = {
      {"current area", m.current_area, 60},
      {"near area", m.near_area, 76},
      {"previous area", m.previous_area, 80},
      {"reference", m.reference_p, 124},
      {"listed area 0", Word(m.areas.data), 1000},
      {"listed area 1", Word(m.areas.data + 4), 1001},
      {"detours", Word(AgentDetours(moved)), 4},
      {"outline vertices", At<AreaOutline>(m.outline).vertices.data, 2000},
      {"outline circles", At<AreaOutline>(m.outline).polygon_circles.data, 2001},
      {"plain step object", At<PathStep>(m.steps.data).object, 3000},
      {"plain step reference", At<PathStep>(m.steps.data).second, 3200},
      {"corner step object", At<PathStep>(m.steps.data + 32).object, 3001},
      {"link step object", At<PathStep>(m.steps.data + 64).object, 3002},
      {"link step entry", At<PathStep>(m.steps.data + 64).second, 3202},
  };
  for (const auto& t : tagged) {
    EXPECT_TRUE(InUse(t.pointer)) << t.name;
    EXPECT_EQ(Word(t.pointer), t.tag) << t.name;
  }
  EXPECT_EQ(m.reference_q, 8191u);
  EXPECT_EQ(At<PathStep>(m.steps.data + 32).second, corner_second) << "a corner's vertex word is no pointer";
  EXPECT_NE(m.outline, outline);
  EXPECT_NE(m.search, search);
  // With the agent moved down by shift, the vector's address must fall by exactly as much; a
  // pointer left behind would still hold the old address.
  EXPECT_EQ(At<RouteSearch>(m.search).obstacles, AgentDetours(agent) - shift) << "the search follows the agent";

  // After the first pass the holes are gone and the live blocks are packed, so a second one has
  // nothing to move. Any byte that differs would mean a pointer was adjusted again without cause.
  std::vector<uint8_t> after(sizeof(AreaAgent));
  for (uint32_t i = 0; i < after.size(); ++i) after[i] = At<uint8_t>(moved + i);
  core::GcCollect();
  EXPECT_EQ(Root(root), moved);
  for (uint32_t i = 0; i < after.size(); ++i) ASSERT_EQ(At<uint8_t>(moved + i), after[i]) << "byte " << i;
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::areas
