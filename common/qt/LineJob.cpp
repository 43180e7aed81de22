#include "common/qt/LineJob.h"

#include "common/UiServices.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>

namespace kuv {

namespace {

bool jobRunning = false;  // read and written on the window's thread only

class TQtWindowThread final : public TWindowThread {
public:
    bool IsOtherThread() const override { return QThread::currentThread() != qApp->thread(); }
    void Run(const std::function<void()>& work) override {
        QMetaObject::invokeMethod(qApp, [&work] { work(); }, Qt::BlockingQueuedConnection);
    }
};

}  // namespace

bool TLineJob::Running() { return jobRunning; }

void TLineJob::WhenFree(QObject* context, const std::function<void()>& work) {
    constexpr int kLookAgainMs = 20;
    if (!jobRunning) {
        work();
        return;
    }
    QTimer::singleShot(kLookAgainMs, context, [context, work] { WhenFree(context, work); });
}

void TLineJob::Run(TUiServices& ui, const std::function<void()>& job, const std::function<void()>& onSlow,
                   int slowAfterMs) {
    if (jobRunning || QThread::currentThread() != qApp->thread()) {
        job();
        return;
    }
    jobRunning = true;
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
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    slowTimer.start(slowAfterMs);
    worker->start();
    // The window's loop turns until the job has ended (a box the job asks
    // for is shown from inside it).
    loop.exec();
    worker->wait();
    slowTimer.stop();
    if (slow) QApplication::restoreOverrideCursor();
    ui.SetWindowThread(nullptr);
    jobRunning = false;
}

}  // namespace kuv
