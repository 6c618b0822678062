// Interface documents over an archive's object registry: the table looked up by key (never by id),
// vectors never allocated, the image sizes a synchronous load refreshes and a nested one leaves to
// the publishing, which enters every document with an id in the registry.
#include <gtest/gtest.h>

#include <vector>

#include "game/app/frame_job_hooks.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_root.h"
#include "game/ui/interface_image.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {

namespace {
// What both test loaders return as the loaded document. A test sets it before each load, and 0
// plays a load that failed.
uint32_t g_next_document = 0;
}  // namespace

uint32_t TestDocumentLoader(uint32_t, uint32_t, uint32_t) { return g_next_document; }
TARN_GUEST_FUNCTION(TestDocumentLoader);

namespace {
// The arguments of the latest TestOwnerClassLoad call, kept so that a test can check what the
// owner passes to its class's loader.
std::vector<uint32_t> g_class_load_arguments;
}  // namespace

// A class's own document loader in place of the framework's.
uint32_t TestOwnerClassLoad(uint32_t owner, uint32_t base_text, uint32_t name_text) {
  g_class_load_arguments = {owner, base_text, name_text};
  return g_next_document;
}
TARN_GUEST_FUNCTION(TestOwnerClassLoad);

namespace {

using orvix::be;

// Documents are built by hand in guest memory and handed to the owner through a replaced loader
// slot, so most tests here exercise the owner's bookkeeping without parsing a real page.
class InterfaceDocumentsTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    InterfacePageTextsStaticInit();
  }
  // The tree's construction fills the owner's class: the test loader goes in after it.
  static void UseTestLoader() {
    // The class table is global and the change would outlast the test, which is why TearDown puts
    // the framework's loader back.
    g_element_owner_table->slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(TestDocumentLoader);
  }
  void TearDown() override {
    g_element_owner_table->slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(ElementDocumentLoad);
    DataArchiveTest::TearDown();
  }
  uint32_t Block(uint32_t size) {
    const uint32_t b = core::NewLockedZeroed(size);
    // A fatal assertion cannot be used in a function that returns a value. A failed allocation is
    // therefore reported here, but 0 still goes back to the caller.
    EXPECT_NE(b, 0u);
    return b;
  }
  // A texture record of the size.
  uint32_t Texture(uint16_t width, uint16_t height) {
    const uint32_t t = Block(sizeof(render::TextureRecord));
    At<render::TextureRecord>(t).width = width;
    At<render::TextureRecord>(t).height = height;
    return t;
  }
  // Gives the document images showing the textures (0: an image without one), all sized 1 x 1.
  std::vector<uint32_t> AddImages(uint32_t root, const std::vector<uint32_t>& textures) {
    // The 1 x 1 size matches none of the textures these tests use, so a size that was refreshed
    // can be told from one that was not.
    std::vector<uint32_t> images;
    const uint32_t storage = Block(uint32_t(4 * textures.size()));
    for (size_t i = 0; i < textures.size(); ++i) {
      const uint32_t image = Block(sizeof(InterfaceImage));
      At<InterfaceImage>(image).texture = textures[i];
      At<InterfaceImage>(image).base.width = uint16_t(1);
      At<InterfaceImage>(image).base.height = uint16_t(1);
      At<be<uint32_t>>(storage + uint32_t(4 * i)) = image;
      images.push_back(image);
    }
    ElementPtrVector& v = At<ElementDocument>(root).pages;
    // The vector is begin, end and end of storage over 4-byte guest pointers. It is built exactly
    // full: two textures put both ends at storage + 8.
    v = {storage, storage + uint32_t(4 * textures.size()), storage + uint32_t(4 * textures.size())};
    return images;
  }
  // The block is zeroed and the terminator is not copied, so the text may have at most 31
  // characters to stay terminated.
  uint32_t Name(const char* text) {
    const uint32_t t = Block(32);
    for (uint32_t i = 0; text[i] != '\0'; ++i) At<uint8_t>(t + i) = uint8_t(text[i]);
    return t;
  }
  std::pair<uint16_t, uint16_t> SizeOf(uint32_t image) {
    return {At<InterfaceImage>(image).base.width, At<InterfaceImage>(image).base.height};
  }
};

TEST_F(InterfaceDocumentsTest, KeysAreLookedUpByTheirKeyWordAndNeverByTheId) {
  test::ElementTree tree;
  UseTestLoader();
  const uint32_t by_id = tree.NewPageRoot(), by_key = tree.NewPageRoot();
  // The two numbers are crossed on purpose: key 0 carries id 5 and key 5 carries id 9. A lookup
  // that compared ids would answer by_id for 5, where by_key is expected.
  for (uint32_t k = 0; k < 5; ++k) tree.AddPage(k == 0 ? 5 : 100 + k);  // key 0 carries id 5
  At<ElementPageEntry>(tree.Owner().page_table.data).root = by_id;
  tree.AddPage(by_key, 9);  // key 5
  EXPECT_EQ(FindEntryByByteKey(tree.owner(), 5), by_key);
  EXPECT_EQ(FindEntryByByteKey(tree.owner(), 0), by_id);
  // Keys 0 to 5 are taken, so 6 is the first one past the table.
  EXPECT_EQ(FindEntryByByteKey(tree.owner(), 6), 0u);

  const uint32_t never = Block(sizeof(ElementPtrVector));
  // Taking end minus begin alone would give 0x40 / 4 = 16 entries. The null begin has to decide
  // first.
  At<ElementPtrVector>(never) = {0u, 0x40u, 0x40u};
  EXPECT_EQ(PtrVectorSize(never), 0u) << "a vector never allocated counts nothing, whatever its end";
}

TEST_F(InterfaceDocumentsTest, ASynchronousLoadRefreshesImageSizesAndANestedOneWaitsForThePublishing) {
  test::ElementTree tree;
  UseTestLoader();
  const uint32_t sync = tree.NewPageRoot(), nested = tree.NewPageRoot();
  const std::vector<uint32_t> sync_images = AddImages(sync, {Texture(64, 32), 0});
  const std::vector<uint32_t> nested_images = AddImages(nested, {Texture(16, 8)});

  g_next_document = sync;
  // The last argument tells the two loads apart: 0 for a synchronous one, 1 for a nested one. On
  // success the call returns the key the document got, here the first, 0.
  EXPECT_EQ(OwnerLoadDocument(tree.owner(), 0, Name("page001"), 0), 0);
  EXPECT_EQ(SizeOf(sync_images[0]), std::make_pair(uint16_t(64), uint16_t(32)));
  EXPECT_EQ(SizeOf(sync_images[1]), std::make_pair(uint16_t(1), uint16_t(1))) << "no texture, no change";

  g_next_document = 0;
  EXPECT_EQ(OwnerLoadDocument(tree.owner(), 0, Name("page002"), 0), -1);
  g_next_document = nested;
  // Key 1 follows directly on the first load's key 0, which shows that the failure in between left
  // the table alone.
  EXPECT_EQ(OwnerLoadDocument(tree.owner(), 0, Name("page003"), 1), 1)
      << "the failed load took no key";
  // The nested document is already in the table but still has its 1 x 1 image. Only the publishing
  // below copies the texture's 16 x 8 into it.
  EXPECT_EQ(SizeOf(nested_images[0]), std::make_pair(uint16_t(1), uint16_t(1)));
  OwnerPublishDocuments(tree.owner());
  EXPECT_EQ(SizeOf(nested_images[0]), std::make_pair(uint16_t(16), uint16_t(8)));
}

TEST_F(InterfaceDocumentsTest, PublishingEntersDocumentsWithAnIdAndReleasesWhatTheEntryHeld) {
  tools::DataArchiveWriter w;
  const uint32_t held = w.Add(3, test::kBlobType, {}, std::vector<uint8_t>{1});
  const uint32_t empty = w.Add(4, test::kBlobType, {}, std::vector<uint8_t>{2});
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  UseTestLoader();
  const uint32_t old_object = Block(16);
  // Entry 3 starts with an object and entry 4 without one, so the publishing has to go through
  // both the replacing and the plain entering.
  core::RegistryEntrySetObject(dir(), held, old_object);

  const uint32_t d3 = tree.NewPageRoot(), d4 = tree.NewPageRoot(), none = tree.NewPageRoot(),
                 unknown = tree.NewPageRoot();
  const std::vector<uint32_t> images = AddImages(none, {Texture(8, 8)});
  const std::vector<uint32_t> unknown_images = AddImages(unknown, {Texture(4, 2)});
  // Four cases side by side: ids 3 and 4 are in the archive, 77 is not, and one document has no
  // id. The first two are entered, the third is only refreshed and the last is skipped.
  tree.AddPage(d3, 3);
  tree.AddPage(d4, 4);
  const uint32_t none_key = tree.AddPage(none, uint32_t(kNoPageNumber));
  tree.AddPage(unknown, 77);

  OwnerPublishDocuments(tree.owner());
  EXPECT_EQ(entry(held).object, d3) << "the old object was released and the document entered";
  // The reverse lookup must forget the old object as well as find the new one, so that an object
  // no longer held does not lead back to the entry.
  EXPECT_EQ(core::DirectoryFindObject(dir(), old_object), -1);
  EXPECT_EQ(core::DirectoryFindObject(dir(), d3), int32_t(held));
  EXPECT_EQ(entry(empty).object, d4);
  EXPECT_EQ(core::DirectoryFindObject(dir(), none), -1) << "no id: never published";
  EXPECT_EQ(SizeOf(images[0]), std::make_pair(uint16_t(1), uint16_t(1))) << "and not refreshed";
  EXPECT_EQ(FindEntryByByteKey(tree.owner(), uint8_t(none_key)), none) << "but still addressable";
  EXPECT_EQ(SizeOf(unknown_images[0]), std::make_pair(uint16_t(4), uint16_t(2)))
      << "an id the registry does not know is refreshed all the same";
}

TEST_F(InterfaceDocumentsTest, ALoadGoesThroughTheOwnersClassOperationOne) {
  test::ElementTree tree;
  UseTestLoader();
  ElementOwner& o = tree.Owner();
  const uint32_t name = Name("page006");
  // The framework's loader goes back in for the first half of the test. The -1 below then comes
  // from the empty root slot and not from whatever the test loader would return.
  g_element_owner_table->slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(ElementDocumentLoad);
  OwnerServiceTablesStaticInit();
  *g_element_root_slot = 0u;
  ASSERT_EQ(ElementSlotTarget(tree.owner(), kOwnerSlotDocumentLoad), TARN_GUEST_ADDRESS(ElementDocumentLoad))
      << "the owner's class holds the framework's loader";
  EXPECT_EQ(OwnerLoadDocument(tree.owner(), 0, name, 0), -1) << "no root services: no reader, no document";
  EXPECT_EQ(uint32_t(o.page_table.count), 0u);

  // A separate table set on this one owner leaves the shared class table as it was. Only the
  // document load slot is filled, the rest stay zero.
  const uint32_t table = Block(sizeof(ElementClassTable));
  At<ElementClassTable>(table).slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(TestOwnerClassLoad);
  o.class_table = table;
  g_next_document = tree.NewPageRoot();
  // The failed load before took no key, so this first success gets key 0.
  EXPECT_EQ(OwnerLoadDocument(tree.owner(), 0, name, 0), 0) << "a class of its own loads its own way";
  // The loader receives the path format and the name as separate guest texts. The name is the
  // caller's own pointer, so the owner has not joined the two beforehand.
  EXPECT_EQ(g_class_load_arguments, (std::vector<uint32_t>{tree.owner(), PagePathFormat(), name}));

  // With an empty slot the load must fail without a call through address 0: it logs once, returns
  // -1 and leaves page_loading at 0, so the owner is not stuck in a load.
  At<ElementClassTable>(table).slots[kOwnerSlotDocumentLoad] = 0u;
  orvix::test::LogCapture log;
  EXPECT_EQ(OwnerLoadDocument(tree.owner(), 0, name, 0), -1);
  EXPECT_EQ(log.Count("no document loader"), 1u);
  EXPECT_EQ(o.page_loading, 0);
}

TEST_F(InterfaceDocumentsTest, TheWorldActivationsHookPublishesTheCurrentOwnersDocuments) {
  // The hook table must already hold the real function without this test installing it. The calls
  // below then go through the pointer.
  ASSERT_EQ(app::g_frame_job_hooks.owner_publish_documents, &OwnerPublishDocuments);
  test::ElementTree tree;
  UseTestLoader();
  const uint32_t nested = tree.NewPageRoot();
  const std::vector<uint32_t> images = AddImages(nested, {Texture(16, 8)});
  g_next_document = nested;
  ASSERT_EQ(OwnerLoadDocument(tree.owner(), 0, Name("page005"), 1), 0);
  ASSERT_EQ(SizeOf(images[0]), std::make_pair(uint16_t(1), uint16_t(1)));
  app::g_frame_job_hooks.owner_publish_documents(*render::g_element_owner);
  EXPECT_EQ(SizeOf(images[0]), std::make_pair(uint16_t(16), uint16_t(8)));
  // Passing 0 must simply return, since the hook can be called while no owner exists.
  app::g_frame_job_hooks.owner_publish_documents(0);  // no owner: nothing to publish
}

}  // namespace
}  // namespace tarn::ui
