/*
 * Turns pending contacts between objects into channel sends and checks which sends reach the
 * objects' scripts. A test makes scripted objects, gives one of them a contact list, enters it in
 * one of the world's kind lists and runs MessagesDeliver. What ran is read from the records the
 * states leave, and what was handed over from the channel's parameter slots. The world, the
 * message board and the channel table must exist before a channel is declared, and channels must
 * be declared before an object subscribes.
 */
#include "game/script/contact_sends.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_record.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/script/channel_table.h"
#include "game/script/message_board.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;
using Records = std::vector<uint32_t>;

constexpr uint32_t kBlockChannel = 5;
constexpr uint32_t kBareChannel = 6;  // declared without a parameter block
// Not 0, so a send that ignored the channel's block_start would write its values where the test
// does not look.
constexpr uint16_t kFirstSlot = 10;

class ContactSendsTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    objects::ObjectLockStaticInit();
    // The world pointer has a fixed address, so the 64 KiB region around it must be committed
    // before the pointer can be written. Masking the low 16 bits gives the start of that region.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
    *g_message_board = MessageBoardCreate();
    *g_channel_table = ChannelTableCreate();
    ASSERT_NE(*g_channel_table, 0u);
    Declare(kBlockChannel, 1);
    Declare(kBareChannel, 0);
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    ScriptThreadTest::TearDown();
  }
  ChannelTable& Channels() { return At<ChannelTable>(*g_channel_table); }
  // A block always begins at kFirstSlot, so no more than one channel may be declared with a block:
  // a second would share its slots.
  void Declare(uint32_t c, uint8_t block_count) {
    EventChannel& ch = Channels().channels[c];
    // The chain is ended explicitly, because subscribing links into whatever the head holds.
    ch.link_head = kChainEnd;
    ch.channel_flags = ChannelFlags::kDeclared | (block_count != 0 ? ChannelFlags::kParams : 0);
    ch.block_start = block_count != 0 ? kFirstSlot : kNoParamBlock;
    ch.block_count = block_count;
  }
  // An object whose state s records 100 + s; subscribed with state 1 to both channels.
  ScriptedObject Scripted(uint32_t data_size = 64) {
    std::vector<ScriptAssembler> functions;
    for (uint8_t s = 0; s < 3; ++s) {
      ScriptAssembler a;
      a.FunctionHead(0);
      Record(a, uint16_t(100 + s));
      End(a, 0);
      functions.push_back(a);
    }
    ScriptedObject o = NewScripted(functions, {0}, data_size);
    // This sets the whole flag byte, so it must come before Contacts, which adds the pending bit
    // to it.
    At<objects::GameObject>(o.object).flags8 = kObjectActive;
    if (Set(o.set).data_blocks[0] == 0) Set(o.set).data_blocks[0] = NewZeroed(data_size);
    // State 1 answers the channel with a block and state 2 the bare one. A record of 101 thus
    // means a send on the first and 102 a send on the second.
    ChannelSubscribe(o.object, o.descriptor, kBlockChannel, 1);
    ChannelSubscribe(o.object, o.descriptor, kBareChannel, 2);
    return o;
  }
  // Gives the object pending contacts {channel, other}, enabled.
  uint32_t Contacts(uint32_t object, const std::vector<std::pair<uint32_t, uint32_t>>& items) {
    std::vector<uint32_t> addresses;
    // Each contact is a two-word record of its own, and the list holds the addresses of these
    // records.
    for (const auto& [channel, other] : items) addresses.push_back(NewWords({channel, other}));
    const uint32_t list = NewZeroed(sizeof(objects::LockedVector));
    auto& v = At<objects::LockedVector>(list);
    v.values.data = NewWords(addresses);
    v.values.count = uint16_t(items.size());
    v.values.capacity = uint16_t(items.size());
    auto& o = At<objects::GameObject>(object);
    At<objects::ObjectExtension>(o.ext).contacts = list;
    // The enabled bit and the pending bit are separate: one test below takes the first away and
    // expects the second to stay.
    o.type = o.type | objects::ObjectTypeBits::kContactsEnabled;
    o.flags8 = uint8_t(o.flags8 | objects::ObjectFlagBits::kContactsPending);
    return list;
  }
  void List(uint32_t k, const std::vector<uint32_t>& objects) {
    app::WorldListRecord& list = At<app::WorldRecord>(world_).kind_lists[k];
    list.data = NewWords(objects);
    list.count = uint32_t(objects.size());
  }

  uint32_t world_ = 0;
};

TEST_F(ContactSendsTest, EachContactBecomesASendToTheObjectWithTheOthersDataBlock) {
  const ScriptedObject x = Scripted();
  const ScriptedObject y = Scripted(6);
  const uint32_t unscripted = NewZeroed(sizeof(objects::GameObject));
  // Of the five contacts only the first can be sent. The others have a channel number past the
  // table, a channel without a block, no other object, and another object without a script.
  const uint32_t list = Contacts(x.object, {{kBlockChannel, y.object},
                                            {kChannelCount, y.object},
                                            {kBareChannel, y.object},
                                            {kBlockChannel, 0},
                                            {kBlockChannel, unscripted}});
  // The list also holds an empty place and the object's address with the tag bit. The object is
  // thus named twice and must still yield a single send.
  List(8, {0, x.object | app::kWorldListTag, x.object});
  MessagesDeliver();

  EXPECT_EQ(records(), (Records{101})) << "one send; no send past the channels or without a block";
  const ParamSlot& slot = Channels().param_slots[kFirstSlot];
  EXPECT_EQ(uint32_t(slot.value[0]), uint32_t(Set(y.set).data_blocks[0]));
  EXPECT_EQ(uint32_t(slot.value[1]), 8u) << "a data size of 6 is handed as 8";
  const auto& v = At<objects::LockedVector>(list);
  EXPECT_EQ(v.values.count, 0);
  EXPECT_EQ(v.values.data, 0u);
  const auto& o = At<objects::GameObject>(x.object);
  EXPECT_EQ(o.type & objects::ObjectTypeBits::kContactsEnabled, 0u) << "an idle list disables contacts";
  EXPECT_EQ(o.flags8 & objects::ObjectFlagBits::kContactsPending, 0);

  // Once cleared, the object is not visited again.
  records().clear();
  MessagesDeliver();
  EXPECT_EQ(records(), Records{});
}

TEST_F(ContactSendsTest, ObjectsWithoutEnabledContactsOrAnIdleListAreLeftAsTheyAre) {
  const ScriptedObject x = Scripted();
  const ScriptedObject y = Scripted();
  const uint32_t list = Contacts(x.object, {{kBlockChannel, y.object}});
  auto& o = At<objects::GameObject>(x.object);
  // The pending bit stays set while contacts are disabled. The object must then be passed over
  // with its contact still in the list.
  o.type = o.type & ~objects::ObjectTypeBits::kContactsEnabled;
  List(15, {x.object});
  MessagesDeliver();
  EXPECT_EQ(records(), Records{});
  EXPECT_NE(o.flags8 & objects::ObjectFlagBits::kContactsPending, 0) << "the pending bit stays";
  EXPECT_EQ(At<objects::LockedVector>(list).values.count, 1);

  // A list that something still holds (its pending word) keeps contacts enabled.
  o.type = o.type | objects::ObjectTypeBits::kContactsEnabled;
  At<objects::LockedVector>(list).pending = 0x1234;
  List(16, {});  // list 16 is not walked
  MessagesDeliver();
  // The contact left over from the first delivery is sent now that contacts are enabled again. The
  // pending bit is cleared, but the enabled bit stays because the list is not idle.
  EXPECT_EQ(records(), (Records{101}));
  EXPECT_NE(o.type & objects::ObjectTypeBits::kContactsEnabled, 0u);
  EXPECT_EQ(o.flags8 & objects::ObjectFlagBits::kContactsPending, 0);
}

}  // namespace
}  // namespace tarn::script
