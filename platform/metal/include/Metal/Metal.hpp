// The CPU stand-in for the graphics API that the GPU plug-in draws with.
#pragma once

#include "Foundation/Foundation.hpp"
#include "Metal/MTLCommandBuffer.hpp"
#include "Metal/MTLDevice.hpp"
#include "Metal/MTLLibrary.hpp"
#include "Metal/MTLObject.hpp"
#include "Metal/MTLPixelFormat.hpp"
#include "Metal/MTLRenderPass.hpp"
#include "Metal/MTLResource.hpp"
#include "Metal/MTLState.hpp"
#include "Metal/MTLTypes.hpp"
