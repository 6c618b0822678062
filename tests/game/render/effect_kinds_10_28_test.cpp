// Kinds 10 to 28: every field each kind writes, bit for bit, against the formula table evaluated
// with the console's rounding; the bytes a kind does not write stay as they were; the cursor's
// advance per kind, across the table's end and the word's wrap; lives of zero and infinite starts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <array>
#include <string>
#include <vector>

#include "game/core/core_math.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_random.h"
#include "game/render/effects/effect_spawn.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/effect_formula.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// A field of the formula table. end: nullptr for a field without a rate, "keep" for a rate of
// (start − start) × inv, "fused:a*R" for an end product fused into the difference with the start.
struct FieldRow {
  // Byte offset in EffectRecord of the field the start value goes to.
  uint32_t offset;
  // Formula text for FormulaParser. R0, R1 and so on are the draws from the cursor onwards, SX, SY
  // and SZ the frame's scales, G_ names the frame's copies of globals, and K_ names constants at
  // the title address in the name. The row at 0x40 holds a note on three bytes instead of a
  // formula and must not reach the parser.
  const char* start;
  const char* end;
  // Where (end − start) × inv goes. It is 0 in the rows without an end, and 0 is also the place of
  // the flag word, so it may be used only when end is set.
  uint32_t rate_offset;
};
struct KindTable {
  uint32_t kind;
  // Draws one record takes, and so the cursor's advance: 9 where the formulas stop at R8, 10 in
  // kinds 10, 15, 25 and 26, whose row at 0x44 uses R9.
  uint32_t draws;
  // ORed into the record's flags. Its kAnimated bit also tells the test whether the kind writes
  // the three bytes at 0x40, so this word and the row at 0x40 have to agree.
  uint32_t flag_word;
  // One row must have offset 0x08: Expected takes the life from it, and without it the life would
  // stay 0 and the rates would come out infinite or NaN.
  std::vector<FieldRow> rows;
};

// clang-format off
const KindTable kKinds[] = {
    {10, 10, 0xC7000002, {
        {0x08, "SZ*(K_8209ADB0 + K_8209A474*R0)", nullptr, 0},
        {0xD0, "SX*(K_82043CD4 - K_8209ADCC*R1)", "keep", 0x20},
        {0xD4, "SX*(K_8209B45C - K_8209B460*R1)", "keep", 0x24},
        {0xCC, "K_8209A484 + K_8209A474*R2", "keep", 0x28},
        {0xC0, "(K_8209A484 - K_8209B458*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 - K_8209B454*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 - K_8209B46C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", nullptr, 0},
        {0x74, "SY*(K_8209AE08 - K_8204EFD4*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", nullptr, 0},
        {0x1C, "K_8209B4B0", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209ADFC - K_8209B180*R6", "K_8209B44C - K_8209B450*R6", 0xB8},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
        {0x3C, "K_8209B448", nullptr, 0},
        {0x40, "bytes 4 2 2", nullptr, 0},
        {0x44, "K_8209B448*R9", nullptr, 0},
    }},
    {11, 9, 0x00010211, {
        {0x08, "K_8209AE90*(SZ*(K_8209A484 + R0))", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209ADB0 + K_82043FAC*R1)", 0x20},
        {0xD4, "SX*(K_8209B168*(K_8209A484 + R1))", "SX*(K_8209A484 + K_8209AE90*R1)", 0x24},
        {0xCC, "K_820427A4*(K_8209A484 + R2)", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B440 + K_8209B444*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B440 + K_8209B444*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B440 + K_8209B444*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_82043FAC - R4)", nullptr, 0},
        {0x74, "SY*(K_8209A468 - K_8209A468*R5)", nullptr, 0},
        {0x78, "SY*(K_82043FAC - R6)", nullptr, 0},
        {0x1C, "K_8209AE90", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {12, 9, 0xC0000212, {
        {0x08, "SZ*(K_8209ADB0 + K_8209AE08*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209A484 + K_8209ADB0*R1)", 0x20},
        {0xD4, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209A484 + K_8209ADB0*R1)", 0x24},
        {0xCC, "K_8209A470*(K_8209A484 + R2)", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B438 + K_8209B43C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B430 + K_8209B434*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B428 + K_8209B42C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", nullptr, 0},
        {0x74, "SY*(K_8209A468 - K_8209A468*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", nullptr, 0},
        {0x1C, "K_8209AE90", nullptr, 0},
        {0xA0, "K_8209AE90 - K_8209AE90*R4", "K_8209A474*R4", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209A470 - K_8209A470*R6", "K_8209A474*R6", 0xB8},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
    }},
    {13, 9, 0xC0000212, {
        {0x08, "SZ*(K_8209A484 + K_8204EFD4*R0)", nullptr, 0},
        {0xD0, "SX*(K_82043CC0 + K_8209A474*R1)", "SX*(K_8209B424 + K_82043CD0*R1)", 0x20},
        {0xD4, "SX*(K_82043CC0 + K_8209A474*R1)", "SX*(K_8209B424 + K_82043CD0*R1)", 0x24},
        {0xCC, "K_8209A470*(K_8209A484 + R2)", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B458 + K_8209B420*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B418 + K_8209B41C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B410 + K_8209B414*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209ADB0 - K_8209AE08*R4)", nullptr, 0},
        {0x74, "SY*(K_8209B40C - K_8209B40C*R5)", nullptr, 0},
        {0x78, "SY*(K_8209ADB0 - K_8209AE08*R6)", nullptr, 0},
        {0x1C, "K_8209AE90", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209AFF0 - K_82043CC8*R6", "K_8209A474*R6", 0xB8},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
    }},
    {14, 9, 0x00010211, {
        {0x08, "SZ*(K_8209AE90 + K_8209B4E8*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209ADB0 + R1)", 0x20},
        {0xD4, "SX*(K_8209B168*(K_8209A484 + R1))", "SX*(K_8209A484 + K_82043FAC*R1)", 0x24},
        {0xCC, "K_820427A4*(K_8209A484 + R2)", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B408 + K_8209B458*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B400 + K_8209B404*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B3F8 + K_8209B3FC*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209ADB0 - K_8209AE08*R4)", nullptr, 0},
        {0x74, "SY*(K_8209A468 - K_8209B530*R5)", nullptr, 0},
        {0x78, "SY*(K_8209ADB0 - K_8209AE08*R6)", nullptr, 0},
        {0x1C, "K_82043D2C", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {15, 10, 0xC5000202, {
        {0x08, "SZ*(K_8209A484 + K_8209A474*R0)", nullptr, 0},
        {0xD0, "SX*(G_8264B4D4 + K_8209B3F4*R1)", "keep", 0x20},
        {0xD4, "SX*(K_82043CD4 + K_820446DC*R1)", "keep", 0x24},
        {0xCC, "K_8209AE44 + (K_8209A474*R2)", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B3EC - K_8209B3F0*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B3E4 - K_8209B3E8*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B3DC - K_8209B3E0*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", nullptr, 0},
        {0x74, "SY*(K_8209AF80 - K_8209AE08*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", nullptr, 0},
        {0x1C, "K_82043CD4", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209ADC0 - K_8209AE44*R6", "K_8209B3D4 - K_8209B3D8*R6", 0xB8},
        {0x2C, "K_8209A484 - K_8209ADB0*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
        {0x3C, "K_8209A474", nullptr, 0},
        {0x40, "bytes 4 2 2", nullptr, 0},
        {0x44, "K_8209A474*R9", nullptr, 0},
    }},
    {16, 9, 0xC0000212, {
        {0x08, "SZ*(K_8209B180 + K_8209A474*R0)", nullptr, 0},
        {0xD0, "SX*(K_82043FAC + K_8209A474*R1)", "SX*(K_8209ADB0 + R1)", 0x20},
        {0xD4, "SX*(K_82043FAC + K_8209A474*R1)", "SX*(K_8209ADB0 + R1)", 0x24},
        {0xCC, "K_8209A484 + (K_8209A474*R2)", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209A484 - K_8209B3D0*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 - K_8209B3CC*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 - K_8209B3C8*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_82043FAC - R4)", nullptr, 0},
        {0x74, "SY*(K_8209B3C4 - G_825F9AF0*R5)", nullptr, 0},
        {0x78, "SY*(K_82043FAC - R6)", nullptr, 0},
        {0x1C, "K_8209AD80", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209ACF4 - K_8204EFD4*R6", "K_8209AF2C - K_8209B530*R6", 0xB8},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
    }},
    {17, 9, 0x00010211, {
        {0x08, "K_8209AE90*(SZ*(K_8209A484 + R0))", nullptr, 0},
        {0xD0, "SX*(K_8209A484 + K_8209A474*R1)", "SX*(K_8204EFD4 + R1)", 0x20},
        {0xD4, "SX*(K_8209AE90 + K_8209AD80*R1)", "SX*(K_8209B548 + K_8209AE90*R1)", 0x24},
        {0xCC, "G_82649900 - K_8209B3A8*R2", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B3BC + K_8209B3C0*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B3B4 + K_8209B3B8*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B3AC + K_8209B3B0*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209B4B4 - K_8209AE44*R4)", nullptr, 0},
        {0x74, "SY*(G_825F9AF0 - K_8209AE9C*R5)", nullptr, 0},
        {0x78, "SY*(K_8209B4B4 - K_8209AE44*R6)", nullptr, 0},
        {0x1C, "K_8209AD80", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {18, 9, 0x00010211, {
        {0x08, "SZ*(K_820427A4 + K_82043D2C*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209B180 + K_82043FAC*R1)", 0x20},
        {0xD4, "SX*(K_8209B168*(K_8209A484 + R1))", "SX*(K_82043FAC + K_8209B4E8*R1)", 0x24},
        {0xCC, "K_820427A4*(K_8209A484 + R2)", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B3A0 + K_8209B3A4*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B398 + K_8209B39C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_82043D2C - K_82043CD0*R4)", nullptr, 0},
        {0x74, "SY*(K_8209A468 - K_8209B530*R5)", nullptr, 0},
        {0x78, "SY*(K_82043D2C - K_82043CD0*R6)", nullptr, 0},
        {0x1C, "K_8209AE90", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {19, 9, 0xC0000211, {
        {0x08, "SZ*(K_820427A4 + K_8209B394*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209A470 + K_8209A474*R1)", "SX*(K_8209A484 + R1)", 0x20},
        {0xD4, "SX*(K_8209A470 + K_8209A474*R1)", "SX*(K_8209A484 + R1)", 0x24},
        {0xCC, "K_8209A470 - K_82043CD4*R2", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_82043D2C - K_82043CD0*R4)", nullptr, 0},
        {0x74, "SY*(K_8209A468 - K_8209B40C*R5)", nullptr, 0},
        {0x78, "SY*(K_82043D2C - K_82043CD0*R6)", nullptr, 0},
        {0x1C, "K_8209AE90", nullptr, 0},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
    }},
    {20, 9, 0x00010212, {
        {0x08, "K_8209B484*(SZ*(K_8209A484 + R0))", nullptr, 0},
        {0xD0, "SX*((K_8209A484 + R1)*K_8209AD80)", "SX*(K_8209B45C + K_8209B3F4*R1)", 0x20},
        {0xD4, "SX*((K_8209A484 + R1)*K_8209AE60)", "keep", 0x24},
        {0xCC, "K_8209A484 + (K_8209A474*R2)", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B38C + K_8209B390*R2)*(G_825F9AF0 + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B384 + K_8209B388*R2)*(G_825F9AF0 + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 - K_8209B380*R2)*(G_825F9AF0 + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209B180 - K_8204EFD4*R4)", nullptr, 0},
        {0x74, "SY*(K_82045E6C - K_8209A468*R5)", nullptr, 0},
        {0x78, "SY*(K_8209B180 - (K_8204EFD4*R6))", nullptr, 0},
        {0x1C, "K_82043D2C", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209A474*R6", "K_8209ACF4 - (K_8204EFD4*R6)", 0xB8},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {21, 9, 0x00010211, {
        {0x08, "SZ*(K_8209B484 + K_8209A474*R0)", nullptr, 0},
        {0xD0, "SX*(K_820446DC - K_8204402C*R1)", "SX*(K_8209B548 - K_82043D2C*R1)", 0x20},
        {0xD4, "SX*(K_820446DC - K_8204402C*R1)", "SX*(K_8209AE90 - K_8209B510*R1)", 0x24},
        {0xCC, "K_82043CD0 + K_8209B4E8*R2", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_8209B530 + K_8209AE44*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 - K_8209B498*R2)*(K_8209B530 + K_8209AE44*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 - R2)*(K_8209B530 + K_8209AE44*R3)", nullptr, 0},
        {0x70, "SY*(K_8209A474*R4)", nullptr, 0},
        {0x74, "SY*(K_8204EFD4 - K_8209B37C*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A474*R6)", nullptr, 0},
        {0x1C, "K_8209A470", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {22, 9, 0xC0000211, {
        {0x08, "SZ*(K_820427A4 + K_8209B378*R0)", nullptr, 0},
        {0xD0, "SX*(K_82043CD4 - K_8209ADCC*R1)", "SX*(K_8209B370 + K_8209B374*R1)", 0x20},
        {0xD4, "SX*(K_82043CD4 - K_8209ADCC*R1)", "SX*(K_8209B100 + K_8209B36C*R1)", 0x24},
        {0xCC, "K_820427A4 - K_8209A470*R2", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209AE90 - K_82043FAC*R4)", nullptr, 0},
        {0x74, "SY*(G_825F9AF0 - K_8209B368*R5)", nullptr, 0},
        {0x78, "SY*(K_8209AE90 - K_82043FAC*R6)", nullptr, 0},
        {0x1C, "K_820427A4", nullptr, 0},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
    }},
    {23, 9, 0x00010211, {
        {0x08, "K_8209B484*(SZ*(K_8209A484 + R0))", nullptr, 0},
        {0xD0, "SX*(K_82043FAC - K_8209AD80*R1)", "SX*(K_8209B180 - K_82043FAC*R1)", 0x20},
        {0xD4, "SX*(K_8209AE90 - K_8209B510*R1)", "SX*(K_82043FAC - K_8209B4E8*R1)", 0x24},
        {0xCC, "K_820427A4*(K_8209A484 + R2)", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209A484 - K_8209B364*R2)*(K_8209A484 - K_82043FAC*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 - K_8209B364*R2)*(K_8209A484 - K_82043FAC*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 - K_8209B364*R2)*(K_8209A484 - K_82043FAC*R3)", nullptr, 0},
        {0x70, "SY*(K_82043FAC - R4)", nullptr, 0},
        {0x74, "SY*(K_8209AE44 - K_8209AE08*R5)", nullptr, 0},
        {0x78, "SY*(K_82043FAC - R6)", nullptr, 0},
        {0x1C, "K_8209AD80", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {24, 9, 0x00010211, {
        {0x08, "SZ*(K_8209B484 + K_8209B360*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209A484 - K_8209AE90*R1)", 0x20},
        {0xD4, "SX*(K_8209B168 - K_8209B4EC*R1)", "SX*(K_82043FAC - K_8209B510*R1)", 0x24},
        {0xCC, "K_820427A4 + K_8209B358*R2", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209A484 - K_8209B35C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209A484 - K_8209B35C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209A484 - K_8209B35C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209A470 - K_820427A4*R4)", nullptr, 0},
        {0x74, "SY*(K_8204EFD4 - K_8209ADB0*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A470 - K_820427A4*R6)", nullptr, 0},
        {0x1C, "K_8209A470", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
    {25, 10, 0xC7000202, {
        {0x08, "SZ*(K_8209AF80 + K_8209ADB0*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209B180 - K_82043FAC*R1)", "keep", 0x20},
        {0xD4, "SX*(K_8209A484 + K_8209A474*R1)", "keep", 0x24},
        {0xCC, "(K_8209A474*R2) + K_8209A468", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B350 - K_8209B354*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B350 - K_8209B34C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B344 - K_8209B348*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*((K_8209A474*R4) - K_8209A484)", nullptr, 0},
        {0x74, "SY*(K_8209AE44 - K_8209AF80*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A474*R6 - K_8209A484)", nullptr, 0},
        {0x1C, "K_8209A470", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209ADFC - K_8209B180*R6", "keep", 0xB8},
        {0x2C, "K_820427A4 - K_82043CC0*R7", "K_82043CD4 - K_8209A470*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
        {0x3C, "K_8209B340", nullptr, 0},
        {0x40, "bytes 4 2 2", nullptr, 0},
        {0x44, "K_8209B340*R9", nullptr, 0},
    }},
    {26, 10, 0xC7000202, {
        {0x08, "SZ*(K_8209AF80 + K_8209ADB0*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209B338 + K_8209B33C*R1)", "keep", 0x20},
        {0xD4, "SX*(K_8209B460 + K_8209B53C*R1)", "keep", 0x24},
        {0xCC, "(K_8209A474*R2) + K_8209A468", "K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B330 - K_8209B334*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B3DC - K_8209B32C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B324 - K_8209B328*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209AE44 - G_825F9AF0*R4)", nullptr, 0},
        {0x74, "SY*(K_8209A468 - K_8209B320*R5)", nullptr, 0},
        {0x78, "SY*(K_8209AE44 - G_825F9AF0*R6)", nullptr, 0},
        {0x1C, "K_8209AE90", nullptr, 0},
        {0xA0, "K_8209A474*R4", "keep", 0xB0},
        {0xA4, "K_8209A474*R5", "keep", 0xB4},
        {0xA8, "K_8209ADFC - K_8209B180*R6", "keep", 0xB8},
        {0x2C, "(K_8209A474*R7) - K_8209B4A8", "(K_8209A474*R7) - K_82043FAC", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
        {0x3C, "K_8209B448", nullptr, 0},
        {0x40, "bytes 4 2 2", nullptr, 0},
        {0x44, "K_8209B448*R9", nullptr, 0},
    }},
    {27, 9, 0xC0000211, {
        {0x08, "SZ*(K_82043FAC + R0)", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209B318 + K_8209B31C*R1)", 0x20},
        {0xD4, "SX*(K_8209AE90 + K_8209A474*R1)", "SX*(K_8209A484 + K_8209B314*R1)", 0x24},
        {0xCC, "K_820427A4 - K_8209A470*R2", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B46C - K_8209B310*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B308 - K_8209B30C*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B350 - K_8209B168*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", nullptr, 0},
        {0x74, "SY*(G_825F9AF0 - K_8209B368*R5)", nullptr, 0},
        {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", nullptr, 0},
        {0x1C, "K_8209AD80", nullptr, 0},
        {0x2C, "K_8209A470 - K_820427A4*R7", "fused:K_8209A474*R7", 0x38},
        {0xD8, "K_8209B134*R8", nullptr, 0},
    }},
    {28, 9, 0x00010211, {
        {0x08, "SZ*(K_82043FAC + K_8209AE90*R0)", nullptr, 0},
        {0xD0, "SX*(K_8209AE90 - K_8209B3F4*R1)", "SX*(K_8209ADB0 - K_82043FAC*R1)", 0x20},
        {0xD4, "SX*(K_8209B168 - K_8209B4EC*R1)", "SX*(K_8209A484 - K_8209AE90*R1)", 0x24},
        {0xCC, "K_8209AD80 + K_8209B510*R2", "fused:K_8209A474*R2", 0x28},
        {0xC0, "(K_8209B474 + K_8209B304*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC4, "(K_8209B2FC + K_8209B300*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0xC8, "(K_8209B538 + K_8209B2F8*R2)*(K_82043FAC + K_8209A474*R3)", nullptr, 0},
        {0x70, "SY*(K_8209B4B4 - K_8209AE44*R4)", nullptr, 0},
        {0x74, "SY*(G_825F9AF0 - K_8209B368*R5)", nullptr, 0},
        {0x78, "SY*(K_8209B4B4 - K_8209AE44*R6)", nullptr, 0},
        {0x1C, "K_8209B168", nullptr, 0},
        {0x2C, "K_8209A474*R7", "keep", 0x38},
        {0xD8, "K_8209A474*R8", nullptr, 0},
    }},
};
// clang-format on

constexpr uint32_t kFramesOffset = 0x40;
// First of three consecutive floats, 0x70, 0x74 and 0x78. Their rows give the vector before
// rotation; the record holds it after.
constexpr uint32_t kVelocityOffset = 0x70;
constexpr uint32_t kLifeOffset = 0x08;
// Numerator of inv. SetUp fills this address like the other constants, with a value from 0.3 up to
// 2, so expected rates must be worked out from the stored value and not from a literal 1.
constexpr uint32_t kTitleOne = 0x8209A484;
// Fill for records before a routine runs. A stray write of 0 would not show in a cleared record,
// but it does against this pattern.
constexpr uint8_t kUntouched = 0xA5;
// A flag bit no kind sets: the flag word must be ORed in, not stored.
constexpr uint32_t kEarlierFlag = 0x00200000;

// Drops the two-character prefix and reads the rest as hex: "K_8209A484" gives 0x8209A484.
uint32_t AddressOf(const std::string& name) { return uint32_t(std::stoul(name.substr(2), nullptr, 16)); }

float FieldFloat(const EffectRecord& rec, uint32_t offset) {
  uint32_t raw;
  std::memcpy(&raw, reinterpret_cast<const uint8_t*>(&rec) + offset, 4);
  return std::bit_cast<float>(__builtin_bswap32(raw));
}
// Comparing bits tells -0.0 from 0.0 and lets a NaN equal the same NaN, neither of which a float
// comparison does.
uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

// Values with full mantissas, distinct per address, so that a fused and a rounded result differ.
float TitleValue(uint32_t address) {
  // The addresses are multiples of 4, so the shift drops two zero bits. Multiplying by an odd
  // number modulo 2^32 keeps different inputs different and spreads neighbours apart.
  const uint32_t h = (address >> 2) * 3266489917u;
  // h >> 8 keeps 24 bits, which a float holds exactly, so the fraction is in [0, 1) and the result
  // runs from 0.3 up to 2. No constant is 0 or negative.
  return 0.3f + float(h >> 8) / float(1u << 24) * 1.7f;
}

// Holds the title memory, the random table and one spawn frame for both sides of a comparison: a
// kind routine called directly reads frame_, and Expected reads the same frame through Evaluator.
// What a test changes in frame_ thus changes both the result and the expectation.
class EffectKinds10To28Test : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The K_ constants and the globals lie at addresses in the title's image, which must be
    // committed before the writes below.
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    for (const KindTable& kind : kKinds) {
      for (const FieldRow& row : kind.rows) {
        for (const char* text : {row.start, row.end}) {
          // A row without an end has nullptr here, and building a std::string from that is
          // undefined. Texts such as "keep" and "bytes 4 2 2" may pass, since they contain no K_
          // name.
          if (text != nullptr) CollectTitleNames(text);
        }
      }
    }
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) {
      // i + 1 keeps entry 0 from being 0, the product wraps at 32 bits, and its top 24 bits give a
      // float in [0, 1) without rounding. A draw of exactly 1 does not occur, so a test that needs
      // one writes it.
      core::g_random_float_table->entries[i] = float(((i + 1) * 2246822519u) >> 8) / float(1u << 24);
    }
    // The kinds read the frame's copies; the globals themselves hold what no reference expects.
    for (const uint32_t g : {0x825F9AF0u, 0x8264B4D4u, 0x82649900u}) {
      *memory().At<orvix::be<float>>(g) = std::nanf("");
    }
    // The three scales differ, so a field multiplied by the wrong one gives other bits. The same
    // goes for the three G_ copies.
    frame_.sx = 1.3710938f;
    frame_.sy = 0.8291016f;
    frame_.sz = 1.7109375f;
    frame_.g_825f9af0 = 0.61803399f;
    frame_.g_8264b4d4 = 1.41421354f;
    frame_.g_82649900 = 0.91287094f;
    // No two entries are equal in size and the matrix is not symmetric, so taking rows for columns
    // changes the result.
    const float rows[3][3] = {{0.8123f, 0.3331f, -0.4789f}, {-0.2977f, 0.9412f, 0.1603f}, {0.5021f, 0.0577f, 0.8629f}};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) frame_.m.m[r][c] = rows[r][c];
    }
    // An entry of the translation row. The rotation of a direction must leave it out; if it were
    // added, x would be off by 5.
    frame_.m.m[3][0] = 5.0f;
  }

  // Writes a value at each address named as K_ and eight hex digits. Names repeat across rows and
  // kinds, which does no harm because TitleValue depends on the address alone. G_ names are passed
  // over, as the formulas take those from the frame.
  void CollectTitleNames(const std::string& text) {
    for (size_t at = text.find("K_"); at != std::string::npos; at = text.find("K_", at + 2)) {
      const uint32_t address = AddressOf(text.substr(at, 10));
      *memory().At<orvix::be<float>>(address) = TitleValue(address);
    }
  }

  // Builds an evaluator for the record whose first draw is at cursor. With fuse set, a product and
  // the sum or difference it feeds are rounded once, as the console does it; without it, they are
  // rounded apart.
  test::FormulaEvaluator Evaluator(uint32_t cursor, bool fuse) {
    test::FormulaEvaluator e;
    e.fuse = fuse;
    // cursor is captured by value, since the routines advance frame_.cursor. The frame's scales
    // and globals are read at evaluation, so a test may change them after SetUp.
    e.value = [this, cursor](const std::string& name) -> float {
      // The sum wraps at 32 bits, so from 0xFFFFFFFF R1 is entry 0. Past the table's end it is
      // left to EffectRandomEntry to bring the cursor back in range. No other name in the formulas
      // starts with R.
      if (name[0] == 'R') return EffectRandomEntry(cursor + uint32_t(std::stoul(name.substr(1))));
      if (name == "SX") return frame_.sx;
      if (name == "SY") return frame_.sy;
      if (name == "SZ") return frame_.sz;
      // These must come from the frame, because SetUp leaves NaN at the addresses in their names.
      if (name == "G_825F9AF0") return frame_.g_825f9af0;
      if (name == "G_8264B4D4") return frame_.g_8264b4d4;
      if (name == "G_82649900") return frame_.g_82649900;
      if (name.rfind("K_", 0) == 0) return TitleK(AddressOf(name));
      ADD_FAILURE() << "unknown name " << name;
      return 0.0f;
    };
    return e;
  }

  // The request matrix's upper 3×3 on a row vector, in the console's order of roundings.
  std::array<float, 3> Rotate(const std::array<float, 3>& v) const {
    auto m = [this](int r, int c) { return float(frame_.m.m[r][c]); };
    // Each component rounds one plain product and then fuses in two more. For x that first product
    // is v[1]'s, for y and z it is v[0]'s; writing all three alike could change the last bits.
    return {std::fma(v[0], m(0, 0), std::fma(v[2], m(2, 0), v[1] * m(1, 0))),
            std::fma(v[1], m(1, 1), std::fma(v[2], m(2, 1), v[0] * m(0, 1))),
            std::fma(v[1], m(1, 2), std::fma(v[2], m(2, 2), v[0] * m(0, 2)))};
  }

  // What the table gives at each written offset, for the record whose draws start at cursor.
  std::map<uint32_t, float> Expected(const KindTable& kind, uint32_t cursor, bool fuse) {
    const test::FormulaEvaluator e = Evaluator(cursor, fuse);
    std::map<uint32_t, float> out;
    float life = 0.0f;
    for (const FieldRow& row : kind.rows) {
      // The life has to be known first, because inv goes into the rates of all rows, whatever
      // their order.
      if (row.offset == kLifeOffset) life = e(*test::FormulaParser::Parse(row.start));
    }
    // Dividing once and multiplying by the quotient rounds twice, so difference * inv can differ
    // in the last bit from difference / life. The rates are compared bit for bit and need this
    // form.
    const float inv = TitleK(kTitleOne) / life;
    for (const FieldRow& row : kind.rows) {
      if (row.offset == kFramesOffset) continue;
      const float start = e(*test::FormulaParser::Parse(row.start));
      out[row.offset] = start;
      if (row.end == nullptr) continue;
      const std::string end = row.end;
      float difference;
      if (end == "keep") {
        // Not a literal 0: for an infinite start this is NaN, and the rate with it.
        difference = start - start;
      } else if (end.rfind("fused:", 0) == 0) {
        // substr(6) drops "fused:". With fuse set, the product goes unrounded into product −
        // start, one rounding in all, where the branch below rounds the end value first and then
        // the difference.
        difference = e.FusedDifference(*test::FormulaParser::Parse(end.substr(6)), start);
      } else {
        difference = e(*test::FormulaParser::Parse(end)) - start;
      }
      out[row.rate_offset] = difference * inv;
    }
    // Rotated after the loop, when the starts of all three rows are in. Rotate takes a copy and
    // returns a new array, because each output needs all three inputs.
    const std::array<float, 3> v = Rotate({out[kVelocityOffset], out[kVelocityOffset + 4], out[kVelocityOffset + 8]});
    for (int i = 0; i < 3; ++i) out[kVelocityOffset + 4 * i] = v[i];
    return out;
  }

  EffectRecord Untouched() {
    EffectRecord rec;
    std::memset(&rec, kUntouched, sizeof rec);
    rec.flags = kEarlierFlag;
    return rec;
  }

  // The routines advance frame_.cursor, so a test sets it again before each call whose draws it
  // checks.
  EffectSpawnFrame frame_;
};

// Cursors of consecutive and scattered records, across the table's last entry and the word's wrap,
// then enough more that every fused formula meets draws where rounding apart gives other bits.
std::vector<uint32_t> Cursors() {
  // A record's draws pass the table's end at R5 from 0x7FB (0x800) and at R1 from 0x7FF; the word
  // wraps to 0 at R1 from 0xFFFFFFFF and at R8 from 0xFFFFFFF8. 0 and 9 are two records in a row
  // of a kind with 9 draws.
  std::vector<uint32_t> cursors = {0, 9, 0x3A5, 0x7FB, 0x7FF, 0xFFFFFFFF, 0xFFFFFFF8, 0x12345};
  // Steps of 37 exceed the 10 draws a record takes at most, so these 56 records use separate
  // cursor values.
  for (uint32_t i = 0; i < 56; ++i) cursors.push_back(0x100 + 37 * i);
  return cursors;
}

// For each kind and cursor the routine fills a patterned record, and each byte of it is then
// accounted for: four of flags, four per float in Expected, three of frames if the kind is
// animated, and the pattern elsewhere. After all cursors of a kind, a second part checks that the
// test values can tell the two ways of rounding apart.
TEST_F(EffectKinds10To28Test, EveryWrittenFieldMatchesTheTableAndNothingElseChanges) {
  for (const KindTable& kind : kKinds) {
    SCOPED_TRACE("kind " + std::to_string(kind.kind));
    std::map<uint32_t, bool> fused_shows;  // offset → a rounded evaluation gave other bits
    for (const uint32_t cursor : Cursors()) {
      SCOPED_TRACE(cursor);
      EffectRecord rec = Untouched();
      // The last routine left its advanced cursor here. The stored cursor gets a value that none
      // of these runs ends on, so the check below proves that the routine writes it.
      frame_.cursor = cursor;
      *kEffectRandomCursor = 0x5A5A5A5A;
      kEffectKindRoutines[kind.kind](frame_, rec);
      EXPECT_EQ(frame_.cursor, cursor + kind.draws);
      // From 0x7FF with 9 draws the word holds 0x808 and not 0x008; from 0xFFFFFFFF it wraps to 8.
      EXPECT_EQ(uint32_t(*kEffectRandomCursor), cursor + kind.draws) << "the stored cursor is not masked";
      EXPECT_EQ(uint32_t(rec.flags), kEarlierFlag | kind.flag_word);

      // Takes cursor, since frame_.cursor already points past the record's draws.
      const std::map<uint32_t, float> expected = Expected(kind, cursor, true);
      // Rotate fuses in both evaluations, so at 0x70 to 0x78 the two differ only through the start
      // formulas.
      const std::map<uint32_t, float> rounded = Expected(kind, cursor, false);
      std::vector<bool> written(sizeof(EffectRecord), false);
      for (int i = 0; i < 4; ++i) written[i] = true;
      for (const auto& [offset, value] : expected) {
        EXPECT_EQ(Bits(FieldFloat(rec, offset)), Bits(value))
            << std::hex << "+0x" << offset << ": " << FieldFloat(rec, offset) << " against " << value;
        // One cursor with other bits is enough, as fused and separate rounding can agree by
        // chance.
        if (Bits(rounded.at(offset)) != Bits(value)) fused_shows[offset] = true;
        for (int i = 0; i < 4; ++i) written[offset + i] = true;
      }
      const bool frames = (kind.flag_word & EffectFlagBits::kAnimated) != 0;
      if (frames) {
        EXPECT_EQ(rec.frame_count, 4);
        EXPECT_EQ(rec.columns, 2);
        EXPECT_EQ(rec.rows, 2);
        // Three bytes only: the one at 0x43 must still hold the pattern.
        for (int i = 0; i < 3; ++i) written[kFramesOffset + i] = true;
      }
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&rec);
      for (uint32_t at = 0; at < sizeof(EffectRecord); ++at) {
        // Going byte by byte also catches writes to padding and writes wider than a field. In
        // kinds without frames this covers 0x3C to 0x47 too.
        if (!written[at]) { EXPECT_EQ(bytes[at], kUntouched) << "byte +0x" << std::hex << at; }
      }
    }
    // The constants must tell fused from rounded evaluation apart wherever a formula fuses.
    for (const FieldRow& row : kind.rows) {
      if (row.offset == kFramesOffset) continue;
      const bool fuses_start = test::FormulaFuses(*test::FormulaParser::Parse(row.start));
      if (fuses_start) { EXPECT_TRUE(fused_shows[row.offset]) << std::hex << "+0x" << row.offset; }
      // A kept field's difference is 0 in both evaluations, since the starts here are finite, so
      // nothing could show.
      if (row.end == nullptr || std::string(row.end) == "keep") continue;
      const std::string end = row.end;
      // The prefix is tested first, so the parser is not given "fused:".
      const bool fuses_end = end.rfind("fused:", 0) == 0 || test::FormulaFuses(*test::FormulaParser::Parse(end));
      // A fused start is enough to change the rate. In kind 14's row at 0xD0 the start has K +
      // K*R1 and the end only K + R1, yet the rate must still differ between the evaluations at
      // some cursor.
      if (fuses_start || fuses_end) {
        EXPECT_TRUE(fused_shows[row.rate_offset]) << std::hex << "+0x" << row.rate_offset;
      }
    }
  }
}

// A life of zero gives an infinite inv: a changing field's rate is infinite, a kept one NaN. An
// infinite start makes its kept rate NaN with a finite life.
TEST_F(EffectKinds10To28Test, ZeroLivesAndInfiniteStartsGiveTheConsolesRates) {
  // Kind 11's life is a product with SZ and becomes 0, so inv is K / 0. Its size rows change, and
  // a difference other than 0 times infinity is infinite; its row at 0x2C is kept, and 0 times
  // infinity is NaN.
  frame_.sz = 0.0f;
  EffectRecord rec = Untouched();
  kEffectKindRoutines[11](frame_, rec);
  EXPECT_EQ(float(rec.lifetime), 0.0f);
  EXPECT_TRUE(std::isinf(float(rec.growth[0]))) << float(rec.growth[0]);
  EXPECT_TRUE(std::isnan(float(rec.spin_acceleration))) << float(rec.spin_acceleration);

  frame_.sz = 1.0f;
  // Kind 10 keeps both sizes. Infinity − infinity is NaN and stays NaN when multiplied by inv. Its
  // alpha row has no SX in it, so there the difference is 0.
  frame_.sx = INFINITY;
  rec = Untouched();
  kEffectKindRoutines[10](frame_, rec);
  EXPECT_TRUE(std::isfinite(float(rec.lifetime)));
  EXPECT_TRUE(std::isinf(float(rec.size[0])));
  EXPECT_TRUE(std::isnan(float(rec.growth[0])));
  EXPECT_TRUE(std::isnan(float(rec.growth[1])));
  EXPECT_EQ(float(rec.fade_rate), 0.0f) << "a kept finite alpha has a rate of exactly zero";
}

// b − a×r is the console's negated fused subtract: with a draw of 1 kind 12's motion vector x and z,
// K − K×1, cancel exactly and are stored as −0.0.
TEST_F(EffectKinds10To28Test, AnExactCancellationIsStoredAsNegativeZero) {
  frame_.cursor = 0x40;
  // Kind 12 takes x from R4 and z from R6, entries 0x44 and 0x46 here. The y row is K*R5, with
  // nothing to cancel.
  core::g_random_float_table->entries[0x40 + 4] = 1.0f;
  core::g_random_float_table->entries[0x40 + 6] = 1.0f;
  EffectRecord rec = Untouched();
  kEffectKindRoutines[12](frame_, rec);
  // −(K×1 − K) is −(+0), which is −0.0. A float comparison would also pass for +0.0, hence the
  // bits.
  EXPECT_EQ(Bits(rec.acceleration[0]), 0x80000000u);
  EXPECT_EQ(Bits(rec.acceleration[2]), 0x80000000u);
}

// Through the spawner: consecutive records of one call take consecutive draws, and the shared
// cursor ends at its start plus count × draws, from the table's last entry and from the wrap.
TEST_F(EffectKinds10To28Test, SpawnCallsAdvanceTheSharedCursorByTheKindsDraws) {
  const uint32_t pool = EffectRecordPoolCreate(0);
  ASSERT_NE(pool, 0u);
  // The spawner takes the matrix by address, so the frame's copy has to be placed in console
  // memory.
  const uint32_t matrix = core::NewLocked(sizeof(math::Matrix44));
  ASSERT_NE(matrix, 0u);
  *memory().At<math::Matrix44>(matrix) = frame_.m;
  // The spawner is not handed frame_, which only feeds Expected in this test. For this call the
  // scale is the value at kTitleOne, so frame_ needs the same, or the expected lives would not
  // match.
  frame_.sx = frame_.sy = frame_.sz = TitleK(kTitleOne);
  // Both the frame and the global get the value, which replaces the NaN that SetUp left in memory.
  frame_.g_825f9af0 = *memory().At<orvix::be<float>>(0x825F9AF0) = 0.75f;
  frame_.g_8264b4d4 = *memory().At<orvix::be<float>>(0x8264B4D4) = 1.25f;
  frame_.g_82649900 = *memory().At<orvix::be<float>>(0x82649900) = 0.5f;
  constexpr uint32_t kCount = 3;
  for (const KindTable& kind : kKinds) {
    // Three records of 9 draws from 0x7FE start at 0x7FE, 0x807 and 0x810 and leave 0x819; the
    // first passes the table's end at R2. From 0xFFFFFFFF they start at 0xFFFFFFFF, 8 and 17 and
    // leave 26.
    for (const uint32_t start : {0x7FEu, 0xFFFFFFFFu}) {
      SCOPED_TRACE("kind " + std::to_string(kind.kind) + " from " + std::to_string(start));
      // Without the reset the new records would not be the ones at indices 0 to 2, which the loop
      // below reads.
      EffectRecordPoolReset(pool);
      *kEffectRandomCursor = start;
      EffectSpawnByKind(pool, kind.kind, kCount, 0, matrix, 0, 0);
      EXPECT_EQ(uint32_t(*kEffectRandomCursor), start + kCount * kind.draws);
      auto& records = memory().At<EffectRecordPool>(pool)->records;
      for (uint32_t i = 0; i < kCount; ++i) {
        // The life depends on the draws only through R0, the record's first, so it shows where
        // record i began. The other fields are checked in the test that calls the routines
        // directly.
        const float life = Expected(kind, start + i * kind.draws, true).at(kLifeOffset);
        EXPECT_EQ(Bits(records[i].lifetime), Bits(life)) << "record " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tarn::render
