// kuv-screenshot: draws the main window connected to a simulated unit and
// saves it as a PNG, in the language asked for.
//
//   kuv-screenshot OUT.png [LANGUAGE-INDEX]
//
// The unit is served on a private pseudo-terminal; settings go to a
// temporary documents folder, so nothing of the user's changes.
#include "IoData/StreamDati.h"
#include "Main/FormMain.h"
#include "common/qt/QtUiServices.h"
#include "tools/ecusim/EcuSim.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kuv-screenshot OUT.png [LANGUAGE-INDEX]\n");
        return 2;
    }
    const std::string out = argv[1];
    const int language = argc > 2 ? std::atoi(argv[2]) : 0;

    QTemporaryDir temp;
    if (!temp.isValid()) return 1;
    const std::string folder = temp.path().toStdString();
    qputenv("KUV_PORT_DIR", temp.path().toLocal8Bit());

    kuv::ecusim::TEcuSimOptions options;
    options.PortDir = folder;
    options.PortName = "COM1";
    options.UnitSerial = {'K', 'U', 'V', '4', '0', '-', '0', '0', '4', '2'};
    kuv::ecusim::TEcuSim sim(options);
    if (!sim.Start()) {
        std::fprintf(stderr, "kuv-screenshot: %s\n", sim.LastError().c_str());
        return 1;
    }

    const auto app = kuv::CreateApplication(argc, argv);
    kuv::TQtUiServices ui(kuv::kApplicationTitle);
    ui.SetUnattended(true);
    kuv::TStreamDatiSetup setup;
    setup.documentsFolder = [folder] { return std::optional<std::string>(folder); };
    kuv::TStreamDati data(ui, setup);
    if (!data.Bound()) return 1;
    kuv::StreamDati = &data;
    data.SetLanguage(language);

    kuv::TFormMain form(data);
    form.SetPortRange(0, 0);
    form.show();
    int result = 1;
    QTimer::singleShot(100, &form, [&] {
        form.ActionConnectEcuExecute();
        QApplication::processEvents();
        const bool saved = form.grab().save(QString::fromStdString(out), "PNG");
        std::printf("kuv-screenshot: %s, %s, language %d -> %s\n",
                    data.Proto->IsConnected() ? "connected" : "NOT connected",
                    kuv::FormControl<QLabel>(form, "PanelFirmware")->text().toStdString().c_str(), data.GetLanguageIndex(), out.c_str());
        result = saved && data.Proto->IsConnected() ? 0 : 1;
        form.ActionDisconnectEcuExecute();
        form.close();
    });
    app->exec();
    return result;
}
