/*
 * Searches a catalogue's discs for names and comments that match a pattern, honouring size limits.
 * NameMatcher compiles the pattern once, in UTF-8 and byte modes. The tree walks use it on a
 * loaded DiscContent, first scanning the name arena for a literal the pattern needs, with SIMD.
 * FindItems runs worker threads that walk the marked discs' trees, while the calling thread loads
 * content and adds each disc's hits to FoundItems in catalogue order. SearchFiles instead reads
 * unloaded content files with SearchContentBytes and passes rows to a callback, keeping only a
 * small window of discs ahead of delivery.
 */
#include "search/SearchEngine.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "localisation/Encoding.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/Utf8.h"
#include "search/FoundItems.h"

// The 8-bit code unit width must be defined before pcre2.h is included; it maps the plain pcre2_*
// names onto the byte and UTF-8 API used throughout.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <deque>
#include <exception>
#include <immintrin.h>
#include <locale.h>
#include <mutex>
#include <optional>
#include <pcre2.h>
#include <string>
#include <thread>
#include <type_traits>
#include <wctype.h>

namespace tavrel {

// ---------------------------------------------------------------------------------------------
// Patterns and limits

namespace {

// Builds a new string instead of editing in place, so a replacement that itself contains from (as
// "\\" to "\\\\") is never scanned again; i resumes just after each match.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (true) {
        std::size_t j = s.find(from, i);
        if (j == std::string::npos)
            break;
        out.append(s, i, j - i);
        out.append(to);
        i = j + from.size();
    }
    out.append(s, i, std::string::npos);
    s = std::move(out);
}

// unitIndex 0, 1 or 2 multiplies by 1, 1024 or 1048576: 5 with unit 2 gives 5 << 20 = 5242880. The
// value is capped below 2^31, so even the largest shift stays far inside int64.
std::int64_t LimitBytes(std::int64_t value, int unitIndex) {
    if (value < 1 || value > 2147483647)
        throw Error("A size limit must be a whole number from 1 to 2147483647");
    if (unitIndex < 0 || unitIndex > 2)
        throw Error("Unknown size unit");
    return value << (10 * unitIndex);
}

// Made once by a function-local static and never freed; null when the system has no C.UTF-8
// locale, which UpperCaseText checks before using it.
locale_t Utf8Locale() {
    static locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

} // namespace

std::string WildcardToRegExpr(std::string_view text) {
    std::string s(text);
    ReplaceAll(s, "\\", "\\\\");
    ReplaceAll(s, ".", "\\.");
    ReplaceAll(s, "?", ".?");
    ReplaceAll(s, "*", ".*");
    ReplaceAll(s, "+", "\\+");
    return s;
}

std::int64_t Find_GetMinSize(std::int64_t value, int unitIndex) {
    return LimitBytes(value, unitIndex);
}
std::int64_t Find_GetMaxSize(std::int64_t value, int unitIndex) {
    return LimitBytes(value, unitIndex);
}

// A search is refused only when both limits are on and the maximum is below the minimum, e.g. min
// 10 and max 5; a single limit or equal limits always pass.
bool FindSizeLimitsAllowSearch(bool useMin, std::int64_t minBytes, bool useMax,
                               std::int64_t maxBytes) {
    return !(useMin && useMax && maxBytes < minBytes);
}

// Validity is checked first, so the decoding loop can trust each lead byte's length and read
// text[i + k] without bounds checks. Example: "é" (C3 A9) decodes to U+00E9, towupper_l gives
// U+00C9, and AppendUtf8 writes C3 89.
std::string UpperCaseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    locale_t loc = Utf8Locale();
    // Text that is not valid UTF-8, or a system without the locale, gets ASCII letters raised
    // only; bytes at 0x80 and above are copied unchanged.
    if (!IsValidUtf8(text) || loc == static_cast<locale_t>(nullptr)) {
        for (char c : text)
            out += AsciiUpper(c);
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t n;
        if (b < 0x80) {
            c = b, n = 1;
        } else if (b < 0xE0) {
            c = b & 0x1F, n = 2;
        } else if (b < 0xF0) {
            c = b & 0x0F, n = 3;
        } else {
            c = b & 0x07, n = 4;
        }
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        // towupper_l maps one code point to one code point, so a character whose upper case is
        // longer stays as the table gives it.
        auto up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
        AppendUtf8(out, up);
    }
    return out;
}

// Entries are compared by their upper case, so "Foo" and "FOO" count as one and the spelling
// entered first is kept. New texts go to the end; once the list holds more than kSearchHistoryMax,
// the oldest entry at the front is dropped.
void AddToSearchHistory(std::vector<std::string>& history, const std::string& text) {
    std::string key = UpperCaseText(text);
    bool known = std::any_of(history.begin(), history.end(),
                             [&](const std::string& h) { return UpperCaseText(h) == key; });
    if (!known)
        history.push_back(text);
    if (history.size() > kSearchHistoryMax)
        history.erase(history.begin());
}

// ---------------------------------------------------------------------------------------------
// Literal prefilters
//
// A prefilter literal is ASCII text that every accepted name contains, ignoring ASCII case. It is
// necessary, not sufficient: names that contain it still go through the expression. The letters
// k and s never belong to a literal: the engine's caseless UTF-8 mode lets them match the Kelvin
// sign and the long s, which an ASCII comparison would miss.

namespace {

// Non-ASCII bytes are excluded too, because the byte-wise ASCII folding of the scan cannot follow
// Unicode case.
bool LiteralChar(unsigned char c) {
    return c < 0x80 && c != 'k' && c != 'K' && c != 's' && c != 'S';
}

// The longest literal run of a plain text.
std::string PlainLiteral(std::string_view text) {
    // Example: "mask.txt" gives the run "ma", then s and k break it, then ".txt" grows to four
    // bytes and wins over "ma".
    std::string best, run;
    for (char ch : text) {
        if (LiteralChar(static_cast<unsigned char>(ch))) {
            run += ch;
        } else {
            if (run.size() > best.size())
                best = run;
            run.clear();
        }
    }
    return run.size() > best.size() ? run : best;
}

// Skips a character class starting at p[i] == '['; returns the index after its ']' or npos.
std::size_t SkipClass(std::string_view p, std::size_t i) {
    // A ']' right after '[' or '[^' is a member, not the end; escapes skip two bytes, and a POSIX
    // [:name:] is skipped whole so its ']' does not close the class. Example: "[]a]" returns 4.
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == '^')
        ++j;
    if (j < p.size() && p[j] == ']')
        ++j;
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
            j += 2;
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            std::size_t e = p.find(":]", j + 2);
            j = e == std::string_view::npos ? j + 1 : e + 2;
        } else {
            ++j;
        }
    }
    return j < p.size() ? j + 1 : std::string_view::npos;
}

// Skips a group starting at p[i] == '('; returns the index after its ')' or npos.
std::size_t SkipGroup(std::string_view p, std::size_t i) {
    // depth counts nested parentheses; classes are skipped with SkipClass so parentheses inside
    // them do not count. An unbalanced group gives npos, and so does an escape that steps past the
    // end.
    int depth = 0;
    std::size_t j = i;
    while (j < p.size()) {
        char c = p[j];
        if (c == '\\') {
            j += 2;
        } else if (c == '[') {
            j = SkipClass(p, j);
            if (j == std::string_view::npos)
                return j;
        } else if (c == '(') {
            ++depth, ++j;
        } else if (c == ')') {
            ++j;
            if (--depth == 0)
                return j;
        } else {
            ++j;
        }
    }
    return std::string_view::npos;
}

// The longest run of literal characters that every match of a (compiled, valid) expression
// holds, or "" when the expression uses anything this reading does not follow: alternation,
// braces, option settings and verbs, \Q...\E, escapes that are not plain punctuation or simple
// classes. Only what stands at the top level counts; groups and classes end a run.
std::string RegexLiteral(std::string_view p) {
    // Any of these makes the reading unable to prove a literal. Returning an empty literal is
    // always allowed, because a literal only filters names out early and is never needed for a
    // match.
    for (std::string_view bad : {"\\Q", "\\E", "(?", "(*", "\\c", "|", "{"}) {
        if (p.find(bad) != std::string_view::npos)
            return {};
    }
    // run is the literal stretch being read and best the longest one finished; flush closes run.
    std::string best, run;
    bool lastInRun = false; // the atom just read is the last character of run
    auto flush = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
        lastInRun = false;
    };
    // A '?' or '+' right after a quantifier makes it lazy or possessive; it is consumed here so it
    // is not read as a new quantifier on an already closed run.
    auto skipQuantifierSuffix = [&](std::size_t& i) {
        if (i < p.size() && (p[i] == '?' || p[i] == '+'))
            ++i;
    };
    std::size_t i = 0;
    while (i < p.size()) {
        auto c = static_cast<unsigned char>(p[i]);
        // Example: wildcard "ab?c" becomes "ab.?c"; '.' flushes "ab", '?' finds lastInRun false
        // and pops nothing, then "c" forms a shorter run, so the literal is "ab". For "abc?" the
        // '?' pops the c first, leaving "ab".
        if (c == '?' || c == '*') { // the atom before may be absent
            if (lastInRun)
                run.pop_back();
            flush();
            ++i;
            skipQuantifierSuffix(i);
        } else if (c == '+') { // the atom before is there at least once
            flush();
            ++i;
            skipQuantifierSuffix(i);
        } else if (c == '\\') {
            if (i + 1 >= p.size())
                return {};
            auto e = static_cast<unsigned char>(p[i + 1]);
            i += 2;
            // An escaped ASCII punctuation byte stands for itself and extends the run. Escapes
            // naming a class or an assertion end the run. Any other escape, such as \x, \p or a
            // back reference, gives up.
            if (e < 0x80 && !std::isalnum(e)) {
                run += static_cast<char>(e);
                lastInRun = true;
            } else if (e < 0x80 && std::strchr("dDwWsShHvVbBAzZG", e) != nullptr) {
                flush();
            } else {
                return {};
            }
        } else if (c == '[') {
            i = SkipClass(p, i);
            if (i == std::string_view::npos)
                return {};
            flush();
        } else if (c == '(') {
            i = SkipGroup(p, i);
            if (i == std::string_view::npos)
                return {};
            flush();
        } else if (c == ')') {
            // A ')' at the top level means the groups do not balance as read here, so no literal
            // is claimed.
            return {};
        } else if (c == '.' || c == '^' || c == '$' || !LiteralChar(c)) {
            flush();
            ++i;
        } else {
            run += static_cast<char>(c);
            lastInRun = true;
            ++i;
        }
    }
    flush();
    return best;
}

// A literal ready for the scan: lower-cased letters, and for each byte whether it is a letter
// (compared with bit 5 set) or not (compared exactly).
struct FoldedLiteral {
    // lower holds letters with bit 5 set; orMask holds 0x20 under letters and 0 under other bytes.
    std::string lower;
    std::string orMask;
    explicit FoldedLiteral(std::string_view lit) {
        for (char c : lit) {
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            lower += letter ? static_cast<char>(c | 0x20) : c;
            orMask += letter ? static_cast<char>(0x20) : static_cast<char>(0);
        }
    }
    // OR-ing a hay byte with the mask lowers an ASCII capital and leaves other bytes as they are.
    // Example: literal "Ab1" gives lower "ab1", mask 20 20 00, and matches "aB1" but not "aB!".
    // The caller must have lower.size() bytes readable at p.
    bool At(const char* p) const {
        for (std::size_t i = 0; i < lower.size(); ++i) {
            if (static_cast<char>(p[i] | orMask[i]) != lower[i])
                return false;
        }
        return true;
    }
};

// The value that FindFolded returns, and MayContain keeps, when there is no occurrence.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The first occurrence of lit starting in [from, to) of hay; to + lit size - 1 <= n. Tests the
// first and the last byte of the literal sixteen or thirty-two positions at a time and compares
// the whole literal only where both fit.
std::size_t FindFoldedSse2(const char* hay, std::size_t from, std::size_t to,
                           const FoldedLiteral& lit) {
    // The literal must not be empty, since last is size - 1; callers only pass literals of two or
    // more bytes. The load at i + last stays inside the buffer because to + size - 1 <= n.
    const std::size_t last = lit.lower.size() - 1;
    const __m128i f = _mm_set1_epi8(lit.lower[0]);
    const __m128i fo = _mm_set1_epi8(lit.orMask[0]);
    const __m128i l = _mm_set1_epi8(lit.lower[last]);
    const __m128i lo = _mm_set1_epi8(lit.orMask[last]);
    std::size_t i = from;
    // Example: from 0, to 40: blocks start at 0 and 16; a block at 32 would pass 40, so 32 to 39
    // go to the byte loop below.
    for (; i + 16 <= to; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + last));
        __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fo), f),
                                   _mm_cmpeq_epi8(_mm_or_si128(b, lo), l));
        // Each set bit marks a start whose first and last bytes both fit. __builtin_ctz takes the
        // lowest, and mask &= mask - 1 clears it, so candidates are checked in order and the first
        // hit returned is the earliest.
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

// The target attribute builds only this function with AVX2; FindFolded calls it only when the
// processor reports AVX2.
__attribute__((target("avx2"))) std::size_t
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
    // The tail under 32 bytes goes to the SSE2 version, which may still take one 16-byte block
    // before its byte loop.
    return FindFoldedSse2(hay, i, to, lit);
}

std::size_t FindFolded(const char* hay, std::size_t from, std::size_t to,
                       const FoldedLiteral& lit) {
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? FindFoldedAvx2(hay, from, to, lit) : FindFoldedSse2(hay, from, to, lit);
}

// ORs the text into one word, eight bytes at a time through memcpy so unaligned reads are fine,
// and then tests every byte's top bit. Example: "abc\xC3" leaves 0xC3 in acc, so the result is
// true; an empty text gives false.
bool HasHighByte(std::string_view s) {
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

// A backslash before an ASCII non-alphanumeric byte always means that byte in the engine's syntax,
// so the result matches the text literally; non-ASCII bytes pass as they are. Example: "a.b"
// becomes "a\.b".
std::string EscapeLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u))
            out += '\\';
        out += c;
    }
    return out;
}

// pcre2_get_error_message returns the message length, or a negative code for an unknown error or a
// full buffer; the latter falls back to a fixed text.
std::string EngineMessage(int code) {
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(code, buf, sizeof buf);
    if (n < 0)
        return "Invalid regular expression";
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NameMatcher

NameMatcher::NameMatcher(ExprType type, std::string_view text)
    : type_(type) {
    // Plain text keeps its upper case as the pattern; an empty plain text matches everything and
    // compiles nothing.
    if (type == ExprType::Plain) {
        pattern_ = UpperCaseText(text);
        if (text.empty()) {
            matchesAll_ = true;
            return;
        }
        expression_ = EscapeLiteral(text);
        literal_ = PlainLiteral(text);
    } else {
        pattern_ = std::string(text);
        expression_ = type == ExprType::Wildcard ? WildcardToRegExpr(text) : std::string(text);
    }

    // Caseless matching ignores case; DOTALL lets '.' match line breaks as well.
    const std::uint32_t options = PCRE2_CASELESS | PCRE2_DOTALL;
    auto expr = reinterpret_cast<PCRE2_SPTR>(expression_.data());
    int err = 0;
    PCRE2_SIZE offset = 0;
    // UTF-mode code exists only for a pattern that is valid UTF-8. PCRE2_MATCH_INVALID_UTF lets it
    // run on names that are not valid UTF-8 instead of failing on them.
    if (IsValidUtf8(expression_)) {
        utf_ = pcre2_compile(expr, expression_.size(),
                             options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
        if (utf_ == nullptr)
            throw Error(EngineMessage(err));
        // When JIT compilation fails, the flag stays false and Run uses the interpreter.
        utfJit_ = pcre2_jit_compile(static_cast<pcre2_code*>(utf_), PCRE2_JIT_COMPLETE) == 0;
    }
    // Byte mode is always tried. Its failure alone is accepted when UTF code exists, since some
    // patterns, such as a code point above \x{ff}, compile only in UTF mode.
    bytes_ = pcre2_compile(expr, expression_.size(), options, &err, &offset, nullptr);
    if (bytes_ == nullptr && utf_ == nullptr)
        throw Error(EngineMessage(err));
    if (bytes_ != nullptr)
        bytesJit_ = pcre2_jit_compile(static_cast<pcre2_code*>(bytes_), PCRE2_JIT_COMPLETE) == 0;

    // For wildcards and expressions the literal is read from the expression, so a wildcard is read
    // after WildcardToRegExpr.
    if (type != ExprType::Plain)
        literal_ = RegexLiteral(expression_);
    // An expression that accepts the empty text needs no literal, whatever the reading above says.
    if (Match(std::string_view()))
        literal_.clear();
}

// pcre2_code_free returns at once for a null code, so a pattern without UTF or byte code frees
// cleanly.
NameMatcher::~NameMatcher() {
    pcre2_code_free(static_cast<pcre2_code*>(utf_));
    pcre2_code_free(static_cast<pcre2_code*>(bytes_));
}

// One ovector pair is enough: only the whole match's span is read.
NameMatcher::Scratch::Scratch(const NameMatcher&)
    : data_(pcre2_match_data_create(1, nullptr)) {
    if (data_ == nullptr)
        throw std::bad_alloc();
}

NameMatcher::Scratch::~Scratch() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
}

// An empty view may carry a null pointer, so it is replaced by an empty literal's address. A JIT
// run that exceeds its stack is repeated on the interpreter; any other JIT result is final.
int NameMatcher::Run(const void* code, bool jit, std::string_view text, void* data) const {
    auto* c = static_cast<const pcre2_code*>(code);
    auto* md = static_cast<pcre2_match_data*>(data);
    auto s = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
    if (jit) {
        int rc = pcre2_jit_match(c, s, text.size(), 0, 0, md, nullptr);
        if (rc != PCRE2_ERROR_JIT_STACKLIMIT)
            return rc;
    }
    // Resource limits hit by a pathological expression count as no match.
    return pcre2_match(c, s, text.size(), 0, 0, md, nullptr);
}

// The UTF code is tried first. The byte code runs only when there is no UTF code, or when the name
// holds high bytes and is not valid UTF-8. A plain ASCII name whose UTF run fails is therefore not
// run again.
std::optional<MatchSpan> NameMatcher::Find(std::string_view text, Scratch& scratch) const {
    if (matchesAll_)
        return MatchSpan{};
    // ovector[0] and [1] are the byte offsets where the whole match starts and ends.
    auto span = [&]() {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data*>(scratch.data_));
        return MatchSpan{ov[0], ov[1] - ov[0]};
    };
    if (utf_ != nullptr && Run(utf_, utfJit_, text, scratch.data_) >= 0)
        return span();
    if (bytes_ != nullptr && (utf_ == nullptr || (HasHighByte(text) && !IsValidUtf8(text))) &&
        Run(bytes_, bytesJit_, text, scratch.data_) >= 0)
        return span();
    return std::nullopt;
}

bool NameMatcher::Match(std::string_view text, Scratch& scratch) const {
    return Find(text, scratch).has_value();
}

// Each call makes its own Scratch; loops should keep one Scratch and call the two-argument Match.
bool NameMatcher::Match(std::string_view text) const {
    Scratch s(*this);
    return Match(text, s);
}

std::optional<MatchSpan> NameMatcher::FirstMatch(std::string_view text) const {
    Scratch s(*this);
    return Find(text, s);
}

// ---------------------------------------------------------------------------------------------
// The content walk

RecIndex SubtreeEnd(const DiscContent& content, RecIndex record) {
    // Walks up from record until one of them has a Next, which is where the subtree ends. Example:
    // folder 1 with children 2 and 3 and Next 4 gives 4. When no record up the chain has a Next,
    // the subtree runs to the last record.
    const auto& recs = content.Records;
    for (RecIndex r = record; r != kNoRec; r = recs[r].Parent) {
        if (recs[r].Next != kNoRec)
            return recs[r].Next;
    }
    return static_cast<RecIndex>(recs.size());
}

namespace {

// Holds one tree's search state. Its own Scratch lets walks of different discs run on different
// threads with one shared matcher.
struct Walk {
    const DiscContent& content;
    const NameMatcher& matcher;
    const SizeLimits& limits;
    std::vector<RecIndex>& hits;
    NameMatcher::Scratch scratch;
    // Found once per walk: whether the empty text matches, which decides records that have no
    // comment to test.
    bool emptyMatches;

    Walk(const DiscContent& c, const NameMatcher& m, const SizeLimits& l, std::vector<RecIndex>& h)
        : content(c)
        , matcher(m)
        , limits(l)
        , hits(h)
        , scratch(m)
        , emptyMatches(m.Match(std::string_view(), scratch)) {}

    // The name is tested first and the comment only when the name fails. A record with no comment,
    // or an archive marker, is judged as if it had an empty comment.
    bool Matches(const TCDCFileRec& r) {
        if (matcher.MatchesAll())
            return true;
        if (matcher.Match(content.Name(r), scratch))
            return true;
        // An archive's marker is no comment of the user's.
        if (r.CommentLength == 0 || IsArchiveFolder(content, r))
            return emptyMatches;
        return matcher.Match(content.Comment(r), scratch);
    }
};

// The stop flag is polled every 4 MiB of scanned arena or every 32768 records; a relaxed load is
// enough since only the flag itself is read.
constexpr std::size_t kStopCheckBytes = 4u << 20;
constexpr unsigned kStopCheckRecords = 1u << 15;

// A null stop pointer means the walk cannot be stopped.
bool Stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

} // namespace

// Returns false only when stopped, leaving the hits found so far in hits.
bool SearchDiscContentPlain(const DiscContent& content, const NameMatcher& matcher,
                            const SizeLimits& limits, std::vector<RecIndex>& hits,
                            const std::atomic<bool>* stop) {
    Walk w(content, matcher, limits, hits);
    const auto& recs = content.Records;
    const auto n = static_cast<RecIndex>(recs.size());
    unsigned sinceCheck = 0;
    // The walk begins at record 1, so record 0 is never a hit.
    for (RecIndex i = 1; i < n;) {
        if (++sinceCheck == kStopCheckRecords) {
            sinceCheck = 0;
            if (Stopped(stop))
                return false;
        }
        const TCDCFileRec& r = recs[i];
        if (r.IsHead()) {
            ++i;
            continue;
        }
        // Too small: neither a hit nor entered. Too large: not a hit but entered. Example: with a
        // 5 MB maximum, a 10 MB folder is not listed but its small files are. A hit folder is also
        // not entered.
        bool descend = !limits.TooSmall(r.Size);
        if (descend && !limits.TooLarge(r.Size) && w.Matches(r)) {
            hits.push_back(i);
            descend = false;
        }
        // A folder that is not entered is skipped with SubtreeEnd; otherwise the next record in
        // order follows.
        i = (!descend && r.IsFolder()) ? SubtreeEnd(content, i) : i + 1;
    }
    return true;
}

bool SearchDiscContent(const DiscContent& content, const NameMatcher& matcher,
                       const SizeLimits& limits, std::vector<RecIndex>& hits,
                       const std::atomic<bool>* stop) {
    // Literals shorter than two bytes go through the plain walk.
    const std::string& literal = matcher.Literal();
    if (literal.size() < 2)
        return SearchDiscContentPlain(content, matcher, limits, hits, stop);

    // Candidates come from a scan of the whole name arena for the literal; only the records
    // holding an occurrence are looked at. Records store their names in record order (the
    // builder appends both together), so the record holding a byte is found by a forward search.
    Walk w(content, matcher, limits, hits);
    // When the empty text matches, a record with no comment can match without holding the literal,
    // so the literal proves nothing.
    if (w.emptyMatches)
        return SearchDiscContentPlain(content, matcher, limits, hits, stop);
    const FoldedLiteral lit(literal);
    const std::size_t m = literal.size();
    const auto& recs = content.Records;
    const auto n = static_cast<RecIndex>(recs.size());
    const char* names = content.Names.data();
    const std::size_t arena = content.Names.size();
    // An arena shorter than the literal holds no occurrence and so no hit; the search counts as
    // finished.
    if (arena < m)
        return true;
    // Example: a 100-byte arena and a 3-byte literal give 98, so occurrences may start at 0 to 97.
    const std::size_t lastStart = arena - m + 1; // occurrences start before this
    // Hits this call added are dropped from here if the scan must fall back to the plain walk.
    const std::size_t firstHit = hits.size();

    // A record's name is followed by its comment in the arena, so its extent ends after both.
    auto endOf = [&](RecIndex r) {
        return static_cast<std::size_t>(recs[r].NameOffset) + recs[r].NameLength() +
               recs[r].CommentLength;
    };
    // Index n maps to the arena's end, so skipping to a SubtreeEnd of n ends the scan.
    auto offsetOf = [&](RecIndex r) {
        return r < n ? static_cast<std::size_t>(recs[r].NameOffset) : arena;
    };

    // skipUntil marks the end of the last subtree already decided, whether a hit folder or a
    // folder too small to enter.
    RecIndex cur = 1;
    RecIndex skipUntil = 0;
    std::size_t pos = 0;
    // Scans at most 4 MiB per call; the stop flag is read when a chunk holds no further
    // occurrence.
    while (pos < lastStart) {
        std::size_t chunkEnd = std::min(lastStart, pos + kStopCheckBytes);
        std::size_t q = FindFolded(names, pos, chunkEnd, lit);
        if (q == kNotFound) {
            pos = chunkEnd;
            if (Stopped(stop))
                return false;
            continue;
        }
        // The record holding byte q: the first from cur on whose extent ends after q. A few
        // steps forward first (hits are often close, and the reads stay sequential), then a
        // galloping search for far ones.
        for (int step = 0; step < 48 && cur < n && endOf(cur) <= q; ++step)
            ++cur;
        // The galloping search doubles its step from cur until a record ends after q, then
        // bisects. Example: cur 100 and target 170: hi goes 101, 103, 107, 115, 131, 163 and 227,
        // then bisecting 163 to 227 finds 170.
        if (cur < n && endOf(cur) <= q) {
            RecIndex lo = cur, hi = cur, step = 1;
            while (true) {
                hi = lo + step;
                if (hi >= n || endOf(hi) > q)
                    break;
                lo = hi;
                step *= 2;
            }
            hi = std::min(hi, n);
            while (hi - lo > 1) {
                RecIndex mid = lo + (hi - lo) / 2;
                if (endOf(mid) > q)
                    hi = mid;
                else
                    lo = mid;
            }
            cur = hi;
        }
        // The found record must exist, must start at or before q, and must not be a head; anything
        // else sends the whole tree to the plain walk.
        if (cur >= n || recs[cur].NameOffset > q || recs[cur].IsHead()) {
            // Names not in record order: this tree was not made by the builder. Walk it plainly.
            hits.resize(firstHit);
            return SearchDiscContentPlain(content, matcher, limits, hits, stop);
        }
        const RecIndex i = cur;
        const TCDCFileRec& r = recs[i];
        const std::size_t nameEnd = static_cast<std::size_t>(r.NameOffset) + r.NameLength();
        const std::size_t recEnd = nameEnd + r.CommentLength;
        // The occurrence must lie wholly in the name or wholly in the comment. Example: name "ab"
        // and comment "cd" hold "bc" across the two, which proves nothing.
        if (!(q + m <= nameEnd || (q >= nameEnd && q + m <= recEnd))) {
            pos = q + 1; // the occurrence spans two texts
            continue;
        }
        // Later occurrences in the same record are not needed, so the scan resumes after its
        // comment.
        pos = recEnd; // this record is decided now
        // A hit ancestor holds the literal, so the scan met it earlier and set skipUntil; records
        // inside its subtree are jumped over.
        if (i < skipUntil) {
            pos = std::max(pos, offsetOf(skipUntil));
            continue;
        }
        // A minimum in force is shown by MinSize >= 0. The loop keeps overwriting outer while
        // going up, so it ends with the highest ancestor that is too small. Such a folder was
        // never passed, because the scan jumps straight to records.
        if (limits.MinSize >= 0) {
            // A folder above that is too small was never entered.
            RecIndex outer = kNoRec;
            for (RecIndex p = r.Parent; p != kNoRec; p = recs[p].Parent) {
                if (limits.TooSmall(recs[p].Size))
                    outer = p;
            }
            if (outer != kNoRec) {
                skipUntil = SubtreeEnd(content, outer);
                pos = std::max(pos, offsetOf(skipUntil));
                continue;
            }
            // The record itself is too small: no hit, and a folder's contents are skipped, as in
            // the plain walk.
            if (limits.TooSmall(r.Size)) {
                if (r.IsFolder()) {
                    skipUntil = SubtreeEnd(content, i);
                    pos = std::max(pos, offsetOf(skipUntil));
                }
                continue;
            }
        }
        // A record over the maximum is no hit but its subtree is still searched. The literal is
        // only necessary, so the full match runs now.
        if (limits.TooLarge(r.Size) || !w.Matches(r))
            continue;
        // pos only grows and records follow arena order, so hits come in record order, as the
        // plain walk gives them.
        hits.push_back(i);
        if (r.IsFolder()) {
            skipUntil = SubtreeEnd(content, i);
            pos = std::max(pos, offsetOf(skipUntil));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// FindItems

namespace {

// A message that does not fit its arguments (a missing or damaged language file gives the bare
// key) must not stop the search: the key and the argument are shown instead.
template <typename Arg>
std::string SearchMessage(const char* key, const Arg& arg) {
    // GetMsgFormat raises when the message text does not fit the argument; the fallback joins the
    // key's text and the argument.
    try {
        return GetMsgFormat(key, arg);
    } catch (const std::exception&) {
        // if constexpr picks string joining or std::to_string at compile time, so each
        // instantiation compiles only its own branch.
        if constexpr (std::is_convertible_v<Arg, std::string>)
            return GetMsg(key) + " " + std::string(arg);
        else
            return GetMsg(key) + " " + std::to_string(arg);
    }
}

} // namespace

// Each function formats its message when it is called, not when the texts are made.
SearchTexts LanguageSearchTexts() {
    SearchTexts t;
    t.SearchFor = [](const std::string& pattern) { return SearchMessage("search_for", pattern); };
    t.SearchStatus = [](int found) { return SearchMessage("search_status", found); };
    t.SearchProc = [](const std::string& name) { return SearchMessage("search_proc", name); };
    t.SearchCancel = [] { return GetMsg("search_cancel"); };
    return t;
}

// Whole seconds are truncated: 1999 ms prints "1 s".
std::string SearchSummary(int found, const std::string& suffix, std::int64_t elapsedMs) {
    return "Total " + std::to_string(found) + " item(s) found! " + suffix +
           "\r\nTime = " + std::to_string(elapsedMs / 1000) + " s";
}

namespace {

// started and done are read and written under the run's mutex. hits is written only by the worker
// that walks the disc, and read by the calling thread only after it has seen done.
struct DiscJob {
    std::shared_ptr<TCDCDisc> disc;
    std::shared_ptr<const DiscContent> content; // null: names only, or unreadable
    int index = 0;
    std::vector<RecIndex> hits;
    bool started = false;
    bool done = false;
};

// An empty function gives the fallback text.
std::string TextOr(const std::function<std::string(const std::string&)>& f, const std::string& a,
                   const std::string& fallback) {
    return f ? f(a) : fallback;
}

// One run of FindItems. The calling thread loads each marked disc's content in catalogue order
// and queues it for the worker threads, which walk the trees; it delivers each disc's hits to the
// results in catalogue order as soon as that disc is done, and asks about Cancel meanwhile.
class SearchRun {
public:
    SearchRun(TCDCBase& base, const SearchRequest& request, FoundItems& results,
              const SearchCallbacks& callbacks)
        : base_(base)
        , request_(request)
        , results_(results)
        , callbacks_(callbacks)
        , texts_(callbacks.Texts) {}

    // Workers are started before discs are queued, so each loaded disc can be walked at once while
    // the next one loads.
    SearchOutcome Run() {
        CompilePattern(); // may raise, before the results change
        results_.Clear();
        start_ = std::chrono::steady_clock::now();
        prefix_ = TextOr(texts_.SearchFor, out_.Pattern, "Searching for " + out_.Pattern + "... ");
        if (callbacks_.Started)
            callbacks_.Started(prefix_);
        CollectMarkedDiscs();
        StartWorkers();
        QueueDiscs();
        DeliverTheRest();
        // After a cancel, KeepWhatWasFound has already joined the workers; the later FinishWorkers
        // then finds no threads and only sets closed_.
        if (out_.Cancelled)
            KeepWhatWasFound();
        FinishWorkers();
        Summarise();
        return std::move(out_);
    }

private:
    void CompilePattern() {
        // An empty text always becomes a plain pattern, which matches everything.
        out_.Type = request_.Text.empty() ? ExprType::Plain : request_.Type;
        matcher_ = std::make_shared<const NameMatcher>(out_.Type, request_.Text);
        out_.Matcher = matcher_;
        out_.Pattern = matcher_->Pattern();
        // This Scratch serves the calling thread's disc-name tests; each walk makes its own.
        scratch_.emplace(*matcher_);
    }

    // Each job holds the disc's shared pointer, so a disc removed during the search stays alive
    // until its job is gone.
    void CollectMarkedDiscs() {
        discCount_ = base_.Count();
        for (int d = 0; d < discCount_; ++d) {
            const auto& disc = base_.DiscPtr(d);
            if (!disc->SearchMark)
                continue;
            auto job = std::make_unique<DiscJob>();
            job->disc = disc;
            job->index = d;
            jobs_.push_back(std::move(job));
        }
        // With names only, or no marked disc, no thread starts and every job is delivered without
        // content.
        walks_ = !request_.OnlyNames && !jobs_.empty();
    }

    // Worker threads: each takes the next queued disc and walks its tree.
    void StartWorkers() {
        if (!walks_)
            return;
        // hardware_concurrency may report 0, so at least one thread runs. The count is capped at
        // the number of discs: 8 cores and 3 discs give 3 threads.
        int threadCount = callbacks_.Threads > 0
                              ? callbacks_.Threads
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        threadCount = std::min<int>(threadCount, static_cast<int>(jobs_.size()));
        for (int t = 0; t < threadCount; ++t)
            threads_.emplace_back([this] { Work(); });
    }

    // An empty queue after waking means closed_, so a worker leaves only once the queue is empty.
    // Once stop_ is set, queued discs are marked done without a walk, so the delivering thread
    // never waits for them.
    void Work() {
        while (true) {
            DiscJob* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = queue_.front();
                queue_.pop_front();
                if (stop_.load()) {
                    job->done = true;
                    jobDone_.notify_all();
                    continue;
                }
                job->started = true;
            }
            // The walk runs without the lock; no other thread touches job->hits until done is set
            // below.
            SearchDiscContent(*job->content, *matcher_, request_.Limits, job->hits, &stop_);
            std::lock_guard lock(mutex_);
            job->done = true;
            jobDone_.notify_all();
        }
    }

    // closed_ is set under the lock so that a worker between its check and its wait cannot miss
    // the wake-up.
    void FinishWorkers() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        workReady_.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    // Once Cancel has said yes it is not asked again; stop_ then ends the walks at their next
    // check and turns away queued discs.
    bool AskCancel() {
        if (!out_.Cancelled && callbacks_.Cancelled && callbacks_.Cancelled()) {
            out_.Cancelled = true;
            stop_.store(true);
        }
        return out_.Cancelled;
    }

    // Hands the discs to the workers in order, loading content that is not in memory yet, and
    // delivers whatever is finished meanwhile.
    void QueueDiscs() {
        // Content loads on this thread, one disc at a time and in catalogue order. After each
        // disc, whatever has finished is delivered without waiting.
        for (; queued_ < jobs_.size() && !out_.Cancelled; ++queued_) {
            DiscJob& job = *jobs_[queued_];
            if (walks_)
                LoadAndQueue(job);
            // queued_ + 1 is the limit because a disc that is not yet queued cannot have been
            // walked.
            DeliverReady(queued_ + 1, 0);
            AskCancel();
        }
    }

    // A disc whose content cannot be read is counted as unsearched. Its job keeps a null content,
    // and DeliverReady treats it as ready, so only its name and description are tested.
    void LoadAndQueue(DiscJob& job) {
        try {
            job.disc->EnsureContent();
        } catch (const Error&) {
            ++out_.UnsearchedDiscs;
        }
        if (!job.disc->ContentLoaded)
            return;
        // The job holds the tree by its shared pointer, so it stays alive while walked even if the
        // disc reloads or drops it.
        job.content = job.disc->Content;
        std::lock_guard lock(mutex_);
        queue_.push_back(&job);
        workReady_.notify_one();
    }

    // Each round waits at most 100 ms for the next disc, so Cancel is asked about ten times a
    // second while the last walks run.
    void DeliverTheRest() {
        while (delivered_ < jobs_.size() && !out_.Cancelled) {
            DeliverReady(jobs_.size(), 100);
            if (delivered_ < jobs_.size())
                AskCancel();
        }
    }

    // Delivers the finished discs at the front, in order, up to limit; waits at most waitMs for
    // the next.
    void DeliverReady(std::size_t limit, int waitMs) {
        // Delivery is strictly in order: the first disc that is not done stops it, even when later
        // discs are done.
        while (delivered_ < limit) {
            DiscJob& job = *jobs_[delivered_];
            if (walks_ && job.content) {
                std::unique_lock lock(mutex_);
                if (!job.done) {
                    if (waitMs <= 0)
                        return;
                    // wait_for may wake for another disc's completion or for no reason; done is
                    // checked once more, then control returns so Cancel can be asked.
                    jobDone_.wait_for(lock, std::chrono::milliseconds(waitMs));
                    if (!job.done)
                        return;
                }
            }
            if (out_.Cancelled)
                return;
            Deliver(job, true);
            ++delivered_;
            if (AskCancel())
                return;
        }
    }

    // Puts one disc's hits into the results: the disc hit first, then its content hits.
    void Deliver(DiscJob& job, bool withProgress) {
        // The description is tested before the name; either gives one disc hit, placed before the
        // disc's content hits.
        const TCDCDisc& disc = *job.disc;
        if (matcher_->Match(disc.Description, *scratch_) || matcher_->Match(disc.Name, *scratch_)) {
            results_.Add(recFoundItem{job.disc, nullptr, job.index, true, kNoRec});
            ++out_.Found;
        }
        for (RecIndex h : job.hits)
            results_.Add(recFoundItem{job.disc, job.content, job.index, false, h});
        out_.Found += static_cast<int>(job.hits.size());
        // Assigning an empty vector releases the hits' memory once they are in the results.
        job.hits = {};
        if (withProgress && callbacks_.Progress)
            callbacks_.Progress(ProgressAfter(job));
    }

    // Position is the disc's index over all discs in the catalogue, not over marked ones: disc 5
    // of 20 gives 25, shown as " 25 %".
    SearchProgress ProgressAfter(const DiscJob& job) const {
        SearchProgress p;
        p.Found = out_.Found;
        p.DiscIndex = job.index;
        p.Caption = prefix_ + (texts_.SearchStatus ? texts_.SearchStatus(out_.Found)
                                                   : "(" + std::to_string(out_.Found) + " found)");
        p.Position = static_cast<int>(static_cast<double>(job.index) / discCount_ * 100.0);
        char pct[32];
        std::snprintf(pct, sizeof pct, "%3d %%", p.Position);
        p.PercentText = pct;
        p.Info = TextOr(texts_.SearchProc, job.disc->Name, "Processing " + job.disc->Name);
        return p;
    }

    // After a cancel, keeps what was found so far: the discs whose walk had begun, in order.
    void KeepWhatWasFound() {
        // The workers are joined first, so started and done no longer change. Delivery then goes
        // in order up to the first disc with content whose walk never began, so the results stay a
        // prefix in catalogue order. A disc stopped mid-walk keeps the hits it found.
        stop_.store(true);
        FinishWorkers();
        for (; delivered_ < queued_; ++delivered_) {
            DiscJob& job = *jobs_[delivered_];
            if (job.content && !job.started)
                break;
            Deliver(job, false);
        }
        out_.StatusSuffix =
            "\r\n" + (texts_.SearchCancel ? texts_.SearchCancel() : "Search cancelled");
    }

    // Unsearched discs are reported in the summary whether or not the search was cancelled.
    void Summarise() {
        if (out_.UnsearchedDiscs > 0)
            out_.StatusSuffix +=
                "\r\n" + std::to_string(out_.UnsearchedDiscs) +
                " disc(s) could not be searched: their content files cannot be read";
        out_.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
        out_.Summary = SearchSummary(out_.Found, out_.StatusSuffix, out_.ElapsedMs);
    }

    // These are references; FindItems keeps their objects alive for the whole run.
    TCDCBase& base_;
    const SearchRequest& request_;
    FoundItems& results_;
    const SearchCallbacks& callbacks_;
    const SearchTexts& texts_;

    SearchOutcome out_;
    std::shared_ptr<const NameMatcher> matcher_;
    std::optional<NameMatcher::Scratch> scratch_;
    std::chrono::steady_clock::time_point start_;
    std::string prefix_;
    int discCount_ = 0;
    std::vector<std::unique_ptr<DiscJob>> jobs_;
    bool walks_ = false;
    std::size_t queued_ = 0;    // discs handed to the workers (or skipped)
    std::size_t delivered_ = 0; // discs whose hits are in the results

    std::mutex mutex_; // guards queue_, closed_ and each job's started/done
    std::condition_variable workReady_, jobDone_;
    std::deque<DiscJob*> queue_;
    bool closed_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

// The history is updated before the search, even when the pattern then fails to compile.
SearchOutcome FindItems(TCDCBase& base, const SearchRequest& request, FoundItems& results,
                        const SearchCallbacks& callbacks, std::vector<std::string>* history) {
    if (history != nullptr)
        AddToSearchHistory(*history, request.Text);
    return SearchRun(base, request, results, callbacks).Run();
}

// ---------------------------------------------------------------------------------------------
// Searching content files without loading them

void BytesHits::AppendPath(std::string& out, std::uint32_t parent) const {
    // The chain is gathered from the innermost folder up, then written outermost first. Example:
    // "A" with no parent and "B" under it give "A/B/" for parent B.
    if (parent == kNoBytesPath)
        return;
    std::vector<std::uint32_t> chain;
    for (std::uint32_t f = parent; f != kNoBytesPath; f = Folders[f].Parent)
        chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out.append(Folders[*it].Name);
        out += '/';
    }
}

namespace {

// Thrown from Tick to unwind out of VisitContentBytes when the search is stopped.
struct SearchStopped {};

// Collects the hits of one content file while VisitContentBytes reads it.
class BytesWalk final : public ContentEntryVisitor {
public:
    // VisitContentBytes hands names and comments as views into the same bytes, in file order, so
    // MayContain can work out each text's offset from base_.
    BytesWalk(std::string_view bytes, const NameMatcher& matcher, const SizeLimits& limits,
              BytesHits& out, const std::atomic<bool>* stop)
        : base_(bytes.data())
        , size_(bytes.size())
        , matcher_(matcher)
        , limits_(limits)
        , out_(out)
        , stop_(stop)
        , scratch_(matcher)
        , emptyMatches_(matcher.Match(std::string_view(), scratch_))
        , lit_(matcher.Literal()) {
        // The literal is used only when it has two or more bytes, the empty text does not match,
        // the pattern is not match-all, and the bytes can hold it.
        const std::size_t m = matcher.Literal().size();
        useLiteral_ = m >= 2 && !emptyMatches_ && !matcher.MatchesAll() && size_ >= m;
        if (useLiteral_)
            lastStart_ = size_ - m + 1;
    }

    // Only top-level entries are added to TotalSize; a top-level folder adds its size when it
    // ends.
    void File(std::string_view name, std::int64_t size, std::uint32_t,
              std::string_view comment) override {
        Tick();
        if (open_.empty())
            out_.TotalSize += size;
        if (limits_.TooSmall(size) || limits_.TooLarge(size) || !Matches(name, comment))
            return;
        out_.Hits.push_back(BytesHit{name, size, OpenPath(), false});
    }

    // Whether a folder matches is decided now, but the decision is applied at EndFolder, once its
    // size is known.
    void BeginFolder(std::string_view name, std::uint32_t, std::string_view comment) override {
        Tick();
        // An archive's marker is no comment of the user's (as in the tree walk).
        if (IsArchiveComment(comment))
            comment = {};
        open_.push_back(Open{name, out_.Hits.size(), kNoBytesPath, Matches(name, comment)});
    }

    // Too small: all hits found inside are dropped, as the tree walk never enters it. A hit that
    // is not too large drops its contents' hits and adds itself, with its parent's path since it
    // is already popped. A too large hit keeps its contents' hits.
    void EndFolder(std::int64_t size) override {
        Open f = open_.back();
        open_.pop_back();
        if (open_.empty())
            out_.TotalSize += size;
        if (limits_.TooSmall(size)) {
            out_.Hits.resize(f.firstHit); // never entered
        } else if (f.matched && !limits_.TooLarge(size)) {
            out_.Hits.resize(f.firstHit); // a hit: not entered
            out_.Hits.push_back(BytesHit{f.name, size, OpenPath(), true});
        }
    }

private:
    struct Open {
        std::string_view name;
        std::size_t firstHit; // hits before this folder
        std::uint32_t path;   // its node in out_.Folders once a hit needed it
        bool matched;
    };

    // The same record count as the tree walk; the flag is read once every kStopCheckRecords
    // entries.
    void Tick() {
        if (++sinceCheck_ == kStopCheckRecords) {
            sinceCheck_ = 0;
            if (Stopped(stop_))
                throw SearchStopped{};
        }
    }

    // The path node of the innermost open folder, made for it and the folders above as needed.
    std::uint32_t OpenPath() {
        // Finds the innermost open folder that already has a node, then adds nodes for the folders
        // inside it, each under the one before. Example: open A, B, C without nodes gives nodes 0,
        // 1 and 2 and returns 2; a later hit in C returns 2 at once.
        std::size_t k = open_.size();
        while (k > 0 && open_[k - 1].path == kNoBytesPath)
            --k;
        std::uint32_t parent = k > 0 ? open_[k - 1].path : kNoBytesPath;
        for (; k < open_.size(); ++k) {
            out_.Folders.push_back(BytesPathNode{parent, open_[k].name});
            parent = open_[k].path = static_cast<std::uint32_t>(out_.Folders.size() - 1);
        }
        return parent;
    }

    // Whether the literal occurs within text (a view into the bytes). Texts come in file order,
    // so the next occurrence is searched for only once the walk has passed the last one.
    bool MayContain(std::string_view text) {
        // next_ holds the next occurrence at or after the last search start. It is searched again
        // only when a text starts beyond it, and kNotFound stays for the rest of the walk.
        // started_ forces the first search.
        const std::size_t m = lit_.lower.size();
        if (text.size() < m)
            return false;
        const std::size_t a = static_cast<std::size_t>(text.data() - base_);
        if (next_ == kNotFound)
            return false;
        if (next_ < a || !started_) {
            started_ = true;
            next_ = a < lastStart_ ? FindFolded(base_, a, lastStart_, lit_) : kNotFound;
            if (next_ == kNotFound)
                return false;
        }
        // next_ is at or after a here, so the occurrence lies in the text exactly when it ends by
        // the text's end.
        return next_ + m <= a + text.size();
    }

    // A text without the literal cannot match and is rejected before the engine runs; with the
    // literal, the engine decides. An empty comment counts as the empty text, as in the tree walk.
    bool Matches(std::string_view name, std::string_view comment) {
        if (matcher_.MatchesAll())
            return true;
        if (useLiteral_ && !MayContain(name) && !MayContain(comment))
            return false;
        if (matcher_.Match(name, scratch_))
            return true;
        return comment.empty() ? emptyMatches_ : matcher_.Match(comment, scratch_);
    }

    const char* base_;
    std::size_t size_;
    const NameMatcher& matcher_;
    const SizeLimits& limits_;
    BytesHits& out_;
    const std::atomic<bool>* stop_;
    NameMatcher::Scratch scratch_;
    bool emptyMatches_;
    FoldedLiteral lit_;
    bool useLiteral_ = false;
    std::size_t lastStart_ = 0;
    std::size_t next_ = 0;
    bool started_ = false;
    std::vector<Open> open_;
    unsigned sinceCheck_ = 0;
};

} // namespace

// out is cleared first. A stop returns false and keeps the partial hits. Any other failure clears
// the hits and rethrows. Header is set only after a full read.
bool SearchContentBytes(std::string_view plainBytes, const std::string& fileName,
                        const std::string& discName, const NameMatcher& matcher,
                        const SizeLimits& limits, BytesHits& out, const std::atomic<bool>* stop) {
    out.Hits.clear();
    out.Folders.clear();
    out.TotalSize = 0;
    BytesWalk walk(plainBytes, matcher, limits, out, stop);
    try {
        out.Header = VisitContentBytes(plainBytes, fileName, discName, walk);
    } catch (const SearchStopped&) {
        return false;
    } catch (...) {
        out.Hits.clear();
        out.Folders.clear();
        throw;
    }
    return true;
}

namespace {

// One run of SearchFiles: worker threads take the marked discs in catalogue order, at most a
// window ahead of the calling thread, which hands each finished disc's rows to the caller.
class FileSearchRun {
public:
    // threads of 0 or less means one per processor core.
    FileSearchRun(TCDCBase& base, const SearchRequest& request,
                  const std::function<bool(const FileSearchRow&)>& row, int threads)
        : base_(base)
        , request_(request)
        , row_(row)
        , threads_(threads) {}
    // Joining in the destructor keeps worker threads from outliving the run when Run leaves by an
    // exception.
    ~FileSearchRun() { Stop(); }
    FileSearchRun(const FileSearchRun&) = delete;
    FileSearchRun& operator=(const FileSearchRun&) = delete;

    SearchOutcome Run() {
        out_.Type = request_.Text.empty() ? ExprType::Plain : request_.Type;
        matcher_ = std::make_shared<const NameMatcher>(out_.Type, request_.Text);
        out_.Matcher = matcher_;
        out_.Pattern = matcher_->Pattern();
        NameMatcher::Scratch scratch(*matcher_);
        const auto start = std::chrono::steady_clock::now();

        for (int d = 0; d < base_.Count(); ++d) {
            if (base_.DiscPtr(d)->SearchMark)
                jobs_.push_back(std::make_unique<Job>(base_.DiscPtr(d), d));
        }
        // With names only, no worker starts and each disc is delivered without waiting.
        if (!request_.OnlyNames && !jobs_.empty()) {
            int n = threads_ > 0
                        ? threads_
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            n = std::min<int>(n, static_cast<int>(jobs_.size()));
            // Example: 4 threads give a window of 6. With 10 discs delivered, discs up to index 15
            // may be searched, which bounds the bytes held in memory.
            window_ = static_cast<std::size_t>(n) + 2;
            for (int t = 0; t < n; ++t)
                workers_.emplace_back([this] { Work(); });
        }
        bool going = true;
        for (std::size_t i = 0; i < jobs_.size() && going; ++i) {
            Job& job = *jobs_[i];
            if (!request_.OnlyNames) {
                std::unique_lock lock(mutex_);
                jobDone_.wait(lock, [&] { return job.done; });
            }
            // A failure other than Error, caught on a worker, is raised again here on the calling
            // thread after the workers are stopped.
            if (job.failure) {
                Stop();
                std::rethrow_exception(job.failure);
            }
            // A false from Deliver means the caller wants no more rows; the loop ends and the
            // remaining discs are never delivered.
            going = Deliver(job, scratch);
            job.Release();
            std::lock_guard lock(mutex_);
            // Each delivery widens the window by one, so waiting workers are woken.
            ++delivered_;
            workReady_.notify_all();
        }
        Stop();
        if (out_.UnsearchedDiscs > 0)
            out_.StatusSuffix +=
                "\r\n" + std::to_string(out_.UnsearchedDiscs) +
                " disc(s) could not be searched: their content files cannot be read";
        out_.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
        out_.Summary = SearchSummary(out_.Found, out_.StatusSuffix, out_.ElapsedMs);
        return std::move(out_);
    }

private:
    // stop_ and closed_ are set under the lock and all workers joined. workers_ is cleared, so a
    // second call only sets the flags again.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_.store(true);
            closed_ = true;
        }
        workReady_.notify_all();
        for (auto& t : workers_)
            t.join();
        workers_.clear();
    }

    struct Job {
        Job(std::shared_ptr<TCDCDisc> d, int i)
            : disc(std::move(d))
            , index(i) {}
        std::shared_ptr<TCDCDisc> disc;
        int index;
        std::unique_ptr<ContentBytes> bytes;     // the searched bytes, until delivered
        std::shared_ptr<const DiscContent> tree; // when the tree was in memory
        std::vector<RecIndex> treeHits;
        BytesHits hits;
        bool unsearched = false;
        std::exception_ptr failure;
        bool done = false; // guarded by the run's mutex

        // Frees the disc's bytes, tree reference and hits once they are delivered.
        void Release() {
            bytes.reset();
            tree.reset();
            treeHits = {};
            hits = {};
        }
    };

    // Workers take discs strictly in order through next_. Unlike SearchRun, a stop or close ends
    // them even with discs left.
    void Work() {
        while (true) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] {
                    return closed_ || (next_ < jobs_.size() && next_ < delivered_ + window_);
                });
                if (closed_ || stop_.load())
                    return;
                job = jobs_[next_++].get();
            }
            Search(*job);
            std::lock_guard lock(mutex_);
            job->done = true;
            jobDone_.notify_all();
        }
    }

    // A loaded tree is searched in memory; otherwise the content file is read and its bytes
    // scanned without building a tree.
    void Search(Job& job) {
        try {
            if (job.disc->ContentLoaded) {
                job.tree = job.disc->Content;
                SearchDiscContent(*job.tree, *matcher_, request_.Limits, job.treeHits, &stop_);
                return;
            }
            const std::string path = job.disc->ContentFile();
            job.bytes = std::make_unique<ContentBytes>(path);
            SearchContentBytes(job.bytes->Plain(), path, job.disc->Name, *matcher_, request_.Limits,
                               job.hits, &stop_);
        } catch (const Error&) {
            job.unsearched = true;
            job.bytes.reset();
            job.hits = {};
        } catch (...) {
            // The exception is kept with the job and raised by Run when this disc's turn to be
            // delivered comes.
            job.failure = std::current_exception(); // out of memory: raised on the caller's thread
        }
    }

    // The row is counted before the caller sees it, so a row the caller refuses still counts as
    // found.
    bool Give(const FileSearchRow& r) {
        ++out_.Found;
        return row_(r);
    }

    // The disc hit first, then the content hits. False when the caller wants no more rows.
    bool Deliver(Job& job, NameMatcher::Scratch& scratch) {
        const TCDCDisc& disc = *job.disc;
        if (job.unsearched)
            ++out_.UnsearchedDiscs;
        // A disc read from its file shows what loading it would have shown: the file's header
        // and the total of its files.
        const bool read = job.bytes != nullptr;
        // A disc read from its file takes its name and description from the file's header, not
        // from the catalogue entry.
        const std::string& name = read ? job.hits.Header.Name : disc.Name;
        const std::string& description = read ? job.hits.Header.Description : disc.Description;
        FileSearchRow r;
        r.DiscIndex = job.index;
        r.Disc = name;
        if (matcher_->Match(description, scratch) || matcher_->Match(name, scratch)) {
            r.IsDisc = true;
            r.Size = read ? job.hits.TotalSize : disc.Size;
            // Only the low 16 bits of the header's category go to FixedCategoryName.
            r.Path =
                FixedCategoryName(read ? job.hits.Header.Category & 0xFFFFu : disc.GetCategory());
            if (!Give(r))
                return false;
        }
        // r is reused for every row; each content row sets its own name, size and path.
        r.IsDisc = false;
        for (RecIndex h : job.treeHits) {
            const TCDCFileRec& rec = job.tree->Rec(h);
            // path_ is a member, so its buffer is reused from row to row.
            path_ = PathOf(*job.tree, rec.Parent);
            r.Name = job.tree->Name(rec);
            r.Size = rec.Size;
            r.Path = path_;
            if (!Give(r))
                return false;
        }
        for (const BytesHit& h : job.hits.Hits) {
            path_.clear();
            job.hits.AppendPath(path_, h.Parent);
            r.Name = h.Name;
            r.Size = h.Size;
            r.Path = path_;
            if (!Give(r))
                return false;
        }
        return true;
    }

    TCDCBase& base_;
    const SearchRequest& request_;
    const std::function<bool(const FileSearchRow&)>& row_;
    int threads_;
    SearchOutcome out_;
    std::shared_ptr<const NameMatcher> matcher_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::thread> workers_;
    std::string path_;

    std::mutex mutex_; // guards next_, delivered_, closed_ and each job's done
    std::condition_variable workReady_, jobDone_;
    std::size_t next_ = 0;
    std::size_t delivered_ = 0;
    std::size_t window_ = 0;
    bool closed_ = false;
    std::atomic<bool> stop_{false};
};

} // namespace

// Unlike FindItems, nothing is added to the history and no result list is filled; each row goes to
// the callback as it is found.
SearchOutcome SearchFiles(TCDCBase& base, const SearchRequest& request,
                          const std::function<bool(const FileSearchRow&)>& row, int threads) {
    return FileSearchRun(base, request, row, threads).Run();
}

} // namespace tavrel
