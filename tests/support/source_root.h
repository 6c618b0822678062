#pragma once

namespace orvix::test {
// The repository's root, for tests that run its scripts and read its seeds. Kept out of the
// compile lines, so that clones in other folders compile the tests identically.
const char* SourceRoot();
}  // namespace orvix::test

#define ORVIX_SOURCE_ROOT (::orvix::test::SourceRoot())
