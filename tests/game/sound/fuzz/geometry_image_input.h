// One input of the geometry image fuzz target: the bytes are an image, loaded into an engine that
// already lists a geometry of id 5. A loaded geometry is written again and must give an image of
// its own size; every geometry is then torn down and the engine heap must be back at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

// "" when the load behaved; otherwise what went wrong.
std::string GeometryImageInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
