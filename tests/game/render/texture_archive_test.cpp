// Textures and texture slots loaded from a written archive through the object registry: the
// texture handler's record with its level in its texture, and a slot stream that binds a texture
// of the archive by id.
#include <gtest/gtest.h>

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_gpu.h"
#include "game/render/texture_slot.h"
#include "orvix/console/graphics.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::render {

// A holder of one slot read from its element's block, as a material's reader reads its samplers.
struct TestSlotHolder {
  // The count sits first and pad fills the next two bytes, which puts the slot at offset 4 if its
  // alignment is four or less. Code below uses offsetof, not the number, to find it.
  orvix::be<uint16_t> refs;
  uint8_t pad[2];
  TextureSlot slot;
};
// The registry calls this with a directory index, and the returned guest address becomes the
// loaded object. It returns 0 when the element has no block or the heap has no room, and in both
// cases nothing has been bound.
uint32_t TestSlotHolderLoad(uint32_t index) {
  {
    // The inner scope ends the guest frame before the holder is allocated and read. The length is
    // an output the fetch asks for; only the fetch's own result is tested.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(*core::g_object_directory, index, length.address()) == 0) return 0;
  }
  const uint32_t holder = core::NewLockedZeroed(sizeof(TestSlotHolder));
  // The slot is filled in place inside the zeroed holder. Whatever the slot stream does not set
  // therefore stays zero, and the holder needs no second copy.
  if (holder != 0) TextureSlotLoad(holder + uint32_t(offsetof(TestSlotHolder, slot)));
  return holder;
}
// Gives the loader a guest address, which TARN_GUEST_ADDRESS needs when SetUp registers it as a
// handler.
TARN_GUEST_FUNCTION(TestSlotHolderLoad);

namespace {

// The same number must be used for the handler and for the archive entry, as the registry picks
// the loader by the entry's type.
constexpr uint16_t kTestSlotHolderType = 0x7E70;
constexpr uint32_t kTextureId = 0xA10, kSlotId = 0xA20, kMissingId = 0xA99;
constexpr uint8_t kLinearId = 34;  // 16_16_16_16, linear: eight bytes a texel

class TextureArchiveTest : public tarn::test::DataArchiveTest {
 protected:
  // The base fixture comes first because registry() belongs to it. Both handlers are registered
  // before a test opens its archive, so each entry type has its loader by the time an id is asked
  // for.
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(
        core::ResourceHandlerRegister(handlers, kTextureResourceType, TARN_GUEST_ADDRESS(TextureLoadFromStream)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestSlotHolderType, TARN_GUEST_ADDRESS(TestSlotHolderLoad)));
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  // Acquires the object with one added reference and gives its guest address, or 0 when the
  // request is refused. The slot is read only after RegistryRunPending, since the acquire may
  // merely queue the load and fill the slot later.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  static constexpr uint32_t kRowBytes = 8 * 8;
  // 8 x 8 texels of eight bytes, each byte its own value.
  static std::vector<uint8_t> Texels() {
    std::vector<uint8_t> t(8 * kRowBytes);
    // The byte at i is 7i + 1 modulo 256. Row 0 starts with 1 and row 1, at i = 64, with 449 - 256
    // = 193, so a row written one place off does not compare equal.
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(i * 7 + 1);
    return t;
  }
};

TEST_F(TextureArchiveTest, ATextureEntryLoadsByIdWithItsTexels) {
  tools::DataArchiveWriter w;
  Add(w, kTextureId, kTextureResourceType,
      tools::WriteTextureEntry({.width = 8, .height = 8, .level_count = 1, .format = kLinearId, .data = Texels()}));
  ASSERT_TRUE(Open(w));
  const uint32_t texture = Load(kTextureId);
  ASSERT_NE(texture, 0u);
  const TextureRecord& t = At<TextureRecord>(texture);
  EXPECT_EQ(t.width, 8);
  EXPECT_EQ(t.height, 8);
  EXPECT_EQ(t.level_count, 1);
  EXPECT_EQ(t.format, kLinearId);
  ASSERT_NE(t.texture, 0u);

  bridge::GuestStackFrame frame;
  auto data = frame.Local<orvix::be<uint32_t>>();
  auto pitch = frame.Local<orvix::be<uint16_t>>();
  ASSERT_NE(TextureLockLevel(texture, data.address(), pitch.address(), 0), 0u);
  const std::vector<uint8_t> texels = Texels();
  for (uint32_t y = 0; y < 8; ++y) {
    // Each row is found by the locked pitch, which may be larger than the 64 packed bytes, and
    // only those 64 are compared. The format is linear, so no untiling is needed.
    const uint8_t* row = &At<uint8_t>(uint32_t(*data) + y * uint32_t(*pitch));
    EXPECT_EQ(std::memcmp(row, texels.data() + y * kRowBytes, kRowBytes), 0)
        << "row " << y;
  }
  orvix::console::GpuTextureUnlockRect(t.texture, 0);
  EXPECT_EQ(Load(kMissingId), 0u) << "no entry, no texture";
}

// The slot's entry names the texture's id as its fallback, so loading the holder alone must also
// bring in the texture.
TEST_F(TextureArchiveTest, ASlotStreamBindsTheArchivesTextureById) {
  tools::DataArchiveWriter w;
  Add(w, kTextureId, kTextureResourceType,
      tools::WriteTextureEntry({.width = 8, .height = 8, .level_count = 1, .format = kLinearId, .data = Texels()}));
  Add(w, kSlotId, kTestSlotHolderType, tools::WriteTextureSlot({.fallback_id = kTextureId, .extra = 9}));
  ASSERT_TRUE(Open(w));
  const uint32_t holder = Load(kSlotId);
  ASSERT_NE(holder, 0u);
  core::RegistryRunPending(registry());  // the slot's texture, asked for while the slot was read
  const TextureSlot& s = At<TestSlotHolder>(holder).slot;
  // The second request for the id must lead to the object the slot already holds, so comparing
  // guest addresses shows that they share one texture.
  const uint32_t texture = Load(kTextureId);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(s.resolved, texture) << "bound by the archive's id";
  EXPECT_EQ(s.resolved_held, 1);
  EXPECT_EQ(s.reset_byte, 9);
  EXPECT_EQ(At<TextureRecord>(texture).width, 8);
}

}  // namespace
}  // namespace tarn::render
