// The main window.
#pragma once

#include <QWidget>

namespace kuv {

class TFormMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 614;
    static constexpr int kClientHeight = 651;

    explicit TFormMain(QWidget* parent = nullptr);
};

}  // namespace kuv
