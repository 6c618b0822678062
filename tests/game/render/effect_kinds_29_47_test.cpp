// Effect kinds 29 to 47, checked word by word against their tables of formulas. The tables are
// kept as text and evaluated by the console's rounding rule: a sum or difference with a bare
// product is one fused operation, a parenthesised product is rounded first. Title constants and
// draws have full mantissas, chosen so that every step where fusing and rounding could be confused
// gives a different result under the other reading in at least one record (the table test checks
// that too, so a kind that fuses in the wrong place cannot pass).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/core_math.h"
#include "game/math/matrix_identity.h"
#include "game/render/effects/effect_spawn.h"
#include "tests/support/effect_pool_filler.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// One field of the effect record. The offset is a byte offset into the record, and both texts
// follow the small grammar that Formula parses. Cells are evaluated in the order they are listed,
// and a rate needs the reciprocal of the life, so the 0x08 cell has to come before every cell with
// a non-empty end.
struct Cell {
  uint32_t offset;
  // Two texts are not plain field formulas. "frames" marks the three frame bytes at 0x40 and is
  // never parsed, and the formulas for 0x70 to 0x78 give a velocity component before it is turned,
  // not the value that ends up at that offset.
  const char* start;
  // "" no rate; "kept" the start minus itself; "unrounded a*b" a product fused into the rate;
  // else the end value.
  const char* end;
};
// Expected behaviour of one kind. TableOf finds a table by its position, so the tables have to
// stay in kind order without gaps. The spawn tests also index the cells directly: cell 0 must be
// the life at 0x08, and in kind 42 cells 1 and 2 must be the sizes at 0xD0 and 0xD4.
struct KindTable {
  uint32_t kind;
  // How far one record moves the random cursor. It counts distinct draws, not uses: R1 feeds both
  // sizes and R2 feeds all of 0xC0 to 0xC8, yet each counts once. A table that reads R9 therefore
  // needs 10, the others 9.
  uint32_t draws;
  // Bits the kind adds to the record's first word. They are ORed in, so bits already set there
  // must survive.
  uint32_t flags;
  std::vector<Cell> cells;
};

// clang-format off
const std::vector<KindTable> kKindTables = {
    {29, 10, 0xC5000002,
     {
         {0x08, "K_82043FAC*(SZ*(K_8209A484 + R0))", ""},
         {0xD0, "SX*(K_8204402C + G_8264B4D4*R1)", "kept"},
         {0xD4, "SX*(K_82043CD4*(K_8209A484 + R1))", "kept"},
         {0xCC, "K_8209A484 + K_8209A474*R2", "kept"},
         {0xC0, "(K_8209B4B8 + K_8209B2F4*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B380 + K_8209B2F0*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B494 + K_8209B2EC*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8204EFD4 - K_8209AF80*R4)", ""},
         {0x74, "SY*(G_825F9AF0 - K_8209B368*R5)", ""},
         {0x78, "SY*(K_8204EFD4 - K_8209AF80*R6)", ""},
         {0x1C, "K_8209A470", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209A474*R6", "K_8209B4AC - K_82045E6C*R6"},
         {0x2C, "K_8209A484 - K_8209ADB0*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
         {0x3C, "K_8209A474", ""},
         {0x40, "frames", ""},
         {0x44, "K_8209A474*R9", ""},
     }},
    {30, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_8209B548 + K_8209B2E8*R0)", ""},
         {0xD0, "SX*(K_82043D2C + K_8209B4E8*R1)", "SX*(K_8209B180 + K_82043FAC*R1)"},
         {0xD4, "SX*(K_82043D2C + K_8209B4E8*R1)", "SX*(K_8209A484 + K_8209B180*R1)"},
         {0xCC, "K_8209AD80*(K_8209A484 + R2)", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B330 + K_8209B2E4*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B2FC + K_8209B2E0*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B2D8 + K_8209B2DC*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", ""},
         {0x74, "SY*(K_8209B468 - K_8209B52C*R5)", ""},
         {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", ""},
         {0x1C, "K_820427A4", ""},
         {0xA0, "K_8209A470 - K_820427A4*R4", "kept"},
         {0xA4, "K_8209A470 - K_820427A4*R5", "kept"},
         {0xA8, "K_8209A474*R6", "kept"},
         {0x2C, "K_8209A470 - K_820427A4*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {31, 9, 0x00010211,
     {
         {0x08, "SZ*(K_8209AE90 + K_8209AED8*R0)", ""},
         {0xD0, "SX*(K_8209AE90*(K_8209A484 + R1))", "SX*(K_8209B180 + R1)"},
         {0xD4, "SX*(K_8209B168*(K_8209A484 + R1))", "SX*(K_82043FAC*(K_8209A484 + R1))"},
         {0xCC, "K_820427A4*(K_8209A484 + R2)", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B2D0 + K_8209B2D4*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B438 + K_8209B43C*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B2CC + K_8209B2D8*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_82043FAC - R4)", ""},
         {0x74, "SY*(K_8209A468 - K_8209B468*R5)", ""},
         {0x78, "SY*(K_82043FAC - R6)", ""},
         {0x1C, "K_82043D2C", ""},
         {0x2C, "K_8209A474*R7", "kept"},
         {0xD8, "K_8209A474*R8", ""},
     }},
    {32, 9, 0x00010211,
     {
         {0x08, "SZ*(K_8209AD80 + K_8209AE90*R0)", ""},
         {0xD0, "SX*(K_8209AE90 - K_8209B3F4*R1)", "SX*(K_8209ADD0 - K_8209B4E8*R1)"},
         {0xD4, "SX*(K_8209B168 - K_8209B4EC*R1)", "SX*(K_82043CC0 - K_820427A4*R1)"},
         {0xCC, "K_820427A4 + K_8209B358*R2", "K_8209A474*R2"},
         {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A474*R4)", ""},
         {0x74, "SY*(K_8209AE44 - K_8209AE44*R5)", ""},
         {0x78, "SY*(K_8209A474*R6)", ""},
         {0x1C, "K_8209A470", ""},
         {0x2C, "K_8209A474*R7", "kept"},
         {0xD8, "K_8209A474*R8", ""},
     }},
    {33, 9, 0xC0000211,
     {
         {0x08, "SZ*(K_8209B484 + K_8209B360*R0)", ""},
         {0xD0, "SX*(K_8209A470 + K_8209A474*R1)", "SX*(K_8209AE90*(K_8209A484 + R1))"},
         {0xD4, "SX*(K_8209A470 + K_8209A474*R1)", "SX*(K_8209AE90*(K_8209A484 + R1))"},
         {0xCC, "K_820427A4 - K_8209A470*R2", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B2C4 + K_8209B2C8*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B2BC + K_8209B2C0*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B2B4 + K_8209B2B8*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A470 - K_820427A4*R4)", ""},
         {0x74, "SY*(K_8209AE9C - K_8209AE9C*R5)", ""},
         {0x78, "SY*(K_8209A470 - K_820427A4*R6)", ""},
         {0x1C, "K_820427A4", ""},
         {0x2C, "K_8209A470 - K_820427A4*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {34, 9, 0x00010212,
     {
         {0x08, "K_8209B484*(SZ*(K_8209A484 + R0))", ""},
         {0xD0, "SX*(K_8209A470 - K_82043CD4*R1)", "SX*(G_8264B4D4 - K_8204402C*R1)"},
         {0xD4, "SX*(K_8204402C - K_8209B2B0*R1)", "SX*(K_8209AE60 + K_8209B2AC*R1)"},
         {0xCC, "K_8209A484 + (K_8209A474*R2)", "K_8209A474*R2"},
         {0xC0, "(K_8209B2A8 + K_8209B4E0*R2)*(G_825F9AF0 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B2B4 + K_8209B2A4*R2)*(G_825F9AF0 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 - K_8209B2A0*R2)*(G_825F9AF0 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", ""},
         {0x74, "SY*(G_825F9AF0 - K_8209AE9C*R5)", ""},
         {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", ""},
         {0x1C, "K_82043D2C", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209B29C*R6", "K_8209A474*R6"},
         {0x2C, "K_8209A474*R7", "kept"},
         {0xD8, "K_8209A474*R8", ""},
     }},
    {35, 10, 0xC7000002,
     {
         {0x08, "SZ*(K_8209A484 + K_8209A474*R0)", ""},
         {0xD0, "SX*(K_82043CD4 - K_8209B298*R1)", "kept"},
         {0xD4, "SX*(K_82043CD4 - K_8209B53C*R1)", "kept"},
         {0xCC, "K_8209B4A8 + K_82043FAC*R2", "kept"},
         {0xC0, "(K_8209A484 + K_8209A474*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + K_8209A474*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + K_8209A474*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A484 - K_8209ADB0*R4)", ""},
         {0x74, "SY*(K_8209A484 - R5)", ""},
         {0x78, "SY*(K_8209A484 - K_8209ADB0*R6)", ""},
         {0x1C, "K_82043CD4", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209A474*R6", "K_8209AF58 - K_8209B3D8*R6"},
         {0x2C, "K_8209A484 - K_8209ADB0*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
         {0x3C, "K_8209B340", ""},
         {0x40, "frames", ""},
         {0x44, "K_8209B340*R9", ""},
     }},
    {36, 9, 0xC0000211,
     {
         {0x08, "SZ*(K_8209AE90 + K_8209A474*R0)", ""},
         {0xD0, "SX*(K_8209A470*(K_8209A484 + R1))", "SX*(K_82043D2C + K_8209B4E8*R1)"},
         {0xD4, "SX*(K_8209AD80 + (K_8209A474*R1))", "SX*(K_82043CC0 + (K_8209A474*R1))"},
         {0xCC, "K_8209ADB0 + (K_8209A474*R2)", "K_8209A474*R2"},
         {0xC0, "(K_8209B290 + K_8209B294*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B290 + K_8209B294*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B290 + K_8209B294*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A474*R4)", ""},
         {0x74, "SY*(K_8209A474*R5)", ""},
         {0x78, "SY*(K_8209A474*R6)", ""},
         {0x1C, "K_8209A474", ""},
         {0x2C, "K_82044CB8 - K_8209B28C*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {37, 9, 0xC0000012,
     {
         {0x08, "SZ*(K_8209B180 + K_8209A474*R0)", ""},
         {0xD0, "SX*(K_8209A470 + (K_8209A474*R1))", "SX*(K_8209B180 + (K_8209A474*R1))"},
         {0xD4, "SX*(K_8209A470 + (K_8209A474*R1))", "SX*(K_8209B180 + (K_8209A474*R1))"},
         {0xCC, "K_8209AD80 - K_8209B358*R2", "kept"},
         {0xC0, "(K_8209A484 + K_8209A474*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + K_8209A474*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + K_8209A474*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209AE90 - K_82043FAC*R4)", ""},
         {0x74, "SY*(G_825F9AF0 - G_825F9AF0*R5)", ""},
         {0x78, "SY*(K_8209AE90 - K_82043FAC*R6)", ""},
         {0x1C, "K_8209A470", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209B288 - K_8209ADBC*R6", "K_8209B284 - K_8209B3C4*R6"},
         {0x2C, "K_8209A470 - K_820427A4*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {38, 9, 0x00010211,
     {
         {0x08, "SZ*(K_82043FAC + K_8209AE90*R0)", ""},
         {0xD0, "SX*(K_8209AE90 + K_8209B280*R1)", "SX*(K_8204EFD4 - R1)"},
         {0xD4, "SX*(K_8209B168 + K_8209B27C*R1)", "SX*(K_8209A484 + K_82043FAC*R1)"},
         {0xCC, "K_8209A470 - K_82043CD4*R2", "K_8209A474*R2"},
         {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A470 - K_820427A4*R4)", ""},
         {0x74, "SY*(G_825F9AF0 - G_825F9AF0*R5)", ""},
         {0x78, "SY*(K_8209A470 - K_820427A4*R6)", ""},
         {0x1C, "K_820427A4", ""},
         {0x2C, "K_8209A474*R7", "kept"},
         {0xD8, "K_8209A474*R8", ""},
     }},
    {39, 9, 0xC0020212,
     {
         {0x08, "SZ*(K_8209AE90 + K_82043FAC*R0)", ""},
         {0xD0, "SX*(K_8209A470 + K_8209A474*R1)", "SX*(K_8209B274 + K_8209B278*R1)"},
         {0xD4, "SX*(K_8209A470 + K_8209A474*R1)", "SX*(K_8209B274 + K_8209B278*R1)"},
         {0xCC, "K_8209AD80 + K_8209B4E8*R2", "K_8209A474*R2"},
         {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A474*R4)", ""},
         {0x74, "SY*(K_8209A474*R5)", ""},
         {0x78, "SY*(K_8209A474*R6)", ""},
         {0x1C, "K_8209A474", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209ADC0 - K_8209AE08*R6", "K_8209AF2C - G_825F9AF0*R6"},
         {0x2C, "K_82044CC0 - K_8209AD90*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {40, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_8209A484 + K_82043FAC*R0)", ""},
         {0xD0, "SX*(K_82043CD4 + K_8209A474*R1)", "SX*(K_82043FAC*(K_8209A484 + R1))"},
         {0xD4, "SX*(K_82043CD4 + K_8209A474*R1)", "SX*(K_82043FAC*(K_8209A484 + R1))"},
         {0xCC, "K_8209A470 + (K_8209A474*R2)", "K_82043CD4 + (K_8209A474*R2)"},
         {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209AE90 - K_82043FAC*R4)", ""},
         {0x74, "SY*(K_8209AE44 - K_8209AE44*R5)", ""},
         {0x78, "SY*(K_8209AE90 - K_82043FAC*R6)", ""},
         {0x1C, "K_8209A470", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209AF8C - K_8209B270*R6", "K_8209AF88 - K_8209B368*R6"},
         {0x2C, "K_8209A470 - K_820427A4*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {41, 9, 0x00010211,
     {
         {0x08, "SZ*(K_8209AD80 + K_8209B4E8*R0)", ""},
         {0xD0, "SX*(K_8209AE90 + K_8209B280*R1)", "SX*(K_8209B180 + K_8209B37C*R1)"},
         {0xD4, "SX*(K_8209B168 + K_8209B27C*R1)", "SX*(K_8209B548 + K_8209AE90*R1)"},
         {0xCC, "K_8209A470*(K_8209A484 + R2)", "K_8209A474*R2"},
         {0xC0, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 + (K_8209A474*R2))*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209A470 - K_820427A4*R4)", ""},
         {0x74, "SY*(K_8204EFD4 - K_8204EFD4*R5)", ""},
         {0x78, "SY*(K_8209A470 - K_820427A4*R6)", ""},
         {0x1C, "K_8209A470", ""},
         {0x2C, "K_8209A474*R7", "kept"},
         {0xD8, "K_8209A474*R8", ""},
     }},
    {42, 9, 0xC0000002,
     {
         {0x08, "SZ*(K_8209A484 + K_8209A474*R0)", ""},
         {0xD0, "SX*(TY*(K_82043CD4 + (K_8209A474*R1)))", "kept"},
         {0xD4, "SX*(TZ*(K_820446DC + (K_8209A474*R1)))", "kept"},
         {0xCC, "K_8209A484 + K_8209A474*R2", "kept"},
         {0xC0, "(K_8209A484 - K_8209B168*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC4, "(K_8209A484 - K_8209B168*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0xC8, "(K_8209A484 - K_8209B168*R2)*(K_82043FAC + K_8209A474*R3)", ""},
         {0x70, "SY*(K_82043FAC*(K_8209A484 + R4))", ""},
         {0x74, "SY*(K_82043FAC*(K_8209A484 + R5))", ""},
         {0x78, "SY*(K_8209A484 - R6)", ""},
         {0x1C, "K_82043CD4", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209AF2C - G_825F9AF0*R6", "kept"},
         {0x2C, "K_8209A484 - K_8209ADB0*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209AE44*R8", ""},
     }},
    {43, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_82043FAC + K_8209B180*R0)", ""},
         {0xD0, "SX*(K_8209ADB0 + K_8209A474*R1)", "SX*(K_8209B26C*(K_8209A484 + R1))"},
         {0xD4, "SX*(K_8209ADB0 + K_8209A474*R1)", "SX*(K_8209B26C*(K_8209A484 + R1))"},
         {0xCC, "K_8209AE90 - K_8209AD80*R2", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B264 - K_8209B268*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B264 - K_8209B260*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B264 - K_8209B524*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_82043FAC - R4)", ""},
         {0x74, "SY*(K_8209ADC0 - K_8209AE44*R5)", ""},
         {0x78, "SY*(K_82043CD4 + K_8209B25C*R6)", ""},
         {0x1C, "K_8204402C", ""},
         {0xA0, "K_82043CD0 - K_82043CD0*R4", "K_8209A474*R4"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_82043CC0 - K_82043CD0*R6", "K_8209A474*R6"},
         {0x2C, "K_8209AD80 - K_82043D2C*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {44, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_82043FAC + R0)", ""},
         {0xD0, "SX*(K_8209B180 - R1)", "SX*(K_8209AE9C + K_8209ADBC*R1)"},
         {0xD4, "SX*(K_8209B180 + K_8209A474*R1)", "SX*(K_8209AE9C + K_8209ADBC*R1)"},
         {0xCC, "K_8209AE90 + K_8209B280*R2", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B2CC - K_8209B258*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B3B0 - K_8209B254*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B308 - K_8209B250*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_82043FAC - R4)", ""},
         {0x74, "SY*(K_8209ADC0 - K_8209AE44*R5)", ""},
         {0x78, "SY*(K_82043CD4 + K_8209B25C*R6)", ""},
         {0x1C, "K_8204402C", ""},
         {0xA0, "K_820427A4 - K_820427A4*R4", "K_8209A474*R4"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_820427A4 - K_82043CD0*R6", "K_8209ADFC - R6"},
         {0x2C, "K_8209AD80 - K_82043D2C*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {45, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_8209AD80 + K_8209B4E8*R0)", ""},
         {0xD0, "SX*(K_8209A484 + K_8209A474*R1)", "SX*(K_8204EFD4 + K_8209ADB0*R1)"},
         {0xD4, "SX*(K_8209A484 + K_8209A474*R1)", "SX*(K_8204EFD4 + K_8209ADB0*R1)"},
         {0xCC, "K_8209B548 - K_8209AE90*R2", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B24C + (K_8209B348*R2))*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B244 + K_8209B248*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B240 - (K_8209B348*R2))*(K_8209A484 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209ADFC - K_8209B180*R4)", ""},
         {0x74, "SY*(K_8209ACF4 - K_8209AF80*R5)", ""},
         {0x78, "SY*(K_8209ADB0*R6)", ""},
         {0x1C, "K_8204402C", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209ACF4 - K_8204EFD4*R6", "K_8209ADC0 - K_8209ADBC*R6"},
         {0x2C, "K_820427A4 - K_82043CC0*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {46, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_82043FAC + R0)", ""},
         {0xD0, "SX*(K_8209B548 + K_8209A474*R1)", "SX*(G_825F9AF0 + K_8209AE44*R1)"},
         {0xD4, "SX*(K_8209B548 + K_8209A474*R1)", "SX*(G_825F9AF0 + K_8209AE44*R1)"},
         {0xCC, "K_82043FAC - K_8209AD80*R2", "unrounded K_8209A474*R2"},
         {0xC0, "(K_8209B408 + K_8209B23C*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B24C + K_8209B35C*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B234 + K_8209B238*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_82043FAC - R4)", ""},
         {0x74, "SY*(K_8209ADC0 - K_8209AE44*R5)", ""},
         {0x78, "SY*(K_8209B548 + K_8209B230*R6)", ""},
         {0x1C, "K_8209AE60", ""},
         {0xA0, "K_820427A4 - K_820427A4*R4", "K_8209A474*R4"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209B4AC - K_8209A468*R6", "K_8209AF58 - K_8209B12C*R6"},
         {0x2C, "K_8209AD80 - K_82043D2C*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
    {47, 9, 0xC0000212,
     {
         {0x08, "SZ*(K_82043FAC + R0)", ""},
         {0xD0, "SX*(K_82043FAC + K_8209A474*R1)", "SX*(K_8209AE08 + K_8204EFD4*R1)"},
         {0xD4, "SX*(K_82043FAC + K_8209A474*R1)", "SX*(K_8209AE08 + K_8204EFD4*R1)"},
         {0xCC, "K_82043FAC + (K_8209A474*R2)", "K_8209A474*R2"},
         {0xC0, "(K_8209B24C + (K_8209B348*R2))*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC4, "(K_8209B244 + K_8209B248*R2)*(K_8209A484 + K_8209A474*R3)", ""},
         {0xC8, "(K_8209B240 - (K_8209B348*R2))*(K_8209A484 + K_8209A474*R3)", ""},
         {0x70, "SY*(K_8209ADFC - K_8209B180*R4)", ""},
         {0x74, "SY*(K_8209ACF4 - K_8209AF80*R5)", ""},
         {0x78, "SY*(K_8209AE2C*R6)", ""},
         {0x1C, "K_8209AE60", ""},
         {0xA0, "K_8209A474*R4", "kept"},
         {0xA4, "K_8209A474*R5", "kept"},
         {0xA8, "K_8209B4AC - K_8209A468*R6", "K_8209AF58 - K_8209B12C*R6"},
         {0x2C, "K_820427A4 - K_82043CC0*R7", "unrounded K_8209A474*R7"},
         {0xD8, "K_8209B134*R8", ""},
     }},
};
// clang-format on

// Where each animated field keeps its rate.
uint32_t RateOffset(uint32_t offset) {
  // Any cell with a non-empty end has to have its offset here, because ReferenceRecord asks for
  // the rate's place as soon as it has a difference. The rates do not lie at a fixed distance from
  // their fields (0xD0 goes to 0x20, but 0xA0 goes to 0xB0), so each pair is listed.
  switch (offset) {
    case 0xD0:
      return 0x20;
    case 0xD4:
      return 0x24;
    case 0xCC:
      return 0x28;
    case 0xA0:
      return 0xB0;
    case 0xA4:
      return 0xB4;
    case 0xA8:
      return 0xB8;
    case 0x2C:
      return 0x38;
    default:
      // Returning 0 lets the run go on after the failure, but the caller then writes its rate over
      // the first word, so a flags mismatch may follow from the same cause.
      ADD_FAILURE() << "no rate field for +0x" << std::hex << offset;
      return 0;
  }
}

// Values of the names a formula uses.
struct Symbols {
  // The scales share this map with the title constants, so the parser needs no special case for
  // them. Only the draws are looked up separately.
  std::map<std::string, float> names;  // K_…, G_…, SX, SY, SZ, TY, TZ
  // R0 to R9 in the order the record takes them, already resolved from the cursor. A kind with
  // nine draws leaves the last entry unread.
  float draws[10] = {};
};

// One evaluated step where fusing and rounding could be confused: whether the two readings differ.
struct Site {
  // Built from the kind, the offset, the start or end text and a step number. It is the same for
  // every record of a kind, which lets the table test merge the results of many records under one
  // key.
  std::string name;
  bool differs;
};
// Compares representations rather than values. With == a −0 would equal +0 and a NaN would differ
// from itself; here the signs of zero are told apart and two NaNs with the same bits match.
bool BitsDiffer(float x, float y) {
  uint32_t a, b;
  std::memcpy(&a, &x, 4);
  std::memcpy(&b, &y, 4);
  return a != b;
}

// A formula's value, with its product factors when it is a product.
struct Term {
  // For a product this is already the rounded result. A caller that wants the fused reading must
  // go back to the factors a and b instead.
  float value = 0;
  // The shape decides how an enclosing sum treats the term: a bare product is fused into it, a
  // parenthesised one enters as its rounded value. Both keep their factors, the second only so
  // that the wrong reading can be computed for comparison.
  enum Shape { kPlain, kBareProduct, kParenProduct } shape = kPlain;
  float a = 0, b = 0;
};

// Recursive descent over one formula: Sum calls Product, Product calls Factor, and Factor returns
// to Sum for a parenthesis. Values are computed while parsing, with the shape of each operand
// choosing between fma and separate rounding. Every step where the choice matters is also worked
// out the other way and recorded in the caller's list of sites.
class Formula {
 public:
  // Symbols and sites are held by reference and have to outlive the object. The callers here use a
  // temporary for a single evaluation, so both do.
  Formula(const Symbols& symbols, std::string label, std::vector<Site>& sites)
      : symbols_(symbols), label_(std::move(label)), sites_(sites) {}

  // The step counter is not reset here, so a second call on the same object would go on numbering
  // where the first stopped and its sites would get other names.
  Term Evaluate(std::string_view text) {
    text_ = text;
    at_ = 0;
    const Term t = Sum();
    Skip();
    // Parsing stops quietly at the first character that fits no rule, so without this check a
    // typing slip in a table would cut a formula short and still give a plausible value.
    EXPECT_EQ(at_, text_.size()) << label_ << ": trailing text in " << text_;
    return t;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  // Consumes the character only when it matches, after skipping blanks. On a mismatch the position
  // stays at the next non-blank character, so callers can try one operator after another.
  bool Take(char c) {
    Skip();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // The step number follows parsing order, which depends on the text alone and not on the values.
  // Step 0 of a given cell is thus the same operation in every record.
  void Note(float value, float other) {
    sites_.push_back({label_ + " step " + std::to_string(step_++), BitsDiffer(value, other)});
  }

  // Folds terms from left to right, so a − b + c is (a − b) + c with a rounding after each
  // operator. A bare product is fused with the running total as it is met; a formula that is one
  // lone product leaves here with its shape intact.
  Term Sum() {
    Term t = Product();
    for (;;) {
      const bool add = Take('+');
      if (!add && !Take('-')) return t;
      const Term u = Product();
      const float sign = add ? 1.0f : -1.0f;
      Term r;
      // With a product on both sides, the notation does not say which of the two would be rounded
      // first, so such a text is rejected rather than given an arbitrary reading.
      if (u.shape == Term::kBareProduct && t.shape == Term::kBareProduct) {
        ADD_FAILURE() << label_ << ": two bare products in one sum";
      } else if (u.shape == Term::kBareProduct) {  // b + a×r, and b − a×r as −(a×r − b)
        // The form of the subtraction matters only when the result is zero. With b = 0.5, a = 0.5
        // and r = 1, fma(0.5, 1, −0.5) is +0 and the negation makes it −0, while fma(−0.5, 1, 0.5)
        // would give +0. The comparison by words sees that difference.
        r.value = add ? std::fma(u.a, u.b, t.value) : -std::fma(u.a, u.b, -t.value);
        // The other reading uses u.value, the product already rounded once, and so rounds twice in
        // all.
        Note(r.value, add ? t.value + u.value : t.value - u.value);
      } else if (t.shape == Term::kBareProduct) {  // a×r ± b
        // Multiplying by a sign of 1 or −1 is exact, so the second operand enters the fused step
        // unchanged.
        r.value = std::fma(t.a, t.b, sign * u.value);
        Note(r.value, add ? t.value + u.value : t.value - u.value);
      } else {
        r.value = add ? t.value + u.value : t.value - u.value;
        // Here the expected value is the rounded one, so the recorded alternative is the fused
        // one, rebuilt from the factors the parenthesised term still carries.
        if (u.shape == Term::kParenProduct) Note(r.value, std::fma(sign * u.a, u.b, t.value));
        if (t.shape == Term::kParenProduct) Note(r.value, std::fma(t.a, t.b, sign * u.value));
      }
      // The new term has the plain shape and no factors. A sum in parentheses is therefore never
      // mistaken for a product, and the next operator in a chain works on the rounded total.
      t = r;
    }
  }
  // Takes at most two factors, because a third would leave open which pair is rounded first.
  // Tables write that order out with parentheses: SX*(TY*(…)) rounds the inner product before SX
  // multiplies it.
  Term Product() {
    Term t = Factor();
    if (!Take('*')) return t;
    const Term u = Factor();
    EXPECT_FALSE(Take('*')) << label_ << ": a product of three factors in " << text_;
    Term r;
    // Rounded here for callers that need the plain value. Sum and the "unrounded" branch of
    // ReferenceRecord bypass it and feed a and b to fma.
    r.value = t.value * u.value;
    r.shape = Term::kBareProduct;
    r.a = t.value;
    r.b = u.value;
    return r;
  }
  Term Factor() {
    if (Take('(')) {
      Term t = Sum();
      EXPECT_TRUE(Take(')')) << label_ << ": unbalanced " << text_;
      // This is where parentheses change the arithmetic. K + K*R keeps a bare product and gets one
      // rounding; K + (K*R) arrives at Sum with this shape and gets two. A parenthesised sum or
      // single name is already plain and stays so.
      if (t.shape == Term::kBareProduct) t.shape = Term::kParenProduct;
      return t;
    }
    Skip();
    // A name is the longest run of letters, digits and underscores. If there is none, as after a
    // stray operator, the name is empty, the position does not move and the lookup below reports
    // it as unknown.
    size_t end = at_;
    while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) ++end;
    const std::string name(text_.substr(at_, end - at_));
    at_ = end;
    Term t;
    // Exactly R and one digit, which keeps the index within the ten draws. SX or TY have the same
    // length but fail on the first letter and go to the map.
    if (name.size() == 2 && name[0] == 'R' && std::isdigit(static_cast<unsigned char>(name[1]))) {
      t.value = symbols_.draws[name[1] - '0'];
    } else {
      const auto found = symbols_.names.find(name);
      EXPECT_NE(found, symbols_.names.end()) << label_ << ": unknown name " << name;
      // An unknown name counts as 0 after its failure is reported, so the rest of the formula can
      // still be parsed and checked.
      if (found != symbols_.names.end()) t.value = found->second;
    }
    return t;
  }

  const Symbols& symbols_;
  std::string label_;
  std::vector<Site>& sites_;
  std::string_view text_;
  size_t at_ = 0;
  int step_ = 0;
};

// The request matrix: it turns the velocity (x, y, z) into (−z, x, −y), exactly.
constexpr float kTurn[4][4] = {{0, 1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}, {5, 6, 7, 1}};
// The matrix acts on row vectors, so each output component comes from a column: (1, 2, 3) becomes
// (−3, 1, −2). The last row (5, 6, 7) is a translation and is left out on purpose, so a kind that
// treated the velocity as a point would miss by those amounts.
void Turn(const float v[3], float out[3]) {
  out[0] = -v[2];
  out[1] = v[0];
  out[2] = -v[1];
}

void PutFloat(std::vector<uint8_t>& bytes, uint32_t offset, float value) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(word >> (24 - 8 * i));
}
// Inverse of PutFloat, used only to print readable values in mismatch messages.
float GetFloat(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | bytes[offset + i];
  float value;
  std::memcpy(&value, &word, 4);
  return value;
}

// The record a kind leaves: `before` with the table's fields written over it.
std::vector<uint8_t> ReferenceRecord(const KindTable& table, const Symbols& symbols, std::vector<uint8_t> before,
                                     std::vector<Site>& sites) {
  // Starting from the previous content makes untouched fields part of the expectation. Every byte
  // without a cell must still hold the old value, so a stray write by a kind shows up as a
  // mismatch.
  std::vector<uint8_t> rec = std::move(before);
  // The numerator of the reciprocal life is itself a title constant. The fixture gives it a random
  // value, so a kind that divided a literal 1.0 instead of loading it would be caught in every
  // rate.
  const float one = symbols.names.at("K_8209A484");
  float inv = 0;
  float velocity[3] = {};
  for (const Cell& cell : table.cells) {
    char label[64];
    std::snprintf(label, sizeof label, "kind %u +0x%02X", table.kind, cell.offset);
    // Three single bytes and no float. The fourth byte of that word, 0x43, is not written and has
    // to keep its former value.
    if (std::string_view(cell.start) == "frames") {
      rec[0x40] = 4;
      rec[0x41] = 2;
      rec[0x42] = 2;
      continue;
    }
    const Term start = Formula(symbols, std::string(label) + " start", sites).Evaluate(cell.start);
    const float s = start.value;
    // Held back until all three components are known, because turning mixes them: 0x70, 0x74 and
    // 0x78 become x, y and z of the unturned velocity. The continue also means that an end text on
    // these cells would be ignored.
    if (cell.offset >= 0x70 && cell.offset <= 0x78) {
      velocity[(cell.offset - 0x70) / 4] = s;
      continue;
    }
    PutFloat(rec, cell.offset, s);
    // Taken from the stored, rounded life and used for every later rate. A life of zero gives an
    // infinite reciprocal, which the "zero life" case relies on.
    if (cell.offset == 0x08) inv = one / s;
    const std::string_view end(cell.end);
    if (end.empty()) continue;
    float difference;
    // Subtracted rather than set to zero because the outcome depends on the input. A finite start
    // gives +0, which a negative reciprocal turns into a −0 rate and an infinite one into NaN; an
    // infinite start gives NaN at once.
    if (end == "kept") {
      difference = s - s;
    } else if (end.substr(0, 10) == "unrounded ") {
      // The prefix is ten characters long, blank included, and the rest is an ordinary formula. It
      // has to end as a bare product, since only then are there factors left to fuse with the
      // start.
      const Term e = Formula(symbols, std::string(label) + " end", sites).Evaluate(end.substr(10));
      EXPECT_EQ(e.shape, Term::kBareProduct) << label;
      // Computes a×b − s with one rounding. The site recorded next holds the opposite reading,
      // where the end is rounded before the start is subtracted.
      difference = std::fma(e.a, e.b, -s);
      sites.push_back({std::string(label) + " unrounded end", BitsDiffer(difference, e.value - s)});
    } else {
      const Term e = Formula(symbols, std::string(label) + " end", sites).Evaluate(end);
      difference = e.value - s;
      // The end was a lone product but is rounded before the subtraction. A kind that fused the
      // two would give the alternative computed here, so the draws must separate them.
      if (e.shape == Term::kBareProduct) {
        sites.push_back({std::string(label) + " rounded end", BitsDiffer(difference, std::fma(e.a, e.b, -s))});
      }
      // The same doubt on the other operand: a start that is a lone product must be subtracted as
      // the rounded, stored value. The alternative, end − a×r in a single step, is what a wrongly
      // fused kind would produce.
      if (start.shape == Term::kBareProduct) {
        sites.push_back(
            {std::string(label) + " rounded start", BitsDiffer(difference, std::fma(-start.a, start.b, e.value))});
      }
    }
    // The difference is multiplied by the reciprocal, not divided by the life, because the two can
    // differ in the last bit. With a numerator of 1, a life of 2, a start of 1 and an end of 3,
    // the reciprocal is 0.5 and the rate (3 − 1) × 0.5 = 1.
    PutFloat(rec, RateOffset(cell.offset), difference * inv);
  }
  // Turned into a separate array, since each output component is taken from a different input one
  // and writing in place would overwrite values still needed.
  float turned[3];
  Turn(velocity, turned);
  for (int i = 0; i < 3; ++i) PutFloat(rec, 0x70 + 4 * i, turned[i]);
  // The old word is read back big-endian before the OR, so bits of the former content stay set
  // next to those of the table.
  uint32_t flags = 0;
  for (int i = 0; i < 4; ++i) flags = flags << 8 | rec[i];
  flags |= table.flags;
  for (int i = 0; i < 4; ++i) rec[i] = uint8_t(flags >> (24 - 8 * i));
  return rec;
}

// Gathers the constants from the table texts, so a new formula gets its values without a second
// list to maintain. The set is sorted, which makes the fixture hand out its random values in a
// fixed order; adding a name shifts the values of all names sorted after it.
std::set<std::string> ConstantNames() {
  std::set<std::string> names;
  for (const KindTable& table : kKindTables) {
    for (const Cell& cell : table.cells) {
      for (const std::string_view text : {std::string_view(cell.start), std::string_view(cell.end)}) {
        // A constant is one letter, an underscore and eight hex digits starting with 8. The match
        // lies on the underscore, so the name begins one character earlier and is ten long. SX or
        // R3 have no underscore and are passed over.
        for (size_t at = text.find("_8"); at != std::string_view::npos; at = text.find("_8", at + 1)) {
          names.insert(std::string(text.substr(at - 1, 10)));
        }
      }
    }
  }
  return names;
}

// Valid for kinds 29 to 47 only; there is no range check, and a smaller kind would wrap to a huge
// index.
const KindTable& TableOf(uint32_t kind) { return kKindTables[kind - 29]; }

// The request's scales as the kinds read them.
struct Request {
  // Field by field the SX, SY, SZ, TY and TZ of the formulas. Among these tables only kind 42
  // reads ty and tz.
  float sx, sy, sz, ty, tz;
};

// Keeps two views of the same inputs: the game's own memory, read by the kinds under test, and
// plain host copies, read by the formulas. They are filled together in SetUp, and a test that
// changes one afterwards has to allow for the other staying as it was.
class EffectKinds29To47Test : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // A fixed seed makes every run identical. That matters for the check on fused and rounded
    // steps, which depends on the particular values and could fail by chance if they changed from
    // run to run.
    std::mt19937 random(2);
    // Full 24-bit mantissas in [base, base + range).
    auto spread = [&](double base, double range) { return float(base + range * double(random() >> 8) / 16777216.0); };
    for (const std::string& name : ConstantNames()) {
      // Values run from 0.3 to about 2.7, so no constant is zero and none hides a factor or a
      // term. They are not the title's real values, and the formulas have to hold for any.
      const float value = spread(0.3, 2.4);
      names_[name] = value;
      // The hex digits of a K_ name are its address in game memory, so K_8209A484 is stored
      // big-endian at 0x8209A484. G_ names are not written there; the tests that build a frame
      // pass them through its fields.
      if (name[0] == 'K') At<orvix::be<float>>(uint32_t(std::stoul(name.substr(2), nullptr, 16))) = value;
    }
    // Each draw goes into the host copy and the game's table alike, so the formulas and the kinds
    // see the same number for the same cursor.
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) {
      draws_[i] = spread(0.0, 1.0);
      core::g_random_float_table->entries[i] = draws_[i];
    }
  }

  // Binds every name a formula may use for one record. The cursor is masked here rather than by
  // the caller: from 0x7FE the draws come from entries 0x7FE, 0x7FF, 0, 1 and so on, the same wrap
  // the kinds have to make.
  Symbols SymbolsFor(const Request& q, uint32_t cursor) const {
    Symbols s;
    s.names = names_;
    s.names["SX"] = q.sx;
    s.names["SY"] = q.sy;
    s.names["SZ"] = q.sz;
    s.names["TY"] = q.ty;
    s.names["TZ"] = q.tz;
    for (uint32_t k = 0; k < 10; ++k) s.draws[k] = draws_[(cursor + k) & (core::kRandomFloatCount - 1)];
    return s;
  }
  // Builds the frame a kind routine receives, bypassing the spawn entry. Scales arrive as given,
  // with no defaults put in for missing vectors, so tests can use zero, negative or infinite ones.
  EffectSpawnFrame FrameFor(uint32_t kind, const Request& q, const float (&m)[4][4], uint32_t cursor) const {
    EffectSpawnFrame f;
    f.kind = kind;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) f.m.m[r][c] = m[r][c];
    f.sx = q.sx;
    f.sy = q.sy;
    f.sz = q.sz;
    f.ty = q.ty;
    f.tz = q.tz;
    f.g_825f9af0 = names_.at("G_825F9AF0");
    f.g_8264b4d4 = names_.at("G_8264B4D4");
    f.cursor = cursor;
    return f;
  }
  // Fills a record with bytes that differ from their neighbours and from seed to seed; seed 0
  // starts 07 24 41 5E. A field the kind skips or writes by mistake then stands out, which an
  // all-zero record could hide.
  static std::vector<uint8_t> Pattern(uint32_t seed) {
    std::vector<uint8_t> bytes(sizeof(EffectRecord));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed * 131 + i * 29 + 7);
    return bytes;
  }
  // Takes the record's memory as it lies, in the console's byte order, which is why the reference
  // is also built byte by byte in that order.
  static std::vector<uint8_t> Bytes(const EffectRecord& rec) {
    std::vector<uint8_t> bytes(sizeof rec);
    std::memcpy(bytes.data(), &rec, sizeof rec);
    return bytes;
  }
  // Compares whole words instead of floats, so −0 against +0 counts as a difference and equal NaNs
  // do not. Every differing word is reported, not just the first, which helps when a wrong life
  // spoils all the rates. Both vectors need the same length, a multiple of four.
  static void ExpectSameWords(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                              const std::string& what) {
    for (uint32_t at = 0; at < want.size(); at += 4) {
      if (std::memcmp(&got[at], &want[at], 4) == 0) continue;
      ADD_FAILURE() << what << " +0x" << std::hex << at << ": got " << GetFloat(got, at) << " want "
                    << GetFloat(want, at) << " (words "
                    << (uint32_t(got[at]) << 24 | got[at + 1] << 16 | got[at + 2] << 8 | got[at + 3]) << ", "
                    << (uint32_t(want[at]) << 24 | want[at + 1] << 16 | want[at + 2] << 8 | want[at + 3]) << ")";
    }
  }

  std::map<std::string, float> names_;
  float draws_[core::kRandomFloatCount] = {};
};

class EffectKindTableTest : public EffectKinds29To47Test, public ::testing::WithParamInterface<uint32_t> {};

// Requests whose scales make a life of the usual sign, a negative life (the kept rates are −0), a
// zero life (infinite rates, NaN kept rates) and an infinite size.
struct RequestCase {
  const char* name;
  Request request;
  // Number of consecutive records, each with fresh draws. The first case needs many, since every
  // fused or rounded step has to show a difference in at least one of them.
  uint32_t records;
};
const RequestCase kRequestCases[] = {
    {"spread", {1.37f, 0.83f, 1.19f, 1.61f, 0.71f}, 64},
    {"negative life", {0.9f, -1.3f, -1.7f, 1.1f, 1.3f}, 4},
    {"zero life", {1.1f, 1.2f, 0.0f, 0.8f, 0.9f}, 4},
    {"infinite size", {std::numeric_limits<float>::infinity(), 1.0f, 1.4f, 1.0f, 1.0f}, 4},
};

// Runs each kind over patterned records and compares the whole record with the reference, so wrong
// values, missing writes and stray writes all fail. The cursor is carried from record to record,
// which gives each one new draws.
TEST_P(EffectKindTableTest, EveryWrittenFieldMatchesItsTable) {
  const KindTable& table = TableOf(GetParam());
  // Guards the lookup by position: were a table missing or out of order, the test would otherwise
  // check a kind against another kind's formulas.
  ASSERT_EQ(table.kind, GetParam());
  for (const RequestCase& rc : kRequestCases) {
    std::vector<Site> sites;
    // From the top of the cursor's range: R0 is entry 0x7FF, R1 entry 0, and the cursor wraps.
    uint32_t cursor = 0xFFFFFFFF;
    for (uint32_t i = 0; i < rc.records; ++i) {
      const std::string what = std::string(rc.name) + " record " + std::to_string(i);
      EffectSpawnFrame f = FrameFor(table.kind, rc.request, kTurn, cursor);
      EffectRecord rec;
      const std::vector<uint8_t> before = Pattern(i);
      std::memcpy(&rec, before.data(), sizeof rec);
      kEffectKindRoutines[table.kind](f, rec);
      // The reference uses the cursor from before the call, which is why the local variable is
      // advanced only at the end of the loop.
      ExpectSameWords(Bytes(rec), ReferenceRecord(table, SymbolsFor(rc.request, cursor), before, sites), what);
      // The cursor is a running count that is masked only on lookup. Starting at 0xFFFFFFFF, nine
      // draws leave it at 8 through ordinary unsigned wrap, and the frame and the shared global
      // must agree on that.
      EXPECT_EQ(f.cursor, cursor + table.draws) << what;
      EXPECT_EQ(uint32_t(*kEffectRandomCursor), cursor + table.draws) << what << ": stored unmasked";
      cursor = f.cursor;
    }
    // The other cases have only four records, and zeros, infinities and NaNs can make both
    // readings agree, so a step that shows no difference there proves nothing.
    if (std::string_view(rc.name) != "spread") continue;
    // FixtureTellsFusedFromRounded: each step must have told the two readings apart at least once.
    std::map<std::string, bool> told;
    // A new key starts as false and turns true once any record differs, so the map answers for
    // each step whether it was ever decisive.
    for (const Site& s : sites) told[s.name] = told[s.name] || s.differs;
    for (const auto& [name, differs] : told)
      EXPECT_TRUE(differs) << name << ": fused and rounded agree in every record";
  }
}

// The upper bound is exclusive, so this covers kinds 29 to 47.
INSTANTIATE_TEST_SUITE_P(Kinds29To47, EffectKindTableTest, ::testing::Range(29u, 48u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // Names the case after the kind number, so a failure shows which table
                           // to look at.
                           return "Kind" + std::to_string(info.param);
                         });

constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Runs each kind twice with the same scales and draws but different matrices. The identity run
// yields the unturned velocity, and turning that must reproduce the second run bit for bit. Unlike
// kTurn, this matrix needs real rounding, so the order of operations inside the turn is tested as
// well.
TEST_F(EffectKinds29To47Test, OnlyTheVelocityTurnsWithTheRequestMatrix) {
  // A turn whose entries are not exact in binary, placed away from the origin.
  constexpr float kSkew[4][4] = {{0.8f, 0.36f, -0.48f, 0}, {-0.6f, 0.48f, -0.64f, 0}, {0, 0.8f, 0.6f, 0}, {3, 4, 5, 1}};
  const Request q{1.37f, 0.83f, 1.19f, 1.61f, 0.71f};
  for (const KindTable& table : kKindTables) {
    const std::string what = "kind " + std::to_string(table.kind);
    // From cursor 0x7FC the draws R0 to R3 use the last four entries and R4 wraps to entry 0, so
    // the velocity draws R4 to R6 lie past the wrap.
    EffectSpawnFrame plain_frame = FrameFor(table.kind, q, kIdentity, 0x7FC);
    EffectSpawnFrame turned_frame = FrameFor(table.kind, q, kSkew, 0x7FC);
    EffectRecord plain{}, turned{};
    kEffectKindRoutines[table.kind](plain_frame, plain);
    kEffectKindRoutines[table.kind](turned_frame, turned);
    math::Vec3 v{plain.velocity[0], plain.velocity[1], plain.velocity[2]};
    math::Vec3RotateByMatrix(&v, &turned_frame.m);
    EXPECT_FALSE(BitsDiffer(turned.velocity[0], v.x)) << what;
    EXPECT_FALSE(BitsDiffer(turned.velocity[1], v.y)) << what;
    EXPECT_FALSE(BitsDiffer(turned.velocity[2], v.z)) << what;
    // Makes sure the matrix had an effect; without it the comparison would say little if the turn
    // left the velocity as it was.
    EXPECT_TRUE(BitsDiffer(turned.velocity[0], plain.velocity[0])) << what;
    // The velocities were compared above, so they are made equal here and the rest of the record
    // can be checked in one pass. Both records started zeroed, so untouched bytes match too.
    for (int i = 0; i < 3; ++i) turned.velocity[i] = plain.velocity[i];
    ExpectSameWords(Bytes(turned), Bytes(plain), what + ": apart from the velocity");
  }
}

// b − a×r is the console's negated fused subtract: K − K×1 cancels exactly and is stored as −0.0,
// where a plain fused multiply-add would give +0.0. Kinds 43, 44 and 46 start their motion vector's
// x that way.
TEST_F(EffectKinds29To47Test, AnExactCancellationIsStoredAsNegativeZero) {
  const Request q{1.37f, 0.83f, 1.19f, 1.61f, 0.71f};
  // The cursor below is 0x100, so entry 0x104 is the fifth draw. Only the game's table is changed;
  // draws_ keeps its old value, which does no harm since no formula is evaluated in this test.
  core::g_random_float_table->entries[0x104] = 1.0f;  // R4
  for (const uint32_t kind : {43u, 44u, 46u}) {
    EffectSpawnFrame f = FrameFor(kind, q, kTurn, 0x100);
    EffectRecord rec{};
    kEffectKindRoutines[kind](f, rec);
    uint32_t bits;
    const float x = rec.acceleration[0];
    std::memcpy(&bits, &x, 4);
    // Checked on the bits, because −0.0 == 0.0 is true and a comparison of floats would accept the
    // wrong sign.
    EXPECT_EQ(bits, 0x80000000u) << "kind " << kind;
  }
}

// Through the spawn entry: the kind table reaches every kind, each record takes its draws from
// the shared cursor, and the request's defaults stand in for absent vectors.
class EffectKindSpawnTest : public EffectKinds29To47Test {
 protected:
  static constexpr uint32_t kScratch = kStackLimit + kStackSize;  // just above the test's stack
  // A 4×4 float matrix takes 0x40 bytes, so the parameter vector can follow directly after it in
  // the same committed page.
  static constexpr uint32_t kMatrix = kScratch;
  static constexpr uint32_t kParams = kScratch + 0x40;

  // The base SetUp comes first, since it prepares the heap, the constants and the draws that
  // everything after it uses. The scratch page has to be committed before the matrix is written
  // into it.
  void SetUp() override {
    EffectKinds29To47Test::SetUp();
    CommitOrFail(kScratch, 0x1000);
    *g_effect_pool = 0;
    pool_ = EffectRecordPoolCreate(0);
    // Stops the setup if no pool could be made; the tests would otherwise use a zero address as
    // their pool.
    ASSERT_NE(pool_, 0u);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) At<math::Matrix44>(kMatrix).m[r][c] = kIdentity[r][c];
  }
  // Spawns from an empty pool with the cursor at `cursor`; the records fill the lowest indices.
  void Spawn(uint32_t kind, uint32_t count, uint32_t cursor, uint32_t params) {
    EffectRecordPoolReset(pool_);
    *kEffectRandomCursor = cursor;
    EffectSpawnByKind(pool_, kind, count, 0, kMatrix, 0, params);
  }
  EffectRecordPool& Pool() { return test::EffectPoolOf(pool_); }
  // The value each scale takes when its vector is absent. It is the constant the formulas use too,
  // and here a random number, so expectations must read it from the map instead of assuming 1.
  float DefaultScale() const { return names_.at("K_8209A484"); }

  uint32_t pool_ = 0;
};

// Spawns three records per kind across the wrap of the random table. The life depends on R0 and is
// the first cell of every table, so matching it in each record shows that the draws start where
// the previous record stopped.
TEST_F(EffectKindSpawnTest, EachKindTakesItsDrawsPerRecordFromTheSharedCursor) {
  for (const KindTable& table : kKindTables) {
    const std::string what = "kind " + std::to_string(table.kind);
    Spawn(table.kind, 3, 0x7FE, 0);
    // The expected cursor is past the table's end: nine draws for each of three records take 0x7FE
    // to 0x819, stored without masking.
    EXPECT_EQ(uint32_t(*kEffectRandomCursor), 0x7FE + 3 * table.draws) << what;
    ASSERT_EQ(uint32_t(Pool().live_count), 3u) << what;
    const float d = DefaultScale();
    for (uint32_t i = 0; i < 3; ++i) {
      const EffectRecord& rec = Pool().records[i];
      // Asks only that the table's bits are present, so other bits set on the way through the
      // spawn entry do not fail the test.
      EXPECT_EQ(uint32_t(rec.flags) & table.flags, table.flags) << what << " record " << i;
      std::vector<Site> sites;
      // Record i starts after the draws of the i records before it. All five scales are the
      // default because no vector was passed.
      const Symbols symbols = SymbolsFor({d, d, d, d, d}, 0x7FE + i * table.draws);
      const float life = Formula(symbols, what, sites).Evaluate(table.cells[0].start).value;
      EXPECT_FALSE(BitsDiffer(rec.lifetime, life))
          << what << " record " << i << ": " << float(rec.lifetime) << " " << life;
    }
  }
}

// Compares spawns that differ only in the parameter vector, so any change in the two sizes comes
// from y or z. Each is raised on its own to show that y drives the first size, z the second, and
// neither affects the other.
TEST_F(EffectKindSpawnTest, Kind42SizesFollowTheSecondVectorsYAndZAlone) {
  const float t = names_.at("K_82044CC0");
  // The cursor is the same for every call, so the draws are equal and sizes can be compared
  // directly. The vector is written even when it is not passed, which shows that its mere presence
  // in memory has no effect.
  auto sizes = [&](bool present, float y, float z) {
    At<math::Vec3>(kParams) = math::Vec3{0.5f, y, z};
    Spawn(42, 1, 0x123, present ? kParams : 0);
    return std::pair<float, float>(Pool().records[0].size[0], Pool().records[0].size[1]);
  };
  const auto absent = sizes(false, 0, 0);
  // Both components sit exactly on the threshold, which pins the comparison as strict: equal is
  // not yet above.
  const auto at_threshold = sizes(true, t, t);
  EXPECT_EQ(at_threshold, absent) << "components not above the threshold leave the default";
  const auto larger_y = sizes(true, t + 1.0f, t);
  const auto larger_z = sizes(true, t, t + 1.0f);
  EXPECT_NE(larger_y.first, absent.first);
  EXPECT_EQ(larger_y.second, absent.second);
  EXPECT_EQ(larger_z.first, absent.first);
  EXPECT_NE(larger_z.second, absent.second);

  std::vector<Site> sites;
  const float d = DefaultScale();
  // One set of symbols serves both checks although no spawn raised both components, because the
  // first size reads only TY and the second only TZ. The expected scale is the component itself, t
  // + 1, not its distance from the threshold.
  const Symbols symbols = SymbolsFor({d, d, d, t + 1.0f, t + 1.0f}, 0x123);
  EXPECT_FALSE(BitsDiffer(larger_y.first, Formula(symbols, "", sites).Evaluate(TableOf(42).cells[1].start).value));
  EXPECT_FALSE(BitsDiffer(larger_z.second, Formula(symbols, "", sites).Evaluate(TableOf(42).cells[2].start).value));
}

}  // namespace
}  // namespace tarn::render
