/*
 * Rates a passphrase from its length and from which classes of Windows-1252 codes it uses, giving
 * a score from 0 to 100 and the lights, solid keys and verdict text for that score. Codes 65-90
 * count as capitals, 97-122 and the space as smalls, 33-64 (digits included) as signs, and
 * anything else, or anything without a code, as others.
 */
#include "passphrase_rating.h"

#include <cmath>
#include <cstddef>

#include "common/base/cp1252.h"
#include "texts_crypt.h"

namespace kuvo {

namespace txt = kuvo::texts::crypt;

namespace {

// Nearest whole number, halves to even.
int roundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

PassphraseRating RatePassphrase(std::u16string_view passphrase)
{
    std::size_t capitals = 0, smalls = 0, signs = 0, others = 0;
    for (char16_t ch : passphrase) {
        const auto code = cp1252::encodeChar(ch);
        if (!code)
            ++others;
        else if (*code >= 65 && *code <= 90)
            ++capitals;
        else if ((*code >= 97 && *code <= 122) || *code == 32)
            ++smalls;
        else if (*code >= 33 && *code <= 64)
            ++signs;
        else
            ++others;
    }

    const std::size_t n = passphrase.size() > 32 ? 32 : passphrase.size();
    // Only the first 32 characters count, so the length gives 0..100. For example, 16 characters
    // with no capitals give 50, then 50 × 0.65 = 32.5, which rounds to 32: yellow, 3 keys.
    int score = roundEven(double(n) * 100.0 / 32.0);
    // The chain is else-if, so only the first missing class, in this order, costs anything.
    if (capitals == 0)
        score = roundEven(score * 0.65);
    else if (smalls == 0)
        score = roundEven(score * 0.65);
    else if (signs == 0)
        score = roundEven(score * 0.75);
    else if (others == 0)
        score = roundEven(score * 0.75);
    if (score > 100)
        score = 100;
    // Without signs or others the score cannot pass 71, and with fewer than three of them together
    // it cannot pass 81.
    if (signs == 0 && others == 0 && score > 70)
        score = 71;
    if (signs + others < 3 && score > 80)
        score = 81;

    PassphraseRating r;
    r.score = score;
    if (score < 10) {
        r.red = true;
        // Scores 6 to 9 show one key; 0 to 5 show none.
        r.keys = score > 5 ? 1 : 0;
        r.verdict = txt::VerdictNotSecure;
    } else if (score < 25) {
        r.red = r.yellow = true;
        r.keys = 2;
        r.verdict = txt::VerdictEasilyCracked;
    } else if (score < 50) {
        r.yellow = true;
        r.keys = 3;
        r.verdict = txt::VerdictOneComputer;
    } else if (score < 95) {
        r.yellow = r.green = true;
        r.keys = 4;
        r.verdict = txt::VerdictNetwork;
    } else {
        r.green = true;
        r.keys = 5;
        r.verdict = txt::VerdictMaximum;
    }
    return r;
}

} // namespace kuvo
