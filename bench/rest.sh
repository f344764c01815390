#!/usr/bin/env bash
# REST reads through tillora-server (wrk) against the same SELECTs straight
# to PostgreSQL (pgbench), on the same throw-away database in the same run.
# Prints requests per second and the ratio server/pgbench against three
# baselines: the plain SELECT over pgbench's simple protocol, the same with
# prepared statements, and the statements the server itself sends for the
# member. Then the server's memory while 200 connections keep it busy.
#
# The machine is shared, so every figure is measured in several short rounds,
# the server and its baselines back to back in each round; the table gives
# the median of each figure and of each round's ratio.
#
#   bash bench/rest.sh            (./tillora bench rest builds first)
#   REST_BENCH_SECONDS=10 …       length of each measurement (default 5)
#   REST_BENCH_ROUNDS=5 …         rounds (default 3)
#   REST_BENCH_PLANS=1 …          also print EXPLAIN (ANALYZE, BUFFERS) of the two
#                                 reads as the member
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_RUN="${REST_BENCH_SECONDS:-5}"
ROUNDS="${REST_BENCH_ROUNDS:-3}"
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
# The same reads the way the server sends them for the member: one pipeline of two
# prepared statements and one sync (one round trip, one implicit transaction) —
# the member's role, claims and limits, then the statement with its values as
# parameters and the JSON built by the database. The ratio against this baseline
# is the server's own cost; against the plain SELECTs it also includes what row
# security and the JSON cost the database.
AS_MEMBER="SELECT pg_catalog.set_config('role', 'authenticated', true), pg_catalog.set_config('request.jwt.claims', '{\"sub\":\"$USER_ID\",\"role\":\"authenticated\"}', true), pg_catalog.set_config('request.jwt.claim.sub', '$USER_ID', true), pg_catalog.set_config('request.jwt.claim.role', 'authenticated', true), pg_catalog.set_config('statement_timeout', '8s', true), pg_catalog.set_config('transaction_read_only', 'on', true);"
ENVELOPE="SELECT NULL::bigint, pg_catalog.count(*), COALESCE(pg_catalog.json_agg(_s), '[]')::text FROM"
KEYED_MEMBER_SQL="$ENVELOPE (SELECT t0.* FROM \"pos\".\"inventory\" AS t0 WHERE t0.\"id\" = :item) _s;"
PAGE_MEMBER_SQL="$ENVELOPE (SELECT t0.* FROM \"pos\".\"inventory\" AS t0 WHERE t0.\"shop_id\" = :shop ORDER BY t0.\"created_at\" DESC LIMIT :page) _s;"
printf '%s\n' "$KEYED_SQL" >"$WORK/keyed.sql"
printf '%s\n' "$PAGE_SQL" >"$WORK/page.sql"
printf '%s\n' '\startpipeline' "$AS_MEMBER" "$KEYED_MEMBER_SQL" '\endpipeline' >"$WORK/keyed-member.sql"
printf '%s\n' '\startpipeline' "$AS_MEMBER" "$PAGE_MEMBER_SQL" '\endpipeline' >"$WORK/page-member.sql"

# Both answers must be right before they are timed.
check() {
  local rows
  rows="$(curl -fsS "$URL$1" -H "apikey: $ANON" -H "Authorization: Bearer $TOKEN" -H "Accept-Profile: pos" |
          node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).length))')"
  [ "$rows" = "$2" ] || { echo "rest bench: $1 answered $rows rows, expected $2" >&2; exit 1; }
}
check "$KEYED_PATH" 1
check "$PAGE_PATH" 50
# The member baseline must reach the same rows through row security.
check_member() {
  local sql="${1//:item/\'$ITEM_ID\'}" rows
  sql="${sql//:shop/\'$SHOP_ID\'}"; sql="${sql//:page/50}"
  rows="$("${PSQL[@]}" -c "BEGIN" -c "$AS_MEMBER" -c "$sql" -c "ROLLBACK" | awk -F'|' 'NF == 3 {print $2}')"
  [ "$rows" = "$2" ] || { echo "rest bench: the member baseline read $rows rows, expected $2" >&2; exit 1; }
}
check_member "$KEYED_MEMBER_SQL" 1
check_member "$PAGE_MEMBER_SQL" 50

SERVER_PID="$(pgrep -f "tillora-server serve --data $DATA" | head -n1)"

wrk_rate() {
  wrk -t2 -c"$1" -d"${SECONDS_PER_RUN}s" --latency \
    -H "apikey: $ANON" -H "Authorization: Bearer $TOKEN" -H "Accept-Profile: pos" "$URL$2" >"$WORK/wrk.txt"
  if grep -q "Non-2xx" "$WORK/wrk.txt"; then cat "$WORK/wrk.txt" >&2; echo "rest bench: errors under load" >&2; exit 1; fi
  awk '/Requests\/sec/ {print $2}' "$WORK/wrk.txt"
}

# pgbench_rate FILE PROTOCOL: transactions per second of the script.
pgbench_rate() {
  local out
  out="$(pgbench -h 127.0.0.1 -p "$PG_PORT" -U postgres -n -c "$CLIENTS" -j 2 -T "$SECONDS_PER_RUN" -M "$2" \
    -D item="$ITEM_ID" -D shop="$SHOP_ID" -D page=50 -f "$1" tillora 2>&1)" ||
    { echo "$out" >&2; echo "rest bench: pgbench failed on $1" >&2; exit 1; }
  awk '/^tps/ {print $3; exit}' <<<"$out"
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# 3. Measure each read every way, the server and its baselines back to back in
#    each round, so that a change in the machine's load moves them together.
echo "[Bench] keyed single-row read and a filtered page of 50: $ROUNDS rounds of ${SECONDS_PER_RUN}s each way, $CLIENTS clients"
declare -A RATE RATIO
for round in $(seq 1 "$ROUNDS"); do
  for read in keyed page; do
    path="$KEYED_PATH"; [ "$read" = page ] && path="$PAGE_PATH"
    server="$(wrk_rate "$CLIENTS" "$path")"
    simple="$(pgbench_rate "$WORK/$read.sql" simple)"
    prepared="$(pgbench_rate "$WORK/$read.sql" prepared)"
    member="$(pgbench_rate "$WORK/$read-member.sql" prepared)"
    for kind in server simple prepared member; do RATE[$read.$kind]+="${!kind} "; done
    for kind in simple prepared member; do RATIO[$read.$kind]+="$(ratio "$server" "${!kind}") "; done
    echo "[Bench]   round $round, $read: server $server r/s; plain $simple tps, prepared $prepared tps, as member $member tps"
  done
done

# 4. Memory with 200 connections open and busy: the peak resident size.
MANY_RATE="$(wrk_rate "$MANY" "$PAGE_PATH")"
PEAK_KB="$(awk '/VmHWM/ {print $2}' "/proc/$SERVER_PID/status")"
NOW_KB="$(awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status")"

printf '\n%-30s %10s | %12s %6s | %12s %6s | %12s %6s\n' "read (medians)" "server r/s" "plain tps" "ratio" "prepared tps" "ratio" "member tps" "ratio"
for read in keyed page; do
  label="keyed row (id=eq)"; [ "$read" = page ] && label="page (shop_id, created_at, 50)"
  printf '%-30s %10.0f | %12.0f %6s | %12.0f %6s | %12.0f %6s\n' "$label" \
    "$(median <<<"${RATE[$read.server]}")" \
    "$(median <<<"${RATE[$read.simple]}")" "$(median <<<"${RATIO[$read.simple]}")" \
    "$(median <<<"${RATE[$read.prepared]}")" "$(median <<<"${RATIO[$read.prepared]}")" \
    "$(median <<<"${RATE[$read.member]}")" "$(median <<<"${RATIO[$read.member]}")"
done
printf '\n%s connections on the page: %.0f r/s; server memory peak %d MiB (now %d MiB)\n' \
  "$MANY" "$MANY_RATE" "$((PEAK_KB / 1024))" "$((NOW_KB / 1024))"

if [ -n "${REST_BENCH_PLANS:-}" ]; then
  for read in keyed page; do
    sql="$KEYED_MEMBER_SQL"; [ "$read" = page ] && sql="$PAGE_MEMBER_SQL"
    sql="${sql//:item/\'$ITEM_ID\'}"; sql="${sql//:shop/\'$SHOP_ID\'}"; sql="${sql//:page/50}"
    echo
    echo "[Bench] $read read as the member (the second run of the statement in one session):"
    psql -h 127.0.0.1 -p "$PG_PORT" -U postgres -d tillora -q <<SQL
BEGIN;
\\o /dev/null
$AS_MEMBER
EXPLAIN (ANALYZE, BUFFERS) ${sql%;};
\\o
EXPLAIN (ANALYZE, BUFFERS) ${sql%;};
ROLLBACK;
SQL
  done
fi
