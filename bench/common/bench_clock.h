// The benchmarks' clock from the performance counter: milliseconds and seconds.
#pragma once

#include <windows.h>

namespace bench {

inline double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1000.0 / f.QuadPart;
}

inline double Seconds() { return Now() / 1000.0; }

}  // namespace bench
