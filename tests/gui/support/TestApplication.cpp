/*
 * Makes the test program's one QApplication on first need; the argument count and array are static
 * because QApplication keeps using them while it exists.
 */
#include "TestApplication.h"

#include <QApplication>
#include <QTemporaryFile>

#include <cstdlib>
#include <string>

namespace kuv::test {

namespace {
int argc = 1;
char arg0[] = "gui-test";
char* argv[] = {arg0, nullptr};
}  // namespace

void EnsureApplication() {
    if (!qApp) new QApplication(argc, argv);
}

void EnsureApplicationOnScreen(int width, int height) {
    // Once an application exists its platform is fixed, so a later call's size is ignored.
    if (qApp) return;
    // The offscreen platform reads its screens from a configuration file.
    static QTemporaryFile config;
    if (!config.open()) std::abort();
    const std::string json = "{ \"screens\": [ { \"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": " +
                             std::to_string(width) + ", \"height\": " + std::to_string(height) +
                             ", \"logicalDpiX\": 96, \"logicalDpiY\": 96, \"dpr\": 1 } ] }";
    config.write(json.c_str());
    config.flush();
    const std::string platform = "offscreen:configfile=" + config.fileName().toStdString();
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    EnsureApplication();
}

}  // namespace kuv::test
