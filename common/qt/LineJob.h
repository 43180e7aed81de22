// Work on the serial line that keeps the windows alive: a job (a write, the
// connection watch, a save) runs on a worker thread while the window's
// thread turns a local event loop, so the window repaints, moves and takes
// keys while the unit is silent or the cable is out.
//
// One job at a time: the job alone uses the protocol object and the data
// items while it runs; the windows start no other work on the line until
// it has ended (`Running` tells them) and read no item meanwhile. A box
// the job asks for, and the progress it reports, are shown by the window's
// thread while the job waits for them.
#pragma once

#include <functional>

class QObject;

namespace kuv {

class TUiServices;

class TLineJob {
public:
    // Runs `job` beside the window's thread and returns when it has ended.
    // After `slowAfterMs` of work `onSlow` runs on the window's thread (it
    // says that the window waits: busy cursor, status text); `Run` shows
    // the busy cursor itself from then until the job ends. Called from the
    // job itself, the work runs at once; called on the window's thread while
    // another job waits for the unit, it first waits for that job's work.
    static void Run(TUiServices& ui, const std::function<void()>& job, const std::function<void()>& onSlow = {},
                    int slowAfterMs = kSlowAfterMs);
    // True while a job runs.
    static bool Running();
    // Runs `work` on the window's thread now, or as soon as no job runs (a
    // click that came while the watch asked the unit); dropped with
    // `context`.
    static void WhenFree(QObject* context, const std::function<void()>& work);

    static constexpr int kSlowAfterMs = 150;
};

}  // namespace kuv
