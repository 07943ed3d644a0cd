// The Windows kernel headers, made usable from C++: the DDK's wdm.h re-declares two intrinsics that
// intrin.h already defines inline, which C tolerates and C++ does not, so its copies get other names.
#pragma once
#include <intrin.h>
#define InterlockedBitTestAndSet wdm_InterlockedBitTestAndSet
#define InterlockedBitTestAndReset wdm_InterlockedBitTestAndReset
#include <ddk/wdm.h>
#undef InterlockedBitTestAndSet
#undef InterlockedBitTestAndReset
