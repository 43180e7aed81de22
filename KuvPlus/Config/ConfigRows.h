// The parameter editor's controls, page by page, as rows for the form
// builder (common/qt/FormBuilder.h): places in design pixels of the
// 620 x 698 window, captions and list items with their language keys
// (section "ConfigStrings"). Each Page*.cpp holds one page's table and the
// labels that follow its controls.
#pragma once

#include "common/qt/FormBuilder.h"

#include <span>
#include <utility>

namespace kuv::config {

// Fonts and looks of the pages' controls.
inline constexpr double kPagePoints = 10;
inline constexpr TControlLook kText{.points = kPagePoints, .bold = true};
inline constexpr TControlLook kPlainText{.points = kPagePoints};
inline constexpr TControlLook kSmallText{.points = 8};
inline constexpr TControlLook kWrappedText{.points = kPagePoints, .bold = true, .flags = lfWordWrap};
inline constexpr TControlLook kUnit{.points = kPagePoints, .bold = true, .flags = lfFixedText};
inline constexpr TControlLook kInput{.points = kPagePoints};

inline constexpr int kEditWidth = 60;
inline constexpr int kControlHeight = 28;

QWidget* NewNumEdit(QWidget* parent);
QWidget* NewList(QWidget* parent);

constexpr TControlRow CheckRow(const char* page, const char* name, int x, int y, const char* caption, int w = 0,
                               const TControlLook* look = &kText, const char* key = nullptr) {
    return {.parent = page, .kind = TControlKind::CheckBox, .name = name, .place = TPlace::At, .x = x, .y = y,
            .w = w, .caption = caption, .look = look, .key = key};
}

constexpr TControlRow LabelRow(const char* page, const char* name, int x, int y, const char* caption,
                               const TControlLook* look = &kText, int w = 0, int h = 0, const char* key = nullptr) {
    return {.parent = page, .kind = TControlKind::Label, .name = name, .place = TPlace::At, .x = x, .y = y, .w = w,
            .h = h, .caption = caption, .look = look, .key = key};
}

constexpr TControlRow EditRow(const char* page, const char* name, int x, int y, int tag = -1) {
    return {.parent = page, .kind = TControlKind::Custom, .name = name, .place = TPlace::At, .x = x, .y = y,
            .w = kEditWidth, .h = kControlHeight, .look = &kInput, .tag = tag, .create = NewNumEdit};
}

constexpr TControlRow ListRow(const char* page, const char* name, int x, int y, int w,
                              std::span<const TListItem> items, int tag = -1, const TControlLook* look = &kInput) {
    return {.parent = page, .kind = TControlKind::Custom, .name = name, .place = TPlace::At, .x = x, .y = y,
            .w = w, .h = kControlHeight, .look = look, .tag = tag, .items = items, .create = NewList};
}

// A label and the control it follows, by name.
using TFollowerNames = std::pair<const char*, const char*>;

struct TPageRows {
    std::span<const TControlRow> rows;
    std::span<const TFollowerNames> followers;
};

TPageRows GeneralRows();
TPageRows RadarRows();
TPageRows SignalRows();
TPageRows EngineBlockRows();
TPageRows InOutRows();
TPageRows VariRows();
TPageRows DiagnosisRows();

}  // namespace kuv::config
