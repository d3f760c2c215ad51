/*
 * Lets a TMainLoop run inside Qt's event processing. Wake posts an event to TImpl, whose Pass runs
 * the queued calls; the dispatcher's aboutToBlock signal runs the loop's idle work and arms one
 * timer for the nearest deadline. Wait goes the other way, running Qt's dispatcher for a loop that
 * waits by itself.
 */
#include "forms/qt/QtLoopDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>

namespace vx {

namespace {

QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

struct TQtLoopDriver::TImpl : QObject {
    TQtLoopDriver* Owner = nullptr;
    TMainLoop* Loop = nullptr;
    TMainLoop* Earlier = nullptr;
    // Atomic because Wake may be called from any thread.
    std::atomic<bool> WakePending{false};
    QTimer Timer;
    uint64_t ArmedDeadline = NoDeadline;
    bool Idling = false;
    // Set while Wait runs Qt's dispatcher for a loop that idles by itself.
    bool InWait = false;

    bool event(QEvent* e) override
    {
        if (e->type() != WakeEventType())
            return QObject::event(e);
        // Cleared before the pass, so that a Wake during it posts a new event instead of being
        // lost.
        WakePending = false;
        Pass();
        return true;
    }

    void Pass()
    {
        if (Loop == nullptr)
            return;
        // Exceptions must not travel through Qt's event dispatch, so they end here.
        try {
            if (Earlier != nullptr)
                Earlier->ProcessMessages();
            Loop->ProcessMessages();
        } catch (...) {
            Loop->HandleException(Loop, std::current_exception());
        }
    }

    void ArmTimer()
    {
        uint64_t deadline = Loop->NextDeadline();
        if (Earlier != nullptr)
            deadline = std::min(deadline, Earlier->NextDeadline());
        if (deadline == NoDeadline) {
            Timer.stop();
            ArmedDeadline = NoDeadline;
            return;
        }
        // The dispatcher is about to block very often; a timer already running for this deadline
        // is left alone.
        if (deadline == ArmedDeadline && Timer.isActive())
            return;
        const uint64_t now = Owner->TickCount();
        // Deadline 1500 at tick 1200 waits 300 ms; a deadline already past waits 0 instead of
        // wrapping around.
        const uint64_t wait = deadline > now ? deadline - now : 0;
        Timer.start(static_cast<int>(std::min<uint64_t>(wait, INT_MAX)));
        ArmedDeadline = deadline;
    }

    void AboutToBlock()
    {
        // Idle work may run a nested Qt loop that blocks as well; Idling stops a second entry.
        if (Loop == nullptr || Idling)
            return;
        Idling = true;
        bool done = true;
        if (!InWait) {
            try {
                done = Loop->Idle();
            } catch (...) {
                Loop->HandleException(Loop, std::current_exception());
            }
        }
        try {
            ArmTimer();
        } catch (...) {
            Loop->HandleException(Loop, std::current_exception());
        }
        Idling = false;
        if (!done)
            Owner->Wake();
    }
};

TQtLoopDriver::TQtLoopDriver() : impl_(std::make_unique<TImpl>())
{
    impl_->Owner = this;
    impl_->Timer.setSingleShot(true);
    impl_->Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&impl_->Timer, &QTimer::timeout, impl_.get(), [impl = impl_.get()] {
        // The single shot is spent, so the same deadline may be armed again.
        impl->ArmedDeadline = NoDeadline;
        impl->Pass();
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, impl_.get(),
                         [impl = impl_.get()] { impl->AboutToBlock(); });
}

TQtLoopDriver::~TQtLoopDriver() = default;

void TQtLoopDriver::Attach(TMainLoop* loop)
{
    impl_->Loop = loop;
}

void TQtLoopDriver::AlsoServe(TMainLoop* earlier)
{
    impl_->Earlier = earlier;
    // What it holds already runs on the first pass.
    Wake();
}

uint64_t TQtLoopDriver::TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void TQtLoopDriver::Wait(uint64_t)
{
    // The deadline is the loop's next timer, which AboutToBlock arms.
    const bool outer = impl_->InWait;
    // The former value is kept for a Wait nested in another.
    impl_->InWait = true;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    impl_->InWait = outer;
}

void TQtLoopDriver::Wake()
{
    // Of several callers at once, only the one that finds the flag clear posts.
    if (!impl_->WakePending.exchange(true))
        QCoreApplication::postEvent(impl_.get(), new QEvent(WakeEventType()));
}

} // namespace vx
