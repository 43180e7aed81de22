// Qt's own texts (the buttons of message boxes, the file dialogs, the
// context menus of edits) in the program's language. The translations are
// Qt's catalogues "qtbase_<code>.qm", shipped in the folder "translations"
// beside the programs; where that folder lacks one, the catalogue of the Qt
// installation serves.
#pragma once

#include <string>

namespace kuv {

// The catalogue code of a language button's index (0 Italian, 1 English,
// 2 French, 3 Dutch); the built-in texts are Italian, so every other index
// gives Italian.
std::string QtLanguageOfIndex(int languageIndex);

// Replaces the Qt texts in force by those of `code` ("it", "en", "fr", "nl",
// "de", "es", "pt"); windows shown afterwards, and open ones that follow
// language changes, speak it. False when no catalogue of that language was
// found: Qt's English texts are then in force.
bool SetQtLanguage(const std::string& programFolder, const std::string& code);

// The language set last ("" before the first call).
std::string QtLanguage();

}  // namespace kuv
