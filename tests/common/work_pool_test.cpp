// The worker pool: each task's result comes back, and urgent tasks run before
// queued ones that were waiting for a free thread.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "common/base/work_pool.h"

using namespace kuvo;

TEST(WorkPool, UrgentTasksOvertakeQueuedOnes)
{
    // One worker, so a single blocking task decides when anything else may start.
    WorkPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::mutex mutex;
    std::vector<char> order;
    // log(c) builds a task that appends c under the mutex, so the recorded order is the order in
    // which the single worker ran the tasks.
    const auto log = [&](char c) {
        return [&, c](std::size_t) {
            std::lock_guard lock(mutex);
            order.push_back(c);
            return 0;
        };
    };
    // The only thread is held, so what follows waits in the queues.
    auto holder = pool.submit<int>([&](std::size_t) {
        started.set_value();
        released.wait();
        return 0;
    });
    // Waiting for started ensures the holder occupies the worker before the others are submitted;
    // otherwise the holder could itself still be waiting in a queue.
    started.get_future().wait();
    std::vector<std::future<int>> done;
    done.push_back(pool.submit<int>(log('a')));
    done.push_back(pool.submit<int>(log('b')));
    done.push_back(pool.submit<int>(log('X'), WorkPool::Order::Urgent));
    done.push_back(pool.submit<int>(log('c')));
    done.push_back(pool.submit<int>(log('Y'), WorkPool::Order::Urgent));
    release.set_value();
    holder.get();
    for (auto& f : done)
        f.get();
    // Urgent X and Y run first, in the order they were submitted, followed by the queued a, b and
    // c in theirs.
    EXPECT_EQ(order, (std::vector<char>{'X', 'Y', 'a', 'b', 'c'}));
}

TEST(WorkPool, EveryTaskRunsOnAWorkerOfItsOwnIndex)
{
    WorkPool pool(3);
    std::vector<std::future<std::size_t>> results;
    // Every task whose index divides by 3 is urgent and the rest are queued, so both queues feed
    // the three workers at once.
    for (int i = 0; i < 200; ++i)
        results.push_back(
            pool.submit<std::size_t>([i](std::size_t worker) { return worker * 1000 + std::size_t(i); },
                                     i % 3 ? WorkPool::Order::Queued : WorkPool::Order::Urgent));
    for (int i = 0; i < 200; ++i) {
        const std::size_t r = results[std::size_t(i)].get();
        // Each task returns worker * 1000 + i. With i below 200, r % 1000 gives back i and r /
        // 1000 the worker index, which must lie below pool.size().
        EXPECT_EQ(r % 1000, std::size_t(i));
        EXPECT_LT(r / 1000, pool.size());
    }
}
