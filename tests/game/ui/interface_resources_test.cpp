// The interface's copy of a resource node and its preload chain, over archives written by the tool.
#include "game/ui/natives/interface_resources.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "tests/support/data_archive_fixture.h"

namespace tarn::ui {
namespace {

using orvix::be;
using test::HandlerCall;
using test::HandlerCalls;

inline constexpr uint16_t kPageType = 0x34ED;

class InterfaceResourcesTest : public test::DataArchiveTest {
 protected:
  // A node of size bytes: first word n (little-endian), then bytes 1, 2, 3, ...
  uint32_t Node(uint32_t size, uint32_t n) {
    const uint32_t node = core::NewLocked(size);
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(node + i) = uint8_t(i + 1);
    for (uint32_t i = 0; i < 4 && i < size; ++i) At<uint8_t>(node + i) = uint8_t(n >> (8 * i));
    return node;
  }
  // Bytes [0, kept) equal the node's and the rest are zero.
  void ExpectCopy(uint32_t block, uint32_t node, uint32_t size, uint32_t kept) {
    for (uint32_t i = 0; i < size; ++i) {
      const uint8_t want = i < kept ? At<uint8_t>(node + i) : 0;
      ASSERT_EQ(At<uint8_t>(block + i), want) << "byte " << i;
    }
  }
  uint32_t Request() {
    const uint32_t r = core::NewLockedZeroed(sizeof(InterfaceResourceRequest));
    for (auto& w : At<InterfaceResourceRequest>(r).words) w = 0xA5A5A5A5u;
    return r;
  }
  uint32_t Ids(const std::vector<uint32_t>& ids) {
    const uint32_t a = core::NewLocked(uint32_t(4 * ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) At<be<uint32_t>>(a + uint32_t(4 * i)) = ids[i];
    return a;
  }
  std::vector<uint32_t> LoadedElements() {
    std::vector<uint32_t> out;
    for (const HandlerCall& c : HandlerCalls()) {
      if (c.kind == HandlerCall::kLoad) out.push_back(c.a);
    }
    return out;
  }
};

TEST_F(InterfaceResourcesTest, TheLastFourNBytesOfTheCopyAreZeroAndAnOversizedCountIsRefused) {
  struct Case {
    uint32_t size, n, kept;
  };
  const Case cases[] = {
      {100, 3, 88},          // the node's own example
      {100, 0, 100},         // nothing cleared
      {100, 25, 0},          // 4n is the whole node
      {100, 26, 0},          // 4n passes the node: refused
      {100, 0x40000001, 0},  // 4n wraps to 4: refused
      {3, 0, 0},             // no room for the count word: refused
      {4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, n " << c.n);
    const uint32_t node = Node(c.size, c.n);
    const uint32_t block = InterfaceNodeCopy(node, c.size);
    ASSERT_NE(block, 0u);
    ExpectCopy(block, node, c.size, c.kept);
    core::HeapFreeLocked(block);
    core::HeapFreeLocked(node);
  }
}

TEST_F(InterfaceResourcesTest, TheCopyPathPutsSizeAndBlockIntoTheRequest) {
  tools::DataArchiveWriter w;
  std::vector<uint8_t> payload(84);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x40 + i);
  const uint32_t element = w.Add(0x61, kPageType, {0x11, 0x22, 0x33}, payload);
  const uint32_t empty = w.AddWithoutBlock(0x62, kPageType);
  ASSERT_TRUE(Open(w));

  const uint32_t request = Request();
  const uint32_t block = InterfaceResourceCopy(element, request);
  ASSERT_NE(block, 0u);
  const InterfaceResourceRequest& r = At<InterfaceResourceRequest>(request);
  EXPECT_EQ(r.words[kRequestSizeWord], 100u) << "count word, three table words, 84 payload bytes";
  EXPECT_EQ(r.words[kRequestBlockWord], block);
  EXPECT_EQ(r.words[kRequestSizeWord - 1], 0xA5A5A5A5u) << "only the two words are written";
  EXPECT_EQ(At<uint8_t>(block), 3u) << "the count word is copied";
  EXPECT_EQ(At<uint8_t>(block + 4), 0x11u);
  for (uint32_t i = 16; i < 88; ++i) ASSERT_EQ(At<uint8_t>(block + i), payload[i - 16]) << i;
  for (uint32_t i = 88; i < 100; ++i) ASSERT_EQ(At<uint8_t>(block + i), 0u) << i;

  const uint32_t none = Request();
  EXPECT_EQ(InterfaceResourceCopy(empty, none), 0u);
  EXPECT_EQ(At<InterfaceResourceRequest>(none).words[kRequestSizeWord], 0u);
  EXPECT_EQ(At<InterfaceResourceRequest>(none).words[kRequestBlockWord], 0u);
}

TEST_F(InterfaceResourcesTest, ThePreloadChainAcquiresOneIdPerDeferredCallInOrder) {
  RegisterHandlers();
  tools::DataArchiveWriter w;
  const uint32_t e1 = w.Add(0x71, test::kBlobType, {}, std::vector<uint8_t>{1});
  const uint32_t e2 = w.Add(0x72, test::kBlobType, {}, std::vector<uint8_t>{2});
  const uint32_t e3 = w.Add(0x73, test::kBlobType, {}, std::vector<uint8_t>{3});
  ASSERT_TRUE(Open(w));
  const uint32_t ids = Ids({0x73, 0x71, 0x72});

  InterfaceResourcePreloadStep(ids, 3);
  EXPECT_EQ(reg().request_count, 1u) << "the later ids wait for the deferred call";
  EXPECT_EQ(reg().deferred_in_use, 1u);
  core::RegistryRunPending(registry());
  EXPECT_EQ(LoadedElements(), (std::vector<uint32_t>{e3, e1, e2}));
  EXPECT_EQ(reg().deferred_in_use, 0u) << "the call with count 0 schedules nothing";
  EXPECT_EQ(reg().open_deferred, 0u);

  HandlerCalls().clear();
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

  const uint32_t owner = core::NewLockedZeroed(sizeof(render::ElementOwner));
  *render::g_element_owner = owner;
  At<render::ElementOwner>(owner).page_loading = 1;
  InterfaceResourcePreloadStep(ids, 2);
  EXPECT_EQ(reg().request_count, 0u);
  EXPECT_EQ(reg().deferred_in_use, 0u);
  At<render::ElementOwner>(owner).page_loading = 0;

  // No deferred call left: the first id is still acquired and nothing is written through 0.
  const uint32_t free_calls = reg().deferred_free;
  reg().deferred_free = 0;
  InterfaceResourcePreloadStep(ids, 2);
  core::RegistryRunPending(registry());
  EXPECT_EQ(LoadedElements(), (std::vector<uint32_t>{e1}));
  EXPECT_EQ(reg().open_deferred, 0u);
  reg().deferred_free = free_calls;
  *render::g_element_owner = 0;
}

}  // namespace
}  // namespace tarn::ui
