#!/usr/bin/env bash
# REST reads through tillora-server (wrk) against the same SELECTs straight
# to PostgreSQL (pgbench), on the same throw-away database in the same run.
# Prints requests per second, the ratio server/pgbench, and the server's
# memory while 200 connections keep it busy.
#
#   bash bench/rest.sh            (./tillora bench rest builds first)
#   REST_BENCH_SECONDS=20 …       length of each measurement (default 10)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_RUN="${REST_BENCH_SECONDS:-10}"
# The server's pool holds 16 database connections; both sides get as many
# clients as that, so neither is queueing on the other's limit.
CLIENTS=16
MANY=200
SHOPS=20
ITEMS_PER_SHOP=1000

command -v wrk >/dev/null || { echo "rest bench: wrk is missing (./tillora setup installs it)" >&2; exit 1; }
command -v pgbench >/dev/null || { echo "rest bench: pgbench is missing (postgresql-contrib)" >&2; exit 1; }

free_port() { node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }

DATA="$(mktemp -d /tmp/tillora-bench-XXXXXX)"
PORT="$(free_port)"
PG_PORT="$(free_port)"
WORK="$(mktemp -d)"
RUN_PID=""

cleanup() {
  if [ -n "$RUN_PID" ] && kill -0 "$RUN_PID" 2>/dev/null; then
    kill -TERM "$RUN_PID" 2>/dev/null || true
    wait "$RUN_PID" 2>/dev/null || true
  fi
  local cluster=""
  [ -f "$DATA/pg-location" ] && cluster="$(cat "$DATA/pg-location")"
  rm -rf "$DATA" "$WORK"
  case "$cluster" in /var/lib/tillora/clusters/*) rm -rf "$cluster" ;; esac
}
trap cleanup EXIT

# 1. Start a backend the way a user does, on free ports.
echo "[Bench] starting a throw-away backend on port $PORT"
TILLORA_DATA="$DATA" TILLORA_PORT="$PORT" TILLORA_PG_PORT="$PG_PORT" TILLORA_SKIP_BUILD=1 \
  "$ROOT/tillora" run --headless >"$WORK/run.log" 2>&1 &
RUN_PID=$!
URL="http://127.0.0.1:$PORT"
for _ in $(seq 1 600); do
  curl -fsS "$URL/health" >/dev/null 2>&1 && break
  kill -0 "$RUN_PID" 2>/dev/null || { cat "$WORK/run.log" >&2; exit 1; }
  sleep 0.2
done
curl -fsS "$URL/health" >/dev/null || { echo "rest bench: the backend did not start" >&2; exit 1; }

export PGPASSWORD
PGPASSWORD="$(cat "$DATA/secrets/db_password")"
PSQL=(psql -h 127.0.0.1 -p "$PG_PORT" -U postgres -d tillora -v ON_ERROR_STOP=1 -tAq)

# 2. Seed shops, a member of the first shop, and their stock.
USER_ID="$(cat /proc/sys/kernel/random/uuid)"
"${PSQL[@]}" <<SQL
insert into auth.users (id, email, email_confirmed_at) values ('$USER_ID', 'bench@example.test', now());
insert into pos.shops (id, name)
  select ('00000000-0000-4000-8000-' || lpad(s::text, 12, '0'))::uuid, 'Shop ' || s from generate_series(1, $SHOPS) s;
insert into pos.shop_members (shop_id, user_id) values ('00000000-0000-4000-8000-000000000001', '$USER_ID');
insert into pos.inventory (shop_id, item_name, barcode, stock_level, retail_price, created_at)
  select ('00000000-0000-4000-8000-' || lpad(s::text, 12, '0'))::uuid, 'Item ' || i, lpad(i::text, 13, '0'),
         i % 50, (i % 100) + 0.99, now() - make_interval(mins => i)
  from generate_series(1, $SHOPS) s, generate_series(1, $ITEMS_PER_SHOP) i;
analyze pos.inventory;
SQL
SHOP_ID="00000000-0000-4000-8000-000000000001"
ITEM_ID="$("${PSQL[@]}" -c "select id from pos.inventory where shop_id = '$SHOP_ID' order by created_at desc offset 10 limit 1")"

# A signed-in member's access token, signed with the installation's secret.
TOKEN="$(JWT_SECRET="$(cat "$DATA/secrets/jwt_secret")" USER_ID="$USER_ID" node -e '
  const c = require("crypto"); const b = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const now = Math.floor(Date.now() / 1000);
  const body = b({ alg: "HS256", typ: "JWT" }) + "." + b({ sub: process.env.USER_ID, role: "authenticated", aud: "authenticated", iat: now, exp: now + 3600 });
  console.log(body + "." + c.createHmac("sha256", process.env.JWT_SECRET).update(body).digest("base64url"));')"
ANON="$(cat "$DATA/anon_key")"

KEYED_PATH="/rest/v1/inventory?select=*&id=eq.$ITEM_ID"
PAGE_PATH="/rest/v1/inventory?select=*&shop_id=eq.$SHOP_ID&order=created_at.desc&limit=50"
KEYED_SQL="SELECT * FROM pos.inventory WHERE id = '$ITEM_ID';"
PAGE_SQL="SELECT * FROM pos.inventory WHERE shop_id = '$SHOP_ID' ORDER BY created_at DESC LIMIT 50;"
# The same reads the way the server runs them: the member's role and claims,
# row security, JSON built by the database, one round trip (\; sends both
# statements in one message, one implicit transaction). The ratio against
# this baseline is the server's own cost; against the plain SELECTs above it
# also includes what row security costs the database.
AS_MEMBER="SELECT set_config('role', 'authenticated', true), set_config('request.jwt.claims', '{\"sub\":\"$USER_ID\",\"role\":\"authenticated\"}', true), set_config('transaction_read_only', 'on', true) \\;"
ENVELOPE="SELECT NULL::bigint, pg_catalog.count(*), COALESCE(pg_catalog.json_agg(_s), '[]')::text FROM"
KEYED_AS_MEMBER="$AS_MEMBER $ENVELOPE (SELECT t0.* FROM pos.inventory AS t0 WHERE t0.id = '$ITEM_ID') _s;"
PAGE_AS_MEMBER="$AS_MEMBER $ENVELOPE (SELECT t0.* FROM pos.inventory AS t0 WHERE t0.shop_id = '$SHOP_ID' ORDER BY t0.created_at DESC LIMIT 50) _s;"

# Both answers must be right before they are timed.
check() {
  local rows
  rows="$(curl -fsS "$URL$1" -H "apikey: $ANON" -H "Authorization: Bearer $TOKEN" -H "Accept-Profile: pos" |
          node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).length))')"
  [ "$rows" = "$2" ] || { echo "rest bench: $1 answered $rows rows, expected $2" >&2; exit 1; }
}
check "$KEYED_PATH" 1
check "$PAGE_PATH" 50

SERVER_PID="$(pgrep -f "tillora-server serve --data $DATA" | head -n1)"

wrk_rate() {
  wrk -t2 -c"$1" -d"${SECONDS_PER_RUN}s" --latency \
    -H "apikey: $ANON" -H "Authorization: Bearer $TOKEN" -H "Accept-Profile: pos" "$URL$2" >"$WORK/wrk.txt"
  if grep -q "Non-2xx" "$WORK/wrk.txt"; then cat "$WORK/wrk.txt" >&2; echo "rest bench: errors under load" >&2; exit 1; fi
  awk '/Requests\/sec/ {print $2}' "$WORK/wrk.txt"
}

pgbench_rate() {
  printf '%s\n' "$1" >"$WORK/query.sql"
  pgbench -h 127.0.0.1 -p "$PG_PORT" -U postgres -n -c "$CLIENTS" -j 2 -T "$SECONDS_PER_RUN" \
    -f "$WORK/query.sql" tillora 2>/dev/null | awk '/^tps/ {print $3; exit}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# 3. Measure each read both ways.
echo "[Bench] keyed single-row read and a filtered page of 50, ${SECONDS_PER_RUN}s each, $CLIENTS clients"
KEYED_SERVER="$(wrk_rate "$CLIENTS" "$KEYED_PATH")"
KEYED_PG="$(pgbench_rate "$KEYED_SQL")"
KEYED_MEMBER="$(pgbench_rate "$KEYED_AS_MEMBER")"
PAGE_SERVER="$(wrk_rate "$CLIENTS" "$PAGE_PATH")"
PAGE_PG="$(pgbench_rate "$PAGE_SQL")"
PAGE_MEMBER="$(pgbench_rate "$PAGE_AS_MEMBER")"

# 4. Memory with 200 connections open and busy: the peak resident size.
MANY_RATE="$(wrk_rate "$MANY" "$PAGE_PATH")"
PEAK_KB="$(awk '/VmHWM/ {print $2}' "/proc/$SERVER_PID/status")"
NOW_KB="$(awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status")"

printf '\n%-36s %10s %12s %7s %14s %7s\n' "read" "server r/s" "pgbench tps" "ratio" "as member tps" "ratio"
row() {
  printf '%-36s %10.0f %12.0f %7s %14.0f %7s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4" "$(ratio "$2" "$4")"
}
row "keyed row (id=eq.…)" "$KEYED_SERVER" "$KEYED_PG" "$KEYED_MEMBER"
row "page (shop_id, created_at desc, 50)" "$PAGE_SERVER" "$PAGE_PG" "$PAGE_MEMBER"
printf '\n%s connections on the page: %.0f r/s; server memory peak %d MiB (now %d MiB)\n' \
  "$MANY" "$MANY_RATE" "$((PEAK_KB / 1024))" "$((NOW_KB / 1024))"
