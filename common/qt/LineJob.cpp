#include "common/qt/LineJob.h"

#include "common/UiServices.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>

namespace kuv {

namespace {

// Read and written on the window's thread only.
constexpr int kLookAgainMs = 20;
int jobDepth = 0;                  // Run frames on the window's stack
QThread* currentWorker = nullptr;  // the worker of the innermost job

class TQtWindowThread final : public TWindowThread {
public:
    bool IsOtherThread() const override { return QThread::currentThread() != qApp->thread(); }
    void Run(const std::function<void()>& work) override {
        QMetaObject::invokeMethod(qApp, [&work] { work(); }, Qt::BlockingQueuedConnection);
    }
};

}  // namespace

bool TLineJob::Running() { return jobDepth > 0; }

void TLineJob::WhenFree(QObject* context, const std::function<void()>& work) {
    if (jobDepth == 0) {
        work();
        return;
    }
    QTimer::singleShot(kLookAgainMs, context, [context, work] { WhenFree(context, work); });
}

void TLineJob::Run(TUiServices& ui, const std::function<void()>& job, const std::function<void()>& onSlow,
                   int slowAfterMs) {
    if (QThread::currentThread() != qApp->thread()) {
        job();
        return;
    }
    // Started from inside another job's wait (a value confirmed while the
    // watch asks the unit): the line is ours once that job's worker is done.
    while (currentWorker && !currentWorker->isFinished()) {
        QEventLoop wait;
        QTimer::singleShot(kLookAgainMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    ++jobDepth;
    QThread* const outerWorker = currentWorker;
    TQtWindowThread windowThread;
    ui.SetWindowThread(&windowThread);

    QEventLoop loop;
    bool slow = false;
    QTimer slowTimer;
    slowTimer.setSingleShot(true);
    QObject::connect(&slowTimer, &QTimer::timeout, &loop, [&] {
        slow = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (onSlow) onSlow();
    });
    std::unique_ptr<QThread> worker(QThread::create(job));
    currentWorker = worker.get();
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    slowTimer.start(slowAfterMs);
    worker->start();
    // The window's loop turns until the job has ended (a box the job asks
    // for is shown from inside it).
    loop.exec();
    worker->wait();
    slowTimer.stop();
    if (slow) QApplication::restoreOverrideCursor();
    currentWorker = outerWorker;
    // The outer job's worker, if any, has finished: nothing runs beside the
    // window's thread any more.
    ui.SetWindowThread(nullptr);
    --jobDepth;
}

}  // namespace kuv
