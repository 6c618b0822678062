// The area code's collector routines after a collection that moves every block: area records with
// their lists, connections, derived outlines and attached records, route searches with their nodes
// and the address inside the agent; and the area record's release, which leaves no pointer to the
// record in the agents, the refresh queue or anywhere else in the heap; the queue's own mark.
#include <gtest/gtest.h>

#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_connections.h"
#include "game/areas/area_gc.h"
#include "game/areas/area_vectors.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/table_record.h"
#include "game/core/heap.h"
#include "game/objects/counted_record40.h"
#include "game/objects/creation/link_records.h"
#include "game/objects/game_object.h"
#include "game/physics/link_records.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::areas {
namespace {

using orvix::be;
using tarn::test::FieldKind;

// Checks that pointers among areas, agents, route searches and the request queue follow their
// blocks through a moving collection, and that releasing an area record removes the pointers to
// it. The collection tests take a hole, build linked blocks behind it, free the hole and collect,
// so that the blocks slide down; roots and forwarded fields then give the new addresses. Their
// root callbacks call the mark routines by hand. The release tests put a queue into the global
// pointer, release a record without a collection, and search the heap for what is left.
class AreaGcTest : public tarn::test::CollectorTest {
 protected:
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  TableRecord& Record(uint32_t record) { return At<TableRecord>(record); }
  be<uint32_t>& Word(uint32_t address) { return At<be<uint32_t>>(address); }
  // Vertex i gets x = base + i, and its ray the same value, so a later read tells which list and
  // which element it came from. The ASSERT macros return from this helper alone; the calling test
  // goes on.
  void AddVertices(uint32_t outline, uint32_t n, float base) {
    for (uint32_t i = 0; i < n; ++i) {
      const math::Vec3 v{base + float(i), base, 0.0f};
      ASSERT_TRUE(Vec3VectorPush(outline + uint32_t(offsetof(AreaOutline, vertices)), &v));
      ASSERT_TRUE(Vec3VectorPush(outline + uint32_t(offsetof(AreaOutline, vertex_rays)), &v));
    }
    ASSERT_TRUE(U16VectorPush(outline + uint32_t(offsetof(AreaOutline, polygon_sizes)), uint16_t(n)));
  }
  float VertexX(uint32_t outline, uint32_t i) {
    return At<math::Vec3>(At<AreaOutline>(outline).vertices.data + 12 * i).x;
  }
  void PushWord(uint32_t vector, uint32_t word) {
    const uint32_t slot = AreaVectorEmplace(vector, 4);
    ASSERT_NE(slot, 0u);
    Word(slot) = word;
  }
  // The slot is cleared before use and gets its back pointer to the record. A later push can move
  // the list, so tests that push several connections reach them through Connection instead of the
  // returned address.
  uint32_t PushConnection(uint32_t record) {
    const uint32_t c = ShortArrayPush448(record + uint32_t(offsetof(TableRecord, connections)));
    EXPECT_NE(c, 0u);
    orvix::console::GuestMemset(c, 0, sizeof(AreaConnection));
    At<AreaConnection>(c).area = record;
    return c;
  }
  // Reads the list's address from the record on each call, so it works after growth and after a
  // collection, given the record's current address.
  AreaConnection& Connection(uint32_t record, uint32_t i) {
    return At<AreaConnection>(Record(record).connections + i * uint32_t(sizeof(AreaConnection)));
  }
  RouteNode& Node(uint32_t search, uint32_t i) {
    return At<RouteNode>(At<RouteSearch>(search).nodes.data + i * uint32_t(sizeof(RouteNode)));
  }
  // A game object that owns agent.
  uint32_t NewAgentObject(uint32_t agent) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kAreaQuery | objects::ObjectTypeBits::kExtension;
    At<objects::GameObject>(object).ext = NewZeroed(sizeof(objects::ObjectExtension));
    // The path from object to agent runs over the extension: GameObject.ext, then area_side. The
    // type bits set above mark the object as having both.
    At<objects::ObjectExtension>(At<objects::GameObject>(object).ext).area_side = agent;
    return object;
  }
};

// The blocks the collection must move; a root of each tells where it went.
enum Block : size_t {
  // The values index w, old and roots alike, so the three arrays must keep this order; kBlocks is
  // their length.
  kA, kB, kDerived, kAttachment, kAttachmentBlock, kLink, kLinkTarget, kTable, kOccupant, kMember, kAgent,
  kSearch, kNodeObject, kBlocks
};

TEST_F(AreaGcTest, AfterACollectionThatMovesEveryBlockEveryPointerNamesTheMovedBlocks) {
  // Taken before the other blocks, so that freeing it later leaves a gap below them for the
  // collection to close.
  const uint32_t hole = core::NewLocked(4096);
  uint32_t w[kBlocks] = {};
  w[kMember] = NewObject(1, 32);
  w[kTable] = objects::CountedRecord40Create();
  w[kOccupant] = NewObject(3, 32);
  w[kLinkTarget] = NewObject(4, 32);
  w[kAttachmentBlock] = NewObject(5, 32);
  w[kNodeObject] = NewObject(6, 32);

  // Area a: a separate derived outline that mirrors a's change entries, every list, two
  // connections, an attached record. Area b: its own outline, one connection partnered with a's
  // first, and a's first partnered with b's second.
  w[kA] = TableRecordCreate();
  w[kB] = TableRecordCreate();
  AddVertices(w[kA], 4, 10.0f);
  AddVertices(w[kB], 3, 20.0f);
  ASSERT_TRUE(core::ShortArrayPushWord(w[kA] + uint32_t(offsetof(TableRecord, objects)), w[kMember]));
  // 100 shares the list with a real address: the collector has to tell the two apart by size.
  ASSERT_TRUE(core::ShortArrayPushWord(w[kA] + uint32_t(offsetof(TableRecord, objects)), 100));
  PushWord(w[kA] + uint32_t(offsetof(TableRecord, link_tables)), w[kTable]);
  for (uint32_t object : {w[kOccupant], 0x1FFFu}) {
    const uint32_t entry = U32VectorPush64(w[kA] + uint32_t(offsetof(TableRecord, change_entries)));
    ASSERT_NE(entry, 0u);
    // The second entry holds 0x1FFF, a value still treated as a plain number and not as an
    // address.
    At<AreaChangeEntry>(entry) = {1, object};
  }
  w[kDerived] = OutlineCreate();
  AddVertices(w[kDerived], 5, 30.0f);
  // The derived outline borrows a's entry storage and does not own it, so this second pointer to
  // the same block must be redirected along with the list's own.
  At<AreaOutline>(w[kDerived]).change_table = Record(w[kA]).change_entries.data;
  Record(w[kA]).derived = w[kDerived];
  w[kAttachment] = NewZeroed(sizeof(objects::CountedAreaRecord));
  At<objects::CountedAreaRecord>(w[kAttachment]).block = w[kAttachmentBlock];
  Record(w[kA]).reference100 = w[kAttachment];
  w[kLink] = physics::LinkRecordCreate();
  At<physics::LinkRecord>(w[kLink]).first = w[kLinkTarget];
  // Both lists get their full length before partner addresses are taken below, because growth
  // could move the storage and leave those addresses stale.
  PushConnection(w[kA]);
  PushConnection(w[kA]);
  PushConnection(w[kB]);
  PushConnection(w[kB]);
  Connection(w[kA], 0).other_side = w[kTable];
  Connection(w[kA], 0).first_link = w[kLink];
  Connection(w[kA], 0).second_link = 5;  // a plain number: no link record behind it
  // This points to b's second element, one connection past the start of the block, so the
  // collector must keep the offset while it moves the base. The partner set next points to a
  // block's start, which covers the other case.
  Connection(w[kA], 0).partner = Record(w[kB]).connections + uint32_t(sizeof(AreaConnection));
  Connection(w[kB], 1).partner = Record(w[kA]).connections;

  // The agent's search: a start in a, the goal in b, a plain node, a link node and a node whose area
  // is a small number; the obstacle list's address inside the agent.
  w[kAgent] = NewZeroed(sizeof(AreaAgent));
  w[kSearch] = NewZeroed(sizeof(RouteSearch));
  At<AreaAgent>(w[kAgent]).search = w[kSearch];
  RouteSearch& s = At<RouteSearch>(w[kSearch]);
  s.start.area = w[kA];
  s.goal_area = w[kB];
  // The search names itself here, so the field has to follow the very block it lies in.
  s.context = w[kSearch];
  // Another address inside a block: the list is part of the agent and has no block of its own.
  s.obstacles = AgentDetours(w[kAgent]);
  // The open list holds a node index, not an address; 1 must come out of the collection unchanged.
  const uint16_t index = 1;
  ASSERT_TRUE(core::ShortArrayPushWord(w[kSearch] + uint32_t(offsetof(RouteSearch, open_list)), index));
  for (int i = 0; i < 3; ++i) ASSERT_NE(RouteNodeArrayEmplace(w[kSearch] + uint32_t(offsetof(RouteSearch, nodes))), 0u);
  // The nodes are cleared after the last emplace, so the references taken below stay valid and
  // unset fields are 0 for the collector.
  orvix::console::GuestMemset(s.nodes.data, 0, 3 * sizeof(RouteNode));
  Node(w[kSearch], 0).point.area = w[kA];
  PathPoint& link = Node(w[kSearch], 1).point;
  // The kind marks this node as a link, whose sample names two further blocks beside the point's
  // own area.
  link.kind = kPathLink;
  link.area = w[kA];
  link.samples.link.target_area = w[kB];
  link.samples.link.object = w[kNodeObject];
  Node(w[kSearch], 2).point.area = 12;
  // With the gap open, the blocks allocated behind it can slide to lower addresses.
  core::HeapFreeLocked(hole);

  // The addresses from before the collection, kept as plain numbers to compare with the roots
  // afterwards.
  const std::vector<uint32_t> old(std::begin(w), std::end(w));
  std::vector<size_t> roots;
  for (uint32_t block : old) roots.push_back(AddRoot(block, FieldKind::kWord));
  const auto moved = [&](size_t i) { return Root(roots[i]); };
  // MarkRootArray runs first, so that moved() in the calls after it reads root words the collector
  // has already handled.
  SetRoots([&] {
    MarkRootArray();
    AreaCollect(moved(kA));
    AreaCollect(moved(kA));  // marked already: nothing relocated twice
    AreaCollect(moved(kB));
    // The agent's own part of its collector routine: its block, then its search.
    ASSERT_TRUE(core::GcVisitObject(moved(kAgent)));
    // Passing the agent's own field updates that field as well as marking the search. The call
    // after it reaches the same search again through its root and must change nothing.
    RouteSearchCollect(core::GcRelocateField(At<AreaAgent>(moved(kAgent)).search));
    RouteSearchCollect(moved(kSearch));
  });
  core::GcCollect();
  // A block that stayed in place would let a forgotten pointer pass the checks below, so the test
  // stops here if one did.
  for (size_t i = 0; i < old.size(); ++i) ASSERT_LT(moved(i), old[i]) << "block " << i << " moved";
  const uint32_t a = moved(kA), b = moved(kB), search = moved(kSearch);

  // Kept as a lambda to run after both collections. It uses the addresses found after the first
  // one, which the second must leave valid.
  const auto check = [&] {
    const TableRecord& ra = Record(a);
    // a's vertices start at 10, so the fourth has x = 13; its second ray, 12 bytes on, has 11.
    EXPECT_EQ(VertexX(a, 3), 13.0f);
    EXPECT_EQ(At<math::Vec3>(ra.outline.vertex_rays.data + 12).x, 11.0f);
    EXPECT_EQ(At<be<uint16_t>>(ra.outline.polygon_sizes.data), 4);
    EXPECT_EQ(Word(ra.objects), moved(kMember));
    EXPECT_EQ(Word(ra.objects + 4), 100u) << "a plain number stays";
    EXPECT_EQ(Word(ra.link_tables.data), moved(kTable));
    EXPECT_EQ(At<AreaChangeEntry>(ra.change_entries.data).object, moved(kOccupant));
    // Entries are 8 bytes each, so this is the second one.
    EXPECT_EQ(At<AreaChangeEntry>(ra.change_entries.data + 8).object, 0x1FFFu);
    EXPECT_EQ(ra.derived, moved(kDerived));
    // The derived outline starts at 30 and has five vertices, so the last has x = 34, which a's
    // own outline could not give.
    EXPECT_EQ(VertexX(moved(kDerived), 4), 34.0f);
    EXPECT_EQ(At<AreaOutline>(moved(kDerived)).change_table, ra.change_entries.data) << "the mirror follows";
    EXPECT_EQ(ra.reference100, moved(kAttachment));
    EXPECT_EQ(At<objects::CountedAreaRecord>(moved(kAttachment)).block, moved(kAttachmentBlock));
    EXPECT_TRUE(PatternIntact(moved(kAttachmentBlock)));
    const AreaConnection& c = Connection(a, 0);
    EXPECT_EQ(c.area, a);
    EXPECT_EQ(c.other_side, moved(kTable));
    EXPECT_EQ(c.first_link, moved(kLink));
    EXPECT_EQ(At<physics::LinkRecord>(moved(kLink)).first, moved(kLinkTarget));
    EXPECT_EQ(c.second_link, 5u);
    EXPECT_EQ(c.partner, Record(b).connections + uint32_t(sizeof(AreaConnection))) << "into b's block";
    EXPECT_EQ(Connection(b, 1).partner, ra.connections);
    EXPECT_EQ(Connection(b, 1).area, b);
    // b has no separate derived outline, so its field names b itself and must move with it.
    EXPECT_EQ(Record(b).derived, b);
    EXPECT_EQ(VertexX(b, 2), 22.0f);

    const RouteSearch& rs = At<RouteSearch>(search);
    EXPECT_EQ(At<AreaAgent>(moved(kAgent)).search, search);
    EXPECT_EQ(rs.obstacles, AgentDetours(moved(kAgent))) << "inside the moved agent";
    EXPECT_EQ(rs.context, search);
    EXPECT_EQ(rs.start.area, a);
    EXPECT_EQ(rs.goal_area, b);
    EXPECT_EQ(Word(rs.open_list.data), 1u);
    EXPECT_EQ(Node(search, 0).point.area, a);
    EXPECT_EQ(Node(search, 1).point.area, a);
    EXPECT_EQ(Node(search, 1).point.samples.link.target_area, b);
    EXPECT_EQ(Node(search, 1).point.samples.link.object, moved(kNodeObject));
    EXPECT_EQ(Node(search, 2).point.area, 12u);
    // The pattern shows that the contents were copied whole, beyond the pointers being right.
    for (Block i : {kAttachmentBlock, kLinkTarget, kOccupant, kMember, kNodeObject}) EXPECT_TRUE(PatternIntact(moved(i))) << i;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  };
  check();
  // A second pass over blocks that no longer move changes nothing.
  const std::vector<uint32_t> first_pass = [&] {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < old.size(); ++i) v.push_back(moved(i));
    return v;
  }();
  // The gap is closed by now, and the same root callback runs again over blocks that stay where
  // they are.
  core::GcCollect();
  for (size_t i = 0; i < old.size(); ++i) EXPECT_EQ(moved(i), first_pass[i]);
  check();
}

TEST_F(AreaGcTest, AReferenceBelowThePlainNumberLimitIsLeftAndNothingIsMarked) {
  // Allocated ahead of the hole below, so this block has no gap to slide into and its address
  // stays usable after each collection.
  const uint32_t field = NewZeroed(8);
  for (uint32_t value : {0u, 1u, 0x1FFFu}) {
    Word(field) = value;
    SetRoots([&] { GcMarkReference(field); });
    core::GcCollect();
    EXPECT_EQ(Word(field), value);
  }
  // A referenced record is marked once: its second word is relocated once.
  const uint32_t hole = core::NewLocked(1024);
  const uint32_t record = NewZeroed(16);
  const uint32_t block = NewObject(9, 32);
  // The second word leads to another block. Since the collection shifts both, a second relocation
  // of this word would shift it twice and miss the root's address.
  Word(record + 4) = block;
  Word(field) = record;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(block, FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkReference(field);
    // The repeat finds the record marked already; the field and the record's second word must both
    // come out relocated a single time.
    GcMarkReference(field);
  });
  core::GcCollect();
  EXPECT_LT(Word(field), record);
  EXPECT_EQ(Word(Word(field) + 4), Root(root));
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

// The queue's mark: its agents and refresh records follow their blocks, with what they hold, each
// walked once however often it is queued; words below the plain-number limit stay; counts past the
// slots read the slots only.
TEST_F(AreaGcTest, TheQueueMarksTheAgentsAndRecordsItHoldsOnceAndLeavesSmallWords) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t queue = NewZeroed(sizeof(PathRequestQueue));
  const uint32_t agent = AreaAgentCreate(), record = TableRecordCreate();
  ASSERT_NE(agent, 0u);
  ASSERT_NE(record, 0u);
  AddVertices(record, 3, 1.0f);
  const uint32_t target = NewObject(1, 32);
  At<AreaAgent>(agent).reference_p = target;
  PathRequestQueue& q = At<PathRequestQueue>(queue);
  // Slots 0 and 2 hold small words, 1 and 3 the same agent, so one pass meets both the values to
  // skip and a block it has already walked.
  for (const uint32_t word : {0u, agent, 0x1FFFu, agent}) {
    q.requests[q.request_count].agent = word;
    q.request_count = q.request_count + 1;
  }
  // Set after the slots are filled, since the loop above uses the count as its index. A walk that
  // trusted this count would run far past the arrays.
  q.request_count = 0xFFFFFFFF;
  q.refresh[0] = 0x10;
  q.refresh[1] = record;
  q.refresh_count = 0xFFFFFFFF;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(target, FieldKind::kWord);
  *g_path_request_queue = queue;
  SetRoots([&] {
    MarkRootArray();
    // The global is relocated as a field, so it names the moved queue afterwards, and the marking
    // starts from that result.
    PathRequestQueueGcMark(core::GcRelocateField(*g_path_request_queue));
  });
  core::GcCollect();
  // Read again from the global, since the old queue address no longer names the block.
  const uint32_t moved = *g_path_request_queue;
  ASSERT_LT(moved, queue);
  const PathRequestQueue& after = At<PathRequestQueue>(moved);
  EXPECT_EQ(after.requests[0].agent, 0u);
  EXPECT_EQ(after.requests[2].agent, 0x1FFFu);
  EXPECT_EQ(after.refresh[0], 0x10u);
  const uint32_t moved_agent = after.requests[1].agent;
  EXPECT_LT(moved_agent, agent);
  EXPECT_EQ(after.requests[3].agent, moved_agent);
  EXPECT_EQ(At<AreaAgent>(moved_agent).reference_p, Root(root)) << "relocated once";
  const uint32_t moved_record = after.refresh[1];
  EXPECT_LT(moved_record, record);
  EXPECT_EQ(Record(moved_record).derived, moved_record);
  // The vertices start at 1, so the third has x = 3, read through the record's moved storage.
  EXPECT_EQ(VertexX(moved_record, 2), 3.0f) << "the record's storage followed";
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  *g_path_request_queue = 0;
}

class AreaReleaseTest : public AreaGcTest {
 protected:
  // The queue is installed after the base fixture has set up the heap it is allocated from.
  void SetUp() override {
    AreaGcTest::SetUp();
    queue_ = NewZeroed(sizeof(PathRequestQueue));
    *g_path_request_queue = queue_;
  }
  // Clears the global before the base fixture tears down, so that it does not outlast the queue's
  // block.
  void TearDown() override {
    *g_path_request_queue = 0;
    AreaGcTest::TearDown();
  }
  PathRequestQueue& Queue() { return At<PathRequestQueue>(queue_); }
  uint32_t NewAgent(const std::vector<uint32_t>& areas) {
    const uint32_t agent = NewZeroed(sizeof(AreaAgent));
    for (uint32_t area : areas) PushWord(agent + uint32_t(offsetof(AreaAgent, areas)), area);
    return agent;
  }
  // Copies the list in stored order, so comparing with a vector also checks that a removal keeps
  // the order.
  std::vector<uint32_t> Areas(uint32_t agent) {
    const AreaVector& v = At<AreaAgent>(agent).areas;
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < v.count; ++i) words.push_back(Word(v.data + 4 * i));
    return words;
  }
  // The in-use blocks of the heap that hold the word.
  std::vector<uint32_t> BlocksHolding(uint32_t word) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    std::vector<uint32_t> holders;
    for (const tarn::test::WalkedBlock& block : walk.blocks) {
      // Free blocks can still contain old words, which would count as false holders; blocks
      // flagged as fast are skipped too.
      if (!block.in_use || block.fast) continue;
      // The bound keeps the last four-byte read inside the block. The break below lists a block
      // once however often it holds the word.
      for (uint32_t at = core::PayloadOfBlock(block.address); at + 4 <= block.address + block.size; at += 4) {
        if (Word(at) == word) {
          holders.push_back(core::PayloadOfBlock(block.address));
          break;
        }
      }
    }
    return holders;
  }
  uint32_t queue_ = 0;
};

TEST_F(AreaReleaseTest, AReleasedRecordLeavesNoPointerToItselfAndFreesWhatItOwns) {
  const uint32_t record = TableRecordCreate();
  const uint32_t other = TableRecordCreate(), third = TableRecordCreate();
  AddVertices(record, 4, 0.0f);
  // A member that owns an agent, a member without one, an occupant whose agent lists the record
  // twice among other areas.
  const uint32_t member_agent = NewAgent({record});
  const uint32_t member = NewAgentObject(member_agent);
  // A nonzero marker, so the later check for 0 proves that the release cleared it.
  At<AreaAgent>(member_agent).current_area = 0x40001000;
  // The top bit is clear here; the release sets it and keeps the rest, giving 0x80FFFFFF.
  At<AreaAgent>(member_agent).parameter_word = 0x00FFFFFF;
  const uint32_t plain_member = NewZeroed(sizeof(objects::GameObject));
  // Two entries to remove with one between them: the result must be other, third, with both gaps
  // closed.
  const uint32_t occupant_agent = NewAgent({other, record, third, record});
  const uint32_t occupant = NewAgentObject(occupant_agent);
  At<AreaAgent>(occupant_agent).current_area = 0x40002000;
  ASSERT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(TableRecord, objects)), member));
  ASSERT_TRUE(core::ShortArrayPushWord(record + uint32_t(offsetof(TableRecord, objects)), plain_member));
  const uint32_t entry = U32VectorPush64(record + uint32_t(offsetof(TableRecord, change_entries)));
  At<AreaChangeEntry>(entry) = {2, occupant};
  PushWord(record + uint32_t(offsetof(TableRecord, link_tables)), NewZeroed(16));
  PushConnection(record);
  // Queued for refresh between two others; a separate derived outline; an attached record held once.
  for (uint32_t r : {other, record, third}) ASSERT_TRUE(PathRequestQueueAddRefresh(r));
  const uint32_t derived = OutlineCreate();
  AddVertices(derived, 3, 5.0f);
  Record(record).derived = derived;
  const uint32_t attachment = NewZeroed(sizeof(objects::CountedAreaRecord));
  // With a count of 1 the record is the last holder, so its release must free the attachment.
  At<objects::CountedAreaRecord>(attachment).count = 1;
  Record(record).reference100 = attachment;
  // Collected before the release, because the release clears the fields these addresses are read
  // from.
  const std::vector<uint32_t> owned = {Record(record).objects, Record(record).link_tables.data,
                                       Record(record).change_entries.data, Record(record).connections,
                                       Record(record).outline.vertices.data, derived, attachment};

  TableRecordRelease(record);
  const TableRecord& r = Record(record);
  // The separate outline is freed, so the field goes back to the record itself and leaves no stale
  // address.
  EXPECT_EQ(r.derived, record);
  EXPECT_EQ(r.reference100, 0u);
  EXPECT_EQ(r.queued, 0);
  EXPECT_EQ(r.objects, 0u);
  EXPECT_EQ(r.object_count, 0);
  EXPECT_EQ(r.connection_count, 0);
  EXPECT_EQ(r.change_entries.count, 0u);
  EXPECT_EQ(r.outline.vertices.data, 0u);
  EXPECT_EQ(At<AreaAgent>(member_agent).current_area, 0u);
  EXPECT_EQ(At<AreaAgent>(member_agent).parameter_word, 0x80FFFFFFu) << "asked to look for its area";
  EXPECT_EQ(At<AreaAgent>(occupant_agent).current_area, 0x40002000u) << "an occupant is no member";
  EXPECT_EQ(Areas(occupant_agent), (std::vector<uint32_t>{other, third}));
  EXPECT_TRUE(Areas(member_agent).empty());
  // The middle entry goes and the third moves up, so the queue stays dense and in order.
  ASSERT_EQ(Queue().refresh_count, 2u);
  EXPECT_EQ(Queue().refresh[0], other);
  EXPECT_EQ(Queue().refresh[1], third);
  EXPECT_EQ(Record(other).queued, 1);

  tarn::test::HeapWalk walk;
  ASSERT_TRUE(tarn::test::CheckHeapInvariants(&walk));
  for (uint32_t block : owned) {
    const tarn::test::WalkedBlock* b = walk.Find(core::BlockOfPayload(block));
    // A freed block may have merged into a free neighbour and no longer start at this address, so
    // not finding it counts as freed.
    EXPECT_TRUE(b == nullptr || !b->in_use) << std::hex << block << " freed";
  }
  // The record's own block names itself as its derived outline; nothing else names it.
  EXPECT_EQ(BlocksHolding(record), (std::vector<uint32_t>{record}));
}

// Equal block counts before and after show that neither release allocated or freed anything that
// changed the heap's layout, and the second finds the same empty state as the first.
TEST_F(AreaReleaseTest, AnEmptyRecordReleasesWithoutHeapWorkAndTwiceAsSafelyAsOnce) {
  const uint32_t record = TableRecordCreate();
  tarn::test::HeapWalk before;
  ASSERT_TRUE(tarn::test::CheckHeapInvariants(&before));
  TableRecordRelease(record);
  TableRecordRelease(record);
  tarn::test::HeapWalk after;
  ASSERT_TRUE(tarn::test::CheckHeapInvariants(&after));
  EXPECT_EQ(after.blocks.size(), before.blocks.size());
  EXPECT_EQ(Record(record).derived, record);
  // A derived word of 0 also means the record itself.
  Record(record).derived = 0;
  TableRecordRelease(record);
  EXPECT_EQ(Record(record).derived, record);
}

TEST_F(AreaReleaseTest, TheQueueRefusesARefreshPastItsSlotsAndDropsAnAgentsRequests) {
  std::vector<uint32_t> records;
  for (uint32_t i = 0; i < kRefreshSlots; ++i) {
    records.push_back(NewZeroed(sizeof(TableRecord)));
    ASSERT_TRUE(PathRequestQueueAddRefresh(records.back()));
  }
  // The queue is full at this point, yet the call succeeds, because a record marked as queued
  // needs no new slot.
  ASSERT_TRUE(PathRequestQueueAddRefresh(records[7])) << "queued already";
  const uint32_t late = NewZeroed(sizeof(TableRecord));
  EXPECT_FALSE(PathRequestQueueAddRefresh(late));
  // The mark stays 0 on refusal; otherwise a later call would take the record for queued although
  // no slot names it.
  EXPECT_EQ(Record(late).queued, 0);
  EXPECT_EQ(Queue().refresh_count, kRefreshSlots);

  const uint32_t agent = NewZeroed(sizeof(AreaAgent)), other = NewZeroed(sizeof(AreaAgent));
  for (uint32_t who : {agent, other, agent, other}) {
    PathRequest& r = Queue().requests[Queue().request_count];
    r.agent = who;
    // Set before the count goes up, so the parameter equals the slot: 0 to 3, with agent in slots
    // 0 and 2 and other in 1 and 3.
    r.parameter = float(Queue().request_count);
    Queue().request_count = Queue().request_count + 1;
  }
  // Removing slots 0 and 2 moves slots 1 and 3 to the front, so the parameters left are 1 and 3,
  // in their old order.
  PathRequestQueueDropAgent(agent);
  ASSERT_EQ(Queue().request_count, 2u);
  EXPECT_EQ(Queue().requests[0].agent, other);
  EXPECT_EQ(float(Queue().requests[0].parameter), 1.0f);
  EXPECT_EQ(float(Queue().requests[1].parameter), 3.0f);
}

}  // namespace
}  // namespace tarn::areas
