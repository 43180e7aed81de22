/*
 * Prepares the folders that the data module needs and returns a setup pointing at them.
 */
#include "TestSetup.h"

namespace kuv::test {

TStreamDatiSetup TestSetup(const TTempDir& program, const TTempDir& documents) {
    program.Write("Languages.ini", "[MainStrings]\n");
    TStreamDatiSetup setup;
    // The program folder is given with a trailing slash.
    setup.programFolder = program.Path() + "/";
    const std::string docs = documents.Path();
    // The lambda holds its own copy of the path, but the folder itself exists only while
    // `documents` lives.
    setup.documentsFolder = [docs] { return std::optional<std::string>(docs); };
    return setup;
}

}  // namespace kuv::test
