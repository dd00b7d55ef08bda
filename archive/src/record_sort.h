// The bottom-up merge sort that orders index records, or positions of them.
// Its order among equal records is part of the archive's behaviour
// (compaction reports records in it), so it is this exact scheme and not a
// library sort: runs of width 1, 2, 4, ... are merged pairwise from one array
// into the other, a last run without a partner is copied unchanged, and of two
// equal records the right run's one comes first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "format.h"

namespace tl2 {

// Sorts records by precedes (a strict "comes before"); work is the second
// array and must be as long as records. Allocates nothing.
template <class Element, class Precedes>
void bottomUpMergeSort(std::span<Element> records, std::span<Element> work, Precedes precedes) {
    const std::size_t count = records.size();
    std::span<Element> source = records;
    std::span<Element> target = work;
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t start = 0; start < count; start += 2 * width) {
            if (start + width > count) {
                std::copy(source.begin() + start, source.end(), target.begin() + start);
                continue;
            }
            auto left = source.begin() + start;
            const auto leftEnd = left + width;
            auto right = leftEnd;
            const auto rightEnd = source.begin() + std::min(start + 2 * width, count);
            auto out = target.begin() + start;
            while (left != leftEnd && right != rightEnd) {
                *out++ = precedes(*left, *right) ? *left++ : *right++;
            }
            out = std::copy(left, leftEnd, out);
            std::copy(right, rightEnd, out);
        }
        std::swap(source, target);
    }
    if (source.data() != records.data()) {
        std::copy(source.begin(), source.end(), records.begin());
    }
}

}  // namespace tl2
