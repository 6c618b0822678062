// Functions that ThreadSanitizer does not instrument: pure arithmetic on a draw's or dispatch's own
// constants, run once a texel by the host passes. They read only their arguments (values and
// per-draw records that no thread writes while the pass runs), so the checker can find no race in
// them, yet its checks of their field reads cost most of a frame's time under it. The texels they
// work on are read and written elsewhere, in code that stays checked.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ORVIX_PURE_TEXEL_MATH __attribute__((no_sanitize("thread")))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIX_PURE_TEXEL_MATH __attribute__((no_sanitize("thread")))
#endif
#endif
#ifndef ORVIX_PURE_TEXEL_MATH
#define ORVIX_PURE_TEXEL_MATH
#endif
