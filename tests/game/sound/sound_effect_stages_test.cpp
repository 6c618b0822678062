// The voice's insert effects on real guest records: effect stages made by their creator into
// slots and driven through their class-table slots, and effect chains built from a voice's
// settings record (a chain description and a table of items with their ordered parameter maps).
// Two test effect types are registered in the engine's registry (a gain and one that asks for its
// samples grouped per channel), each recording what it was handed; the game's two filter effect
// types run through the same stage.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/sound_filter_effects.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_effect_chain_build.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_source.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_effect_stage.h"
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// A test effect instance: what it was handed, and how it answers.
struct TestEffect {
  // First word of the instance: the guest address of the slot table ClassTable builds. It is set
  // per effect type, which is why one struct can serve both test effects.
  be<uint32_t> class_table;
  be<float> gain;            // the gain effect's factor
  be<uint32_t> layout;       // what Prepare writes
  be<uint32_t> refuse_id;    // SetParameter refuses this id (0xFF: none)
  be<uint32_t> prepares;
  be<uint32_t> processes;
  be<uint32_t> sets;
  be<uint32_t> last_id;
  be<uint32_t> last_kind;
  be<uint32_t> last_value;
  be<uint32_t> ids_seen;     // each set's id as a nibble, the first lowest
  // A copy of the descriptor, not its address, so a test can still read it once the pull that
  // built the descriptor has returned.
  SoundEffectBuffer seen;
  be<float> first_samples[4];  // the first samples as ProcessBuffer found them
};

// Kept on the host side because TestEffectRelease frees the instance itself; a release recorded
// inside the effect would be gone with it.
struct TestEffectLog {
  std::vector<uint32_t> created;   // params
  std::vector<uint32_t> released;  // instances
};
TestEffectLog& Log() {
  static TestEffectLog log;
  return log;
}

// Guest addresses of the two slot tables. They lie in blocks that TearDown frees, so SetUp fills
// them again for each test, and the creators read them only at the moment an instance is made.
uint32_t g_gain_class = 0;
uint32_t g_planar_class = 0;
// Makes a creator report success while writing 0 as the instance, so a caller that looks only at
// the return value would carry on with no effect.
bool g_create_stores_nothing = false;

// Shared body of both creators. The parameter is logged before the switch is looked at, so an
// attempt that stores nothing still counts as created. The instance goes back through the out
// word, and the return value is 0 in both cases.
uint32_t NewTestEffect(uint32_t table, uint32_t param, uint32_t out, uint32_t layout) {
  Log().created.push_back(param);
  if (g_create_stores_nothing) {
    GuestRef<be<uint32_t>>(out) = 0;
    return 0;
  }
  // Taken from the engine heap directly and not through the fixture's Block, because
  // TestEffectRelease frees it; a block would be freed a second time in TearDown.
  const uint32_t e = SoundHeapAlloc(sizeof(TestEffect));
  GuestRef<TestEffect>(e) = TestEffect{};
  TestEffect& t = GuestRef<TestEffect>(e);
  t.class_table = table;
  // The parameter reads as a percentage: 200 gives a factor of 2.0, 50 gives 0.5 and 100 leaves
  // samples unchanged. The grouped effect only asks whether the result is zero.
  t.gain = float(param) / 100.0f;
  t.layout = layout;
  t.refuse_id = 0xFF;
  GuestRef<be<uint32_t>>(out) = e;
  return 0;
}

}  // namespace

// Layout 0 means Prepare leaves the record's layout word alone, so this effect gets its samples in
// whatever order the stage uses unasked.
uint32_t TestGainEffectCreate(uint32_t param, uint32_t out) { return NewTestEffect(g_gain_class, param, out, 0); }
uint32_t TestPlanarEffectCreate(uint32_t param, uint32_t out) {
  return NewTestEffect(g_planar_class, param, out, kSoundEffectLayoutPlanar);
}
// Logs the address first and then frees the memory. TearDown's heap count relies on this: an
// effect that is never released shows up there as bytes left over.
uint32_t TestEffectRelease(uint32_t, uint32_t effect) {
  Log().released.push_back(effect);
  SoundHeapFree(effect);
  return 0;
}
// Counts its calls and writes the layout only when the effect wants a particular one.
uint32_t TestEffectPrepare(uint32_t effect, uint32_t record) {
  TestEffect& t = GuestRef<TestEffect>(effect);
  t.prepares = t.prepares + 1;
  if (t.layout != 0) GuestRef<SoundEffectProcessRecord>(record).layout = uint32_t(t.layout);
  return 0;
}
// The value argument is the guest address of a word, not the word itself. A refused id returns
// before a counter or a last_ field changes, so a test can tell a refused set from one that
// arrived by looking at sets.
uint32_t TestEffectSetParameter(uint32_t effect, uint32_t id, uint32_t kind, uint32_t value) {
  TestEffect& t = GuestRef<TestEffect>(effect);
  if (id == t.refuse_id) return 0x80004005;
  // The shift is four bits per earlier set: ids 2, 5 and 9 give 0x2, then 0x52, then 0x952. The
  // mask wraps the position after eight sets, so a ninth id is mixed into the lowest nibble; keep
  // to eight sets per instance and ids below 16 when checking the order.
  t.ids_seen = uint32_t(t.ids_seen) | (id & 0xF) << (4 * (t.sets & 7));
  t.sets = t.sets + 1;
  t.last_id = id;
  t.last_kind = kind;
  t.last_value = uint32_t(GuestRef<be<uint32_t>>(value));
  return 0;
}
// The gain scales every sample; the grouped effect adds 1000 x its channel to each sample of that
// channel's run, so that a wrong regrouping shows in the frames read back.
int32_t TestGainEffectProcess(uint32_t effect, uint32_t descriptor) {
  TestEffect& t = GuestRef<TestEffect>(effect);
  t.processes = t.processes + 1;
  t.seen = GuestRef<SoundEffectBuffer>(descriptor);
  // Frames times channels: 256 stereo frames are 512 floats. A flat walk is enough because the
  // same factor applies to each sample, whatever their order.
  const uint32_t n = t.seen.channels * uint32_t(t.seen.frames);
  for (uint32_t i = 0; i < n; ++i) {
    be<float>& s = GuestRef<be<float>>(t.seen.samples + 4 * i);
    // Recorded before the scaling overwrites it, so first_samples holds the input and not the
    // result.
    if (i < 4) t.first_samples[i] = float(s);
    s = float(s) * float(t.gain);
  }
  return 0;
}
int32_t TestPlanarEffectProcess(uint32_t effect, uint32_t descriptor) {
  TestEffect& t = GuestRef<TestEffect>(effect);
  t.processes = t.processes + 1;
  t.seen = GuestRef<SoundEffectBuffer>(descriptor);
  const uint32_t frames = t.seen.frames;
  for (uint32_t c = 0; c < t.seen.channels; ++c) {
    for (uint32_t f = 0; f < frames; ++f) {
      // Run order: channel c starts at c x frames. With 256 frames, sample 0 of channel 1 is float
      // 256, at byte offset 1024, whereas in frame order it would be float 1.
      be<float>& s = GuestRef<be<float>>(t.seen.samples + 4 * (c * frames + f));
      if (c * frames + f < 4) t.first_samples[c * frames + f] = float(s);
      // A zero gain turns the effect into a pass-through, which the round-trip test uses.
      // Otherwise channel 0 gains nothing and channel 1 gains 1000, far above the ramp's values,
      // so a sample put back in the wrong channel stands out.
      if (t.gain != 0.0f) s = float(s) + 1000.0f * float(c);
    }
  }
  return 0;
}
// These make the host functions callable from guest code; TARN_GUEST_ADDRESS in SetUp then
// supplies the addresses that go into slot tables and type descriptions.
TARN_GUEST_FUNCTION(TestGainEffectCreate);
TARN_GUEST_FUNCTION(TestPlanarEffectCreate);
TARN_GUEST_FUNCTION(TestEffectRelease);
TARN_GUEST_FUNCTION(TestEffectPrepare);
TARN_GUEST_FUNCTION(TestEffectSetParameter);
TARN_GUEST_FUNCTION(TestGainEffectProcess);
TARN_GUEST_FUNCTION(TestPlanarEffectProcess);

// A scripted float input: its next answer and the frames it claims; frames are left as they lie.
struct ScriptedFloat {
  // Handed back untouched, including codes that a real input would not give, so a test can try the
  // stage with values outside the known set.
  int32_t answer = 0;
  uint32_t claim = 0;
  // Lets a test show that the input was not asked at all, which the result alone could not prove.
  uint32_t calls = 0;
};
ScriptedFloat& Scripted() {
  static ScriptedFloat s;
  return s;
}
// Stands in for a node's pull slot. It writes the claimed frame count even when the answer is a
// failure, and it touches no samples, so the destination keeps what the test put there.
int32_t TestFloatInputPull(uint32_t, uint32_t, uint32_t produced_out, uint32_t) {
  ++Scripted().calls;
  GuestRef<be<uint32_t>>(produced_out) = Scripted().claim;
  return Scripted().answer;
}
TARN_GUEST_FUNCTION(TestFloatInputPull);

namespace {

using characters::SoundFilterEffect1Create;
using characters::SoundFilterEffect4Create;
using characters::SoundFilterEffectDestroy;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFail = 0x80004005;

class SoundEffectStagesTest : public tarn::test::GuestKernelTest {
 protected:
  // The order matters: guest memory comes first, then the engine's static tables, and only then
  // the class tables, registered types and scripted input that are built from them.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundLocksCreate();
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundBufferSourceTableStaticInit();
    SoundEffectStageTableStaticInit();
    SoundEffectChainTableStaticInit();
    characters::SoundFilterEffectClassesInit();
    // The log, the script and the switch are process-wide, so without this reset one test's
    // creations and answers would leak into the next test's counts.
    Log() = TestEffectLog{};
    Scripted() = ScriptedFloat{};
    g_create_stores_nothing = false;
    // Must be in place before the first stage is made, because the creators copy these addresses
    // into each new instance.
    g_gain_class = ClassTable(TARN_GUEST_ADDRESS(TestGainEffectProcess));
    g_planar_class = ClassTable(TARN_GUEST_ADDRESS(TestPlanarEffectProcess));
    gain_type_ = Register(TARN_GUEST_ADDRESS(TestGainEffectCreate), TARN_GUEST_ADDRESS(TestEffectRelease));
    planar_type_ = Register(TARN_GUEST_ADDRESS(TestPlanarEffectCreate), TARN_GUEST_ADDRESS(TestEffectRelease));
    band_type_ = Register(TARN_GUEST_ADDRESS(SoundFilterEffect4Create),
                          TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
    low_type_ = Register(TARN_GUEST_ADDRESS(SoundFilterEffect1Create),
                         TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
    // The scripted input's class is a copy of the plain output node's table with just the pull
    // slot replaced, so its other slots behave as an ordinary node's. The engine's own table is
    // left unchanged.
    input_table_ = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(input_table_) = *g_sound_out_node_table;
    GuestRef<SoundOutClassTable>(input_table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestFloatInputPull);
  }
  void TearDown() override {
    // Lifted first, because a test that stops at a failed ASSERT may leave its filter installed.
    SoundHeapSetFailureFilter({});
    // Users go before what they use. Chains let go of their stages, then the slots drop their
    // references, and both may release effects through their types, so the types follow. Blocks
    // come last, because chain records, slot words and class tables all live in them.
    for (const uint32_t c : chains_) SoundEffectChainDtor(c);
    for (const uint32_t s : slots_) SoundReleaseObjectRef(s);
    for (const uint32_t t : {gain_type_, planar_type_, band_type_, low_type_}) SoundEffectTypeRelease(t);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // Zeroed engine-heap memory that belongs to the fixture until TearDown. Don't pass such an
  // address to code that frees it, and don't free it in a test. The result is not checked for a
  // refused allocation, so a failure filter must not match the size of a block still to be made.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t ClassTable(uint32_t process) {
    // Three slots of one word each: Prepare, SetParameter and ProcessBuffer. The first two are
    // common to both test effects; just the process function differs.
    const uint32_t t = Block(12);
    GuestRef<be<uint32_t>>(t + 4 * kSoundEffectSlotPrepare) = TARN_GUEST_ADDRESS(TestEffectPrepare);
    GuestRef<be<uint32_t>>(t + 4 * kSoundEffectSlotSetParameter) = TARN_GUEST_ADDRESS(TestEffectSetParameter);
    GuestRef<be<uint32_t>>(t + 4 * kSoundEffectSlotProcessBuffer) = process;
    return t;
  }
  // Returns the id the registry wrote to the out word. Items refer to their type by this id, and
  // TearDown gives it back with SoundEffectTypeRelease.
  uint32_t Register(uint32_t create, uint32_t destroy) {
    const uint32_t desc = Block(sizeof(SoundEffectTypeDesc));
    const uint32_t out = Block(4);
    GuestRef<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{create, destroy};
    EXPECT_EQ(SoundEffectTypeRegister(desc, out), 0u);
    return GuestRef<be<uint32_t>>(out);
  }
  // A word that owns a reference: TearDown releases whatever object it holds. For a word that
  // merely points at a source, use SourceSlot, or the reference would be dropped twice.
  uint32_t Slot() {
    const uint32_t s = Block(4);
    slots_.push_back(s);
    return s;
  }
  // {3, channels, rate}: tag 3 lays its words out that way.
  uint32_t FloatFormat(uint32_t channels) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundFormatConsoleFloat, channels, kRate, 0};
    return f;
  }
  uint32_t Item(uint32_t type, uint32_t param) {
    const uint32_t i = Block(sizeof(SoundEffectItem));
    GuestRef<SoundEffectItem>(i) = SoundEffectItem{type, param};
    return i;
  }
  // The returned address is borrowed; the slot inside owns the stage. The checks are EXPECT and
  // not ASSERT because a function that returns a value cannot use the latter, so a test goes on
  // after a failure here.
  uint32_t NewStage(uint32_t channels, uint32_t type, uint32_t param) {
    const uint32_t slot = Slot();
    // Stage creation and pulls answer with signed codes, 0 or negative on failure, while SetEffect
    // and the chain calls answer with 0 or kFail. Hence the two kinds of zero in these checks.
    EXPECT_EQ(SoundEffectStageCreate(slot, FloatFormat(channels)), 0);
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(SoundEffectStageSetEffect(stage, Item(type, param)), 0u);
    return stage;
  }
  // A node that is nothing but a table address and a format. Its channel count must match the
  // stage it is added to.
  uint32_t ScriptedInput(uint32_t channels) {
    const uint32_t n = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(n).vtable = input_table_;
    GuestRef<SoundOutNode>(n).format = SoundOutFormat{kSoundFormatConsoleFloat, channels, kRate, 0};
    return n;
  }
  // The console library's buffer of frames x channels floats, value(f, c) each, wrapped in a
  // buffer source.
  uint32_t Samples(uint32_t frames, uint32_t channels, float (*value)(uint32_t, uint32_t)) {
    const uint32_t b = Block(frames * channels * 4);
    for (uint32_t f = 0; f < frames; ++f) {
      // Frame order: in stereo, frame 3 channel 1 is float 3 x 2 + 1 = 7.
      for (uint32_t c = 0; c < channels; ++c) GuestRef<be<float>>(b + 4 * (f * channels + c)) = value(f, c);
    }
    return b;
  }
  uint32_t BufferSource(uint32_t samples, uint32_t channels) {
    const uint32_t slot = Slot();
    // Allocated outside the fixture's blocks because its life is governed by references: the slot
    // holds the first one, and dropping the last one frees the source.
    const uint32_t source = SoundHeapAlloc(sizeof(SoundBufferSource));
    SoundBufferSourceCtor(source);
    GuestRef<be<uint32_t>>(slot) = source;
    const uint32_t info = Block(sizeof(SoundConsoleBufferInfo));
    // No frame count is passed in, so the source cannot be told where the samples end. A test must
    // not read more frames than it gave to Samples.
    GuestRef<SoundConsoleBufferInfo>(info) = SoundConsoleBufferInfo{0, uint8_t(channels), 0, kRate, samples};
    EXPECT_EQ(SoundBufferSourceSetBuffer(source, info), 0u);
    return source;
  }
  // One pull through the stage's class table, as a downstream node would make it. With the default
  // destination of 0 the caller offers no buffer, and the samples stay in the library's own
  // memory, where the tests look for the result.
  int32_t Read(uint32_t stage, uint32_t frames, uint32_t* produced, uint32_t destination = 0) {
    const uint32_t request = Block(sizeof(SoundOutPullRequest));
    const uint32_t out = Block(4);
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, destination};
    // A marker that no test expects as a count, so a pull that forgets to write its frames is
    // noticed instead of passing as 0.
    GuestRef<be<uint32_t>>(out) = 0xDEAD;
    const int32_t r = SoundOutCallPull(stage, request, out, 0);
    *produced = GuestRef<be<uint32_t>>(out);
    return r;
  }
  // The index counts floats, not frames: for stereo, pass 2 x frame + channel.
  float Sample(uint32_t samples, uint32_t index) { return GuestRef<be<float>>(samples + 4 * index); }
  // Refers straight into guest memory, so it is valid only while the stage keeps this effect.
  // After a release the memory is back on the heap.
  TestEffect& Effect(uint32_t stage) { return GuestRef<TestEffect>(GuestRef<SoundEffectStage>(stage).effect); }

  // A voice's settings record: the chain description of the items, and the parameter table with
  // one item per entry of {enabled, {id: (kind, data)}}.
  struct Params {
    uint8_t enabled;
    std::vector<std::pair<uint8_t, uint32_t>> values;  // id, data (kind 1)
  };
  uint32_t Desc(const std::vector<uint32_t>& items) {
    // One word more than the items need, so an empty list still has an array with a real address.
    const uint32_t array = Block(4 * uint32_t(items.size()) + 4);
    for (size_t i = 0; i < items.size(); ++i) GuestRef<be<uint32_t>>(array + 4 * uint32_t(i)) = items[i];
    const uint32_t d = Block(sizeof(SoundEffectChainRecord));
    GuestRef<SoundEffectChainRecord>(d).count = uint8_t(items.size());
    GuestRef<SoundEffectChainRecord>(d).items = array;
    return d;
  }
  // The table object: its class word, then the array.
  uint32_t Table(const std::vector<Params>& entries) {
    const uint32_t object = Block(4 + sizeof(SoundDynArray));
    GuestRef<be<uint32_t>>(object) = kSoundItemTableClass;
    const uint32_t t = object + 4;
    // Items are 32 bytes apart, and one spare item keeps the allocation from being empty when
    // there are no entries.
    const uint32_t storage = Block(32 * uint32_t(entries.size()) + 32);
    GuestRef<SoundDynArray>(t) = SoundDynArray{uint32_t(entries.size()), uint32_t(entries.size()), storage};
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint32_t item = storage + 32 * uint32_t(i);
      GuestRef<SoundItem>(item).flag = entries[i].enabled;
      const uint32_t header = item + uint32_t(offsetof(SoundItem, map));
      SoundTreeHeaderInit(header);
      // Linked as a right-leaning list in ascending key order: the in-order walk is that order.
      uint32_t parent = header;
      for (const auto& [id, data] : entries[i].values) {
        const uint32_t node = Block(sizeof(SoundByteMapNode));
        SoundByteMapNode& n = GuestRef<SoundByteMapNode>(node);
        n.key = id;
        // The kind sits in the top byte of the first value word, which is its first byte in the
        // guest's big-endian memory. The effect is later handed kind 1.
        n.value[0] = 1u << 24;
        n.value[1] = data;
        // False selects the right side. Each new node goes under the previous one, which has the
        // highest key so far and therefore no right child. Nothing sorts the values, so a test
        // must list its ids in ascending order.
        SoundTreeLink(header, parent, node, false);
        parent = node;
      }
    }
    return object;
  }
  // The chain's record is a fixture block, so the destructor run in TearDown tears down its
  // contents and the block is freed separately afterwards.
  uint32_t NewChain() {
    const uint32_t c = Block(sizeof(SoundEffectChain));
    SoundEffectChainCtor(c, 0);
    chains_.push_back(c);
    return c;
  }
  // Not added to slots_: the source's reference is already owned by the slot that BufferSource
  // made, and this word only tells Configure where to find it.
  uint32_t SourceSlot(uint32_t source) {
    const uint32_t s = Block(4);
    GuestRef<be<uint32_t>>(s) = source;
    return s;
  }

  uint32_t gain_type_ = 0, planar_type_ = 0, band_type_ = 0, low_type_ = 0;
  uint32_t input_table_ = 0;
  std::vector<uint32_t> slots_, blocks_, chains_;
};

// Gives each frame and channel a value of its own, such as 3.25 for frame 3 channel 1. Quarter
// steps are exact in a float, so doubling or adding 1000 brings in no rounding here.
float Ramp(uint32_t f, uint32_t c) { return float(f) + 0.25f * float(c); }

TEST_F(SoundEffectStagesTest, TheGainEffectScalesTheLibrarysBufferInPlaceAndSeesItsDescriptor) {
  const uint32_t samples = Samples(256, 2, Ramp);
  const uint32_t source = BufferSource(samples, 2);
  const uint32_t stage = NewStage(2, gain_type_, 200);
  ASSERT_EQ(SoundOutCallAddSource(stage, source), 0);
  uint32_t produced = 0;
  EXPECT_EQ(Read(stage, 256, &produced), 0);
  EXPECT_EQ(produced, 256u);
  const TestEffect& e = Effect(stage);
  EXPECT_EQ(e.prepares, 1u);
  EXPECT_EQ(e.processes, 1u);
  EXPECT_EQ(e.seen.byte0, 0u);
  EXPECT_EQ(e.seen.channels, 2u);
  EXPECT_EQ(e.seen.sample_rate, kRate);
  EXPECT_EQ(e.seen.frames, 256u);
  // The descriptor names the library's own buffer, which is what proves that the effect works in
  // place and not on a copy.
  EXPECT_EQ(e.seen.samples, samples);
  for (const uint32_t f : {0u, 1u, 100u, 255u}) {
    for (uint32_t c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(Sample(samples, 2 * f + c), 2.0f * Ramp(f, c)) << f << ' ' << c;
  }
  EXPECT_EQ(Log().created, std::vector<uint32_t>{200});
}

TEST_F(SoundEffectStagesTest, LayoutTwoGroupsTheSamplesPerChannelAndPutsThemBack) {
  // Frame order in the buffer, runs per channel for the effect, frame order again after it.
  const uint32_t samples = Samples(256, 2, Ramp);
  const uint32_t stage = NewStage(2, planar_type_, 1);
  ASSERT_EQ(SoundOutCallAddSource(stage, BufferSource(samples, 2)), 0);
  uint32_t produced = 0;
  EXPECT_EQ(Read(stage, 256, &produced), 0);
  const TestEffect& e = Effect(stage);
  EXPECT_FLOAT_EQ(float(e.first_samples[0]), Ramp(0, 0));
  // The telling sample: in channel runs, float 1 is frame 1 of channel 0, value 1.0; in frame
  // order it would be frame 0 of channel 1, value 0.25.
  EXPECT_FLOAT_EQ(float(e.first_samples[1]), Ramp(1, 0)) << "the effect saw channel 0's run";
  for (uint32_t f = 0; f < 256; ++f) {
    for (uint32_t c = 0; c < 2; ++c) ASSERT_FLOAT_EQ(Sample(samples, 2 * f + c), Ramp(f, c) + 1000.0f * float(c));
  }
}

TEST_F(SoundEffectStagesTest, TheLayoutTwoRoundTripIsTheIdentityForMonoAndStereo) {
  for (const uint32_t channels : {1u, 2u}) {
    const uint32_t samples = Samples(200, channels, Ramp);
    std::vector<uint32_t> before(200 * channels);
    // Kept as raw words and not as floats, so the later comparison is bit for bit.
    for (uint32_t i = 0; i < before.size(); ++i) before[i] = GuestRef<be<uint32_t>>(samples + 4 * i);
    const uint32_t stage = NewStage(channels, planar_type_, 0);  // gain 0: the effect changes nothing
    ASSERT_EQ(SoundOutCallAddSource(stage, BufferSource(samples, channels)), 0);
    uint32_t produced = 0;
    EXPECT_EQ(Read(stage, 200, &produced), 0);
    for (uint32_t i = 0; i < before.size(); ++i) ASSERT_EQ(uint32_t(GuestRef<be<uint32_t>>(samples + 4 * i)), before[i]);
  }
}

TEST_F(SoundEffectStagesTest, WithoutRoomForTheCopyTheBlockIsProcessedInFrameOrder) {
  const uint32_t samples = Samples(256, 2, Ramp);
  const uint32_t stage = NewStage(2, planar_type_, 1);
  ASSERT_EQ(SoundOutCallAddSource(stage, BufferSource(samples, 2)), 0);
  // Refuses exactly the 2048 bytes that a copy of 256 stereo frames needs. It is installed after
  // Samples, whose own block has the same size, while the small blocks that Read makes are still
  // allowed.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 256 * 2 * 4; });
  uint32_t produced = 0;
  EXPECT_EQ(Read(stage, 256, &produced), 0);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Effect(stage).processes, 1u);
  // Float 1 is 0.25 and not 1.0, so the effect ran once on ungrouped samples even though it asked
  // for runs. Running out of memory costs the layout, not the pull.
  EXPECT_FLOAT_EQ(float(Effect(stage).first_samples[1]), Ramp(0, 1)) << "frame order: channel 1 of frame 0";
}

TEST_F(SoundEffectStagesTest, InputResultsDecideWhatTheEffectSees) {
  // Each row gives the input's answer and the stage's switch, then what must come out. The input
  // always claims 64 frames of a request for 100, so 100 in the produced column means the stage
  // filled in the whole request itself, and 0 means it dropped the claim.
  struct Case {
    const char* what;
    int32_t answer;
    uint8_t enabled;
    int32_t result;
    uint32_t produced;
    uint32_t processes;
    uint32_t state_after;
  };
  const Case cases[] = {
      {"data", 0, 1, 0, 64, 1, kSoundOutFlowing},
      {"disabled: the input's answer and frames", 0, 0, 0, 64, 0, kSoundOutFlowing},
      {"3: a full request, no effect", 3, 1, 3, 100, 0, kSoundOutFlowing},
      {"4 ends the stage, its frames still processed", 4, 1, 4, 64, 1, kSoundOutEnded},
      {"2 ends the stage", 2, 1, 2, 64, 1, kSoundOutEnded},
      {"5 passes", 5, 1, 5, 64, 1, kSoundOutFlowing},
      {"-1 fails", -1, 1, -1, 64, 0, kSoundOutFlowing},
      {"9 is outside the codes", 9, 1, -1, 0, 0, kSoundOutFlowing},
      {"-2 is outside the codes", -2, 1, -1, 0, 0, kSoundOutFlowing},
  };
  for (const Case& c : cases) {
    // A new stage for each row, because one that has ended would answer the next row without
    // asking its input.
    const uint32_t stage = NewStage(1, gain_type_, 100);
    ASSERT_EQ(SoundOutCallAddSource(stage, ScriptedInput(1)), 0);
    GuestRef<SoundEffectStage>(stage).enabled = c.enabled;
    Scripted() = ScriptedFloat{c.answer, 64, 0};
    uint32_t produced = 0;
    // The scripted input has no buffer of its own, so a destination is given: 100 mono floats, 400
    // bytes.
    EXPECT_EQ(Read(stage, 100, &produced, Block(400)), c.result) << c.what;
    EXPECT_EQ(produced, c.produced) << c.what;
    EXPECT_EQ(Effect(stage).processes, c.processes) << c.what;
    EXPECT_EQ(GuestRef<SoundEffectStage>(stage).base.hold_state, c.state_after) << c.what;
  }
}

TEST_F(SoundEffectStagesTest, HeldAndEndedStagesAnswerWithoutAskingTheirInput) {
  const uint32_t stage = NewStage(1, gain_type_, 100);
  ASSERT_EQ(SoundOutCallAddSource(stage, ScriptedInput(1)), 0);
  for (const uint32_t state : {kSoundOutHeld, kSoundOutEnded}) {
    GuestRef<SoundEffectStage>(stage).base.hold_state = state;
    uint32_t produced = 1;
    // A stage that is held or ended answers with its state word as the code, and it writes 0
    // frames over Read's marker.
    EXPECT_EQ(Read(stage, 10, &produced), int32_t(state));
    EXPECT_EQ(produced, 0u);
  }
  EXPECT_EQ(Scripted().calls, 0u);
}

TEST_F(SoundEffectStagesTest, FormatsAndTheEffectsOwnLifecycle) {
  const uint32_t slot = Slot();
  ASSERT_EQ(SoundEffectStageCreate(slot, FloatFormat(2)), 0);
  const uint32_t stage = GuestRef<be<uint32_t>>(slot);
  const SoundEffectStage& s = GuestRef<SoundEffectStage>(stage);
  EXPECT_EQ(s.enabled, 1u);
  EXPECT_EQ(s.effect, 0u);
  for (const uint32_t channels : {1u, 2u, 3u, 0u}) {
    EXPECT_EQ(SoundEffectStageSupportsFormat(stage, FloatFormat(channels)), channels == 1 || channels == 2 ? 1u : 0u);
  }
  const uint32_t pcm = Block(sizeof(SoundOutFormat));
  // Two channels, which the float format allows, so it is the PCM tag that gets this format
  // refused.
  GuestRef<SoundOutFormat>(pcm) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
  EXPECT_EQ(SoundEffectStageSupportsFormat(stage, pcm), 0u);
  EXPECT_EQ(SoundEffectStageCreate(Slot(), FloatFormat(3)), -1) << "the creation format is refused";

  // Unknown ids and a factory that stores nothing are refused; a known one makes an instance that
  // the destructor releases through its type.
  EXPECT_EQ(SoundEffectStageSetEffect(stage, Item(77, 1)), kFail);
  g_create_stores_nothing = true;
  // The creator itself answered 0 here; the stage has to notice that the instance word is still 0.
  EXPECT_EQ(SoundEffectStageSetEffect(stage, Item(gain_type_, 1)), kFail);
  g_create_stores_nothing = false;
  EXPECT_EQ(SoundEffectStageSetEffect(stage, Item(gain_type_, 5)), 0u);
  // Saved now because the stage's record, which s refers to, must not be read after the slot is
  // released below.
  const uint32_t effect = s.effect;
  EXPECT_EQ(SoundEffectStageDisconnect(stage, 0), 1u);
  SoundReleaseObjectRef(slot);
  // Exactly one entry: the two refused attempts left no instance behind to release.
  EXPECT_EQ(Log().released, std::vector<uint32_t>{effect});
}

TEST_F(SoundEffectStagesTest, TheGamesFilterEffectsRunThroughTheStageOnTheirPlanarLayout) {
  // A stereo buffer whose right channel is silent: each channel keeps its own filter history, so
  // the right channel stays silent only when the stage hands the kernels channel runs.
  const uint32_t frames = 256;
  const uint32_t samples = Samples(frames, 2, [](uint32_t f, uint32_t c) {
    return c == 0 ? float(std::sin(0.3 * f)) : 0.0f;
  });
  const uint32_t low = NewStage(2, low_type_, 0);
  ASSERT_EQ(SoundOutCallAddSource(low, BufferSource(samples, 2)), 0);
  const uint32_t value = Block(sizeof(SoundParamValue));
  // The float travels as its bit pattern in the data word, and the effect turns it back into a
  // number.
  GuestRef<SoundParamValue>(value) = SoundParamValue{0, {}, std::bit_cast<uint32_t>(500.0f)};
  EXPECT_EQ(SoundEffectStageForwardParams(low, characters::kEffect1Cutoff, value), 0u);
  GuestRef<SoundParamValue>(value).data = std::bit_cast<uint32_t>(std::nanf(""));
  EXPECT_EQ(SoundEffectStageForwardParams(low, characters::kEffect1Cutoff, value), kFail);
  uint32_t produced = 0;
  EXPECT_EQ(Read(low, frames, &produced), 0);
  double left = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    // Compared with exact zero: a filter fed with nothing but zeros gives zeros, so the smallest
    // leak from the left channel would show.
    ASSERT_EQ(Sample(samples, 2 * f + 1), 0.0f) << "frame " << f;
    left += std::fabs(Sample(samples, 2 * f));
  }
  // Would fail for a NaN sum as well, since no comparison with NaN holds, so this also shows that
  // the refused cutoff did not reach the samples.
  EXPECT_GT(left, 0.0);
  // The band-pass runs through it as well, and takes its parameter through the stage.
  const uint32_t band = NewStage(1, band_type_, 0);
  GuestRef<SoundParamValue>(value).data = std::bit_cast<uint32_t>(1000.0f);
  EXPECT_EQ(SoundEffectStageForwardParams(band, characters::kEffect4Centre, value), 0u);
  const uint32_t mono = Samples(64, 1, Ramp);
  ASSERT_EQ(SoundOutCallAddSource(band, BufferSource(mono, 1)), 0);
  EXPECT_EQ(Read(band, 64, &produced), 0);
  EXPECT_NE(Sample(mono, 10), Ramp(10, 0));
}

// Chains.

TEST_F(SoundEffectStagesTest, AChainOfNoEffectsReadsStraightFromItsSource) {
  const uint32_t chain = NewChain();
  const uint32_t source = BufferSource(Samples(8, 1, Ramp), 1);
  EXPECT_EQ(SoundEffectChainConfigure(chain, Desc({}), SourceSlot(source)), 0u);
  // With no stage in between, the end that a voice reads from is the source itself, and there is
  // no first stage to report.
  EXPECT_EQ(SoundEffectChainOutputEnd(chain), source);
  EXPECT_EQ(SoundEffectChainFirstStage(chain), 0u);
  EXPECT_EQ(SoundEffectChainApplyStageParams(chain, Table({})), 0u);
}

TEST_F(SoundEffectStagesTest, ThreeStagesAreLinkedBackToFrontAndTheLastOneIsTheEnd) {
  const uint32_t chain = NewChain();
  const uint32_t samples = Samples(256, 2, Ramp);
  const uint32_t source = BufferSource(samples, 2);
  // The three effects don't commute, so the values read at the end also prove the order in which
  // they ran.
  const uint32_t desc = Desc({Item(gain_type_, 200), Item(planar_type_, 1), Item(gain_type_, 50)});
  ASSERT_EQ(SoundEffectChainConfigure(chain, desc, SourceSlot(source)), 0u);
  // Refers to the live record, so later reads see what each chain call has changed.
  const SoundEffectChain& c = GuestRef<SoundEffectChain>(chain);
  ASSERT_EQ(c.stages.count, 3u);
  const auto stage = [&](uint32_t i) { return uint32_t(GuestRef<be<uint32_t>>(c.stages.data + 4 * i)); };
  EXPECT_EQ(GuestRef<SoundEffectStage>(stage(0)).input, source);
  EXPECT_EQ(GuestRef<SoundEffectStage>(stage(1)).input, stage(0));
  EXPECT_EQ(GuestRef<SoundEffectStage>(stage(2)).input, stage(1));
  EXPECT_EQ(c.first_link, 0);
  EXPECT_EQ(SoundEffectChainOutputEnd(chain), stage(2));
  EXPECT_EQ(SoundEffectChainFirstStage(chain), stage(0));
  uint32_t produced = 0;
  EXPECT_EQ(Read(SoundEffectChainOutputEnd(chain), 256, &produced), 0);
  for (const uint32_t f : {0u, 7u, 255u}) {
    for (uint32_t c2 = 0; c2 < 2; ++c2) {
      // Frame 7 channel 1: 7.25 is doubled to 14.5, becomes 1014.5 in the grouped effect and is
      // halved to 507.25. With the grouped effect run first, the result would be 1007.25.
      EXPECT_FLOAT_EQ(Sample(samples, 2 * f + c2), (2.0f * Ramp(f, c2) + 1000.0f * float(c2)) * 0.5f);
    }
  }
}

TEST_F(SoundEffectStagesTest, ParametersReachTheirStagesInIdOrderAndSetEnabledFlags) {
  const uint32_t chain = NewChain();
  const uint32_t samples = Samples(16, 1, Ramp);
  ASSERT_EQ(SoundEffectChainConfigure(chain, Desc({Item(gain_type_, 100), Item(gain_type_, 100)}),
                                      SourceSlot(BufferSource(samples, 1))),
            0u);
  const SoundEffectChain& c = GuestRef<SoundEffectChain>(chain);
  const uint32_t s0 = GuestRef<be<uint32_t>>(c.stages.data), s1 = GuestRef<be<uint32_t>>(c.stages.data + 4);
  EXPECT_EQ(SoundEffectChainApplyStageParams(chain, Table({{1, {{2, 20}, {5, 50}, {9, 90}}}, {0, {}}})), 0u);
  EXPECT_EQ(Effect(s0).sets, 3u);
  EXPECT_EQ(Effect(s0).ids_seen, 0x952u) << "ascending ids";
  EXPECT_EQ(Effect(s0).last_value, 90u);
  EXPECT_EQ(Effect(s0).last_kind, 1u);
  EXPECT_EQ(GuestRef<SoundEffectStage>(s0).enabled, 1u);
  EXPECT_EQ(Effect(s1).sets, 0u) << "an empty map only sets the flag";
  EXPECT_EQ(GuestRef<SoundEffectStage>(s1).enabled, 0u);

  // A refused parameter stops the walk: the stages before it keep their new values.
  Effect(s1).refuse_id = 4;
  // Id 4 comes first in the second stage's map and is refused, so id 6 is not tried either and
  // that stage's count of sets stays at 0.
  EXPECT_EQ(SoundEffectChainApplyStageParams(chain, Table({{1, {{3, 30}}}, {1, {{4, 40}, {6, 60}}}})), kFail);
  EXPECT_EQ(Effect(s0).last_value, 30u);
  EXPECT_EQ(Effect(s1).sets, 0u);
  // The table asked for 1, yet the flag is still the 0 of the earlier call: a stage's flag is
  // written only after all its parameters were accepted.
  EXPECT_EQ(GuestRef<SoundEffectStage>(s1).enabled, 0u) << "its flag is not reached";

  // A table longer than the row is applied as far as the row goes.
  EXPECT_EQ(SoundEffectChainApplyStageParams(chain, Table({{1, {}}, {1, {}}, {1, {{1, 10}}}})), 0u);
  // The row has two stages and the table three entries. The third entry, with its id 1, has no
  // stage to go to and is not an error.
  EXPECT_EQ(GuestRef<SoundEffectStage>(s1).enabled, 1u);
}

TEST_F(SoundEffectStagesTest, AMissingTypeLeavesTheBuiltStagesUntilTheNextConfigure) {
  const uint32_t chain = NewChain();
  const uint32_t source = BufferSource(Samples(16, 1, Ramp), 1);
  // No type is registered under 99. The good items on both sides of it show how far the build
  // gets.
  const uint32_t desc = Desc({Item(gain_type_, 1), Item(99, 1), Item(gain_type_, 1)});
  EXPECT_EQ(SoundEffectChainConfigure(chain, desc, SourceSlot(source)), kFail);
  const SoundEffectChain& c = GuestRef<SoundEffectChain>(chain);
  EXPECT_EQ(c.source, 0u);
  // The row already has its full length when the second item fails, so the entries from there on
  // are null and code that walks the row must expect them.
  ASSERT_EQ(c.stages.count, 3u);
  EXPECT_NE(uint32_t(GuestRef<be<uint32_t>>(c.stages.data)), 0u);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(c.stages.data + 4)), 0u);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(c.stages.data + 8)), 0u);
  EXPECT_EQ(SoundEffectChainConnectFirstStage(chain), kFail) << "no source until the next Configure";
  // The null entries are skipped when parameters come.
  EXPECT_EQ(SoundEffectChainApplyStageParams(chain, Table({{1, {{1, 1}}}, {0, {{1, 1}}}, {0, {{1, 1}}}})), 0u);
  // One creation: building stops at the missing type, and the third item, though valid, is not
  // tried.
  EXPECT_EQ(Log().created.size(), 1u);

  // A null source word releases the stages and fails.
  EXPECT_EQ(SoundEffectChainConfigure(chain, desc, SourceSlot(0)), kFail);
  EXPECT_EQ(c.stages.count, 0u);
  // The stage left over from the failed build is released with its effect, even though this call
  // fails too.
  EXPECT_EQ(Log().released.size(), 1u);
  // A refused effect is passed on; a row without room fails before any stage.
  g_create_stores_nothing = true;
  EXPECT_EQ(SoundEffectChainConfigure(chain, Desc({Item(gain_type_, 1)}), SourceSlot(source)), kFail);
  g_create_stores_nothing = false;
  // 16 bytes is what the row for three stages asks for. The description's own array has that size
  // as well, but it was made before the filter was installed.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 4 * 3 + 4; });
  EXPECT_EQ(SoundEffectChainConfigure(chain, desc, SourceSlot(source)), kFail);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(c.stages.count, 0u);
}

TEST_F(SoundEffectStagesTest, AOneStageChainConnectsItToTheSourceAndReconfiguresCleanly) {
  const uint32_t chain = NewChain();
  const uint32_t samples = Samples(32, 1, Ramp);
  const uint32_t source = BufferSource(samples, 1);
  // Configuring the same chain again must release the previous stage and its effect and link the
  // new stage to the same source.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(SoundEffectChainConfigure(chain, Desc({Item(gain_type_, 300)}), SourceSlot(source)), 0u);
    EXPECT_EQ(GuestRef<SoundEffectChain>(chain).first_link, 0);
  }
  EXPECT_EQ(Log().created.size(), 3u);
  // The third effect is still in use at this point; it goes when TearDown destroys the chain.
  EXPECT_EQ(Log().released.size(), 2u);
  uint32_t produced = 0;
  EXPECT_EQ(Read(SoundEffectChainOutputEnd(chain), 32, &produced), 0);
  // Frame 5 becomes 15, scaled once: a stage left linked from an earlier round would have made it
  // 45.
  EXPECT_FLOAT_EQ(Sample(samples, 5), 3.0f * Ramp(5, 0));
}

}  // namespace
}  // namespace tarn::sound
