#include "work_pool.h"

#include <malloc.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kuvo {

std::size_t WorkPool::defaultThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : n;
}

namespace {

// Runs pass buffers of a few MiB from thread to thread by the thousand. Mapped
// afresh each time (glibc's default for large blocks), every one costs page
// faults and zeroed pages; kept in the heap they are reused.
void keepLargeBuffers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    });
}

} // namespace

WorkPool::WorkPool(std::size_t threads)
{
    keepLargeBuffers();
    const std::size_t n = threads == 0 ? defaultThreads() : threads;
    m_threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

WorkPool::~WorkPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkPool::push(std::function<void(std::size_t)> job, Order order)
{
    {
        std::lock_guard lock(m_mutex);
        (order == Order::Urgent ? m_urgent : m_queue).push_back(std::move(job));
    }
    m_wake.notify_one();
}

void LowerThreadPriority()
{
    // Linux gives each thread its own nice value.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kBackgroundNice);
}

void WorkPool::work(std::size_t worker)
{
    LowerThreadPriority();
    for (;;) {
        std::function<void(std::size_t)> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_urgent.empty() || !m_queue.empty(); });
            auto& from = !m_urgent.empty() ? m_urgent : m_queue;
            if (from.empty())
                return; // stopping, and nothing left
            job = std::move(from.front());
            from.pop_front();
        }
        job(worker);
    }
}

} // namespace kuvo
