// Any bytes as a container, restored and listed with a fixed key through the
// entry points the window and kuvo use. Nothing is created outside the output
// folder, no link is followed, and no claimed length drives an allocation: a
// run holds a few fixed-size buffers, whatever the container claims.
#include "container_sandbox.h"
#include "crypt/core/decrypt_files.h"
#include "fuzz_support.h"

using namespace kuvo;
using namespace kuvo::fuzz;

namespace {

// A run holds one piece of an entry at a time per worker: a continuation chunk of
// 2 MiB, or an entry stored in one piece (as the original programs write them) of
// at most 8 MiB; longer claims are refused. What is in flight is bounded too.
constexpr std::size_t kLargestAllocation = (8 << 20) + 64;
constexpr std::size_t kPeakGrowth = 64 << 20;

Sandbox* g_sandbox = nullptr;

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
    std::atexit([] { delete g_sandbox; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The answer to "overwrite?" comes from the bytes, not from their end (the trailer).
    const bool overwrite = size > 0 && (data[0] & 1);

    g_sandbox->prepare(bytes);
    {
        QuietUi ui(overwrite);
        CRijndael cipher;
        AllocationWatch watch;
        const DecryptResult r =
            DecryptContainer({g_sandbox->container(), g_sandbox->output()}, fuzzKey(), cipher, ui);
        checkMemory(watch, "restoring");
        FUZZ_CHECK(r.restored >= 0 && r.notRestored >= 0 && r.skipped >= 0);
        // A run that failed or restored less than everything said so.
        if (r.status != DecryptResult::Status::Done)
            FUZZ_CHECK(ui.errors > 0 || r.status == DecryptResult::Status::Cancelled);
        const auto restored = g_sandbox->check();
        FUZZ_CHECK(std::size_t(r.restored) == restored.size(),
                   std::to_string(r.restored) + " restored, " + std::to_string(restored.size()) + " found");
    }
    {
        QuietUi ui(false);
        CRijndael cipher;
        AllocationWatch watch;
        std::uint64_t listed = 0;
        const ListResult r =
            ListContainer(g_sandbox->container(), fuzzKey(), cipher, ui, [&](const ListedEntry& e) {
                FUZZ_CHECK(!e.name.isEmpty() && !e.name.startsWith('/') && !e.name.contains(QChar(0)),
                           show(e.name));
                ++listed;
            });
        checkMemory(watch, "listing");
        FUZZ_CHECK(r.listed == listed);
        if (!r.ok)
            FUZZ_CHECK(ui.errors > 0);
        g_sandbox->check();
    }
    return 0;
}
