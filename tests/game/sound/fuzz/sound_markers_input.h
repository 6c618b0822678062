// One input of the marker callback's fuzz target: byte 0 holds flags (bit 0: a count past the
// limit, bit 1: a list address of 0), byte 1 the number of markers, then that many {name, value}
// pairs (big-endian), then text that a guest buffer holds. A name word with its top bit clear
// points into the text (modulo its length), one with it set is passed as it stands; a value of
// 0xFFFFFFFF is the skip value, any other picks one of five objects (none, usable, unusable by
// either flag bit, without a sound component, with an empty component slot). The callback must
// set exactly the marker flags that the names and objects ask for and write nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

// "" when the callback behaved; otherwise what went wrong.
std::string SoundMarkersInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
