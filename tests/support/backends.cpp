#include "tests/support/backends.h"

#include <cstdlib>

namespace qlogtest {

std::vector<std::string> backends() {
  std::vector<std::string> names{"sqlite"};
#ifdef QLOG_HAVE_LIBPQ
  const char* server = std::getenv("QLOG_TEST_SERVER");
  if (server && *server) names.emplace_back("postgres");
#endif
  return names;
}

void use_backend(const std::string& name) {
  if (name == "postgres") {
    const char* server = std::getenv("QLOG_TEST_SERVER");
    setenv("QLOG_SERVER", server ? server : "", 1);
  } else {
    unsetenv("QLOG_SERVER");
  }
}

}  // namespace qlogtest
