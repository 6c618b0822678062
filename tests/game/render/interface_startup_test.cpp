// The interface start-up and shutdown and the render side's collector roots inside real
// collections: the owner's code table, the lists cleared and freed, the root tables by mode word,
// the root object's fields and the material resources' rule of kinds.
#include "game/render/interface_startup.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/render/frame_step_records.h"
#include "game/render/mesh_set.h"
#include "game/render/resources/material_resource.h"
#include "game/render/resources/texture.h"
#include "game/core/resource_registry.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_image.h"
#include "game/ui/interface_lists.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/registration/guest_function.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Word = orvix::be<uint32_t>;

// The fixture supplies zeroed heap blocks, a check of a block's mark bit and a collection that
// runs inside the test. The tests put block addresses into global root words or heap records, let
// the code under test visit them, and compare the rewritten addresses with the old ones. A lower
// address shows that a reference was relocated. The mark bit shows separately whether its block
// was also marked.
class InterfaceStartupTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
  }
  // The root words are globals that outlive a test, so they are zeroed before the base teardown.
  // An address left here would be visited as a root by a later test's collection.
  void TearDown() override {
    *g_render_root_object = 0;
    *g_render_roots_a = RenderRootsA{};
    *g_render_roots_b = RenderRootsB{};
    *g_render_roots_c = RenderRootsC{};
    *g_render_mode_word = 0;
    *g_element_owner = 0;
    CollectorTest::TearDown();
  }
  // Returns the payload address. EXPECT does not stop the test, so a failed allocation still hands
  // 0 to the caller. The zero fill matters because fields a test leaves unset must read as null.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // Steps from the payload address back to the block header and reads the bit there. During a
  // collection it must be given the rewritten address, not the one held before.
  static bool Marked(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).header.get().marked(); }
  // Runs a collection whose roots are roots(); then, still inside it, check().
  void Collect(uint32_t hole, std::function<void()> roots, std::function<void()> check) {
    // The hole was allocated before the blocks under test. Freeing it opens a gap below them, and
    // the compaction slides them down into it. Without the gap nothing would move, and the
    // lower-address checks would fail.
    core::HeapFreeLocked(hole);
    // The order inside the callback matters: roots() rewrites the addresses that check() then
    // reads.
    SetRoots([&] {
      roots();
      check();
    });
    core::GcCollect();
  }
};

TEST_F(InterfaceStartupTest, StartUpMakesTheOwnerWithItsCodeTableAndClearsTheLists) {
  // These counts have no entries behind them. They are nonzero so that the zeros checked later can
  // only come from the start-up.
  g_interface_record_list->count = 3;
  ui::g_keyed_object_table->count = 2;
  // The start-up registers its load handlers in this registry, so it has to be in place before the
  // call.
  const uint32_t registry = Zeroed(sizeof(core::ResourceRegistry));
  *core::g_resource_registry = registry;
  InterfaceOwnerStartup();
  const uint32_t owner = *g_element_owner;
  ASSERT_NE(owner, 0u);
  const ElementOwner& o = At<ElementOwner>(owner);
  // The position is part of the contract: entries 6 and 7 stay zero, and the last two are 56 then
  // 55, not in rising order.
  const uint32_t expected[kElementOwnerCodeWords] = {38, 40, 37, 39, 51, 52, 0, 0, 47, 48, 49, 50, 53, 54, 56, 55};
  for (uint32_t i = 0; i < kElementOwnerCodeWords; ++i) EXPECT_EQ(o.code_table[i], expected[i]) << i;
  EXPECT_EQ(g_interface_record_list->count, 0);
  EXPECT_EQ(ui::g_keyed_object_table->count, 0u);
  EXPECT_EQ(o.screen_width, 640);
  EXPECT_EQ(o.shake_amplitude, 2u) << "the owner is constructed";
  // The registry holds guest addresses, so each handler found by type is compared with the guest
  // address of its function.
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry, ui::kInterfacePageTypeA), TARN_GUEST_ADDRESS(InterfacePageResourceHandler));
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry, ui::kInterfaceImageType),
            TARN_GUEST_ADDRESS(InterfaceImageResourceHandler));
  *core::g_resource_registry = 0u;
  for (const auto& b : ui::g_interface_draw_state->buffers) EXPECT_NE(b, 0u) << "the interface buffers made";
  // The test deletes the owner itself, because TearDown only zeroes the word that names it.
  ui::ElementOwnerDelete(owner, 1);
  *g_element_owner = 0;
}

TEST_F(InterfaceStartupTest, ShutdownFreesTheListsAndLeavesEmptyOnesAlone) {
  InterfaceListsFree();
  EXPECT_EQ(g_texture_binding_list->data, 0u) << "empty lists: nothing freed, nothing changed";
  // The zero fill makes the counted entries null, so the call below has only the list blocks
  // themselves to free.
  const uint32_t bindings = Zeroed(16), refs = Zeroed(16);
  *g_texture_binding_list = {bindings, 5, 2};
  *ui::g_keyed_object_table = {refs, 5, 2};  // two null entries: skipped
  // Clearing the data word along with the counts leaves a further call with nothing to free, like
  // the first call above.
  InterfaceListsFree();
  EXPECT_EQ(g_texture_binding_list->data, 0u);
  EXPECT_EQ(g_texture_binding_list->count, 0u);
  EXPECT_EQ(ui::g_keyed_object_table->data, 0u);
  EXPECT_EQ(ui::g_keyed_object_table->capacity, 0u);
}

TEST_F(InterfaceStartupTest, TheModeWordSelectsHowManyOfTheSecondTableAreVisited) {
  for (const uint32_t mode : {12u, 13u}) {
    SCOPED_TRACE(mode);
    // It has to come before every other allocation of this pass, so that it lies below them.
    const uint32_t hole = core::NewLocked(0x4000);
    uint32_t b[kRenderRootsB];
    // The local array keeps the old addresses, since the collection overwrites the words in the
    // table.
    for (uint32_t i = 0; i < kRenderRootsB; ++i) g_render_roots_b->words[i] = b[i] = Zeroed(16);
    const uint32_t a = Zeroed(16);
    g_render_roots_a->words[0] = a;
    // A table word need not be a heap address. This one must come through unchanged while its
    // neighbour is relocated.
    g_render_roots_a->words[1] = 0x1FFF;  // a number
    *g_render_mode_word = mode;
    Collect(hole, [] { GcRelocateRenderRoots(); }, [&] {
      EXPECT_LT(uint32_t(g_render_roots_a->words[0]), a);
      EXPECT_TRUE(Marked(g_render_roots_a->words[0]));
      EXPECT_EQ(g_render_roots_a->words[1], 0x1FFFu);
      // The loop stops one short because the last word depends on the mode and is checked on its
      // own.
      for (uint32_t i = 0; i + 1 < kRenderRootsB; ++i) EXPECT_LT(uint32_t(g_render_roots_b->words[i]), b[i]) << i;
      const uint32_t last = g_render_roots_b->words[kRenderRootsB - 1];
      // Both sides are truth values: at mode 12 the word must still equal its old address, and at
      // 13 it must differ.
      EXPECT_EQ(last == b[kRenderRootsB - 1], mode == 12) << "the fourteenth word only above mode 12";
    });
    // A word left behind names where its block was: nothing is freed through the tables.
    *g_render_roots_b = RenderRootsB{};
    *g_render_roots_a = RenderRootsA{};
  }
}

TEST_F(InterfaceStartupTest, TheRootObjectsFieldsMoveAndItsTablesAreVisitedWhole) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t object = Zeroed(sizeof(RenderRootObject));
  const uint32_t definition = Zeroed(16), pointer = Zeroed(16);
  // There is room for two pairs but only one is counted. The table is a heap block too, so both it
  // and the objects its pair names have to move.
  const uint32_t pairs = Zeroed(2 * sizeof(RenderRootPair)), pair_object = Zeroed(16), pair_pointer = Zeroed(16);
  const uint32_t pointers = Zeroed(8), pointed = Zeroed(16);
  const uint32_t word = Zeroed(16), last_b = Zeroed(16), c = Zeroed(16);
  RenderRootObject& o = At<RenderRootObject>(object);
  o.definition = definition;
  o.pointer = pointer;
  o.pairs = {pairs, 2, 1};
  At<RenderRootPair>(pairs).object = pair_object;
  At<RenderRootPair>(pairs).pointer = pair_pointer;
  o.pointers = {pointers, 2, 2};
  At<Word>(pointers) = pointed;
  // A plain number beside a real address, to show that the pointer table tolerates both.
  At<Word>(pointers + 4) = 12;
  o.objects[13] = word;
  *g_render_root_object = object;
  g_render_roots_b->words[kRenderRootsB - 1] = last_b;
  g_render_roots_c->words[52] = c;
  *g_render_mode_word = 12;
  Collect(hole, [] { GcRelocateRenderRoots(); }, [&] {
    // The global itself is rewritten. The old reference o names the place the object has left, so
    // all later reads go through the new address.
    const uint32_t moved = *g_render_root_object;
    ASSERT_LT(moved, object);
    EXPECT_TRUE(Marked(moved));
    const RenderRootObject& m = At<RenderRootObject>(moved);
    EXPECT_LT(uint32_t(m.definition), definition);
    EXPECT_TRUE(Marked(m.definition)) << "the definition's second mark";
    EXPECT_LT(uint32_t(m.pointer), pointer);
    EXPECT_FALSE(Marked(m.pointer)) << "a pointer is relocated, not marked";
    // This is an ASSERT because the next line reads the pair through the relocated table address.
    ASSERT_LT(uint32_t(m.pairs.data), pairs);
    const RenderRootPair& p = At<RenderRootPair>(m.pairs.data);
    EXPECT_LT(uint32_t(p.object), pair_object);
    EXPECT_TRUE(Marked(p.object));
    EXPECT_LT(uint32_t(p.pointer), pair_pointer);
    ASSERT_LT(uint32_t(m.pointers.data), pointers);
    EXPECT_LT(uint32_t(At<Word>(m.pointers.data)), pointed);
    EXPECT_EQ(At<Word>(m.pointers.data + 4), 12u);
    EXPECT_LT(uint32_t(m.objects[13]), word);
    EXPECT_TRUE(Marked(m.objects[13]));
    // The mode is 12 here, which leaves this word alone in the test above. It moves now because a
    // root object is set.
    EXPECT_LT(uint32_t(g_render_roots_b->words[kRenderRootsB - 1]), last_b) << "the root object visits all fourteen";
    EXPECT_LT(uint32_t(g_render_roots_c->words[52]), c);
    EXPECT_FALSE(Marked(g_render_roots_c->words[52])) << "the third table is only relocated";
  });
}

// Kind 1 attaches a texture, kinds 2 and 3 a mesh part. In all three the attachment's address must
// be updated, and only the mark differs.
TEST_F(InterfaceStartupTest, MaterialsMarkTheirAttachmentByTheReleasesRuleOfKinds) {
  for (const uint8_t kind : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
    SCOPED_TRACE(int(kind));
    const uint32_t hole = core::NewLocked(0x4000);
    const uint32_t material = Zeroed(sizeof(MaterialResource));
    const uint32_t attached = Zeroed(kind == 1 ? sizeof(TextureRecord) : sizeof(MeshPart));
    At<MaterialResource>(material).layout = kind;
    At<MaterialResource>(material).attachment = attached;
    // AddRoot returns an index into the fixture's root array, through which the material is found
    // again once it has moved.
    const size_t root = AddRoot(material, test::FieldKind::kWord);
    Collect(hole, [&] {
      // The root array is visited first, and Root(root) is read only afterwards, so the address
      // held in material before the collection is not reused.
      MarkRootArray();
      GcMarkMaterial(Root(root));
    }, [&] {
      const MaterialResource& m = At<MaterialResource>(Root(root));
      EXPECT_LT(uint32_t(m.attachment), attached);
      EXPECT_EQ(Marked(m.attachment), kind == 1) << "a texture is marked, a mesh part only relocated";
    });
  }
}

}  // namespace
}  // namespace tarn::render
