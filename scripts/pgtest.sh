# SPDX-License-Identifier: MIT
# Sourced by run-tests: a throw-away PostgreSQL server on a Unix socket.
# Exports QLOG_TEST_SERVER (a libpq connection string) while it runs.
# The server trusts its socket, so only its own user (and root) may reach it.
pgtest_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bindir" ]; then
    echo "PostgreSQL not installed: shared-log tests will be skipped" >&2
    return 0
  fi
  PGTEST_DIR=$(mktemp -d /tmp/qlog-pg.XXXXXX)
  chmod 755 "$PGTEST_DIR"
  local runas=()
  if [ "$(id -u)" -eq 0 ]; then
    # initdb refuses to run as root.
    id qlogtest >/dev/null 2>&1 || useradd -r -M -s /usr/sbin/nologin qlogtest
    chown qlogtest "$PGTEST_DIR"
    runas=(runuser -u qlogtest --)
  fi
  PGTEST_BIN=$bindir
  PGTEST_RUNAS="${runas[*]}"
  if ! "${runas[@]}" "$bindir/initdb" -D "$PGTEST_DIR/data" -A trust -U qlog >/dev/null ||
     ! "${runas[@]}" "$bindir/pg_ctl" -D "$PGTEST_DIR/data" -l "$PGTEST_DIR/log" -w \
       -o "-k $PGTEST_DIR -c listen_addresses='' -c unix_socket_permissions=0700 -c max_connections=200" \
       start >/dev/null ||
     ! "${runas[@]}" "$bindir/createdb" -h "$PGTEST_DIR" -U qlog qlogtest; then
    # Loudly: the server's tests would otherwise be skipped without a word.
    echo "pgtest: the test server did not start" >&2
    tail -n 20 "$PGTEST_DIR/log" >&2 2>/dev/null || true
    pgtest_stop
    return 1
  fi
  export QLOG_TEST_SERVER="host=$PGTEST_DIR dbname=qlogtest user=qlog"
}
pgtest_stop() {
  [ -n "${PGTEST_DIR:-}" ] || return 0
  ${PGTEST_RUNAS:-} "$PGTEST_BIN/pg_ctl" -D "$PGTEST_DIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$PGTEST_DIR"
  unset PGTEST_DIR QLOG_TEST_SERVER
}
