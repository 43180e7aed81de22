#include "KuvUpdate/Engine/UpdateStrings.h"

#include <windows.h>

namespace kuv::update {

// The user's default locale without its sub-language bits.
int UserPrimaryLanguage() { return int(GetUserDefaultLCID() & 0x3FF); }

}  // namespace kuv::update
