// Forms built from a table of their controls.
//
// A form is described by one constant table, a row per control: its parent,
// kind, object name, place and size in design pixels, built-in caption and
// look. BuildForm creates the widgets and layouts in table order, names
// them, and scales every size, margin, spacing, picture and font by the
// form's scale; ApplyCaptions sets each caption from the language table
// under the control's object name (and each hint under its own key), with
// the built-in text where the table has none; code and tests then reach a
// control by its object name.
//
// Why a table rather than Qt Designer files: our windows are defined as
// exactly such tables (names, pixel positions, captions looked up by
// control name, one scale factor for small screens), so the table carries
// the definition row for row and one builder applies names, captions and
// scaling alike to every window; a Designer file would still need that code
// for captions and scaling, and hand-written XML for a hundred controls is
// harder to review than a table.
//
// Places: a control goes into its parent's layout (the parent is a layout,
// or a widget that has one) or sits at x, y in a parent widget without a
// layout, as the editor pages place theirs. A layout row installs itself in
// its parent widget, or nests in its parent layout. A page goes into its
// parent page control, in table order.
//
// Controls of the program's own kinds (the editor's numeric edit and
// drop-down list) are made by the row's factory; drop-down lists get their
// items from the row's item keys.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <span>
#include <stdexcept>
#include <string>

class QLabel;

namespace kuv {

// A screen below 1024 x 768 is small: every window on it is drawn at
// kSmallScreenScale of its design, sizes, spacing and fonts alike.
inline constexpr double kSmallScreenScale = 525.0 / 678.0;
// Whether the primary screen is small; without a screen, it is not.
bool IsSmallScreen();

// The scale of a form's design: 1, or kSmallScreenScale on a small screen.
class TFormScale {
public:
    explicit TFormScale(double factor = 1.0) : factor_(factor) {}
    double Factor() const { return factor_; }
    int Scaled(int size) const;
    QSize Scaled(int width, int height) const;
    // The application's font at `points` design points (0: its own size),
    // scaled.
    QFont Font(double points, bool bold) const;

private:
    double factor_;
};

enum class TControlKind {
    Panel, Label, PushButton, ToolButton, ProgressBar, CheckBox,
    Pages,   // a page control (tabs); its pages are Page rows
    Page,    // a page of its parent page control; the caption is the tab's
    Tree,    // a read-only tree view without header
    Custom,  // made by the row's factory
    HBox, VBox, Stretch
};

enum class TPlace {
    Layout,  // into the parent's layout; w, h (when not 0) are its least size
    Fixed,   // into the parent's layout; w, h (when not 0) are fixed
    At,      // at x, y in the parent widget, w x h (0: as its caption needs)
    Manual,  // in the parent widget, placed by the form's own code
};

// Flags of a look.
enum TLookFlag : unsigned {
    lfWordWrap = 1u << 0,   // labels: the caption wraps
    lfSunken = 1u << 1,     // labels: a sunken panel frame
    lfFreeWidth = 1u << 2,  // one line: the width its layout leaves, whatever its caption
    lfTabFocus = 1u << 3,   // takes the focus by keyboard only
    lfNoFocus = 1u << 4,
    lfAutoRaise = 1u << 5,  // tool buttons: flat until pointed at
    lfCheckable = 1u << 6,  // buttons: stay pressed
    lfNoText = 1u << 7,     // progress bars: no percentage
    lfHidden = 1u << 8,     // hidden until the form's code shows it
    lfFramed = 1u << 9,     // labels: a single plain border
    lfFixedText = 1u << 10, // the caption is the same in every language (units, channel names)
};

struct TMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What several controls share. Sizes in design pixels, fonts in design
// points.
struct TControlLook {
    double points = 0;  // font size; 0: the form's
    bool bold = false;
    Qt::Alignment align = {};
    unsigned flags = 0;             // TLookFlag bits
    const char* style = nullptr;    // style sheet; a panel with one paints its background
    QSize picture = {};             // size a row's picture is drawn at
    TMargins margins = {};          // layouts
    int spacing = -1;               // layouts; -1: the style's
};

// An item of a drop-down list: its text's key in the language table and
// its built-in text.
struct TListItem {
    const char* key;
    const char* text;
};

struct TControlRow {
    const char* parent;  // object name of a widget or layout of the form; nullptr: the form
    TControlKind kind;
    const char* name;    // object name; also the caption's key in the language table
    TPlace place = TPlace::Layout;
    int x = 0, y = 0, w = 0, h = 0;
    const char* caption = nullptr;  // built-in caption; nullptr: none
    const TControlLook* look = nullptr;
    int stretch = 0;                // share of the spare room in the parent layout
    const char* picture = nullptr;  // SVG resource, drawn at the look's picture size
    const char* hint = nullptr;     // built-in hint
    const char* hintKey = nullptr;  // the hint's key in the language table; nullptr: the hint is fixed
    int tag = -1;                   // the control's "Tag" property; -1: none
    const char* key = nullptr;      // the caption's key when it is not the name
    std::span<const TListItem> items = {};  // a drop-down list's items, in order
    QWidget* (*create)(QWidget* parent) = nullptr;  // Custom: makes the control
};

// Creates the controls of `rows` in `form`, in table order (a parent before
// its children), and gives the form its scaled font. A parent is a control
// of the same table or of one built into the form before, so a large form
// may come from several tables (the order of building is the order of the
// keyboard's Tab). A row that names an unknown parent, or a place its
// parent cannot give, throws std::logic_error.
void BuildForm(QWidget& form, const TFormScale& scale, std::span<const TControlRow> rows);

// The language table's text of `key`, or `builtIn` when it has none.
using TTextLookup = std::function<std::string(const char* key, const char* builtIn)>;

// Sets the caption of every row that has one (a page's on its tab; a fixed
// text without a lookup), the
// items of every drop-down list that has item keys (keeping the chosen
// index), and every hint with a key, through `lookup`.
void ApplyCaptions(QWidget& form, std::span<const TControlRow> rows, const TTextLookup& lookup);

// Keeps the last words of every word-wrapped label of `form` together: a
// paragraph of several words whose last line would hold one word alone
// ("... restano solo nel" / "PC") gets the label's font smaller in half-point
// steps, down to two thirds, until it does not. Done again whenever such a
// label changes its size, and by calling RefitWrappedLabels after texts
// change.
void KeepLastWordsTogether(QWidget& form);
void RefitWrappedLabels(QWidget& form);
// Whether a word-wrapped label, at its present width and font, leaves one
// word of a paragraph of several alone on that paragraph's last line.
bool LeavesWordAlone(const QLabel& label);
// That word, as the label lays its text out (its font, the width inside
// its frame, margin and indent); empty when no paragraph ends so.
QString OrphanedWord(const QLabel& label);

// The form's control named `name`; a missing name or another kind throws
// std::logic_error.
template <typename T>
T* FormControl(const QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromUtf8(name));
    if (!control) throw std::logic_error(std::string("no control ") + name + " of that kind in the form");
    return control;
}

}  // namespace kuv
