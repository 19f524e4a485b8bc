// A few worker threads for the parts of a long run that can go side by side
// (compressing and decrypting independent pieces). Plain C++, no Qt.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kuvo {

// Background work yields the processor to the thread that serves the window:
// each worker thread runs this much nicer than the rest of the program.
inline constexpr int kBackgroundNice = 10;
void LowerThreadPriority();

class WorkPool {
public:
    // threads == 0: one per processor core.
    explicit WorkPool(std::size_t threads = 0);
    ~WorkPool(); // waits for the tasks already queued
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    std::size_t size() const { return m_threads.size(); }

    // Runs task(worker) on one of the threads; worker is that thread's index
    // (0 .. size()-1), so a task can use state kept per thread.
    // An urgent task runs before every task that is not, so work that frees
    // memory or unblocks the caller is not queued behind work that fills it.
    enum class Order { Queued, Urgent };
    template <typename R>
    std::future<R> submit(std::function<R(std::size_t worker)> task, Order order = Order::Queued)
    {
        auto packaged = std::make_shared<std::packaged_task<R(std::size_t)>>(std::move(task));
        std::future<R> result = packaged->get_future();
        push([packaged](std::size_t worker) { (*packaged)(worker); }, order);
        return result;
    }

    static std::size_t defaultThreads();

private:
    void push(std::function<void(std::size_t)> job, Order order);
    void work(std::size_t worker);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(std::size_t)>> m_queue;
    std::deque<std::function<void(std::size_t)>> m_urgent;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace kuvo
