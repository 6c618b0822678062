// The channel send natives through the VM's native call over a fixture manager whose effect chain
// exists: the engine objects of the channels, of group B's master object and of the two source
// classes take the chain's items, switched and filled by effect A and effect B; hostile channels,
// sound off, no chain and no manager change nothing, and the lock is free after every call.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/short_array.h"
#include "game/natives/sound_channel_natives.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/sound_channel_sends.h"
#include "game/sound/sound_object_emitters.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;
using sound::SoundChannelEffectBSet;
using sound::SoundChannelEffectsAttach;

constexpr uint32_t kUsed = 4;               // channels in use
// The handle bases lie 0x100 apart, so adding a channel or class number cannot run into another
// kind: channels give 0x7100 to 0x7104, the classes 0x7300 and 0x7301.
constexpr int32_t kChannelObject = 0x7100;  // + channel
constexpr int32_t kMasterObject = 0x7200;
constexpr int32_t kClassObject = 0x7300;  // + class
constexpr uint32_t kEmitterChannel = 1;   // an object emitter plays on it
constexpr uint32_t kClassChannel = 2;     // its sounds go through the source classes
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A parameter as the engine keeps it: its value kind and its value's first word.
using Params = std::map<uint8_t, std::pair<uint32_t, uint32_t>>;

// SetUp builds each route a send can take: plain channels to their own engine object, channel 1 to
// the master object as well, channel 2 to the two source classes. The tests call the natives
// through Clear, Pair and Send, then read the items back from the engine objects' entries, not
// from the manager.
class SoundChannelSendNativesTest : public SoundNativeTest {
 protected:
  void SetUp() override {
    SoundNativeTest::SetUp();
    M().channel_count = kUsed;
    // One channel more than the count gets an engine object and an entry. A send that let channel
    // 4 through would then leave items on 0x7104, where ExpectUntouched looks.
    for (uint32_t c = 0; c < kUsed + 1; ++c) {
      EngineObject(kChannelObject + int32_t(c));
      M().channel_entries[c].engine_channel = uint32_t(kChannelObject + int32_t(c));
    }
    // This mark alone makes the channel's sends go to the classes. The other channel entries keep
    // the zero of the fresh manager.
    M().channel_entries[kClassChannel].source_classes = 1;
    chain_ = NewZeroed(8);
    // The count sits in the first byte of the chain: 2 << 24 is 0x02000000, which is stored
    // big-endian as the bytes 02 00 00 00.
    At<be<uint32_t>>(chain_) = 2u << 24;  // two items
    M().effect_chain = chain_;
    M().effect_chain_created = 1;
    // The tests pass these two indices as plain numbers to Flag and ParamsOf: 0 reads effect A and
    // 1 reads effect B.
    M().effect_a_item = 0;
    M().effect_b_item = 1;

    EngineObject(kMasterObject);
    // The ambient layer is global and not part of the fixture's manager, so its old context is
    // kept here and put back by TearDown.
    saved_master_ = sound::g_ambient_layer->contexts[sound::kAmbientObjectPlain];
    sound::g_ambient_layer->contexts[sound::kAmbientObjectPlain] = uint32_t(kMasterObject);
    const uint32_t emitter = NewZeroed(sizeof(sound::SoundObjectEmitterEntry));
    At<sound::SoundObjectEmitterEntry>(emitter).channel = kEmitterChannel;
    // The push takes the guest address of the array, so the address of the manager's field is
    // worked out from the manager's base and the field's offset.
    const uint32_t list = manager_ + uint32_t(offsetof(sound::SoundManager, object_emitters));
    ASSERT_TRUE(core::ShortArrayPushWord(list, 0));  // an unreadable entry is passed over
    ASSERT_TRUE(core::ShortArrayPushWord(list, emitter));

    // The source classes use the chain from its first item, as the chain's creation registers it.
    sound::SoundItemPairConfigure(chain_, 0);
    for (uint32_t k = 0; k < 2; ++k) {
      EngineObject(kClassObject + int32_t(k));
      // A class is reached in two steps: mix_targets holds the address of this positional object,
      // and its handle names the engine object that carries the items.
      classes_[k] = NewZeroed(sizeof(sound::SoundPositionalObject));
      At<sound::SoundPositionalObject>(classes_[k]).handle = kClassObject + int32_t(k);
      M().mix_targets[k] = classes_[k];
    }
  }
  void TearDown() override {
    // The pair was registered with this fixture's chain and is not held by the manager. Without
    // the clearing, a later test could find a chain that belongs to this one.
    sound::SoundItemPairClear();
    sound::g_ambient_layer->contexts[sound::kAmbientObjectPlain] = saved_master_;
    SoundNativeTest::TearDown();
  }

  // Registers a handle on first use and finds it again later, so SetUp and the readers share it.
  // The map takes the address of a big-endian handle word as its key, hence the four bytes made
  // for each call. A wrong handle in a test is added as a new entry instead of failing.
  uint32_t EngineObject(int32_t handle) {
    const uint32_t slot = NewZeroed(4);
    At<be<int32_t>>(slot) = handle;
    const uint32_t entry = sound::SoundHandleMapFindOrAdd(sound::SoundHandleMapHeader(), slot);
    EXPECT_NE(entry, 0u);
    return entry;
  }
  sound::SoundObjectEntry& Entry(int32_t handle) { return At<sound::SoundObjectEntry>(EngineObject(handle)); }
  uint32_t Items(int32_t handle) { return Entry(handle).items.table.count; }
  // Gives a reference into guest memory, so a test can change the item through it. The index is
  // not checked: the object must already hold more than i items.
  sound::SoundItem& Item(int32_t handle, uint32_t i) {
    return At<sound::SoundItem>(Entry(handle).items.table.data + sizeof(sound::SoundItem) * i);
  }
  // An absent item gives -1, which keeps "no such item" apart from "switched off": a check for 0
  // also proves that the item exists.
  int Flag(int32_t handle, uint32_t i) { return Items(handle) > i ? Item(handle, i).flag : -1; }
  // The item's parameters, read from its map without changing it.
  Params ParamsOf(int32_t handle, uint32_t i) {
    Params out;
    // An absent item and an item without parameters both give an empty map, so a test that expects
    // emptiness needs a Flag check to prove the item is there.
    if (Items(handle) <= i) return out;
    const uint32_t map = Entry(handle).items.table.data + sizeof(sound::SoundItem) * i +
                         uint32_t(offsetof(sound::SoundItem, map));
    Collect(At<sound::SoundTreeHeader>(map).root, out);
    // The walk must meet as many distinct keys as the header counts. A node lost from the tree, or
    // a key held twice, makes the two numbers differ.
    EXPECT_EQ(out.size(), uint32_t(At<sound::SoundTreeHeader>(map).count));
    return out;
  }
  // Walks the tree from node down; address 0 ends a branch. The order of the visit does not
  // matter, because the result is a map sorted by key.
  void Collect(uint32_t node, Params& out) {
    if (node == 0) return;
    const auto& n = At<sound::SoundByteMapNode>(node);
    // The value kind is the top byte of the first word, so 0x01000000 gives 1, and the other three
    // bytes are ignored. The second word is kept as raw bits whatever the kind.
    out[n.key] = {uint32_t(n.value[0]) >> 24, uint32_t(n.value[1])};
    Collect(n.link.left, out);
    Collect(n.link.right, out);
  }
  // Clear, Pair and Send all come through here, so each send in these tests also proves that the
  // lock was given back, including those that are refused.
  void Native(uint32_t routine, std::vector<test::NativeArg> args) {
    Call(routine, std::move(args));
    ExpectLockFree("send native");
  }
  void Clear(uint32_t channel) { Native(TARN_GUEST_ADDRESS(NativeClearSoundChannelSends), {channel}); }
  // The channel, switch and mode are full words here, so tests can pass values such as 0x100 whose
  // low byte differs from the whole.
  void Pair(uint32_t channel, uint32_t on, uint32_t mode, float a, float b, float c) {
    Native(TARN_GUEST_ADDRESS(NativeSetSoundChannelSendPair), {channel, on, mode, a, b, c});
  }
  void Send(uint32_t channel, uint32_t on, float level) {
    Native(TARN_GUEST_ADDRESS(NativeSetSoundChannelSend), {channel, on, level});
  }
  // Floats are compared by their bits under kind 1. As floats, a NaN would not equal itself and
  // the comparison of parameters could not pass.
  static std::pair<uint32_t, uint32_t> F(float v) { return {1u, std::bit_cast<uint32_t>(v)}; }
  // Every engine object the sends can reach holds no item.
  void ExpectUntouched(const char* what) {
    for (uint32_t c = 0; c < kUsed + 1; ++c) EXPECT_EQ(Items(kChannelObject + int32_t(c)), 0u) << what << c;
    EXPECT_EQ(Items(kMasterObject), 0u) << what;
    for (uint32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(Items(kClassObject + int32_t(k)), 0u) << what;
      EXPECT_EQ(uint32_t(At<sound::SoundPositionalObject>(classes_[k]).item_pair_applied), 0u) << what;
    }
    EXPECT_EQ(M().master_chain_applied, 0) << what;
  }

  uint32_t chain_ = 0;
  uint32_t classes_[2] = {};
  uint32_t saved_master_ = 0;
};

TEST_F(SoundChannelSendNativesTest, ClearingPutsBothItemsSwitchedOffWhereTheChannelsSoundsPlay) {
  // The three flags tell which objects should hold the chain's two items after a clear. They are
  // expected to hold none elsewhere, so a send that reaches too far fails as well.
  const struct {
    const char* what;
    uint32_t channel;
    bool channel_object, master, classes;
  } cases[] = {
      {"a plain channel: its own object only", 0, true, false, false},
      {"an object emitter's channel: the master object too", kEmitterChannel, true, true, false},
      {"a source classes channel: the two classes and not its object", kClassChannel, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(c.channel);
    const int32_t own = kChannelObject + int32_t(c.channel);
    EXPECT_EQ(Items(own), c.channel_object ? 2u : 0u);
    if (c.channel_object) {
      // Or-ing the flags gives 0 only when both items exist and are off: a missing item
      // contributes -1, and -1 | 0 stays -1.
      EXPECT_EQ(Flag(own, 0) | Flag(own, 1), 0);
    }
    EXPECT_EQ(Items(kMasterObject), c.master ? 2u : 0u);
    EXPECT_EQ(M().master_chain_applied, c.master ? 1 : 0);
    for (uint32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(Items(kClassObject + int32_t(k)), c.classes ? 2u : 0u);
      EXPECT_EQ(uint32_t(At<sound::SoundPositionalObject>(classes_[k]).item_pair_applied), c.classes ? 1u : 0u);
    }
    // Undo for the next case.
    for (int32_t h : {own, kMasterObject, kClassObject, kClassObject + 1}) {
      // Eight zero bytes are a chain with a count of 0, so the reset leaves the object without
      // items.
      sound::SoundObjItemsReset(h, NewZeroed(8), 0);
    }
    // The applied marks have to go back together with the items. A master mark left at 1 by the
    // emitter case would fail the source classes case, which expects 0.
    for (uint32_t r : classes_) At<sound::SoundPositionalObject>(r).item_pair_applied = 0;
    M().master_chain_applied = 0;
  }
  Clear(3);
  // The first clear gave the object its items; effect B is now switched on by hand, so the second
  // clear meets an object that has the chain already.
  Item(kChannelObject + 3, 1).flag = 1;
  Clear(3);
  EXPECT_EQ(Flag(kChannelObject + 3, 1), 0) << "clearing again switches a send off";
}

TEST_F(SoundChannelSendNativesTest, ThePairSwitchesEffectAAndSendsItsModeAndThreeFloatsInOrder) {
  // Clearing channels 0, 1 and 3 gives their objects the items, channel 1 brings in the master
  // object and channel 2 the classes. Every flag checked below therefore starts at 0, not at -1.
  for (uint32_t c = 0; c < kUsed; ++c) Clear(c);
  // The mode goes to key 1 with kind 2, and the three floats go to keys 0, 2 and 3 in argument
  // order. The NaN shows that a value's bits pass through unchanged.
  const Params a = {{1, {2u, 5u}}, {0, F(0.25f)}, {2, F(0.5f)}, {3, F(kNaN)}};
  Pair(0, 1, 5, 0.25f, 0.5f, kNaN);
  EXPECT_EQ(Flag(kChannelObject, 0), 1);
  EXPECT_EQ(Flag(kChannelObject, 1), 0) << "effect B is left alone";
  EXPECT_EQ(ParamsOf(kChannelObject, 0), a);
  EXPECT_EQ(Flag(kMasterObject, 0), 0) << "no object emitter plays on channel 0";

  Pair(kEmitterChannel, 1, 5, 0.25f, 0.5f, kNaN);
  EXPECT_EQ(ParamsOf(kChannelObject + int32_t(kEmitterChannel), 0), a);
  EXPECT_EQ(Flag(kMasterObject, 0), 1);
  EXPECT_EQ(ParamsOf(kMasterObject, 0), a);

  const int32_t class_channel = kChannelObject + int32_t(kClassChannel);
  // Clearing gave this object no items, so a send wrongly aimed at it would leave nothing to see.
  // With items put on by hand, such a send would turn a flag on or add parameters.
  sound::SoundObjItemsReset(class_channel, chain_, 0);  // items the sends must not reach
  Pair(kClassChannel, 7, 5, 0.25f, 0.5f, kNaN);
  for (int32_t k : {kClassObject, kClassObject + 1}) {
    EXPECT_EQ(Flag(k, 0), 1) << "any non-zero switch is on";
    EXPECT_EQ(ParamsOf(k, 0), a);
  }
  EXPECT_EQ(Flag(class_channel, 0), 0) << "the classes stand for the channel's object";
  EXPECT_TRUE(ParamsOf(class_channel, 0).empty());

  // Off: only the switch goes out; the switch is a byte.
  Clear(3);
  // The low byte of 0x100 is 0, so this is an off. Read as a whole word it would switch the effect
  // on and send mode 9.
  Pair(3, 0x100, 9, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(Flag(kChannelObject + 3, 0), 0);
  EXPECT_TRUE(ParamsOf(kChannelObject + 3, 0).empty());
  // Mode 9 and the 1.0 floats differ from what the classes already hold, so if switching off sent
  // values too, the comparison with the earlier set would fail.
  Pair(kClassChannel, 0, 9, 1.0f, 1.0f, 1.0f);
  for (int32_t k : {kClassObject, kClassObject + 1}) EXPECT_EQ(Flag(k, 0), 0);
  EXPECT_EQ(ParamsOf(kClassObject, 0), a) << "values sent before stay";
}

TEST_F(SoundChannelSendNativesTest, TheSendSwitchesEffectBAndNeverTouchesTheSourceClasses) {
  for (uint32_t c = 0; c < kUsed; ++c) Clear(c);
  // Clearing the emitter's channel has set this mark. Back at 0, it makes the send itself
  // responsible for applying the chain to the master object.
  M().master_chain_applied = 0;
  // A negative level is sent as it is: the parameter under key 0 must have exactly the bits of
  // -0.5, neither clamped nor made positive.
  Send(kEmitterChannel, 1, -0.5f);
  const int32_t own = kChannelObject + int32_t(kEmitterChannel);
  EXPECT_EQ(Flag(own, 1), 1);
  EXPECT_EQ(Flag(own, 0), 0) << "effect A is left alone";
  EXPECT_EQ(ParamsOf(own, 1), (Params{{0, F(-0.5f)}}));
  EXPECT_EQ(M().master_chain_applied, 1) << "the master object takes the chain first";
  EXPECT_EQ(Flag(kMasterObject, 1), 1);
  EXPECT_EQ(ParamsOf(kMasterObject, 1), (Params{{0, F(-0.5f)}}));

  Send(kEmitterChannel, 0, 0.75f);
  EXPECT_EQ(Flag(own, 1), 0);
  EXPECT_EQ(Flag(kMasterObject, 1), 0);
  EXPECT_EQ(ParamsOf(own, 1), (Params{{0, F(-0.5f)}})) << "off sends no value";

  const int32_t class_channel = kChannelObject + int32_t(kClassChannel);
  sound::SoundObjItemsReset(class_channel, chain_, 0);  // items the send must not reach
  Send(kClassChannel, 1, 0.5f);
  // The classes hold two items from the clear and the channel's object holds two from the reset,
  // so a 0 here means an item that is present and off. Unlike the pair, the send has no effect on
  // the classes.
  for (int32_t k : {kClassObject, kClassObject + 1, class_channel}) {
    EXPECT_EQ(Flag(k, 0) | Flag(k, 1), 0);
    EXPECT_TRUE(ParamsOf(k, 1).empty());
  }
}

TEST_F(SoundChannelSendNativesTest, AMasterObjectThatRefusesTheChainKeepsOnlyTheChannelsSend) {
  Clear(0);
  Clear(kEmitterChannel);
  M().master_chain_applied = 0;
  // A failure value stands in place of the master handle. The channel's own item must still be
  // switched on, and the mark must stay 0 because no object took the chain. TearDown restores the
  // context.
  sound::g_ambient_layer->contexts[sound::kAmbientObjectPlain] = sound::kAmbientEntryFailed;
  Send(kEmitterChannel, 1, 0.5f);
  EXPECT_EQ(M().master_chain_applied, 0);
  EXPECT_EQ(Flag(kChannelObject + int32_t(kEmitterChannel), 1), 1);
}

TEST_F(SoundChannelSendNativesTest, HostileChannelsSoundOffNoChainAndNoManagerChangeNothing) {
  // 4 is the first channel past the count. 0x100, 0x101 and 0x103 would become the valid channels
  // 0, 1 and 3 if cut to a byte, and the last two are negative as signed words, so a signed check
  // against the count alone would let them in.
  const uint32_t channels[] = {kUsed, 0x100, 0x101, 0x103, 40, 0xFF, 0xFFFFFFFF, 0x80000000};
  for (uint32_t c : channels) {
    Clear(c);
    Pair(c, 1, 5, 0.25f, 0.5f, 0.75f);
    Send(c, 1, 0.5f);
    // The front end refuses them as well: a negative channel is below no count.
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelEffectsAttach), manager_, c);
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelEffectBSet), manager_, c, 1u, 0.5f);
  }
  // One check after the loop is enough, since nothing takes items off in between except a clear,
  // which would itself leave items behind.
  ExpectUntouched("a channel past the count");

  const struct {
    const char* what;
    // Each gate is a lambda without captures, which converts to a plain function pointer, and it
    // breaks one condition of the manager.
    void (*change)(sound::SoundManager&);
  } gates[] = {
      {"sound off", [](sound::SoundManager& m) { m.enabled = 0; }},
      {"no chain made", [](sound::SoundManager& m) { m.effect_chain_created = 0; }},
      {"no chain word", [](sound::SoundManager& m) { m.effect_chain = 0; }},
  };
  for (const auto& g : gates) {
    // The three conditions are made good before one is broken, so each gate is tested alone and
    // not on top of the one before.
    M().enabled = 1;
    M().effect_chain_created = 1;
    M().effect_chain = chain_;
    g.change(M());
    // These channels cover the three routes: the own object, the master object with it, and the
    // source classes.
    for (uint32_t c : {0u, kEmitterChannel, kClassChannel}) {
      Clear(c);
      Pair(c, 1, 5, 0.25f, 0.5f, 0.75f);
      Send(c, 1, 0.5f);
    }
    ExpectUntouched(g.what);
  }
  // The manager is made fully able to send again, so in the calls below only the null global can
  // be what stops them.
  M().enabled = 1;
  M().effect_chain_created = 1;
  M().effect_chain = chain_;
  *sound::g_sound_manager = 0;
  Clear(0);
  Pair(0, 1, 5, 0.25f, 0.5f, 0.75f);
  Send(0, 1, 0.5f);
  *sound::g_sound_manager = manager_;
  // The check reads through the fixture's own manager address, so it sees the marks whatever the
  // global holds.
  ExpectUntouched("no manager");
}

}  // namespace
}  // namespace tarn::natives
