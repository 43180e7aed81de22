// How long the main window's event loop goes without a turn while the window
// works with the unit: a 5 ms timer notes how late each of its turns comes,
// during the connection (scan, checks, the full read of every item) and
// during the load of a configuration file into the unit (the file into the
// items, every item written, the end of the configuration); then, once
// each, while the unit is silent during a write of the parameter editor
// (every retry of the link, then the error box), while the cable is pulled
// with the editor open and idle (the watch, its reconnection, then C12),
// and while the watch reconnects to a unit unplugged and plugged in again.
// Every box is answered as soon as it shows. The unit is the
// ECU simulator pacing its bytes at 38400 baud, as on the wire. The window
// runs as in the program (real message services, the protocol library
// loaded by file name), drawn off screen.
//
//   bench_EventLoopStallBench [repetitions]
//     repetitions: default 3; the worst of all runs is shown per phase.
#include "KuvPlus/Config/FormConfig.h"
#include "KuvPlus/Controls/KuvComboBox.h"
#include "KuvPlus/Main/FormMain.h"
#include "KuvPlus/files/CipherContainer.h"
#include "PacedUnitWindow.h"
#include "common/FileUtil.h"
#include "common/qt/LineJob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kuv;

constexpr int kTickMs = 5;
constexpr double kGoalMs = 100;

// One stall: the loop's turn came `lateMs` after it was due; by then the
// transfer engine had counted `progress` of `total` bytes of its pass (all
// of them: the pass was past its last item).
struct TStall {
    double lateMs = 0;
    double atMs = 0;  // since the phase began, when the late turn came
    int progress = 0;
    int total = 0;
};

// The timer that notes how late the event loop turns.
class TStallMonitor {
public:
    explicit TStallMonitor(const TStreamDati& data) : data_(data) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Begin() {
        stalls_.clear();
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The stalls of the phase, longest first.
    std::vector<TStall> End() {
        timer_.stop();
        Tick();  // the time since the last turn counts too
        std::sort(stalls_.begin(), stalls_.end(), [](const TStall& a, const TStall& b) { return a.lateMs > b.lateMs; });
        return stalls_;
    }
    double ElapsedMs() const { return double(clock_.nsecsElapsed()) / 1e6; }

private:
    void Tick() {
        const double now = ElapsedMs();
        const double late = now - last_ - kTickMs;
        if (late > 1) stalls_.push_back({late, now, data_.ProgressPos, data_.ProgressMax});
        last_ = now;
    }
    const TStreamDati& data_;
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    std::vector<TStall> stalls_;
};

// The user who answers every box at once with its default button.
class TBoxAnswerer {
public:
    TBoxAnswerer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            ++answered;
            if (QAbstractButton* button = box->defaultButton()) button->click();
            else box->accept();
        });
        timer_.start();
    }
    int answered = 0;

private:
    QTimer timer_;
};

// Turns the event loop until `done` holds or `deadlineMs` passed. (The
// stall monitor's timer keeps the loop busy, so the wait cannot hand the
// loop a time slice to use up.) A job on the line started from the loop
// turns its own loop inside it: what must happen during a job is done by a
// timer.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct TPhase {
    const char* name;
    std::vector<TStall> worst;  // over all repetitions, longest first
    double ms = 0;              // duration of the longest run
};

void Report(const TPhase& phase) {
    const double longest = phase.worst.empty() ? 0 : phase.worst.front().lateMs;
    std::printf("  %-34s took %7.1f ms; longest stall %6.1f ms%s\n", phase.name, phase.ms, longest,
                longest < kGoalMs ? "" : "  (over the goal)");
    for (size_t i = 0; i < std::min<size_t>(3, phase.worst.size()); ++i) {
        const TStall& s = phase.worst[i];
        std::printf("      %6.1f ms, ending %7.1f ms into the phase, pass at byte %4d of %d%s\n", s.lateMs, s.atMs,
                    s.progress, s.total, s.progress == s.total ? " (past the last item)" : "");
    }
}

void Keep(TPhase& phase, std::vector<TStall> stalls, double ms) {
    phase.ms = std::max(phase.ms, ms);
    phase.worst.insert(phase.worst.end(), stalls.begin(), stalls.end());
    std::sort(phase.worst.begin(), phase.worst.end(), [](const TStall& a, const TStall& b) { return a.lateMs > b.lateMs; });
    phase.worst.resize(std::min<size_t>(phase.worst.size(), 3));
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench::TPacedUnitWindow unit("bench_EventLoopStallBench");
    if (!unit.Ready()) return 1;
    ecusim::TEcuSim& sim = unit.Sim();
    TQtUiServices& ui = unit.Ui();
    TStreamDati& data = unit.Data();
    // The most traffic a unit can ask for: every row of both limited tables.
    std::vector<int> canOptions = sim.Values(47);
    canOptions[2] = 20;
    canOptions[5] = 252;
    sim.SetValues(47, canOptions);

    // The file to load: the unit's configuration with the same tables in use.
    TIniText text;
    data.CanOptions->SetValues(canOptions);
    data.TransferItems(ToText, kGroupsAll, nullptr, &text);
    const std::string file = JoinPath(unit.Documents().Path(), "Workshop.c40");
    if (!SaveCipherFile(text.ToText(), file)) return 1;

    TFormMain form(data);
    ui.SetParentWindow(&form);
    form.SetPortRange(0, 0);
    form.fileDialog = [&file](const TFormMain::TFileDialogRequest&) { return file; };
    form.show();
    QApplication::processEvents();

    TStallMonitor monitor(data);
    TPhase connect{"connection (scan, checks, full read)", {}, 0}, load{"file load into the unit", {}, 0};
    // Runs one phase; false when it did not leave the unit connected.
    auto measure = [&](TPhase& phase, const std::function<void()>& action) {
        monitor.Begin();
        action();
        const double ms = monitor.ElapsedMs();
        Keep(phase, monitor.End(), ms);
        if (!data.Proto->IsConnected()) std::fprintf(stderr, "%s: the unit is not connected after it\n", phase.name);
        return data.Proto->IsConnected();
    };
    for (int i = 0; i < repetitions; ++i) {
        if (!measure(connect, [&] { form.ActionConnectEcuExecute(); }) ||
            !measure(load, [&] { form.ActionLoadConfigExecute(); }))
            return 1;
    }

    // The line misbehaving, once each, with real boxes that the user
    // answers at once.
    constexpr int kRadarSettings = 37;
    constexpr int kPhaseDeadlineMs = 60000;
    ui.SetUnattended(false);
    TBoxAnswerer answerer;
    TPhase silentWrite{"silent unit during an editor write", {}, 0};
    TPhase pulledIdle{"cable pulled, editor idle (to C12)", {}, 0};
    TPhase watchBack{"watch reconnecting after an unplug", {}, 0};
    const auto connectAgain = [&] {
        if (!sim.IsPluggedIn()) sim.Replug();
        sim.ClearFaults();
        form.ActionConnectEcuExecute();
        return data.Proto->IsConnected();
    };
    {
        TFormConfig editor(data);
        editor.show();
        auto* pages = editor.findChild<QTabWidget*>("PageControl");
        pages->setCurrentWidget(pages->findChild<QWidget*>("TabRadar"));
        auto* list = editor.findChild<TKuvComboBox*>("ComboRadarSens");
        list->setFocus();
        QApplication::processEvents();
        if (!list->isEnabled()) std::fprintf(stderr, "%s: the list is not usable\n", silentWrite.name);
        sim.Silence(ecusim::TSimMatch::Item(kRadarSettings, ecusim::TSimDirection::Write));
        const int boxes = answerer.answered;
        monitor.Begin();
        // Commits at once; the write, its retries and the box run inside.
        QTest::keyClick(list, list->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
        WaitUntil([&] { return answerer.answered > boxes; }, kPhaseDeadlineMs);
        Keep(silentWrite, monitor.End(), monitor.ElapsedMs());
        if (answerer.answered == boxes) std::fprintf(stderr, "%s: no error box\n", silentWrite.name);
        editor.close();
    }
    if (!connectAgain()) return 1;
    {
        TFormConfig editor(data);
        editor.show();
        QApplication::processEvents();
        const int boxes = answerer.answered;
        monitor.Begin();
        sim.Unplug();
        WaitUntil([&] { return answerer.answered > boxes && !TLineJob::Running(); }, kPhaseDeadlineMs);
        Keep(pulledIdle, monitor.End(), monitor.ElapsedMs());
        if (answerer.answered == boxes) std::fprintf(stderr, "%s: no C12 box\n", pulledIdle.name);
        editor.close();
    }
    if (!connectAgain()) return 1;
    {
        // The unit is back 1 s into the watch's work, within its 3 s of
        // reconnection.
        constexpr int kBackAfterMs = 1000;
        QElapsedTimer jobClock;
        QTimer replug;
        replug.setInterval(10);
        QObject::connect(&replug, &QTimer::timeout, [&] {
            if (!TLineJob::Running()) return;
            if (!jobClock.isValid()) jobClock.start();
            if (jobClock.elapsed() >= kBackAfterMs && !sim.IsPluggedIn()) sim.Replug();
        });
        const int boxes = answerer.answered;
        monitor.Begin();
        sim.Unplug();
        replug.start();
        WaitUntil([&] { return sim.IsPluggedIn() && !TLineJob::Running(); }, kPhaseDeadlineMs);
        Keep(watchBack, monitor.End(), monitor.ElapsedMs());
        replug.stop();
        if (!data.Proto->IsConnected() || answerer.answered != boxes)
            std::fprintf(stderr, "%s: the watch did not reconnect\n", watchBack.name);
    }

    form.ActionDisconnectEcuExecute();
    ui.SetParentWindow(nullptr);

    std::printf("main window event loop during work with the unit at %d baud (simulator pacing), %d run(s), "
                "worst of all\n",
                bench::kBaudRate, repetitions);
    Report(connect);
    Report(load);
    Report(silentWrite);
    Report(pulledIdle);
    Report(watchBack);
    std::printf("  goal: every stall under %.0f ms\n", kGoalMs);
    return 0;
}
