/*
 * Builds Qt forms from tables of TControlRow, then fits their texts. BuildForm walks the rows in
 * order, finding each parent by name among objects already made or the form's existing children.
 * It creates layouts, stretches, tab pages or widgets, and applies look, size, picture, tooltip
 * and tag. ApplyCaptions runs on the built form and fills in captions, combo box items and
 * tooltips through a lookup, resizing freely placed controls to their new texts. The wrapped-label
 * part remembers each label's base font, then shrinks the font in half-point steps while the
 * label's last line holds a single word.
 */
#include "common/qt/FormBuilder.h"

#include "common/qt/SvgPicture.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>

namespace kuv {

bool IsSmallScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen this gives false. Otherwise a screen narrower than 1024 or lower
    // than 768 counts as small.
    return screen && (screen->size().width() < 1024 || screen->size().height() < 768);
}

// Rounds to the nearest integer, halves away from zero. For example, 10 at factor 1.25 gives 12.5,
// which becomes 13.
int TFormScale::Scaled(int size) const { return int(std::lround(size * factor_)); }

QSize TFormScale::Scaled(int width, int height) const { return QSize(Scaled(width), Scaled(height)); }

QFont TFormScale::Font(double points, bool bold) const {
    QFont f = QApplication::font();
    // Zero or negative points keep the application font's size. Either size is then scaled, so 9
    // points at factor 1.5 gives 13.5.
    f.setPointSizeF((points > 0 ? points : f.pointSizeF()) * factor_);
    f.setBold(bold);
    return f;
}

namespace {

// A faulty table throws std::logic_error naming the row, for example "form row okButton: its
// parent has no layout".
[[noreturn]] void Refuse(const TControlRow& row, const char* why) {
    throw std::logic_error(std::string("form row ") + row.name + ": " + why);
}

QTreeWidget* NewTree(QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    return tree;
}

// Gives null for the kinds BuildForm handles before calling here (layouts, stretches). A Custom
// row must carry its own factory.
QWidget* NewWidget(const TControlRow& row, QWidget* parent) {
    switch (row.kind) {
        case TControlKind::Panel: return new QWidget(parent);
        case TControlKind::Label: return new QLabel(parent);
        case TControlKind::PushButton: return new QPushButton(parent);
        case TControlKind::ToolButton: return new QToolButton(parent);
        case TControlKind::ProgressBar: return new QProgressBar(parent);
        case TControlKind::CheckBox: return new QCheckBox(parent);
        case TControlKind::Pages: return new QTabWidget(parent);
        case TControlKind::Page: return new QWidget(parent);
        case TControlKind::Tree: return NewTree(parent);
        case TControlKind::Custom:
            if (!row.create) Refuse(row, "a control of its own kind needs a factory");
            return row.create(parent);
        default: return nullptr;
    }
}

void ApplyLook(QWidget* w, const TControlRow& row, const TControlLook& look, const TFormScale& scale) {
    // The font is set only when the look asks for a size or bold. Otherwise the widget inherits
    // the form's scaled font.
    if (look.points > 0 || look.bold) w->setFont(scale.Font(look.points, look.bold));
    if (look.style) {
        // A plain QWidget paints a style-sheet background only with WA_StyledBackground, so panels
        // get it before their style.
        if (row.kind == TControlKind::Panel) w->setAttribute(Qt::WA_StyledBackground);
        w->setStyleSheet(QString::fromUtf8(look.style));
    }
    if (look.flags & lfFreeWidth) w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    if (look.flags & lfTabFocus) w->setFocusPolicy(Qt::TabFocus);
    // lfNoFocus is applied after lfTabFocus, so it wins when both are set. Likewise lfFramed below
    // overrides lfSunken.
    if (look.flags & lfNoFocus) w->setFocusPolicy(Qt::NoFocus);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (look.align) label->setAlignment(look.align);
        if (look.flags & lfWordWrap) label->setWordWrap(true);
        if (look.flags & lfSunken) {
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
        }
        if (look.flags & lfFramed) {
            label->setFrameShape(QFrame::Box);
            label->setFrameShadow(QFrame::Plain);
        }
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && (look.flags & lfCheckable))
        button->setCheckable(true);
    if (auto* tool = qobject_cast<QToolButton*>(w); tool && (look.flags & lfAutoRaise)) tool->setAutoRaise(true);
    if (auto* bar = qobject_cast<QProgressBar*>(w); bar && (look.flags & lfNoText)) bar->setTextVisible(false);
}

void ApplyPicture(QWidget* w, const TControlRow& row, const TFormScale& scale) {
    // The design size comes from the row's look and is scaled like any other size.
    const QSize design = row.look ? row.look->picture : QSize();
    const QSize size = scale.Scaled(design.width(), design.height());
    const QPixmap picture = SvgPixmap(QString::fromUtf8(row.picture), size);
    // Labels show the picture itself, and buttons take it as an icon of that size. Other widgets
    // ignore it.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setPixmap(picture);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setIcon(QIcon(picture));
        button->setIconSize(size);
    }
}

void ApplySize(QWidget* w, const TControlRow& row, const TFormScale& scale) {
    // A zero width or height leaves that dimension to the widget.
    const int width = scale.Scaled(row.w), height = scale.Scaled(row.h);
    switch (row.place) {
        case TPlace::Layout:
            // Layout rows get minimum sizes, so the layout may still grow them. Fixed rows below
            // get fixed sizes.
            if (row.w && row.h) w->setMinimumSize(width, height);
            else if (row.w) w->setMinimumWidth(width);
            else if (row.h) w->setMinimumHeight(height);
            break;
        case TPlace::Fixed:
            if (row.w && row.h) w->setFixedSize(width, height);
            else if (row.w) w->setFixedWidth(width);
            else if (row.h) w->setFixedHeight(height);
            break;
        case TPlace::At:
            // At rows are moved and sized themselves. For example, x=10, w=80, h=0 at factor 1.5
            // gives position 15, width 120 and the size hint's height.
            w->move(scale.Scaled(row.x), scale.Scaled(row.y));
            if (row.w && row.h) w->resize(width, height);
            else if (row.w) w->resize(width, w->sizeHint().height());
            else if (row.h) w->resize(w->sizeHint().width(), height);
            break;
        case TPlace::Manual: break;
    }
}

// The layout a row is placed into: its parent when that is a layout, else
// the parent widget's layout.
QBoxLayout* TargetLayout(QObject* parent) {
    // A widget parent whose layout is not a box layout, or which has none, gives null. The row
    // then may not go into a layout.
    if (auto* layout = qobject_cast<QBoxLayout*>(parent)) return layout;
    if (auto* widget = qobject_cast<QWidget*>(parent)) return qobject_cast<QBoxLayout*>(widget->layout());
    return nullptr;
}

QWidget* ParentWidget(QObject* parent) {
    // A layout's widget is the one its layout chain is installed on, and new controls are created
    // as that widget's children.
    if (auto* layout = qobject_cast<QLayout*>(parent)) return layout->parentWidget();
    return qobject_cast<QWidget*>(parent);
}

void SetPageCaption(const QWidget& form, const TControlRow& row, QWidget* page, const QString& text) {
    // The page control is found by the row's parent name.
    auto* pages = row.parent ? form.findChild<QTabWidget*>(QString::fromUtf8(row.parent)) : nullptr;
    if (pages) pages->setTabText(pages->indexOf(page), text);
}

}  // namespace

void BuildForm(QWidget& form, const TFormScale& scale, std::span<const TControlRow> rows) {
    // The form's scaled font is set first, so every control created afterwards inherits it.
    form.setFont(scale.Font(0, false));
    // Holds this table's objects by name. A later row with the same name replaces the earlier
    // entry.
    QHash<QString, QObject*> made;
    for (const TControlRow& row : rows) {
        QObject* parent = &form;
        if (row.parent) {
            const QString parentName = QString::fromUtf8(row.parent);
            parent = made.value(parentName);
            // Falling back to the form's children lets BuildForm run again with a further table
            // that attaches to controls made by an earlier one.
            if (!parent) parent = form.findChild<QObject*>(parentName);  // made by an earlier table
            if (!parent) Refuse(row, "its parent comes later or not at all");
        }
        // A row without a look uses the default look.
        const TControlLook look = row.look ? *row.look : TControlLook{};
        QBoxLayout* into = TargetLayout(parent);

        if (row.kind == TControlKind::Stretch) {
            if (!into) Refuse(row, "a stretch needs a parent layout");
            into->addStretch(row.stretch);
            continue;
        }
        if (row.kind == TControlKind::HBox || row.kind == TControlKind::VBox) {
            QBoxLayout* layout = nullptr;
            if (row.kind == TControlKind::HBox)
                layout = new QHBoxLayout;
            else
                layout = new QVBoxLayout;
            // A nested layout joins its parent layout with the row's stretch. A top layout is
            // installed on the parent widget instead.
            if (into)
                into->addLayout(layout, row.stretch);
            else
                ParentWidget(parent)->setLayout(layout);
            layout->setObjectName(QString::fromUtf8(row.name));
            const TMargins& m = look.margins;
            layout->setContentsMargins(scale.Scaled(m.left), scale.Scaled(m.top), scale.Scaled(m.right),
                                       scale.Scaled(m.bottom));
            // A negative spacing keeps the style's default spacing.
            if (look.spacing >= 0) layout->setSpacing(scale.Scaled(look.spacing));
            made.insert(layout->objectName(), layout);
            continue;
        }

        if (row.kind == TControlKind::Page) {
            auto* pages = qobject_cast<QTabWidget*>(parent);
            if (!pages) Refuse(row, "a page needs a page control as its parent");
            QWidget* page = NewWidget(row, pages);
            page->setObjectName(QString::fromUtf8(row.name));
            ApplyLook(page, row, look, scale);
            // The caption here is the raw table text. ApplyCaptions later replaces it with the
            // looked-up one.
            pages->addTab(page, QString::fromUtf8(row.caption ? row.caption : ""));
            made.insert(page->objectName(), page);
            continue;
        }
        QWidget* w = NewWidget(row, ParentWidget(parent));
        w->setObjectName(QString::fromUtf8(row.name));
        // Look comes before size because a changed font changes the size hint that ApplySize reads
        // for At rows.
        ApplyLook(w, row, look, scale);
        ApplySize(w, row, scale);
        if (row.picture) ApplyPicture(w, row, scale);
        // A hint with a hintKey is left for ApplyCaptions to look up.
        if (row.hint && !row.hintKey) w->setToolTip(QString::fromUtf8(row.hint));
        // A negative tag means the row sets no "Tag" property.
        if (row.tag >= 0) w->setProperty("Tag", row.tag);
        // Layout and Fixed rows go into the layout with their stretch. At and Manual rows place
        // themselves, so a layout as their direct parent is refused.
        if (row.place == TPlace::Layout || row.place == TPlace::Fixed) {
            if (!into) Refuse(row, "its parent has no layout");
            into->addWidget(w, row.stretch);
        } else if (qobject_cast<QLayout*>(parent)) {
            Refuse(row, "a layout places its controls itself");
        }
        // Hiding comes after the row is placed, so the layout still holds the hidden widget.
        if (look.flags & lfHidden) w->hide();
        made.insert(w->objectName(), w);
    }
}

// Works on a built form and finds each control by name. Rows whose names match no widget, such as
// layouts, are skipped.
void ApplyCaptions(QWidget& form, std::span<const TControlRow> rows, const TTextLookup& lookup) {
    for (const TControlRow& row : rows) {
        if (!row.caption && !row.hintKey && row.items.empty()) continue;
        auto* w = form.findChild<QWidget*>(QString::fromUtf8(row.name));
        if (!w) continue;
        if (row.caption) {
            const bool fixed = row.look && (row.look->flags & lfFixedText);
            // lfFixedText shows the caption verbatim. Otherwise the lookup gets the row's key, or
            // its name when it has no key, together with the caption.
            const QString text = fixed ? QString::fromUtf8(row.caption)
                                       : QString::fromStdString(lookup(row.key ? row.key : row.name, row.caption));
            if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
            else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
            else if (row.kind == TControlKind::Page) SetPageCaption(form, row, w, text);
            // A control placed without a size takes its caption's; with a
            // width alone, its caption's height.
            if (row.place == TPlace::At && !row.w && !row.h) w->adjustSize();
            else if (row.place == TPlace::At && !row.h) w->resize(w->width(), w->sizeHint().height());
        }
        if (auto* list = qobject_cast<QComboBox*>(w); list && !row.items.empty()) {
            // Signals are blocked while the list is cleared and refilled, so its index changes
            // reach no slot.
            const QSignalBlocker quiet(list);
            const int index = list->currentIndex();
            list->clear();
            for (const TListItem& item : row.items) list->addItem(QString::fromStdString(lookup(item.key, item.text)));
            // The old selection returns when it still exists. For example, index 3 with three new
            // items gives -1, meaning no selection.
            list->setCurrentIndex(index < list->count() ? index : -1);
        }
        if (row.hintKey) w->setToolTip(QString::fromStdString(lookup(row.hintKey, row.hint ? row.hint : "")));
    }
}

// --- wrapped labels -----------------------------------------------------------

namespace {

// The dynamic property holding a label's base font, the size RefitLabel starts from and shrinks
// below.
constexpr const char* kBaseFontProperty = "kuvBaseFont";

// Refits its label whenever the label's size changes.
class TLastWordsGuard final : public QObject {
public:
    using QObject::QObject;
    // Refits on resize and returns false, so the label still handles its own resize.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

void RefitLabel(QLabel& label) {
    // A font change resizes the label, which calls back here through the filter. The static flag,
    // shared by all labels, stops that nesting. A label not yet laid out, with zero width, is left
    // alone.
    static bool busy = false;  // a font change resizes the label again
    if (busy || label.width() <= 0) return;
    busy = true;
    QFont font = label.property(kBaseFontProperty).value<QFont>();
    const double smallest = font.pointSizeF() * 2 / 3;
    // Starting again from the base font lets a label that became wider grow back.
    label.setFont(font);
    // Shrinks by half points until no word stands alone, but never below two thirds of the base.
    // For example, base 12 stops at 8 at the lowest.
    while (LeavesWordAlone(label) && font.pointSizeF() - 0.5 >= smallest) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label.setFont(font);
    }
    busy = false;
}

bool TLastWordsGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        if (auto* label = qobject_cast<QLabel*>(watched)) RefitLabel(*label);
    return false;
}

}  // namespace

bool LeavesWordAlone(const QLabel& label) {
    // A label that does not wrap, or leaves no room for text, never counts as leaving a word
    // alone.
    if (!label.wordWrap()) return false;
    const int indent = label.indent() > 0 ? label.indent() : 0;
    // The width available is the contents width less twice the margin and less a positive indent.
    // A negative indent counts as 0.
    if (label.contentsRect().width() - 2 * label.margin() - indent <= 0) return false;
    return !OrphanedWord(label).isEmpty();
}

QString OrphanedWord(const QLabel& label) {
    const int indent = label.indent() > 0 ? label.indent() : 0;
    const qreal width = label.contentsRect().width() - 2 * label.margin() - indent;
    for (const QString& paragraph : label.text().split('\n')) {
        // Each line of the text is a paragraph of its own. A paragraph of a single word is
        // skipped, since its word is always alone.
        if (!paragraph.simplified().contains(' ')) continue;
        QTextLayout layout(paragraph, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QString last;
        int lines = 0;
        // Lays the paragraph out in the label's font at the label's width, keeping only the last
        // line's text and the number of lines.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            last = paragraph.mid(line.textStart(), line.textLength()).simplified();
            ++lines;
        }
        layout.endLayout();
        // For example, "Save all changes" wrapping to "Save all" and "changes" gives "changes".
        if (lines > 1 && !last.isEmpty() && !last.contains(' ')) return last;
    }
    return {};
}

void KeepLastWordsTogether(QWidget& form) {
    // One guard serves every label. It is a child of the form, so it lives as long as the form.
    auto* guard = new TLastWordsGuard(&form);
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->wordWrap()) continue;
        // Only labels that already wrap are watched. Their current font becomes the base, so this
        // runs after the form's fonts are final.
        label->setProperty(kBaseFontProperty, label->font());
        label->installEventFilter(guard);
    }
}

void RefitWrappedLabels(QWidget& form) {
    // Refits every watched label without waiting for a resize, for use when something else, such
    // as new texts, may change the wrapping.
    for (QLabel* label : form.findChildren<QLabel*>())
        if (label->property(kBaseFontProperty).isValid()) RefitLabel(*label);
}

}  // namespace kuv
