// Log lines of the Metal command processor's files: the "core" category, the processor's one
// source location and the calling function's name.
#pragma once

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/log.h"

// The arguments sit inside the null check, so they are evaluated only when LoggerFor returns a
// logger for that level; don't put needed side effects in them. __LINE__ and __func__ expand at
// the call site, while the location string is shared. The level is expanded twice, so pass a plain
// constant. The do/while makes the macro one statement, usable in an unbraced if/else.
#define MCP_LOG_AT(level, ...)                                                                                 \
  do {                                                                                                         \
    if (::spdlog::logger* mcp_logger_ = ::orvix::detail::LoggerFor(::orvix::log::core(), (level))) {           \
      mcp_logger_->log(                                                                                        \
          ::spdlog::source_loc{::orvix::graphics::metal::MetalCommandProcessor::kLogLocation, __LINE__, __func__}, \
          (level), __VA_ARGS__);                                                                               \
    }                                                                                                          \
  } while (0)
#define MCP_LOG_DEBUG_AT(...) MCP_LOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define MCP_LOG_INFO_AT(...) MCP_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define MCP_LOG_ERROR_AT(...) MCP_LOG_AT(::spdlog::level::err, __VA_ARGS__)
