#include "platform/terminal.h"
#include "programs/listrep/listrep.h"

int main() {
  platform::install_terminal(&platform::real_terminal());
  listrep::run();
  return 0;
}
