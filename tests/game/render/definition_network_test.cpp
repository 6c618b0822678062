/*
 * Builds a shader definition network from a hand-made record and checks which objects the build
 * makes, joins, emits and destroys, and in what order. The fixture swaps handlers in the class
 * tables for recorders that append to one shared event log, and puts the old handlers back
 * afterwards. Init and destroy still run the real handlers, while joins and the replaced emits are
 * only logged. Tests fill the record, call the build, then read the log, the work block and the
 * heap's used bytes. The log must be empty before each build, because node numbers and run numbers
 * are both derived from it.
 */
#include "game/render/describe/definition_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "tests/support/definition_fixture.h"

namespace tarn::render {

// What the network's objects did, in order: made (class), joined, emitted, destroyed.
struct NetworkEvent {
  char what;  // 'm', 'j', 'e', 'd'
  uint32_t object;
  // The meaning depends on the kind: class id and zeros for 'm' and 'd', input index and three
  // arguments for 'j', four context words for 'e'.
  std::array<uint32_t, 4> words;
  bool operator==(const NetworkEvent&) const = default;
};
std::vector<NetworkEvent> g_network_events;
// The replaced handlers, keyed by class id. They live outside the fixture because the recorders
// are free functions with no access to it.
std::map<uint32_t, uint32_t> g_saved_init, g_saved_destroy;
// The emit of this run's root (0 or 1) fails; -1 for none.
int g_failing_run = -1;

// Logs before forwarding, so the log keeps creation order. The class id must be readable before
// the real init has run, and at() throws for a class the fixture did not patch.
void NetworkRecordInit(uint32_t object, uint32_t list) {
  const uint32_t id = types::ClassIdOf(object);
  g_network_events.push_back({'m', object, {id, 0, 0, 0}});
  bridge::GuestInvoke<void>(g_saved_init.at(id), object, list);
}
TARN_GUEST_FUNCTION(NetworkRecordInit);

// Does not forward, so no link is really made in the objects; answering 1 lets the build go on.
uint32_t NetworkRecordJoin(uint32_t object, uint32_t index, uint32_t a, uint32_t b, uint32_t c) {
  g_network_events.push_back({'j', object, {index, a, b, c}});
  return 1;
}
TARN_GUEST_FUNCTION(NetworkRecordJoin);

// The root's and the optional object's code: records what the context says of the run.
uint32_t NetworkRecordEmit(uint32_t object, uint32_t context) {
  const ShaderGenContext& c = core::GuestRef<ShaderGenContext>(context);
  // The run number is the count of earlier emits by the same object, so it has to be taken before
  // this one is logged: 0 on the first emit, 1 on the second.
  const int run = int(std::count_if(g_network_events.begin(), g_network_events.end(), [&](const NetworkEvent& e) {
    return e.what == 'e' && e.object == object;
  }));
  g_network_events.push_back({'e', object, {c.second_state, c.vertex_streams, c.material_graph, c.extra_node}});
  // Only class 1, the root, can be made to fail; the optional object succeeds in both runs.
  return types::ClassIdOf(object) == 1 && run == g_failing_run ? 0 : 1;
}
TARN_GUEST_FUNCTION(NetworkRecordEmit);

// The class id is read first, since the object may not be readable once the real handler has run.
void NetworkRecordDestroy(uint32_t object) {
  const uint32_t id = types::ClassIdOf(object);
  g_network_events.push_back({'d', object, {id, 0, 0, 0}});
  bridge::GuestInvoke<void>(g_saved_destroy.at(id), object);
}
TARN_GUEST_FUNCTION(NetworkRecordDestroy);

namespace {

using orvix::be;

// The distinct classes behind the 17 objects; several classes are made more than once. An object
// of a class left out here would not show up in the log.
constexpr uint32_t kClasses[] = {1, 23, 25, 13, 12, 2, 15, 14, 17, 18, 63};

class DefinitionNetworkTest : public test::DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    // Save all four slots before replacing any. Saving a recorder as the old handler would make
    // the forwarding calls recurse without end.
    for (const uint32_t id : kClasses) {
      types::ClassTable& t = types::g_class_tables->classes[id];
      saved_[id] = {t.slots[types::kSlotInitDefinition], t.slots[types::kSlotConnectInput],
                    t.slots[types::kSlotDescribe], t.slots[types::kSlotDestroyDefinition]};
      g_saved_init[id] = t.slots[types::kSlotInitDefinition];
      g_saved_destroy[id] = t.slots[types::kSlotDestroyDefinition];
      t.slots[types::kSlotInitDefinition] = TARN_GUEST_ADDRESS(NetworkRecordInit);
      t.slots[types::kSlotConnectInput] = TARN_GUEST_ADDRESS(NetworkRecordJoin);
      t.slots[types::kSlotDestroyDefinition] = TARN_GUEST_ADDRESS(NetworkRecordDestroy);
      // The other classes keep their own describe handler, so 'e' events come from the root and
      // the optional object alone.
      if (id == 1 || id == 63) t.slots[types::kSlotDescribe] = TARN_GUEST_ADDRESS(NetworkRecordEmit);
    }
    g_network_events.clear();
    g_failing_run = -1;
    // Allocated up front, so that measuring the heap does not itself change the used bytes being
    // compared.
    summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    block_ = core::NewLocked(sizeof(NetworkWorkBlock));
    ASSERT_NE(block_, 0u);
    // A non-zero word, so that a later 0 shows the build wrote the field.
    At<be<uint32_t>>(block_ + offsetof(NetworkWorkBlock, extra_node)) = 0xDEADBEEF;
    record_ = core::NewLockedZeroed(17 * sizeof(types::DefinitionInput));  // a root's 17 links
    holder_ = core::NewLockedZeroed(16);
    source_ = core::NewLockedZeroed(8);
    // The build reaches the record in two steps: source + 4 gives the holder, and holder + 12
    // gives the record.
    At<be<uint32_t>>(holder_ + 12) = record_;
    At<be<uint32_t>>(holder_ + 4) = 17;  // the holder is a material root: 17 input links
    At<be<uint32_t>>(source_ + 4) = holder_;
    streams_ = core::NewLockedZeroed(8);
    second_state_ = core::NewLockedZeroed(4);
    At<be<uint32_t>>(second_state_) = 0x24;
  }
  // Runs even when an assertion in SetUp failed, and restores just the classes that were saved by
  // then.
  void TearDown() override {
    for (const auto& [id, slots] : saved_) {
      types::ClassTable& t = types::g_class_tables->classes[id];
      t.slots[types::kSlotInitDefinition] = slots[0];
      t.slots[types::kSlotConnectInput] = slots[1];
      t.slots[types::kSlotDescribe] = slots[2];
      t.slots[types::kSlotDestroyDefinition] = slots[3];
    }
    DefinitionTest::TearDown();
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  void SetWord(uint32_t offset, uint32_t value) { At<be<uint32_t>>(record_ + offset) = value; }
  uint32_t Build() { return DefinitionNetworkBuild(source_, block_, streams_, 0, 0, 0, second_state_); }
  std::vector<NetworkEvent> Of(char what) const {
    std::vector<NetworkEvent> out;
    for (const NetworkEvent& e : g_network_events) {
      if (e.what == what) out.push_back(e);
    }
    return out;
  }
  // Reads the region as text up to its first zero byte.
  std::string Text(size_t offset) { return &At<char>(block_ + uint32_t(offset)); }

  // The objects by creation order: N1 to N16, then N17 when made.
  std::vector<uint32_t> Nodes() const {
    // Node Nk is element k - 1, which is why the tests index nodes[k - 1].
    std::vector<uint32_t> nodes;
    for (const NetworkEvent& e : Of('m')) nodes.push_back(e.object);
    return nodes;
  }

  uint32_t summary_ = 0, block_ = 0, record_ = 0, holder_ = 0, source_ = 0, streams_ = 0, second_state_ = 0;
  std::map<uint32_t, std::array<uint32_t, 4>> saved_;
};

// A join as the test writes it: target node, index, then a node number (N) or a word of the record.
struct N {
  uint32_t k;
};
using Arg = std::variant<N, uint32_t>;
struct Join {
  uint32_t node, index;
  Arg a;
  uint32_t b, c;
};

// Every word of the record non-zero: word at offset t is 1000 + t.
TEST_F(DefinitionNetworkTest, MakesJoinsEmitsTwiceAndDeletesInItsOrder) {
  for (uint32_t t = 0; t < kNetworkRecordBytes; t += 4) SetWord(t, 1000 + t);
  const uint32_t before = UsedBytes();
  EXPECT_EQ(Build(), 1u);
  EXPECT_EQ(UsedBytes(), before);

  const std::vector<uint32_t> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 17u);
  const uint32_t kTypes[17] = {1, 23, 25, 25, 13, 12, 2, 2, 15, 14, 17, 18, 25, 25, 23, 23, 63};
  for (uint32_t k = 0; k < 17; ++k) EXPECT_EQ(Of('m')[k].words[0], kTypes[k]) << "N" << k + 1;
  // With this fill, the triple at 220 is expected as (1220, 1228, 1224): the third word comes
  // before the second.
  auto w = [](uint32_t t) { return 1000 + t; };
  // A triple at t: (word t, word t + 8, word t + 4).
  auto triple = [&](uint32_t node, uint32_t index, uint32_t t) { return Join{node, index, w(t), w(t + 8), w(t + 4)}; };
  // Order matters here. The first 30 joins precede the first run; the last two rejoin input 1 of
  // N15 and N16 from N11 to N12 for the second.
  const std::vector<Join> expected = {
      {1, 0, N{3}, 0, 0},   triple(1, 1, 220),         {3, 0, N{2}, 0, 0},   {3, 1, N{4}, 0, 0},   {15, 0, N{10}, 0, 0},
      {15, 1, N{11}, 1, 0}, {16, 0, N{9}, 0, 0},       {16, 1, N{11}, 1, 0}, {13, 0, N{15}, 0, 0}, {13, 1, N{6}, 0, 0},
      {14, 0, N{16}, 0, 0}, {14, 1, N{5}, 0, 0},       triple(10, 0, 0),     triple(11, 2, 0),     triple(10, 1, 60),
      triple(9, 0, 20),     triple(9, 1, 120),         triple(9, 2, 140),    triple(2, 1, 40),     triple(4, 0, 100),
      triple(5, 0, 20),     {4, 1, N{14}, 0, 0},       triple(5, 1, 120),    triple(5, 2, 140),    triple(6, 0, 0),
      {2, 0, N{13}, 0, 0},  {6, 1, w(240), w(248), 0}, triple(6, 2, 60),     triple(6, 3, 80),     triple(17, 0, 200),
      {15, 1, N{12}, 1, 0}, {16, 1, N{12}, 1, 0}};
  const std::vector<NetworkEvent> joins = Of('j');
  ASSERT_EQ(joins.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Join& j = expected[i];
    const uint32_t a = std::holds_alternative<N>(j.a) ? nodes[std::get<N>(j.a).k - 1] : std::get<uint32_t>(j.a);
    EXPECT_EQ(joins[i], (NetworkEvent{'j', nodes[j.node - 1], {j.index, a, j.b, j.c}})) << "join " << i;
  }
  // The second join of N15 and N16 to N12 comes between the two runs.
  const auto second_run = std::find_if(g_network_events.begin(), g_network_events.end(), [&](const NetworkEvent& e) {
    return e.what == 'j' && e.object == nodes[14] && e.words[1] == nodes[11];
  });
  ASSERT_NE(second_run, g_network_events.end());
  EXPECT_EQ(std::count_if(g_network_events.begin(), second_run, [](const NetworkEvent& e) { return e.what == 'e'; }),
            2);

  // Each run emits the root and then the optional object, with the caller's words in the context.
  const std::vector<NetworkEvent> emits = Of('e');
  // Two runs of two emits each, N1 then N17.
  ASSERT_EQ(emits.size(), 4u);
  for (uint32_t run = 0; run < 2; ++run) {
    // 0x24 is the word stored at second_state_, not its address, whereas the streams and the
    // source are seen as the addresses passed in.
    EXPECT_EQ(emits[2 * run], (NetworkEvent{'e', nodes[0], {0x24, streams_, source_, nodes[16]}}));
    EXPECT_EQ(emits[2 * run + 1].object, nodes[16]);
  }
  // The emit recorders write no text, so these entry points do not come from the root or the
  // optional object.
  for (const size_t region : {offsetof(NetworkWorkBlock, vertex_first), offsetof(NetworkWorkBlock, vertex_second)}) {
    EXPECT_NE(Text(region).find("VertexOutput main("), std::string::npos);
  }
  for (const size_t region : {offsetof(NetworkWorkBlock, pixel_first), offsetof(NetworkWorkBlock, pixel_second)}) {
    EXPECT_NE(Text(region).find("float4 main("), std::string::npos);
  }

  // N17 goes first and N11 and N12 go last, after the nodes joined to them.
  const uint32_t kDeleted[17] = {17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 11, 12};
  const std::vector<NetworkEvent> deleted = Of('d');
  ASSERT_EQ(deleted.size(), 17u);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(deleted[i].object, nodes[kDeleted[i] - 1]) << "deletion " << i;
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(block_ + offsetof(NetworkWorkBlock, extra_node))), 0u);
}

TEST_F(DefinitionNetworkTest, ZeroWordsLeaveOutTheirJoinsAndTheOptionalObject) {
  SetWord(80, 77);
  const uint32_t before = UsedBytes();
  EXPECT_EQ(Build(), 1u);
  EXPECT_EQ(UsedBytes(), before);
  const std::vector<uint32_t> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 16u);
  std::map<uint32_t, std::vector<std::array<uint32_t, 4>>> by_node;
  for (const NetworkEvent& e : Of('j')) by_node[e.object].push_back(e.words);
  // One join is left of the two that N1 and N4 each have with a full record; the triples at 220
  // and 100 are zero here.
  EXPECT_EQ(by_node[nodes[0]].size(), 1u);
  EXPECT_EQ(by_node[nodes[3]].size(), 1u);
  // N2's input 0 takes the word at +80 as a value; its input 1 came first.
  ASSERT_EQ(by_node[nodes[1]].size(), 2u);
  EXPECT_EQ(by_node[nodes[1]][1], (std::array<uint32_t, 4>{0, 77, 0, 0}));
  // With no N17 made, the context carries 0 in its place.
  for (const NetworkEvent& e : Of('e')) EXPECT_EQ(e.words[3], 0u);
  EXPECT_EQ(Of('d').size(), 16u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(block_ + offsetof(NetworkWorkBlock, extra_node))), 0u);
}

// Either run failing fails the build; both runs are still made and everything is deleted.
TEST_F(DefinitionNetworkTest, AFailedGenerationFailsTheBuild) {
  for (uint32_t t = 0; t < kNetworkRecordBytes; t += 4) SetWord(t, 1000 + t);
  for (const int run : {0, 1}) {
    SCOPED_TRACE(run);
    // Also restarts the run count, which would otherwise include emits from the previous pass if
    // an object got the same address again.
    g_network_events.clear();
    g_failing_run = run;
    const uint32_t before = UsedBytes();
    EXPECT_EQ(Build(), 0u);
    EXPECT_EQ(UsedBytes(), before);
    EXPECT_EQ(Of('d').size(), 17u);
  }
}

TEST_F(DefinitionNetworkTest, WithoutRoomItStopsGivesBackWhatItMadeAndAnswersZero) {
  for (uint32_t t = 0; t < kNetworkRecordBytes; t += 4) SetWord(t, 1000 + t);
  const uint32_t before = UsedBytes();
  ExhaustHeap();
  EXPECT_EQ(Build(), 0u);
  // The room has to be given back before measuring, because the earlier figure was taken with the
  // heap not yet exhausted.
  ReleaseHeap();
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_TRUE(Of('j').empty());
  EXPECT_TRUE(Of('e').empty());
  // Compares counts only, so it holds wherever creation stopped, even if nothing was made.
  EXPECT_EQ(Of('d').size(), Of('m').size());
}

TEST_F(DefinitionNetworkTest, ARecordThatCannotBeReadBuildsNothing) {
  // A null record address must stop the build before the first object is made, hence the empty
  // log.
  At<be<uint32_t>>(holder_ + 12) = 0;
  EXPECT_EQ(Build(), 0u);
  EXPECT_TRUE(g_network_events.empty());
  // A holder of fewer links than the record's words: the words past its links are no sources.
  At<be<uint32_t>>(holder_ + 12) = record_;
  At<be<uint32_t>>(holder_ + 4) = 12;
  EXPECT_EQ(Build(), 0u);
  EXPECT_TRUE(g_network_events.empty());
}

}  // namespace
}  // namespace tarn::render
