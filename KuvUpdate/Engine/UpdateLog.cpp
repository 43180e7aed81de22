/*
 * Joins the in-memory lines into one Windows-1252 text with CR LF endings and writes it with
 * WriteWholeFileAtomic.
 */
#include "KuvUpdate/Engine/UpdateLog.h"

#include "common/CodePage.h"
#include "common/FileUtil.h"

namespace kuv::update {

bool TUpdateLog::SaveToFile(const std::string& path) const {
    std::string text;
    for (const std::string& line : lines_) {
        text += Utf8ToCp1252(line);
        text += "\r\n";
    }
    return WriteWholeFileAtomic(path, text);
}

}  // namespace kuv::update
