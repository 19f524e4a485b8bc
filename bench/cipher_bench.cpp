// MB/s of the byte interface on every block engine this processor has: the
// piecewise calls on a container-sized piece, the whole-message call on a
// text-sized one. Names read call/engine/size, e.g. EncryptDo/aesni/16MiB; the
// context line "cipher_engine" names the engine keys get by default here.
#include "common/base/secure.h"
#include "crypt/cipher/block_engine.h"
#include "crypt/cipher/rijndael.h"

#include <benchmark/benchmark.h>

#include <string>

#if KUVO_BENCH_LIBMCRYPT
#include <mcrypt.h>
#endif

namespace {

kuvo::Bytes randomData(std::size_t n)
{
    kuvo::Bytes data(n);
    kuvo::randomBytes(data.data(), data.size());
    return data;
}

const kuvo::Bytes& key()
{
    static const kuvo::Bytes k = randomData(kuvo::CRijndael::KeySize);
    return k;
}

// Keys set up while this lives run on the named engine.
class Forced {
public:
    explicit Forced(const char* engine) { kuvo::rijndael::forceEngine(engine); }
    ~Forced() { kuvo::rijndael::forceEngine(nullptr); }
    Forced(const Forced&) = delete;
    Forced& operator=(const Forced&) = delete;
};

void encryptDo(benchmark::State& state, const char* engine, std::size_t bytes)
{
    const kuvo::Bytes data = randomData(bytes);
    kuvo::CRijndael cipher;
    {
        Forced forced(engine);
        cipher.EncryptPrepareKey(key());
    }
    for (auto _ : state) {
        auto out = cipher.EncryptDo(data, true);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void decryptDo(benchmark::State& state, const char* engine, std::size_t bytes)
{
    const kuvo::Bytes data = randomData(bytes);
    kuvo::CRijndael cipher;
    {
        Forced forced(engine);
        cipher.EncryptPrepareKey(key());
    }
    for (auto _ : state) {
        auto out = cipher.DecryptDo(data, true);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Includes the key setup, as each text operation pays it.
void encryptData(benchmark::State& state, const char* engine, std::size_t bytes)
{
    const kuvo::Bytes data = randomData(bytes);
    kuvo::CRijndael cipher;
    Forced forced(engine);
    for (auto _ : state) {
        auto out = cipher.EncryptData(data, key(), true);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

#if KUVO_BENCH_LIBMCRYPT
// The peer: libmcrypt's rijndael-256 in CBC, in place, on the same 16 MiB. It
// allocates nothing per call, which EncryptDo and DecryptDo do (their result).
void peer(benchmark::State& state, bool decrypt, std::size_t bytes)
{
    kuvo::Bytes data = randomData(bytes);
    kuvo::Bytes keyBytes = key(); // mcrypt_generic_init takes a non-const key
    char iv[32] = {};
    MCRYPT td =
        mcrypt_module_open(const_cast<char*>("rijndael-256"), nullptr, const_cast<char*>("cbc"), nullptr);
    if (td == MCRYPT_FAILED || mcrypt_generic_init(td, keyBytes.data(), 32, iv) < 0) {
        state.SkipWithError("libmcrypt has no rijndael-256 in CBC");
        return;
    }
    for (auto _ : state) {
        const int rc = decrypt ? mdecrypt_generic(td, data.data(), int(data.size()))
                               : mcrypt_generic(td, data.data(), int(data.size()));
        benchmark::DoNotOptimize(rc);
    }
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
#endif

constexpr std::size_t k16MiB = 16 << 20;
constexpr std::size_t k4KiB = 4 << 10;

} // namespace

int main(int argc, char** argv)
{
    for (const kuvo::rijndael::BlockEngine* engine : kuvo::rijndael::availableEngines(8)) {
        const std::string name = engine->name;
        benchmark::RegisterBenchmark(("EncryptDo/" + name + "/16MiB").c_str(), encryptDo, engine->name,
                                     k16MiB)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecryptDo/" + name + "/16MiB").c_str(), decryptDo, engine->name,
                                     k16MiB)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EncryptData/" + name + "/4KiB").c_str(), encryptData, engine->name,
                                     k4KiB)
            ->Unit(benchmark::kMicrosecond);
    }
#if KUVO_BENCH_LIBMCRYPT
    benchmark::RegisterBenchmark("Peer/libmcrypt-encrypt/16MiB", peer, false, k16MiB)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Peer/libmcrypt-decrypt/16MiB", peer, true, k16MiB)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::AddCustomContext("cipher_engine", kuvo::rijndael::selectEngine(8).name);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
