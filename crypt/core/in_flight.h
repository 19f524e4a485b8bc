// What the container pipeline has handed to its workers and not taken back,
// bounded in pieces and in the bytes they may hold. The writer and the reader
// keep one budget each and, per entry, its pieces in list order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <utility>

namespace kuvo::container {

class InFlightBudget {
public:
    InFlightBudget(std::size_t mostPieces, std::uint64_t mostBytes)
        : m_mostPieces(mostPieces), m_mostBytes(mostBytes)
    {
    }
    // Whether one more piece may go; the first always may, however large.
    bool room() const { return m_pieces < m_mostPieces && (m_pieces == 0 || m_bytes < m_mostBytes); }
    std::size_t pieces() const { return m_pieces; }
    void add(std::uint64_t bytes)
    {
        ++m_pieces;
        m_bytes += bytes;
    }
    void remove(std::uint64_t bytes)
    {
        --m_pieces;
        m_bytes -= bytes;
    }

private:
    const std::size_t m_mostPieces;
    const std::uint64_t m_mostBytes;
    std::size_t m_pieces = 0;
    std::uint64_t m_bytes = 0;
};

// One entry's pieces with the workers, in list order, each with what it was
// counted against the budget.
template <typename R> class RunningPieces {
public:
    bool empty() const { return m_pieces.empty(); }
    void push(std::future<R> piece, std::uint64_t bytes, InFlightBudget& budget)
    {
        budget.add(bytes);
        m_pieces.push_back({std::move(piece), bytes});
    }
    // The first piece, leaving the budget at once; its result is waited for.
    R takeFirst(InFlightBudget& budget)
    {
        Piece first = std::move(m_pieces.front());
        m_pieces.pop_front();
        budget.remove(first.bytes);
        return first.result.get();
    }
    // Pieces no longer wanted (their entry ended early) leave the budget; their
    // tasks still end on their own.
    void release(InFlightBudget& budget)
    {
        for (const Piece& p : m_pieces)
            budget.remove(p.bytes);
        m_pieces.clear();
    }

private:
    struct Piece {
        std::future<R> result;
        std::uint64_t bytes;
    };
    std::deque<Piece> m_pieces;
};

} // namespace kuvo::container
