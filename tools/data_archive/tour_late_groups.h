// The tour's groups of the effect nodes, spawns and measures (tour_effect_node_groups.cpp), the
// view command list and the object render commands (tour_view_command_groups.cpp), the interface
// items' content setters (tour_interface_content_groups.cpp), the node controllers and the body
// layouts (tour_node_controller_groups.cpp), the sound emitters (tour_sound_emitter_groups.cpp)
// the tubes (tour_tube_groups.cpp), the transform files (tour_transform_file_groups.cpp), the outlines of an object
// without an owner link (tour_outline_area_groups.cpp), the interface's element nodes
// (tour_element_node_groups.cpp), the save writes, loads and deletions (tour_save_write_groups.cpp),
// the system dialogs and localized texts (tour_dialog_groups.cpp), the shape chains
// (tour_shape_chain_groups.cpp), the elements pushed on the value stack
// (tour_stack_push_groups.cpp), the agent's anchor (tour_agent_anchor_groups.cpp), the
// driven body sets (tour_driven_body_groups.cpp) and the world requests (tour_world_request_groups.cpp).
#pragma once

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

// Run by the effect object, after its tree's own groups.
void EffectNodesAndMeasures(TourScript& t);
// Run by the animated tour object, after its animation's groups.
void AnimChainEntriesAndNodeRequests(TourScript& t);
void NodeControllers(TourScript& t);
// Run by the agent object, after its route's groups.
void AgentAnchor(TourScript& t);
// Run by the tour object.
void BodyLayouts(TourScript& t);
void SoundEmitters(TourScript& t);
void ScriptRecordAbsent(TourScript& t);
void Tubes(TourScript& t);
void TransformFiles(TourScript& t);
void OutlinesWithoutOwnerLink(TourScript& t);
void ElementNodes(TourScript& t);
void SaveWrites(TourScript& t);
void SavePolledWrite(TourScript& t);
void SavePolledDelete(TourScript& t);
void SavePolledLoad(TourScript& t);
void SystemDialogs(TourScript& t);
void LocalizedTexts(TourScript& t);
void ShapeChainsAndCreateParams(TourScript& t);
void StackPushedElements(TourScript& t);
void DrivenBodyAbsent(TourScript& t);
// The tour object's last group.
void WorldRequests(TourScript& t);
void ViewCommandList(TourScript& t);
void ObjectRenderCommands(TourScript& t);
void InterfaceContent(TourScript& t);

}  // namespace tarn::tools::tour
