/*
 * Shows each box as a modal QMessageBox that lives on the stack, parented to the window set last;
 * the kind picks the icon, and Information stands when no case matches.
 */
#include "KuvUpdate/Main/MessageBoxes.h"

#include <QMessageBox>

namespace kuv::update {

TMsgResult TQtMessageBoxes::MessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                       TMsgButtons buttons) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case TMsgKind::Information: icon = QMessageBox::Information; break;
        case TMsgKind::Warning: icon = QMessageBox::Warning; break;
        case TMsgKind::Error: icon = QMessageBox::Critical; break;
        case TMsgKind::Question: icon = QMessageBox::Question; break;
    }
    // The box starts with no buttons; each branch below sets its own.
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton,
                    parent_);
    if (buttons == TMsgButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        // Any result other than Cancel reads as Ok.
        return box.exec() == QMessageBox::Cancel ? TMsgResult::Cancel : TMsgResult::Ok;
    }
    box.setStandardButtons(QMessageBox::Ok);
    // A one-button box answers Ok however it was closed.
    box.exec();
    return TMsgResult::Ok;
}

}  // namespace kuv::update
