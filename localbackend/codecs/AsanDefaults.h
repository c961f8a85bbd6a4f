#pragma once

// Included once, by the main file of each program that may open the image
// codecs module (the gateway, the test programs).
//
// The leak checker of this compiler's sanitizer crashes at exit ("Tracer caught
// signal 11") while it reads the thread-local blocks of a library opened after
// the start, as the codecs module and the libraries it brings are, on this C
// library. Without following those blocks it has fewer places to find pointers
// in, so it can report more, never less. Options given in ASAN_OPTIONS still
// apply on top of this default.
#include "AddressSanitizer.h"

#ifdef TL_ADDRESS_SANITIZER
#define TL_ASAN_DEFAULTS 1
#endif

#ifdef TL_ASAN_DEFAULTS
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
