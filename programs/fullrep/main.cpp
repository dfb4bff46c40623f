#include "platform/terminal.h"
#include "programs/fullrep/fullrep.h"

int main() {
  platform::install_terminal(&platform::real_terminal());
  fullrep::run();
  return 0;
}
