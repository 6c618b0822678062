// Enumerating a definition's words: the types that have a node, the ones that do not, type 4's
// missing node, refused slots and definitions, and what is stored or left of the caller's words.
#include "game/sound/core/sound_definition_queries.h"

#include "game/sound/api_a/sound_heap.h"
#include "tests/game/sound/sound_node_graph_fixture.h"

namespace tarn::sound::test {
namespace {

// Calls SoundDefEnumerate on definitions assembled by hand in guest memory and checks its result,
// count and first word. The helper presets both output words to this marker, so a stored 0 can be
// told from a word the call never wrote. It also compares the heap byte counter before and after
// the call.
constexpr uint32_t kUntouched = 0xDEADBEEF;

class SoundDefEnumerateTest : public SoundNodeGraphTest {
 protected:
  // Writes just the type at +4 and the node address at +8; a node of 0 gives a definition without
  // one.
  uint32_t Definition(uint32_t type, uint32_t node) {
    const uint32_t d = Alloc(104);
    GuestRef<be<uint32_t>>(d + 4) = type;
    GuestRef<be<uint32_t>>(d + 8) = node;
    return d;
  }
  struct Answer {
    uint32_t result, count, first;
    uint32_t kept = 0;  // heap bytes the call left behind
  };
  // The three blocks are taken before the counter is read, so they don't show up in `kept`. The
  // word buffer has room for four words, which is the default `max`; a larger `max` needs a larger
  // buffer.
  Answer Enumerate(uint32_t definition, uint32_t max = 4) {
    const uint32_t slot = Alloc(4), words = Alloc(16), count = Alloc(4);
    GuestRef<be<uint32_t>>(slot) = definition;
    GuestRef<be<uint32_t>>(words) = kUntouched;
    GuestRef<be<uint32_t>>(count) = kUntouched;
    const uint32_t before = *g_sound_heap_bytes;
    const uint32_t result = SoundDefEnumerate(slot, max, words, count);
    return {result, GuestRef<be<uint32_t>>(count), GuestRef<be<uint32_t>>(words), *g_sound_heap_bytes - before};
  }
};

TEST_F(SoundDefEnumerateTest, TypesWithANodeCollectAndTheOthersLeaveTheCountAlone) {
  const uint32_t sample = Add(tools::WriteSoundVoiceNode(NextId()));
  const uint32_t layer = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(sample), LayerEntry(sample)}));
  const uint32_t voice = Add(tools::WriteSoundVoiceNode(NextId()));
  const uint32_t mixed = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(sample), LayerEntry(voice)}));
  BuildAll();
  // Patched after BuildAll because it changes the built node. Both layers refer to this sample,
  // while `voice` keeps the type it was built with, so just `mixed` has a child that collects
  // nothing.
  GuestRef<SoundBankNode>(Node(sample)).word(kSoundNodeTypeWord) = 6;
  struct Case {
    const char* what;
    uint32_t type, node;
    Answer want;
  };
  // A count of 0 means the call wrote it, and kUntouched means it did not. With the same layer,
  // type 4 stores 0 while type 2 leaves the marker.
  const Case cases[] = {
      {"a layer of samples", 7, Node(layer), {1, 0, kUntouched}},
      {"each play type has a node", 1, Node(layer), {1, 0, kUntouched}},
      {"a child that collects nothing", 9, Node(mixed), {0, 0, kUntouched}},
      {"type 4 has no node", 4, Node(layer), {0, 0, kUntouched}},
      {"a play type without a node", 5, 0, {0, 0, kUntouched}},
      {"a stop definition", 2, Node(layer), {0, kUntouched, kUntouched}},
      {"a group", 12, Node(layer), {0, kUntouched, kUntouched}},
      {"type 0", 0, Node(layer), {0, kUntouched, kUntouched}},
      {"type 13", 13, Node(layer), {0, kUntouched, kUntouched}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer got = Enumerate(Definition(c.type, c.node));
    EXPECT_EQ(got.result, c.want.result);
    EXPECT_EQ(got.count, c.want.count);
    EXPECT_EQ(got.first, c.want.first);
    EXPECT_EQ(got.kept, 0u) << "the collection's words are given back";
  }
}

TEST_F(SoundDefEnumerateTest, SlotsAndDefinitionsOutsideMemoryAreRefusedBeforeTheirTypeIsRead) {
  EXPECT_EQ(Enumerate(0).count, kUntouched) << "a slot holding no definition";
  // The type sits at +4, and 0xFFFFFFFC + 4 wraps to address 0.
  EXPECT_EQ(Enumerate(0xFFFFFFFC).count, kUntouched) << "a definition whose words would wrap";
  // Called directly, since the helper supplies a valid slot of its own.
  const uint32_t words = Alloc(4), count = Alloc(4);
  EXPECT_EQ(SoundDefEnumerate(0, 4, words, count), 0u) << "no slot";
  EXPECT_EQ(SoundDefEnumerate(0xFFFFFFFE, 4, words, count), 0u) << "a slot that wraps";
}

}  // namespace
}  // namespace tarn::sound::test
