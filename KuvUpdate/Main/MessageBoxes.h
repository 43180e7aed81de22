// The wizard's message boxes, behind a seam so that tests answer them: the
// shape of the main program's window services, with the OK / Cancel
// question the installation asks.
#pragma once

#include <string>

class QWidget;

namespace kuv::update {

enum class TMsgKind { Information, Warning, Error, Question };
enum class TMsgButtons { Ok, OkCancel };
enum class TMsgResult { Ok, Cancel };

class TMessageBoxes {
public:
    virtual ~TMessageBoxes() = default;
    // A modal box; the answer (Ok for a box with one button).
    virtual TMsgResult MessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                                  TMsgButtons buttons = TMsgButtons::Ok) = 0;
};

// Boxes as Qt shows them, modal to `parent` when given.
class TQtMessageBoxes final : public TMessageBoxes {
public:
    void SetParentWindow(QWidget* parent) { parent_ = parent; }
    TMsgResult MessageBox(TMsgKind kind, const std::string& caption, const std::string& text,
                          TMsgButtons buttons = TMsgButtons::Ok) override;

private:
    QWidget* parent_ = nullptr;
};

}  // namespace kuv::update
