// Helpers for the container and file-operation tests: a scripted FileOpsUi,
// files on disk, and containers built by hand, byte by byte, as the format
// lays them out (independent of the writer under test).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <span>
#include <vector>
#include <zlib.h>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "crypt/cipher/passphrase_key.h"
#include "crypt/cipher/rijndael.h"
#include "crypt/core/file_ops_ui.h"
#include "crypt/core/trailer.h"

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace kuvo::test {

// Loads the crypt catalogue and sets the English offset, so tests can compare error texts against
// fixed English strings.
inline void useCryptCatalogueEnglish()
{
    setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/crypt.tsv")));
    LangOffset = kOffsetEnglish;
}

inline CipherKey keyOf(const char16_t* passphrase)
{
    // Dereferences the result at once, so the passphrase given must be one PassphraseToKey turns
    // into a key.
    return *PassphraseToKey(passphrase);
}

// Scripted UI: records every message, question and start it is given, and answers from the queues
// a test fills beforehand.
class FakeUi : public FileOpsUi {
public:
    QStringList errors;
    QStringList lightLog; // "progress:RYG" on every change of the lamps
    int lightCalls = 0;   // every call, changed or not
    QStringList questions;
    std::deque<OverwriteChoice> overwriteAnswers;
    std::deque<QString> saveAsAnswers;
    std::function<void()> onYield;
    // Incremented on each yield() call, before onYield runs.
    int yields = 0;
    int progressValue = 0;
    // Stays -1 until overallProgress is first called.
    int progressMaximum = -1;
    QString lamps;

    void overallProgress(int value, int maximum) override
    {
        progressValue = value;
        progressMaximum = maximum;
    }
    std::function<void(int)> onEntryProgress;
    void entryProgress(int value, int) override
    {
        if (onEntryProgress)
            onEntryProgress(value);
    }
    void lights(bool red, bool yellow, bool green) override
    {
        ++lightCalls;
        QString state;
        if (red)
            state += 'R';
        if (yellow)
            state += 'Y';
        if (green)
            state += 'G';
        // The first call always logs, even for all lamps off, because lightLog is still empty;
        // after that only a change is logged. For example, lights(true, false, true) at progress 3
        // logs "3:RG" once, however often it repeats.
        if (state == lamps && !lightLog.isEmpty())
            return;
        lamps = state;
        lightLog << QString::number(progressValue) + ':' + state;
    }
    void showError(const QString& text) override { errors << text; }
    OverwriteChoice askOverwrite(const QString&, const QString& question) override
    {
        questions << question;
        // With no scripted answer left, every further question is answered with Skip.
        if (overwriteAnswers.empty())
            return OverwriteChoice::Skip;
        const OverwriteChoice c = overwriteAnswers.front();
        overwriteAnswers.pop_front();
        return c;
    }
    QString askSaveAs(const QString&, const QString&) override
    {
        // An empty string is returned once the queue runs dry.
        if (saveAsAnswers.empty())
            return {};
        const QString s = saveAsAnswers.front();
        saveAsAnswers.pop_front();
        return s;
    }
    QStringList started;
    void entryStarted(int, const QString& path) override { started << path; }
    void yield() override
    {
        ++yields;
        if (onYield)
            onYield();
    }
};

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates any missing parent folders first, so tests can write "a/deep/two.txt" in a single
    // call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Deterministic bytes: random-looking (incompressible) or text-like.
inline QByteArray noise(qsizetype size, std::uint32_t seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // Shift-xor generator on 32 bits; the seed is mixed first so nearby seeds start far apart, and
    // seed 0 starts at 1, not at a stuck zero state. Only the low byte of each state is kept.
    std::uint32_t x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

inline QByteArray prose(qsizetype size, std::uint32_t seed)
{
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "kuvo ", "container ", "block "};
    QByteArray out;
    std::uint32_t x = seed + 7;
    // Appends whole words from a linear congruential step until the size is reached, then cuts, so
    // the last word may be partial. The word index comes from bits 16 and up, modulo the seven
    // words.
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 7];
    }
    out.truncate(size);
    return out;
}

// Everything below the folder, as "relative path -> content".
inline std::map<QString, QByteArray> treeOf(const QString& folder)
{
    std::map<QString, QByteArray> tree;
    // Hidden files are included and subfolders are walked; keys are paths relative to the folder,
    // and std::map keeps them sorted, so two trees compare equal regardless of listing order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree[QDir(folder).relativeFilePath(path)] = readFile(path);
    }
    return tree;
}

inline Bytes toBytes(const QByteArray& a)
{
    return Bytes(a.begin(), a.end());
}

inline void putLe32(Bytes& out, std::uint32_t v)
{
    // Least significant byte first.
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

inline std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// A compressed block as the format defines it; claimed overrides the length field.
inline Bytes block(const QByteArray& content, std::optional<std::uint32_t> claimed = std::nullopt)
{
    // Sized to zlib's worst case first, then shrunk to what compress actually produced.
    uLongf room = compressBound(uLong(content.size()));
    Bytes z(room);
    EXPECT_EQ(
        compress(z.data(), &room, reinterpret_cast<const Bytef*>(content.constData()), uLong(content.size())),
        Z_OK);
    z.resize(room);
    Bytes out;
    // The block header is two little-endian words: this fixed value, then the content length that
    // the reader hands to uncompress as its output room.
    putLe32(out, 1234567890);
    putLe32(out, claimed.value_or(std::uint32_t(content.size())));
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

// Builds a container record by record with its own cipher object.
class ContainerBuilder {
public:
    // The key is prepared once; every entry then continues on this single cipher object, in the
    // order entries are added.
    explicit ContainerBuilder(const CipherKey& key) { cipher.EncryptPrepareKey(key); }

    // One entry: the first piece holds filler, flag, name and firstBody; each
    // further body is a continuation piece on the same cipher chain.
    void entry(const QByteArray& name, std::uint8_t flag, const Bytes& firstBody,
               const std::vector<Bytes>& more = {})
    {
        // First-piece plaintext layout: 32 filler bytes, the flag at offset 32, the name length at
        // 33, the name from 34, then the body. readLikeOriginal reads the same offsets.
        Bytes plain(32, 0x5A);
        plain.push_back(flag);
        plain.push_back(std::uint8_t(name.size()));
        plain.insert(plain.end(), name.begin(), name.end());
        plain.insert(plain.end(), firstBody.begin(), firstBody.end());
        // The first piece passes false and each continuation passes true, so continuations chain
        // on from the piece before.
        std::uint32_t size = piece(*cipher.EncryptDo(plain, false));
        for (const Bytes& body : more)
            size += piece(*cipher.EncryptDo(body, true));
        // An entry's trailer size is the total of its piece records, length fields included.
        sizes.push_back(size);
    }
    void file(const QByteArray& name, const QByteArray& content)
    {
        if (content.isEmpty())
            entry(name, 99, {});
        else {
            const Bytes b = block(content);
            // A non-empty file's flag is its block size modulo 32, so it is below 32 and never 99;
            // for example a 45-byte block gives flag 13. Flag 99 marks an empty file whose body is
            // empty.
            entry(name, std::uint8_t(b.size() % 32), b);
        }
    }
    // A zero size in the trailer with no record bytes; readLikeOriginal skips such entries.
    void missing() { sizes.push_back(0); }
    Bytes finish() const
    {
        // Only reads the fields, so finish() can be called repeatedly and records can be changed
        // between calls.
        Bytes out = records;
        const auto trailer = container::EncodeTrailer(sizes);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
    void save(const QString& path) const
    {
        const Bytes b = finish();
        writeFile(path, QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
    }

    // Public so a test can change the records or sizes by hand before finishing.
    CRijndael cipher;
    Bytes records;
    std::vector<std::uint32_t> sizes;

private:
    std::uint32_t piece(const Bytes& ct)
    {
        // The length field holds the ciphertext size minus one; a 48-byte ciphertext is stored as
        // 47 and counts 52 bytes with its field.
        putLe32(records, std::uint32_t(ct.size() - 1));
        records.insert(records.end(), ct.begin(), ct.end());
        return std::uint32_t(ct.size() + 4);
    }
};

// Reads a container by the format's rules alone, as any reader may: the
// trailer, then each entry's first piece decrypted whole and its block given to
// uncompress with the claimed length; each continuation piece decrypted on the
// same chain, its block uncompressed and its content put at (k - 1) * 2 MiB -
// 34 - L. Independent of the reader under test.
struct PlainEntry {
    QByteArray name;
    std::uint8_t flag = 0;
    QByteArray content;
    bool blockOk = false;
    int pieces = 0;
};

inline bool uncompressBlock(const std::uint8_t* block, std::size_t size, QByteArray& content)
{
    // A block needs more than its 8 header bytes and the fixed leading word; anything else fails
    // without calling zlib.
    if (size <= 8 || le32(block) != 1234567890)
        return false;
    // Uses the claimed length as the output room: a claim smaller than the real content makes
    // uncompress fail, and a larger one leaves content cut back to what was produced.
    uLongf length = le32(block + 4);
    content = QByteArray(qsizetype(length), '\0');
    const bool ok =
        uncompress(reinterpret_cast<Bytef*>(content.data()), &length, block + 8, uLong(size - 8)) == Z_OK;
    content.truncate(qsizetype(length));
    return ok;
}

inline std::vector<PlainEntry> readLikeOriginal(const QByteArray& file, const CipherKey& key)
{
    std::vector<PlainEntry> out;
    const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                                     std::size_t(file.size()));
    const auto trailer = container::DecodeTrailer(bytes);
    EXPECT_EQ(trailer.status, container::TrailerStatus::Ok);
    CRijndael cipher;
    cipher.EncryptPrepareKey(key);
    std::size_t pos = 0;
    for (std::uint32_t size : trailer.entrySizes) {
        // Entries of size zero have no record bytes, so pos stays put and no PlainEntry is
        // produced.
        if (size == 0)
            continue;
        PlainEntry e;
        const std::size_t end = pos + size;
        std::size_t L = 0;
        bool ok = true;
        // Reads pieces until the entry's trailer size is used up; k counts pieces from 1.
        for (int k = 1; pos < end; ++k) {
            const std::uint32_t n = le32(bytes.data() + pos);
            const auto plain = cipher.DecryptDo(bytes.subspan(pos + 4, std::size_t(n) + 1), k > 1);
            // Moves past the length field and n + 1 ciphertext bytes, matching the minus-one rule
            // in ContainerBuilder::piece.
            pos += 4 + std::size_t(n) + 1;
            e.pieces = k;
            QByteArray chunk;
            if (k == 1) {
                e.flag = (*plain)[32];
                L = (*plain)[33];
                e.name = QByteArray(reinterpret_cast<const char*>(plain->data() + 34), qsizetype(L));
                const std::size_t blockAt = 34 + L;
                // A first piece whose body is too short or lacks the fixed word leaves content
                // empty without lowering ok, as happens for empty files.
                if (plain->size() > blockAt + 8 && le32(plain->data() + blockAt) == 1234567890)
                    ok = uncompressBlock(plain->data() + blockAt, plain->size() - blockAt, chunk) && ok;
                e.content = chunk;
            } else {
                ok = uncompressBlock(plain->data(), plain->size(), chunk) && ok;
                // The piece's content is expected at this offset; with k = 2 and a 5-byte name it
                // is 2097152 - 34 - 5 = 2097113. A mismatch marks the entry bad, but the content
                // is still cut or padded to that offset.
                const qsizetype at = qsizetype(std::uint64_t(k - 1) * 2097152 - 34 - L);
                if (e.content.size() != at)
                    ok = false;
                e.content.resize(at);
                e.content += chunk;
            }
        }
        // A flag of 99 also requires the restored content to be empty.
        e.blockOk = ok && (e.flag == 99 ? e.content.isEmpty() : true);
        out.push_back(e);
    }
    return out;
}

} // namespace kuvo::test
