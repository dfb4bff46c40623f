// SPDX-License-Identifier: MIT
#ifdef QLOG_HAVE_LIBPQ
#include "recmgr/pg_session.h"
#include "recmgr/recmgr.h"
#include "recmgr/storage.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace recmgr::pg {

namespace {

// Server notices ("relation ... already exists, skipping") must never reach
// the terminal the programs draw on.
void quiet(void*, const PGresult*) {}

// The server's (or libpq's) own words for a connection that failed, on one
// line, with every password the settings hold taken out.
std::string refusal(PGconn* c, const char* conninfo) {
  char* parse_error = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo, &parse_error);
  if (!opts) {
    // Its words could quote a piece of the string, password and all.
    PQfreemem(parse_error);
    return "QLOG_SERVER is not a valid connection string";
  }
  std::vector<std::string> secrets;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) secrets.emplace_back(o->val);
  PQconninfoFree(opts);
  if (const char* env = std::getenv("PGPASSWORD"); env && *env) secrets.emplace_back(env);
  std::string why = PQerrorMessage(c);
  for (const std::string& secret : secrets)
    for (size_t at = why.find(secret); at != std::string::npos; at = why.find(secret, at + 3))
      why.replace(at, secret.size(), "***");
  for (char& ch : why)
    if (ch == '\n' || ch == '\t') ch = ' ';
  while (!why.empty() && why.back() == ' ') why.pop_back();
  if (why.empty()) return {};
  // The server's own refusals (a wrong password, no such role) are FATAL.
  bool answered = why.find("FATAL:") != std::string::npos || PQconnectionUsedPassword(c);
  return (answered ? "the log server refused the connection: " : "the log server cannot be reached: ") +
         why;
}

PGconn* open_conn(const char* conninfo) {
  // Defaults before "dbname" so that the operator's connection string, which
  // libpq expands in its place, overrides any of them. Short keepalives: a
  // station that loses power must not keep its record locks for hours.
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle",
                        "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                        "application_name", "dbname", nullptr};
  const char* values[] = {"10", "1", "10", "5", "3", "30000", "qlog", conninfo, nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (!c) return nullptr;
  if (PQstatus(c) != CONNECTION_OK) {
    note_cause(Res::NotStarted, refusal(c, conninfo));
    PQfinish(c);
    return nullptr;
  }
  PQsetNoticeReceiver(c, quiet, nullptr);
  // The same on the server's side of the socket, so the server drops a dead
  // station's session and with it every advisory lock it held. Ignored on a
  // Unix socket.
  Result r(PQexec(c,
                  "SET tcp_keepalives_idle = 10; SET tcp_keepalives_interval = 5; "
                  "SET tcp_keepalives_count = 3; SET tcp_user_timeout = 30000"));
  if (r.status() != PGRES_COMMAND_OK) {
    PQfinish(c);
    return nullptr;
  }
  return c;
}

}  // namespace

bool connect(Session& s) {
  if (s.conn && PQstatus(s.conn) == CONNECTION_OK) return true;
  disconnect(s);
  s.conn = open_conn(s.conninfo.c_str());
  if (!s.conn) return false;
  ++s.generation;
  return true;
}

void disconnect(Session& s) {
  if (s.conn) PQfinish(s.conn);
  s.conn = nullptr;
  s.prepared.clear();
}

bool lost(const Session& s) { return !s.conn || PQstatus(s.conn) != CONNECTION_OK; }

namespace {

// Prepares the statement on this connection the first time. True when it is
// ready; otherwise failed holds the refusal (empty when the connection is gone).
bool ensure_prepared(Session& s, const char* name, const char* sql, int n, Result& failed) {
  if (std::find(s.prepared.begin(), s.prepared.end(), name) != s.prepared.end()) return true;
  Result p(PQprepare(s.conn, name, sql, n, nullptr));
  if (p.status() != PGRES_COMMAND_OK) {
    if (!lost(s)) failed = std::move(p);
    return false;
  }
  s.prepared.emplace_back(name);
  return true;
}

struct Values {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  explicit Values(const std::vector<Param>& params) {
    for (const Param& p : params) {
      values.push_back(p.value);
      lengths.push_back(p.length);
      formats.push_back(p.binary);
    }
  }
};

}  // namespace

Result exec(Session& s, const char* name, const char* sql, const std::vector<Param>& params) {
  if (!connect(s)) return {};
  int n = static_cast<int>(params.size());
  Result refused;
  if (!ensure_prepared(s, name, sql, n, refused)) return refused;  // the caller reads the failure
  Values v(params);
  Result r(PQexecPrepared(s.conn, name, n, v.values.data(), v.lengths.data(), v.formats.data(), 1));
  if (!r.ok() && lost(s)) return {};
  return r;
}

bool send(Session& s, const char* name, const char* sql, const std::vector<Param>& params) {
  if (!connect(s)) return false;
  int n = static_cast<int>(params.size());
  Result refused;
  if (!ensure_prepared(s, name, sql, n, refused)) return false;
  Values v(params);
  return PQsendQueryPrepared(s.conn, name, n, v.values.data(), v.lengths.data(), v.formats.data(), 1) == 1;
}

Result receive(Session& s) {
  Result last;
  while (Result r{PQgetResult(s.conn)}) last = std::move(r);
  if (!last.ok() && lost(s)) return {};
  return last;
}

bool pipeline(Session& s, const std::vector<Call>& calls, std::vector<Result>& results) {
  results.clear();
  if (!connect(s)) return false;
  for (const Call& c : calls) {
    Result refused;
    if (!ensure_prepared(s, c.name, c.sql, static_cast<int>(c.params->size()), refused)) return false;
  }
  if (!PQenterPipelineMode(s.conn)) return false;
  bool sent = true;
  for (const Call& c : calls) {
    Values v(*c.params);
    sent = sent && PQsendQueryPrepared(s.conn, c.name, static_cast<int>(c.params->size()),
                                       v.values.data(), v.lengths.data(), v.formats.data(), 1);
  }
  sent = sent && PQpipelineSync(s.conn);
  // Each statement's result, then the null that ends it; then the sync.
  for (size_t i = 0; sent && i < calls.size(); ++i) {
    Result r(PQgetResult(s.conn));
    if (!r) break;
    results.push_back(std::move(r));
    while (Result extra{PQgetResult(s.conn)}) {
    }
  }
  for (int i = 0; sent && i < 8; ++i) {
    Result r(PQgetResult(s.conn));
    if (r && r.status() == PGRES_PIPELINE_SYNC) break;
  }
  bool ok = PQexitPipelineMode(s.conn) && sent && results.size() == calls.size() && !lost(s);
  if (!ok) {
    results.clear();
    // A connection left in pipeline mode is of no further use.
    if (!lost(s)) disconnect(s);
  }
  return ok;
}

bool exec_simple(Session& s, const char* name, const char* sql) {
  return exec(s, name, sql, {}).status() == PGRES_COMMAND_OK;
}

Result exec_text(Session& s, const char* sql) { return Result(PQexec(s.conn, sql)); }

Int8::Int8(int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 7; i >= 0; --i, u >>= 8) bytes[i] = static_cast<char>(u & 0xFF);
}

Int4::Int4(int32_t v) {
  uint32_t u = htonl(static_cast<uint32_t>(v));
  std::memcpy(bytes, &u, 4);
}

int64_t get_int8(const Result& res, int row, int col) {
  const PGresult* r = res.get();
  if (PQgetlength(r, row, col) != 8) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<int64_t>(u);
}

int32_t get_int4(const Result& res, int row, int col) {
  const PGresult* r = res.get();
  if (PQgetlength(r, row, col) != 4) return 0;
  uint32_t u;
  std::memcpy(&u, PQgetvalue(r, row, col), 4);
  return static_cast<int32_t>(ntohl(u));
}

const char* sqlstate(const Result& r) {
  const char* s = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

std::string quote_ident(Session& s, const std::string& name) {
  if (!connect(s)) return {};
  char* q = PQescapeIdentifier(s.conn, name.data(), name.size());
  if (!q) return {};
  std::string out(q);
  PQfreemem(q);
  return out;
}

int ping(const std::string& conninfo) {
  Session s;
  s.conninfo = conninfo;
  if (!connect(s)) return S_NOT_LOADED;
  int st = exec_text(s, "SELECT 1").status() == PGRES_TUPLES_OK ? 0 : S_NOT_LOADED;
  disconnect(s);
  return st;
}

}  // namespace recmgr::pg
#endif
