// The definition classes outside a test fixture, for fuzz targets and benchmarks: guest memory
// with the placed globals, the heap's locks, a guest thread on the calling thread, the program's
// registered routines in the indirect-call table, the classes' image data and the text stream
// class.
#pragma once

#include "tests/support/guest_program.h"

namespace tarn::test {

class DefinitionEnvironment {
 public:
  // Aborts when guest memory or the globals cannot be set up.
  DefinitionEnvironment();

  orvix::memory::Memory& memory() { return program_.memory(); }

 private:
  GuestProgram program_{"definition environment"};
};

}  // namespace tarn::test
