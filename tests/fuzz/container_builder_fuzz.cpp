// Containers built from fuzzed pieces and encrypted with the real cipher, so
// that the fuzzing reaches past the cipher: to the name rules, the block
// header, inflate and continuation pieces. The layout is the format's: per
// record N (ciphertext length - 1) and the CBC ciphertext of 32 filler bytes, a
// flag, the name's length and bytes and the compressed block (magic, claimed
// length, zlib stream); continuation pieces go on the same chain; then the trailer.
//
// Every container is restored and listed. Always: nothing outside the output
// folder, no link followed, no allocation driven by a claimed length. When
// every piece is sound and every name plainly restorable, the run must also
// give back exactly the files that went in, and list them with their sizes.
#include <QSet>
#include <cstdio>
#include <optional>
#include <vector>
#include <zlib.h>

#include "common/core/qtcodec.h"
#include "container_sandbox.h"
#include "crypt/core/decrypt_files.h"
#include "crypt/core/stored_name.h"
#include "crypt/core/trailer.h"
#include "fuzz_support.h"

using namespace kuvo;
using namespace kuvo::fuzz;

namespace {

// A run holds one piece of an entry at a time per worker: a continuation chunk of
// 2 MiB, or an entry stored in one piece (as the original programs write them) of
// at most 8 MiB; longer claims are refused. What is in flight is bounded too.
constexpr std::size_t kLargestAllocation = (8 << 20) + 64;
constexpr std::size_t kPeakGrowth = 64 << 20;
constexpr std::uint32_t kMagic = 1234567890;
constexpr std::size_t kContinuationChunk = 2097152;

Sandbox* g_sandbox = nullptr;
// How many runs were held to the exact outcome (KUVO_FUZZ_STATS=1 prints it at exit).
std::uint64_t g_runs = 0, g_exact = 0, g_exactFiles = 0;

void putLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The compressed block: magic, claimed length, zlib stream.
Bytes block(const QByteArray& content, std::uint32_t claimed)
{
    uLongf room = compressBound(uLong(content.size()));
    Bytes z(room);
    FUZZ_CHECK(compress(z.data(), &room, reinterpret_cast<const Bytef*>(content.constData()),
                        uLong(content.size())) == Z_OK);
    z.resize(room);
    Bytes out;
    putLe32(out, kMagic);
    putLe32(out, claimed);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

struct Entry {
    QByteArray name;
    QByteArray content;
    std::uint64_t claimed = 0; // what listing reports
    bool sound = true;         // restored whole, by the format's rules
};

struct Built {
    QByteArray container;
    std::vector<Entry> stored; // entries with records, in list order
    bool sound = true;         // every record and the trailer as the format wants them
};

class Builder {
public:
    Builder() { m_cipher.EncryptPrepareKey(fuzzKey()); }

    // One record: the first piece and any continuation pieces; its entry size.
    void record(const QByteArray& name, std::uint8_t flag, const Bytes& body, const std::vector<Bytes>& more)
    {
        Bytes plain(32, 0x5A);
        plain.push_back(flag);
        plain.push_back(std::uint8_t(name.size()));
        plain.insert(plain.end(), name.begin(), name.end());
        plain.insert(plain.end(), body.begin(), body.end());
        std::uint32_t size = piece(*m_cipher.EncryptDo(plain, false));
        for (const Bytes& b : more)
            size += piece(*m_cipher.EncryptDo(b, true));
        sizes.push_back(size);
    }

    Bytes records;
    std::vector<std::uint32_t> sizes;

private:
    std::uint32_t piece(const Bytes& ct)
    {
        putLe32(records, std::uint32_t(ct.size() - 1));
        records.insert(records.end(), ct.begin(), ct.end());
        return std::uint32_t(ct.size() + 4);
    }
    CRijndael m_cipher;
};

// A name: raw bytes, or levels of plain characters joined by "\".
QByteArray fuzzedName(Input& in)
{
    if (in.number(3) == 0)
        return in.bytes(300).left(255);
    static const QByteArray plain = "abcXYZ019 .-_\xE9\xDF";
    QByteArray name;
    for (const char c : in.bytes(40)) {
        const std::uint8_t b = std::uint8_t(c);
        name += (b % 9 == 0) ? '\\' : plain[b % plain.size()];
    }
    return name.isEmpty() ? QByteArray("x") : name;
}

Built build(Input& in)
{
    Built built;
    Builder b;
    bool bigUsed = false;
    const int count = int(in.number(5));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t kind = in.number(15);
        if (kind == 0) {
            b.sizes.push_back(0); // an input that was not stored
            continue;
        }
        Entry e;
        e.name = fuzzedName(in);
        if (e.name.isEmpty())
            e.sound = false; // a name of length 0 is damage
        e.content = in.bytes(4096);
        Bytes body;
        std::vector<Bytes> more;
        std::optional<std::uint8_t> flag;
        if (kind == 1 || e.content.isEmpty()) {
            // An empty file: no block, the flag every writer gives it.
            e.content.clear();
            flag = 99;
        } else if (kind <= 9) {
            body = block(e.content, std::uint32_t(e.content.size()));
        } else if (kind == 10) {
            // A claim of any size: never trusted for allocation; too small is damage.
            const std::uint32_t claim = in.number(0xFFFFFFFF);
            body = block(e.content, claim);
            e.claimed = claim;
            e.sound = e.sound && claim >= std::uint32_t(e.content.size());
        } else if (kind == 11) {
            body = block(e.content, std::uint32_t(e.content.size()));
            body[in.number(std::uint32_t(body.size() - 1))] ^= std::uint8_t(in.byte() | 1);
            e.sound = false;
        } else if (kind == 12) {
            body = block(e.content, std::uint32_t(e.content.size()));
            body.resize(in.number(std::uint32_t(body.size())));
            e.sound = false;
        } else if (kind == 13) {
            const QByteArray raw = in.bytes(512);
            body.assign(raw.begin(), raw.end());
            flag = in.byte();
            e.sound = false;
        } else if (kind == 14) {
            // The flag of a block is the writer's note of its length; readers go by the block.
            body = block(e.content, std::uint32_t(e.content.size()));
            flag = in.byte();
        } else if (!bigUsed) {
            // Two pieces: the first carries exactly what fits before the next chunk.
            bigUsed = true;
            const QByteArray pattern = e.content.left(64);
            const qsizetype first = qsizetype(kContinuationChunk - 34 - std::size_t(e.name.size()));
            QByteArray head;
            head.reserve(first);
            while (head.size() < first)
                head += pattern;
            head.truncate(first);
            const QByteArray tail = in.bytes(4096);
            body = block(head, std::uint32_t(head.size()));
            more.push_back(block(tail, std::uint32_t(tail.size())));
            e.content = head + tail;
        } else {
            body = block(e.content, std::uint32_t(e.content.size()));
        }
        if (e.claimed == 0)
            e.claimed = std::uint64_t(e.content.size());
        b.record(e.name, flag.value_or(std::uint8_t(body.size() % 32)), body, more);
        built.sound = built.sound && e.sound;
        built.stored.push_back(e);
    }

    switch (in.number(7)) {
    case 5:
        if (!b.sizes.empty()) {
            // An entry list that does not add up to the records.
            const std::size_t j = in.number(std::uint32_t(b.sizes.size() - 1));
            b.sizes[j] += std::uint32_t(in.number(64)) - 32u;
            built.sound = false;
        }
        break;
    case 6:
        b.records.resize(in.number(std::uint32_t(b.records.size())));
        built.sound = false;
        break;
    case 7: {
        const QByteArray extra = in.bytes(64);
        b.records.insert(b.records.end(), extra.begin(), extra.end());
        built.sound = built.sound && extra.isEmpty();
        break;
    }
    default:
        break;
    }
    const auto trailer = container::EncodeTrailer(b.sizes);
    b.records.insert(b.records.end(), trailer.begin(), trailer.end());
    built.container =
        QByteArray(reinterpret_cast<const char*>(b.records.data()), qsizetype(b.records.size()));
    return built;
}

// The relative paths the entries are restored under, when each one plainly can
// be: a safe name without control characters, levels a file system takes, no
// name twice, none inside another, none through the planted links.
std::optional<QStringList> plainPaths(const std::vector<Entry>& entries)
{
    QStringList paths;
    QSet<QString> seen;
    for (const Entry& e : entries) {
        const QString name = DecodeStoredName(e.name);
        const auto levels = SafeStoredLevels(name);
        if (!levels || HasControlCharacters(name))
            return std::nullopt;
        for (const QString& level : *levels)
            if (level.toUtf8().size() > 255)
                return std::nullopt;
        if (levels->first() == "link" || levels->first() == "flink")
            return std::nullopt;
        const QString path = levels->join('/');
        if (seen.contains(path))
            return std::nullopt;
        seen.insert(path);
        paths << path;
    }
    for (const QString& a : paths)
        for (const QString& b : paths)
            if (b.startsWith(a + '/'))
                return std::nullopt;
    return paths;
}

void checkMemory(const AllocationWatch& watch, const char* what)
{
    if (!AllocationWatch::watching())
        return;
    FUZZ_CHECK(watch.largest() <= kLargestAllocation,
               std::string(what) + ": " + std::to_string(watch.largest()) + " bytes in one allocation");
    FUZZ_CHECK(watch.peak() <= kPeakGrowth,
               std::string(what) + ": " + std::to_string(watch.peak()) + " bytes held at once");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useCryptCatalogue();
    g_sandbox = new Sandbox;
    std::atexit([] {
        delete g_sandbox;
        if (qEnvironmentVariableIsSet("KUVO_FUZZ_STATS"))
            std::fprintf(
                stderr, "container_builder: %llu runs, %llu held to the exact outcome (%llu files)\n",
                (unsigned long long)g_runs, (unsigned long long)g_exact, (unsigned long long)g_exactFiles);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const bool overwrite = in.choice();
    const Built built = build(in);
    const auto paths = built.sound ? plainPaths(built.stored) : std::nullopt;
    const bool strict = paths.has_value();
    ++g_runs;
    if (strict && !built.stored.empty()) {
        ++g_exact;
        g_exactFiles += built.stored.size();
    }

    g_sandbox->prepare(built.container);
    {
        QuietUi ui(overwrite);
        CRijndael cipher;
        AllocationWatch watch;
        const DecryptResult r =
            DecryptContainer({g_sandbox->container(), g_sandbox->output()}, fuzzKey(), cipher, ui);
        checkMemory(watch, "restoring");
        const auto restored = g_sandbox->check();
        FUZZ_CHECK(std::size_t(r.restored) == restored.size());
        if (r.status != DecryptResult::Status::Done)
            FUZZ_CHECK(ui.errors > 0);
        if (strict && built.stored.empty()) {
            FUZZ_CHECK(r.status == DecryptResult::Status::Failed && restored.empty());
        } else if (strict) {
            // Exactly what went in, each file whole under its own name.
            FUZZ_CHECK(r.status == DecryptResult::Status::Done && ui.errors == 0,
                       "status " + std::to_string(int(r.status)) + ", " + std::to_string(ui.errors) +
                           " messages");
            std::map<QString, QByteArray> expected;
            for (std::size_t i = 0; i < built.stored.size(); ++i)
                expected[(*paths)[qsizetype(i)]] = built.stored[i].content;
            FUZZ_CHECK(restored == expected, std::to_string(restored.size()) + " files restored of " +
                                                 std::to_string(expected.size()));
        }
    }
    {
        QuietUi ui(false);
        CRijndael cipher;
        AllocationWatch watch;
        std::vector<ListedEntry> listed;
        const ListResult r = ListContainer(g_sandbox->container(), fuzzKey(), cipher, ui,
                                           [&](const ListedEntry& e) { listed.push_back(e); });
        checkMemory(watch, "listing");
        FUZZ_CHECK(r.listed == listed.size());
        for (const ListedEntry& e : listed)
            FUZZ_CHECK(!e.name.isEmpty() && !e.name.startsWith('/') && !e.name.contains(QChar(0)),
                       show(e.name));
        if (!r.ok)
            FUZZ_CHECK(ui.errors > 0);
        if (strict && !built.stored.empty()) {
            FUZZ_CHECK(r.ok && listed.size() == built.stored.size());
            for (std::size_t i = 0; i < listed.size(); ++i) {
                FUZZ_CHECK(listed[i].name == (*paths)[qsizetype(i)], show(listed[i].name));
                FUZZ_CHECK(listed[i].size == built.stored[i].claimed,
                           std::to_string(listed[i].size) + " listed, " +
                               std::to_string(built.stored[i].claimed) + " claimed");
            }
        }
        g_sandbox->check();
    }
    return 0;
}
