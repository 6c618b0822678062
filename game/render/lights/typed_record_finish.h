// The finishing step of a loaded typed record whose byte +104 is 0. Least form: the
// record stays as loaded.
#pragma once

#include <cstdint>

namespace tarn::render {

void TypedRecordFinish(uint32_t record);

}  // namespace tarn::render
