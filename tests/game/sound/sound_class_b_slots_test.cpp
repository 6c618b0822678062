// Group B's class of the front end's emitters as the engine uses it: the class registered from the
// front end's table over a running group B, and the engine core's evaluation of a sound of one of
// its sources asking the class's slot 3 (the byte query) for indexed values and its slot 6 (0)
// for a parameter block, answering the defaults for sources without a game object.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/small_object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_startup.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::sound {
namespace {

using orvix::be;

class SoundClassBSlotsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    SoundLockStaticInit();
    engine_.Start();
    PathClassTablesStaticInit();
    ASSERT_EQ(PathProcessorInit(), 1u);
    manager_ = Record(sizeof(SoundManager));
    *g_sound_manager = manager_;
    SoundClassBRegister(manager_);
    ASSERT_NE(uint32_t(M().group_b_class), 0u);
    handle_ = int32_t(uint32_t(At<SoundProcClient>(M().group_b_class).handle));
  }
  void TearDown() override {
    PathProcessorShutdown();
    *g_sound_manager = 0;
    engine_.Stop();
    for (const uint32_t r : records_) orvix::console::GuestFree(r);
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    records_.push_back(r);
    return r;
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  // A game object with a sound component whose byte key 1 holds value.
  uint32_t SoundObject(uint32_t value) {
    const uint32_t object = Record(sizeof(objects::GameObject));
    const uint32_t ext = Record(sizeof(objects::ObjectExtension));
    const uint32_t component = Record(sizeof(objects::SoundEmitter));
    At<objects::ObjectExtension>(ext).sound_emitter = component;
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
    o.ext = ext;
    objects::SetByteKeyValue(component, 1, value);
    return object;
  }
  // A source of the class whose context is the game object (or 0).
  uint32_t Source(uint32_t object) {
    const uint32_t s = Record(sizeof(SoundSource));
    At<SoundSource>(s).client = M().group_b_class;
    At<SoundSource>(s).context = object;
    return s;
  }

  test::SoundEngineHarness engine_;
  uint32_t manager_ = 0;
  int32_t handle_ = -1;
  std::vector<uint32_t> records_;
};

TEST_F(SoundClassBSlotsTest, TheEvaluationAsksSlot3ForIndexedValuesAndSlot6GivesNoBlock) {
  const uint32_t action = Record(132);
  At<be<uint32_t>>(action + 60) = 1;       // indexed values wanted
  At<be<uint32_t>>(action + 96) = 1u << 1;  // on the first evaluation: value 1
  const struct {
    const char* what;
    uint32_t object;
    uint32_t indexed;
  } cases[] = {{"the source's object: its byte key value", SoundObject(7), 7},
               {"a source without an object: 0", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t source = Source(c.object);
    const uint32_t instance = Record(sizeof(SoundInstance));
    SoundInstance& in = At<SoundInstance>(instance);
    in.action = action;
    in.key = int32_t(source);
    in.owner = handle_;
    in.type = kSoundInstanceLeaf;
    in.word36 = 0x10000;
    const uint32_t block = Record(sizeof(SoundPlayParams));
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceEvaluate), instance, block);
    EXPECT_EQ(uint32_t(At<SoundPlayParams>(block).switches.values[1]), c.indexed);

    SoundOwnerParamRecords(source, handle_, block);
    EXPECT_EQ(uint32_t(At<SoundPlayParams>(block).flags) & kSoundParamsFromRecords, 0u) << "slot 6 is empty";
  }
}

}  // namespace
}  // namespace tarn::sound
