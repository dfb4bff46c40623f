// The quick report program: one line per contact.
#pragma once

namespace listrep {
void run();
}
