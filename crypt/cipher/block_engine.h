// The seam between CRijndael and the code that transforms blocks. gkey picks an
// engine for the block size and for what the processor offers; everything above
// talks only to the engine.
#pragma once

#include "crypt/cipher/rijndael.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kuvo::rijndael {

struct BlockEngine {
    const char* name;
    // One block of 4*Nb bytes; in and out may be the same memory.
    void (*encrypt)(const Tables&, const KeySchedule&, const std::uint8_t* in, std::uint8_t* out);
    void (*decrypt)(const Tables&, const KeySchedule&, const std::uint8_t* in, std::uint8_t* out);
    // CBC over whole blocks. chain holds the previous ciphertext block on entry
    // and the last ciphertext block on return. out may be in itself; otherwise
    // in, out and chain must not overlap.
    void (*encryptCbc)(const Tables&, const KeySchedule&, std::uint8_t* chain, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks);
    void (*decryptCbc)(const Tables&, const KeySchedule&, std::uint8_t* chain, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks);
};

// The table-driven engine, for nb = 4, 6 or 8. It runs everywhere.
const BlockEngine& portableEngine(int nb);

// The engines built on the processor's AES instructions that this processor can
// run, slowest first. Empty for nb other than 8 and on other processors.
std::vector<const BlockEngine*> hardwareEngines(int nb);

// Every engine for nb that runs here: the portable one first, the best last.
std::vector<const BlockEngine*> availableEngines(int nb);

// The engine gkey installs for a block of nb words: the one forced by
// forceEngine where it handles nb; else the portable one when the environment
// variable KUVO_CIPHER_ENGINE is "portable"; else the best available.
const BlockEngine& selectEngine(int nb);

// For tests and benchmarks: makes selectEngine take the engine of this name for
// the block sizes it handles. Null or "" returns to the normal choice. False
// (and no change) when no engine of that name runs on this processor.
bool forceEngine(const char* name);

} // namespace kuvo::rijndael
