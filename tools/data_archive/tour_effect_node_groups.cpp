// The tour's group of the effect node setters, the spawns and the run measures, run by the effect
// object once its tree has been updated. A node is named by a path, a script array of child slots
// from the root: the empty path is the root itself.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kArrayCreate = 2253, kArrayDestroy = 2254;
constexpr uint16_t kPath = kTourSecondMatrixOffset;

// The sample's colour as the setter takes it: alpha, red, green and blue bytes.
constexpr uint32_t PackedSampleColour() {
  const auto byte = [](float c) { return uint32_t(c * 255.0f + 0.5f); };
  return byte(kSampleEffectColour[3]) << 24 | byte(kSampleEffectColour[0]) << 16 | byte(kSampleEffectColour[1]) << 8 |
         byte(kSampleEffectColour[2]);
}

}  // namespace

// A measured run of the root's element lasts the template's lifetime (to a step of the
// simulation); a run asked to outlast it, or one of a child slot past the sixteen, measures 0.
// The node setters and the spawns are then given the sample's own values: no native reads them.
void EffectNodesAndMeasures(TourScript& t) {
  constexpr uint32_t kMeasureRun = 1582, kMeasureChildRun = 1583, kUpdateChild = 1578, kChildIdle = 1580;
  // The element ages a simulation step at a time and dies once its age passes its life: the run
  // ends within a step (at most a second) after the life.
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kMeasureRun, {Real(-1.0f)}));
  t.Record(kMeasureRun, t.Both(t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(kTourFloatOffset),
                                        t.Const(kSampleEffectLifetime)),
                               t.Binary(BinaryOperator::kLessOrEqual, ScriptType::kFloat, t.FloatAt(kTourFloatOffset),
                                        t.Const(kSampleEffectLifetime + 1.0f))));
  t.ExpectFloat({kMeasureRun}, kMeasureRun, {Real(kSampleEffectLifetime + 1.0f)}, 0.0f, 0.0f);
  t.ExpectFloat({kMeasureChildRun}, kMeasureChildRun, {Word(200), Real(-1.0f)}, 0.0f, 0.0f);
  // The template has no child sources: its slot 0 stays empty, and idle, after an update.
  t.Call(kUpdateChild, {Word(0)});
  t.RecordAll({kUpdateChild, kChildIdle}, t.Equal(t.Result(kChildIdle, {Word(0)}), t.Const(1u)));

  t.Keep(kPath, ScriptType::kInt32, t.Result(kArrayCreate, {Word(0), Word(0), Word(1)}));
  const auto root = [&t] { return Pushed(t.IntAt(kPath)); };
  t.Call(1560, {root()});
  t.Call(1562, {root(), Word(kSampleEffectRate), Word(kSampleEffectRate)});
  t.Call(1563, {root(), Real(1.0f)});
  t.Call(1564, {root(), Real(1.0f)});
  for (const uint32_t id : {1567u, 1568u}) t.Call(id, {root(), Real(0.0f), Real(0.0f)});
  t.Call(1566, {root(), Word(0), Word(0)});
  t.Call(1565, {root(), Word(0), Word(0)});  // the template's own kind, 0, last
  t.Call(1573, {root(), Word(PackedSampleColour()), Word(PackedSampleColour()), Real(1.0f), Real(1.0f)});
  t.Call(1571, {root()});
  t.Call(kArrayDestroy, {root()});

  // The script's attachment state as it stands at rest, and spawns of no elements.
  constexpr uint32_t kSetIdentity = 346;
  t.Call(kSetIdentity, {Data(kTourMatrixOffset)});
  t.Call(1575, {Word(0), Word(0)});
  t.Call(1574, {Word(0), Word(0), Word(0), Word(0), Word(0)});
  t.Call(1576, {Word(0), Word(0), Word(0), Data(kTourMatrixOffset), Word(0), Word(0)});
}

}  // namespace tarn::tools::tour
