/*
 * Graph resources written by the stream writer are read back, released and moved by the heap
 * collector, and damaged streams must leave the heap's used bytes as they were. The first fixture
 * reads streams straight from guest memory; the second goes through an archive and also checks
 * which graphs get variants. Both put TestNodeReadData into the read slot of one node class and
 * restore the slot afterwards, since the class table is shared. Most tests set a resource's
 * reference count by hand before the release that is meant to destroy it.
 */
#include "game/render/resources/registered_resource.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/render_engine.h"
#include "game/render/shader_records.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/image_data.h"
#include "game/types/node_data.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/definition_fixture.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/material_graph/material_graph_writer.h"

namespace tarn::render {

// A node's own data in these streams: one word, and a 0 word is refused.
uint32_t TestNodeReadData(uint32_t, uint32_t block, uint32_t cursor, uint32_t) {
  uint32_t word = 0;
  // The read fails in two cases, when the block has no full word left at the cursor and when the
  // word is 0, so a test can make a chosen node refuse its data.
  return types::NodeDataReadLe32(block, cursor, word) && word != 0 ? 1 : 0;
}
// The class slots hold guest addresses, so the host function is registered to have one that
// TARN_GUEST_ADDRESS can supply.
TARN_GUEST_FUNCTION(TestNodeReadData);

namespace {

using orvix::be;

// Reads resource streams directly from guest memory, with a node class picked at run time. Its
// helpers build a sample description, copy a stream into the heap and read it into a new resource.
class RegisteredResourceTest : public test::DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    // The first class with two inputs or more serves as the node class of every graph.
    for (uint32_t id = 0; id < types::kClassCount && class_id_ == kNone; ++id) {
      // Some ids create no object and are skipped. The others are created only to look at their
      // input count, then have their definition destroyed before the block is freed.
      const uint32_t object = types::CreateObjectByType(0, id);
      if (object == 0) continue;
      // Two inputs are needed because the first node of Sample has two links, and more links than
      // inputs make a read fail.
      if (types::Descriptor(object).input_count >= 2u) class_id_ = id;
      types::CallSlot(object, types::kSlotDestroyDefinition);
      core::HeapFreeLocked(object);
    }
    ASSERT_NE(class_id_, kNone);
    // The streams name a node's class by text, so the name is copied byte by byte from the guest's
    // zero-terminated string.
    for (uint32_t t = types::g_type_record_table->records[class_id_].class_name; At<char>(t) != 0; ++t) {
      name_ += At<char>(t);
    }
    // The slot belongs to the class and not to one object, so the change reaches every node of
    // this class until TearDown puts the saved address back.
    be<uint32_t>& slot = types::g_class_tables->classes[class_id_].slots[types::kSlotReadData];
    saved_slot_ = slot;
    slot = TARN_GUEST_ADDRESS(TestNodeReadData);
    // Allocated once and kept, so the record adds the same amount to every figure UsedBytes
    // returns.
    summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
  }
  void TearDown() override {
    types::g_class_tables->classes[class_id_].slots[types::kSlotReadData] = saved_slot_;
    DefinitionTest::TearDown();
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // The data word defaults to 1, which TestNodeReadData accepts; passing 0 makes the node refuse
  // its data.
  tools::GraphNodeDesc Node(std::vector<tools::GraphLinkDesc> links = {}, uint32_t data = 1) {
    tools::GraphNodeDesc n{name_, std::move(links), {}};
    n.data.U32(data);
    return n;
  }
  // A resource of a 3-node graph in layer 1 (node 3 feeds nodes 1 and 2, the root is 1).
  tools::RegisteredResourceDesc Sample(uint32_t header = 0x102) {
    tools::RegisteredResourceDesc r;
    r.header = header;
    r.parameters[0] = 2.5f, r.parameters[1] = -1.0f, r.parameters[2] = 8.0f, r.parameters[3] = 0.25f;
    r.graphs[1].options = 1;
    r.graphs[1].stamp = 77;
    r.graphs[1].root = 1;
    // A link gives the source node's number counted from 1, that node's output, and the selector.
    // So {3, 1, 4} takes output 1 of the third node with selector 4, and {0, 0, 2} leaves its
    // input without a source.
    r.graphs[1].nodes = {Node({{3, 1, 4}, {0, 0, 2}}), Node({{3, 2, 5}}), Node()};
    r.graphs[2].version = 0x101;
    return r;
  }
  uint32_t Put(const std::vector<uint8_t>& bytes) {
    // The extra byte keeps the allocation above zero for an empty stream, which the cut at 0
    // produces. The reader is still given the true length.
    const uint32_t block = core::NewLocked(uint32_t(bytes.size()) + 1);
    for (uint32_t i = 0; i < bytes.size(); ++i) At<uint8_t>(block + i) = bytes[i];
    return block;
  }
  // Reads bytes into a new resource; the resource, or 0 after giving it back when the read fails.
  uint32_t Read(const std::vector<uint8_t>& bytes) {
    const uint32_t data = Put(bytes);
    // The cursor lives in guest memory and starts at 0; the read advances it, and after a success
    // it must equal the stream's length.
    const uint32_t cursor = core::NewLockedZeroed(4);
    const uint32_t resource = RegisteredResourceCreate(0, 0);
    const uint8_t ok = RegisteredResourceRead(resource, data, uint32_t(bytes.size()), cursor);
    if (ok) {
      EXPECT_EQ(At<be<uint32_t>>(cursor), bytes.size()) << "the cursor ends after the resource";
    }
    core::HeapFreeLocked(cursor);
    core::HeapFreeLocked(data);
    if (ok) return resource;
    // With the count at 1, a single release destroys the resource together with whatever the
    // failed read had already built, which the heap comparisons depend on.
    At<RegisteredResource>(resource).ref_count = 1;
    RegisteredResourceRelease(resource);
    return 0;
  }
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // Stays kNone until SetUp finds a class, and that value also keeps the search loop running.
  uint32_t class_id_ = kNone;
  std::string name_;
  uint32_t saved_slot_ = 0;
  uint32_t summary_ = 0;
};

// Gives the j-th input record of a node, without checking j against the input count. The reference
// points into guest memory, so it has to be taken again after a collection that may move the node.
types::DefinitionInput& Input(uint32_t node, uint32_t j) {
  return core::GuestRef<types::DefinitionInput>(types::Descriptor(node).inputs + j * sizeof(types::DefinitionInput));
}

TEST_F(RegisteredResourceTest, AToolWrittenResourceReadsItsParametersAndGraphs) {
  const uint32_t resource = Read(tools::WriteRegisteredResource(Sample()).bytes);
  ASSERT_NE(resource, 0u);
  const RegisteredResource& r = At<RegisteredResource>(resource);
  EXPECT_EQ(r.header_word, 0x102u);
  EXPECT_EQ(float(r.parameters[0]), 2.5f);
  EXPECT_EQ(float(r.parameters[3]), 0.25f);
  // Graphs without nodes carry the owner too, so the whole array is checked.
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) EXPECT_EQ(r.graphs[i].owner, resource);
  const MaterialGraph& graph = r.graphs[1];
  ASSERT_EQ(graph.node_count, 3u);
  EXPECT_EQ(graph.stamp, 77u);
  const uint32_t n1 = At<be<uint32_t>>(graph.nodes), n2 = At<be<uint32_t>>(graph.nodes + 4),
                 n3 = At<be<uint32_t>>(graph.nodes + 8);
  // The array holds one entry more than node_count: three nodes at offsets 0, 4 and 8, then a zero
  // at 12.
  EXPECT_EQ(At<be<uint32_t>>(graph.nodes + 12), 0u) << "the entry after the last node";
  EXPECT_EQ(graph.root, n1);
  // The link {3, 1, 4} arrives as the address of the third node, output 1 and selector 4: the
  // number in the stream has become a pointer.
  EXPECT_EQ(Input(n1, 0).source, n3);
  EXPECT_EQ(Input(n1, 0).source_output, 1u);
  EXPECT_EQ(Input(n1, 0).selector, 4u);
  EXPECT_EQ(Input(n1, 1).source, 0u);
  EXPECT_EQ(Input(n2, 0).source, n3) << "one node feeds several links";
  EXPECT_EQ(Input(n2, 0).source_output, 2u);
  EXPECT_EQ(r.graphs[0].node_count, 0u);
  EXPECT_EQ(r.graphs[0].root, 0u) << "a root number of 0 names no node";
  // The test sets the single reference itself, so the release that follows destroys the resource.
  At<RegisteredResource>(resource).ref_count = 1;
  RegisteredResourceRelease(resource);
}

TEST_F(RegisteredResourceTest, AZeroHeaderKeepsTheDefaultsAndOptionsAboveTheLimitDropSourceOutputs) {
  tools::RegisteredResourceDesc desc = Sample(0);
  // The sample uses options 1, which keeps the source outputs. With 0x101 the graph reads as
  // options 0, and the link that asked for output 1 ends up with output 0.
  desc.graphs[1].options = 0x101;
  const uint32_t resource = Read(tools::WriteRegisteredResource(desc).bytes);
  ASSERT_NE(resource, 0u);
  const RegisteredResource& r = At<RegisteredResource>(resource);
  // The description still holds 2.5 here, so 1.0 can only be the default. Read also checks the
  // final cursor, so writer and reader must agree on which words a zero header leaves out.
  EXPECT_EQ(float(r.parameters[0]), 1.0f) << "no parameter words read";
  EXPECT_EQ(r.graphs[1].options, 0u);
  EXPECT_EQ(Input(At<be<uint32_t>>(r.graphs[1].nodes), 0).source_output, 0u);
  At<RegisteredResource>(resource).ref_count = 1;
  RegisteredResourceRelease(resource);
}

TEST_F(RegisteredResourceTest, DamagedStreamsAreRefusedAndGiveTheHeapBack) {
  // Taken once for all the damaged streams; the single comparison at the end catches a leak from
  // any of them.
  const uint32_t before = UsedBytes();
  const std::vector<uint8_t> good = tools::WriteRegisteredResource(Sample()).bytes;
  // Every cut of the stream runs out inside some word.
  for (size_t cut = 0; cut < good.size(); cut += 3) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Read({good.begin(), good.begin() + cut}), 0u);
  }
  struct Case {
    const char* what;
    tools::RegisteredResourceDesc desc;
  };
  std::vector<Case> cases;
  cases.push_back({"an unknown type name", Sample()});
  cases.back().desc.graphs[1].nodes[2].name = "NoSuchClass";
  cases.push_back({"a node whose own read fails", Sample()});
  // Node already stored a 1, so the data is emptied first; otherwise the 0 would be a second word
  // that the node's read never reaches.
  cases.back().desc.graphs[1].nodes[1].data = {};
  cases.back().desc.graphs[1].nodes[1].data.U32(0);
  cases.push_back({"more links than inputs", Sample()});
  // The added links are all default ones, so it is their number that must be refused and not a bad
  // source.
  cases.back().desc.graphs[1].nodes[2].links.resize(64);
  cases.push_back({"a node count past the data", Sample()});
  // The count is set apart from the node list, which stays empty. At 4 bytes an entry, 0x40000000
  // entries make 2^32 bytes, which wraps to 0 in 32 bits, so a size computed that way would look
  // harmless.
  cases.back().desc.graphs[3].node_count = 0x40000000;
  cases.push_back({"a name past the limit", Sample()});
  cases.back().desc.graphs[1].nodes[0].name = std::string(1100, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(tools::WriteRegisteredResource(c.desc).bytes), 0u);
  }
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(RegisteredResourceTest, ReleaseGivesTheHeapBackAndOnlyTheLastReferenceDestroys) {
  const uint32_t before = UsedBytes();
  const uint32_t resource = Read(tools::WriteRegisteredResource(Sample()).bytes);
  ASSERT_NE(resource, 0u);
  At<RegisteredResource>(resource).ref_count = 2;
  RegisteredResourceRelease(resource);
  // With a count of 2 the first release only lowers it, so the graph must still be readable here;
  // the second release gives everything back.
  EXPECT_EQ(At<RegisteredResource>(resource).graphs[1].node_count, 3u);
  RegisteredResourceRelease(resource);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(RegisteredResourceTest, TheCollectorStepMovesTheGraphAndKeepsItsLinks) {
  // This block is allocated first and freed once the resource exists, which leaves free space
  // below the resource for the collector to move it into.
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t resource = Read(tools::WriteRegisteredResource(Sample()).bytes);
  ASSERT_NE(resource, 0u);
  core::HeapFreeLocked(hole);
  const uint32_t old_nodes = At<RegisteredResource>(resource).graphs[1].nodes;
  // The only root of the collection. GcRelocateField rewrites it with the new address, and the old
  // value in resource must not be used after the move.
  be<uint32_t> held = resource;
  SetRoots([&] {
    const uint32_t moved = core::GcRelocateField(held);
    // The graphs are visited only if GcVisitObject answers yes for the resource, and their
    // addresses are computed from the moved one.
    if (core::GcVisitObject(moved)) {
      for (uint32_t i = 0; i < kMaterialGraphCount; ++i) MaterialGraphGcVisit(MaterialGraphAddress(moved, i));
    }
  });
  core::GcCollect();
  // The callback refers to a local variable, so it is removed before the test returns.
  SetRoots(nullptr);
  const uint32_t root = held;
  EXPECT_LT(root, resource);
  const MaterialGraph& graph = At<RegisteredResource>(root).graphs[1];
  // The owner, the root and the links are addresses inside the heap, so each must have followed
  // its target to the new place.
  EXPECT_EQ(graph.owner, root);
  EXPECT_LT(uint32_t(graph.nodes), old_nodes);
  const uint32_t n1 = At<be<uint32_t>>(graph.nodes), n3 = At<be<uint32_t>>(graph.nodes + 8);
  EXPECT_EQ(graph.root, n1);
  EXPECT_EQ(Input(n1, 0).source, n3);
  EXPECT_EQ(types::ClassIdOf(n3), class_id_);
  At<RegisteredResource>(root).ref_count = 1;
  RegisteredResourceRelease(root);
}

// A material set's collector step carries its resource's graphs: their node arrays, nodes and
// variant blocks are kept and moved with it, so that the set's draws still find their programs.
TEST_F(RegisteredResourceTest, ASetsCollectorStepMovesItsResourcesGraphs) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t resource = Read(tools::WriteRegisteredResource(Sample()).bytes);
  ASSERT_NE(resource, 0u);
  const uint32_t set = MaterialSetCreate(0);
  ASSERT_NE(set, 0u);
  // The field is written directly and no reference is counted for it, so the end of the test sets
  // the count and releases the resource itself.
  At<MaterialSet>(set).resource = resource;
  core::HeapFreeLocked(hole);
  const uint32_t old_nodes = At<RegisteredResource>(resource).graphs[1].nodes;
  const uint32_t old_variants = At<RegisteredResource>(resource).graphs[1].variants.entries;
  be<uint32_t> held = set;
  // Only the set is handed to the collector. The resource and its graphs survive and move only if
  // marking the set reaches them.
  SetRoots([&] { GcMarkObjectB(core::GcRelocateField(held)); });
  core::GcCollect();
  SetRoots(nullptr);
  const uint32_t moved_set = held;
  const uint32_t moved = At<MaterialSet>(moved_set).resource;
  // Stops the test if the resource stayed where it was, because the checks below would then prove
  // nothing about moving.
  ASSERT_LT(moved, resource);
  const MaterialGraph& graph = At<RegisteredResource>(moved).graphs[1];
  EXPECT_EQ(graph.owner, moved);
  EXPECT_LT(uint32_t(graph.nodes), old_nodes);
  EXPECT_LT(uint32_t(graph.variants.entries), old_variants);
  const uint32_t n1 = At<be<uint32_t>>(graph.nodes), n3 = At<be<uint32_t>>(graph.nodes + 8);
  EXPECT_EQ(graph.root, n1);
  EXPECT_EQ(Input(n1, 0).source, n3);
  EXPECT_EQ(types::ClassIdOf(n3), class_id_) << "the node still holds its class";
  At<RegisteredResource>(moved).ref_count = 1;
  RegisteredResourceRelease(moved);
  // Frees just the set's own block; the resource it pointed to has already been released above.
  core::HeapFreeLocked(moved_set);
}

// A graph's variants: their pairs go with the release, and the collector step moves the entries
// and keeps their pairs and owners.
TEST_F(RegisteredResourceTest, VariantsAreReleasedAndVisitedWithTheirGraph) {
  const uint32_t before = UsedBytes();
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t resource = Read(tools::WriteRegisteredResource(Sample()).bytes);
  ASSERT_NE(resource, 0u);
  MaterialGraph& layer = At<RegisteredResource>(resource).graphs[1];
  // The block that came with the loaded graph is freed first, because the test's own entries
  // replace it and nothing else would point to it.
  core::HeapFreeLocked(layer.variants.entries);
  const uint32_t gap = core::NewLocked(sizeof(VariantEntry));  // freed below, so that the entries move
  const uint32_t entries = core::NewLockedZeroed(2 * sizeof(VariantEntry));
  const uint32_t pair = BufferPairCreate();
  // This one reference belongs to the entry below, so releasing the resource must bring it to 0
  // and free the pair.
  At<BufferPairRecord>(pair).ref_count = 1;
  At<VariantEntry>(entries) = VariantEntry{pair, 5u, MaterialGraphAddress(resource, 1)};
  // An entry with no pair must pass through both the collector step and the release.
  At<VariantEntry>(entries + sizeof(VariantEntry)) = VariantEntry{0u, 6u, MaterialGraphAddress(resource, 1)};
  layer.variants.entries = entries;
  layer.variants.count = 2;
  // Both blocks are freed only after everything else is allocated, so nothing made above can
  // settle in the space meant for the move.
  core::HeapFreeLocked(hole);
  core::HeapFreeLocked(gap);

  be<uint32_t> held = resource;
  SetRoots([&] {
    const uint32_t moved = core::GcRelocateField(held);
    if (core::GcVisitObject(moved)) {
      for (uint32_t i = 0; i < kMaterialGraphCount; ++i) MaterialGraphGcVisit(MaterialGraphAddress(moved, i));
    }
  });
  core::GcCollect();
  SetRoots(nullptr);
  const uint32_t moved = held;
  const MaterialGraph& graph = At<RegisteredResource>(moved).graphs[1];
  ASSERT_LT(moved, resource);
  const VariantEntry& first = At<VariantEntry>(graph.variants.entries);
  // Either the entries or the pair may be what moved, so one of the two is enough.
  EXPECT_TRUE(uint32_t(graph.variants.entries) < entries || uint32_t(first.pair) < pair) << "something moved";
  EXPECT_EQ(first.key, 5u);
  EXPECT_EQ(first.owner, MaterialGraphAddress(moved, 1));
  // Moving is no new reference, so the count is still 1.
  EXPECT_EQ(At<BufferPairRecord>(first.pair).ref_count, 1u);

  At<RegisteredResource>(moved).ref_count = 1;
  RegisteredResourceRelease(moved);
  EXPECT_EQ(UsedBytes(), before);

  // A count past the entries' block trusts none of them; the block still goes.
  const uint32_t damaged = RegisteredResourceCreate(0, 0);
  // The resource has just been created, so its entries' block cannot hold 1000 entries.
  At<RegisteredResource>(damaged).graphs[0].variants.count = 1000;
  At<RegisteredResource>(damaged).ref_count = 1;
  RegisteredResourceRelease(damaged);
  EXPECT_EQ(UsedBytes(), before);
}

// RegisteredResourceLoad over an archive the writer tool makes: the element's block is the
// resource, the graphs of two or more nodes are handed to the variant preparation, and a damaged
// block gives back everything it made.
class RegisteredResourceArchiveTest : public test::DataArchiveTest {
 protected:
  static constexpr uint16_t kResourceType = 0x0042;
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The class table has to be filled before the slot is patched and the class name is read from
    // it.
    types::DefinitionImageDataInit();
    be<uint32_t>& slot = types::g_class_tables->classes[kNodeClass].slots[types::kSlotReadData];
    saved_slot_ = slot;
    slot = TARN_GUEST_ADDRESS(TestNodeReadData);
    for (uint32_t t = types::g_type_record_table->records[kNodeClass].class_name; At<char>(t) != 0; ++t) {
      name_ += At<char>(t);
    }
  }
  void TearDown() override {
    types::g_class_tables->classes[kNodeClass].slots[types::kSlotReadData] = saved_slot_;
    DataArchiveTest::TearDown();
  }
  tools::GraphNodeDesc Node(std::vector<tools::GraphLinkDesc> links = {}, uint32_t data = 1) {
    tools::GraphNodeDesc n{name_, std::move(links), {}};
    n.data.U32(data);
    return n;
  }
  // The summary record is allocated for each call and so counts itself, but by the same amount
  // every time, which leaves comparisons between two calls exact.
  uint32_t UsedBytes() {
    const uint32_t summary = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
  static constexpr uint32_t kNodeClass = 1;  // two inputs
  uint32_t saved_slot_ = 0;
  std::string name_;
};

TEST_F(RegisteredResourceArchiveTest, AnArchiveElementLoadsAsAResource) {
  tools::RegisteredResourceDesc r;
  r.header = 0x102;
  r.parameters[1] = 4.0f;
  r.graphs[2].options = 1;
  r.graphs[2].stamp = 7;
  r.graphs[2].root = 2;
  // The root is node 2, whose first input takes output 0 of node 1, so this graph has the two
  // nodes that preparation asks for.
  r.graphs[2].nodes = {Node(), Node({{1, 0, 4}})};
  r.graphs[3].root = 1;
  r.graphs[3].nodes = {Node()};
  tools::RegisteredResourceDesc damaged = r;
  damaged.graphs[3].nodes = {Node({}, 0)};  // its own data refuses
  tools::DataArchiveWriter w;
  const tools::MaterialStream good = tools::WriteRegisteredResource(r);
  const tools::MaterialStream bad = tools::WriteRegisteredResource(damaged);
  const uint32_t element = w.Add(0x300, kResourceType, {}, good.bytes);
  const uint32_t bad_element = w.Add(0x301, kResourceType, {}, bad.bytes);
  ASSERT_TRUE(Open(w));

  // The engine's draw items of the element's object word: one of channel 2 with a ready pair and
  // the graph's stamp, one of channel 3 (whose graph is not prepared).
  *g_engine = cache::EngineObjectCreate();
  ASSERT_NE(*g_engine, 0u);
  const uint32_t pair = BufferPairCreate();
  // One reference for each of the two items inserted below, set by hand; a variant that shares the
  // pair adds its own on top.
  At<BufferPairRecord>(pair).ref_count = 2;  // the items'
  At<BufferPairRecord>(pair).shader_b = core::NewLockedZeroed(sizeof(GpuBufferRecord));
  At<BufferPairRecord>(pair).shader_a = core::NewLockedZeroed(sizeof(GpuBufferRecord));
  // The items are keyed by the id in the element's directory entry, the same word that the loaded
  // resource keeps as entry_word.
  const uint32_t object_word = core::DirectoryEntry(dir(), element)->id;
  for (const uint32_t channel : {2u, 3u}) {
    const uint32_t item = core::NewLockedZeroed(sizeof(ProgramEntry));
    ProgramEntry& it = At<ProgramEntry>(item);
    it.key.kind = object_word;
    it.key.word1 = channel << kVariantChannelShift;
    it.object = pair;
    // Equals the stamp of graph 2, so the item counts as up to date for that graph.
    it.carried = 7;
    ASSERT_TRUE(cache::ProgramEntryInsert(*g_engine + uint32_t(offsetof(EngineObject, programs)), channel - 2, item));
    core::HeapFreeLocked(item);
  }
  const uint32_t resource = RegisteredResourceLoad(element);
  ASSERT_NE(resource, 0u);
  const RegisteredResource& loaded = At<RegisteredResource>(resource);
  EXPECT_EQ(float(loaded.parameters[1]), 4.0f);
  EXPECT_EQ(loaded.entry_word, core::DirectoryEntry(dir(), element)->id);
  EXPECT_EQ(loaded.graphs[2].node_count, 2u);
  EXPECT_EQ(Input(loaded.graphs[2].root, 0).source, uint32_t(At<be<uint32_t>>(loaded.graphs[2].nodes)));
  // Only the graph of two nodes is prepared: it shares the item's pair.
  const VariantTable& prepared = loaded.graphs[2].variants;
  ASSERT_EQ(prepared.count, 1u);
  EXPECT_EQ(At<VariantEntry>(prepared.entries).pair, pair);
  // Two references from the items and one from the prepared variant make 3; releasing the resource
  // takes it back to 2.
  EXPECT_EQ(At<BufferPairRecord>(pair).ref_count, 3u);
  // An item for channel 3 exists as well, so the empty table comes from the graph having a single
  // node.
  EXPECT_EQ(loaded.graphs[3].variants.count, 0u);
  At<RegisteredResource>(resource).ref_count = 1;
  RegisteredResourceRelease(resource);
  EXPECT_EQ(At<BufferPairRecord>(pair).ref_count, 2u);
  cache::EngineObjectDestroy();

  // Measured after the engine object is gone and the good resource released, so only the failed
  // load can change the figure.
  const uint32_t before = UsedBytes();
  EXPECT_EQ(RegisteredResourceLoad(bad_element), 0u);
  EXPECT_EQ(UsedBytes(), before);
}

}  // namespace
}  // namespace tarn::render
