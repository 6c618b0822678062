// The registration headers are the runtime's, so that platform libraries register routines too.
#pragma once

#include "orvix/registration/guest_abi.h"
