#pragma once

// Byte scans shared by the searches: the folded literal prefilter and the checks for a stop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <string>
#include <string_view>

namespace tavrel::scan {

// A literal ready for the scan: lower-cased letters, and for each byte whether it is a letter
// (compared with bit 5 set) or not (compared exactly).
struct FoldedLiteral {
    std::string lower;
    std::string orMask;
    explicit FoldedLiteral(std::string_view lit) {
        for (char c : lit) {
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            lower += letter ? static_cast<char>(c | 0x20) : c;
            orMask += letter ? static_cast<char>(0x20) : static_cast<char>(0);
        }
    }
    bool At(const char* p) const {
        for (std::size_t i = 0; i < lower.size(); ++i) {
            if (static_cast<char>(p[i] | orMask[i]) != lower[i])
                return false;
        }
        return true;
    }
};

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The first occurrence of lit starting in [from, to) of hay; to + lit size - 1 <= n. Tests the
// first and the last byte of the literal sixteen or thirty-two positions at a time and compares
// the whole literal only where both fit.
inline std::size_t FindFoldedSse2(const char* hay, std::size_t from, std::size_t to,
                                  const FoldedLiteral& lit) {
    const std::size_t last = lit.lower.size() - 1;
    const __m128i f = _mm_set1_epi8(lit.lower[0]);
    const __m128i fo = _mm_set1_epi8(lit.orMask[0]);
    const __m128i l = _mm_set1_epi8(lit.lower[last]);
    const __m128i lo = _mm_set1_epi8(lit.orMask[last]);
    std::size_t i = from;
    for (; i + 16 <= to; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + last));
        __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fo), f),
                                   _mm_cmpeq_epi8(_mm_or_si128(b, lo), l));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (mask != 0) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (lit.At(hay + i + bit))
                return i + bit;
            mask &= mask - 1;
        }
    }
    for (; i < to; ++i) {
        if (lit.At(hay + i))
            return i;
    }
    return kNotFound;
}

__attribute__((target("avx2"))) inline std::size_t
FindFoldedAvx2(const char* hay, std::size_t from, std::size_t to, const FoldedLiteral& lit) {
    const std::size_t last = lit.lower.size() - 1;
    const __m256i f = _mm256_set1_epi8(lit.lower[0]);
    const __m256i fo = _mm256_set1_epi8(lit.orMask[0]);
    const __m256i l = _mm256_set1_epi8(lit.lower[last]);
    const __m256i lo = _mm256_set1_epi8(lit.orMask[last]);
    std::size_t i = from;
    for (; i + 32 <= to; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + last));
        __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, fo), f),
                                      _mm256_cmpeq_epi8(_mm256_or_si256(b, lo), l));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(eq));
        while (mask != 0) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (lit.At(hay + i + bit))
                return i + bit;
            mask &= mask - 1;
        }
    }
    return FindFoldedSse2(hay, i, to, lit);
}

inline std::size_t FindFolded(const char* hay, std::size_t from, std::size_t to,
                              const FoldedLiteral& lit) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? FindFoldedAvx2(hay, from, to, lit) : FindFoldedSse2(hay, from, to, lit);
}

inline bool HasHighByte(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t acc = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        acc |= w;
    }
    for (; n > 0; ++p, --n)
        acc |= static_cast<unsigned char>(*p);
    return (acc & 0x8080808080808080ULL) != 0;
}
inline constexpr std::size_t kStopCheckBytes = 4u << 20;
// Often enough that a stop is seen within a tenth of a second even when each name takes the
// expression engine up to its limits; a relaxed load costs nothing beside a match.
inline constexpr unsigned kStopCheckRecords = 16;

inline bool Stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

} // namespace tavrel::scan
