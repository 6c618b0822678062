// The sample disc's data archive ("Brumo.big"): entry 0 is the world controller's record, which
// names the start world. The start world's header names its object list and its section; the list
// places the scenery (crates and stones: game objects whose render objects draw a mesh set of a
// mesh resource, a material set and a texture), the ground and the sky, the lights and the sun, an
// object with a script class, an object whose batch binding names an effect template, an object
// with an area agent and an object whose animation record takes a sequence of one clip. Every record is written by the tool that the tests
// of its reader use.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/level_records/level_record_writer.h"
#include "tools/mesh_stream/mesh_resource_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kSampleControllerKind = 0x5DC0;  // the world controller record
inline constexpr uint16_t kSampleWorldKind = 0x5DF2;       // a world
inline constexpr uint32_t kSampleControllerId = 0x0000C001;
inline constexpr uint32_t kSampleStartWorldId = 0x00005001;
inline constexpr uint32_t kNoSampleId = 0xFFFFFFFF;
// The start world's records.
inline constexpr uint32_t kSampleObjectListId = 0x00005002;
inline constexpr uint32_t kSampleSectionId = 0x00005003;
inline constexpr uint32_t kSampleMaterialSetId = 0x00006201;
inline constexpr uint32_t kSampleTextureId = 0x00006301;
inline constexpr uint32_t kSampleFirstSceneryObjectId = 0x00007001;  // one per scenery placement
inline constexpr uint32_t kSampleLightObjectId = 0x00007101;
inline constexpr uint32_t kSampleBatchLightObjectId = 0x00007102;
inline constexpr uint32_t kSampleScriptedObjectId = 0x00007201;
// The effect: an object whose batch binding names the effect template, which keeps at most this
// many particles alive at once and emits this many a second; both its duration words are the
// lifetime given.
inline constexpr uint32_t kSampleEffectObjectId = 0x00007301;
inline constexpr uint32_t kSampleEffectTemplateId = 0x00009001;
inline constexpr int32_t kSampleEffectSlotCount = 16;
inline constexpr uint32_t kSampleEffectRate = 8;
inline constexpr float kSampleEffectLifetime = 1.0f;
// Instances farther from every view than this do not update (the template's squared distance).
inline constexpr float kSampleEffectUpdateDistance = 200.0f;
// Its particles: the colour, the size (units across), the speed upwards (units a second).
inline constexpr std::array<float, 5> kSampleEffectColour = {1.0f, 0.6f, 0.2f, 1.0f, 0.0f};
inline constexpr float kSampleEffectSize = 0.6f;
inline constexpr float kSampleEffectRise = 2.0f;
inline constexpr float kSampleEffectPosition[3] = {4.0f, 20.0f, 1.0f};
// The agent: an object with the area side's agent record, of this radius, that may use the areas
// of these kinds.
inline constexpr uint32_t kSampleAgentObjectId = 0x00007401;
inline constexpr float kSampleAgentRadius = 0.5f;
inline constexpr uint16_t kSampleAgentAreaKinds = 0x0001;
inline constexpr float kSampleAgentPosition[3] = {-8.0f, 4.0f, 0.0f};
// Its script class: state 0 puts the route's two ends in the object's data and asks for a route
// between them (the agent's own position to the goal, across the area); state 1 waits for the
// search's answer; once a route is found, state 2 walks the object from the route's start to its
// goal in even steps, one a frame, kept in the start's place; state 3 holds where it arrived.
inline constexpr uint32_t kSampleAgentClassId = 0x00008003;
inline constexpr uint32_t kSampleAgentStartFunctionId = 0x00008121;
inline constexpr uint32_t kSampleAgentHoldFunctionId = 0x00008122;
inline constexpr uint32_t kSampleAgentWaitFunctionId = 0x00008123;
inline constexpr uint32_t kSampleAgentWalkFunctionId = 0x00008124;
inline constexpr uint16_t kSampleAgentRouteStartOffset = 0;
inline constexpr uint16_t kSampleAgentRouteGoalOffset = 12;
inline constexpr uint16_t kSampleAgentStepsTakenOffset = 24;
inline constexpr uint32_t kSampleAgentDataBytes = 28;
inline constexpr float kSampleAgentGoal[3] = {-5.0f, 6.5f, 0.0f};
inline constexpr uint32_t kSampleAgentWalkSteps = 120;
inline constexpr uint8_t kSampleAgentArrivedState = 3;
// The agent is the level's walking character: a torso on two legs, each leg a part of its own on a
// node of its skeleton (the hips, then the left and the right leg), whose walk clip swings the legs
// about the hips, opposite ways, forward and back over a stride, about the axis across the route.
// The agent's start gives it its update distance and plays the clip before it asks for its route.
inline constexpr uint32_t kSampleWalkerSequenceId = 0x0000A002;
inline constexpr uint32_t kSampleWalkerPartId = 0x0000A102;
inline constexpr uint32_t kSampleWalkClipId = 0x0000A202;
inline constexpr uint32_t kSampleWalkerSkeletonId = 0x0000A302;
inline constexpr uint32_t kSampleWalkerMeshSetId = 0x0000A402;
inline constexpr uint32_t kSampleWalkerHipsNodeId = 0x00000110;
inline constexpr uint32_t kSampleWalkerLegNodeIds[2] = {0x00000111, 0x00000112};
inline constexpr uint32_t kSampleWalkerTorsoMeshId = 0x00006012;
inline constexpr uint32_t kSampleWalkerLegMeshIds[2] = {0x00006013, 0x00006014};
inline constexpr float kSampleWalkerLegLength = 0.9f;   // the hips' height
inline constexpr float kSampleWalkerHipHalfWidth = 0.2f;  // a leg's offset from the middle, across the route
inline constexpr float kSampleWalkerStride = 0.5f;        // the legs' swing each way, in radians
// The share of the hips in a leg's top vertices (the rest is the leg's node).
inline constexpr float kSampleWalkerHipWeight = 0.5f;
inline constexpr uint16_t kSampleWalkClipFrames = 30;       // a stride a second at the clip's rate
inline constexpr uint32_t kSampleAgentAnimNatives = 2;      // the update distance, then the clip's play
// The area: a world of its own, acquired with the start world, whose one list (kind 0x5C2C) holds
// an area object (kind 0x395C) that owns its area record: a square of this half size around the
// agent, of the agent's kinds. The start world takes the area object into its own area list when
// it attaches that world as its section.
inline constexpr uint32_t kSampleAreaWorldId = 0x00005004;
inline constexpr uint32_t kSampleAreaListId = 0x00005005;
inline constexpr uint32_t kSampleAreaObjectId = 0x00007701;
// The area object's child: a game object whose bounds box is the area's box (from the square's
// corners, from its lowest to its highest point), which the point-in-area tests look at first.
inline constexpr uint32_t kSampleAreaBoundsObjectId = 0x00007702;
inline constexpr uint16_t kSampleAreaRecordId = 0x0001;
inline constexpr float kSampleAreaHalfSize = 4.0f;
// A second world of nothing, which the title can switch to, so that the start world is let go
// of (and loaded again) through the world controller's requests.
inline constexpr uint32_t kSampleEmptyWorldId = 0x00005006;
inline constexpr float kSampleAreaLowest = -1.0f, kSampleAreaHighest = 3.0f;
// The animated object: its animation record takes a sequence of one part, whose one step plays a
// clip of this many frames once; the part belongs to every section.
inline constexpr uint32_t kSampleAnimatedObjectId = 0x00007501;
inline constexpr uint32_t kSampleAnimSequenceId = 0x0000A001;
inline constexpr uint32_t kSampleAnimPartId = 0x0000A101;
inline constexpr uint32_t kSampleClipId = 0x0000A201;
inline constexpr uint16_t kSampleClipFrames = 30;
inline constexpr uint8_t kSampleClipFramesPerSecond = 30;  // the step's rate: the clip lasts a second
inline constexpr uint8_t kSampleClipRepeat = 255;  // the step's repeat count: the clip plays 255 times
// The animated object's second crate, on the turned node: its mesh resource, whose first word is
// the part's id.
inline constexpr uint32_t kSampleTurnedCrateMeshId = 0x00006011;
inline constexpr uint32_t kSampleTurnedCrateMaterialSetId = 0x00006211;
inline constexpr float kSampleAnimatedPosition[3] = {-8.0f, 12.0f, 0.0f};
// The animated object's update distance per tick: the view stands within it, so the throttle
// lists the character every tick, as a title does for a character in the foreground.
inline constexpr float kSampleAnimUpdateDistance = 100.0f;
inline constexpr uint32_t kSampleAnimNatives = 2;  // the update distance, then the clip's play
// Its script class: state 0 plays the sequence's first clip (its part's id, counted from the
// sequence's base index) from its start, takes a material of its own and opens the movie; state 1
// waits kSampleAnimMovieWaitTicks ticks, then shows the movie on that material and plays it; then
// state 2 holds, ticking, while the clip plays.
inline constexpr uint32_t kSampleAnimClassId = 0x00008002;
inline constexpr uint32_t kSampleAnimStartFunctionId = 0x00008111;
inline constexpr uint32_t kSampleAnimHoldFunctionId = 0x00008112;
inline constexpr uint32_t kSampleAnimMovieFunctionId = 0x00008113;
// The movie the animated object shows: opened by its name under the disc's movie folder, bound to
// the first texture stage (slot 0) of the first record (level 0) of the object's own copy of its
// material, and played looped. The class's data keeps the movie's id.
inline constexpr uint16_t kSampleAnimMovieIdOffset = 0;
inline constexpr uint16_t kSampleAnimMovieWaitOffset = 4;  // the ticks state 1 has waited
inline constexpr uint32_t kSampleAnimMovieWaitTicks = 30;
inline constexpr uint32_t kSampleAnimDataBytes = 8;
inline constexpr uint8_t kSampleAnimMoviePart = 0, kSampleAnimMovieElement = 0;
inline constexpr uint16_t kSampleAnimMovieState = 1, kSampleAnimHoldState = 2;
inline constexpr uint32_t kSampleAnimClipIndex = 0;
// Its model: the crate on a skeleton of two nodes, the second (the one the clip turns about z, a
// quarter turn over the clip) standing on the first.
inline constexpr uint32_t kSampleSkeletonId = 0x0000A301;
inline constexpr uint32_t kSampleSkinnedMeshSetId = 0x0000A401;
inline constexpr uint32_t kSampleRootNodeId = 0x00000100;
inline constexpr uint32_t kSampleTurnedNodeId = 0x00000101;
// The script class of the scripted object: a periodic thread (period 0: every tick) whose state 0
// runs once, as a title's start does: it puts the object's position word at its start, loads the
// interface page, shows its screen, writes the HUD text into its caption, sets the view, writes a
// save and reads it back, starts the tone, the stream and the movie, then goes to state 1.
// State 1 runs every tick after: it moves the object by the step along x through the position
// native and queues the effect spawn of the object. Both add 1 to the counter.
inline constexpr uint32_t kSampleScriptClassId = 0x00008001;
inline constexpr uint32_t kSampleScriptTickFunctionId = 0x00008101;   // state 0
inline constexpr uint32_t kSampleScriptFrameFunctionId = 0x00008102;  // state 1
// The object's script data: the counter, the position the script moves it to, and the interface
// ids the start keeps (the page key, the screen and the caption).
inline constexpr uint16_t kSampleScriptCounterOffset = 0;
inline constexpr uint16_t kSampleScriptPositionOffset = 4;
inline constexpr uint16_t kSampleScriptPageKeyOffset = 16;
inline constexpr uint16_t kSampleScriptScreenOffset = 20;
inline constexpr uint16_t kSampleScriptCaptionOffset = 24;
// The save the start writes and reads back: a word of the script memory block (the progress block
// a save carries) and word 0 of the save's words are set, the save written under its name, the
// memory word cleared, the save found by its name and loaded with the progress block; the start
// keeps the write's and the load's results, the save's index and the memory word read after the
// load.
inline constexpr uint16_t kSampleScriptSaveWriteOffset = 28;
inline constexpr uint16_t kSampleScriptSaveIndexOffset = 32;
inline constexpr uint16_t kSampleScriptSaveLoadOffset = 36;
inline constexpr uint16_t kSampleScriptSaveReadOffset = 40;
// The sounds the start plays: for each, the script lays out in its own data a sound record naming
// one of the global bank's definitions, an emitter (a sound descriptor whose main sound is that
// record) and a list of that one emitter, starts the list's emitter 0 on channel 0, and keeps the
// handle the native returns. Each is started detached but the positional source, which is started
// attached to the object, so that it is heard where the object moves; the corner camera's object
// is the listener. All but the multi-track sound start with the start's tick; the looped sound and
// the positional source play until the frame function stops them. Each sound's block is laid out the same way, one after the
// other from kSampleScriptSoundsOffset: the handle word, the record (44 bytes), the emitter (248),
// the list (168) and the list's one item.
struct SampleScriptSoundLayout {
  uint16_t handle, record, emitter, list, item;
};
enum class SampleScriptSound : uint8_t { kTone, kStream, kLayer, kSequence, kPlaylist, kPositional, kMultiTrack, kLoop };
inline constexpr uint16_t kSampleScriptSoundCount = 8;
inline constexpr uint16_t kSampleScriptSoundsOffset = 44;
inline constexpr uint16_t kSampleScriptSoundBytes = 4 + 44 + 248 + 168 + 4;
constexpr SampleScriptSoundLayout SampleScriptSoundAt(SampleScriptSound sound) {
  const uint16_t base = uint16_t(kSampleScriptSoundsOffset + uint16_t(sound) * kSampleScriptSoundBytes);
  return {base, uint16_t(base + 4), uint16_t(base + 48), uint16_t(base + 296), uint16_t(base + 464)};
}
inline constexpr uint8_t kSampleSoundChannel = 0;
// The menu's list box, which the start writes its rows into.
inline constexpr uint16_t kSampleScriptListOffset =
    kSampleScriptSoundsOffset + kSampleScriptSoundCount * kSampleScriptSoundBytes;
inline constexpr uint32_t kSampleScriptDataBytes = kSampleScriptListOffset + 4u;
inline constexpr char kSampleSaveName[] = "SAMPLE";
inline constexpr int32_t kSampleSaveMemoryOffset = 256;
inline constexpr uint32_t kSampleSaveMemoryValue = 0x5A17C0DE;
inline constexpr uint32_t kSampleSaveWord = 0x00C0FFEE;
inline constexpr uint32_t kSampleSaveNatives = 9;   // the natives the save flow calls
// The starts of the tone, the stream, the layer, the sequence, the playlist, the positional
// source and the looped sound (at the start) and of the multi-track sound (at tick
// kSampleMultiTrackStartTick), the looped sound's stop (at tick kSampleLoopStopTick) and the
// positional source's (at tick kSamplePositionalStopTick).
inline constexpr uint32_t kSampleSoundNatives = 10;
inline constexpr uint32_t kSampleMultiTrackStartTick = 30;
inline constexpr uint32_t kSampleLoopStopTick = 20;
// The natives of the animated object's movie: its own material, the movie's open, the material
// asked for, the bind and the play.
inline constexpr uint32_t kSampleMovieNatives = 5;
inline constexpr char kSampleMovieName[] = "sample.tmv";
inline constexpr char kSampleMoviePath[] = "mv/sample.tmv";  // on the disc
inline constexpr uint32_t kSampleMovieWidth = 64;
inline constexpr uint32_t kSampleMovieHeight = 32;
inline constexpr uint32_t kSampleMovieFrames = 8;
inline constexpr uint32_t kSampleMovieRate = 30;  // frames a second
// Nearer the camera than the crates, so that it stays in view from its start to frame 150.
inline constexpr float kSampleScriptedStart[3] = {0.0f, 4.0f, 0.0f};
inline constexpr float kSampleScriptedStep = 0.125f;  // along x, each tick of state 1
inline constexpr char kSampleHudText[] = "SCORE";
// The start also sets the view of the world's first member: its field of view and its near and
// far distances.
inline constexpr float kSampleViewFov = 1.0f;
inline constexpr float kSampleViewNear = 0.5f;
inline constexpr float kSampleViewFar = 500.0f;
// The effect spawn the scripted object queues each tick: records of the default kind (an id with no
// kind routine: a record of ten ticks), this many a tick.
inline constexpr uint32_t kSampleSpawnKind = 0;
inline constexpr uint32_t kSampleSpawnCount = 2;
// The physics bodies: two crate-sized boxes this far apart along x, each a simulated actor and the
// two joined by a ball joint, dropped from this height onto the ground, and a wide slab held in
// place by its object (a kinematic actor) whose top is the plane z = 0.
inline constexpr uint32_t kSampleBoxObjectId = 0x00007601;
inline constexpr uint32_t kSampleBoxShapeListId = 0x0000B001;
inline constexpr uint32_t kSampleBoxBodyId = 0x0000B101;
inline constexpr float kSampleBoxHalfSize = 0.5f;
inline constexpr float kSampleBoxSpacing = 1.5f;
inline constexpr float kSampleBoxPosition[3] = {16.0f, 4.0f, 3.0f};
// A body of two variants over the box pair's shape list: one actor carrying both boxes, then the
// box pair itself, each of its actors handed the first one's motion (a split).
inline constexpr uint32_t kSampleTwoVariantBodyId = 0x0000B103;
MaterialStream SampleTwoVariantBody();
// A body over the skinned crate's skeleton: a kinematic actor at the object carrying a sphere on
// each of the skeleton's two nodes, each sphere a driven record's element (its variant the element
// id, its node the bone), and a small block of the block material that the lower sphere dips into.
// The spheres are the crate's filter material's; the block is the one shape of the scene that the
// element overlap query finds.
inline constexpr uint32_t kSampleSkeletonBodyShapeListId = 0x0000B0D1;
inline constexpr uint32_t kSampleSkeletonBodyId = 0x0000B1D1;
inline constexpr uint8_t kSampleSkeletonBodyElementIds[2] = {1, 2};  // on the root node, on the turned node
inline constexpr float kSampleSkeletonBodyCentres[2][3] = {{0.0f, 0.0f, 0.4f}, {0.0f, 0.0f, 0.5f}};  // from the node
inline constexpr float kSampleSkeletonBodyRadius = 0.45f;
inline constexpr float kSampleSkeletonBodyBlockMin[3] = {-0.3f, -0.3f, -0.2f};
inline constexpr float kSampleSkeletonBodyBlockMax[3] = {0.3f, 0.3f, 0.1f};
MaterialStream SampleSkeletonBodyShapeList();
MaterialStream SampleSkeletonBody();
// An area world: a top-level world whose third part is its area list, the list of one area object,
// and that object, a counted record of the area kinds owning its area record read with its outline
// (entries: the objects that stand in it, as the carriers that bring it to agents).
struct OwnAreaWorldDesc {
  uint32_t world_id = 0, list_id = 0, object_id = 0;
  AreaBlockData area;
  uint16_t kinds = 0;
  std::vector<CountedEntryDesc> entries;
};
void AddOwnAreaWorld(DataArchiveWriter& w, const OwnAreaWorldDesc& a);
// An area world whose areas' polygons have link tables of their own. Each area object owns its area
// record, read with its link tables and its outline; each polygon's link table shares that area (its
// enclosing record is the area object) and lists the polygon's corners as its edge entries in vertex
// order, edge k running from corner k to corner k + 1; each corner is a placed game object bound to
// its table. A link record joins the corners at the first vertices of two edges where two polygons
// meet; both tables list it among their links, and each edge's entry names its place there (an edge
// that no link names has none, 0xFFFF).
struct LinkedPolygonDesc {
  uint32_t table_id = 0;
  uint32_t first_corner_id = 0;  // corner k's object is first_corner_id + k
  std::vector<std::array<float, 3>> corners;  // counter-clockwise
};
struct LinkedAreaDesc {
  uint32_t object_id = 0;
  uint16_t area_id = 0;
  std::vector<LinkedPolygonDesc> polygons;
  float lowest = 0, highest = 0;
};
// An edge of a polygon of one of the world's areas, by index.
struct LinkedEdge {
  uint32_t area = 0, polygon = 0, edge = 0;
};
struct EdgeLinkDesc {
  uint32_t id = 0;
  LinkedEdge a, b;  // the link's first end is a's corner
};
struct LinkedAreaWorldDesc {
  uint32_t world_id = 0, list_id = 0;
  uint16_t kinds = 0;  // every area object's kind mask
  std::vector<LinkedAreaDesc> areas;
  std::vector<EdgeLinkDesc> links;
};
// The world's header (the list as its third part), the list of its area objects, and the area
// objects, link tables, corners and link records.
void AddLinkedAreaWorld(DataArchiveWriter& w, const LinkedAreaWorldDesc& d);
inline constexpr uint32_t kSampleGroundObjectId = 0x00007602;
inline constexpr uint32_t kSampleGroundShapeListId = 0x0000B002;
inline constexpr uint32_t kSampleGroundBodyId = 0x0000B102;
inline constexpr float kSampleGroundHalfSize = 64.0f;
inline constexpr float kSampleGroundDepth = 1.0f;
// The world's physics material list, loaded with the start world (its chain): the filter material
// that every box shape names as its collision filter, whose four mask words are all this, so that
// every such shape's masks meet every other's; and the block material below.
inline constexpr uint32_t kSampleMaterialListId = 0x0000B201;
inline constexpr uint32_t kSampleFilterMaterialEntryId = 0x0000B202;
inline constexpr uint16_t kSampleFilterMaterialId = 1;
inline constexpr uint32_t kSampleFilterMaskWord = 0x00000001;
// The block material: a filter material of its own, whose mask words meet the element overlap
// query's and no other shape's.
inline constexpr uint32_t kSampleBlockMaterialEntryId = 0x0000B203;
inline constexpr uint16_t kSampleBlockMaterialId = 2;
inline constexpr uint32_t kSampleBlockMaskWord = 0x00000002;
// The list's entries beside the filter material, which the world controller's natives read by
// their ids: a physical material (values), an entry of five bytes and one of four slots.
inline constexpr uint32_t kSampleValuesEntryId = 0x0000B206;
inline constexpr uint32_t kSampleBytesEntryId = 0x0000B204;
inline constexpr uint32_t kSampleSlotsEntryId = 0x0000B205;
inline constexpr uint16_t kSampleValuesMaterialId = 0x0040;
inline constexpr uint16_t kSampleBytesMaterialId = 0x0042;
inline constexpr uint16_t kSampleSlotsMaterialId = 0x0044;
// The physical material: its frictions, its four halves (restitution first) and the two frictions
// along its (zero) anisotropy direction.
inline constexpr float kSampleValuesFrictions[2] = {0.25f, 0.75f};
inline constexpr uint16_t kSampleValuesHalves[4] = {0x3800, 0x4000, 0x3C00, 0xC000};  // 0.5, 2, 1, -2
inline constexpr float kSampleValuesHalfFloats[4] = {0.5f, 2.0f, 1.0f, -2.0f};
inline constexpr uint32_t kSampleValuesWord = 1;
inline constexpr float kSampleValuesAlongFrictions[2] = {0.125f, 0.375f};
inline constexpr uint8_t kSampleEntryBytes[5] = {1, 2, 3, 4, 5};
inline constexpr float kSampleSlotFloats[4] = {0.5f, 1.5f, 2.5f, 3.5f};
inline constexpr uint32_t kSampleSlotWords[4] = {10, 20, 30, 40};
inline constexpr uint16_t kSampleSlotShorts[4] = {100, 200, 300, 400};
inline constexpr uint8_t kSampleSlotBytes[4] = {7, 8, 9, 250};
inline constexpr uint32_t kSampleSlotBits = 0x80000005;
// The light: a sphere of this range, above the crates by the origin.
inline constexpr float kSampleLightFarRange = 40.0f;
inline constexpr float kSampleLightNearRange = 2.0f;
inline constexpr float kSampleLightPosition[3] = {12.0f, 12.0f, 10.0f};
// Its colour's share, so that by the crates it adds to the sun without drowning it.
inline constexpr float kSampleLightIntensity = 0.4f;
// The sun: a white light of no range with shadow cascades, high above the level, travelling down and
// across the camera's view (its direction), so that the boxes' shadows fall beside them where the
// cameras see them; it lights every object that takes lights.
inline constexpr uint32_t kSampleSunObjectId = 0x00007103;
inline constexpr float kSampleSunPosition[3] = {0.0f, 0.0f, 100.0f};
inline constexpr float kSampleSunDirection[3] = {0.7f, 0.25f, -0.67f};
// The depth bias of the sun's casters in their cascades (of the map's depth, 0 to 1 over a cascade's
// range): the record's default of 1 pushed every caster past the far plane.
inline constexpr float kSampleSunDepthBias = 0.0005f;
// The sun's class: its start sets the light's cascade refresh periods, then it holds. The nearest
// cascade is drawn every frame, the others every second, third and fourth frame, staggered, as a
// title spreads its shadow work: the farther cascades' texels are coarse, so their lag is not seen.
inline constexpr uint32_t kSampleSunClassId = 0x00008005;
inline constexpr uint32_t kSampleSunStartFunctionId = 0x00008141;
inline constexpr uint32_t kSampleSunHoldFunctionId = 0x00008142;
inline constexpr uint8_t kSampleSunCascadePeriods[4] = {1, 2, 3, 4};
inline constexpr uint32_t kSampleSunNatives = 1;  // the calls of the class's start
// The corner view: a picture-in-picture of the level in the screen's top right corner, drawn by the
// secondary view's draw through the camera object's eyes. The object stands behind the level and
// above it, looking along +y and down by its pitch; its class's start creates the view (its
// rectangle in fractions of the screen's), follows the object with the view's camera, gives it the
// field of view and distances, and queues the view's map pass and its draw; then it holds. The
// class's data keeps the view's slot.
inline constexpr uint32_t kSampleCornerCameraObjectId = 0x00007A01;
inline constexpr uint32_t kSampleCornerClassId = 0x00008004;
inline constexpr uint32_t kSampleCornerStartFunctionId = 0x00008131;
inline constexpr uint32_t kSampleCornerHoldFunctionId = 0x00008132;
inline constexpr float kSampleCornerRect[4] = {0.64f, 0.04f, 0.32f, 0.32f};  // left, top, width, height
inline constexpr float kSampleCornerCameraPosition[3] = {6.0f, -3.0f, 13.0f};
inline constexpr float kSampleCornerCameraPitch = 0.8f;
// The positional source's stop: in the tick whose move takes the scripted object as far past the
// corner camera, the listener, along x as it started before it (the start's tick counts 1).
inline constexpr uint32_t kSamplePositionalStopTick =
    1 + uint32_t((2.0f * kSampleCornerCameraPosition[0] - kSampleScriptedStart[0]) / kSampleScriptedStep);
inline constexpr uint32_t kSampleCornerMapOption = 0x20;  // its map pass refreshes every frame
// Whether the sun casts (owns its lists and has cascades): its pass resolves up to four 1024 x 1024
// depth quarters a frame into guest memory (about two a frame by its class's periods). A test may
// turn it off through the archive's description.
inline constexpr bool kSampleSunCasts = true;
// The alternate draw, without the scene passes: a shadow pass of the corner's own would reuse the
// tile memory that still holds the main view's picture before the frame is presented.
inline constexpr uint32_t kSampleCornerDrawFlags = 3;
inline constexpr uint16_t kSampleCornerSlotOffset = 0;
inline constexpr uint32_t kSampleCornerNatives = 7;  // the calls of the class's start
inline constexpr uint32_t kSampleCornerDataBytes = 4;
// The batch light: high above the scene, reaching no object.
inline constexpr float kSampleBatchLightRange = 1.0f;
inline constexpr float kSampleBatchLightPosition[3] = {0.0f, 0.0f, 60.0f};
// The lighting record every object with a mesh carries: a warm colour with its own range, lit at
// the object's place; its light cube a warm grey on every face, where the renderer's ambient
// record is grey (0.5).
inline constexpr uint8_t kSampleObjectLightFlags = 0x08;  // a colour, squared range
inline constexpr uint32_t kSampleObjectLightColour = 0xFFFFC080;
inline constexpr float kSampleObjectLightRange = 30.0f;
inline constexpr float kSampleObjectLightParam = 0.5f;
inline constexpr float kSampleObjectLightIntensity = 1.25f;
inline constexpr float kSampleObjectLightCube[3] = {0.56f, 0.5f, 0.44f};
// The sky's: its texture's own colours, whatever the lights (the material's base is 0.6).
inline constexpr float kSampleSkyLightCube[3] = {1.0f / 0.6f, 1.0f / 0.6f, 1.0f / 0.6f};
// The texture of the interface font's page: 16_16_16_16 (eight bytes a texel), linear.
inline constexpr uint8_t kSampleTextureFormat = 34;
inline constexpr uint16_t kSampleTextureSize = 8;
// The level's textures (tools/data_archive/sample_textures.*) and the material sets that sample
// them: the crates' planks (kSampleMaterialSetId, which the movie's screen shares until the movie
// is bound, and the turned crate's set), the stones, the ground, the sky's backdrop and the
// effect's sparks.
inline constexpr uint32_t kSampleWoodTextureId = 0x00006302;
inline constexpr uint32_t kSampleStoneTextureId = 0x00006303;
inline constexpr uint32_t kSampleGroundTextureId = 0x00006304;
inline constexpr uint32_t kSampleSkyTextureId = 0x00006305;
inline constexpr uint32_t kSampleSparkTextureId = 0x00006306;
inline constexpr uint32_t kSampleStoneMaterialSetId = 0x00006202;
inline constexpr uint32_t kSampleGroundMaterialSetId = 0x00006203;
inline constexpr uint32_t kSampleSkyMaterialSetId = 0x00006204;
inline constexpr uint32_t kSampleSparkMaterialSetId = 0x00006205;
// The registered resource that the sample's material sets name: four levels of one graph, whose
// generated programs draw the sets' batches.
inline constexpr uint32_t kSampleMaterialResourceId = 0x00006401;
// The ground and the sky: objects that draw their meshes (tools/mesh_stream/sample_scenery.h), the
// ground at the origin, the sky across the view past the ground's far edge.
inline constexpr uint32_t kSampleGroundMeshObjectId = 0x00007801;
inline constexpr uint32_t kSampleSkyObjectId = 0x00007802;
inline constexpr float kSampleSkyPosition[3] = {0.0f, 420.0f, 0.0f};

// The controller's word C: the object sets whose objects load (an object whose exclusion word covers
// every set shown is not made). Every set, as a controller starts.
inline constexpr uint32_t kSampleObjectSetsShown = 0xFFFFFFFF;

// The sound configuration the controller links: one bus and one channel at their full level, the
// channel's sounds placed where their objects are. Without it no channel has an engine object, so
// a sound started attached to an object is asked for its place from an object without callbacks
// and plays where the listener is.
inline constexpr uint32_t kSampleSoundMixId = 0x00009E01;

// The ambient area: the scripted object's sound emitter plays its parameter object as an ambient
// area around the object (a character sound emitter in its request state, kind 4), which the
// object carries along x past the listener, the corner camera (6, -3, 13). The area's outline is
// the footprint of its shape list's first node (half sizes, the third the area's half height); its
// zones are boxes of the second and third nodes' sizes about the object: within the inner one (the
// listener from the start) the bed plays, past the outer one (the object beyond x = 18) it fades
// out and ends, and the one-shots with it. Its bed plays the bed wave, its one-shots the chirp.
inline constexpr uint32_t kSampleAmbientShapeListId = 0x0000B003;
inline constexpr uint32_t kSampleAmbientParamsId = 0x0000C101;
inline constexpr uint8_t kSampleAmbientKind = 4;
inline constexpr float kSampleAmbientFootprint[3] = {4.0f, 10.0f, 20.0f};
inline constexpr float kSampleAmbientInnerZone[3] = {16.0f, 16.0f, 30.0f};
inline constexpr float kSampleAmbientOuterZone[3] = {24.0f, 24.0f, 40.0f};
inline constexpr float kSampleAmbientLevel = 0.0f;  // dB over the bus's and channel's: the waves' own level
// The one-shots: at most one at a time, a few a second, 2 to 6 from the listener.
inline constexpr uint32_t kSampleAmbientOneShotsAlive = 1;
inline constexpr float kSampleAmbientOneShotRate = 4.0f;
inline constexpr float kSampleAmbientOneShotNearest = 2.0f, kSampleAmbientOneShotFarthest = 6.0f;
// The bed voice moves half way to its place on the outline on each pass.
inline constexpr float kSampleAmbientBedFollow = 0.5f;

// The controller record's words, in the order the reader takes them.
struct SampleControllerRecord {
  uint32_t word_a = 0;
  uint32_t start_world_id = kSampleStartWorldId;
  uint32_t linked_id = kSampleSoundMixId;
  uint32_t optional_id = kNoSampleId;
  uint32_t word_c = kSampleObjectSetsShown;
};

// What a test may change in the sample archive: the controller's words, the start world's kind and
// whether the world comes first (then entry 0 is the world, not the controller), and whether the sun
// casts.
struct SampleArchiveDesc {
  SampleControllerRecord controller;
  uint16_t world_kind = kSampleWorldKind;
  bool world_first = false;
  bool sun_casts = kSampleSunCasts;
};

std::vector<uint8_t> SampleArchive(const SampleArchiveDesc& d = {});

// The mesh set of a scenery mesh (an index into SampleSceneryMeshes()), and its mesh resource.
uint32_t SampleMeshSetId(uint32_t mesh);
uint32_t SampleMeshResourceId(uint32_t mesh);
// The objects the start world's list places: the scenery, the lights (the sphere, the batch light
// and the sun), the scripted object, the effect, the agent, the animated object, the ground and the
// sky that draw, the physics box and ground, and the corner view's camera.
uint32_t SampleWorldObjectCount();
// The movie file of kSampleMoviePath: the movie tool's synthetic frames (a bar moving one step a
// frame over a gradient) of the size, count and rate above.
std::vector<uint8_t> SampleMovie();
// The walker's leg (0 or 1), skinned on a palette of the hips (slot 0) and the leg's own node (slot
// 1), in the model's rest pose: from the ground up to its hip, which lies on its side of the hips
// across the route at the hips' height.
MeshResourceDesc SampleWalkerLegMesh(uint32_t leg);
// The sample's sphere light, as the start world places it (the tour world places a second one).
struct GameObjectDesc;
GameObjectDesc SampleLightObject();
// The sample's effect tree object, as the start world places it.
GameObjectDesc SampleEffectObject();
// The ambient area's parameter object (kSampleAmbientParamsId): its zones, one-shots and level.
struct StreamRecord264Desc;
StreamRecord264Desc SampleAmbientParams();
std::array<float, 3> SampleWalkerHip(uint32_t leg);

}  // namespace tarn::tools
