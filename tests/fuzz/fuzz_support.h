// What the fuzz targets share: failing loudly when an invariant breaks, a view of
// the allocations a call makes, a reader of fuzzed bytes, and the crypt catalogue.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kuvo::fuzz {

// Prints what broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const char* file, int line, const std::string& detail = {});

#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::kuvo::fuzz::fail(#condition, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__);                   \
    } while (false)

std::string show(const QString& text);
std::string show(const QByteArray& bytes);

// The allocations made between start() and stop() of one call. Only a build with
// a sanitizer runtime can watch them (watching() says whether this one can);
// elsewhere the figures stay 0.
class AllocationWatch {
public:
    static bool watching();
    AllocationWatch();
    ~AllocationWatch();
    std::size_t largest() const; // the largest single allocation
    std::size_t peak() const;    // the most bytes the call held at once beyond what it started with
};

// Fuzzed bytes taken apart from the front: small numbers, choices and pieces.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    bool empty() const { return m_left == 0; }
    std::size_t left() const { return m_left; }
    std::uint8_t byte();                      // 0 once the input is used up
    std::uint32_t number(std::uint32_t most); // 0 .. most
    bool choice() { return byte() & 1; }
    // At most `most` bytes: the count comes first, then the bytes.
    QByteArray bytes(std::size_t most);
    QByteArray rest();

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

// Loads Crypt's English texts, which the file operations show.
void useCryptCatalogue();

} // namespace kuvo::fuzz
