// The draw-list routines and the light gathering on the guest records: the queued DrawRecords
// field by field, the refused appends, the per-light view's entry filter, and the lights and key
// bits an entry gathers.
#include <bit>
#include <cmath>
#include <vector>

#include "game/render/device_record.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/shared_shader_tables.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/object_light_gathering.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

using render::LoadedRecord;

// Fixture for routines that only fill guest records and draw nothing. Tests build lights and
// entries with the helpers, run an append, the filter or the gathering, and read the records back
// field by field.
class DrawListsTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    // The tables must exist before Light acquires a slot for its matrix. They are freed in
    // TearDown before the base fixture goes.
    render::SlotTablesInit();
    entry_ = NewEntry(0);
  }
  void TearDown() override {
    *render::g_lighting_off = 0;
    *render::g_pixel_shader_profile_id = 0;
    render::SlotTablesFree();
    SceneDrawTest::TearDown();
  }

  // A light of the kind and flags on the channel, its slot matrix at distance (along x).
  uint32_t Light(uint8_t kind, uint16_t flags = GatheredLightFlags::kEnabled, float distance = 1.0f, uint8_t channel = 1) {
    const uint32_t l = render::LoadedRecordCreate();
    EXPECT_NE(l, 0u);
    At<LoadedRecord>(l).type = kind;
    At<LoadedRecord>(l).state = channel;
    At<LoadedRecord>(l).flags = flags;
    // The slot has to be acquired before it is used to find the light's matrix in the next line.
    // The distance then goes into that matrix's translation, where the gathering reads the light's
    // position.
    render::LoadedRecordAcquireSlot(l);
    const uint32_t m = render::RecordSlotMatrix(At<LoadedRecord>(l).slot);
    EXPECT_NE(m, 0u);
    At<math::Matrix44>(m).m[3][0] = distance;
    return l;
  }
  // Gives the entry these light keys.
  void Keys(uint32_t entry, const std::vector<uint32_t>& lights) {
    // Links are eight bytes each and only the light address is filled. The count is one byte, so
    // 255 keys are the most this helper can give; 256 would store a count of 0. An empty list gets
    // address 0 and no block.
    SceneEntry& e = At<SceneEntry>(entry);
    e.lights = lights.empty() ? 0u : Zeroed(uint32_t(8 * lights.size()));
    for (uint32_t i = 0; i < lights.size(); ++i) At<render::LightLink>(e.lights + 8 * i).light = lights[i];
    e.light_count = uint8_t(lights.size());
    e.light_capacity = uint8_t(lights.size());
  }
  std::vector<uint32_t> ListedLights() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Renderer().light_count; ++i) out.push_back(Renderer().light_list[i]);
    return out;
  }
  // The caller seeds both key words, so a test can tell bits that were cleared or set from bits
  // that were left alone. The result is the key's guest address, to be read through At.
  uint32_t Gather(uint32_t entry, uint32_t a = 0, uint32_t b = 0) {
    const uint32_t key = Zeroed(sizeof(DrawKey));
    At<DrawKey>(key).state_word = a;
    At<DrawKey>(key).flag_word = b;
    GatherObjectLights(renderer_, entry, key);
    return key;
  }
  // The state word keeps the number of lights per kind in neighbouring fields: kind 2 in bits 2 to
  // 4, kind 1 in bits 5 to 7 and kind 3 in bits 8 and 9. Together they are exactly the mask 0x3FC,
  // which tests use as a seed to fill every count.
  static uint32_t Field(uint32_t a, uint32_t shift, uint32_t mask) { return (a >> shift) & mask; }
  static uint32_t Kind1(uint32_t a) { return Field(a, 5, 7); }
  static uint32_t Kind2(uint32_t a) { return Field(a, 2, 7); }
  static uint32_t Kind3(uint32_t a) { return Field(a, 8, 3); }

  uint32_t entry_ = 0;
};

TEST_F(DrawListsTest, AppendedRecordsCarryTheirFieldsInAppendOrder) {
  render::SceneRenderer& r = Renderer();
  core::ShortArray& list = r.draw_lists[3];
  // The list starts without storage, so the first append also has to allocate and the later ones
  // must keep what is already there.
  ASSERT_EQ(uint16_t(list.capacity), 0u);
  // A NaN with its own payload is unequal even to itself, so the float fields are compared as bits
  // below. That also catches a lost sign on -0.0, which an ordinary comparison with 0.0 would
  // miss.
  const float nan = std::bit_cast<float>(0x7FC01234u);
  struct Append {
    uint8_t cur[4];
    float object_param;
    uint32_t first_index;
    uint16_t count;
    float opacity;
  } const appends[] = {
      {{1, 2, 3, 0xFF}, 0.25f, 0x12345678, 7, 0.5f},
      {{0, 9, 0, 4}, nan, 0, 0xFFFF, -0.0f},
      {{255, 255, 255, 255}, -3.0f, 6, 1, 1.0f},
  };
  for (const Append& a : appends) {
    // The append reads these four bytes and object_param from the renderer at the time of the
    // call. Changing them for each append shows that a record holds its own copy and doesn't
    // follow later changes.
    for (int i = 0; i < 4; ++i) r.cur_node[i] = a.cur[i];
    r.object_param = a.object_param;
    DrawListAppend(renderer_, 3, entry_, 0x1234, 0x5678, a.first_index, a.count, a.opacity);
  }
  ASSERT_EQ(uint16_t(list.count), 3u);
  EXPECT_GE(uint16_t(list.capacity), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Records lie 24 bytes apart in the order they were appended.
    const DrawRecord& d = At<DrawRecord>(list.data + 24 * i);
    const Append& a = appends[i];
    EXPECT_EQ(uint32_t(d.entry), entry_);
    EXPECT_EQ(d.node, a.cur[0]);
    EXPECT_EQ(d.part, a.cur[1]);
    EXPECT_EQ(d.element, a.cur[2]);
    EXPECT_EQ(d.blend_set, a.cur[3]);
    EXPECT_EQ(uint32_t(d.first_index), a.first_index);
    EXPECT_EQ(uint16_t(d.primitive_count), a.count);
    EXPECT_EQ(std::bit_cast<uint32_t>(float(d.object_param)), std::bit_cast<uint32_t>(a.object_param)) << "bit for bit";
    EXPECT_EQ(std::bit_cast<uint32_t>(float(d.opacity)), std::bit_cast<uint32_t>(a.opacity));
  }
  for (uint32_t l = 0; l < render::kDrawListCount; ++l) {
    if (l != 3) {
      EXPECT_EQ(uint16_t(r.draw_lists[l].count), 0u) << "list " << l;
    }
  }
}

TEST_F(DrawListsTest, AFullListAndAListPastTheRendererTakeNothingAndSayItOnce) {
  render::SceneRenderer& r = Renderer();
  // A full list: its storage is never touched, so a small block stands for it.
  core::ShortArray& full = r.draw_lists[5];
  full.data = Zeroed(48);
  full.capacity = 0xFFFF;
  full.count = 0xFFFF;
  core::ShortArray& marked = MarkedList(r);
  // A count of 0xFFFF is the largest its 16 bits can hold, so the list can't grow and the append
  // has to refuse. One more would wrap the count to 0.
  marked.data = Zeroed(48);
  marked.capacity = 0xFFFF;
  marked.count = 0xFFFF;
  const std::vector<uint8_t> before(&At<uint8_t>(full.data), &At<uint8_t>(full.data) + 48);
  orvix::test::LogCapture log;
  // The second round repeats each refusal. Six refused calls must leave three log lines, one for
  // the full list, one for the list number out of range and one for the marked list.
  for (int i = 0; i < 2; ++i) {
    DrawListAppend(renderer_, 5, entry_, 0, 0, 1, 1, 1.0f);
    // kDrawListCount is the first index past the renderer's own lists and must be refused, since
    // writing there would reach the neighbouring array.
    DrawListAppend(renderer_, render::kDrawListCount, entry_, 0, 0, 1, 1, 1.0f);
    EXPECT_FALSE(MarkedListAppend(renderer_, entry_, 0x100, 1, 1));
  }
  EXPECT_EQ(uint16_t(full.count), 0xFFFFu);
  EXPECT_EQ(uint16_t(full.capacity), 0xFFFFu);
  EXPECT_EQ(uint16_t(marked.count), 0xFFFFu);
  EXPECT_EQ(std::vector<uint8_t>(&At<uint8_t>(full.data), &At<uint8_t>(full.data) + 48), before);
  EXPECT_EQ(log.Count("DrawListAppend: list"), 1u);
  EXPECT_EQ(log.Count("DrawListAppend: no draw list"), 1u);
  EXPECT_EQ(log.Count("MarkedListAppend"), 1u);
  // The first list after the renderer's six is the one beyond them: untouched.
  EXPECT_EQ(uint16_t(r.draw_lists_extra[0].count), 0u);
}

TEST_F(DrawListsTest, AMarkedRecordEndsWithItsRenderObject) {
  render::SceneRenderer& r = Renderer();
  // Every byte has a different value, so two fields stored in each other's place would fail the
  // checks.
  r.cur_node[0] = 2;
  r.cur_node[1] = 5;
  r.cur_node[2] = 1;
  r.cur_node[3] = 0xFF;
  r.object_param = 2.5f;
  ASSERT_TRUE(MarkedListAppend(renderer_, entry_, 0xABCD0000, 30, 4));
  const core::ShortArray& marked = MarkedList(r);
  ASSERT_EQ(uint16_t(marked.count), 1u);
  const MarkedRecord& m = At<MarkedRecord>(marked.data);
  EXPECT_EQ(uint32_t(m.entry), entry_);
  EXPECT_EQ(m.node, 2);
  EXPECT_EQ(m.part, 5);
  EXPECT_EQ(m.element, 1);
  EXPECT_EQ(m.blend_set, 0xFF);
  EXPECT_EQ(uint32_t(m.first_index), 30u);
  EXPECT_EQ(uint16_t(m.primitive_count), 4u);
  EXPECT_EQ(float(m.object_param), 2.5f);
  EXPECT_EQ(uint32_t(m.render_object), 0xABCD0000u);
}

TEST_F(DrawListsTest, APerLightViewPassesOnlyEntriesItsLightReaches) {
  const uint32_t view_light = Light(1), other = Light(1);
  Renderer().light_list[0] = view_light;
  // With the match at the very end the filter has to walk the whole list. 255 is also the largest
  // count a byte holds, so an index that is too narrow or signed would show here.
  std::vector<uint32_t> last_of_255(255, other);
  last_of_255.back() = view_light;
  const struct Case {
    const char* name;
    bool per_light;
    std::vector<uint32_t> keys;
    // Outside a per-light view the keys don't matter and even an entry without any passes. Inside
    // one a single key equal to the first light of the renderer's list is enough, wherever it
    // stands.
    uint32_t expect;
  } cases[] = {
      {"outside: no keys", false, {}, 1},
      {"outside: other lights", false, {other}, 1},
      {"per light: no keys", true, {}, 0},
      {"per light: other lights only", true, {other, other}, 0},
      {"per light: the view's light", true, {other, view_light}, 1},
      {"per light: the view's light as the 255th key", true, last_of_255, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer().render_flags = c.per_light ? kPerLightView : 0u;
    const uint32_t entry = NewEntry(0);
    Keys(entry, c.keys);
    EXPECT_EQ(SceneEntryKeyFilter(renderer_, entry), c.expect);
  }
}

TEST_F(DrawListsTest, WordMaskTestTestsTheFirstWord) {
  const uint32_t record = Zeroed(8);
  At<orvix::be<uint32_t>>(record) = 0x80000008;
  // The second word has all bits set, so reading it by mistake would make the last check return 1.
  // The mask 0x7FFFFFF7 there is the exact complement of the first word, and the result is always
  // 1 or 0, not the masked bits.
  At<orvix::be<uint32_t>>(record + 4) = 0xFFFFFFFF;
  EXPECT_EQ(WordMaskTest(record, 0), 0u);
  EXPECT_EQ(WordMaskTest(record, 0x8), 1u);
  EXPECT_EQ(WordMaskTest(record, 0x80000000), 1u);
  EXPECT_EQ(WordMaskTest(record, 0x7FFFFFF7), 0u);
}

TEST_F(DrawListsTest, AnEntryThatTakesNoLightsGetsAnEmptyList) {
  const uint32_t light = Light(1);
  for (const bool suppressed : {false, true}) {
    SCOPED_TRACE(suppressed);
    *render::g_lighting_off = suppressed ? 1 : 0;
    const uint32_t entry = NewEntry(0, suppressed ? 0u : EntryLightFlags::kNoLights);
    // Each round has one reason to take no lights: first the entry's flag, then lighting being off
    // globally. The entry is given an enabled light in both, so the empty list isn't due to
    // missing keys.
    Keys(entry, {light});
    // A count left over from an earlier entry must be reset even when nothing is gathered.
    Renderer().light_count = 5;
    // 0x3FC fills all three light counts, which must come out empty, while 0x10000 and the 0x40 in
    // the other word lie outside them and must survive.
    const uint32_t key = Gather(entry, 0x3FC | 0x10000, 0x40);
    const DrawKey& k = At<DrawKey>(key);
    EXPECT_EQ(Renderer().light_count, 0u);
    EXPECT_EQ(uint32_t(k.state_word), 0x10000u | GatherKeyA::kNoLight) << "counts cleared, bit 0 set";
    EXPECT_EQ(uint32_t(k.flag_word), 0x40u);
    EXPECT_EQ(uint32_t(k.zero), 0u);
    EXPECT_EQ(k.zero_byte, 0u);
  }
}

TEST_F(DrawListsTest, ANormalViewGathersTheMainLightAndTheEntrysQualifyingLights) {
  // The main light is of kind 2 on purpose. It has to be counted as kind 3, which a main light of
  // kind 3 would not show.
  const uint32_t main = Light(2, GatheredLightFlags::kEnabled, 1.0f, /*channel=*/3);
  Renderer().main_light = main;
  const uint32_t point = Light(1), spot = Light(2), directional = Light(3), other = Light(4);
  const uint32_t off = Light(1, 0), never = Light(1, GatheredLightFlags::kEnabled | GatheredLightFlags::kNeverGathered);
  // A light already marked as main is left out only if the scene is exclusive and the entry has
  // taken the main light. The first case is exclusive but takes no main light, so there this one
  // is still listed.
  const uint32_t used_main = Light(1, GatheredLightFlags::kEnabled | GatheredLightFlags::kMainLight);
  const std::vector<uint32_t> keys = {point, off, spot, never, directional, used_main, other};
  const struct Case {
    const char* name;
    uint32_t entry_flags;
    // Channel n is bit n - 1 of the mask, so channel 3 needs 0x4. The last case uses 0xFFFB, every
    // bit but that one, and the main light is refused.
    uint16_t mask;
    uint32_t scene_flags;
    std::vector<uint32_t> listed;
    // For the second case point and used_main make two of kind 1, spot one of kind 2, and
    // directional with the main light two of kind 3. The light of kind 4 is listed but has no
    // count field, so the counts can add up to less than the list.
    uint32_t kind1, kind2, kind3;
    bool main;
  } cases[] = {
      {"no main-light flag", 0, 0xFFFF, kMainLightExclusive, {point, spot, directional, used_main, other}, 2, 1, 1, false},
      {"main light on its channel", EntryLightFlags::kMainLight, 0x4, 0,
       {main, point, spot, directional, used_main, other}, 2, 1, 2, true},
      {"main light, exclusive scene", EntryLightFlags::kMainLight, 0x4, kMainLightExclusive,
       {main, point, spot, directional, other}, 1, 1, 2, true},
      {"channel not accepted", EntryLightFlags::kMainLight, 0xFFFB, 0, {point, spot, directional, used_main, other}, 2, 1, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewEntry(0, c.entry_flags);
    At<SceneEntry>(entry).light_mask = c.mask;
    Keys(entry, keys);
    Renderer().scene_flags = c.scene_flags;
    const uint32_t key = Gather(entry, 0x3FC, 0x400);
    const DrawKey& k = At<DrawKey>(key);
    EXPECT_EQ(ListedLights(), c.listed);
    EXPECT_EQ(Kind1(k.state_word), c.kind1);
    EXPECT_EQ(Kind2(k.state_word), c.kind2) << "the main light counts as kind 3 whatever its kind";
    EXPECT_EQ(Kind3(k.state_word), c.kind3);
    EXPECT_EQ((k.state_word & GatherKeyA::kMainLight) != 0, c.main);
    EXPECT_EQ(uint32_t(k.flag_word), 0x400u | (c.main ? GatherKeyB::kMainLightBits : 0u));
    EXPECT_EQ(k.state_word & GatherKeyA::kNoLight, 0u);
    // With lights gathered, this word holds the address of the renderer's list and the byte after
    // it the number of lights. Both are 0 when the list is empty.
    EXPECT_EQ(uint32_t(k.zero), renderer_ + uint32_t(offsetof(render::SceneRenderer, light_list)));
    EXPECT_EQ(k.zero_byte, uint8_t(c.listed.size()));
  }
  // The main light was created without this flag, so the gathering set it. The last case, which
  // refuses the main light, doesn't take it off again.
  EXPECT_NE(At<LoadedRecord>(main).flags & GatheredLightFlags::kMainLight, 0u) << "the main light keeps its mark";
}

TEST_F(DrawListsTest, TheMainLightsChannelMustLieWithinTheMask) {
  // Sixteen mask bits cover channels 1 to 16. The mask has all of them set, so these three
  // channels can be refused only for lying outside that range.
  for (const uint8_t channel : {uint8_t(0), uint8_t(17), uint8_t(255)}) {
    SCOPED_TRACE(int(channel));
    Renderer().main_light = Light(3, GatheredLightFlags::kEnabled, 1.0f, channel);
    const uint32_t entry = NewEntry(0, EntryLightFlags::kMainLight);
    At<SceneEntry>(entry).light_mask = 0xFFFF;
    const DrawKey& k = At<DrawKey>(Gather(entry));
    EXPECT_EQ(Renderer().light_count, 0u);
    EXPECT_EQ(uint32_t(k.state_word), GatherKeyA::kNoLight);
    EXPECT_EQ(uint32_t(k.flag_word), 0u);
  }
}

TEST_F(DrawListsTest, EightKindOneLightsWrapTheirField) {
  const uint32_t entry = NewEntry(0);
  // Eight in a three-bit field is 8 & 7 = 0. A carry would land in bit 8, the count of kind 3, so
  // the whole state word is compared with 0 as well. The no-light bit stays clear because the list
  // itself holds eight.
  Keys(entry, std::vector<uint32_t>{Light(1), Light(1), Light(1), Light(1), Light(1), Light(1), Light(1), Light(1)});
  const DrawKey& k = At<DrawKey>(Gather(entry));
  EXPECT_EQ(Renderer().light_count, 8u);
  EXPECT_EQ(Kind1(k.state_word), 0u);
  EXPECT_EQ(uint32_t(k.state_word), 0u) << "the wrap stays within its bits";
}

TEST_F(DrawListsTest, FortyLightsWithTheMainLightGiveTheMainLightAndTheThirtyOneNearest) {
  const uint32_t main = Light(3, GatheredLightFlags::kEnabled, 0.0f, 1);
  Renderer().main_light = main;
  // Distances 40, 39, ..., 1 in key order, one disabled light among the nearest.
  std::vector<uint32_t> keys, by_distance(41, 0u);
  for (uint32_t i = 0; i < 40; ++i) {
    // Keys run from the farthest light to the nearest, the reverse of the expected result, so
    // taking the first ones in key order would fail. by_distance is indexed by the distance itself
    // and its element 0 stays unused.
    const float d = float(40 - i);
    keys.push_back(Light(2, GatheredLightFlags::kEnabled, d));
    by_distance[40 - i] = keys.back();
  }
  // At 0.5 this would be the nearest of the entry's lights, so it would take the place after the
  // main light if disabled lights were sorted in before being filtered out.
  const uint32_t disabled = Light(1, 0, 0.5f);
  keys.insert(keys.begin() + 7, disabled);
  const uint32_t entry = NewEntry(0, EntryLightFlags::kMainLight);
  At<SceneEntry>(entry).light_mask = 0x1;
  Keys(entry, keys);
  const DrawKey& k = At<DrawKey>(Gather(entry));
  std::vector<uint32_t> expect = {main};
  // The list holds 32 lights. The main light takes the first place, which leaves 31 for distances
  // 1 to 31, and those at 32 to 40 are dropped.
  for (uint32_t d = 1; d <= 31; ++d) expect.push_back(by_distance[d]);
  EXPECT_EQ(ListedLights(), expect);
  // Thirty-one lights of kind 2 leave 7 in the three-bit field, so the true number has to be read
  // from the count byte, which is 32 with the main light.
  EXPECT_EQ(Kind2(k.state_word), 31u & 7u);
  EXPECT_EQ(Kind3(k.state_word), 1u);
  EXPECT_EQ(k.zero_byte, 32u);
  // The entry's own links keep their order.
  EXPECT_EQ(uint32_t(At<render::LightLink>(At<SceneEntry>(entry).lights + 8 * 7).light), disabled);
}

TEST_F(DrawListsTest, APerLightViewKeysTheEntryByTheViewsLight) {
  const uint32_t view_spot = Light(2, GatheredLightFlags::kEnabled | GatheredLightFlags::kSecondKeyBit);
  const uint32_t main3 = Light(3), main1 = Light(1);
  const uint32_t own = Light(1);
  render::SceneRenderer& r = Renderer();
  r.render_flags = kPerLightView;
  r.light_list[0] = view_spot;
  // In a per-light view the list is already made by the view. The gathering must leave both its
  // lights and its count alone and only write the key.
  r.light_list[1] = own;
  r.light_count = 2;
  const struct Case {
    const char* name;
    uint32_t entry_flags;
    uint32_t main;
    int32_t level;
    // The count 1 << 2 is one light of kind 2, the view's own light, and appears only for entries
    // with kViewLightKey. kSecondKeyBit follows that light's flag but is missing from the case at
    // level 10.
    uint32_t a, b;
  } cases[] = {
      {"view-light entry, kind-3 main light", EntryLightFlags::kViewLightKey, main3, 11,
       GatherKeyA::kMainLight | (1u << 2) | GatherKeyA::kNoLight,
       GatherKeyB::kMainLightKind3 | GatherKeyB::kSecondKeyBit | GatherKeyB::kLightKey},
      {"view-light entry, kind-1 main light, low level", EntryLightFlags::kViewLightKey, main1, 10,
       GatherKeyA::kMainLight | (1u << 2) | GatherKeyA::kNoLight, GatherKeyB::kLightKey},
      {"view-light entry without a main light", EntryLightFlags::kViewLightKey, 0, 11, (1u << 2) | GatherKeyA::kNoLight,
       GatherKeyB::kSecondKeyBit | GatherKeyB::kLightKey},
      {"other entry", 0, main3, 11, GatherKeyA::kNoLight, GatherKeyB::kSecondKeyBit | GatherKeyB::kLightKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.main_light = c.main;
    *render::g_pixel_shader_profile_id = c.level;
    const uint32_t entry = NewEntry(0, c.entry_flags);
    Keys(entry, {own, own, own});  // three kind-1 lights of its own: not counted
    // Both words are seeded with bits the gathering may have to clear. In the second case the main
    // light is of kind 1 and the level is low, so both seeded flag bits must be gone.
    const DrawKey& k = At<DrawKey>(Gather(entry, 0x3FC, GatherKeyB::kMainLightKind3 | GatherKeyB::kSecondKeyBit));
    EXPECT_EQ(uint32_t(k.state_word), c.a);
    // kMainLightKind3 is rewritten only when a view-light entry meets a main light. In the other
    // cases the seeded bit stays, so it is added to the expected word.
    EXPECT_EQ(uint32_t(k.flag_word), c.b | (c.main == 0 || c.entry_flags == 0 ? GatherKeyB::kMainLightKind3 : 0u));
    EXPECT_EQ(uint32_t(k.zero), renderer_ + uint32_t(offsetof(render::SceneRenderer, light_list)));
    EXPECT_EQ(k.zero_byte, 2u);
    EXPECT_EQ(ListedLights(), (std::vector<uint32_t>{view_spot, own})) << "the view's list stands";
  }
}

}  // namespace
}  // namespace tarn::scene::test
