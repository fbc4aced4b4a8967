#pragma once

// A compiled name pattern of one of the three kinds the search offers.
//
// Matching rules, shared by all three kinds:
//   - Wildcards become a regular expression (WildcardToRegExpr); a regular expression matches
//     anywhere in the text, ignoring case, with "." matching line breaks too.
//   - Wildcards match in time linear in the text (times the pattern's length), whatever the
//     pattern: "?" next to "*" or at either end changes nothing and is dropped, one literal
//     stretch between stars runs as it is on the compiled engine, and anything else (several
//     stretches, "?" inside a stretch, other expression characters) runs on the engine's
//     automaton matcher, which never backtracks. What matches is the same either way.
//   - Plain text is a case-insensitive substring test; an empty plain pattern matches anything.
//   - Case is folded the way the regular-expression engine folds it in UTF-8 mode (Unicode
//     simple case folding: "É" finds "é", "K" also finds the Kelvin sign). Plain text runs as an
//     escaped literal through the same engine, so the three kinds agree on what "ignoring case"
//     means.
//   - Names are bytes. A name that is valid UTF-8 is matched as UTF-8. A name that is not (a
//     disc catalogued on Windows with accented names in a code page) matches when the UTF-8
//     match finds it, or else when the pattern matches its bytes, one character a byte, with
//     ASCII case folding. A pattern that is not valid UTF-8 itself matches every name by bytes.
//
// Threads: a NameMatcher is immutable once built and may be shared by any number of threads,
// each with its own NameMatcher::Scratch.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <cstdint>
#include <optional>
#include <pcre2.h>
#include <string>
#include <string_view>

namespace tavrel {

// The index of the "Find Files" page's type list.
enum class ExprType : int { Wildcard = 0, Regex = 1, Plain = 2 };

// Five replace-all steps: "\" -> "\\", "." -> "\.", "?" -> ".?", "*" -> ".*", "+" -> "\+".
// Nothing else is escaped and the result is not anchored.
std::string WildcardToRegExpr(std::string_view text);

// Upper case of a text: every code point of valid UTF-8 through the C.UTF-8 upper-case table;
// text that is not valid UTF-8 gets ASCII upper case only.
std::string UpperCaseText(std::string_view text);

struct MatchSpan {
    std::size_t Position = 0; // in bytes
    std::size_t Length = 0;
};

// A compiled pattern of one of the three kinds. Construction compiles it and raises Error with
// the engine's message when the expression is invalid.
class NameMatcher {
public:
    NameMatcher(ExprType type, std::string_view text);
    ~NameMatcher();
    NameMatcher(const NameMatcher&) = delete;
    NameMatcher& operator=(const NameMatcher&) = delete;

    ExprType Type() const { return type_; }
    // The pattern as the search keeps it: the text, upper-cased for plain text.
    const std::string& Pattern() const { return pattern_; }
    // The expression handed to the engine (empty for an empty plain pattern).
    const std::string& Expression() const { return expression_; }
    bool MatchesAll() const { return matchesAll_; }
    // An ASCII text that occurs, ignoring ASCII case, in every text the matcher accepts; empty
    // when none could be proved. Used to skip names without running the expression.
    const std::string& Literal() const { return literal_; }

    // Whether the pattern runs on the automaton matcher (see above).
    bool Automaton() const { return automaton_; }

    // Per-thread match state.
    class Scratch {
    public:
        explicit Scratch(const NameMatcher& matcher);
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;

    private:
        friend class NameMatcher;
        void* data_ = nullptr; // pcre2_match_data_8. Owned.
        int* work_ = nullptr;  // the automaton's workspace, kAutomatonWork ints. Owned.
    };

    bool Match(std::string_view text, Scratch& scratch) const;
    bool Match(std::string_view text) const;
    // The same for a text known to hold no byte above 0x7F (the caller has looked at a whole
    // store of names at once): the test for names that are not UTF-8 is left out.
    // Inline: a walk calls it for every name.
    bool MatchAscii(std::string_view text, Scratch& scratch) const {
        if (asciiJit_ != nullptr) {
            const int rc = pcre2_jit_match(
                asciiJit_, reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : ""),
                text.size(), 0, 0, static_cast<pcre2_match_data*>(scratch.data_), nullptr);
            if (rc != PCRE2_ERROR_JIT_STACKLIMIT)
                return rc >= 0;
        }
        return MatchAsciiSlowly(text, scratch);
    }
    // Position and length of the first match, for the preview of a hit.
    std::optional<MatchSpan> FirstMatch(std::string_view text) const;

private:
    bool MatchAsciiSlowly(std::string_view text, Scratch& scratch) const;
    int Run(const void* code, bool jit, std::string_view text, Scratch& scratch) const;
    std::optional<MatchSpan> Find(std::string_view text, Scratch& scratch, bool span) const;
    void Compile(const std::string& expression, void*& utf, void*& bytes, bool jit);

    ExprType type_;
    std::string pattern_;
    std::string expression_;
    std::string literal_;
    bool matchesAll_ = false;
    void* utf_ = nullptr;   // pcre2_code_8 in UTF mode; null when the pattern is not UTF-8. Owned.
    void* bytes_ = nullptr; // pcre2_code_8 in byte mode. Owned.
    bool utfJit_ = false;
    bool bytesJit_ = false;
    // Automaton matching: utf_ and bytes_ are compiled with a leading ".*", which anchors the
    // automaton at the start so that it reads each text once; spanUtf_ and spanBytes_ without
    // it, for where a match is (the preview only). Owned.
    bool automaton_ = false;
    void* spanUtf_ = nullptr;
    void* spanBytes_ = nullptr;
    // The JIT-compiled code MatchAscii runs (null: none, or a pattern that matches everything).
    const pcre2_code* asciiJit_ = nullptr;
};

} // namespace tavrel
