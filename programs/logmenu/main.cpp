#include "platform/terminal.h"
#include "programs/logmenu/logmenu.h"

int main() {
  platform::install_terminal(&platform::real_terminal());
  logmenu::run();
  return 0;
}
