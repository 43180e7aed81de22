#include "FormMain.h"

namespace kuv {

TFormMain::TFormMain(QWidget* parent) : QWidget(parent) {
    setObjectName("FormMain");
    setWindowTitle("KUV Plus Software - v. 1.1.7");
    setFixedSize(kClientWidth, kClientHeight);
}

}  // namespace kuv
