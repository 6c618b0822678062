// The sample title's tour world: a second world whose scripted object calls the natives of the
// table by id, grouped by area, one group a state, each call followed by a check of what the
// script can see of its outcome (a returned value, a value a getter reads back, a state another
// native reports), recorded with the native's id through the port's results native
// (NativeTourRecord). The world places the start world's objects beside the tour object, so that
// the natives act on real world state; the title starts in it with the option "-start 0x5101"
// (docs/native-tour.md).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/data_archive/data_archive_writer.h"
#include "tools/data_archive/world_blocks.h"

namespace tarn::tools {

inline constexpr uint32_t kTourWorldId = 0x00005101;
inline constexpr uint32_t kTourObjectListId = 0x00005102;
inline constexpr char kTourStartOption[] = "-start 0x5101";
// The program the tour's last group hands over to, named in mixed case as a title may name the
// front end, with the last picture kept on the display: the launch ends the run.
inline constexpr char kTourHandOverTarget[] = "game:\\Default.xex";
inline constexpr uint8_t kTourHandOverKeepsPicture = 1;
// The object whose script makes the tour, placed at kTourObjectPosition with a bounds box.
inline constexpr uint32_t kTourObjectId = 0x00007901;
inline constexpr float kTourObjectPosition[3] = {-4.0f, -6.0f, 0.0f};
inline constexpr float kTourObjectSize = 1.0f;
inline constexpr uint32_t kTourClassId = 0x00008201;
inline constexpr uint32_t kTourFirstFunctionId = 0x00008211;  // then one a state, up to the request object's
// The body object: two jointed boxes, simulated, whose script tours the body natives.
inline constexpr uint32_t kTourBodyObjectId = 0x00007902;
inline constexpr float kTourBodyPosition[3] = {24.0f, -6.0f, 3.0f};
inline constexpr uint32_t kTourBodyClassId = 0x00008202;
inline constexpr uint32_t kTourBodyFirstFunctionId = 0x00008401;  // past the agent object's
// The request object: its script binds the request kinds to states of its own and posts layers
// of each kind onto its own stack.
inline constexpr uint32_t kTourRequestObjectId = 0x00007903;
inline constexpr float kTourRequestPosition[3] = {-8.0f, -6.0f, 0.0f};
inline constexpr uint32_t kTourRequestClassId = 0x00008203;
inline constexpr uint32_t kTourRequestFirstFunctionId = 0x00008301;
// The agent object: an area agent of the sample's radius and kinds, whose script tours the agent
// natives.
inline constexpr uint32_t kTourAgentObjectId = 0x00007904;
inline constexpr float kTourAgentPosition[3] = {-7.0f, 4.0f, 0.0f};
inline constexpr uint32_t kTourAgentClassId = 0x00008204;
inline constexpr uint32_t kTourAgentFirstFunctionId = 0x00008321;
// The animated tour object: the sample's skinned crate with its clip sequence, whose script tours
// the animation natives; its class's functions lie apart from the other classes'.
inline constexpr uint32_t kTourAnimObjectId = 0x00007905;
inline constexpr float kTourAnimPosition[3] = {-8.0f, 16.0f, 0.0f};
inline constexpr uint32_t kTourAnimClassId = 0x00008205;
inline constexpr uint32_t kTourAnimFirstFunctionId = 0x00008501;
// The light object: a second of the sample's sphere lights, at kTourLightPosition, whose class tours
// the light record's natives.
inline constexpr uint32_t kTourLightObjectId = 0x00007906;
inline constexpr float kTourLightPosition[3] = {-12.0f, -6.0f, 6.0f};
inline constexpr uint32_t kTourLightClassId = 0x00008206;
inline constexpr uint32_t kTourLightFirstFunctionId = 0x00008601;
// The effect object: a second of the sample's effect tree objects, at kTourEffectPosition, whose
// class tours the effect tree's natives.
inline constexpr uint32_t kTourEffectObjectId = 0x00007907;
inline constexpr float kTourEffectPosition[3] = {-12.0f, 6.0f, 0.0f};
inline constexpr uint32_t kTourEffectClassId = 0x00008207;
inline constexpr uint32_t kTourEffectFirstFunctionId = 0x00008621;
// The shape body object: a second pair of the sample's jointed boxes, whose class tours the natives
// that change a body's shapes and masses, apart from the body object's.
inline constexpr uint32_t kTourShapeBodyObjectId = 0x00007908;
inline constexpr float kTourShapeBodyPosition[3] = {24.0f, 8.0f, 3.0f};
inline constexpr uint32_t kTourShapeBodyClassId = 0x00008208;
inline constexpr uint32_t kTourShapeBodyFirstFunctionId = 0x00008641;
// The variant body object: a body of two variants over the box pair's shapes, whose class switches
// between them.
inline constexpr uint32_t kTourVariantBodyObjectId = 0x00007909;
inline constexpr float kTourVariantBodyPosition[3] = {24.0f, 20.0f, 3.0f};
inline constexpr uint32_t kTourVariantBodyClassId = 0x00008209;
inline constexpr uint32_t kTourVariantBodyFirstFunctionId = 0x00008661;
// The leaving object: a scripted object whose class posts a state to its own entry and then
// deactivates the object, which runs that state; the world's sweep then takes the object.
inline constexpr uint32_t kTourLeavingObjectId = 0x0000790A;
inline constexpr float kTourLeavingPosition[3] = {-16.0f, -6.0f, 0.0f};
inline constexpr uint32_t kTourLeavingClassId = 0x0000820A;
inline constexpr uint32_t kTourLeavingFirstFunctionId = 0x00008681;
// The parts object: a placed object of the parts kind whose template (kTourPartsTemplateId) holds
// parts, whose class tours the part natives on them, the world controller's entries and the marks'
// draw entries.
inline constexpr uint32_t kTourPartsObjectId = 0x00007910;
inline constexpr float kTourPartsPosition[3] = {-16.0f, 6.0f, 0.0f};
inline constexpr uint32_t kTourPartsClassId = 0x00008210;
inline constexpr uint32_t kTourPartsFirstFunctionId = 0x00008701;
inline constexpr uint32_t kTourPartsTemplateId = 0x00007B10;
// The sound-set object: a placed object of the sound-set kind whose sound part holds a parameter
// object of its own (the sample ambient area's values), over the ambient area's shape list, whose
// class tours the sound-set natives on it.
inline constexpr uint32_t kTourSoundSetObjectId = 0x0000790E;
inline constexpr uint32_t kTourSoundSetParamsId = 0x000079E2;
inline constexpr float kTourSoundSetPosition[3] = {-20.0f, 10.0f, 0.0f};
inline constexpr uint32_t kTourSoundSetClassId = 0x0000820E;
inline constexpr uint32_t kTourSoundSetFirstFunctionId = 0x00008761;
// The level term of the parameter object its class applies last to its emitter, which the emitter's
// entry then holds (no native reads it).
inline constexpr float kTourSoundSetLevelTerm = -2.0f;
// The body set object: the skinned crate on a body whose spheres stand on its skeleton's nodes, whose
// class builds a driven record from a body layout over those bones and takes it through its states.
inline constexpr uint32_t kTourBodySetObjectId = 0x0000790F;
inline constexpr float kTourBodySetPosition[3] = {-16.0f, 16.0f, 1.0f};
inline constexpr uint32_t kTourBodySetClassId = 0x0000820F;
inline constexpr uint32_t kTourBodySetFirstFunctionId = 0x00008781;
// A parameter definition of the tour's own, with no groups, which the tour object acquires by its
// id and makes entries of.
inline constexpr uint32_t kTourParamDefId = 0x00007B01;
inline constexpr float kTourParamDefDuration = 2.0f;
// The tour object's script data: scratch words, a float, vectors and a matrix that the natives
// read and write through their addresses.
inline constexpr uint16_t kTourOkOffset = 0;
inline constexpr uint16_t kTourFloatOffset = 4;
inline constexpr uint16_t kTourVectorOffset = 16;
inline constexpr uint16_t kTourOutVectorOffset = 32;
inline constexpr uint16_t kTourHeldOffset = 8;  // a check's first half, kept
inline constexpr uint16_t kTourWaitOffset = 12;  // the ticks a state has waited
// A state that waits for the world (a body built, a queued command taken) gives up after this many
// ticks, and its checks then fail.
inline constexpr uint32_t kTourWaitTicks = 600;
inline constexpr uint16_t kTourMatrixOffset = 48;  // 64 bytes
inline constexpr uint16_t kTourSecondVectorOffset = 112;
inline constexpr uint16_t kTourThirdVectorOffset = 128;
inline constexpr uint16_t kTourFourthVectorOffset = 144;
inline constexpr uint16_t kTourSecondMatrixOffset = 160;  // 64 bytes
inline constexpr uint16_t kTourFifthVectorOffset = 224;
inline constexpr uint16_t kTourSixthVectorOffset = 240;
// The tour object's sound part's emitter list: one emitter of the sample's looped sound.
inline constexpr uint32_t kTourEmitterListId = 0x000079E1;
// An emitter list of the tour object's own, with its sound record and its emitter (468 bytes).
inline constexpr uint16_t kTourListedEmitterOffset = 256;
// The handle of the sound the tour object's own emitter starts.
inline constexpr uint16_t kTourObjectEmitterHandleOffset = kTourListedEmitterOffset + 468;
// A level set of the tour object's own (240 bytes).
inline constexpr uint16_t kTourLevelSetOffset = kTourListedEmitterOffset + 480;
inline constexpr uint32_t kTourDataBytes = 1024;

// The tour's own area world, acquired beside the start world's: one area object owning a square
// whose corners carry edge directions into it, of an area kind that no agent asks for.
inline constexpr uint32_t kTourAreaWorldId = 0x00005103;
inline constexpr uint32_t kTourAreaListId = 0x00005104;
inline constexpr uint32_t kTourAreaObjectId = 0x00007B02;
inline constexpr uint16_t kTourAreaRecordId = 0x0002;
inline constexpr uint16_t kTourAreaKinds = 0x0002;
inline constexpr float kTourAreaCentre[3] = {40.0f, -20.0f, 0.0f};
inline constexpr float kTourAreaHalfSize = 4.0f;
void AddTourAreaWorld(DataArchiveWriter& w);
// The tour's world of linked areas, acquired beside it: two squares side by side along x, the
// first's centre kTourLinkAreaCentre, each an area object whose one polygon has a link table of its
// own; one link record joins the first's right side (edge 1) to the second's left side (edge 3). Of
// an area kind that no agent asks for.
inline constexpr uint32_t kTourLinkAreaWorldId = 0x000051C1;
inline constexpr uint32_t kTourLinkAreaListId = 0x000051C2;
inline constexpr uint32_t kTourLinkAreaObjectIds[2] = {0x00007CC1, 0x00007CC2};
inline constexpr uint32_t kTourLinkTableIds[2] = {0x00007CC3, 0x00007CC4};
inline constexpr uint32_t kTourLinkCornerIds[2] = {0x00007CD1, 0x00007CD5};  // the first of four each
inline constexpr uint32_t kTourLinkRecordId = 0x00007CC5;
inline constexpr uint16_t kTourLinkAreaRecordIds[2] = {0x0003, 0x0004};
inline constexpr uint16_t kTourLinkAreaKinds = 0x0004;
inline constexpr float kTourLinkAreaCentre[3] = {40.0f, -60.0f, 0.0f};
inline constexpr float kTourLinkAreaHalfSize = 4.0f;
inline constexpr uint32_t kTourLinkedEdges[2] = {1, 3};  // the first's edge and the second's
void AddTourLinkAreaWorld(DataArchiveWriter& w);

// The groups of the tour, one a state of each tour object's thread, in the order they run; the
// state after the last holds. The count is the longest object's.
uint32_t TourGroupCount();

// Adds the tour world: its header (the start world's section, area world and material chain, and
// the tour's own area world), its object list (start_objects, then the tour objects), the tour
// objects and their script classes.
void AddTourWorld(DataArchiveWriter& w, std::vector<WorldObjectEntry> start_objects, uint32_t section,
                  uint32_t area_world, uint32_t material_list);

namespace tour {
// The shared trivial routines at ids below this one are toured by one group of their own
// (tour_constant_groups.cpp); the later areas' groups hold the rest.
inline constexpr uint32_t kTourConstantIdsEnd = 1200;
// Whether the tour checks the constant that id's shared routine answers.
bool TourConstantId(uint32_t id);
// Whether id's shared routine is the empty one, which the tour only calls.
bool TourEmptyId(uint32_t id);
}  // namespace tour

}  // namespace tarn::tools
