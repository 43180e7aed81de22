#include "TestApplication.h"

#include <QApplication>

namespace kuv::test {

namespace {
int argc = 1;
char arg0[] = "gui-test";
char* argv[] = {arg0, nullptr};
}  // namespace

void EnsureApplication() {
    if (!qApp) new QApplication(argc, argv);
}

}  // namespace kuv::test
