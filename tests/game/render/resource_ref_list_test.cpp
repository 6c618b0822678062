// Texture reference lists through the resource registry: the elements the registry holds with a
// reference each, the placeholder with its own reference for an id it does not hold, the count
// the block's size gives (wrapped to 8 bits), and blocks too short for the header.
#include "game/render/resources/resource_ref_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/mesh_stream/mesh_resource_writer.h"

namespace tarn::render {
namespace {

// Each test writes an archive, opens it and loads a list by id through the registry. SetUp
// registers ResourceRefListLoad for lists and a plain blob loader for the texture type, and
// installs a zeroed placeholder record in the global. The tests then compare the list's elements
// with the placeholder's address and count references to see which ids were acquired.
class ResourceRefListTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, because the lines below use its registry.
    DataArchiveTest::SetUp();
    RegisterHandlers();
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kResourceRefListType, TARN_GUEST_ADDRESS(ResourceRefListLoad)));
    // Blobs of the textures' kind stand in for textures.
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTextureResourceType, tarn::test::BlobLoadAddress()));
    // Zeroed, so its reference count starts at 0 and whatever a test reads later was taken by the
    // lists.
    placeholder_ = core::NewLockedZeroed(kPlainTextureRecordSize);
    *g_placeholder_texture = placeholder_;
  }
  void TearDown() override {
    *g_placeholder_texture = 0;
    // Called last, so that the global no longer points to the placeholder when the base fixture is
    // taken down.
    DataArchiveTest::TearDown();
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    // The acquire only queues the load; the slot is read after the pending work has run. A list
    // that could not be built gives 0, as does a refused acquire.
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  ResourceRefList& L(uint32_t list) { return At<ResourceRefList>(list); }
  // Does no range check, so i has to be below the list's count.
  uint32_t Element(uint32_t list, uint32_t i) { return At<orvix::be<uint32_t>>(L(list).elements + 4 * i); }
  // Reads the first 16 bits of the record, which is where the blobs and the placeholder both keep
  // their reference count.
  uint16_t Count(uint32_t record) { return At<orvix::be<uint16_t>>(record); }
  uint32_t placeholder_ = 0;
};

TEST_F(ResourceRefListTest, HeldIdsAreAcquiredAndTheRestTakeThePlaceholder) {
  tools::DataArchiveWriter w;
  Add(w, 0x10, kTextureResourceType, tools::MaterialStream().U8(1).U8(2).U8(3));
  Add(w, 0x11, kTextureResourceType, tools::MaterialStream().U8(4));
  Add(w, 0x12, tarn::test::kBlobType, tools::MaterialStream().U8(5));  // no texture
  // Six elements: 0x10 appears twice, 0x777 and 0x778 are not in the archive, and 0x12 is there
  // but under another type.
  Add(w, 0x900, kResourceRefListType, tools::WriteResourceRefList({0x10, 0x777, 0x11, 0x10, 0x778, 0x12}));
  ASSERT_TRUE(Open(w));
  orvix::test::LogCapture log;
  const uint32_t list = Load(0x900);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(L(list).ref_count, 1u) << "the acquirer's reference";
  ASSERT_EQ(L(list).count, 6u);
  // Completes whatever the list's own load left pending before the elements are read.
  core::RegistryRunPending(registry());
  const uint32_t a = Element(list, 0), b = Element(list, 2);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(Element(list, 3), a);
  EXPECT_EQ(Element(list, 1), placeholder_);
  EXPECT_EQ(Element(list, 4), placeholder_);
  EXPECT_EQ(Element(list, 5), placeholder_) << "an id of a record that is no texture";
  // Three elements fall back to the placeholder, yet the message is expected just once.
  EXPECT_EQ(log.Count("not acquired"), 1u);
  // Elements 0 and 3 share this record, which makes 2. Element 2 alone gives 1 below, and elements
  // 1, 4 and 5 give the placeholder 3.
  EXPECT_EQ(Count(a), 2u) << "one reference per element";
  EXPECT_EQ(Count(b), 1u);
  EXPECT_EQ(Count(placeholder_), 3u) << "the placeholder is held like any element";
}

TEST_F(ResourceRefListTest, TheCountIsWhatTheBlockSizeGivesInEightBits) {
  // The count keeps the low 8 bits of the number of ids: 256 leaves 0 and 257 leaves 1, so the ids
  // beyond that are dropped.
  struct Case {
    const char* name;
    uint32_t ids;
    uint8_t count;
  } cases[] = {{"no element", 0, 0}, {"255 elements", 255, 255}, {"256 wraps to none", 256, 0}, {"257 wraps to one", 257, 1}};
  tools::DataArchiveWriter w;
  uint32_t id = 0x1000;
  // The id 0x555 is in no archive entry, so every element that survives the wrap must be the
  // placeholder.
  for (const Case& c : cases) Add(w, id++, kResourceRefListType, tools::WriteResourceRefList(std::vector<uint32_t>(c.ids, 0x555)));
  ASSERT_TRUE(Open(w));
  id = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t list = Load(id++);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(L(list).count, c.count);
    EXPECT_EQ(L(list).elements == 0u, c.count == 0) << "no array for no element";
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(Element(list, i), placeholder_);
  }
}

TEST_F(ResourceRefListTest, ABlockShorterThanItsHeaderGivesNoList) {
  orvix::test::LogCapture log;
  tools::DataArchiveWriter w;
  tools::MaterialStream shorter;
  // One 32-bit word is all the block holds, which is less than the header.
  shorter.U32(0);
  Add(w, 0x901, kResourceRefListType, shorter);
  ASSERT_TRUE(Open(w));
  EXPECT_EQ(Load(0x901), 0u);
  EXPECT_EQ(log.Count("shorter than the list's header"), 1u);
  // The load gives up before it takes any element, so no reference to the placeholder is left
  // behind.
  EXPECT_EQ(Count(placeholder_), 0u);
}

}  // namespace
}  // namespace tarn::render
