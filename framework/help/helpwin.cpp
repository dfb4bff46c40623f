// Placeholder until the help window lands: no help file is ever named, so
// F1 does nothing.
#include "framework/help/helpwin.h"

namespace help {

HelpWinState& helpwin() {
  static HelpWinState s;
  return s;
}
void set_help_file(const char*) {}
void set_editor_name(const char*) {}
void show_help(int) {}
void draw_help_text(const HelpSetup&) {}
void reset_state() { helpwin() = HelpWinState{}; }

}  // namespace help
