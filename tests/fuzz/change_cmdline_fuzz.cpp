// Change's command line: "/en" and "/hen " are recognised only at the start, in
// either case of their ASCII letters, and what they take is what follows them.
#include "change/core/cmdline.h"
#include "fuzz_support.h"

using namespace kuvo::change;
using Rule = ChangeCommandLine::Rule;
using kuvo::fuzz::show;

namespace {

// Only ASCII 'A' to 'Z' are lowered (+32), so the option must be given in lowercase; "/EN" matches
// "/en", while any text shorter than the option fails.
bool startsWithOption(const QString& text, const char* option)
{
    for (qsizetype i = 0; option[i]; ++i) {
        if (i >= text.size())
            return false;
        const char16_t c = text[i].unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != char16_t(option[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Arbitrary bytes are decoded as UTF-8, so the parser also sees replacement characters.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ChangeCommandLine r = ParseChangeCommandLine(text);
    switch (r.rule) {
    case Rule::EraseFile:
        FUZZ_CHECK(startsWithOption(text, "/en"));
        // mid(4) drops "/en" plus the one character after it, whatever that is: "/EN:/tmp/a" gives
        // the path "/tmp/a".
        FUZZ_CHECK(r.path == text.mid(4) && r.token.isEmpty(), show(r.path));
        break;
    case Rule::Handover:
        FUZZ_CHECK(startsWithOption(text, "/hen "));
        // The token is what follows "/hen ", trimmed, so it neither starts nor ends with
        // whitespace.
        FUZZ_CHECK(r.token == text.mid(5).trimmed() && r.path.isEmpty(), show(r.token));
        FUZZ_CHECK(r.token.isEmpty() || (!r.token.front().isSpace() && !r.token.back().isSpace()));
        break;
    case Rule::None:
        // None is allowed only when neither prefix matches.
        FUZZ_CHECK(!startsWithOption(text, "/en") && !startsWithOption(text, "/hen "));
        FUZZ_CHECK(r.path.isEmpty() && r.token.isEmpty());
        break;
    }
    return 0;
}
