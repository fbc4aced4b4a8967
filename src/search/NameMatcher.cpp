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
// How a wildcard runs

namespace {

constexpr std::size_t kAutomatonWork = 4096; // ints: the automaton's workspace

struct WildcardPlan {
    std::string Text;       // the wildcard with idle "?" and repeated "*" dropped
    bool Automaton = false; // whether it needs the automaton
};

// "?" is an optional character and the match is not anchored, so a run of "?" and "*" holding a
// "*" is one "*", and a run of "?" at either end of the pattern is nothing. What is left runs on
// the compiled engine when it is at most one literal stretch (with stars around it): the engine
// then tries each start once and its ".*" backs up along the text once. Two stretches or a "?"
// inside one would let it back up once per way of placing them.
WildcardPlan PlanWildcard(std::string_view w) {
    if (w.find_first_of("[](){}|^$") != std::string_view::npos)
        return {std::string(w), true};
    WildcardPlan plan;
    for (std::size_t i = 0; i < w.size();) {
        if (w[i] != '?' && w[i] != '*') {
            plan.Text += w[i++];
            continue;
        }
        std::size_t j = i;
        bool star = false;
        for (; j < w.size() && (w[j] == '?' || w[j] == '*'); ++j)
            star |= w[j] == '*';
        if (star)
            plan.Text += '*';
        else if (i > 0 && j < w.size())
            plan.Text.append(w.substr(i, j - i));
        i = j;
    }
    int stretches = 0;
    bool gap = false;
    for (std::size_t i = 0; i < plan.Text.size();) {
        if (plan.Text[i] == '*') {
            ++i;
            continue;
        }
        ++stretches;
        for (; i < plan.Text.size() && plan.Text[i] != '*'; ++i)
            gap |= plan.Text[i] == '?';
    }
    plan.Automaton = stretches > 1 || gap;
    return plan;
}

// The length of the valid UTF-8 sequence at p, or 0 when the byte there starts none.
std::size_t Utf8SequenceAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80)
        return 1;
    int n;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3, cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - p <= n)
        return 0;
    for (int i = 1; i <= n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return static_cast<std::size_t>(n) + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NameMatcher

NameMatcher::NameMatcher(ExprType type, std::string_view text)
    : type_(type) {
    std::string run; // the expression the engine runs
    if (type == ExprType::Plain) {
        pattern_ = UpperCaseText(text);
        if (text.empty()) {
            matchesAll_ = true;
            return;
        }
        expression_ = EscapeLiteral(text);
        literal_ = PlainLiteral(text);
        run = expression_;
    } else if (type == ExprType::Wildcard) {
        pattern_ = std::string(text);
        expression_ = WildcardToRegExpr(text);
        WildcardPlan plan = PlanWildcard(text);
        automaton_ = plan.Automaton;
        run = WildcardToRegExpr(plan.Text);
    } else {
        pattern_ = std::string(text);
        expression_ = std::string(text);
        run = expression_;
    }

    if (automaton_) {
        // The expression as it is first, for the engine's message when it is invalid; then
        // inside ".*(?:...)", which is then known to be balanced.
        Compile(run, spanUtf_, spanBytes_, false);
        Compile(".*(?:" + run + ")", utf_, bytes_, false);
    } else {
        Compile(run, utf_, bytes_, true);
    }
    // MatchAscii runs the UTF-8 code when there is one, else the byte code (as Run would).
    if (utf_ != nullptr ? utfJit_ : bytesJit_)
        asciiJit_ = static_cast<const pcre2_code*>(utf_ != nullptr ? utf_ : bytes_);

    if (type != ExprType::Plain)
        literal_ = RegexLiteral(expression_);
    // An expression that accepts the empty text needs no literal, whatever the reading above says.
    if (Match(std::string_view()))
        literal_.clear();
}

void NameMatcher::Compile(const std::string& expression, void*& utf, void*& bytes, bool jit) {
    const std::uint32_t options = PCRE2_CASELESS | PCRE2_DOTALL;
    auto expr = reinterpret_cast<PCRE2_SPTR>(expression.data());
    int err = 0;
    PCRE2_SIZE offset = 0;
    if (IsValidUtf8(expression)) {
        // The automaton takes no text that is not UTF-8: Run hands it the valid stretches.
        const std::uint32_t invalid = automaton_ ? 0 : PCRE2_MATCH_INVALID_UTF;
        utf = pcre2_compile(expr, expression.size(), options | PCRE2_UTF | invalid, &err, &offset,
                            nullptr);
        if (utf == nullptr)
            throw Error(EngineMessage(err));
        if (jit)
            utfJit_ = pcre2_jit_compile(static_cast<pcre2_code*>(utf), PCRE2_JIT_COMPLETE) == 0;
    }
    bytes = pcre2_compile(expr, expression.size(), options, &err, &offset, nullptr);
    if (bytes == nullptr && utf == nullptr)
        throw Error(EngineMessage(err));
    if (bytes != nullptr && jit)
        bytesJit_ = pcre2_jit_compile(static_cast<pcre2_code*>(bytes), PCRE2_JIT_COMPLETE) == 0;
}

NameMatcher::~NameMatcher() {
    for (void* code : {utf_, bytes_, spanUtf_, spanBytes_})
        pcre2_code_free(static_cast<pcre2_code*>(code));
}

NameMatcher::Scratch::Scratch(const NameMatcher& matcher)
    : data_(pcre2_match_data_create(1, nullptr)) {
    if (data_ == nullptr)
        throw std::bad_alloc();
    if (matcher.automaton_)
        work_ = new int[kAutomatonWork];
}

NameMatcher::Scratch::~Scratch() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
    delete[] work_;
}

int NameMatcher::Run(const void* code, bool jit, std::string_view text, Scratch& scratch) const {
    auto* c = static_cast<const pcre2_code*>(code);
    auto* md = static_cast<pcre2_match_data*>(scratch.data_);
    auto s = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
    if (automaton_) {
        // The matching codes begin with ".*": anchored, one pass reads the text.
        const std::uint32_t anchored = code == utf_ || code == bytes_ ? PCRE2_ANCHORED : 0;
        auto dfa = [&](PCRE2_SPTR from, std::size_t length, std::uint32_t options) {
            const int rc = pcre2_dfa_match(c, from, length, 0, options | anchored, md, nullptr,
                                           scratch.work_, kAutomatonWork);
            return rc == 0 ? 1 : rc; // 0: a match with more places than the match data holds
        };
        if (code == bytes_ || code == spanBytes_ || !HasHighByte(text) || IsValidUtf8(text))
            return dfa(s, text.size(), code == utf_ || code == spanUtf_ ? PCRE2_NO_UTF_CHECK : 0);
        // As the compiled engine reads such a text in UTF-8: each valid stretch on its own, "^"
        // only at the very start and "$" only at the very end.
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        const auto* end = p + text.size();
        for (const unsigned char* from = p; from < end;) {
            const unsigned char* to = from;
            for (std::size_t n; to < end && (n = Utf8SequenceAt(to, end)) > 0;)
                to += n;
            if (to > from) {
                const std::uint32_t options = PCRE2_NO_UTF_CHECK | (from > p ? PCRE2_NOTBOL : 0) |
                                              (to < end ? PCRE2_NOTEOL : 0);
                if (dfa(from, static_cast<std::size_t>(to - from), options) >= 0) {
                    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
                    ov[0] += static_cast<PCRE2_SIZE>(from - p);
                    ov[1] += static_cast<PCRE2_SIZE>(from - p);
                    return 1;
                }
            }
            if (to == end)
                break;
            from = to + 1; // past the byte that starts no sequence
        }
        return PCRE2_ERROR_NOMATCH;
    }
    if (jit) {
        int rc = pcre2_jit_match(c, s, text.size(), 0, 0, md, nullptr);
        if (rc != PCRE2_ERROR_JIT_STACKLIMIT)
            return rc;
    }
    // Resource limits hit by a pathological expression count as no match.
    return pcre2_match(c, s, text.size(), 0, 0, md, nullptr);
}

std::optional<MatchSpan> NameMatcher::Find(std::string_view text, Scratch& scratch,
                                           bool span) const {
    if (matchesAll_)
        return MatchSpan{};
    auto where = [&]() {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data*>(scratch.data_));
        return MatchSpan{ov[0], ov[1] - ov[0]};
    };
    const void* utf = span && automaton_ ? spanUtf_ : utf_;
    const void* bytes = span && automaton_ ? spanBytes_ : bytes_;
    if (utf != nullptr && Run(utf, utfJit_, text, scratch) >= 0)
        return where();
    if (bytes != nullptr && (utf == nullptr || (HasHighByte(text) && !IsValidUtf8(text))) &&
        Run(bytes, bytesJit_, text, scratch) >= 0)
        return where();
    return std::nullopt;
}

bool NameMatcher::Match(std::string_view text, Scratch& scratch) const {
    return Find(text, scratch, false).has_value();
}

bool NameMatcher::MatchAsciiSlowly(std::string_view text, Scratch& scratch) const {
    if (matchesAll_)
        return true;
    if (utf_ != nullptr)
        return Run(utf_, utfJit_, text, scratch) >= 0;
    return Run(bytes_, bytesJit_, text, scratch) >= 0;
}

bool NameMatcher::Match(std::string_view text) const {
    Scratch s(*this);
    return Match(text, s);
}

std::optional<MatchSpan> NameMatcher::FirstMatch(std::string_view text) const {
    Scratch s(*this);
    return Find(text, s, true);
}

} // namespace tavrel
