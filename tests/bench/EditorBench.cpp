// The parameter editor's response times against the ECU simulator pacing
// its bytes at 38400 baud, as on the wire, with the program's protocol
// library loaded by file name and the windows drawn off screen:
//   - opening: the main window's parameter button pressed on a connected
//     unit until the editor is up with its first page filled;
//   - Enter to the unit's memory: a value typed into an edit, a choice in
//     a list that writes one element, and an output function (seven
//     elements), from the key until the simulator holds the new value.
//
//   bench_EditorBench [repetitions]
//     repetitions: default 5; median and worst are shown.
#include "ItemCode.h"
#include "KuvPlus/Config/FormConfig.h"
#include "KuvPlus/Controls/KuvComboBox.h"
#include "KuvPlus/Controls/KuvNumEdit.h"
#include "KuvPlus/Main/FormMain.h"
#include "PacedUnitWindow.h"

#include <QApplication>
#include <QElapsedTimer>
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
using kuv::test::ItemCode;


struct TFigure {
    const char* name;
    std::vector<double> ms;
};

void Report(TFigure& figure) {
    std::sort(figure.ms.begin(), figure.ms.end());
    std::printf("  %-52s median %7.1f ms, worst %7.1f ms\n", figure.name, figure.ms[figure.ms.size() / 2],
                figure.ms.back());
}

double MsSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// Waits for the simulator to hold the value (the write is acknowledged
// before the handler returns, so this normally holds at once).
bool Holds(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000) return false;
        QApplication::processEvents();
    }
    return true;
}

template <typename T = QWidget>
T* Control(TFormConfig& editor, const char* name) {
    return FormControl<T>(editor, name);
}

void ShowPage(TFormConfig& editor, const char* page) {
    auto* pages = Control<QTabWidget>(editor, "PageControl");
    pages->setCurrentWidget(Control(editor, page));
    QApplication::processEvents();
}

// Keys into the focused control; Enter last. The time from Enter until the
// unit holds what `done` looks for.
double TimeEnter(QWidget* control, const QString& typed, const std::function<bool()>& done) {
    control->setFocus();
    QApplication::processEvents();
    if (auto* edit = qobject_cast<TKuvNumEdit*>(control)) edit->selectAll();  // typing replaces the value
    if (!typed.isEmpty()) QTest::keyClicks(control, typed);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(control, Qt::Key_Return);
    if (!Holds(done)) return -1;
    return MsSince(clock);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::TPacedUnitWindow unit("bench_EditorBench");
    if (!unit.Ready()) return 1;
    ecusim::TEcuSim& sim = unit.Sim();
    TQtUiServices& ui = unit.Ui();
    TStreamDati& data = unit.Data();

    TFormMain form(data);
    ui.SetParentWindow(&form);
    form.SetPortRange(0, 0);
    form.show();
    QApplication::processEvents();
    form.ActionConnectEcuExecute();
    if (!data.Proto->IsConnected()) {
        std::fprintf(stderr, "the simulated unit did not connect\n");
        return 1;
    }

    TFigure open{"open: parameter button to the editor up", {}};
    TFigure edit{"Enter to unit memory: edit (1 element)", {}};
    TFigure list{"Enter to unit memory: list (1 element)", {}};
    TFigure output{"Enter to unit memory: output function (7 elements)", {}};
    bool failed = false;
    for (int i = 0; i < repetitions && !failed; ++i) {
        QElapsedTimer clock;
        // Runs once the editor is up: its figures, then Esc.
        QTimer::singleShot(0, &form, [&] {
            auto* editor = qobject_cast<TFormConfig*>(QApplication::activeModalWidget());
            if (!editor) {
                failed = true;
                return;
            }
            QApplication::processEvents();  // the first page drawn
            open.ms.push_back(MsSince(clock));

            ShowPage(*editor, "TabSignal");
            const int cycles = 2 + i % 8;
            edit.ms.push_back(TimeEnter(Control(*editor, "EditNumCicliAll"), QString::number(cycles),
                                        [&] { return sim.Value(ItemCode("AlarmCycles")) == cycles; }));

            ShowPage(*editor, "TabRadar");
            auto* sens = Control<TKuvComboBox>(*editor, "ComboRadarSens");
            const int next = (sens->currentIndex() + 1) % 3;
            sens->setFocus();
            QTest::keyClick(sens, Qt::Key_Return);  // opens the list
            sens->setCurrentIndex(next);
            list.ms.push_back(TimeEnter(sens, {}, [&] { return sim.Value(ItemCode("RadarSettings"), 1) == next; }));

            ShowPage(*editor, "TabInOut");
            auto* function = Control<TKuvComboBox>(*editor, "ComboInstTypeOut2");
            const int item = function->currentIndex() == 5 ? 6 : 5;  // "allarme" or "stato"
            const int code = item == 5 ? 512 : 1;
            function->setFocus();
            QTest::keyClick(function, Qt::Key_Return);
            function->setCurrentIndex(item);
            output.ms.push_back(TimeEnter(function, {}, [&] {
                return sim.Cell(ItemCode("OutputTable"), 2, 0) == code && sim.Cell(ItemCode("OutputTable"), 2, 6) == 0;
            }));
            QTest::keyClick(editor, Qt::Key_Escape);
        });
        clock.start();
        FormControl<QPushButton>(form, "ButtonParam")->click();  // modal until Esc
        for (const TFigure* f : {&edit, &list, &output})
            failed = failed || (!f->ms.empty() && f->ms.back() < 0);
    }
    form.ActionDisconnectEcuExecute();
    ui.SetParentWindow(nullptr);
    if (failed || open.ms.empty()) {
        std::fprintf(stderr, "the editor did not open, or a value did not reach the unit:");
        for (const TFigure* f : {&open, &edit, &list, &output})
            std::fprintf(stderr, " %s %s;", f->name, f->ms.empty() ? "none" : f->ms.back() < 0 ? "failed" : "ok");
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::printf("parameter editor against the unit at %d baud (simulator pacing), %d run(s)\n", bench::kBaudRate,
                repetitions);
    for (TFigure* f : {&open, &edit, &list, &output}) Report(*f);
    return 0;
}
