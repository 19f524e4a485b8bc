// Long work off the window's thread. The window starts the work and waits for
// it in an event loop of its own, so it stays responsive (Cancel, the clock,
// repaints); the work reaches the window only through a GuiBridge: post() for
// what it shows (queued, in order, without waiting), ask() for what it must
// know before it goes on (waits for the answer). No core code ever processes
// window events.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>

namespace kuvo {

class GuiBridge {
public:
    // context lives in the window's thread; the calls run there.
    explicit GuiBridge(QObject* context) : m_context(context) {}

    void post(std::function<void()> call) const;

    template <typename F> auto ask(F&& call) const -> decltype(call())
    {
        using R = decltype(call());
        if (QThread::currentThread() == m_context->thread())
            return call();
        if constexpr (std::is_void_v<R>) {
            invokeBlocking([&] { call(); });
        } else {
            R result{};
            invokeBlocking([&] { result = call(); });
            return result;
        }
    }

private:
    void invokeBlocking(const std::function<void()>& call) const;
    QObject* m_context;
};

// Runs work on a thread of its own and returns once it has returned, while the
// calling thread goes on serving its events meanwhile. An exception of the work
// is thrown again here.
void RunAndWait(const std::function<void()>& work);

} // namespace kuvo
