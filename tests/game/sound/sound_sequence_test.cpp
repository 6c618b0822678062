// Play lists unrolled from sequence descriptions, and the walks and bookkeeping over them.
#include "game/sound/voices/sound_sequence.h"

#include <gtest/gtest.h>

#include "tests/game/sound/sound_sequence_fixture.h"

namespace tarn::sound::test {
namespace {

using EntryList = std::vector<std::pair<uint32_t, int32_t>>;

// An expected pair is the child and its position. Positions count items over all passes, including
// items that are left out, so they can have gaps and a repeated item keeps the same one.
TEST_F(SequenceTest, ItemsUnrollIntoPassesRepeatsAndGroups) {
  // The last argument 0 makes this child the one that is not ready.
  const uint32_t p = Child(1.0f), q = Child(2.0f), r = Child(3.0f), off = Child(4.0f, kSoundDescTypeStream, 0);
  struct Case {
    const char* name;
    SequenceSpec plan;
    EntryList expected;
  };
  // With three items, pass k starts at position 3k. Loop start 1 leaves out item 0 from the second
  // pass on, so positions 3 and 6 are missing and q comes back at 4 and 7. In an item, the second
  // and third values open and close a group and the fourth is its repeat count; an item with both
  // set is a group of its own.
  const Case cases[] = {
      {"three passes from loop start 1", {{{p}, {q}, {r}}, 1, 3},
       {{p, 0}, {q, 1}, {r, 2}, {q, 4}, {r, 5}, {q, 7}, {r, 8}}},
      {"pass counts 0 and 1 give one pass", {{{p}, {q}}, 0, 0}, {{p, 0}, {q, 1}}},
      {"a group repeated twice", {{{p, 1, 0, 2}, {q, 0, 1}, {r}}}, {{p, 0}, {q, 1}, {p, 0}, {q, 1}, {r, 2}}},
      {"a repeated item", {{{p, 1, 1, 3}}}, {{p, 0}, {p, 0}, {p, 0}}},
      {"a repeat count of 0", {{{p, 1, 1, 0}, {q}}}, {{q, 1}}},
      {"a group with count 0 leaves its items ordinary", {{{p, 1, 0, 0}, {q, 0, 1}, {r}}}, {{q, 1}, {r, 2}}},
      {"an item that is not ready still counts", {{{p}, {off}, {r}}}, {{p, 0}, {r, 2}}},
      {"a group without its end item ends at the last item", {{{p, 1, 0, 2}, {q}, {r}}},
       {{p, 0}, {q, 1}, {r, 2}, {p, 0}, {q, 1}, {r, 2}}},
  };
  for (const Case& c : cases) {
    const uint32_t seq = Handle(Sequence(c.plan));
    EXPECT_EQ(Entries(seq), c.expected) << c.name;
    // The count is of the entries made, not of the items in the description.
    EXPECT_EQ(SequenceEntryCount(seq), c.expected.size()) << c.name;
    Free(seq);
  }
}

TEST_F(SequenceTest, AFailedAllocationEndsTheUnrollAndKeepsTheListSoFar) {
  const uint32_t p = Child(1.0f), f = Child(5.0f);
  // Without a bound this would unroll 65535 passes of a billion entries each.
  SequenceSpec plan{{{p, 1, 1, 1000000000}}, 0, 65535};
  // The follow-up is allocated after the unroll, so it shows whether initialisation goes on after
  // the refusal.
  plan.follow_up = f;
  const uint32_t d = Sequence(plan);
  // Allocated before the filter is installed, so the sequence's own block is not counted among the
  // requests.
  const uint32_t seq = SoundHeapAlloc(sizeof(SoundSequence));
  // Entries and nodes alternate: the eighth block asked for (the fourth entry's node) is refused.
  uint32_t asked = 0;
  // Only request 8 fails and later ones succeed. Three entry and node pairs take requests 1 to 6,
  // the fourth entry takes 7, and the unroll has to stop by itself instead of waiting for another
  // failure.
  SoundHeapSetFailureFilter([&](uint32_t) { return ++asked == 8; });
  SequenceInit(seq, d);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Entries(seq), (EntryList{{p, 0}, {p, 0}, {p, 0}}));
  // Walks the next links from the head and compares the last node reached with the stored tail,
  // which a half-made fourth entry must not have moved.
  EXPECT_EQ(At<SoundSequence>(seq).entries.tail, [&] {
    uint32_t node = At<SoundSequence>(seq).entries.head;
    while (At<SoundListNode>(node).next != 0) node = At<SoundListNode>(node).next;
    return node;
  }()) << "the list is linked to its tail";
  ASSERT_NE(SequenceFollowUp(seq), 0u) << "the follow-up entry is still made";
  // The follow-up is kept apart from the list and carries a marker in place of a position.
  EXPECT_EQ(int32_t(At<SoundSequenceEntry>(SequenceFollowUp(seq)).position), kSoundFollowUpPosition);
  Free(seq);
}

TEST_F(SequenceTest, AnEmptyListAnswersNoEntry) {
  const uint32_t seq = Handle(Sequence({{{Child(1.0f, kSoundDescTypeStream, 0)}}}));
  // A value that no walk here produces, so the check on t proves that the time is written even
  // when there is no entry to return.
  float t = 9.0f;
  EXPECT_EQ(SequenceFirstEntry(seq), 0u);
  EXPECT_EQ(SequenceAdvance(seq, 0, &t), 0u);
  EXPECT_EQ(t, kSequenceTimeZero);
  Free(seq);
}

// A pass count of 0 means looping for ever; only then does the entry after the last lead back to
// the loop start. A loop start of 5 lies outside the four entries and gives none.
TEST_F(SequenceTest, TheEntryAfterTheLastWrapsOnlyWhileTheSequenceLoopsForEver) {
  const uint32_t a = Child(1.0f), b = Child(1.0f), c = Child(1.0f), e = Child(1.0f);
  struct Case {
    const char* name;
    uint16_t loop_start, passes;
    int32_t expected;  // index of the entry after the last, -1 none
  };
  const Case cases[] = {
      {"loop start 1", 1, 0, 1}, {"loop start 0", 0, 0, 0}, {"loop start past the list", 5, 0, -1},
      {"two passes end", 0, 2, -1}};
  for (const Case& k : cases) {
    SequenceSpec plan{{{a}, {b}, {c}, {e}}, k.loop_start, k.passes};
    const uint32_t seq = Handle(Sequence(plan));
    // Taken from the entry count because two passes unroll into eight entries, so the last one is
    // index 7 there and 3 in the other cases.
    const uint32_t last = EntryAt(seq, SequenceEntryCount(seq) - 1);
    EXPECT_EQ(SequenceNextEntry(seq, last), k.expected < 0 ? 0u : EntryAt(seq, uint32_t(k.expected))) << k.name;
    EXPECT_EQ(SequenceNextEntry(seq, EntryAt(seq, 0)), EntryAt(seq, 1)) << k.name;
    EXPECT_EQ(SequenceNextEntry(seq, 0x1234), 0u) << k.name << ": an entry not on the list";
    Free(seq);
  }
}

// The length of the entry reached is not part of the sum: two steps over 1.5 and 2.0 give 3.5 at
// the third entry. With n = 3 the whole round counts as no step, so the time is 0 and not 7.5. An
// entry without an end replaces the sum, and the 1.5 before it is dropped.
TEST_F(SequenceTest, AdvanceSumsTheLengthsBeforeTheEntryReached) {
  const uint32_t a = Child(1.5f), b = Child(2.0f), c = Child(4.0f), loop = Child(kSequenceTimeNoEnd);
  struct Case {
    const char* name;
    std::vector<ItemSpec> items;
    uint16_t passes;
    uint32_t n;
    uint32_t expected;  // index of the entry returned
    float time;
  };
  const Case cases[] = {
      {"two entries", {{a}, {b}, {c}}, 1, 2, 2, 3.5f},
      {"n equal to the count is n = 0", {{a}, {b}, {c}}, 1, 3, 0, 0.0f},
      {"a length without an end stops the walk", {{a}, {loop}, {c}}, 1, 2, 1, kSequenceTimeNoEnd},
  };
  for (const Case& k : cases) {
    const uint32_t seq = Handle(Sequence({k.items, 0, k.passes}));
    // A negative start shows that the time is set by the call and not added to.
    float t = -5.0f;
    EXPECT_EQ(SequenceAdvance(seq, k.n, &t), EntryAt(seq, k.expected)) << k.name;
    EXPECT_EQ(t, k.time) << k.name;
    Free(seq);
  }
}

TEST_F(SequenceTest, AFinishedEntryMovesThePositionAndTheTime) {
  const uint32_t a = Child(1.5f), b = Child(2.0f), c = Child(4.0f), f = Child(3.0f), loop = Child(kSequenceTimeNoEnd);
  const uint32_t info = Record(8);
  // Looping for ever from item 2: the last entry wraps to the loop start's offset.
  {
    const uint32_t seq = Handle(Sequence({{{a}, {b}, {c}}, 2, 0}));
    // The state just before the last item finishes: position 2, with 1.5 + 2.0 = 3.5 already
    // played.
    SequenceSetPosition(seq, 2);
    SequenceSetTime(seq, 3.5f);
    SequenceEntryFinished(seq, kSoundNoPlayRecord, EntryAt(seq, 2), info);
    // Adding the third length would give 7.5. The wrap goes back to item 2, whose offset is again
    // 3.5, and only wrap_count records that a round has passed.
    EXPECT_EQ(float(At<SoundSequence>(seq).time), 3.5f);
    EXPECT_EQ(SequencePosition(seq), 2u);
    EXPECT_EQ(uint32_t(At<SoundSequence>(seq).wrap_count), 1u);
    Free(seq);
  }
  // One pass with a follow-up: the last entry adds its length, the follow-up ends the sequence.
  {
    const uint32_t seq = Handle(Sequence({{{a}, {b}}, 0, 1, 0, f}));
    SequenceEntryFinished(seq, kSoundNoPlayRecord, EntryAt(seq, 0), info);
    EXPECT_EQ(float(At<SoundSequence>(seq).time), 1.5f);
    EXPECT_EQ(SequencePosition(seq), 1u);
    SequenceEntryFinished(seq, kSoundNoPlayRecord, EntryAt(seq, 1), info);
    EXPECT_EQ(float(At<SoundSequence>(seq).time), 3.5f);
    EXPECT_EQ(SequencePosition(seq), 0u) << "the position wraps at the count";
    // All list entries are done, but the follow-up is still to come and keeps the sequence alive.
    EXPECT_EQ(SequenceIsLive(seq), 1u);
    SequenceEntryFinished(seq, kSoundNoPlayRecord, SequenceFollowUp(seq), info);
    EXPECT_EQ(SequenceIsLive(seq), 0u);
    Free(seq);
  }
  // Without a follow-up the last entry ends it; a length without an end makes the time S1.
  {
    const uint32_t seq = Handle(Sequence({{{loop}, {b}}}));
    SequenceEntryFinished(seq, kSoundNoPlayRecord, EntryAt(seq, 0), info);
    EXPECT_EQ(float(At<SoundSequence>(seq).time), kSequenceTimeNoEnd);
    // The last entry ends the sequence even though the time was already without an end.
    SequenceEntryFinished(seq, kSoundNoPlayRecord, EntryAt(seq, 1), info);
    EXPECT_EQ(float(At<SoundSequence>(seq).time), kSequenceTimeEnded);
    SequenceSetPosition(seq, 2);
    EXPECT_EQ(SequencePosition(seq), 0u) << "a position equal to the count is stored as 0";
    Free(seq);
  }
}

}  // namespace
}  // namespace tarn::sound::test
