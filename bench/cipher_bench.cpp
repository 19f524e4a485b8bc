// MB/s of the byte interface on every block engine this processor has: the
// piecewise calls on a container-sized piece, the whole-message call on a
// text-sized one. Names read call/engine/size, e.g. EncryptDo/aesni/16MiB; the
// context line "cipher_engine" names the engine keys get by default here.
#include "common/base/secure.h"
#include "crypt/cipher/block_engine.h"
#include "crypt/cipher/rijndael.h"

#include <benchmark/benchmark.h>

#include <string>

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
    benchmark::AddCustomContext("cipher_engine", kuvo::rijndael::selectEngine(8).name);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
