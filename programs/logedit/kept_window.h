// SPDX-License-Identifier: MIT
// The kept-fields window of the contact screen: the contact's ADIF fields
// that its record cannot hold (qso/kept.h), listed by name and value over
// the form, to look at (INQUIRE) or to add, change and remove (ADD, CHANGE).
// Nothing is written here: the caller writes the edited fields with the
// contact, in the one write of the record.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "framework/screen/video.h"

namespace logedit {

// A field offered at the top of the window, ready to be typed into, with
// the value it starts with (may be empty). Offered fields the operator
// leaves empty are not kept.
struct KeptOffer { std::string name; std::string value; };
enum class KeptWindowMode { View, Edit };
// Opens the window over the form for the contact's kept fields (the tagged
// form, edited in place); offered fields come first, in order, then the
// others. Returns true when kept changed. Restores the screen under it.
bool kept_window(std::string& kept, const std::vector<KeptOffer>& offered, KeptWindowMode mode);

// The window as a contest's exchange after the call: the offered fields in
// turn, each in the line editor as it opens, the first character typed
// replacing the value filled in. Enter takes a field and goes to the next,
// on the last one it closes the window; Tab goes back one; F2 goes on to
// the whole list (kept_window's Edit); Esc closes keeping what was typed.
// F1 shows help_number; the title and legend name contest. Returns true
// when kept changed.
bool exchange_window(std::string& kept, const std::vector<KeptOffer>& offered, const char* contest,
                     int help_number);

// Why name cannot be a kept field (nullptr when it can): not an ADIF field
// name (letters, digits and '_'), or one the contact's record holds, worded
// with the form's field. name is upper case.
const char* kept_name_refused(std::string_view name, char* why, size_t size);

// The key that opens the window from the contact screen, and the help
// numbers of the window and of its name and value fields.
constexpr int kKeptWindowKey = screen::key::F2;
constexpr int kKeptWindowHelp = 6;
constexpr int kKeptFieldHelp = 7;

}  // namespace logedit
