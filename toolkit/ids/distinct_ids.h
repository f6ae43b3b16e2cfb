// The compile-time check that a table of numbers (window messages, command
// ids) holds each number once. No system header.
#pragma once

namespace distinct_ids {

template <unsigned int N>
constexpr bool AllDistinct(const unsigned int (&m)[N]) {
    for (unsigned int i = 0; i < N; ++i)
        for (unsigned int j = i + 1; j < N; ++j)
            if (m[i] == m[j]) return false;
    return true;
}

}  // namespace distinct_ids
