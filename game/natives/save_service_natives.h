// The script side of the save service (the save manager's class table): each native calls the
// operation of its slot with the manager and its positions, hands a returned wide text back as a
// copy in new string cells, and releases the string arguments its row names after the call.
// Without a save manager, or at a slot that holds no operation, nothing is called: the native
// answers 0 (its string arguments still released).
#pragma once

#include <cstdint>

namespace tarn::natives {

// Positions 1 to 5 (a native call has at most six) reach the operation unchanged, the manager in place of position 0; floats stay
// in their registers.
uint32_t NativeSaveOp1(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp2(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp3(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp4(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp24(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp25(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp26(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp27(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp28(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp33(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp34(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp35(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveOp36(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);

// The manager, then the positions.
uint32_t NativeSaveOp8(uint32_t a, uint32_t b);
uint32_t NativeSaveOp11(uint32_t a, uint32_t b);
uint32_t NativeSaveOp13(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t NativeSaveOp14(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t NativeSaveOp17(uint32_t a);
uint32_t NativeSaveOp18(uint32_t a);
uint32_t NativeSaveOp21(uint32_t a);
uint32_t NativeSaveOp30(uint32_t a);
uint32_t NativeSaveOp31(uint32_t a);
uint32_t NativeSaveOp32(uint32_t a);

// Text results: new cells holding the operation's text; 0 when the operation answers 0; the empty
// text when no cells are free (slot 23: the second empty text). Slots 6, 7, 22 and 23 free the
// operation's heap text.
uint32_t NativeSaveGetText5(uint32_t a);
uint32_t NativeSaveGetText6(uint32_t a);
uint32_t NativeSaveGetText7(uint32_t a);
uint32_t NativeSaveGetText10(uint32_t a, uint32_t b);
uint32_t NativeSaveGetText22(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
uint32_t NativeSaveGetText23(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);

// Text arguments, released once the operation has returned.
void NativeSaveSetText9(uint32_t a, uint32_t text);
void NativeSaveSetText29(uint32_t a, uint32_t text);
uint32_t NativeSaveUseText12(uint32_t text);
uint32_t NativeSaveUseText20(uint32_t text);
// The operation gets (text, b, c, -1).
uint32_t NativeSaveUseText15(uint32_t text, uint32_t b, uint32_t c);
uint32_t NativeSaveUseText16(uint32_t text, uint32_t b, uint32_t c);

}  // namespace tarn::natives
