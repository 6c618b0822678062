// The runtime library's string routines over guest memory: 8-bit strings and 16-bit (big-endian
// unit) strings, zero-terminated. The copies behave as if through a temporary buffer, so a string
// may be copied onto itself or appended to itself. A string that guest memory ends before its
// terminator, or a copy that would run past that end, is refused and logged: a length of 0,
// nothing written.
#pragma once

#include <cstdint>

namespace orvix::console {

// Characters before the terminator.
uint32_t GuestStrlen(uint32_t address);
uint32_t GuestWcslen(uint32_t address);
// Copies at most count characters of src to dst and fills the rest of the count bytes with 0: dst
// holds no terminator when src is count characters or longer. Returns dst; a source or
// destination that guest memory ends in is refused, nothing written.
uint32_t GuestStrncpy(uint32_t dst, uint32_t src, uint32_t count);
// The wide twin of GuestStrncpy: at most count units, the rest of the count filled with 0.
uint32_t GuestWcsncpy(uint32_t dst, uint32_t src, uint32_t count);
// Base-10 integers of a text as the console's strtol reads them (leading white space, a sign,
// digits; saturated at the 32-bit limits); 0 for no digits or a text guest memory ends in.
int32_t GuestAtoi(uint32_t text);
int32_t GuestWtoi(uint32_t wide_text);
// The console's strtod of a text; 0 for no number or a text guest memory ends in.
double GuestAtof(uint32_t text);
// Upper-cases a to z in place (no other character changes); returns address.
uint32_t GuestStrupr(uint32_t address);
// Copies src with its terminator to dst; returns dst.
uint32_t GuestWcscpy(uint32_t dst, uint32_t src);
// Compares two 16-bit strings unit by unit: negative, 0 or positive as a orders before, equal
// to or after b. A string that guest memory ends before its terminator compares as empty.
int32_t GuestWcscmp(uint32_t a, uint32_t b);
// Appends src with its terminator to the end of the string at dst; returns dst.
uint32_t GuestWcscat(uint32_t dst, uint32_t src);

}  // namespace orvix::console
