// The interface's copy of a resource node and its preload chain, over archives written by the tool.
#include "game/ui/natives/interface_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_streams.h"
#include "orvix/console/heap_usage.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// An owned object's deleting destructor: records the object and frees it when asked.
std::vector<uint32_t> g_destroyed;
// Bit 0 of the flags asks for the memory to be freed. The address is recorded first and later only
// compared as a number, so g_destroyed may hold freed objects and shows the order of destruction.
uint32_t OwnedTestObjectDelete(uint32_t object, uint32_t flags) {
  g_destroyed.push_back(object);
  if ((flags & 1) != 0) core::HeapFreeLocked(object);
  return object;
}
// Gives the function a guest address, which the clearing test stores in a class table as the
// objects' destructor.
TARN_GUEST_FUNCTION(OwnedTestObjectDelete);

namespace {

using orvix::be;
using test::HandlerCall;
using test::HandlerCalls;

inline constexpr uint16_t kPageType = 0x34ED;

// The helpers build their blocks in guest memory from the game heap; Node, Stream and Ids hand the
// block to the caller.
class InterfaceResourcesTest : public test::DataArchiveTest {
 protected:
  // A payload of size bytes: first word n (little-endian), then bytes 1, 2, 3, ...
  uint32_t Node(uint32_t size, uint32_t n) {
    const uint32_t node = core::NewLocked(size);
    // Bytes past the first word run from 5 upwards and, at the sizes used here (100 at most), are
    // never 0, so a cleared byte cannot pass for a copied one.
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(node + i) = uint8_t(i + 1);
    // Low byte first: n = 3 gives 3, 0, 0, 0. The second condition keeps a 3-byte payload from
    // being written past its end.
    for (uint32_t i = 0; i < 4 && i < size; ++i) At<uint8_t>(node + i) = uint8_t(n >> (8 * i));
    return node;
  }
  // Bytes [0, kept) equal the node's and the rest are zero.
  void ExpectCopy(uint32_t block, uint32_t node, uint32_t size, uint32_t kept) {
    for (uint32_t i = 0; i < size; ++i) {
      const uint8_t want = i < kept ? At<uint8_t>(node + i) : 0;
      // A fatal failure here leaves only this helper, not the test that called it.
      ASSERT_EQ(At<uint8_t>(block + i), want) << "byte " << i;
    }
  }
  // A stream whose words all read 0xA5A5A5A5.
  uint32_t Stream() {
    const uint32_t s = core::NewLockedZeroed(sizeof(InterfaceStream));
    // The filler is not 0, so a field that was set to 0 can be told from one that was never
    // written.
    for (uint32_t i = 0; i < sizeof(InterfaceStream); ++i) At<uint8_t>(s + i) = 0xA5;
    return s;
  }
  // Writes the ids as a guest array of big-endian words, the form the preload step reads.
  uint32_t Ids(const std::vector<uint32_t>& ids) {
    const uint32_t a = core::NewLocked(uint32_t(4 * ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) At<be<uint32_t>>(a + uint32_t(4 * i)) = ids[i];
    return a;
  }
  // Keeps only the load calls, in the order they were made; the element is the call's first
  // argument.
  std::vector<uint32_t> LoadedElements() {
    std::vector<uint32_t> out;
    for (const HandlerCall& c : HandlerCalls()) {
      if (c.kind == HandlerCall::kLoad) out.push_back(c.a);
    }
    return out;
  }
};

// n stands for the block's table words; the payload's first word holds it only to vary the bytes.
TEST_F(InterfaceResourcesTest, TheLastFourNBytesOfTheCopyAreZeroAndAnOversizedCountIsRefused) {
  // kept is size - 4n while 4n fits into size (100 - 12 = 88) and 0 otherwise. For n = 0x40000001
  // the 32-bit product would wrap to 4 and leave 96 bytes standing, so that case shows that the
  // count is checked before it is multiplied out.
  struct Case {
    uint32_t size, n, kept;
  };
  const Case cases[] = {
      {100, 3, 88},          // three table words: 88 payload bytes
      {100, 0, 100},         // no table: nothing cleared
      {100, 25, 0},          // 4n is the whole size
      {100, 26, 0},          // 4n passes the size: refused
      {100, 0x40000001, 0},  // 4n wraps to 4: refused
      {3, 0, 3},             // a payload shorter than a word is copied whole
      {4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, n " << c.n);
    const uint32_t node = Node(c.size, c.n);
    const uint32_t block = InterfaceNodeCopy(node, c.size, c.n);
    // A refused count still yields a block of the full size, all zero, not a null.
    ASSERT_NE(block, 0u);
    ExpectCopy(block, node, c.size, c.kept);
    core::HeapFreeLocked(block);
    core::HeapFreeLocked(node);
  }
}

TEST_F(InterfaceResourcesTest, TheCopyPathPutsSizeAndBlockIntoTheRequest) {
  tools::DataArchiveWriter w;
  // The bytes run from 0x40 to 0x93, none of them 0, so the zeros found at the copy's end cannot
  // be payload.
  std::vector<uint8_t> payload(84);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x40 + i);
  const uint32_t element = w.Add(0x61, kPageType, {0x11, 0x22, 0x33}, payload);
  // An entry without a block, for the case where there is nothing to copy.
  const uint32_t empty = w.AddWithoutBlock(0x62, kPageType);
  ASSERT_TRUE(Open(w));

  const uint32_t stream = Stream();
  const uint32_t block = InterfaceResourceCopy(element, stream);
  ASSERT_NE(block, 0u);
  const InterfaceStream& r = At<InterfaceStream>(stream);
  // 84 payload bytes and three table words of 4 bytes: 84 + 12 = 96.
  EXPECT_EQ(r.size, 96u) << "the body less its count word";
  EXPECT_EQ(r.data, block);
  EXPECT_EQ(r.position, 0xA5A5A5A5u) << "only the two words are written";
  for (uint32_t i = 0; i < 84; ++i) ASSERT_EQ(At<uint8_t>(block + i), payload[i]) << "the payload comes first: " << i;
  // The size still counts the table's 12 bytes, but they lie zeroed behind the payload, at 84 to
  // 95.
  for (uint32_t i = 84; i < 96; ++i) ASSERT_EQ(At<uint8_t>(block + i), 0u) << "a table word's 4 bytes: " << i;

  const uint32_t none = Stream();
  EXPECT_EQ(InterfaceResourceCopy(empty, none), 0u);
  // Both words are written even when there is no copy: the filler is replaced by 0, so the reader
  // finds no stale size or pointer.
  EXPECT_EQ(At<InterfaceStream>(none).size, 0u);
  EXPECT_EQ(At<InterfaceStream>(none).data, 0u);
}

TEST_F(InterfaceResourcesTest, ThePreloadChainAcquiresOneIdPerDeferredCallInOrder) {
  // The handlers must be registered before the ids are acquired, since LoadedElements reads what
  // they record.
  RegisterHandlers();
  tools::DataArchiveWriter w;
  const uint32_t e1 = w.Add(0x71, test::kBlobType, {}, std::vector<uint8_t>{1});
  const uint32_t e2 = w.Add(0x72, test::kBlobType, {}, std::vector<uint8_t>{2});
  const uint32_t e3 = w.Add(0x73, test::kBlobType, {}, std::vector<uint8_t>{3});
  ASSERT_TRUE(Open(w));
  // Asked for in another order than they were added, so the loads below follow the id list and not
  // the archive.
  const uint32_t ids = Ids({0x73, 0x71, 0x72});

  // Acquires 0x73 at once and leaves 0x71 and 0x72 to one deferred call.
  InterfaceResourcePreloadStep(ids, 3);
  EXPECT_EQ(reg().request_count, 1u) << "the later ids wait for the deferred call";
  EXPECT_EQ(reg().deferred_in_use, 1u);
  // One run carries the chain to its end, including the deferred calls that are scheduled while it
  // runs.
  core::RegistryRunPending(registry());
  EXPECT_EQ(LoadedElements(), (std::vector<uint32_t>{e3, e1, e2}));
  EXPECT_EQ(reg().deferred_in_use, 0u) << "the call with count 0 schedules nothing";
  EXPECT_EQ(reg().open_deferred, 0u);

  HandlerCalls().clear();
  // Started with a count of 0, the step makes neither a request nor a deferred call.
  InterfaceResourcePreloadStep(ids, 0);
  EXPECT_EQ(reg().deferred_in_use, 0u);
  EXPECT_EQ(reg().request_count, 0u);
}

TEST_F(InterfaceResourcesTest, APageLoadOrAnEmptyPoolEndsTheChain) {
  RegisterHandlers();
  tools::DataArchiveWriter w;
  const uint32_t e1 = w.Add(0x81, test::kBlobType, {}, std::vector<uint8_t>{1});
  w.Add(0x82, test::kBlobType, {}, std::vector<uint8_t>{2});
  ASSERT_TRUE(Open(w));
  const uint32_t ids = Ids({0x81, 0x82});

  // A zeroed block stands in for the owner without its constructor; page_loading is the one field
  // this test sets.
  const uint32_t owner = core::NewLockedZeroed(sizeof(render::ElementOwner));
  *render::g_element_owner = owner;
  At<render::ElementOwner>(owner).page_loading = 1;
  // While a page loads, not even the first id is acquired, unlike the empty pool below, which
  // stops the chain only after it.
  InterfaceResourcePreloadStep(ids, 2);
  EXPECT_EQ(reg().request_count, 0u);
  EXPECT_EQ(reg().deferred_in_use, 0u);
  At<render::ElementOwner>(owner).page_loading = 0;

  // No deferred call left: the first id is still acquired and nothing is written through 0.
  const uint32_t free_calls = reg().deferred_free;
  // With 0 here the pool has no call to give; the saved value goes back at the end so that the
  // registry has its free calls again.
  reg().deferred_free = 0;
  InterfaceResourcePreloadStep(ids, 2);
  core::RegistryRunPending(registry());
  // The second id never loads, as no call could be scheduled to carry it. A single e1 also shows
  // that the step made during the page load left nothing pending.
  EXPECT_EQ(LoadedElements(), (std::vector<uint32_t>{e1}));
  EXPECT_EQ(reg().open_deferred, 0u);
  reg().deferred_free = free_calls;
  *render::g_element_owner = 0;
}

using Bucket = core::ResourceHandlerEntry[core::kHandlersPerBucket];

TEST_F(InterfaceResourcesTest, HandlersGoToTheFirstFreeSlotOfBuckets3And12And24AndAFullBucketIsLeft) {
  // The bucket numbers are written out below, so the test stops here if a type falls into another
  // bucket.
  ASSERT_EQ(core::ResourceHandlerBucket(kInterfacePageTypeA), 3u);
  ASSERT_EQ(core::ResourceHandlerBucket(kInterfacePageTypeB), 12u);
  ASSERT_EQ(core::ResourceHandlerBucket(kInterfaceImageType), 24u);
  Bucket& b3 = reg().load_handlers.entries[3];
  Bucket& b24 = reg().load_handlers.entries[24];
  // The function comes first, then the type. With slot 0 taken, the page type has to go to slot 1.
  b3[0] = {0x1111u, 0x0003u, 0u};  // another type of bucket 3 came first
  InterfaceResourceHandlersInstall();
  EXPECT_EQ(b3[1].type, kInterfacePageTypeA);
  EXPECT_EQ(b3[1].function, TARN_GUEST_ADDRESS(InterfacePageResourceHandler));
  EXPECT_EQ(reg().load_handlers.entries[12][0].type, kInterfacePageTypeB);
  // Both page types are served by the same handler.
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry(), kInterfacePageTypeB), TARN_GUEST_ADDRESS(InterfacePageResourceHandler));
  EXPECT_EQ(b24[0].type, kInterfaceImageType);
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry(), kInterfaceImageType), TARN_GUEST_ADDRESS(InterfaceImageResourceHandler));

  // This also overwrites the image handler from the first install, so the lookup below can find it
  // only if the second install put it back.
  for (auto& e : b24) e = {0x2222u, 0x0018u, 0u};  // full
  // Frees these slots again while slot 0 stays taken, so slot 1 is once more the first free one.
  b3[1] = b3[2] = {};
  InterfaceResourceHandlersInstall();
  for (auto& e : b24) EXPECT_EQ(e.function, 0x2222u) << "a full bucket is left as it was";
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry(), kInterfaceImageType), 0u);
  EXPECT_EQ(b3[1].type, kInterfacePageTypeA) << "the other buckets still take theirs";
}

TEST_F(InterfaceResourcesTest, APageEntryGivesItsPagesRootOrNullAndTheCopyWhileAPageLoads) {
  tools::DataArchiveWriter w;
  const uint32_t known = w.Add(7, kInterfacePageTypeA, {0x11}, std::vector<uint8_t>(20, 0x5A));
  const uint32_t unknown = w.Add(8, kInterfacePageTypeB, {}, std::vector<uint8_t>(8, 0x33));
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  const uint32_t root = tree.NewPageRoot();
  // The entry's id, 7, is also its page number; with the page already in the table, the handler
  // finds its root without a load.
  tree.AddPage(root, 7);

  EXPECT_EQ(InterfacePageResourceHandler(known, 0), root);
  // The handler also leaves the entry's id and payload in the global stream buffer.
  EXPECT_EQ(g_interface_stream_buffer->id, 7);
  ASSERT_NE(g_interface_stream_buffer->data, 0u);
  // InterfaceResourceCopy would count the table word as well and give 24.
  EXPECT_EQ(g_interface_stream_buffer->size, 20u) << "the payload's own size, past the count and table words";
  EXPECT_EQ(At<uint8_t>(g_interface_stream_buffer->data), 0x5Au);
  EXPECT_EQ(At<uint8_t>(g_interface_stream_buffer->data + 19), 0x5Au);
  // No loader installed: page 8 does not load, and its -1 never names a page key.
  EXPECT_EQ(InterfacePageResourceHandler(unknown, 0), 0u);
  // The buffer is filled even though the page is not found.
  EXPECT_EQ(g_interface_stream_buffer->id, 8);

  // With the mark set, the same entry yields a fresh copy instead of the page's root, and the
  // second argument is filled in as a stream.
  tree.Owner().page_loading = 1;
  const uint32_t stream = Stream();
  const uint32_t block = InterfacePageResourceHandler(known, stream);
  EXPECT_NE(block, 0u);
  EXPECT_EQ(At<InterfaceStream>(stream).data, block) << "the copy path";
  tree.Owner().page_loading = 0;
}

// The image entry carries the font file: the request's font loads from it (here twelve bytes that
// are no font file, so the load answers 0 after naming the font) and the request is freed.
TEST_F(InterfaceResourcesTest, AnImageEntryLoadsTheRequestsFontAndFreesTheRequest) {
  tools::DataArchiveWriter w;
  const uint32_t image = w.Add(0x91, kInterfaceImageType, {}, std::vector<uint8_t>(12, 0x44));
  ASSERT_TRUE(Open(w));
  // The font comes from the runtime heap, the request and its texts from the game heap.
  const uint32_t font = orvix::console::GuestMalloc(sizeof(ElementPagedFont));
  ElementPagedFontCtor(font);
  const uint32_t request = core::NewLockedZeroed(sizeof(InterfaceEntryRequest));
  InterfaceEntryRequest& r = At<InterfaceEntryRequest>(request);
  const uint32_t words = core::NewLockedZeroed(16), label = core::NewLockedZeroed(16), folder = core::NewLockedZeroed(4);
  // The request's single word is the id of the image entry itself.
  At<be<uint32_t>>(words) = 0x91u;
  // Copies the five letters only; the zeroed block supplies the terminator.
  std::memcpy(&At<char>(label), "label", 5);
  r.requester = font;
  r.context = folder;
  r.count = 1u;
  r.words = words;
  r.label = label;
  // The answer is the requester, even though its font did not load. The request is freed during
  // this call, so r must not be used after it.
  EXPECT_EQ(InterfaceImageResourceHandler(image, request), font);
  EXPECT_STREQ(At<ElementFont>(font).name, "label");
  EXPECT_EQ(g_interface_stream_buffer->id, 0x91);
  EXPECT_EQ(g_interface_stream_buffer->size, 12u) << "the payload, without the count word";
  EXPECT_EQ(At<uint8_t>(g_interface_stream_buffer->data), 0x44u);
  EXPECT_EQ(InterfaceImageResourceHandler(image, 0), 0u) << "no request: nothing read through 0";
  core::HeapFreeLocked(folder);
  // Flag 1 has the destructor free the font's memory too, so no separate free follows.
  ElementPagedFontDeletingDtor(font, 1);
}

TEST_F(InterfaceResourcesTest, ClearingEmptiesTheLayersAndAFullClearDestroysTheOwnedObjectsAndPages) {
  test::ElementTree tree;
  const uint32_t owner = tree.owner();
  // The four layer stacks lie inside the owner, so their addresses are the owner's plus each
  // field's offset.
  const uint32_t layers[] = {owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer)),
                             owner + uint32_t(offsetof(render::ElementOwner, base_input_layer)),
                             owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer)),
                             owner + uint32_t(offsetof(render::ElementOwner, top_input_layer))};
  // Made before the heaps are measured, so the roots count in both readings.
  const uint32_t roots[] = {tree.NewPageRoot(), tree.NewPageRoot()};
  // The owned list's nodes are the framework's (MallocThunk), as the documents' loads make them.
  const uint32_t sentinel = MallocThunk(sizeof(render::ElementOwnedNode));
  // A sentinel whose next and previous are itself is an empty ring.
  At<render::ElementOwnedNode>(sentinel) = {sentinel, sentinel, 0u};
  tree.Owner().owned_list = sentinel;
  const uint32_t table = core::NewLockedZeroed(4);
  // The class table has one slot, the deleting destructor, which the full clear calls for each
  // owned object.
  At<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(OwnedTestObjectDelete);
  // Three screens of level 0 on each stack (the first exclusive, as on any empty stack) and one of
  // a higher level, which a reset's pop at level 0 leaves in place.
  for (uint32_t layer : layers) {
    for (uint8_t level : {0, 0, 0, 1}) {
      // Each push gets a new element on a new root, so no screen stands on a stack twice.
      ASSERT_TRUE(ElementLayerStackPush(layer, tree.AddElement(tree.NewPageRoot(), 0), 0, int8_t(level)));
    }
  }
  core::HeapSummaryRecord before{}, after{};
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  // Measured with the screens, the sentinel, the table and the summary record already allocated,
  // so what is added from here on must be gone again after the full clear.
  core::HeapSummary(summary);
  before = At<core::HeapSummaryRecord>(summary);
  const uint64_t runtime_before = orvix::console::GuestMallocUsedBytes();

  // Owned: two objects and a node without one, each linked after the last.
  std::vector<uint32_t> objects;
  for (int i = 0; i < 3; ++i) {
    // The middle node owns nothing, to show that the clear frees such a node without calling a
    // destructor.
    const uint32_t object = i == 1 ? 0u : core::NewLockedZeroed(16);
    if (object != 0) {
      At<be<uint32_t>>(object) = table;
      objects.push_back(object);
    }
    const uint32_t node = MallocThunk(sizeof(render::ElementOwnedNode));
    render::ElementOwnedNode& s = At<render::ElementOwnedNode>(sentinel);
    // Links the node in before the sentinel, at the list's tail. The old last node must get its
    // next before s.previous is overwritten; for the first node that old last is the sentinel
    // itself.
    At<render::ElementOwnedNode>(node) = {sentinel, s.previous, object};
    At<render::ElementOwnedNode>(s.previous).next = node;
    s.previous = node;
  }
  // The list is linked by hand, so its count is set by hand too, with the empty node included.
  tree.Owner().owned_count = 3u;
  tree.AddPage(roots[0], 4);
  tree.AddPage(roots[1], 9);
  g_destroyed.clear();

  // With 0 only the layers are emptied; owned objects, pages and the key counter stay.
  MediaManagerClear(0);
  for (uint32_t layer : layers) EXPECT_EQ(ElementLayerCount(layer), 1u) << "only the level-1 screen stays";
  EXPECT_TRUE(g_destroyed.empty());
  // Two pages at three words each.
  EXPECT_EQ(tree.Owner().page_table.count, 6u) << "the pages stay";
  EXPECT_EQ(tree.Owner().page_key_counter, 2u);

  MediaManagerClear(1);
  // Two destructions for three nodes, in list order.
  EXPECT_EQ(g_destroyed, objects);
  // The sentinel outlives the clear, linked to itself again, and is freed at the end of the test.
  EXPECT_EQ(At<render::ElementOwnedNode>(sentinel).next, sentinel);
  EXPECT_EQ(At<render::ElementOwnedNode>(sentinel).previous, sentinel);
  EXPECT_EQ(tree.Owner().owned_count, 0u);
  EXPECT_EQ(tree.Owner().page_table.data, 0u);
  EXPECT_EQ(tree.Owner().page_table.count, 0u);
  EXPECT_EQ(tree.Owner().page_key_counter, 0u);
  core::HeapSummary(summary);
  after = At<core::HeapSummaryRecord>(summary);
  EXPECT_EQ(after.used_bytes, before.used_bytes) << "objects and the page table freed";
  EXPECT_EQ(orvix::console::GuestMallocUsedBytes(), runtime_before) << "the nodes went back to the runtime heap";
  // Comes after the heap check, because it allocates a new page table.
  EXPECT_EQ(tree.AddPage(roots[0], 4), 0u) << "the next page loaded gets key 0";
  core::HeapFreeLocked(summary);
  core::HeapFreeLocked(table);
  // Goes back to the runtime heap it came from, while the summary and the table belong to the game
  // heap.
  orvix::console::GuestFree(sentinel);
}

}  // namespace
}  // namespace tarn::ui
