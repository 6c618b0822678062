// The element owner, the interface images and the keyed object table in the game heap: what the
// owner's constructor and destructor leave, its handler references and the owner list; the
// images' references, the table's hand-over by key; and the collector steps inside real
// collections that move the owner list, images, keyed table, record list, vertex buffers, streams
// and fonts.
#include "game/ui/element_owner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/interface_startup.h"
#include "game/render/material_set.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_named.h"
#include "game/ui/element_root.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_image.h"
#include "game/ui/interface_streams.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// A handler's deleting destructor: records the object and frees it when asked.
std::vector<uint32_t> g_handlers_deleted;
// It sits in slot 0 of the test's handler table. The object is recorded before it is freed, and
// what is returned is just its address, which may no longer be live.
uint32_t TestHandlerDelete(uint32_t object, uint32_t flags) {
  g_handlers_deleted.push_back(object);
  if ((flags & 1) != 0) orvix::console::GuestFree(object);
  return object;
}
TARN_GUEST_FUNCTION(TestHandlerDelete);

namespace {

using orvix::be;
using render::ElementOwner;

// The tests work on global lists and tables that hold guest addresses. Owners come from the
// runtime's heap and counted records from the game heap, which is the one that compacts, and
// Collect runs a test's checks in the midst of such a compaction.
class InterfaceOwnerImagesTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    // The class tables are filled before any owner or image exists, because the objects point at
    // them and are deleted through them.
    OwnerServiceTablesStaticInit();
    InterfaceImageTablesStaticInit();
    g_handlers_deleted.clear();
  }
  // Several tests end with live entries or with words set by hand. Zeroing the globals before the
  // base tears down keeps the next test from starting with addresses of this one's heap; the
  // objects themselves are not released here.
  void TearDown() override {
    *g_interface_owner_list = core::U32Vector{};
    *g_interface_image_list = core::U32Vector{};
    *g_interface_stream_list = core::U32Vector{};
    *g_interface_font_list = core::U32Vector{};
    *g_keyed_object_table = KeyedObjectTable{};
    *render::g_interface_record_list = core::ShortArray{};
    *g_interface_draw_state = InterfaceDrawState{};
    *core::g_resource_registry = 0u;
    ElementTreeTest::TearDown();
  }
  uint32_t NewOwner() {
    const uint32_t owner = orvix::console::GuestMalloc(sizeof(ElementOwner));
    EXPECT_NE(owner, 0u);
    // The address returned by the constructor is what the tests hold and later pass to
    // ElementOwnerDelete.
    return ElementOwnerCtor(owner);
  }
  ElementOwner& O(uint32_t owner) { return At<ElementOwner>(owner); }
  core::U32Vector& Owners() { return *g_interface_owner_list; }
  uint32_t Entry(const core::U32Vector& l, uint32_t i) { return At<be<uint32_t>>(l.data + 4 * i); }
  // A texture or engine object record counting count references.
  uint32_t Counted(uint32_t size, uint16_t count) {
    // Just the leading 16-bit count is set; that is enough for textures and material sets alike,
    // because both keep their count there.
    const uint32_t r = core::NewLockedZeroed(size);
    At<be<uint16_t>>(r) = count;
    return r;
  }
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }
  InterfaceImage& I(uint32_t image) { return At<InterfaceImage>(image); }
  static bool Marked(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).header.get().marked(); }
  // A collection after the hole in front of everything made since is freed: what follows moves.
  void Collect(uint32_t hole, std::function<void()> roots, std::function<void()> check) {
    // The hole must have been allocated before the blocks under test, or there would be no free
    // space below them to move into.
    core::HeapFreeLocked(hole);
    SetRoots([&] {
      roots();
      // The checks follow the roots in the same callback, so they see pointers already rewritten
      // and marks still set. A failed ASSERT inside them leaves the lambda, not the test.
      check();
    });
    core::GcCollect();
  }
};

TEST_F(InterfaceOwnerImagesTest, TheConstructorLeavesTheOwnersDefaultsAndFillsTheFrameworksSlots) {
  // A count other than 0 is planted so that the constructor is seen to empty the queue.
  render::g_record_list16->count = 5;  // the event queue
  const uint32_t owner = NewOwner();
  const ElementOwner& o = O(owner);
  EXPECT_EQ(o.class_table, g_element_owner_table.address());
  EXPECT_EQ(o.screen_width, 640);
  EXPECT_EQ(o.screen_height, 480);
  EXPECT_EQ(o.shake_amplitude, 2u);
  EXPECT_EQ(float(o.scale[0]), kOwnerDefaultScale);
  EXPECT_EQ(float(o.scale[1]), kOwnerDefaultScale);
  EXPECT_TRUE(o.page_table.data == 0u && o.page_table.count == 0u && o.page_key_counter == 0u);
  EXPECT_TRUE(o.shared_listener == 0u && o.handler_references[0] == 0u && o.handler_references[1] == 0u);
  EXPECT_EQ(render::g_record_list16->count, 0u);
  // An empty owned list is a sentinel linked to itself both ways, not a null pointer, so
  // owned_list must be valid even with a count of 0.
  const render::ElementOwnedNode& sentinel = At<render::ElementOwnedNode>(o.owned_list);
  EXPECT_TRUE(sentinel.next == o.owned_list && sentinel.previous == o.owned_list && o.owned_count == 0u);
  ASSERT_NE(ElementTreeGetRoot(), 0u);
  const ElementRootServices& root = At<ElementRootServices>(ElementTreeGetRoot());
  for (const uint32_t s : {root.target_factory.get(), root.reader_factory.get(), root.action_factory.get(),
                           root.stream_factory.get()}) {
    EXPECT_NE(s, 0u);
  }
  // The expected address is the start of the service tables plus the interface's index times the
  // size of one class table.
  EXPECT_EQ(At<ElementSmallObject>(root.stream_factory).class_table, g_owner_service_tables.address() + kOwnerServiceInterfaceB * uint32_t(sizeof(ElementClassTable)))
      << "the stream factory starts on the second interface base";
  EXPECT_NE(*g_element_object_slot, 0u);
  EXPECT_NE(*g_element_setup_object, 0u);
  EXPECT_NE(ElementGlobalSlotBGet(), 0u);
  // The registry's address is kept in a local because deleting the owner zeroes the global; the
  // check on the entries afterwards needs another way to reach them.
  const uint32_t registry = *g_element_object_registry;
  ASSERT_NE(registry, 0u) << "the system base makes the object registry";
  const uint32_t context = ElementObjectRegistryAt(registry, 0);
  EXPECT_NE(context, 0u);
  ASSERT_EQ(Owners().count, 1);
  EXPECT_EQ(Entry(Owners(), 0), owner);
  ElementOwnerDelete(owner, 1);
  EXPECT_EQ(ElementTreeGetRoot(), 0u);
  EXPECT_EQ(*g_element_object_registry, 0u) << "and its destructor clears the pointer";
  EXPECT_EQ(At<ElementObjectRegistry>(registry).entries[0], 0u) << "the contexts went with it";
  ElementRootDestroy();
  EXPECT_EQ(ElementTreeGetRoot(), 0u) << "a second destroy does nothing";
  EXPECT_TRUE(*g_element_object_slot == 0u && *g_element_setup_object == 0u && ElementGlobalSlotBGet() == 0u);
}

TEST_F(InterfaceOwnerImagesTest, DestroyingOwnersKeepsTheOthersAndFreesAnEmptiedList) {
  const uint32_t a = NewOwner(), b = NewOwner();
  ASSERT_EQ(Owners().count, 2);
  // Removing the first of two owners must close the gap, so b is then found at index 0.
  ElementOwnerDelete(a, 1);
  ASSERT_EQ(Owners().count, 1);
  EXPECT_EQ(Entry(Owners(), 0), b);
  ElementOwnerDelete(b, 1);
  // Removing the last entry resets data, capacity and count together. A stale capacity would make
  // the next append believe it had storage.
  EXPECT_EQ(Owners().data, 0u);
  EXPECT_EQ(Owners().capacity, 0);
  EXPECT_EQ(Owners().count, 0);
  // A new owner starts a new list.
  const uint32_t c = NewOwner();
  // The list grows from nothing to room for one entry, which shows that it did not resume with the
  // earlier capacity of two owners.
  EXPECT_EQ(Owners().capacity, 1);
  ElementOwnerDelete(c, 1);
}

TEST_F(InterfaceOwnerImagesTest, AHandlerOfCountOneIsDestroyedAndOneOfThreeKeepsTwo) {
  const uint32_t owner = NewOwner();
  const uint32_t table = core::NewLockedZeroed(4 * kElementClassSlotCount);
  // Slot 0 is the deleting destructor, the one slot the test fills; the others stay 0.
  At<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(TestHandlerDelete);
  const auto handler = [&](uint32_t count) {
    // The handler comes from GuestMalloc because TestHandlerDelete gives it back with GuestFree.
    // Its first word is the class table and its second the reference count.
    const uint32_t h = orvix::console::GuestMalloc(8);
    At<be<uint32_t>>(h) = table;
    At<be<uint32_t>>(h + 4) = count;
    return h;
  };
  const uint32_t one = handler(1), three = handler(3);
  // The two handlers sit in different fields, one in the shared listener and one in the reference
  // array, so the destructor has to release both places.
  O(owner).shared_listener = one;
  O(owner).handler_references[1] = three;
  ElementOwnerDelete(owner, 1);
  // One reference is dropped from each: 1 becomes 0 and the handler is deleted, 3 becomes 2 and it
  // lives on.
  EXPECT_EQ(g_handlers_deleted, std::vector<uint32_t>{one});
  EXPECT_EQ(At<be<uint32_t>>(three + 4), 2u);
  // The surviving handler still counts two references that no object here holds, so the test frees
  // it itself.
  orvix::console::GuestFree(three);
  core::HeapFreeLocked(table);
}

TEST_F(InterfaceOwnerImagesTest, ImagesHoldOneReferenceEachAndSettingTheSameChangesNothing) {
  const uint32_t image = InterfaceImageCreate();
  ASSERT_NE(image, 0u);
  EXPECT_EQ(I(image).base.class_table, g_interface_image_table.address());
  ASSERT_EQ(g_interface_image_list->count, 1);
  // Both textures start at 2, standing for holders outside the image. When the image lets go the
  // count falls back to 2 and not to 0, so the record can still be read.
  const uint32_t t1 = Counted(sizeof(render::TextureRecord), 2), t2 = Counted(sizeof(render::TextureRecord), 2);
  At<render::TextureRecord>(t1).width = 64;
  At<render::TextureRecord>(t1).height = 32;
  InterfaceImageSetTexture(image, t1);
  EXPECT_EQ(Count(t1), 3u);
  InterfaceImageSetTexture(image, t1);
  EXPECT_EQ(Count(t1), 3u) << "the same texture again";
  const uint32_t size = core::NewLockedZeroed(4);
  // The size is written as two 16-bit words, the width first and the height at offset 2.
  InterfaceImageGetSize(size, image);
  EXPECT_TRUE(At<be<uint16_t>>(size) == 64u && At<be<uint16_t>>(size + 2) == 32u);
  InterfaceImageSetTexture(image, t2);
  // The swap gives back the old texture's reference, 3 to 2, and takes one on the new, 2 to 3.
  EXPECT_TRUE(Count(t1) == 2u && Count(t2) == 3u);
  // Sharing: a replaced image that is the image itself drops nothing.
  InterfaceImageShareTexture(image, 0, image);
  EXPECT_EQ(I(image).texture, t2);
  const uint32_t other = InterfaceImageCreate();
  // Now two images hold the texture, so its count goes from 3 to 4.
  InterfaceImageShareTexture(other, image, 0);
  EXPECT_TRUE(I(other).texture == t2 && Count(t2) == 4u);
  InterfaceImageShareTexture(other, 0, image);  // same texture as the replaced one: dropped
  EXPECT_TRUE(I(other).texture == 0u && Count(t2) == 3u);
  InterfaceImageGetSize(size, other);
  EXPECT_TRUE(At<be<uint16_t>>(size) == 0u && At<be<uint16_t>>(size + 2) == 0u);
  // This image holds no texture any more, so its deletion leaves the count at 3; deleting the
  // other brings it to 2.
  InterfaceImageDelete(other, 1);
  InterfaceImageDelete(image, 1);
  EXPECT_EQ(Count(t2), 2u);
  EXPECT_EQ(g_interface_image_list->data, 0u) << "the last image frees the list";
  const uint32_t again = InterfaceImageCreate();
  EXPECT_EQ(g_interface_image_list->capacity, 1);
  InterfaceImageDelete(again, 1);
}

TEST_F(InterfaceOwnerImagesTest, LoadingAnUnknownIdDropsTheHeldTextureAndLeavesNone) {
  *core::g_resource_registry = core::NewLockedZeroed(sizeof(core::ResourceRegistry));
  const uint32_t image = InterfaceImageCreate();
  const uint32_t t = Counted(sizeof(render::TextureRecord), 2);
  // The count goes from 2 to 3 here, so the 2 expected after the load is the image's own reference
  // coming back.
  InterfaceImageSetTexture(image, t);
  // The block is zeroed, so the single digit written next is already followed by a terminator. The
  // registry is zeroed too and holds no entry for the id.
  const uint32_t text = core::NewLockedZeroed(8);
  At<char>(text) = '7';
  InterfaceImageLoad(image, 0, 0, text);
  EXPECT_EQ(I(image).texture, 0u);
  EXPECT_EQ(Count(t), 2u) << "the reference the image held is given back";
  InterfaceImageDelete(image, 1);
}

TEST_F(InterfaceOwnerImagesTest, TakingAnObjectByKeyMovesTheTablesReference) {
  // Storage has to exist before the entries are written below, because the test fills them in
  // directly and sets the count by hand.
  KeyedObjectTableReserve(4);
  const uint32_t objects[3] = {Counted(sizeof(render::MaterialSet), 1), Counted(sizeof(render::MaterialSet), 1),
                               Counted(sizeof(render::MaterialSet), 1)};
  KeyedObjectTable& t = *g_keyed_object_table;
  for (uint32_t i = 0; i < 3; ++i) {
    // An entry is 8 bytes, the object and then its key, so the three keys are 10, 11 and 12.
    At<KeyedObjectEntry>(t.data + 8 * i) = {objects[i], 10 + i};
  }
  t.count = 3;
  const uint32_t image = InterfaceImageCreate();
  InterfaceImageTakeObject(image, 99);
  EXPECT_EQ(t.count, 3u) << "no such key: nothing changes";
  // Key 10 is at index 0 of three. The entry of key 12 is copied over it and the count drops to 2,
  // so the order becomes 12, 11: positions in the table are not stable across a take.
  InterfaceImageTakeObject(image, 10);
  EXPECT_EQ(I(image).object, objects[0]);
  EXPECT_EQ(Count(objects[0]), 1u) << "the table's reference became the image's";
  ASSERT_EQ(t.count, 2u);
  EXPECT_EQ(At<KeyedObjectEntry>(t.data).object, objects[2]) << "the last entry takes the place";
  EXPECT_EQ(At<KeyedObjectEntry>(t.data).key, 12u);
  // Reserving less than the table holds cuts it: two entries go in, and with a capacity of 1 one
  // is left.
  KeyedObjectTableReserve(1);
  EXPECT_TRUE(t.capacity == 1u && t.count == 1u);
  // The pointer is cleared first so that deleting the image does not drop the last reference of
  // objects[0].
  I(image).object = 0;
  InterfaceImageDelete(image, 1);
}

TEST_F(InterfaceOwnerImagesTest, ACollectionMovesTheOwnerListImagesKeyedTableRecordsAndBuffers) {
  // The hole is taken first, so that the game heap blocks made below lie above it.
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t owner = NewOwner();
  const uint32_t page_table = core::NewLockedZeroed(16);
  O(owner).page_table.data = page_table;
  const uint32_t image = InterfaceImageCreate();
  const uint32_t texture = Counted(sizeof(render::TextureRecord), 1), object = Counted(sizeof(render::MaterialSet), 1);
  // Texture and object are stored straight into the image without raising a count, so the single
  // reference set by Counted stands for the image's.
  I(image).texture = texture;
  I(image).object = object;
  KeyedObjectTableReserve(2);
  const uint32_t keyed = Counted(sizeof(render::MaterialSet), 1);
  At<KeyedObjectEntry>(g_keyed_object_table->data) = {keyed, 1};
  g_keyed_object_table->count = 1;
  const uint32_t records = core::NewLockedZeroed(2 * sizeof(InterfaceRecord264));
  const uint32_t block = core::NewLockedZeroed(16);
  // The second record holds a real block address and the first a small number, so the visit must
  // tell the two apart and leave the number as it is.
  At<InterfaceRecord264>(records + sizeof(InterfaceRecord264)).block = block;
  At<InterfaceRecord264>(records).block = 0x1FFF;  // a number
  *render::g_interface_record_list = {records, 2, 2};
  uint32_t buffers[3];
  for (uint32_t i = 0; i < 3; ++i) g_interface_draw_state->buffers[i] = buffers[i] = core::NewLockedZeroed(16);
  // The current buffer repeats one of the three addresses. It must end at the new address of
  // buffer 1, or drawing would go on through a block that has moved.
  g_interface_draw_state->current_buffer = buffers[1];
  // The old addresses are noted after the last allocation, since making an owner or an image or
  // reserving entries can replace a list's storage.
  const uint32_t owners = Owners().data, images = g_interface_image_list->data, table = g_keyed_object_table->data;
  Collect(hole, [] { render::GcRelocateInterfaceRoots(); }, [&] {
    EXPECT_LT(uint32_t(Owners().data), owners);
    const uint32_t moved_owner = Entry(Owners(), 0);
    EXPECT_EQ(moved_owner, owner) << "owners live in the runtime's heap, which does not move";
    EXPECT_LT(uint32_t(O(moved_owner).page_table.data), page_table);
    EXPECT_LT(uint32_t(g_interface_image_list->data), images);
    const uint32_t moved_image = Entry(*g_interface_image_list, 0);
    EXPECT_EQ(moved_image, image);
    EXPECT_LT(uint32_t(I(moved_image).texture), texture);
    EXPECT_TRUE(Marked(I(moved_image).texture));
    EXPECT_LT(uint32_t(I(moved_image).object), object);
    EXPECT_TRUE(Marked(I(moved_image).object));
    EXPECT_LT(uint32_t(g_keyed_object_table->data), table);
    const KeyedObjectEntry& e = At<KeyedObjectEntry>(g_keyed_object_table->data);
    EXPECT_LT(uint32_t(e.object), keyed);
    EXPECT_TRUE(Marked(e.object));
    const uint32_t moved_records = render::g_interface_record_list->data;
    EXPECT_LT(moved_records, records);
    EXPECT_EQ(At<InterfaceRecord264>(moved_records).block, 0x1FFFu);
    // The block is reached through the moved record, so this shows that the storage was carried
    // over and the pointer inside it rewritten.
    const uint32_t moved_block = At<InterfaceRecord264>(moved_records + sizeof(InterfaceRecord264)).block;
    EXPECT_LT(moved_block, block);
    EXPECT_TRUE(Marked(moved_block));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_LT(uint32_t(g_interface_draw_state->buffers[i]), buffers[i]) << i;
    EXPECT_EQ(g_interface_draw_state->current_buffer, g_interface_draw_state->buffers[1]) << "the current follows";
  });
}

TEST_F(InterfaceOwnerImagesTest, ACollectionThroughTheInterfaceRootsMovesTheStreamsAndFonts) {
  // The fixture does not set up the stream and font tables, so this test does so before creating
  // either.
  InterfaceStreamStaticInit();
  InterfaceFontStaticInit();
  const uint32_t hole = core::NewLocked(0x4000);
  // Streams and fonts live in the runtime's heap; their lists, a stream's copy and a font's pages
  // in the game heap, which moves.
  const uint32_t stream = InterfaceStreamCreate();
  ASSERT_NE(stream, 0u);
  const uint32_t data = core::NewLockedZeroed(32);
  // The bytes run from 0x60 to 0x7F, so a copy that was moved short or to the wrong place shows at
  // the first wrong index.
  for (uint32_t i = 0; i < 32; ++i) At<uint8_t>(data + i) = uint8_t(0x60 + i);
  At<InterfaceStream>(stream).data = data;
  At<InterfaceStream>(stream).size = 32u;
  const uint32_t font = InterfaceFontCreate();
  ASSERT_NE(font, 0u);
  // This page array comes from the runtime's heap and stays put, so the checks can read it at its
  // old address; just the words in it change.
  const uint32_t pages = orvix::console::GuestOperatorNew(8);
  const uint32_t page0 = Counted(sizeof(render::TextureRecord), 1), page1 = Counted(sizeof(render::TextureRecord), 1);
  At<be<uint32_t>>(pages) = page0;
  At<be<uint32_t>>(pages + 4) = page1;
  At<InterfaceFont>(font).page_textures = pages;
  At<InterfaceFont>(font).font.page_count = 2;
  const uint32_t streams = g_interface_stream_list->data, fonts = g_interface_font_list->data;
  Collect(hole, [] { render::GcRelocateInterfaceRoots(); }, [&] {
    EXPECT_LT(uint32_t(g_interface_stream_list->data), streams);
    ASSERT_EQ(Entry(*g_interface_stream_list, 0), stream);
    // The stream itself does not move, but its data does, so the pointer is read again from the
    // stream.
    const uint32_t moved_data = At<InterfaceStream>(stream).data;
    EXPECT_LT(moved_data, data);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(At<uint8_t>(moved_data + i), uint8_t(0x60 + i)) << i;
    EXPECT_LT(uint32_t(g_interface_font_list->data), fonts);
    ASSERT_EQ(Entry(*g_interface_font_list, 0), font);
    for (uint32_t p = 0; p < 2; ++p) {
      const uint32_t page = At<be<uint32_t>>(pages + 4 * p);
      EXPECT_LT(page, p == 0 ? page0 : page1) << p;
      EXPECT_TRUE(Marked(page)) << p;
      EXPECT_EQ(Count(page), 1u) << "the page's record moved whole";
    }
  });
  // The test owns the page array and frees it here. The font's pointer is cleared first so that
  // deleting the font does not reach it again.
  At<InterfaceFont>(font).page_textures = 0u;
  orvix::console::GuestOperatorDelete(pages);
  // The data pointer is cleared so that deleting the stream does not release the block, whose
  // address in data is out of date since the collection.
  At<InterfaceStream>(stream).data = 0u;
  InterfaceFontDelete(font, 1);
  InterfaceStreamDelete(stream, 1);
}

TEST_F(InterfaceOwnerImagesTest, AStringCopyHoldsItsTerminator) {
  for (const char* text : {"", "interface"}) {
    SCOPED_TRACE(text);
    const uint32_t n = uint32_t(std::strlen(text));
    // One byte is added for the terminator, which the zeroed block supplies; the loop below copies
    // just the characters.
    const uint32_t source = core::NewLockedZeroed(n + 1);
    for (uint32_t i = 0; i < n; ++i) At<char>(source + i) = text[i];
    const uint32_t copy = core::HeapStringDup(source);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, source);
    // The bound is inclusive so that the terminator is compared too: for "interface" n is 9 and
    // ten bytes are checked.
    for (uint32_t i = 0; i <= n; ++i) EXPECT_EQ(At<char>(copy + i), text[i]) << i;
    core::HeapFreeLocked(copy);
    core::HeapFreeLocked(source);
  }
}

}  // namespace
}  // namespace tarn::ui
