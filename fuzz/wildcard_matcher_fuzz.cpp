// The wildcard matcher (search/NameMatcher.h) against the backtracking engine running the
// wildcard's expression, which is how wildcards always matched: both must agree on every name,
// and the wildcard must answer without the engine's resource limits. The first byte is the
// pattern's length (at most 12: the reference may take every way of placing a short pattern's
// parts), the rest is the name (at most 256 bytes). The page's own matcher is checked against
// this one in the page's browser test.

#include "platform/Error.h"
#include "search/NameMatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t length = std::min<std::size_t>(data[0] % 13, size - 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view pattern = bytes.substr(0, length);
    const std::string_view name = bytes.substr(length, 256);
    std::unique_ptr<tavrel::NameMatcher> wildcard, reference;
    try {
        wildcard = std::make_unique<tavrel::NameMatcher>(tavrel::ExprType::Wildcard, pattern);
    } catch (const tavrel::Error&) {
    }
    try {
        reference = std::make_unique<tavrel::NameMatcher>(tavrel::ExprType::Regex,
                                                          tavrel::WildcardToRegExpr(pattern));
    } catch (const tavrel::Error&) {
    }
    if ((wildcard == nullptr) != (reference == nullptr))
        __builtin_trap(); // one compiles and the other does not
    if (wildcard == nullptr)
        return 0;
    const bool hit = wildcard->Match(name);
    if (hit != reference->Match(name))
        __builtin_trap();
    if (wildcard->FirstMatch(name).has_value() != hit)
        __builtin_trap();
    return 0;
}
