// The parts object's groups: the part natives on a parts object with parts
// (tour_parts_groups.cpp), the world controller's entries of the ids the sample's list holds
// (tour_world_entry_groups.cpp) and the marks' draw entries of a material of the script's own
// (tour_mark_entry_groups.cpp).
#pragma once

#include "tools/data_archive/data_archive_writer.h"
#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

// The parts object's template: a point part and a mesh part (kTourPartsTemplateId).
void AddTourPartsTemplate(DataArchiveWriter& w);

void PartsWithParts(TourScript& t);
void WorldEntriesHeld(TourScript& t);
void MarkDrawEntries(TourScript& t);

}  // namespace tarn::tools::tour
