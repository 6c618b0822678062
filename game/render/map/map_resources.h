// What the render core's start-up needs of the tactical-map and view drawing before it is built:
// their GPU buffers and shaders made. Records its call.
#pragma once

namespace tarn::render {

void MapResourcesCreate();

}  // namespace tarn::render
