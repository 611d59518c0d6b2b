#!/usr/bin/env bash
# estate-playbook.sh PROGRAM SAMPLE-MAKER BACKUP-DLL PLAYBOOK-FOLDER
# The estate playbook on this machine: three sites, each its own back office reached through the
# local Firebird server. Two take the selection; the third has a product of it held by another
# transaction, so it refuses. All three are reported, the summary says so, and the undo playbook
# puts the two runs back from their fetched journals.
set -uo pipefail
program=$1 sample=$2 backup_dll=$3 playbooks=$4
password=${MERIDEL_DB_PASSWORD:-plovudint}
if [ "${MERIDEL_TEST_SERVER:-}" != 1 ]; then
  echo "skipped: set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to run the sites through the server"
  exit 77
fi
command -v ansible-playbook >/dev/null || { echo "FAIL: ansible-playbook is missing (scripts/install-deps installs ansible-core)"; exit 1; }

work=$(mktemp -d)
chmod 777 "$work" # the server runs as its own user
holder=
# Closing the holder's input ends its session, which rolls its transaction back.
release() { [ -n "$holder" ] && { exec 9>&-; wait "$holder" 2>/dev/null; holder=; }; }
cleanup() { release; [ -n "${MERIDEL_KEEP_ESTATE:-}" ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/play.log" ] && tail -60 "$work/play.log"; exit 1; }

sql() { # sql SITE STATEMENT...: through the server
  local site=$1; shift
  printf '%s\n' "$@" | isql-fb -q -user SYSDBA -password "$password" "localhost:$work/$site/backoffice.fdb" 2>&1
}

sites=(pub-1 pub-2 pub-3)
for site in "${sites[@]}"; do
  "$sample" "$work/$site" --server-path "localhost:$work/$site/backoffice.fdb" --backup-dll "$backup_dll" >/dev/null ||
    fail "the sample for $site"
  chmod -R a+rwX "$work/$site"
done

# What moves: a department, two products; and a row no site has, which every site skips.
cat >"$work/selection.csv" <<'CSV'
Level,Id,Description
Department,1,Hot Drinks
Product,4,Matcha Green Tea
Product,5,Hot Chocolate Deluxe With Cream & Marshmallows
Product,999999,Not on any site
CSV

# Another program holds product 4 on pub-3 until the test ends.
mkfifo "$work/holder"
isql-fb -q -user SYSDBA -password "$password" "localhost:$work/pub-3/backoffice.fdb" <"$work/holder" >/dev/null 2>&1 &
holder=$!
exec 9>"$work/holder"
printf '%s\n' "set transaction wait;" "update TBL_PRODUCTS set DESCRIPTION = DESCRIPTION where SID = 4;" >&9
for _ in $(seq 50); do
  sql pub-3 "set transaction no wait;" "update TBL_PRODUCTS set DESCRIPTION = DESCRIPTION where SID = 4;" "rollback;" |
    grep -qi "lock conflict\|deadlock" && break
  sleep 0.2
done

{
  echo "estate:"
  echo "  vars:"
  echo "    ansible_connection: local"
  echo "    ansible_python_interpreter: /usr/bin/python3"
  echo "    meridel_command: $program"
  echo "    meridel_concurrency: 3"
  echo "  hosts:"
  for site in "${sites[@]}"; do
    echo "    $site:"
    echo "      meridel_site_folder: $work/$site/estate"
    echo "      meridel_environment: {MERIDEL_REGISTRY_DIR: $work/$site/registry}"
  done
} >"$work/inventory.yml"

play() {
  ANSIBLE_CONFIG="$playbooks/ansible.cfg" ANSIBLE_NOCOLOR=1 ansible-playbook -i "$work/inventory.yml" \
    "$playbooks/estate.yml" -e "meridel_selection=$work/selection.csv" -e "meridel_results=$work/results" "$@" \
    >"$work/play.log" 2>&1
}

play; code=$?
[ $code -ne 0 ] || fail "the playbook ends with success although pub-3 refused"
summary=$work/results/summary.txt
[ -f "$summary" ] || fail "no summary"
echo "--- summary"; cat "$summary"
line() { grep "^$1 " "$summary"; }
for site in pub-1 pub-2; do
  line $site | grep -q " done  *0  *3  *1  *0  .*\.csv$" || fail "$site is not done with 3 moved, 1 skipped, 0 left alone"
  ls "$work/results/$site/"*.csv >/dev/null 2>&1 || fail "$site's journal was not fetched"
done
line pub-3 | grep -q " refused  *4  *0  *1 " || fail "pub-3 is not refused (exit 4, nothing moved)"
grep -q "3 sites, 1 not done" "$summary" || fail "the summary's count"
grep -q "SITE .*OUTCOME" "$work/play.log" || fail "the playbook does not print the summary"

report=$work/results/pub-3/apply-report.json
python3 - "$report" <<'PY' || fail "pub-3's report"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["site"] == "pub-3" and r["outcome"] == "refused" and r["exitCode"] == 4, r
assert r["counts"] == {"moved": 0, "skipped": 1, "leftAlone": 0}, r["counts"]
assert "Matcha Green Tea" in r["message"] and "another program" in r["message"], r["message"]
assert r["backup"], "the run took its backup before it met the held row"
PY
echo "--- pub-1's report"; cat "$work/results/pub-1/apply-report.json"

code_of() { sql "$1" "select VAT_ID from TBL_PRODUCTS where SID = $2;" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'; }
new=$(code_of pub-1 4)
[ "$new" != 3 ] && [ -n "$new" ] || fail "pub-1's product 4 did not move"
[ "$(code_of pub-3 4)" = 3 ] || fail "pub-3's product 4 moved"

# The runs undone from the fetched reports and journals; pub-3 had nothing to undo.
release
play -e meridel_action=undo; code=$?
echo "--- undo summary"; cat "$summary"
[ $code -eq 0 ] || fail "the undo playbook failed"
for site in pub-1 pub-2; do
  line $site | grep -q " done  *0  *3 " || fail "$site's undo is not done with 3 rows put back"
  [ "$(code_of $site 4)" = 3 ] || fail "$site's product 4 is not back on the 5% code"
done
line pub-3 | grep -q "nothing to undo" || fail "pub-3 had nothing to undo"
echo "ok"
