// The setters through which queued material commands change a material's parameter lists and its
// texture and float parameters.
#pragma once

#include <cstdint>

namespace tarn::render {

// Sets the 16-byte vector parameter id of the record's vertex list (At20) or pixel list (At24) to
// the four words at data: added when the list has none (ElementListBuild's limits hold).
void ParamListAddAt20(uint32_t record, uint8_t id, uint32_t data);
void ParamListAddAt24(uint32_t record, uint8_t id, uint32_t data);

// Texture and float parameters by selector: the block keeps no such parameters yet, so these leave
// it as it is and a caller may rely on nothing they write.
void ParamBlockSetTexture(uint32_t record, uint32_t texture, uint32_t value, uint32_t flag, uint32_t a, uint32_t b);
void ParamBlockSetFloat(uint32_t record, uint32_t selector, float value);
void ParamBlockSetTwoFloatsA(uint32_t record, uint32_t selector, float first, float second);
void ParamBlockSetTwoFloatsB(uint32_t record, uint32_t selector, float first, float second);

}  // namespace tarn::render
