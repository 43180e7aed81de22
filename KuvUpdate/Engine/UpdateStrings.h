// The updater's string table: texts numbered 0 to 71 within a language
// block, six blocks, text number = 72 * block + n. The wizard shows every
// text from here in the language of the user's locale.
//
//   block  language    chosen for the primary language
//   0      Italian     0x10
//   1      English     0x09 and every language not listed
//   2      French      0x0C
//   3      German      0x07
//   4      Spanish     0x0A
//   5      Portuguese  0x16
#pragma once

#include <string>

namespace kuv::update {

inline constexpr int kTextsPerBlock = 72;
inline constexpr int kLanguageBlocks = 6;
inline constexpr int kEnglishBlock = 1;

// Numbers of the texts, within a block.
enum TText : int {
    txLabelTop0 = 2, txLabelMiddle0 = 3, txLabelBottom0 = 4,
    txLabelTitolo1 = 6, txLabelSottoTitolo1 = 7, txLabel1_0 = 8, txLabel1_1 = 9,
    txLabelTitolo2 = 11, txLabelSottoTitolo2 = 12, txLabel2_0 = 13,
    txLabelTitolo3 = 15, txLabelSottoTitolo3 = 16, txLabel3_0 = 17,
    txLabelTitolo4 = 19, txLabelSottoTitolo4 = 20, txLabel4_0 = 21,
    txLabelTitolo5 = 23, txLabelSottoTitolo5 = 24, txLabel5_0 = 25,
    txRefusedLines = 26,  // pages 3 and 5, below their text: the catalogue lines the search refused
    txLabelTitolo6 = 27, txLabelSottoTitolo6 = 28, txLabel6_2 = 30,
    txLabelTitolo7 = 32, txLabelSottoTitolo7 = 33, txLabel7_0 = 34,
    txLabelTitolo8 = 36, txLabelSottoTitolo8 = 37, txLabel8_0 = 38,
    txNothingInstalled = 39,  // page 8, below Label8_0's text: the installation is all or nothing
    txColumnName = 40, txColumnDate = 41, txColumnSize = 42, txColumnDestination = 43, txColumnSource = 44,
    txButtonBack = 46, txButtonNext = 47, txButtonCancel = 48, txButtonEnd = 49,
    txSearchPath = 50, txCurrentFile = 51, txNoCatalogue = 53,
    txUnpacking = 55, txInstalling = 56, txCancelQuestion = 57,
    txConnecting = 61, txConnected = 62, txRequestingFiles = 65, txFilesReceived = 66,
    txDisconnecting = 69, txDisconnected = 70,
};

// The primary language of the user's locale, in Windows' numbering
// (Italian 0x10, English 0x09, ...); 0 when it cannot be told. On POSIX
// systems from LC_ALL, LC_MESSAGES or LANG, the first that is set.
int UserPrimaryLanguage();

// The block for a primary language.
int LanguageBlock(int primaryLanguage);

// The two-letter code of a block's language ("it", "en", "fr", "de", "es",
// "pt"); English for a block out of range.
std::string LanguageCode(int block);

// Text `n` of `block` (UTF-8), at most 255 characters; empty when the
// table lacks it.
std::string UpdateText(int block, int n);

}  // namespace kuv::update
