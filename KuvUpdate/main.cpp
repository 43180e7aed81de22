// KUV-Update: the updater's wizard window.
#include <QApplication>
#include <QWizard>

// Starts a Qt application, shows a page-less QWizard named MainUpdate, and runs the event loop
// until it ends.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("KUV-Update");
    QWizard wizard;
    wizard.setObjectName("MainUpdate");
    wizard.setWindowTitle("KUV-Update");
    wizard.show();
    return app.exec();
}
