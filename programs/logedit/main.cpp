#include "platform/os.h"
#include "platform/terminal.h"
#include "programs/logedit/logedit.h"

int main() {
  platform::install_terminal(&platform::real_terminal());
  platform::install_os(&platform::real_os());
  logedit::run();
  return 0;
}
