// One input of the ambient area fuzz target: the first 156 bytes are an area description (its
// pointers taken into a guest buffer that the remaining bytes fill), handed to the create entry;
// a created area is updated, asked on and off, paused, resumed and faded, then destroyed, and the
// engine heap must be back where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

// "" when the entries behaved; otherwise what went wrong.
std::string AmbientAreaInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
