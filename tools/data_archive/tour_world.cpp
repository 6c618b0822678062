#include "tools/data_archive/tour_world.h"

#include <algorithm>
#include <bit>
#include <span>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_more_groups.h"
#include "tools/data_archive/tour_parts_groups.h"
#include "tools/data_archive/tour_script.h"
#include "tools/level_records/game_object_writer.h"
#include "tools/level_records/param_record_writer.h"
#include "tools/param_defs/param_def_writer.h"
#include "tools/script_classes/script_class_writer.h"

namespace tarn::tools {

using tour::Data;
using tour::Pushed;
using tour::Real;
using tour::TourScript;
using tour::Word;

namespace {

using script::BinaryOperator;
using ScriptType = script::ScriptValueType;

// The world's block is padded as the start world's: the reader takes no smaller world.
constexpr uint32_t kTourWorldBytes = 256;
constexpr uint32_t kPlaced = 0x1, kFullTransform = 0x2, kBoundsBox = 0x200, kComponentSet = 0x1000;
constexpr uint32_t kPhysicsBody = 0x80, kShapeList = 0x800, kRenderObject = 0x8, kSoundEmitter = 0x800000;

// The current-object flag natives. The flag byte's 0x08 is the dying mark, so it is cleared in the
// same run that sets it, before the world's sweep sees it; type bit 0x00100000 and state bit 0x0100
// carry no part of the object with them.
void CurrentObjectFlags(TourScript& t) {
  constexpr uint32_t kSetFlagByte = 27, kTestFlagByte[] = {28, 29};
  t.Call(kSetFlagByte, {Word(0x08), Word(0)});
  t.RecordAll({kSetFlagByte, kTestFlagByte[0]},
              t.Both(t.Equal(t.Result(kTestFlagByte[0], {Word(0x10)}), t.Const(1u)),
                     t.Equal(t.Result(kTestFlagByte[1], {Word(0x08)}), t.Const(1u))));
  t.Call(kSetFlagByte, {Word(0), Word(0x18)});
  t.ExpectWord(kTestFlagByte[1], {Word(0x18)}, 0);
  t.Call(kSetFlagByte, {Word(0x10), Word(0)});  // 0x10 alone leaves 0x08 as it was
  t.RecordAll({kSetFlagByte, kTestFlagByte[1]},
              t.Both(t.Equal(t.Result(kTestFlagByte[1], {Word(0x08)}), t.Const(0u)),
                     t.Equal(t.Result(kTestFlagByte[0], {Word(0x10)}), t.Const(1u))));
  t.Call(kSetFlagByte, {Word(0x04), Word(0x14)});  // named in both: set
  t.RecordAll({kSetFlagByte}, t.Both(t.Equal(t.Result(kTestFlagByte[0], {Word(0x04)}), t.Const(1u)),
                                     t.Equal(t.Result(kTestFlagByte[0], {Word(0x10)}), t.Const(0u))));
  t.Call(kSetFlagByte, {Word(0), Word(0x04)});

  constexpr uint32_t kSetState = 34, kTestState = 35;
  t.Call(kSetState, {Word(0x0100), Word(0x0100)});
  t.RecordAll({kSetState, kTestState}, t.Equal(t.Result(kTestState, {Word(0x0100)}), t.Const(1u)));
  t.Call(kSetState, {Word(0), Word(0x0100)});
  t.RecordAll({kSetState, kTestState}, t.Equal(t.Result(kTestState, {Word(0x0100)}), t.Const(0u)));

  // Any one bit of the mask answers 1: the tour object is placed, with no physics.
  for (const uint32_t id : {20u, 22u, 38u, 1045u}) {
    t.RecordAll({id}, t.Both(t.Equal(t.Result(id, {Word(kPlaced | 0x80)}), t.Const(1u)),
                             t.Equal(t.Result(id, {Word(0x80)}), t.Const(0u))));
  }
  constexpr uint32_t kCarried = 0x00100000;
  for (const uint32_t id : {13u, 14u, 24u, 33u, 39u, 2344u}) {
    t.Call(id, {Word(kCarried), Word(0)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(20, {Word(kCarried)}));
    t.Call(id, {Word(0), Word(kCarried)});
    t.Record(id, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(20, {Word(kCarried)}), t.Const(0u))));
  }
  constexpr uint32_t kGetCurrentObject = 40;
  t.Record(kGetCurrentObject,
           t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kGetCurrentObject, {}), t.Const(0u)));
}

constexpr float kExact = 0.0f;
constexpr float kRounding = 1.0e-5f;
constexpr float kHalfTurn = 3.14159265f;

// The transform and bounds natives on the tour object (a full transform, a bounds box of one unit):
// the position set reads back from the matrix, the axes turn by half turns (whatever the turn's
// sense, a half turn negates the two axes it moves) and back, the box set reads back as its corners,
// its sizes, centre and diagonal.
void TransformAndBounds(TourScript& t) {
  constexpr float kPosition[3] = {-3.0f, -5.0f, 0.5f};
  constexpr uint32_t kSetPosition = 62, kGetMatrix = 143;
  t.KeepVector(kTourVectorOffset, kPosition);
  t.Call(kSetPosition, {Data(kTourVectorOffset)});
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.RecordAll({kSetPosition, kGetMatrix}, t.NearVector(uint16_t(kTourMatrixOffset + 48), kPosition, kExact));

  constexpr float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};
  constexpr uint32_t kAxisX = 42, kAxisY = 43, kAxisZ = 44;
  t.ExpectVector({kAxisX}, kAxisX, kX, kRounding);
  t.ExpectVector({kAxisY}, kAxisY, kY, kRounding);
  t.ExpectVector({kAxisZ}, kAxisZ, kZ, kRounding);
  struct HalfTurn {
    uint32_t id;
    uint32_t moved_axis;  // an axis the turn negates
    float negated[3];
  };
  constexpr HalfTurn kTurns[] = {
      {133, kAxisY, {0, -1, 0}}, {134, kAxisX, {-1, 0, 0}}, {135, kAxisX, {-1, 0, 0}},  // about the object's axes
      {136, kAxisZ, {0, 0, -1}}, {137, kAxisZ, {0, 0, -1}}, {138, kAxisY, {0, -1, 0}},  // about the parent's
  };
  for (const HalfTurn& turn : kTurns) {
    t.Call(turn.id, {Real(kHalfTurn)});
    t.Call(turn.moved_axis, {Data(kTourOutVectorOffset)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.NearVector(kTourOutVectorOffset, turn.negated, kRounding));
    t.Call(turn.id, {Real(kHalfTurn)});
    t.Call(turn.moved_axis, {Data(kTourOutVectorOffset)});
    const float(&home)[3] = turn.moved_axis == kAxisX ? kX : turn.moved_axis == kAxisY ? kY : kZ;
    t.Record(turn.id, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kTourOutVectorOffset, home, kRounding)));
  }
  constexpr float kOnes[3] = {1, 1, 1};
  t.ExpectVector({112}, 112, kOnes, kRounding);  // the axes' lengths
  t.ExpectFloat({113}, 113, {}, 1.0f, kRounding);

  constexpr float kMin[3] = {-3.0f, -5.0f, 0.0f}, kMax[3] = {-1.0f, -2.0f, 4.0f};
  constexpr float kCentre[3] = {-2.0f, -3.5f, 2.0f};
  constexpr uint32_t kSetBounds = 59, kMinOf = 45, kMaxOf = 46;
  t.KeepVector(kTourVectorOffset, kMin);
  t.KeepVector(kTourSecondVectorOffset, kMax);
  t.Call(kSetBounds, {Data(kTourVectorOffset), Data(kTourSecondVectorOffset)});
  t.ExpectVector({kSetBounds, kMinOf}, kMinOf, kMin, kExact);
  t.ExpectVector({kSetBounds, kMaxOf}, kMaxOf, kMax, kExact);
  t.ExpectFloat({56}, 56, {}, kMax[0] - kMin[0], kRounding);
  t.ExpectFloat({57}, 57, {}, kMax[1] - kMin[1], kRounding);
  t.ExpectFloat({58}, 58, {}, kMax[2] - kMin[2], kRounding);
  t.ExpectVector({117}, 117, kCentre, kRounding);
  t.ExpectFloat({123}, 123, {}, 5.3851648f, kRounding);  // sqrt(2² + 3² + 4²)

  // No saved half (type bit 0x4): the out vector stays as it was.
  t.KeepVector(kTourOutVectorOffset, kCentre);
  t.Call(41, {Data(kTourOutVectorOffset)});
  t.RecordAll({41}, t.NearVector(kTourOutVectorOffset, kCentre, kExact));
  t.ExpectWord(60, {}, 0);  // no children
  // Placed, but never listed; in play the world takes no object into its lists (its registration
  // mode is off), so entering them changes nothing, nor does leaving them.
  constexpr uint32_t kIsOutside = 147, kLeave = 148, kEnter = 149;
  t.ExpectWord(kIsOutside, {}, 1);
  t.Call(kEnter, {});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kIsOutside, {}), t.Const(1u)));
  t.Call(kLeave, {});
  t.RecordAll({kEnter, kLeave, kIsOutside}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kIsOutside, {}), t.Const(1u))));
  // The second flag byte: a bit that no step of the world reads, set and cleared.
  constexpr uint32_t kSetByte11 = 126, kTestByte11 = 127;
  t.Call(kSetByte11, {Word(0x02), Word(0)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kTestByte11, {Word(0x02)}));
  t.Call(kSetByte11, {Word(0), Word(0x02)});
  t.Record(kSetByte11, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kTestByte11, {Word(0x02)}), t.Const(0u))));
  t.Record(kTestByte11, t.Equal(t.Result(kTestByte11, {Word(0x02)}), t.Const(0u)));
}

// The scripts' own flag words of an object named by its address, here the tour object itself: the
// first word set, changed (cleared before set, so a bit in both ends set) and tested; the second,
// which no native writes, reads 0; the tour object has no owner link, so no link mask.
void ObjectFlagWords(TourScript& t) {
  constexpr uint32_t kSet = 2641, kChange = 2642, kGet = 2643, kGet2 = 2644, kTest = 2645, kTest2 = 2646;
  constexpr uint32_t kGetCurrentObject = 40, kLinkMask = 2481;
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  t.Call(kSet, {self(), Word(0xF0)});
  t.RecordAll({kSet, kGet}, t.Equal(t.Result(kGet, {self()}), t.Const(0xF0u)));
  t.RecordAll({kTest}, t.Both(t.Equal(t.Result(kTest, {self(), Word(0x10)}), t.Const(1u)),
                              t.Equal(t.Result(kTest, {self(), Word(0x100)}), t.Const(0u))));
  t.Call(kChange, {self(), Word(0x03), Word(0x13)});
  t.RecordAll({kChange, kGet}, t.Equal(t.Result(kGet, {self()}), t.Const(0xE3u)));
  t.Call(kSet, {self(), Word(0)});
  t.ExpectWord(kGet2, {self()}, 0);
  t.ExpectWord(kTest2, {self(), Word(0xFFFFFFFF)}, 0);
  t.ExpectWord(kLinkMask, {self()}, 0);
}

// The tour object's orientation and matrix set from scripts: the Y axis aligned to a direction
// (the old Z axis the reference), the basis from a direction and a reference (here the identity
// again), a matrix set and read back, with and without the body (the object has none), and the
// position with the body.
void ObjectOrientation(TourScript& t) {
  constexpr uint32_t kAxisX = 42, kAxisY = 43, kAxisZ = 44, kSetBasis = 139, kAlignY = 140, kGetMatrix = 143;
  constexpr uint32_t kSetMatrix = 144, kSetMatrixWithBody = 145, kSetPositionWithBody = 146;
  constexpr uint32_t kSetIdentity = 346, kFromAxisAngle = 342, kSetTranslation = 341;
  constexpr float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1}, kMinusY[3] = {0, -1, 0};
  const auto axis = [&](uint32_t getter, const float (&expected)[3]) {
    t.Call(getter, {Data(kTourOutVectorOffset)});
    return t.NearVector(kTourOutVectorOffset, expected, 1.0e-5f);
  };
  const auto axes_are = [&](std::initializer_list<uint32_t> ids, const float (&x)[3], const float (&y)[3]) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32, axis(kAxisX, x));
    t.RecordAll(ids, t.Both(t.IntAt(kTourHeldOffset), axis(kAxisY, y)));
  };
  t.KeepVector(kTourVectorOffset, {3, 0, 0});  // not of unit length
  t.Call(kAlignY, {Data(kTourVectorOffset)});
  axes_are({kAlignY}, kMinusY, kX);
  t.KeepVector(kTourVectorOffset, {0, 2, 0});
  t.KeepVector(kTourSecondVectorOffset, kZ);
  t.Call(kSetBasis, {Data(kTourVectorOffset), Data(kTourSecondVectorOffset)});
  axes_are({kSetBasis}, kX, kY);
  t.Keep(kTourHeldOffset, ScriptType::kInt32, axis(kAxisZ, kZ));
  t.Record(kSetBasis, t.IntAt(kTourHeldOffset));

  // A half turn about z, moved to the tour object's place.
  constexpr float kPlace[3] = {kTourObjectPosition[0], kTourObjectPosition[1], kTourObjectPosition[2]};
  t.KeepVector(kTourVectorOffset, kPlace);
  t.Call(kFromAxisAngle, {Data(kTourMatrixOffset), Data(kTourSecondVectorOffset), Real(3.14159265f)});
  t.Call(kSetTranslation, {Data(kTourMatrixOffset), Data(kTourVectorOffset)});
  t.Call(kSetMatrix, {Data(kTourMatrixOffset)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, axis(kAxisX, {-1, 0, 0}));
  t.Call(kGetMatrix, {Data(kTourSecondMatrixOffset)});
  t.RecordAll({kSetMatrix}, t.Both(t.IntAt(kTourHeldOffset),
                                   t.NearVector(uint16_t(kTourSecondMatrixOffset + 48), kPlace, 0.0f)));
  t.Call(kSetIdentity, {Data(kTourMatrixOffset)});
  t.Call(kSetTranslation, {Data(kTourMatrixOffset), Data(kTourVectorOffset)});
  t.Call(kSetMatrixWithBody, {Data(kTourMatrixOffset)});
  axes_are({kSetMatrixWithBody}, kX, kY);
  constexpr float kRaised[3] = {kPlace[0], kPlace[1], kPlace[2] + 1.0f};
  t.KeepVector(kTourVectorOffset, kRaised);
  t.Call(kSetPositionWithBody, {Data(kTourVectorOffset)});
  t.Call(kGetMatrix, {Data(kTourSecondMatrixOffset)});
  t.RecordAll({kSetPositionWithBody}, t.NearVector(uint16_t(kTourSecondMatrixOffset + 48), kRaised, 0.0f));
}

// The level and the mesh sizes of the tour object's render object: a level set reads back to the
// byte it is kept in and is clamped to 0 and 1; the mesh's width and depth follow the object's
// smallest scale.
void ObjectLevelAndMesh(TourScript& t) {
  constexpr uint32_t kMeshWidth = 114, kMeshDepth = 115, kSetLevel = 118, kGetLevel = 120, kUniformScale = 462;
  constexpr float kByte = 1.0f / 255.0f;
  t.Call(kSetLevel, {Real(0.5f)});
  t.ExpectFloat({kSetLevel, kGetLevel}, kGetLevel, {}, 0.5f, kByte);
  t.Call(kSetLevel, {Real(1.5f)});
  t.ExpectFloat({kSetLevel, kGetLevel}, kGetLevel, {}, 1.0f, 0.0f);
  t.Call(kSetLevel, {Real(-2.0f)});
  t.ExpectFloat({kSetLevel, kGetLevel}, kGetLevel, {}, 0.0f, 0.0f);
  t.Call(kSetLevel, {Real(1.0f)});
  // The crate is as wide as it is deep; twice the scale, twice the width.
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kMeshWidth, {}));
  t.Record(kMeshWidth, t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(kTourFloatOffset), t.Const(0.0f)));
  t.Record(kMeshDepth, t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kMeshDepth, {}), t.FloatAt(kTourFloatOffset)));
  t.Call(kUniformScale, {Real(2.0f)});
  t.Keep(kTourOkOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kMeshWidth, {}),
                   t.Binary(BinaryOperator::kMultiply, ScriptType::kFloat, t.FloatAt(kTourFloatOffset), t.Const(2.0f))));
  t.Record(kMeshWidth, t.IntAt(kTourOkOffset));
  t.Call(466, {Real(1.0f), Real(1.0f), Real(1.0f)});
}

struct TourGroup {
  void (*write)(TourScript&);
};
// The other tour objects' entries at their holds, waited for before the last groups change the
// world they run in (defined below their groups).
void OthersAtTheirHolds(TourScript& t);

constexpr TourGroup kTourGroups[] = {
    {CurrentObjectFlags},
    {TransformAndBounds},
    {ObjectFlagWords},
    {tour::FloatFunctions},
    {tour::IntegerFunctions},
    {tour::VectorArithmetic},
    {tour::Geometry},
    {tour::ArraysAndOutlines},
    {tour::ObjectScale},
    {tour::ClockValues},
    {tour::ScriptTexts},
    {tour::ScriptMemory},
    {tour::KeyedValues},
    {tour::ViewsAndEntries},
    {tour::ObjectFrames},
    {tour::SaveList},
    {tour::GlobalsSignalsAndSoundValues},
    {tour::MovieOpen},
    {tour::MovieOpened},
    {tour::MoviePlaying},
    {tour::MovieLevel},
    {tour::MovieStopped},
    {ObjectOrientation},
    {ObjectLevelAndMesh},
    // The natives from id 1200 on.
    {tour::TrivialRoutines},
    {tour::ScriptArrays},
    {tour::PlaneVectors},
    {tour::SignalDefinitions},
    {tour::EventListsAndCountdown},
    {tour::NodeFramesWithoutNodes},
    {tour::TextsCountsAndMasks},
    {tour::ObjectWithoutGroup},
    {tour::PlainObjectAnswers},
    {tour::ProximityQueries},
    {tour::TextureSlotSettings},
    {tour::WorldColourRecord},
    {tour::UserServices},
    {tour::AwardStarted},
    {tour::AwardWritten},
    {tour::WorldObjectSlots},
    {tour::SoundObjectValues},
    {tour::SaveListService},
    {tour::SaveListStepped},
    {tour::WorldRegistryAndScan},
    {tour::RenderParts},
    {tour::InterfacePage},
    {tour::MovieSecondOpen},
    {tour::MovieSecondOpened},
    {tour::MovieSecondPlaying},
    {tour::MovieSecondStopped},
    {tour::ViewFields},
    // The ids below 1200.
    {tour::SharedConstants},
    {tour::InputDevices},
    {tour::ViewSlots},
    {tour::SceneQueries},
    {tour::Curves},
    {tour::EntriesTogether},
    {tour::PlainBoundsParts},
    // The touch record, the overlap cursors, the reference list and contacts, the outlines given as
    // script arrays and the arrays' sorts, a path, the slot object's distance, the bounds on the
    // screen and the transform copied.
    {tour::TouchRecord},
    {tour::OverlapCursors},
    {tour::RefListAndContacts},
    {tour::OutlinesByHandle},
    {tour::ScriptArraySorts},
    {tour::Paths},
    {tour::SlotDistancesAndScreen},
    {tour::TransformCopied},
    // The ray queries that push their hit records, the cone test, the segment and polygon test and
    // the outlines clipped to a circle.
    {tour::RayRecords},
    {tour::ClipsAndCones},
    {tour::EntryRunAndReset},
    {tour::SoundChannelLevels},
    {tour::SoundChannelLevelReturned},
    {tour::ScreenAndLayers},
    {tour::ObjectsMade},
    {tour::ObjectsPlaced},
    {tour::DeviceChannels},
    // From id 1200 on: the render object's flags and engine object, the world's entries, state
    // words and colours, a plain object's records, sounds without a listener, the interface's
    // fields, query lists, parameter entries, an empty parts object, obstacle circles, signals,
    // the view test and the view field setters, the movie requests of an id without a movie.
    {tour::RenderObjectFlags},
    {tour::WorldEntriesAbsent},
    {tour::WorldColours},
    {tour::LightRecordAbsent},
    {tour::PlainObjectSetters},
    {tour::SoundWithoutListener},
    {tour::InterfaceFields},
    {tour::ObjectQueries},
    {tour::ParamEntriesAbsent},
    {tour::EffectPartsEmpty},
    {tour::ObstacleCircles},
    {tour::SignalSent},
    {tour::SignalReceived},
    {tour::ObjectInViewPlain},
    {tour::ViewFieldSetters},
    {tour::EngineObjectCommands},
    {tour::MovieRequestsWithoutMovie},
    {tour::MovieRequestsDone},
    // The views bound to an object, the world's words, the clock's and renderer's values, a point's
    // pixel; the entry's state and entries added; a point on the first view's screen; the sound levels.
    {tour::BoundViewAndWorldValues},
    {tour::EntryStatesAndCreation},
    {tour::ViewScreenPoints},
    {tour::SoundLevels},
    // From id 1200 on: the view command list, the object render commands, the interface's content.
    {tour::ViewCommandList},
    {tour::ObjectRenderCommands},
    {tour::InterfaceContent},
    {tour::BodyLayouts},
    {tour::SoundEmitters},
    {tour::ObjectEmitterStopped},
    {tour::ScriptRecordAbsent},
    {tour::Tubes},
    {tour::TransformFiles},
    {tour::OutlinesWithoutOwnerLink},
    {tour::OutlinesOfAnAreaObject},
    {tour::ElementNodes},
    {tour::SaveWrites},
    {tour::SavePolledWrite},
    {tour::SavePolledDelete},
    {tour::SavePolledLoad},
    {tour::SystemDialogs},
    {tour::LocalizedTexts},
    {tour::ShapeChainsAndCreateParams},
    {tour::StackPushedElements},
    {tour::PushedRecords},
    {tour::DrivenBodyAbsent},
    {tour::WorldRequests},
    {tour::SaveCancelled},
    {tour::MoviePlayOpen},
    {tour::MoviePlayStarted},
    {tour::MoviePlayPaused},
    {tour::MoviePlaySought},
    {tour::MoviePlayHeld},
    {tour::MoviePlayResumed},
    {tour::MoviePlayStopped},
    {tour::WorldValues},
    {tour::SoundChannelPauseAndSends},
    {tour::ListedEmitterStarted},
    {tour::ListedEmitterStopped},
    {tour::ScriptedLevelSet},
    {tour::AreaRouteDistances},
    {tour::TourAreaSnapAndOffset},
    {tour::LinkedAreaNeighbours},
    {tour::LinkedAreaFlags},
    {tour::ChainShapesAndDrawingSwitches},
    {tour::WorldLoadAsked},
    {tour::WorldLoadedAndReleased},
    {tour::ParamDefAcquired},
    {tour::ParamEntriesOfADefinition},
    // Last: the natives that change the world the tour runs in, once the other objects are done.
    {OthersAtTheirHolds},
    {tour::AlternateObjectSet},
    {tour::WorldModeHeld},
    {tour::WorldModeLeftForNone},
    {tour::WorldModeHeldAgain},
    {tour::WorldModeLeft},
    {tour::WorldModeRestored},
    {tour::LayerObjectsRemoved},
    {tour::ViewDrawQueued},
    {tour::WorldResetAsked},
    {tour::WorldResetDone},
    {tour::HandOverRequested},
};
// The tour object's states that only a call runs, after the hold.
constexpr TourGroup kTourCalledStates[] = {
    {tour::EntryRunState},
};
// The body object's groups: what is set in one frame is read in the next, after the physics step.
constexpr TourGroup kTourBodyGroups[] = {
    {tour::BodySettings},
    {tour::BodyReadBack},
    // The ids below 1200.
    {tour::BodyPartsSet},
    {tour::BodyPartsReadBack},
    {tour::KinematicPoseReadBack},
    {tour::KinematicPositionReadBack},
    {tour::BodyKinematicReadBack},
    {tour::BodyPushes},
    {tour::BodyShapesAndScene},
    {tour::BodyController},
    {tour::BodyShapeList},
    {tour::BodyMassesAndSleep},
    {tour::BodyMassCentre},
    // The pool joints, the shape finds and the linked state.
    {tour::PoolJoints},
    {tour::ShapeFinds},
    {tour::LinkedStatePosted},
    {tour::LinkedStateRead},
    {tour::LinkedStateScaled},
    // The body's switches and its capsule controller.
    {tour::BodySwitches},
    {tour::ControllerStandTest},
};

// The animated tour object's groups.
constexpr TourGroup kTourAnimGroups[] = {
    {tour::AnimHolderValues},
    {tour::CharacterParameters},
    {tour::AnimPlayback},
    // From id 1200 on: the running chain's entry, node requests and the node controllers.
    {tour::AnimChainEntriesAndNodeRequests},
    {tour::NodeControllers},
    // Last: the entry's binding to no root takes the tree away.
    {tour::AnimEntryCleared},
};

// The request object's groups; then, after the hold, so that no group's order runs them, the states
// that its layers' binding runs when a layer takes the top and when it leaves it, the handlers of
// its messages, the state the last handler asks for and the signal's handler.
constexpr TourGroup kTourRequestGroups[] = {
    {tour::RequestLayers},
    {tour::RequestSignals},
    {tour::RequestMessages},
};
constexpr TourGroup kTourRequestCalledStates[] = {
    {tour::RequestLayerEnters},     {tour::RequestLayerLeaves},     {tour::RequestMessageHandlerA},
    {tour::RequestMessageHandlerB}, {tour::RequestMessageHandlerC}, {tour::RequestMessageHandlerD},
    {tour::RequestAfterHandler},    {tour::RequestSignalHandler},
};

// The agent object's groups: the route asked for in one is found in a later one.
constexpr TourGroup kTourAgentGroups[] = {
    {tour::AgentGroupWords},
    {tour::AgentAreas},
    {tour::AgentRouteAsked},
    {tour::AgentRouteFound},
    // From id 1200 on: the anchor.
    {tour::AgentAnchor},
    {tour::AgentAreaCommand},
};

// From id 1200 on: the light object's groups.
constexpr TourGroup kTourLightGroups[] = {
    {tour::LightRecord},
};
// The effect object's groups: the tree updated in one is seen in the next.
constexpr TourGroup kTourEffectGroups[] = {
    {tour::EffectTreeIdle},
    {tour::EffectTreeUpdated},
    // The node setters, the spawns and the run measures.
    {tour::EffectNodesAndMeasures},
};

// The shape body object's groups: what is posted in one is read in the next.
constexpr TourGroup kTourShapeBodyGroups[] = {
    {tour::ShapeBodySet},
    {tour::ShapeBodyRead},
    {tour::ShapeBodyRestored},
};

// The variant body object's groups.
constexpr TourGroup kTourVariantBodyGroups[] = {
    {tour::VariantBodySwitched},
    {tour::VariantBodyMerged},
};

// The body set object's groups: each state of its driven record is reached in a step of the world.
constexpr TourGroup kTourBodySetGroups[] = {
    {tour::BodySetMade},      {tour::BodySetAnimated}, {tour::BodySetOverlapping}, {tour::BodySetSimulated},
    {tour::BodySetPushed},    {tour::BodySetSettling}, {tour::BodySetSettled},
};

// The leaving object's group, and the state it posts, after the hold.
constexpr TourGroup kTourLeavingGroups[] = {
    {tour::PostAndLeave},
};
constexpr TourGroup kTourLeavingCalledStates[] = {
    {tour::LeavingPostedState},
};
static_assert(std::size(kTourLeavingGroups) + 1 == tour::kLeavingPostedState);

// The parts object's groups.
constexpr TourGroup kTourPartsGroups[] = {
    {tour::PartsWithParts},
    {tour::WorldEntriesHeld},
    {tour::MarkDrawEntries},
};

// The sound-set object's groups: its own level ramped in one, the sound-set natives in the next,
// once its emitter has been made.
constexpr TourGroup kTourSoundSetGroups[] = {
    {tour::SoundSetObjectLevelRamped},
    {tour::SoundSetApplied},
};

// Each class's functions, one a state, keep to their own run of ids: the archive takes a second
// record of an id without a word.
static_assert(kTourFirstFunctionId + std::size(kTourGroups) + 1 + std::size(kTourCalledStates) <=
              kTourRequestFirstFunctionId);
static_assert(kTourRequestFirstFunctionId + std::size(kTourRequestGroups) + 1 + std::size(kTourRequestCalledStates) <=
              kTourAgentFirstFunctionId);
static_assert(kTourAgentFirstFunctionId + std::size(kTourAgentGroups) + 1 <= kTourBodyFirstFunctionId);
static_assert(kTourBodyFirstFunctionId + std::size(kTourBodyGroups) + 1 <= kTourAnimFirstFunctionId);
static_assert(kTourAnimFirstFunctionId + std::size(kTourAnimGroups) + 1 <= kTourLightFirstFunctionId);
static_assert(kTourLightFirstFunctionId + std::size(kTourLightGroups) + 1 <= kTourEffectFirstFunctionId);
static_assert(kTourEffectFirstFunctionId + std::size(kTourEffectGroups) + 1 <= kTourShapeBodyFirstFunctionId);
static_assert(kTourShapeBodyFirstFunctionId + std::size(kTourShapeBodyGroups) + 1 <= kTourVariantBodyFirstFunctionId);
static_assert(kTourVariantBodyFirstFunctionId + std::size(kTourVariantBodyGroups) + 1 <= kTourLeavingFirstFunctionId);
static_assert(kTourLeavingFirstFunctionId + std::size(kTourLeavingGroups) + 1 + std::size(kTourLeavingCalledStates) <=
              kTourPartsFirstFunctionId);
static_assert(kTourPartsFirstFunctionId + std::size(kTourPartsGroups) + 1 <= kTourSoundSetFirstFunctionId);
static_assert(kTourSoundSetFirstFunctionId + std::size(kTourSoundSetGroups) + 1 <= kTourBodySetFirstFunctionId);

void OthersAtTheirHolds(TourScript& t) {
  constexpr uint32_t kFromRegistryId = 152, kGetEntryState = 176;
  struct Other {
    uint32_t id;
    size_t hold;
  };
  constexpr Other kOthers[] = {
      {kTourRequestObjectId, std::size(kTourRequestGroups)}, {kTourAgentObjectId, std::size(kTourAgentGroups)},
      {kTourBodyObjectId, std::size(kTourBodyGroups)},       {kTourAnimObjectId, std::size(kTourAnimGroups)},
      {kTourLightObjectId, std::size(kTourLightGroups)},     {kTourEffectObjectId, std::size(kTourEffectGroups)},
      {kTourShapeBodyObjectId, std::size(kTourShapeBodyGroups)},
      {kTourVariantBodyObjectId, std::size(kTourVariantBodyGroups)},
      {kTourPartsObjectId, std::size(kTourPartsGroups)},
      {kTourSoundSetObjectId, std::size(kTourSoundSetGroups)},
      {kTourBodySetObjectId, std::size(kTourBodySetGroups)},
  };
  static_assert(std::size(kOthers) * 4 <= 64);
  tour::Emit all = t.Const(1u);
  for (uint16_t i = 0; i < std::size(kOthers); ++i) {
    const uint16_t at = uint16_t(kTourSecondMatrixOffset + 4 * i);
    t.Keep(at, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kOthers[i].id)}));
    all = t.Both(all, t.Equal(tour::Of(t, at, kGetEntryState, {Word(0)}), t.Const(uint32_t(kOthers[i].hold))));
  }
  t.WaitUntil(all);
  t.Record(kGetEntryState, all);
}

void Add(DataArchiveWriter& w, uint32_t id, uint16_t type, const MaterialStream& s) {
  w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
}

// A class of one state a group, in their order, then a state that holds, then the states that
// only state calls run (each going on to the hold, which the call undoes).
void AddTourClass(DataArchiveWriter& w, uint32_t class_id, uint32_t first_function, std::span<const TourGroup> groups,
                  std::span<const TourGroup> called = {}) {
  ScriptClassDesc c;
  c.data_size = kTourDataBytes;
  uint32_t id = first_function;
  const uint16_t hold = uint16_t(groups.size());
  for (uint16_t state = 0; state <= hold + called.size(); ++state) {
    TourScript t(state);
    t.a().FunctionHead(0);
    if (state < hold) groups[state].write(t);
    if (state > hold) called[state - hold - 1].write(t);
    Add(w, id, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(t.Finish(std::min<uint16_t>(uint16_t(state + 1), hold))));
    c.slots_a.push_back(id++);
  }
  Add(w, class_id, kScriptClassTypeCode, WriteScriptClass(c));
}

// A placed object with a full transform at position that runs the class.
GameObjectDesc ScriptedTourObject(const float (&position)[3], uint32_t class_id) {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kComponentSet;
  d.transform = std::vector<float>(16, 0.0f);
  for (const size_t diagonal : {0, 5, 10, 15}) d.transform[diagonal] = 1.0f;
  for (int i = 0; i < 3; ++i) d.transform[12 + i] = position[i];
  const MaterialStream set = WriteComponentSet({.classes = {class_id}, .entries = {{.component = 0, .state = 0}}});
  d.script_block = set.bytes;
  d.script_ids = set.words;
  return d;
}

// The tour object, with a bounds box of its own and the crate's mesh, drawn as the scenery is (the
// stored render object's format 1 at level 1, lit by every light group).
GameObjectDesc TourObject() {
  GameObjectDesc d = ScriptedTourObject(kTourObjectPosition, kTourClassId);
  const float x = kTourObjectPosition[0], y = kTourObjectPosition[1], z = kTourObjectPosition[2];
  d.type |= kBoundsBox | kRenderObject;
  d.engine = {.format = 1, .flags = 0, .level = 1, .light_mask = 0x00FF, .id = SampleMeshSetId(0)};
  d.box = {x, y, z, x + kTourObjectSize, y + kTourObjectSize, z + kTourObjectSize};
  d.type |= kSoundEmitter;
  d.sound_ids = {kTourEmitterListId, kNoStreamId};
  return d;
}

// The body object: the sample's two jointed boxes, simulated, whose script tours the body natives.
GameObjectDesc TourBodyObject(const float (&position)[3] = kTourBodyPosition, uint32_t class_id = kTourBodyClassId) {
  GameObjectDesc d = ScriptedTourObject(position, class_id);
  d.type |= kPhysicsBody | kShapeList;
  d.resource_id = kSampleBoxBodyId;
  d.physics_side_id = kSampleBoxShapeListId;
  return d;
}

// The animated tour object: the sample's skinned crate and its clip sequence, drawn as the sample's
// animated object is.
GameObjectDesc TourAnimObject() {
  GameObjectDesc d = ScriptedTourObject(kTourAnimPosition, kTourAnimClassId);
  constexpr uint32_t kAnimated = 0x10;
  const float x = kTourAnimPosition[0], y = kTourAnimPosition[1], z = kTourAnimPosition[2];
  d.type |= kAnimated | kRenderObject | kBoundsBox;
  d.engine = {.format = 1, .flags = 0, .level = 1, .light_mask = 0x00FF, .id = kSampleSkinnedMeshSetId};
  d.box = {x, y, z, x + kTourObjectSize, y + kTourObjectSize, z + 2.0f * kTourObjectSize};
  d.anim_id = kSampleAnimSequenceId;
  return d;
}

}  // namespace

uint16_t tour::TourObjectCalledState(uint32_t index) { return uint16_t(std::size(kTourGroups) + 1 + index); }

uint32_t TourGroupCount() {
  return uint32_t(std::max({std::size(kTourGroups), std::size(kTourBodyGroups), std::size(kTourRequestGroups),
                            std::size(kTourAgentGroups), std::size(kTourAnimGroups), std::size(kTourLightGroups),
                            std::size(kTourEffectGroups), std::size(kTourShapeBodyGroups),
                            std::size(kTourVariantBodyGroups), std::size(kTourPartsGroups), std::size(kTourSoundSetGroups),
                            std::size(kTourBodySetGroups)}));
}

namespace {

// The request object: a placed object running the request class, whose states the layers' binding
// names.
void AddTourRequestObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  Add(w, kTourRequestObjectId, kGameObjectTypeCode, WriteGameObject(ScriptedTourObject(kTourRequestPosition, kTourRequestClassId)));
  objects.push_back({.id = kTourRequestObjectId});
  AddTourClass(w, kTourRequestClassId, kTourRequestFirstFunctionId, kTourRequestGroups, kTourRequestCalledStates);
}

// The agent object: a placed area agent of the sample's radius and area kinds, beside the sample's
// own, running the agent class. Its box, about its place, meets the sample area's carrier in the
// bounds manager, which attaches the carrier, so the area step finds the area through it.
void AddTourAgentObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  constexpr uint32_t kAreaAgent = 0x40000, kAgentWithKinds = 0x80000000, kStoredLocalBox = 0x20000000;
  GameObjectDesc d = ScriptedTourObject(kTourAgentPosition, kTourAgentClassId);
  d.type |= kAreaAgent | kBoundsBox | kStoredLocalBox;
  constexpr float r = kSampleAgentRadius;
  d.box = {-r, -r, -r, r, r, r};
  d.agent_bits = std::bit_cast<uint32_t>(kSampleAgentRadius) | kAgentWithKinds;
  d.agent_kind = kSampleAgentAreaKinds;
  Add(w, kTourAgentObjectId, kGameObjectTypeCode, WriteGameObject(d));
  objects.push_back({.id = kTourAgentObjectId});
  AddTourClass(w, kTourAgentClassId, kTourAgentFirstFunctionId, kTourAgentGroups);
}

// A copy of one of the sample's objects moved to position (its box with it) that runs the class
// of class_id.
void AddScriptedCopy(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects, GameObjectDesc d, uint32_t id,
                     const float (&position)[3], uint32_t class_id) {
  const GameObjectDesc scripted = ScriptedTourObject(position, class_id);
  d.type |= kComponentSet;
  if ((d.type & kBoundsBox) != 0) {
    for (int i = 0; i < 3; ++i) {
      const float moved = position[i] - d.transform[12 + i];
      d.box[i] += moved;
      d.box[3 + i] += moved;
    }
  }
  d.transform = scripted.transform;
  d.script_block = scripted.script_block;
  d.script_ids = scripted.script_ids;
  Add(w, id, kGameObjectTypeCode, WriteGameObject(d));
  objects.push_back({.id = id});
}

// The light object and the effect object: the sample's sphere light and effect tree, each moved to
// a place of its own, running their classes.
void AddTourLightAndEffectObjects(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  AddScriptedCopy(w, objects, SampleLightObject(), kTourLightObjectId, kTourLightPosition, kTourLightClassId);
  AddTourClass(w, kTourLightClassId, kTourLightFirstFunctionId, kTourLightGroups);
  AddScriptedCopy(w, objects, SampleEffectObject(), kTourEffectObjectId, kTourEffectPosition, kTourEffectClassId);
  AddTourClass(w, kTourEffectClassId, kTourEffectFirstFunctionId, kTourEffectGroups);
}

// The shape body object: the body object's boxes at a place of their own, running the shape body
// class; and the variant body object.
void AddTourShapeBodyObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  Add(w, kTourShapeBodyObjectId, kGameObjectTypeCode,
      WriteGameObject(TourBodyObject(kTourShapeBodyPosition, kTourShapeBodyClassId)));
  objects.push_back({.id = kTourShapeBodyObjectId});
  AddTourClass(w, kTourShapeBodyClassId, kTourShapeBodyFirstFunctionId, kTourShapeBodyGroups);
  // The variant body object: the same shapes under a definition of two variants.
  GameObjectDesc variant = TourBodyObject(kTourVariantBodyPosition, kTourVariantBodyClassId);
  variant.resource_id = kSampleTwoVariantBodyId;
  Add(w, kSampleTwoVariantBodyId, kEntryArrayTypeCode, SampleTwoVariantBody());
  Add(w, kTourVariantBodyObjectId, kGameObjectTypeCode, WriteGameObject(variant));
  objects.push_back({.id = kTourVariantBodyObjectId});
  AddTourClass(w, kTourVariantBodyClassId, kTourVariantBodyFirstFunctionId, kTourVariantBodyGroups);
}

// The body set object: the animated tour object's skinned crate at a place of its own, on the sample's
// body over its skeleton, running the body set class.
void AddTourBodySetObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  GameObjectDesc d = TourAnimObject();
  d.type |= kPhysicsBody | kShapeList;
  d.resource_id = kSampleSkeletonBodyId;
  d.physics_side_id = kSampleSkeletonBodyShapeListId;
  Add(w, kSampleSkeletonBodyShapeListId, kShapeListTypeCode, SampleSkeletonBodyShapeList());
  Add(w, kSampleSkeletonBodyId, kEntryArrayTypeCode, SampleSkeletonBody());
  AddScriptedCopy(w, objects, d, kTourBodySetObjectId, kTourBodySetPosition, kTourBodySetClassId);
  AddTourClass(w, kTourBodySetClassId, kTourBodySetFirstFunctionId, kTourBodySetGroups);
}

// The leaving object: a placed scripted object that leaves play in its first group.
void AddTourLeavingObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  Add(w, kTourLeavingObjectId, kGameObjectTypeCode, WriteGameObject(ScriptedTourObject(kTourLeavingPosition, kTourLeavingClassId)));
  objects.push_back({.id = kTourLeavingObjectId});
  AddTourClass(w, kTourLeavingClassId, kTourLeavingFirstFunctionId, kTourLeavingGroups, kTourLeavingCalledStates);
}

// The sound-set object: the sound part and shape list of the sample's ambient carrier (the footprint
// and zones its emitter is made from) over a parameter object of its own, since an emitter is made
// once per parameter object.
void AddTourSoundSetObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  tour::AddTourSoundSetParams(w);
  GameObjectDesc d = ScriptedTourObject(kTourSoundSetPosition, kTourSoundSetClassId);
  const float x = kTourSoundSetPosition[0], y = kTourSoundSetPosition[1], z = kTourSoundSetPosition[2];
  d.type |= kBoundsBox | kShapeList | kSoundEmitter;
  d.box = {x, y, z, x + kTourObjectSize, y + kTourObjectSize, z + kTourObjectSize};
  d.physics_side_id = kSampleAmbientShapeListId;
  d.sound_ids = {kNoStreamId, kTourSoundSetParamsId};
  d.bound_flag = kSampleAmbientKind;
  Add(w, kTourSoundSetObjectId, kGameObjectTypeCode, WriteGameObject(d));
  objects.push_back({.id = kTourSoundSetObjectId});
  AddTourClass(w, kTourSoundSetClassId, kTourSoundSetFirstFunctionId, kTourSoundSetGroups);
}

// The parts object: a placed object of the parts kind, its parts copied from the tour's template,
// running the parts class.
void AddTourPartsObject(DataArchiveWriter& w, std::vector<WorldObjectEntry>& objects) {
  constexpr uint32_t kPartsObject = 0x10000000;
  tour::AddTourPartsTemplate(w);
  GameObjectDesc d = ScriptedTourObject(kTourPartsPosition, kTourPartsClassId);
  d.type |= kPartsObject;
  d.parts_id = kTourPartsTemplateId;
  Add(w, kTourPartsObjectId, kGameObjectTypeCode, WriteGameObject(d));
  objects.push_back({.id = kTourPartsObjectId});
  AddTourClass(w, kTourPartsClassId, kTourPartsFirstFunctionId, kTourPartsGroups);
}

}  // namespace

void AddTourWorld(DataArchiveWriter& w, std::vector<WorldObjectEntry> start_objects, uint32_t section,
                  uint32_t area_world, uint32_t material_list) {
  tour::AddTourEmitterList(w);
  Add(w, kTourObjectId, kGameObjectTypeCode, WriteGameObject(TourObject()));
  Add(w, kTourBodyObjectId, kGameObjectTypeCode, WriteGameObject(TourBodyObject()));
  start_objects.push_back({.id = kTourObjectId});
  start_objects.push_back({.id = kTourBodyObjectId});
  AddTourRequestObject(w, start_objects);
  AddTourAgentObject(w, start_objects);
  // The sample area's carrier, placed, takes part in the bounds manager's overlaps.
  start_objects.push_back({.id = kSampleAreaBoundsObjectId});
  Add(w, kTourAnimObjectId, kGameObjectTypeCode, WriteGameObject(TourAnimObject()));
  start_objects.push_back({.id = kTourAnimObjectId});
  AddTourLightAndEffectObjects(w, start_objects);
  AddTourShapeBodyObject(w, start_objects);
  AddTourLeavingObject(w, start_objects);
  AddTourPartsObject(w, start_objects);
  AddTourSoundSetObject(w, start_objects);
  AddTourBodySetObject(w, start_objects);
  ParamDefDesc definition_desc;
  definition_desc.duration = kTourParamDefDuration;
  const MaterialStream definition = WriteParamDef(definition_desc);
  w.Add(kTourParamDefId, kParamDefTypeCode, definition.words, definition.bytes);
  AddTourAreaWorld(w);
  AddTourLinkAreaWorld(w);
  const WorldBlock list = WorldObjectListBlock(start_objects);
  w.Add(kTourObjectListId, kWorldObjectListType, list.ids, list.bytes);
  AddTourClass(w, kTourClassId, kTourFirstFunctionId, kTourGroups, kTourCalledStates);
  AddTourClass(w, kTourBodyClassId, kTourBodyFirstFunctionId, kTourBodyGroups);
  AddTourClass(w, kTourAnimClassId, kTourAnimFirstFunctionId, kTourAnimGroups);
  WorldBlock header = WorldHeaderBlock(
      WorldHeaderDesc{.first = kTourObjectListId, .third = section,
                      .worlds = {area_world, kTourAreaWorldId, kTourLinkAreaWorldId},
                      .chain = {material_list}});
  header.bytes.resize(kTourWorldBytes, 0);
  w.Add(kTourWorldId, kWorldHeaderType, header.ids, header.bytes);
}

}  // namespace tarn::tools
