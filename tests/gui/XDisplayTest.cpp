// The main window on a real X display: a private virtual X server with a
// 1280 x 720 screen, which is smaller than the window's design needs. Checks
// what the window system shows (the titles it reports) and what a user sees
// on such a screen (the reduced window with nothing cut or covered).
// Skipped only when the virtual X server is not installed.
#include "LayoutCheck.h"
#include "MainWindowFixture.h"
#include "common/qt/QtUiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kuv::test {
namespace {

constexpr const char* kTitle = "KUV Plus Software - v. 1.1.7";

// A virtual X server of our own, on a display number it picks itself.
class TVirtualDisplay {
public:
    static bool Installed() {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        for (size_t start = 0; start <= folders.size();) {
            const size_t end = std::min(folders.find(':', start), folders.size());
            if (std::filesystem::exists(folders.substr(start, end - start) + "/Xvfb")) return true;
            start = end + 1;
        }
        return false;
    }

    // Starts the server; the display name (":N") once it accepts clients.
    std::string Start(const char* screen) {
        int ready[2];
        if (pipe(ready) != 0) return {};
        const std::string fd = std::to_string(ready[1]);
        const char* args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
        // Its remarks (displays in use, missing extensions) are not ours.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, const_cast<char**>(args), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        close(ready[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        return number.empty() ? std::string() : ":" + number;
    }

    ~TVirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

int argc = 1;
char arg0[] = "gui-test";
char* argv[] = {arg0, nullptr};

class XDisplayTest : public MainWindowFixture {
protected:
    static void SetUpTestSuite() {
        if (!TVirtualDisplay::Installed()) return;
        display = new TVirtualDisplay;
        const std::string name = display->Start("1280x720x24");
        if (name.empty()) return;
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = CreateApplication(argc, argv).release();
        x = xcb_connect(name.c_str(), nullptr);
    }
    static void TearDownTestSuite() {
        if (x) xcb_disconnect(x);
        x = nullptr;
        delete app;
        app = nullptr;
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        if (!TVirtualDisplay::Installed()) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
        ASSERT_TRUE(app) << "the virtual X server did not start";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_FALSE(xcb_connection_has_error(x));
        MainWindowFixture::SetUp();
        // The program folder of the build: the protocol library and the
        // shipped language tables lie there. Boxes are Qt's own.
        setup.programFolder = std::string(KUV_BIN_DIR) + "/";
        setup.libraryPath.clear();
        services = &qtUi;
        Open(0);
        qtUi.SetParentWindow(form.get());
    }
    // Without a window manager no window is made active; on screen is enough.
    void WaitUntilShown() override { ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get())); }
    void TearDown() override {
        qtUi.SetParentWindow(nullptr);
        MainWindowFixture::TearDown();
    }

    // The title the window system holds for a window, as a window manager
    // or task bar reads it; empty when the window has none.
    static std::string ShownTitle(WId window) {
        static const xcb_atom_t name = Atom("_NET_WM_NAME"), utf8 = Atom("UTF8_STRING");
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(x, xcb_get_property(x, 0, xcb_window_t(window), name, utf8, 0, 1024), nullptr);
        std::string title;
        if (reply) {
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         size_t(xcb_get_property_value_length(reply)));
            free(reply);
        }
        return title;
    }
    static xcb_atom_t Atom(const char* atomName) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, uint16_t(strlen(atomName)), atomName), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }
    // Waits (generously) for the window system to show `expected`.
    static std::string WaitForTitle(QWidget* window, const std::string& expected) {
        if (!QTest::qWaitFor([&] { return ShownTitle(window->winId()) == expected; }, 10000))
            return ShownTitle(window->winId());
        return expected;
    }

    // Runs `open`, which shows a modal box, and returns the title the window
    // system shows for that box (once it shows `expected`, or after a
    // generous deadline); the box is then answered.
    std::string TitleOfBoxOpenedBy(const std::function<void()>& open, const std::string& expected) {
        std::string title = "(no box)";
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            title = ShownTitle(box->winId());
            if (title == expected || waited.elapsed() > 10000) box->reject();
        });
        poll.start(20);
        open();
        return title;
    }

    static inline TVirtualDisplay* display = nullptr;
    static inline QApplication* app = nullptr;
    static inline xcb_connection_t* x = nullptr;
    TQtUiServices qtUi{kApplicationTitle};
};

TEST_F(XDisplayTest, WindowAndBoxesShowTheCaptionAlone) {
    EXPECT_EQ(WaitForTitle(form.get(), kTitle), kTitle);
    // A box of the window (no unit on the port) and one of the data module
    // (a transfer pass without a unit).
    EXPECT_EQ(TitleOfBoxOpenedBy([&] { form->ActionConnectEcuExecute(); }, kTitle), kTitle);
    EXPECT_EQ(TitleOfBoxOpenedBy([&] { data->TransferItems(FromEcu, kGroupsAll, nullptr, nullptr); }, kTitle),
              kTitle);
}

class SmallScreenTest : public XDisplayTest, public ::testing::WithParamInterface<int> {};

TEST_P(SmallScreenTest, ShowsTheReducedWindowWithNothingCut) {
    EXPECT_EQ(form->size(), QSize(TFormMain::kSmallClientWidth, TFormMain::kSmallClientHeight));
    form->ButtonLanguageClick(GetParam());
    ASSERT_EQ(data->GetLanguageIndex(), GetParam());
    data->SetConfigName("Officina Rossi 2024B");  // as long as a name can be
    form->ActionDisconnectEcuExecute();            // shows the configuration line
    QApplication::processEvents();
    EXPECT_NE(Control<QLabel>("PanelConfig")->text().indexOf("Officina Rossi 2024B"), -1);
    ExpectNothingClipped(form.get());
}

INSTANTIATE_TEST_SUITE_P(Language, SmallScreenTest, ::testing::Values(0, 1, 2, 3));

}  // namespace
}  // namespace kuv::test
