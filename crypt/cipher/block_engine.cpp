// Which block engine a key runs on.
#include "crypt/cipher/block_engine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kuvo::rijndael {
namespace {

// Written by tests and benchmarks, read by every key setup: atomic so a key set
// up on a worker thread reads it cleanly.
std::atomic<const char*> forcedName{nullptr};

bool portableRequested()
{
    const char* value = std::getenv("KUVO_CIPHER_ENGINE");
    return value && std::strcmp(value, "portable") == 0;
}

} // namespace

std::vector<const BlockEngine*> availableEngines(int nb)
{
    std::vector<const BlockEngine*> engines{&portableEngine(nb)};
    for (const BlockEngine* engine : hardwareEngines(nb))
        engines.push_back(engine);
    return engines;
}

const BlockEngine& selectEngine(int nb)
{
    const std::vector<const BlockEngine*> engines = availableEngines(nb);
    if (const char* forced = forcedName.load()) {
        for (const BlockEngine* engine : engines)
            if (std::strcmp(engine->name, forced) == 0)
                return *engine;
    }
    if (portableRequested())
        return *engines.front();
    return *engines.back();
}

bool forceEngine(const char* name)
{
    if (!name || !*name) {
        forcedName.store(nullptr);
        return true;
    }
    for (int nb : {4, 6, 8}) {
        for (const BlockEngine* engine : availableEngines(nb)) {
            if (std::strcmp(engine->name, name) == 0) {
                // Engines are static, so their names outlive any caller's string.
                forcedName.store(engine->name);
                return true;
            }
        }
    }
    return false;
}

} // namespace kuvo::rijndael
