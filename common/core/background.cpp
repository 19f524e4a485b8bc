/*
 * Carries calls to the window's thread through Qt's queued invocation, and runs blocking work on a
 * thread of its own while a local event loop keeps serving the caller's events.
 */
#include "background.h"

#include "common/base/work_pool.h"

#include <QEventLoop>
#include <exception>
#include <thread>

namespace kuvo {

void GuiBridge::post(std::function<void()> call) const
{
    QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

void GuiBridge::invokeBlocking(const std::function<void()>& call) const
{
    QMetaObject::invokeMethod(m_context, call, Qt::BlockingQueuedConnection);
}

void RunAndWait(const std::function<void()>& work)
{
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        LowerThreadPriority();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: delivered by loop.exec() even when the work ends before it starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The quit is queued only after the work returned, so the join waits briefly; failure is read
    // only after it, so no lock guards it.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kuvo
