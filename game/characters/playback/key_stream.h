// Key cursors over a CurveTrack: stepping to the next key and moving a cursor forward to a frame,
// and the check that a loaded track is one they and the samplers can walk.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// The cursor of the key after the one at offset, or kKeyStreamEnd when that lies at or past the
// body's end; 0 for the constant kinds and kinds above 10 (which a body of 0 bytes also ends).
uint16_t KeyStreamNextOffset(uint32_t track, uint16_t offset);

// Moves *cursor forward to the last key whose successor's frame is at or above frame. Per-frame
// kinds store the frame's element cursor, held to the body's last element; constant kinds 0;
// kinds above 10 leave it. Never moves back.
void KeyStreamSeek(uint32_t track, orvix::be<uint16_t>* cursor, uint16_t frame);

// True when the native-order track at track is one the cursors and samplers take: a body of at
// most 65,000 bytes; whole keys and elements; keyed frames that strictly increase (kinds 0, 7, 8,
// 9); Hermite keys whose extra bytes are four per stored tangent and whose back link names the
// previous key. Kinds above 10 are inert and pass. Logged with the first fault when false.
bool KeyStreamValidate(uint32_t track);

}  // namespace tarn::characters
