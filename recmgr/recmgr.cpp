// Placeholder until the engine lands: no record manager is loaded.
#include "recmgr/recmgr.h"

namespace recmgr {
int call(int, void*, void*, uint16_t*, void*, int) { return 20; }
}  // namespace recmgr
