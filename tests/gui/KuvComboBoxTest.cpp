// The drop-down list driven with keys, clicks and the wheel in a window:
// the item shown, whether the list is open, and what the window's handler
// reads at each commit.
#include "ControlHost.h"
#include "KuvPlus/Controls/KuvComboBox.h"
#include "KuvPlus/Controls/KuvNumEdit.h"

#include <QAbstractItemView>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <vector>

namespace kuv::test {
namespace {

// Four items at indexes 0 to 3; the cases below refer to them by index.
const QStringList kItems = {"uno", "due", "tre", "quattro"};

// One scripted session: the start index, the keys typed, the expected shown index, and whether the
// popup is still open.
struct TListCase {
    const char* what;
    int start;
    const char* keys;  // {ClickList}: a click on the control; {ClickN}: on item N of the open list
    int shown;
    bool open;
    std::vector<int> commits = {};  // currentIndex in the window's handler, per commit
    int escapes = 0;                // Esc keys that reached the window
    bool refuse = false;            // the handler shows item 0 afterwards, as after a refused write
};

// A trace of the closed Down and Up case: from 1, Down gives 2, Up gives 1, Up gives 0, and a
// further Up stays at 0 with no commit, so commits are {2,1,0}. With refuse, each commit is
// followed by the handler's move to 0, so the list ends at 0.
const TListCase kListCases[] = {
    {"Enter opens, Down moves, Enter commits", 1, "{Enter}{Down}{Enter}", 2, false, {2}},
    {"the Enter that opens commits nothing", 1, "{Enter}", 1, true},
    {"Esc in the open list brings back the item", 1, "{Enter}{Down}{Down}{Esc}", 1, false},
    {"Esc brings back the item last confirmed", 1, "{Enter}{Down}{Enter}{Enter}{Down}{Esc}", 2, false, {2}},
    {"open: Up on the first item wraps to the last", 0, "{Enter}{Up}{Enter}", 3, false, {3}},
    {"open: Down on the last item wraps to the first", 3, "{Enter}{Down}{Enter}", 0, false, {0}},
    {"open: Left, Right and letters do nothing", 1, "{Enter}q{Left}{Right}t{Enter}", 1, false, {1}},
    {"open: a page key moves", 0, "{Enter}{PgDn}{Enter}", 3, false, {3}},
    {"closed: Down and Up commit at once", 1, "{Down}{Up}{Up}{Up}", 0, false, {2, 1, 0}},
    {"closed: End and Home commit at once", 1, "{End}{Home}", 0, false, {3, 0}},
    {"closed: Left, Right, pages and letters do nothing", 1, "{Left}{Right}{PgUp}{PgDn}qt {BS}", 1, false},
    {"closed: Esc goes on to the window", 1, "{Esc}", 1, false, {}, 1},
    {"a mouse choice commits at once", 0, "{Enter}{Click2}", 2, false, {2}},
    {"after a commit Enter opens again", 0, "{Enter}{Click2}{Enter}", 2, true, {2}},
    {"a list opened by the mouse waits for Enter", 1, "{ClickList}{Down}{Enter}", 2, false, {2}},
    {"closed without a choice: the next Enter commits", 1, "{Enter}{F4}{Enter}", 1, false, {1}},
    {"the window's own changes commit nothing", 1, "{Down}{Enter}{Down}{Enter}", 0, false, {2, 1}, 0, true},
    {"choosing the item shown commits nothing", 2, "{Enter}{Click2}", 2, false},
};

TEST(KuvComboBoxTest, KeysAndClicksGiveWhatTheUserSeesAndTheHandlerReads) {
    EnsureApplication();
    // Each case gets a fresh host and list, so focus and popup state never carry over from the
    // case before.
    for (const TListCase& c : kListCases) {
        SCOPED_TRACE(c.what);
        TControlHost host;
        auto* list = host.Add(new TKuvComboBox);
        list->addItems(kItems);
        list->setCurrentIndex(c.start);
        std::vector<int> commits;
        // The handler reads currentIndex at the signal. With refuse, it then moves the list to
        // item 0, which must not count as a commit.
        QObject::connect(list, &TKuvComboBox::Committed, [&] {
            commits.push_back(list->currentIndex());
            if (c.refuse) list->setCurrentIndex(0);
        });
        host.Open();
        list->setFocus(Qt::TabFocusReason);

        // Type handles the named keys itself and passes other names here: ClickList clicks the
        // closed control, and ClickN clicks row N of the open popup.
        Type(&host, c.keys, [&](const std::string& name) {
            if (name == "ClickList") {
                QTest::mouseClick(list, Qt::LeftButton);
            } else {
                QAbstractItemView* view = list->view();
                // substr(5) skips "Click" to read the row number N.
                const int row = std::stoi(name.substr(5));
                // The click lands at the centre of row N's rectangle in the popup's viewport.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                                  view->visualRect(view->model()->index(row, 0)).center());
            }
        });

        EXPECT_EQ(list->currentIndex(), c.shown);
        EXPECT_EQ(list->view()->isVisible(), c.open);
        EXPECT_EQ(commits, c.commits);
        EXPECT_EQ(host.escapes, c.escapes);
        EXPECT_EQ(host.buttonClicks, 0);  // Enter stays in the control
    }
}

// One notch of the wheel over `widget`, as the window system delivers it.
void TurnWheel(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    // An angle delta of (0, -120) is one standard notch turned towards the user, with no pixel
    // delta; it moves the list to the next item.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Marked spontaneous so the control treats it as an event from the window system, not one sent
    // by the program.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(widget, &event);
}

TEST(KuvComboBoxTest, TheWheelTurnsOnlyTheListWithTheFocus) {
    EnsureApplication();
    TControlHost host;
    auto* edit = host.Add(new TKuvNumEdit);
    auto* list = host.Add(new TKuvComboBox);
    list->addItems(kItems);
    list->setCurrentIndex(1);
    std::vector<int> commits;
    QObject::connect(list, &TKuvComboBox::Committed, [&] { commits.push_back(list->currentIndex()); });
    host.Open();
    edit->setFocus(Qt::TabFocusReason);

    TurnWheel(list);
    // The wheel over an unfocused list neither takes the focus nor changes or commits the item.
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_TRUE(commits.empty());

    list->setFocus(Qt::TabFocusReason);
    TurnWheel(list);
    // With the focus, one notch moves from item 1 to item 2 and commits it.
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(commits, std::vector<int>{2});
}

}  // namespace
}  // namespace kuv::test
