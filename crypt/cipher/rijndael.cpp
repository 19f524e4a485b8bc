/*
 * Builds the Rijndael tables from GF(2^8) log and exp tables, expands a key into forward round
 * keys and equivalent-inverse round keys, and hands blocks to the BlockEngine that selectEngine
 * returns for the block size. Tables must be ready before gkey, and gkey must succeed before any
 * encrypt or decrypt, because engine_ is what marks a key as present. The byte interface always
 * runs Nb = Nk = 8. EncryptData and DecryptData take a password and start each call from a zero
 * chain. EncryptDo and DecryptDo use a prepared key and can continue the stored chains across
 * pieces. Both pairs poll doCancel after yielding to the observer.
 */
#include "crypt/cipher/rijndael.h"

#include "common/base/secure.h"
#include "crypt/cipher/block_engine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kuvo {

using namespace rijndael;

namespace {

// InvMixColumn coefficients, least significant byte first.
constexpr std::uint8_t InvMixCoefficients[4] = {0x0B, 0x0D, 0x09, 0x0E};

// 32 bytes are eight words, matching the gkey(8, 8, ...) calls of the byte interface.
constexpr std::size_t kBlock = CRijndael::BlockSize;

bool validWords(int n)
{
    return n == 4 || n == 6 || n == 8;
}

} // namespace

CRijndael::CRijndael() = default;

// The tables are derived from the field alone and hold nothing about the key, so only the schedule
// and chains are wiped.
CRijndael::~CRijndael()
{
    secureZero(&key_, sizeof key_);
    secureZero(encryptChain_);
    secureZero(decryptChain_);
}

// ---------------------------------------------------------------------------
// Field arithmetic and tables

std::uint8_t CRijndael::GfMultiply(std::uint8_t x, std::uint8_t y) const
{
    // Zero has no logarithm, so it is answered before any lookup; otherwise logs add mod 255,
    // since powers of 0x03 repeat every 255 steps. Example: 0x03 * 0x03 has logs 1 + 1 = 2, giving
    // ExpTable[2] = 0x05.
    if (x == 0 || y == 0)
        return 0;
    return tables_.ExpTable[(tables_.LogTable[x] + tables_.LogTable[y]) % 255];
}

// Valid only for x != 0, because LogTable[0] is a filler; gentables sets entry 0 itself. Example x
// = 1: the inverse is 1, the XOR of 1 with its four left rotations is 0x1F, and 0x1F ^ 0x63 =
// 0x7C.
std::uint8_t CRijndael::SboxValue(std::uint8_t x) const
{
    // Multiplicative inverse, then the affine transform.
    std::uint8_t y = tables_.ExpTable[255 - tables_.LogTable[x]];
    std::uint8_t r = y;
    for (int i = 0; i < 4; ++i) {
        r = std::uint8_t((r << 1) | (r >> 7));
        y ^= r;
    }
    return y ^ 0x63;
}

// Each power of 0x03 is the previous one times 3, computed as v ^ 2v. At i = 255 the powers return
// to 1, so LogTable[1] ends at 255, which the mod 255 in GfMultiply treats the same as 0.
// LogTable[3] is set by hand because the loop never reaches ExpTable[i] == 3.
void CRijndael::gentables()
{
    Tables& t = tables_;
    t.LogTable[0] = 0;
    t.ExpTable[0] = 1;
    t.LogTable[1] = 0;
    t.ExpTable[1] = 3;
    t.LogTable[3] = 1;
    for (int i = 2; i < 256; ++i) {
        t.ExpTable[i] = t.ExpTable[i - 1] ^ GfDouble(t.ExpTable[i - 1]);
        t.LogTable[t.ExpTable[i]] = std::uint8_t(i);
    }

    t.SboxForward[0] = 0x63;
    t.SboxInverse[0x63] = 0;
    for (int i = 1; i < 256; ++i) {
        std::uint8_t y = SboxValue(std::uint8_t(i));
        t.SboxForward[i] = y;
        t.SboxInverse[y] = std::uint8_t(i);
    }

    // Successive doublings: 0x01, 0x02, ..., 0x80, then 0x1B, 0x36, and so on, one constant per
    // key-expansion group.
    std::uint8_t rc = 1;
    for (auto& c : t.RoundConstants) {
        c = rc;
        rc = GfDouble(rc);
    }

    // The forward entry is the MixColumn column (2s, s, s, 3s) for a byte in row 0, low byte
    // first; the round code rotates it for rows 1 to 3. The inverse entry is (0E, 09, 0D, 0B)
    // times the inverse S-box value.
    for (int i = 0; i < 256; ++i) {
        std::uint8_t s = t.SboxForward[i];
        std::uint8_t s2 = GfDouble(s);
        t.RoundTableForward[i] = PackWord(s2, s, s, std::uint8_t(s ^ s2));
        s = t.SboxInverse[i];
        t.RoundTableInverse[i] =
            PackWord(GfMultiply(InvMixCoefficients[3], s), GfMultiply(InvMixCoefficients[2], s),
                     GfMultiply(InvMixCoefficients[1], s), GfMultiply(InvMixCoefficients[0], s));
    }
    tablesReady_ = true;
}

void CRijndael::ensureTables()
{
    // The tables are the same for every key; build them once per object.
    if (!tablesReady_)
        gentables();
}

// ---------------------------------------------------------------------------
// Key schedule

std::uint32_t CRijndael::SubstituteWord(std::uint32_t w) const
{
    const std::uint8_t* S = tables_.SboxForward;
    return PackWord(S[w & 0xFF], S[(w >> 8) & 0xFF], S[(w >> 16) & 0xFF], S[w >> 24]);
}

// XOR of the four lane-wise field products, which is one row of a matrix-times-column product.
std::uint8_t CRijndael::ColumnProduct(std::uint32_t x, std::uint32_t y) const
{
    std::uint8_t r = 0;
    for (int i = 0; i < 4; ++i)
        r ^= GfMultiply(std::uint8_t(x >> (8 * i)), std::uint8_t(y >> (8 * i)));
    return r;
}

// Rotating by 24 moves the coefficients down one lane per row, so row 0 gets 0E, 0B, 0D, 09
// against bytes 0 to 3. This is the InvMixColumns row.
std::uint32_t CRijndael::InverseMixColumn(std::uint32_t x) const
{
    std::uint32_t m =
        PackWord(InvMixCoefficients[0], InvMixCoefficients[1], InvMixCoefficients[2], InvMixCoefficients[3]);
    std::uint8_t out[4];
    for (int row = 3; row >= 0; --row) {
        out[row] = ColumnProduct(m, x);
        m = RotateLeft32(m, 24);
    }
    return PackWord(out[0], out[1], out[2], out[3]);
}

// All checks run before anything is cleared, so a throw leaves the previous key in place. Example:
// nb = nk = 8 gives 14 rounds and N = 120 words, exactly MaxRoundKeyWords.
void CRijndael::gkey(int nb, int nk, ByteView key)
{
    if (!validWords(nb) || !validWords(nk))
        throw std::invalid_argument("Rijndael block and key sizes must be 4, 6 or 8 words");
    if (key.size() < std::size_t(4 * nk))
        throw std::out_of_range("Rijndael key is shorter than its stated size");
    if (!tablesReady_)
        throw std::logic_error("gentables must run before gkey");

    // engine_ is null while the schedule is rewritten, and the old round keys are zeroed first.
    clearKey();
    KeySchedule& k = key_;
    k.BlockWords = nb;
    k.KeyWords = nk;
    k.RoundCount = std::max(nb, nk) + 6;
    const int N = nb * (k.RoundCount + 1);
    std::uint32_t* w = k.RoundKeysForward;

    for (int i = 0; i < nk; ++i)
        w[i] = PackWord(key[4 * i], key[4 * i + 1], key[4 * i + 2], key[4 * i + 3]);

    // Each group of nk words begins with RotWord, SubWord and a round constant. The bound i + j <
    // N stops the last group part-way.
    for (int j = nk, rc = 0; j < N; j += nk, ++rc) {
        // RotWord is a rotation by 24 in this byte order; the constant lands in byte 0.
        w[j] = w[j - nk] ^ SubstituteWord(RotateLeft32(w[j - 1], 24)) ^ tables_.RoundConstants[rc];
        for (int i = 1; i < nk && i + j < N; ++i) {
            // Only 8-word keys apply an extra SubWord to the fifth word of each group.
            if (nk > 6 && i == 4)
                w[j + 4] = w[j + 4 - nk] ^ SubstituteWord(w[j + 3]);
            else
                w[i + j] = w[i + j - nk] ^ w[i + j - 1];
        }
    }

    // The equivalent inverse cipher runs the rounds backwards with
    // InvMixColumn folded into every middle round key.
    std::uint32_t* inv = k.RoundKeysInverse;
    // The first inverse round key is the last forward one, and the last inverse key is the first
    // forward one.
    for (int j = 0; j < nb; ++j)
        inv[N - nb + j] = w[j];
    // The middle keys go in reverse order. For nb = 8, forward words 8 to 15 (round 1) land at 104
    // to 111 (inverse round 13).
    for (int i = nb; i < N - nb; i += nb)
        for (int j = 0; j < nb; ++j)
            inv[N - nb - i + j] = InverseMixColumn(w[i + j]);
    for (int j = N - nb; j < N; ++j)
        inv[j - N + nb] = w[j];

    engine_ = &selectEngine(nb);
}

const char* CRijndael::engineName() const
{
    return engine_ ? engine_->name : "";
}

void CRijndael::clearKey()
{
    engine_ = nullptr;
    secureZero(&key_, sizeof key_);
}

void CRijndael::requireKey() const
{
    if (!engine_)
        throw std::logic_error("no Rijndael key has been set up");
}

// The engine reads and writes through the same pointer, so the block is transformed in place.
void CRijndael::Encrypt(std::span<std::uint8_t> buff) const
{
    requireKey();
    if (buff.size() < std::size_t(4 * key_.BlockWords))
        throw std::out_of_range("Rijndael block buffer is too short");
    engine_->encrypt(tables_, key_, buff.data(), buff.data());
}

void CRijndael::Decrypt(std::span<std::uint8_t> buff) const
{
    requireKey();
    if (buff.size() < std::size_t(4 * key_.BlockWords))
        throw std::out_of_range("Rijndael block buffer is too short");
    engine_->decrypt(tables_, key_, buff.data(), buff.data());
}

// ---------------------------------------------------------------------------
// Byte interface

void CRijndael::setKeyFromPassword(ByteView password)
{
    // The password is cut or zero-filled to 32 bytes, and the stack copy is wiped once gkey has
    // built the schedule from it.
    std::uint8_t key[KeySize] = {};
    std::memcpy(key, password.data(), std::min(password.size(), KeySize));
    ensureTables();
    gkey(8, 8, key);
    secureZero(key, sizeof key);
}

// yieldNow is where a cancel may get set, so the flag is read after it. doCancel is never cleared
// here, so a single cancel stops every later call at its first yield.
bool CRijndael::yieldAndCheckCancel()
{
    if (observer_)
        observer_->yieldNow();
    return doCancel.load();
}

// Example L = 70: B = 3 and lastBytes = 6, so the last block is 6 message bytes followed by 26
// zeros. The chain starts at zero and is never stored into encryptChain_.
std::optional<Bytes> CRijndael::EncryptData(ByteView bytMessage, ByteView bytPassword, bool notfromMain)
{
    if (bytMessage.empty() || bytPassword.empty())
        return std::nullopt;
    setKeyFromPassword(bytPassword);

    const std::size_t L = bytMessage.size();
    const std::size_t B = (L + kBlock - 1) / kBlock;
    const std::size_t lastBytes = L - (B - 1) * kBlock;
    Bytes out(B * kBlock);
    // notfromMain only silences progress; the call still yields and checks for cancel after every
    // block.
    CipherObserver* progress = notfromMain ? nullptr : observer_;
    if (progress) {
        progress->progressRange(0.0f, float(B + 1));
        progress->progressValue(0.0f);
    }

    std::uint8_t chain[kBlock] = {};
    std::uint8_t buffer[kBlock];
    const std::uint8_t* msg = bytMessage.data();
    std::uint8_t* dst = out.data();
    for (std::size_t b = 0; b < B; ++b) {
        if (b == B - 1) {
            std::memset(buffer, 0, kBlock);
            std::memcpy(buffer, msg + b * kBlock, lastBytes);
        } else {
            std::memcpy(buffer, msg + b * kBlock, kBlock);
        }
        engine_->encryptCbc(tables_, key_, chain, buffer, dst + b * kBlock, 1);
        if (progress)
            progress->progressValue(float(b));
        if (yieldAndCheckCancel()) {
            secureZero(buffer, sizeof buffer);
            return out;
        }
    }
    secureZero(buffer, sizeof buffer);
    if (progress)
        progress->progressValue(float(B + 1));
    return out;
}

std::optional<Bytes> CRijndael::DecryptData(ByteView bytIn, ByteView bytPassword)
{
    if (bytIn.empty() || bytPassword.empty())
        return std::nullopt;
    const std::size_t L = bytIn.size();
    // The length is checked before the key is set, so a rejected input leaves any earlier key as
    // it was.
    if (L % kBlock != 0)
        return std::nullopt;
    setKeyFromPassword(bytPassword);

    const std::size_t B = L / kBlock;
    Bytes out(L);
    if (observer_) {
        observer_->progressRange(0.0f, float(B + 1));
        observer_->progressValue(0.0f);
    }
    std::uint8_t chain[kBlock] = {};
    for (std::size_t b = 0; b < B; ++b) {
        engine_->decryptCbc(tables_, key_, chain, bytIn.data() + b * kBlock, out.data() + b * kBlock, 1);
        if (observer_)
            observer_->progressValue(float(b));
        // Partial plaintext is returned on cancel and is not wiped, unlike DecryptDo.
        if (yieldAndCheckCancel())
            return out;
    }
    if (observer_)
        observer_->progressValue(float(B + 1));
    return out;
}

bool CRijndael::EncryptPrepareKey(ByteView bytKey)
{
    // A view shorter than 32 bytes, the empty one included, removes the current key.
    if (bytKey.size() < KeySize) {
        // Never leave an older key in place behind a failed setup.
        clearKey();
        return false;
    }
    ensureTables();
    gkey(8, 8, bytKey.first(KeySize));
    return true;
}

// Example L = 70: B = 3 and fullBlocks = 2. Stretch [0, 1) encrypts block 0 whole. Stretch [1, 3)
// encrypts block 1 whole, then block 2 from a zero-padded copy.
std::optional<Bytes> CRijndael::EncryptDo(ByteView bytMessage, bool useIV)
{
    if (bytMessage.empty())
        return std::nullopt;
    requireKey();

    const std::size_t L = bytMessage.size();
    const std::size_t B = (L + kBlock - 1) / kBlock;
    const std::size_t fullBlocks = L / kBlock;
    // Grown stretch by stretch: each is zeroed and written over while it is in the
    // cache, not zeroed through memory as a whole first.
    Bytes out;
    out.reserve(B * kBlock);
    std::uint8_t chain[kBlock] = {};
    if (useIV)
        std::memcpy(chain, encryptChain_.data(), kBlock);

    const std::uint8_t* msg = bytMessage.data();
    std::uint8_t* dst = out.data();
    // Blocks run in stretches that end on a yield point: [0], [1, 500], [501, 1000], ...
    for (std::size_t from = 0; from < B;) {
        const std::size_t to = std::min(B, from == 0 ? std::size_t(1) : from + YieldInterval);
        out.resize(to * kBlock); // within the capacity: dst stays where it is
        const std::size_t wholeTo = std::min(to, fullBlocks);
        if (wholeTo > from)
            engine_->encryptCbc(tables_, key_, chain, msg + from * kBlock, dst + from * kBlock,
                                wholeTo - from);
        if (to > wholeTo) {
            std::uint8_t last[kBlock] = {};
            std::memcpy(last, msg + fullBlocks * kBlock, L - fullBlocks * kBlock);
            engine_->encryptCbc(tables_, key_, chain, last, dst + fullBlocks * kBlock, 1);
            secureZero(last, sizeof last);
        }
        // Only stretch ends at blocks 1, 501, 1001, ... yield; a final short stretch such as one
        // ending at 3 does not.
        if ((to - 1) % YieldInterval == 0 && yieldAndCheckCancel())
            return std::nullopt;
        from = to;
    }
    // The chain is saved only after every block is done, so a cancelled piece leaves encryptChain_
    // as it was.
    std::memcpy(encryptChain_.data(), chain, kBlock);
    return out;
}

std::optional<Bytes> CRijndael::DecryptDo(ByteView bytIn, bool useIV)
{
    if (bytIn.empty())
        return std::nullopt;
    const std::size_t L = bytIn.size();
    if (L % kBlock != 0) {
        // This sets the shared cancel flag, which stays set and stops later yielding calls as
        // well.
        doCancel.store(true);
        return std::nullopt;
    }
    requireKey();

    const std::size_t B = L / kBlock;
    Bytes out;
    out.reserve(L); // grown stretch by stretch, as in EncryptDo
    std::uint8_t chain[kBlock] = {};
    if (useIV)
        std::memcpy(chain, decryptChain_.data(), kBlock);

    for (std::size_t from = 0; from < B;) {
        const std::size_t to = std::min(B, from == 0 ? std::size_t(1) : from + YieldInterval);
        out.resize(to * kBlock);
        // A whole stretch is passed at once, so the engine can decrypt several blocks side by
        // side.
        engine_->decryptCbc(tables_, key_, chain, bytIn.data() + from * kBlock, out.data() + from * kBlock,
                            to - from);
        if ((to - 1) % YieldInterval == 0 && yieldAndCheckCancel()) {
            // Plaintext that is already decrypted is wiped before the nullopt result.
            secureZero(out);
            return std::nullopt;
        }
        from = to;
    }
    std::memcpy(decryptChain_.data(), chain, kBlock);
    return out;
}

} // namespace kuvo
