#pragma once

// Defines TL_ADDRESS_SANITIZER in a build with the address sanitizer (either
// compiler's way of saying so).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TL_ADDRESS_SANITIZER 1
#endif
