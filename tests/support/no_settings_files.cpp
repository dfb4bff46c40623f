// SPDX-License-Identifier: MIT
// Linked into every test program: the machine's and the developer's
// settings files are not read, so that no test hangs on them; a test that
// wants a file names it with set_settings_files.
#include "platform/settings.h"

namespace {
const bool kNoSettingsFiles = (platform::set_settings_files("", ""), true);
}  // namespace
