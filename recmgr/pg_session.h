// SPDX-License-Identifier: MIT
// One connection to the shared log server (libpq). Each open file has its own
// session, so its advisory locks conflict with every other open file, in this
// process or on another station, and vanish with the session.
#pragma once
#ifdef QLOG_HAVE_LIBPQ
#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

namespace recmgr::pg {

struct Session {
  std::string conninfo;               // the operator's connection string
  PGconn* conn = nullptr;
  std::vector<std::string> prepared;  // statement names prepared on conn
  unsigned generation = 0;            // counts connections made; locks die with each
};

// Owns one result and clears it however the caller leaves. Empty when the
// connection is gone.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      PQclear(r_);
      r_ = o.r_;
      o.r_ = nullptr;
    }
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { PQclear(r_); }

  PGresult* get() const { return r_; }
  explicit operator bool() const { return r_ != nullptr; }
  // PGRES_FATAL_ERROR for an empty result, as libpq reports for none.
  ExecStatusType status() const { return PQresultStatus(r_); }
  bool ok() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }

 private:
  PGresult* r_ = nullptr;
};

// Connects when there is no live connection. A session whose connection has
// dropped is reopened here; its prepared statements are made again on use.
bool connect(Session& s);
void disconnect(Session& s);
// True when the connection is gone (the server went away or ended us).
bool lost(const Session& s);

// One parameter, text or binary.
struct Param {
  const char* value;
  int length;
  int binary;
};

// Runs a prepared statement, preparing it on this connection the first time.
// Returns the result, empty when the connection is gone. Results come back in
// binary form; a null value is a NULL parameter.
Result exec(Session& s, const char* name, const char* sql, const std::vector<Param>& params);
// One statement of a pipeline.
struct Call {
  const char* name;
  const char* sql;
  const std::vector<Param>* params;
};
// Runs the statements in one round trip (libpq's pipeline mode), each with
// its own snapshot, in order; results[i] is the result of calls[i].
// False, with no results, when the connection is gone or a statement could
// not be prepared.
bool pipeline(Session& s, const std::vector<Call>& calls, std::vector<Result>& results);
// A prepared statement sent without waiting for it, so that the caller can
// go on meanwhile; one at a time, and nothing else on the session until
// receive() has taken its result (empty when the connection is gone).
bool send(Session& s, const char* name, const char* sql, const std::vector<Param>& params);
Result receive(Session& s);
// A statement without parameters or result rows (BEGIN, COMMIT, SET ...).
bool exec_simple(Session& s, const char* name, const char* sql);

// Binary parameter and result helpers: bigint and int in network order.
struct Int8 {
  char bytes[8];
  explicit Int8(int64_t v);
  Param param() const { return {bytes, 8, 1}; }
};
struct Int4 {
  char bytes[4];
  explicit Int4(int32_t v);
  Param param() const { return {bytes, 4, 1}; }
};
int64_t get_int8(const Result& r, int row, int col);
int32_t get_int4(const Result& r, int row, int col);

// The five-character SQLSTATE of a failed result, "" when there is none.
const char* sqlstate(const Result& r);
// A statement without parameters, run as text (several may be joined by ';').
Result exec_text(Session& s, const char* sql);

// A table or index name for SQL text: checked by the caller, then quoted so
// that whatever it holds stays one identifier. Empty when libpq refuses it.
std::string quote_ident(Session& s, const std::string& name);

// 0 when the server answers, else S_NOT_LOADED.
int ping(const std::string& conninfo);

}  // namespace recmgr::pg
#endif
