// The whole log read once, aside from any other use of it: its own open of
// QLOG.DAT (here, or on the server QLOG_SERVER names), contact-number
// order, no locks, a thousand reads per batch so that a station adding a
// contact meanwhile waits a thousand reads at most.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "programs/logbook/contact.h"

namespace logbook {

enum class ScanStatus { Done, NoLog, Failed };

// Calls each for every contact numbered above after, in number order, and
// returns how it ended; error holds the reason (for messages) otherwise.
// each returns false to stop early (then Done).
ScanStatus scan_log(int32_t after, const std::function<bool(const ContactRecord&)>& each,
                    std::string& error);

// Where the log is, for messages: "QLOG.DAT" or "the server log QLOG.DAT".
const char* log_where();

}  // namespace logbook
