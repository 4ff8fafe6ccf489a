// <windows.h> without the rarely used parts and without the min/max macros
// that would break std::min and std::max (libstdc++ may already ask for the
// latter).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
