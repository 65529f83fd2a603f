#!/usr/bin/env bash
# A PostgreSQL 15 server of the test run's own: initialised in a folder of the build, listening
# only on a Unix socket there (no TCP port), run as the `postgres` user when started as root
# (the server refuses root). Every build folder has its own, so presets test side by side.
#
#   bash scripts/pg-test-server.sh fresh DIR   a new, empty server in DIR, started
#   bash scripts/pg-test-server.sh start DIR   starts DIR's server again (made if missing)
#   bash scripts/pg-test-server.sh stop DIR    stops it, keeping its databases
#   bash scripts/pg-test-server.sh clean DIR   stops it and removes it
#   bash scripts/pg-test-server.sh psql DIR DATABASE [PSQL ARGUMENTS...]
#                                              psql on one of its databases (postgres: the
#                                              server's own, to make others)
#
# DIR/host then holds the socket's folder: connect with "postgresql:///NAME?host=$(cat DIR/host)"
# as user postgres (trust authentication: only this machine's own users reach the socket).
# When the postgres user cannot reach DIR (a parent folder closed to others) or the socket's
# path would be too long for a Unix socket, the server lives in a folder under /tmp and
# DIR/server links to it.
set -uo pipefail
script_name=pg-test-server

say() { echo "$script_name: $*"; }
fail() {
    echo "$script_name: FAILED: $*" >&2
    exit 1
}

{ [ $# -eq 2 ] && [ "${1:-}" != psql ]; } || { [ "${1:-}" = psql ] && [ $# -ge 3 ]; } ||
    fail "usage: $0 fresh|start|stop|clean DIR, or $0 psql DIR DATABASE [ARGUMENTS...]"
action=$1
mkdir -p "$2" || fail "cannot make $2"
dir=$(cd "$2" && pwd)
shift 2

bin=""
for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
        bin=$candidate
        break
    fi
done

# Runs a server program as the user that may run it.
as_server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# The server's folder: DIR/server, itself or a link to its home under /tmp.
server=$dir/server

place_server() {
    # A socket's path holds at most 107 bytes; ".s.PGSQL.5432" and a slash take 14.
    local reachable=1
    if [ ${#server} -gt 90 ]; then
        reachable=0
    elif [ "$(id -u)" -eq 0 ]; then
        mkdir -p "$server" && chown postgres: "$server" || return 1
        runuser -u postgres -- test -w "$server" -a -x "$server" || reachable=0
    fi
    if [ $reachable -eq 0 ]; then
        rm -rf "$server"
        local home
        home=$(mktemp -d /tmp/tagwatch-pg.XXXXXX) || return 1
        [ "$(id -u)" -eq 0 ] && chown postgres: "$home"
        ln -s "$home" "$server" || return 1
    fi
    mkdir -p "$server"
}

pg_ctl_running() {
    [ -f "$server/data/postmaster.pid" ] && as_server_user "$bin/pg_ctl" -D "$server/data" status \
        >/dev/null 2>&1
}

start_server() {
    [ -n "$bin" ] || fail "no PostgreSQL server programs under /usr/lib/postgresql (postgresql-15)"
    if [ ! -d "$server/data" ]; then
        place_server || fail "cannot make the server's folder $server"
        # fsync off: a test server's data need not outlive a power cut, and commits are faster.
        as_server_user "$bin/initdb" -D "$server/data" -A trust -U postgres -E UTF8 --locale=C \
            --no-sync >"$server/initdb.log" 2>&1 || {
            cat "$server/initdb.log" >&2
            fail "initdb into $server/data"
        }
    fi
    pg_ctl_running && return 0
    local socket_dir
    socket_dir=$(realpath "$server")
    as_server_user "$bin/pg_ctl" -D "$server/data" -l "$server/server.log" -w -t 60 \
        -o "-k $socket_dir -c listen_addresses='' -c fsync=off -c synchronous_commit=off \
            -c full_page_writes=off -c shared_buffers=16MB -c max_connections=60" \
        start >/dev/null || {
        tail -n 20 "$server/server.log" >&2
        fail "the server in $server did not start"
    }
    echo "$socket_dir" >"$dir/host"
    say "listening on $socket_dir/.s.PGSQL.5432"
}

stop_server() {
    [ -n "$bin" ] || return 0
    pg_ctl_running || return 0
    as_server_user "$bin/pg_ctl" -D "$server/data" -m fast -w -t 60 stop >/dev/null ||
        fail "the server in $server did not stop"
}

remove_server() {
    stop_server
    if [ -L "$server" ]; then
        rm -rf "$(readlink "$server")"
    fi
    rm -rf "$server" "$dir/host"
}

case $action in
    fresh)
        remove_server
        start_server
        ;;
    start) start_server ;;
    stop) stop_server ;;
    clean) remove_server ;;
    psql)
        [ -f "$dir/host" ] || fail "no server started in $dir"
        database=$1
        shift
        exec "$bin/psql" "postgresql:///$database?host=$(cat "$dir/host")&user=postgres" \
            -v ON_ERROR_STOP=1 "$@"
        ;;
    *) fail "unknown action $action (fresh, start, stop or clean)" ;;
esac
