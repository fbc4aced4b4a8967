#include "search/NameMatcher.h"

#include "localisation/Encoding.h"
#include "platform/Error.h"
#include "platform/Utf8.h"
#include "search/TextScan.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <pcre2.h>
#include <string>
#include <wctype.h>

namespace tavrel {

using namespace scan;

// ---------------------------------------------------------------------------------------------
// Patterns

namespace {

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

std::string UpperCaseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    locale_t loc = Utf8Locale();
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
        auto up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
        AppendUtf8(out, up);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Literal prefilters
//
// A prefilter literal is ASCII text that every accepted name contains, ignoring ASCII case. It is
// necessary, not sufficient: names that contain it still go through the expression. The letters
// k and s never belong to a literal: the engine's caseless UTF-8 mode lets them match the Kelvin
// sign and the long s, which an ASCII comparison would miss.

namespace {

bool LiteralChar(unsigned char c) {
    return c < 0x80 && c != 'k' && c != 'K' && c != 's' && c != 'S';
}

// The longest literal run of a plain text.
std::string PlainLiteral(std::string_view text) {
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
    for (std::string_view bad : {"\\Q", "\\E", "(?", "(*", "\\c", "|", "{"}) {
        if (p.find(bad) != std::string_view::npos)
            return {};
    }
    std::string best, run;
    bool lastInRun = false; // the atom just read is the last character of run
    auto flush = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
        lastInRun = false;
    };
    auto skipQuantifierSuffix = [&](std::size_t& i) {
        if (i < p.size() && (p[i] == '?' || p[i] == '+'))
            ++i;
    };
    std::size_t i = 0;
    while (i < p.size()) {
        auto c = static_cast<unsigned char>(p[i]);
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

    const std::uint32_t options = PCRE2_CASELESS | PCRE2_DOTALL;
    auto expr = reinterpret_cast<PCRE2_SPTR>(expression_.data());
    int err = 0;
    PCRE2_SIZE offset = 0;
    if (IsValidUtf8(expression_)) {
        utf_ = pcre2_compile(expr, expression_.size(),
                             options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
        if (utf_ == nullptr)
            throw Error(EngineMessage(err));
        utfJit_ = pcre2_jit_compile(static_cast<pcre2_code*>(utf_), PCRE2_JIT_COMPLETE) == 0;
    }
    bytes_ = pcre2_compile(expr, expression_.size(), options, &err, &offset, nullptr);
    if (bytes_ == nullptr && utf_ == nullptr)
        throw Error(EngineMessage(err));
    if (bytes_ != nullptr)
        bytesJit_ = pcre2_jit_compile(static_cast<pcre2_code*>(bytes_), PCRE2_JIT_COMPLETE) == 0;
    // MatchAscii runs the UTF-8 code when there is one, else the byte code (as Run would).
    if (utf_ != nullptr ? utfJit_ : bytesJit_)
        asciiJit_ = static_cast<const pcre2_code*>(utf_ != nullptr ? utf_ : bytes_);

    if (type != ExprType::Plain)
        literal_ = RegexLiteral(expression_);
    // An expression that accepts the empty text needs no literal, whatever the reading above says.
    if (Match(std::string_view()))
        literal_.clear();
}

NameMatcher::~NameMatcher() {
    pcre2_code_free(static_cast<pcre2_code*>(utf_));
    pcre2_code_free(static_cast<pcre2_code*>(bytes_));
}

NameMatcher::Scratch::Scratch(const NameMatcher&)
    : data_(pcre2_match_data_create(1, nullptr)) {
    if (data_ == nullptr)
        throw std::bad_alloc();
}

NameMatcher::Scratch::~Scratch() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
}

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

std::optional<MatchSpan> NameMatcher::Find(std::string_view text, Scratch& scratch) const {
    if (matchesAll_)
        return MatchSpan{};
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

bool NameMatcher::MatchAsciiSlowly(std::string_view text, Scratch& scratch) const {
    if (matchesAll_)
        return true;
    if (utf_ != nullptr)
        return Run(utf_, utfJit_, text, scratch.data_) >= 0;
    return Run(bytes_, bytesJit_, text, scratch.data_) >= 0;
}

bool NameMatcher::Match(std::string_view text) const {
    Scratch s(*this);
    return Match(text, s);
}

std::optional<MatchSpan> NameMatcher::FirstMatch(std::string_view text) const {
    Scratch s(*this);
    return Find(text, s);
}

} // namespace tavrel
