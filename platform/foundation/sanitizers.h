#pragma once
// FND_ASAN / FND_TSAN: 1 when this file is compiled for the address (with
// undefined behaviour) or the thread sanitizer, whichever compiler says so
// (one defines __SANITIZE_*__, the other answers __has_feature).

#if defined(__SANITIZE_ADDRESS__)
#define FND_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FND_ASAN 1
#endif
#endif
#ifndef FND_ASAN
#define FND_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define FND_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FND_TSAN 1
#endif
#endif
#ifndef FND_TSAN
#define FND_TSAN 0
#endif
