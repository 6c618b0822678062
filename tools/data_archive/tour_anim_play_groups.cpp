// The tour's groups of the animation playback natives, run by the animated tour object on the clip
// of its sequence, which leads back to itself (an endless chain: its length is the endless mark):
// the clip played, paired and blended to, and what the running-clip natives report of it; its
// frame and position time set; the tree's primary clip slot (key 2) started, paused, queued,
// stopped, timed and weighted through the slot natives; the link parameters set and read back; new
// keys and links made; the item lists made; the clip's root motion, which it has none of; a second
// bank added to the holder, after which the clip is still found.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kClip = kSampleAnimClipIndex;
constexpr uint32_t kPrimaryKey = 2;  // the standard tree's first clip slot
constexpr uint32_t kWeightKey = 2;   // the link parameter the tree's weight reads
constexpr uint32_t kNoChainWord = 0xFFFFFFFF;
constexpr uint32_t kNoEntryIndex = 255, kNoKey = 0xFFFF;
constexpr float kEndlessLength = 65000.0f;

constexpr uint32_t kIsIdle = 772, kIsBusy = 773, kChainIsRunning = 774, kPlay = 775, kPlayPair = 776;
constexpr uint32_t kBlendTo = 777, kBlendToPair = 778, kPlayOrQueue = 779, kPlayOrQueuePair = 780, kSetPosition = 782;
constexpr uint32_t kSetFrame = 785, kGetFrame = 786, kRunningCount = 787, kRunningChain = 788;
constexpr uint32_t kPendingChain = 789, kRunningTime = 790, kRunningEntry = 791, kRunningEntryAgain = 792;
constexpr uint32_t kGetWeight = 794, kWeightRemainder = 796, kChainLength = 800, kRootDelta = 801, kRootTurn = 802;
constexpr uint32_t kKeyCreate = 803, kLinkCreate = 804, kSlotStart = 806, kSlotSetPaused = 807, kSlotQueue = 808;
constexpr uint32_t kSlotChain = 809, kSlotPending = 810, kSlotStartAt = 812, kSlotPutTime = 814;
constexpr uint32_t kSlotTime = 850, kSlotStop = 851, kSlotSetWeight = 853, kSlotSetWeights = 854;
constexpr uint32_t kSlotWeight = 855, kSetParam = 856, kGetParam = 857, kKeyIsIdle = 858;
constexpr uint32_t kItemListsCreate = 768, kItemValue = 771, kTableEnd = 750, kAddTable = 767, kChainExists = 744;

constexpr uint16_t kKept = kTourSecondMatrixOffset;

}  // namespace

void AnimPlayback(TourScript& t) {
  const auto word_is = [&t](uint32_t getter, Args args, uint32_t value) { return t.Equal(t.Result(getter, args), t.Const(value)); };
  // The getter's value is kept at once, compared where the returned node is pushed: one a check.
  const auto float_near = [&t](uint32_t getter, Args args, float value) {
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(getter, args));
    return t.Near(kTourFloatOffset, value, 1.0e-4f);
  };
  // Running: one clip, the sample's, at time; the slot holds it and is not idle.
  const auto runs_at = [&](std::initializer_list<uint32_t> ids, uint32_t count, float time) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Both(t.Both(word_is(kRunningCount, {}, count), word_is(kSlotChain, {Word(kPrimaryKey)}, kClip)),
                  word_is(kKeyIsIdle, {Word(kPrimaryKey)}, count == 0 ? 1u : 0u)));
    t.RecordAll(ids, t.Both(t.IntAt(kTourHeldOffset), float_near(kSlotTime, {Word(kPrimaryKey)}, time)));
  };

  // Before a play: no clip runs, none is pending, and the endless chain's length is its mark.
  t.RecordAll({kRunningCount, kRunningChain, kPendingChain, kChainIsRunning},
              t.Both(t.Both(word_is(kRunningCount, {}, 0), word_is(kRunningChain, {Word(0)}, kNoChainWord)),
                     t.Both(word_is(kPendingChain, {}, kNoChainWord), word_is(kChainIsRunning, {Word(kClip)}, 0))));
  t.ExpectFloat({kChainLength}, kChainLength, {Word(kClip)}, kEndlessLength, 0.0f);
  t.RecordAll({kSlotChain, kSlotPending},
              t.Both(word_is(kSlotChain, {Word(kPrimaryKey)}, kNoKey), word_is(kSlotPending, {Word(kPrimaryKey)}, kNoKey)));

  // Played at a quarter: the running natives report it; the chain leads back to itself, so it is
  // pending after itself; its one entry is at the time.
  t.Call(kPlay, {Word(kClip), Real(0.25f)});
  t.RecordAll({kPlay, kIsBusy, kIsIdle, kChainIsRunning},
              t.Both(t.Both(word_is(kIsBusy, {}, 1), word_is(kIsIdle, {}, 0)), word_is(kChainIsRunning, {Word(kClip)}, 1)));
  t.RecordAll({kRunningChain, kPendingChain, kSlotPending},
              t.Both(t.Both(word_is(kRunningChain, {Word(0)}, kClip), word_is(kPendingChain, {}, kClip)),
                     word_is(kSlotPending, {Word(kPrimaryKey)}, kClip)));
  runs_at({kPlay, kSlotChain, kSlotTime, kKeyIsIdle}, 1, 0.25f);
  t.RecordAll({kRunningTime}, float_near(kRunningTime, {}, 0.25f));
  t.RecordAll({kRunningEntry, kRunningEntryAgain},
              t.Both(word_is(kRunningEntry, {Word(0)}, 0), word_is(kRunningEntryAgain, {Word(0)}, 0)));
  // The frame is the time over the chain's frames less one; the running clip's length is its own.
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetFrame, {}));
  t.RecordAll({kGetFrame}, t.Near(kTourFloatOffset, 0.25f * (kEndlessLength - 1.0f), 0.01f));
  t.ExpectFloat({kChainLength}, kChainLength, {Word(kNoKey)}, kEndlessLength, 0.0f);
  t.Call(kSetFrame, {Real(10.0f)});
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetFrame, {}));
  t.RecordAll({kSetFrame, kGetFrame}, t.Near(kTourFloatOffset, 10.0f, 0.01f));
  t.Call(kSetPosition, {Real(0.5f)});
  t.RecordAll({kSetPosition, kRunningTime}, float_near(kRunningTime, {}, 0.5f));
  // Asked to play or queue while it runs, it is queued: still one running, itself pending.
  t.Call(kPlayOrQueue, {Word(kClip), Real(0.0f)});
  t.RecordAll({kPlayOrQueue}, t.Both(word_is(kRunningCount, {}, 1), word_is(kPendingChain, {}, kClip)));

  // The slot's weight, set alone and with the weights below it.
  t.Call(kSlotSetWeight, {Word(kPrimaryKey), Real(0.5f)});
  t.RecordAll({kSlotSetWeight, kSlotWeight}, float_near(kSlotWeight, {Word(kPrimaryKey)}, 0.5f));
  t.Call(kSlotSetWeights, {Word(kPrimaryKey), Real(0.25f)});
  t.RecordAll({kSlotSetWeights, kSlotWeight}, float_near(kSlotWeight, {Word(kPrimaryKey)}, 0.25f));
  // The link parameters: each reads back; the tree's weight is key 2's, and its remainder times 0.
  for (uint32_t key = 0; key < 4; ++key) {
    t.Call(kSetParam, {Word(key), Real(0.125f * float(key + 1))});
    t.RecordAll({kSetParam, kGetParam}, float_near(kGetParam, {Word(key)}, 0.125f * float(key + 1)));
  }
  t.RecordAll({kGetWeight}, float_near(kGetWeight, {}, 0.375f));
  t.ExpectFloat({kWeightRemainder}, kWeightRemainder, {}, 0.0f, 0.0f);

  // The slot's time put; stopped, it runs nothing; started, paused, queued (an idle slot starts
  // what it is given at 0) and started at a time.
  t.Call(kSlotPutTime, {Word(kPrimaryKey), Real(0.6f)});
  runs_at({kSlotPutTime}, 1, 0.6f);
  t.Call(kSlotStop, {Word(kPrimaryKey)});
  t.RecordAll({kSlotStop}, t.Both(word_is(kRunningCount, {}, 0), word_is(kKeyIsIdle, {Word(kPrimaryKey)}, 1)));
  t.RecordAll({kRunningEntry}, word_is(kRunningEntry, {Word(0)}, kNoEntryIndex));
  t.Call(kSlotStart, {Word(kPrimaryKey), Word(kClip), Real(0.1f)});
  runs_at({kSlotStart}, 1, 0.1f);
  t.Call(kSlotSetPaused, {Word(kPrimaryKey), Word(kClip), Real(0.2f)});
  runs_at({kSlotSetPaused}, 0, 0.2f);
  t.Call(kSlotQueue, {Word(kPrimaryKey), Word(kClip)});
  runs_at({kSlotQueue}, 1, 0.0f);
  t.Call(kSlotStartAt, {Word(kPrimaryKey), Real(0.4f)});
  runs_at({kSlotStartAt}, 1, 0.4f);

  // A pair at a weight of a half runs two clips, the second the sample's too, and sets the tree's
  // weight; blending to one or a pair keeps the clips it blends from running beside them.
  t.Call(kPlayPair, {Word(kClip), Word(kClip), Real(0.5f), Real(0.1f)});
  t.RecordAll({kPlayPair}, t.Both(t.Both(word_is(kRunningCount, {}, 2), word_is(kRunningChain, {Word(1)}, kClip)),
                                  float_near(kGetWeight, {}, 0.5f)));
  t.Call(kBlendTo, {Word(kClip), Real(0.3f), Real(0.5f), Word(0)});
  t.RecordAll({kBlendTo}, t.Both(word_is(kRunningCount, {}, 4), float_near(kRunningTime, {}, 0.3f)));
  t.Call(kBlendToPair, {Word(kClip), Word(kClip), Real(0.5f), Real(0.3f), Real(0.5f), Word(0)});
  t.RecordAll({kBlendToPair}, t.Both(word_is(kRunningCount, {}, 6), float_near(kGetWeight, {}, 0.5f)));
  // While clips run, a pair is queued in the two slots, not played: the running count stays.
  t.Call(kPlayOrQueuePair, {Word(kClip), Word(kClip), Real(0.5f), Real(0.0f)});
  t.RecordAll({kPlayOrQueuePair}, t.Both(word_is(kRunningCount, {}, 6), word_is(kSlotPending, {Word(kPrimaryKey)}, kClip)));

  // The clip moves and turns no root: both deltas are zero, written over the out vector.
  constexpr float kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};
  t.KeepVector(kTourOutVectorOffset, kSevens);
  t.Call(kRootDelta, {Data(kTourOutVectorOffset), Word(kClip), Real(0.0f), Real(0.5f), Word(0)});
  t.RecordAll({kRootDelta}, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));
  t.KeepVector(kTourOutVectorOffset, kSevens);
  t.Call(kRootTurn, {Data(kTourOutVectorOffset), Word(kClip), Real(0.0f), Real(0.5f)});
  t.RecordAll({kRootTurn}, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));

  // New keys come one after another; a link is made.
  t.Keep(kKept, ScriptType::kInt32, t.Result(kKeyCreate, {Word(1), Word(0), Word(0)}));
  t.RecordAll({kKeyCreate}, t.Equal(t.Result(kKeyCreate, {Word(1), Word(0), Word(0)}),
                                    t.Binary(BinaryOperator::kAdd, ScriptType::kInt32, t.IntAt(kKept), t.Const(1u))));
  t.RecordAll({kLinkCreate}, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32,
                                      t.Result(kLinkCreate, {Word(kPrimaryKey), Word(0), Word(0), Word(0)}), t.Const(kNoKey)));

  // Two items made: each starts at 0, and one past them reads 0.
  t.Call(kItemListsCreate, {Word(2)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, float_near(kItemValue, {Word(1)}, 0.0f));
  t.RecordAll({kItemListsCreate, kItemValue}, t.Both(t.IntAt(kTourHeldOffset), float_near(kItemValue, {Word(5)}, 0.0f)));

  // With its one bank the chain table ends at the bank's first id, 0; a second bank makes a set,
  // whose end word is the set's (none), and the clip is still found.
  t.Keep(kKept, ScriptType::kInt32, word_is(kTableEnd, {}, 0));
  t.Call(kAddTable, {Word(kSampleAnimSequenceId), Word(0)});
  t.RecordAll({kTableEnd, kAddTable},
              t.Both(t.Both(t.IntAt(kKept), word_is(kTableEnd, {}, kNoKey)), word_is(kChainExists, {Word(kClip)}, 1)));

  // What no native reads back (docs/native-tour.md): the holder's signal word, level, option and
  // update factor; an item's targets; the selection alone; a clip weight of the tree; a slot's sync
  // start and stop times and its cross-fade link.
  t.Call(761, {});
  t.Call(764, {Word(1)});
  t.Call(765, {Word(0)});
  t.Call(766, {Real(kSampleAnimUpdateDistance)});
  t.Call(769, {Word(0), Word(2)});
  t.Call(770, {Word(0), Word(0), Word(1), Word(0)});
  t.Call(781, {});
  t.Call(793, {Word(0), Word(0), Real(0.5f)});
  t.Call(811, {Word(kPrimaryKey), Real(0.75f)});
  t.Call(813, {Word(kPrimaryKey), Real(0.9f)});
  t.Call(852, {Word(kPrimaryKey), Word(0), Real(0.5f)});
}

}  // namespace tarn::tools::tour
