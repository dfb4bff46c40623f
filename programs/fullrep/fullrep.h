// The full report program: every field of every contact, eight to a page.
#pragma once

namespace fullrep {
void run();
}
