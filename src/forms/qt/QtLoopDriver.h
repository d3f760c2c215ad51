// The main loop's driver under Qt's event dispatcher.
#pragma once

#include "rtl/MainLoop.h"

#include <cstdint>
#include <memory>

namespace vx {

// The main loop's driver under Qt. Wake posts one event to the main thread from any thread (one at a time: a
// wake-up already on its way is not doubled); that event runs one pass of the loop, which serves only the calls
// posted before it, so a call that posts itself again runs once per pass and Qt's input, paints and timers come
// in between. A Qt timer fires at the loop's next timer deadline. When Qt's dispatcher is about to wait, the
// loop idles; while OnIdle leaves Done False the driver wakes the dispatcher instead of letting it sleep. Every
// exception of those entries goes to the loop's HandleException. Main thread, after the QApplication exists.
class TQtLoopDriver : public TMainLoopDriver {
public:
    TQtLoopDriver();
    ~TQtLoopDriver() override;

    // The loop this driver serves; set once the loop owns the driver.
    void Attach(TMainLoop* loop);
    // A loop that was current before (the default loop, which lives as long as the program): the calls and timers
    // queued on it before the Qt loop came run from Qt's loop too, its own calls first on each pass.
    void AlsoServe(TMainLoop* earlier);

    uint64_t TickCount() override;
    // Runs Qt's dispatcher once, waiting for an event or the deadline.
    void Wait(uint64_t deadline) override;
    void Wake() override;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

} // namespace vx
