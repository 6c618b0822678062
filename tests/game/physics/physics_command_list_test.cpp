// The physics command list, the scene queries' checks and the body accessors.
#include "game/physics/physics_command_list.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/core/vectors.h"
#include "game/physics/controllers.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/body_queries.h"
#include "game/physics/physics_posting.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;

// Each test gets a zeroed guest list behind g_physics_command_list and one shared payload buffer.
// Tests write words into the buffer, post them, then read either the list's words or the kit's
// call log, so running and recording can be told apart.
class PhysicsCommandListTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    orvix::physics::KitReset();
    list_ = NewZeroed(sizeof(PhysicsCommandList));
    *g_physics_command_list = list_;
    // Eight bytes beyond the largest payload, so a post that claims one word too many still points
    // at memory the test owns and is refused for its size alone.
    payload_ = NewZeroed(kPhysicsPayloadMaxBytes + 8);
  }
  // The global is cleared because it would otherwise go on naming this test's list after the
  // fixture has been torn down.
  void TearDown() override {
    *g_physics_command_list = 0;
    orvix::physics::KitReset();
    GameObjectTest::TearDown();
  }
  PhysicsCommandList& List() { return At<PhysicsCommandList>(list_); }
  // Writes only the words given. Later words keep what an earlier call left there, and nothing
  // checks the length, so at most kPhysicsPayloadMaxBytes + 8 bytes may be set.
  void SetPayload(std::vector<uint32_t> words) {
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(payload_ + uint32_t(4 * i)) = words[i];
  }
  // Copies count words out of guest storage as host numbers, so expectations can be written as
  // plain integers. It trusts the list's own count and data and doesn't look at the capacity.
  std::vector<uint32_t> Recorded() {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < List().words.count; ++i) out.push_back(At<be<uint32_t>>(List().words.data + 4 * uint32_t(i)));
    return out;
  }
  // A kit call as "name object args...", the arguments bit for bit.
  static std::string Line(const char* call, uint32_t object, const std::vector<double>& args) {
    std::string line = std::string(call) + " " + std::to_string(object);
    // Comparing the bits keeps 0.0 apart from -0.0 and lets a NaN equal itself, which comparing
    // doubles would not do.
    for (double a : args) line += " " + std::to_string(std::bit_cast<uint64_t>(a));
    return line;
  }
  // The kit calls made so far, or those named call.
  static std::vector<std::string> KitCallLines(const std::string& call = "") {
    std::vector<std::string> out;
    for (const orvix::physics::KitCall& c : orvix::physics::KitCalls()) {
      if (call.empty() || call == c.call) out.push_back(Line(c.call, c.object, c.args));
    }
    return out;
  }
  // The objects of the kit's wake-up calls, in order.
  static std::vector<uint32_t> Woken() {
    std::vector<uint32_t> out;
    for (const orvix::physics::KitCall& c : orvix::physics::KitCalls()) {
      if (std::string(c.call) == "ActorWakeUp") out.push_back(c.object);
    }
    return out;
  }
  // The payload word that carries a float. SetPayload then stores it in guest byte order like any
  // other word.
  static uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

  uint32_t list_ = 0;
  uint32_t payload_ = 0;
};

TEST_F(PhysicsCommandListTest, RecordingKeepsEachCommandsIdAndWordsInOrder) {
  List().recording = 1;
  SetPayload({11, 0});
  // The result counts payload words only: 8 bytes give 2, although the list grows by 3 with the
  // id.
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorSetCollision, payload_, 8), 2u);
  SetPayload({3, F(1), F(2), F(3)});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kControllerSetPosition, payload_, 16), 4u);
  // A recorded command is its id followed directly by its payload, with no length between them: 43
  // with 2 words, then 2 with 4. A reader can find the next command only by knowing each id's word
  // count.
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{43, 11, 0, 2, 3, F(1), F(2), F(3)}));
  EXPECT_TRUE(orvix::physics::KitCalls().empty()) << "recorded, not run";
  // Past the first storage: the words recorded so far stay.
  for (uint32_t i = 0; i < 40; ++i) {
    // Each pass adds 5 words, an id and 4 of payload, so 40 passes bring the 8 words to 208 and
    // force the storage to grow several times.
    SetPayload({i, F(0), F(0), F(float(i))});
    PhysicsCommandPost(list_, PhysicsCommandId::kActorSetLinearVelocity, payload_, 16);
  }
  const auto words = Recorded();
  ASSERT_EQ(words.size(), 8u + 40 * 5);
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 8), (std::vector<uint32_t>{43, 11, 0, 2, 3, F(1), F(2), F(3)}));
  // The last command starts at word 8 + 39 * 5 = 203: its id, its target 39, then three floats,
  // the third of which is at offset 4.
  EXPECT_EQ(words[8 + 39 * 5], 48u);
  EXPECT_EQ(words[8 + 39 * 5 + 1], 39u);
  EXPECT_EQ(words[8 + 39 * 5 + 4], F(39));
  EXPECT_GE(List().words.capacity, List().words.count);
}

TEST_F(PhysicsCommandListTest, RecordingGrowsTheStorageAsWordByWordPushesWould) {
  List().recording = 1;
  // 1 + 10 words onto an empty vector: 1, 2, 4, 8, then 16; the next 11 words fit 32.
  SetPayload({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  PhysicsCommandPost(list_, PhysicsCommandId::kControllerCreate, payload_, 40);
  // The capacity is part of what is checked: reserving exactly what is needed would give 11 here
  // and 22 after the second post.
  EXPECT_EQ(List().words.capacity, 16);
  PhysicsCommandPost(list_, PhysicsCommandId::kControllerCreate, payload_, 40);
  EXPECT_EQ(List().words.capacity, 32);
  EXPECT_EQ(List().words.count, 22);
}

TEST_F(PhysicsCommandListTest, RecordedWordsAreAU32VectorThatOtherPushersShare) {
  List().recording = 1;
  // The vector is embedded in the list, so its guest address is the list's address plus the
  // member's offset.
  const uint32_t words = list_ + offsetof(PhysicsCommandList, words);
  // VectorPush32 is handed the guest address of the value rather than the value, so the id needs a
  // guest word of its own.
  const uint32_t id = NewZeroed(4);
  At<be<uint32_t>>(id) = 40;
  // Storage reserved and a command appended word by word, as the game's vectors do it.
  core::VectorGrow32(words, 16);
  core::VectorPush32(words, id);
  core::VectorPush32(words, id);
  SetPayload({11, 0});
  // The post must continue at the count the other pusher left: two words are there, and its own
  // three bring the count to 5.
  PhysicsCommandPost(list_, PhysicsCommandId::kActorSetCollision, payload_, 8);
  const core::U32Vector& v = At<core::U32Vector>(words);
  ASSERT_EQ(v.count, 5);
  EXPECT_EQ(v.capacity, 16) << "room enough: no growth";
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{40, 40, 43, 11, 0}));
}

TEST_F(PhysicsCommandListTest, EveryIdRunsOrRecordsWithItsWordCountAndUnknownIdsAreRefused) {
  struct Case {
    uint32_t id;
    uint32_t words;  // 0: refused
  };
  std::vector<Case> cases;
  // The table's own word counts serve as the expected results, so a command added to the table is
  // covered here without a new case.
  for (uint32_t id = 0; id <= PhysicsCommandId::kLast; ++id) cases.push_back({id, kPhysicsCommandWords[id]});
  cases.push_back({59, 0});
  cases.push_back({0xFFFFFFFF, 0});
  // The four commands of 68 bytes, which a 64-byte bound would drop.
  for (uint32_t id : {15u, 16u, 17u, 58u}) EXPECT_EQ(kPhysicsCommandWords[id], 17u);
  // 17 words of 4 bytes; the id word is not part of this bound.
  EXPECT_EQ(kPhysicsPayloadMaxBytes, 68u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The buffer is still all zero here, so the handlers get 0 as their target. Execute gives back
    // the id's payload word count, and 1 for a refused id, where a post gives 0.
    EXPECT_EQ(PhysicsCommandExecute(list_, c.id, payload_, 0), c.words != 0 ? c.words : 1u);
  }
  // Each id once, each payload word naming its id and place (but for the words its handler takes
  // as addresses: 0, which the handlers skip), and after each a probe that sets the probe actor's
  // largest angular velocity to the post's place: run at once by the post, then recorded and
  // replayed in posting order. A replay that stepped by a wrong word count would read the probes'
  // words elsewhere.
  const uint32_t probe_actor = test::AddKitDynamicActor(test::NewKitScene(), 1);
  ASSERT_NE(probe_actor, 0u);
  auto payload_of = [](const Case& c) {
    std::vector<uint32_t> payload;
    // The id sits above the low byte and the word's place in it, so a misplaced word shows where
    // it came from: word 1 of id 43 is 43 * 256 + 1 = 0x2B01. All 17 words are filled, whatever
    // the command takes.
    for (uint32_t i = 0; i < 17; ++i) payload.push_back(c.id << 8 | i);
    payload[0] = 0;  // the target: record, shape, actor, controller or system
    const bool addresses_follow = c.id == PhysicsCommandId::kActorPairSetCollision ||
                                  c.id == PhysicsCommandId::kShapePairSetCollision ||
                                  c.id == PhysicsCommandId::kActorAddShapeEntryMass;
    if (addresses_follow) payload[1] = payload[2] = 0;
    return payload;
  };
  std::vector<std::string> probes;
  // One expected log line per case, refused ids included. The kit logs doubles, and these small
  // whole numbers pass through the payload's float unchanged.
  for (uint32_t k = 0; k < cases.size(); ++k) {
    probes.push_back(Line("ActorSetMaxAngularVelocity", probe_actor, {double(k)}));
  }
  // Posts every case with its probe, appends to recorded the words a recording list should hold,
  // and returns how many commands were accepted, probes included. A refused id adds nothing
  // itself, but its probe still counts.
  auto post_all = [&](std::vector<uint32_t>* recorded, bool running) {
    uint32_t posted = 0;
    for (uint32_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(c.id);
      const std::vector<uint32_t> payload = payload_of(c);
      SetPayload(payload);
      // A refused id is posted with one whole word, so that its id and not an empty payload is the
      // ground for refusal.
      const uint32_t bytes = 4 * (c.words != 0 ? c.words : 1);
      EXPECT_EQ(PhysicsCommandPost(list_, c.id, payload_, bytes), c.words);
      if (c.words != 0) {
        ++posted;
        recorded->push_back(c.id);
        recorded->insert(recorded->end(), payload.begin(), payload.begin() + c.words);
      }
      // The probe overwrites the start of the buffer the case was just posted from, so a recording
      // that kept the address instead of the words would fail the comparison.
      SetPayload({probe_actor, F(float(k))});
      EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorSetMaxAngularVelocity, payload_, 8), 2u);
      // The case whose id is the probe's own command also logs such a call, but before its probe,
      // so the last entry is still the probe's.
      const auto probed = KitCallLines("ActorSetMaxAngularVelocity");
      EXPECT_EQ(probed.empty() ? std::string() : probed.back(), running ? probes[k] : std::string())
          << "each runs before its post returns, and only when not recording";
      ++posted;
      recorded->insert(recorded->end(), {PhysicsCommandId::kActorSetMaxAngularVelocity, probe_actor, F(float(k))});
    }
    return posted;
  };

  // Drops what the direct Execute calls above logged, so that ran holds the posts' calls alone.
  orvix::physics::KitCallsClear();
  std::vector<uint32_t> unused;
  post_all(&unused, true);
  // The reference for the replay: the same posts, run one by one as they arrive.
  const std::vector<std::string> ran = KitCallLines();
  EXPECT_EQ(List().words.count, 0);

  orvix::physics::KitCallsClear();
  List().recording = 1;
  std::vector<uint32_t> expected;
  const uint32_t posted = post_all(&expected, false);
  EXPECT_EQ(Recorded(), expected);
  EXPECT_TRUE(orvix::physics::KitCalls().empty());

  // Replay is given no list; it works on the one g_physics_command_list names.
  EXPECT_EQ(PhysicsCommandReplay(0), 1u);
  // Counts commands, not words, and so must equal the number of accepted posts.
  EXPECT_EQ(List().replayed_count, posted);
  EXPECT_EQ(List().words.count, 0);
  EXPECT_EQ(List().recording, 1) << "put back";
  EXPECT_EQ(KitCallLines("ActorSetMaxAngularVelocity").size(), cases.size() + 1) << "the probes and command 23";
  EXPECT_EQ(KitCallLines(), ran) << "the replay stepped by each id's word count and made the posts' calls";
}

TEST_F(PhysicsCommandListTest, RefusesPostsItCannotCarry) {
  // Most cases spoil one argument of an otherwise good post. 6 bytes are one and a half words; 8
  // bytes from 0xFFFFFFFC would run 4 bytes past the 32-bit address range.
  struct Case {
    const char* name;
    uint32_t list, id, payload, bytes;
  } cases[] = {
      {"no list", 0, PhysicsCommandId::kActorSetCollision, payload_, 8},
      {"an id past the last", list_, 59, payload_, 4},
      {"the largest id word", list_, 0xFFFFFFFF, payload_, 4},
      {"no payload bytes", list_, PhysicsCommandId::kActorWake, payload_, 0},
      {"a byte count that is no word count", list_, PhysicsCommandId::kActorWake, payload_, 6},
      {"one word short", list_, PhysicsCommandId::kActorSetCollision, payload_, 4},
      {"one word over", list_, PhysicsCommandId::kActorSetCollision, payload_, 12},
      {"64 bytes of a 68-byte command", list_, PhysicsCommandId::kObjectSetMatrix, payload_, 64},
      {"past the largest payload", list_, PhysicsCommandId::kObjectSetMatrix, payload_, kPhysicsPayloadMaxBytes + 4},
      {"bytes without a payload", list_, PhysicsCommandId::kActorSetCollision, 0, 8},
      {"a payload past the end of guest memory", list_, PhysicsCommandId::kActorSetCollision, 0xFFFFFFFC, 8},
  };
  const uint32_t actor = test::AddKitDynamicActor(test::NewKitScene(), 1);
  const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
  At<PhysicsActorRecord>(record).actor = actor;
  // A complete "off" command for a real actor. Had one of the collision posts been run, it would
  // have set kDisableCollision, so the flag staying clear means something.
  SetPayload({record, 0});
  // The log is cleared once, before both passes, so one stray kit call fails its own case and all
  // later ones.
  orvix::physics::KitCallsClear();
  for (uint8_t recording : {0, 1}) {
    List().recording = recording;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (recording != 0 ? ", recording" : ""));
      EXPECT_EQ(PhysicsCommandPost(c.list, c.id, c.payload, c.bytes), 0u);
      EXPECT_EQ(List().words.count, 0);
      EXPECT_FALSE(orvix::physics::KitActorReadActorFlag(actor, orvix::physics::KitActorFlag::kDisableCollision)) << "not run";
      EXPECT_TRUE(orvix::physics::KitCalls().empty()) << "not run";
    }
  }
}

TEST_F(PhysicsCommandListTest, AHostPostRecordsAndRunsAsAGuestPostOfItsBytes) {
  const uint32_t actor = test::AddKitDynamicActor(test::NewKitScene(), 1);
  // Lives in host memory and is passed by pointer, with a target word and three floats making up
  // the 16 bytes.
  const TargetVectorPayload velocity{actor, {4, 5, 6}};
  List().recording = 1;
  SetPayload({actor, F(4), F(5), F(6)});
  PhysicsCommandPost(list_, PhysicsCommandId::kActorSetLinearVelocity, payload_, 16);
  const std::vector<uint32_t> guest = Recorded();
  // Rewinds the list by hand, keeping its storage, so the host post writes from the first word and
  // the two recordings can be compared whole.
  List().words.count = 0;
  EXPECT_EQ(PhysicsCommandPostHost(list_, PhysicsCommandId::kActorSetLinearVelocity, &velocity, 16), 4u);
  // Equal words show that the host record has both the layout and the byte order of the guest
  // payload.
  EXPECT_EQ(Recorded(), guest);
  EXPECT_EQ(orvix::physics::KitActorGetLinearVelocity(actor).y, 0.0f) << "recorded, not run";

  struct Case {
    const char* name;
    uint32_t list, id, bytes;
    const void* payload;
  } refused[] = {
      {"no list", 0, PhysicsCommandId::kActorSetLinearVelocity, 16, &velocity},
      {"an id past the last", list_, PhysicsCommandId::kLast + 1, 16, &velocity},
      {"one word short", list_, PhysicsCommandId::kActorSetLinearVelocity, 12, &velocity},
      {"no payload", list_, PhysicsCommandId::kActorSetLinearVelocity, 16, nullptr},
  };
  for (uint8_t recording : {0, 1}) {
    List().recording = recording;
    List().words.count = 0;
    for (const Case& c : refused) {
      SCOPED_TRACE(std::string(c.name) + (recording != 0 ? ", recording" : ""));
      EXPECT_EQ(PhysicsCommandPostHost(c.list, c.id, c.payload, c.bytes), 0u);
      EXPECT_EQ(List().words.count, 0);
      EXPECT_EQ(orvix::physics::KitActorGetLinearVelocity(actor).y, 0.0f) << "not run";
    }
  }

  // The loop above ends with recording at 1, and the next post would then be stored instead of
  // run.
  List().recording = 0;
  // This form takes neither a list nor a byte count; the result of 4 words shows that the whole
  // record was posted.
  EXPECT_EQ(PhysicsCommandPostRecord(PhysicsCommandId::kActorSetLinearVelocity, velocity), 4u);
  EXPECT_EQ(orvix::physics::KitActorGetLinearVelocity(actor).y, 5.0f);
  EXPECT_EQ(List().words.count, 0);
}

TEST_F(PhysicsCommandListTest, RefusesToRecordPastTheEndOfGuestMemory) {
  // A list whose storage, as its words say, ends beyond the last guest address.
  List().recording = 1;
  List().words.data = 0xFFFFFF00u;
  // Large enough for 0x3E + 5 words, so the post has no need to grow the vector and must notice
  // the address range itself.
  List().words.capacity = 1 << 20;
  List().words.count = 0x3E;  // the next command's words would start at 0xFFFFFFF8
  SetPayload({1, 2, 3, 4});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorSetLinearVelocity, payload_, 16), 0u);
  // Only two of the five words would fit before the end of the address range, and the command is
  // refused whole: no part of it is counted.
  EXPECT_EQ(List().words.count, 0x3E);
}

TEST_F(PhysicsCommandListTest, RunsTheCommandsAtOnceWhenNotRecording) {
  const uint32_t actor = test::AddKitDynamicActor(test::NewKitScene(), 1);
  const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
  At<PhysicsActorRecord>(record).actor = actor;

  // Controllers are not built here yet: the command takes its payload and does nothing.
  SetPayload({9, F(1), F(2), F(3)});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kControllerSetPosition, payload_, 16), 4u);

  // Command 43 is {actor record, u8 on, three bytes without meaning}.
  struct CollisionCase {
    const char* name;
    // Stored big-endian, so the top digits are the first byte, the flag: 0x00FFFFFF lies in memory
    // as 00 FF FF FF and means off. Testing the whole word for nonzero would read it as on.
    uint32_t second_word;
    bool off;
  } collision_cases[] = {
      {"off", 0x00000000, true},
      {"on", 0x01000000, false},
      {"off, with set bytes after the flag", 0x00FFFFFF, true},
      {"on, with set bytes after the flag", 0x01FFFFFF, false},
  };
  // The cases alternate off and on, so each post has to change the actor's flag and none passes on
  // what the one before it left.
  for (const CollisionCase& c : collision_cases) {
    SCOPED_TRACE(c.name);
    SetPayload({record, c.second_word});
    EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorSetCollision, payload_, 8), 2u);
    // The kit's flag is the reverse of the command's: turning collision off sets
    // kDisableCollision.
    EXPECT_EQ(orvix::physics::KitActorReadActorFlag(actor, orvix::physics::KitActorFlag::kDisableCollision), c.off);
  }

  SetPayload({actor, F(4), F(5), F(6)});
  EXPECT_EQ(PhysicsCommandPost(list_, PhysicsCommandId::kActorSetLinearVelocity, payload_, 16), 4u);
  EXPECT_EQ(orvix::physics::KitActorGetLinearVelocity(actor).y, 5.0f);

  EXPECT_EQ(List().words.count, 0);
}

TEST_F(PhysicsCommandListTest, ReplayRunsTheRecordedCommandsInPostingOrderWithTheirPostedPayloads) {
  const uint32_t scene = test::NewKitScene();
  const uint32_t a = test::AddKitDynamicActor(scene, 1), b = test::AddKitDynamicActor(scene, 1);
  const uint32_t c = test::AddKitDynamicActor(scene, 1);
  List().recording = 1;
  // A, B, C through one buffer that each post overwrites.
  SetPayload({a, F(1.5f)});
  PhysicsCommandPost(list_, PhysicsCommandId::kActorSetMaxAngularVelocity, payload_, 8);
  SetPayload({b, F(7), F(8), F(9)});
  PhysicsCommandPost(list_, PhysicsCommandId::kActorSetLinearVelocity, payload_, 16);
  SetPayload({c});
  PhysicsCommandPost(list_, PhysicsCommandId::kActorWake, payload_, 4);
  // Overwrites the buffer after the last post as well, so the replay can get its payloads only
  // from the list.
  SetPayload({a, a, a, a});
  orvix::physics::KitCallsClear();
  EXPECT_EQ(orvix::physics::KitActorGetLinearVelocity(b).x, 0.0f) << "not before the replay";
  EXPECT_NE(orvix::physics::KitActorGetMaxAngularVelocity(a), 1.5f) << "not before the replay";
  // Taken before the replay, to show afterwards that the same storage is kept and to work out
  // where the cursor must end.
  const uint32_t data = List().words.data;
  const int32_t capacity = List().words.capacity;

  EXPECT_EQ(PhysicsCommandReplay(0x1234), 1u);
  const std::vector<std::string> calls = KitCallLines();
  // The velocity command leaves no entry in the kit's log, so its effect is read from the actor
  // below.
  EXPECT_EQ(calls, (std::vector<std::string>{Line("ActorSetMaxAngularVelocity", a, {1.5}),
                                             Line("ActorWakeUp", c, {kControllerWakeCounter})}))
      << "A, then (unrecorded by the kit) B, then C";
  EXPECT_EQ(orvix::physics::KitActorGetMaxAngularVelocity(a), 1.5f);
  EXPECT_EQ(orvix::physics::KitActorGetLinearVelocity(b).z, 9.0f);
  EXPECT_EQ(List().replayed_count, 3u);
  // 3, 5 and 2 words, ids included, make 10 words, so the cursor ends 40 bytes past the start of
  // the storage.
  EXPECT_EQ(List().replay_cursor, data + 4 * (3 + 5 + 2)) << "past the last command";
  EXPECT_EQ(List().words.count, 0);
  EXPECT_EQ(List().words.data, data) << "the storage is kept for the next recording";
  EXPECT_EQ(List().words.capacity, capacity);
  EXPECT_EQ(List().recording, 1);

  // The list's own state: recording put back as it was, also when it was 0.
  orvix::physics::KitCallsClear();
  SetPayload({b});
  PhysicsCommandPost(list_, PhysicsCommandId::kActorSleep, payload_, 4);
  // Cleared only after the post, so a recorded command is waiting while the flag is 0. The replay
  // must go by the words in the list, not by the flag.
  List().recording = 0;
  PhysicsCommandReplay(0);
  EXPECT_EQ(KitCallLines(), (std::vector<std::string>{Line("ActorPutToSleep", b, {})}));
  EXPECT_TRUE(orvix::physics::KitActorIsSleeping(b));
  EXPECT_EQ(List().recording, 0);
}

TEST_F(PhysicsCommandListTest, ReplayOfAnEmptyListRunsNothing) {
  List().recording = 1;
  core::VectorGrow32(list_ + offsetof(PhysicsCommandList, words), 8);
  const uint32_t data = List().words.data;
  // A stale count from an earlier replay, which an empty replay must overwrite with 0 rather than
  // leave.
  List().replayed_count = 7;
  EXPECT_EQ(PhysicsCommandReplay(0), 1u);
  EXPECT_EQ(List().replayed_count, 0u);
  EXPECT_EQ(List().words.count, 0);
  EXPECT_EQ(List().words.data, data);
  EXPECT_TRUE(orvix::physics::KitCalls().empty());

  *g_physics_command_list = 0;
  EXPECT_EQ(PhysicsCommandReplay(0), 1u) << "no list: nothing to replay";
}

TEST_F(PhysicsCommandListTest, ReplayStopsAtWordsThatStartNoWholeCommand) {
  // Words put into the list by hand, not by the post: the whole commands before the damage run.
  // Each command wakes an actor, which the kit records.
  const uint32_t scene = test::NewKitScene();
  const uint32_t a = test::AddKitDynamicActor(scene, 1), b = test::AddKitDynamicActor(scene, 1);
  const uint32_t c = test::AddKitDynamicActor(scene, 1);
  const uint32_t wake = PhysicsCommandId::kActorWake;
  struct Case {
    const char* name;
    // With 59 at word 2 the replay can't know how far to step, so the good command for c at word 4
    // is lost too. In the second case the command needs 3 words and only 2 are left.
    std::vector<uint32_t> words;
    int32_t capacity;  // 0: the words' count
    // In the third case the count of 4 exceeds the capacity of 2, and nothing runs, not even the
    // first command, which would fit.
    std::vector<uint32_t> woken;
  } cases[] = {
      {"an id past the last", {wake, a, 59, b, wake, c}, 0, {a}},
      {"a command cut short", {wake, a, PhysicsCommandId::kActorSetMaxAngularVelocity, b}, 0, {a}},
      {"a count past the capacity", {wake, a, wake, b}, 2, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    orvix::physics::KitCallsClear();
    const uint32_t words = list_ + offsetof(PhysicsCommandList, words);
    core::VectorGrow32(words, 16);
    for (uint32_t i = 0; i < k.words.size(); ++i) At<be<uint32_t>>(List().words.data + 4 * i) = k.words[i];
    List().words.count = int32_t(k.words.size());
    // Set after the words are written, and only for a nonzero value; otherwise the capacity stays
    // as the growth above left it.
    if (k.capacity != 0) List().words.capacity = k.capacity;
    EXPECT_EQ(PhysicsCommandReplay(0), 1u);
    EXPECT_EQ(Woken(), k.woken);
    EXPECT_EQ(List().words.count, 0) << "the rest is dropped";
    // Puts back the real size after the case that understated it, so the next pass starts from a
    // list that matches its storage.
    List().words.capacity = 16;
  }
}

TEST_F(PhysicsCommandListTest, ABodyWithoutAUsableVariantHasNoActors) {
  const uint32_t body = NewZeroed(sizeof(PhysicsBody));
  const uint32_t definition = NewZeroed(sizeof(BodyDefinition));
  const uint32_t variant = NewZeroed(sizeof(BodyVariant));
  At<BodyVariant>(variant).actor_count = 2;
  At<BodyDefinition>(definition).variants = variant;
  At<BodyDefinition>(definition).variant_count = 1;
  // Two empty 4-byte slots, one for each of the variant's two actors. The body has its array, but
  // the array names no actor.
  const uint32_t slots = NewZeroed(8);
  struct Case {
    const char* name;
    uint32_t definition, slots;
    uint8_t variant;
    uint8_t count;
  } cases[] = {
      {"usable", definition, slots, 0, 2},
      {"no definition", 0, slots, 0, 0},
      {"no actor array", definition, 0, 0, 0},
      {"variant past the definition's", definition, slots, 1, 0},
  };
  // One body is reused, with all three fields set anew each time, so a case differs from the
  // usable one only in the field it spoils. Variant 1 is out of range because the definition holds
  // a single variant, number 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<PhysicsBody>(body).definition = c.definition;
    At<PhysicsBody>(body).actor_slots = c.slots;
    At<PhysicsBody>(body).variant = c.variant;
    EXPECT_EQ(GetVariantSlotA0(body), c.count);
    const uint32_t out = NewZeroed(sizeof(math::Vec3));
    // Filled with 9 first, so that a 0 afterwards shows the query wrote its result. The usable
    // body gives 0 as well, since its slots are empty.
    math::Store(At<math::Vec3>(out), {9, 9, 9});
    ObjectVirtualStateQuery(body, out, 0);
    EXPECT_EQ(float(At<math::Vec3>(out).x), 0.0f);
  }
}

}  // namespace
}  // namespace tarn::physics
