#!/usr/bin/env bash
# Measures each program against its floor, a small C program of the same method, and against the
# everyday peers that do the same job, side by side in one run. Writes bench/results.md: the ratios
# against their targets, then one table per area (medians and ranges over interleaved rounds, peak
# resident sizes, the ratios, the host's steal time, how the listers' and the copy's cost grows with
# the size of the job); prints the ratios against their targets.
# Usage: bench/run.sh [--quick]   (--quick: small fixtures and few rounds, to try the script out;
# it writes build-release/results-quick.md and leaves bench/results.md alone)
# Builds the release preset (build-release/), works in a temporary folder that it removes, and talks
# only to 127.0.0.1. Installs nothing: a missing peer is named, with the command that installs it,
# and its rows are left out. Takes about five minutes. Ends with status 1 when a program's output
# differs from its floor's or its peer's, and 2 on a usage error.
set -euo pipefail
usage="usage: bench/run.sh [--quick]   (--quick: small fixtures and few rounds)"
quick=0
case "$#:${1:-}" in
0:) ;;
1:--quick) quick=1 ;;
1:-h | 1:--help)
  printf '%s\n' "$usage"
  exit 0
  ;;
*)
  # Anything else, a typo of --quick included, would start the full run of a million files.
  printf 'bench: unknown arguments: %s\n%s\n' "$*" "$usage" >&2
  exit 2
  ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
# The presets are found in the folder of the clone.
cd "$root"
build=$root/build-release
bin=$build/bin
tools=$build/bench
results=$root/bench/results.md

if [ "$quick" -eq 1 ]; then
  folder_sizes=(10000 50000)
  copy_sizes=(4K 16M 64M)
  list_rounds=3 copy_rounds=3 load_rounds=1 load_seconds=0.5 start_rounds=50
  results=$build/results-quick.md
else
  folder_sizes=(10000 200000 1000000)
  copy_sizes=(4K 256M 1G)
  list_rounds=5 copy_rounds=11 load_rounds=3 load_seconds=2 start_rounds=500
fi

# The peers, by the command and the Debian package that brings it.
declare -A peer_packages=([ls]=coreutils [cp]=coreutils [dd]=coreutils [find]=findutils
  [busybox]=busybox [mini_httpd]=mini-httpd)
missing=()
for command in "${!peer_packages[@]}"; do
  command -v "$command" >/dev/null || missing+=("${peer_packages[$command]}")
done
peer() {
  command -v "$1" >/dev/null
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release >/dev/null
fi
cmake --build --preset release >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-XXXXXX")
servers=()
cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The heading and the tables go to files of the scratch folder, and the results are put together
# from them at the end, so that a run that is stopped leaves the last results as they were; the
# terminal (4) shows which area is being measured.
exec 4>&1 >"$scratch/head.md"
heading() {
  printf '\n## %s\n\n' "$*"
  printf 'bench: %s\n' "$*" >&4
}

# Each output that differs from the one it is checked against is counted, and fails the run at its
# end: the tables of a program that does not do its job measure nothing.
differences=0
differs() {
  echo "$*"
  echo "bench: $*" >&2
  differences=$((differences + 1))
}

# Runs FUNCTION LABEL COMMAND... for each command of a bench_time table: -- LABEL COMMAND... each.
for_each_command() {
  local function=$1 label command
  shift
  while [ "$#" -gt 0 ]; do
    label=$2
    shift 2
    command=()
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
      command+=("$1")
      shift
    done
    "$function" "$label" "${command[@]}"
  done
}

# How cost grows: from the lines that bench_time appends with -e (size, label, median, lowest and
# highest round, in seconds), one row per command with its time per UNIT at each size and its
# time per UNIT added from one size to the next, in nanoseconds, each with the range of its rounds.
growth_table() {
  local file=$1 unit=$2
  awk -F'\t' -v unit="$unit" '
    function size_name(n) {
      if (unit != "byte") return sprintf("%\047d", n)
      if (n >= 2 ^ 30) return n / 2 ^ 30 " GiB"
      if (n >= 2 ^ 20) return n / 2 ^ 20 " MiB"
      return n / 2 ^ 10 " KiB"
    }
    function ns(x) { return x >= 100 ? sprintf("%.0f", x) : sprintf("%.3g", x) }
    function cell(m, l, h) { return ns(m) " (" ns(l) " – " ns(h) ")" }
    {
      if (!($2 in count)) labels[++label_count] = $2
      i = ++count[$2]
      size[$2, i] = $1; middle[$2, i] = $3; low[$2, i] = $4; high[$2, i] = $5
    }
    END {
      first = labels[1]
      sizes = count[first]
      printf "| ns per %s, median (range) |", unit
      for (i = 1; i <= sizes; i++) printf " at %s |", size_name(size[first, i])
      for (i = 2; i <= sizes; i++)
        printf " per %s added, %s → %s |", unit, size_name(size[first, i - 1]), size_name(size[first, i])
      printf "\n|---|"
      for (i = 2; i <= 2 * sizes; i++) printf "---:|"
      printf "\n"
      for (k = 1; k <= label_count; k++) {
        l = labels[k]
        printf "| %s |", l
        for (i = 1; i <= count[l]; i++) {
          n = size[l, i]
          printf " %s |", cell(middle[l, i] / n * 1e9, low[l, i] / n * 1e9, high[l, i] / n * 1e9)
        }
        for (i = 2; i <= count[l]; i++) {
          d = (size[l, i] - size[l, i - 1]) / 1e9
          printf " %s |", cell((middle[l, i] - middle[l, i - 1]) / d,
            (low[l, i] - high[l, i - 1]) / d, (high[l, i] - low[l, i - 1]) / d)
        }
        printf "\n"
      }
    }' "$file"
}

echo "# Benchmark run of $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "Written by bench/run.sh; bench/README.md says how it measures and how to read a run."
echo
echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB of memory, Linux $(uname -r);" \
  "fixtures on $(df -T "$scratch" | awk 'NR == 2 {print $2}')."
# Each first line is taken by sed, which reads to the end: head would end the pipe early, and a
# peer ended by SIGPIPE would fail the whole line.
versions=()
version() {
  if peer "$1"; then
    versions+=("$("$@" 2>&1 | sed -n '1{s/ multi-call binary\.$//;p}')")
  fi
}
version ls --version
version busybox
version mini_httpd -V
peers=$(IFS=,; echo "${versions[*]}")
echo "Peers: ${peers//,/, }."
if [ "${#missing[@]}" -gt 0 ]; then
  echo
  echo "Missing peers, whose rows are left out: ${missing[*]}." \
    "To measure them too: apt-get install ${missing[*]}"
fi
echo
echo "Each table gives the median and the range of its interleaved rounds; each ratio is taken" \
  "round by round (ours and the other row of the same round) and given as the median and the" \
  "range of those rounds. Times: ours ÷ floor or ÷ peer, below 1 is faster. Rates: floor ÷ ours," \
  "or ours ÷ peer, above 1 is faster."
exec >"$scratch/tables.md"
if [ "${#missing[@]}" -gt 0 ]; then
  echo "bench: missing peers, whose rows are left out: ${missing[*]}" >&4
fi
steal_start=$(head -1 /proc/stat)

# First of the areas: the file system is still quiet, before a million files are made and deleted.
heading "Mapped copy (source in the page cache, destination new on the same file system)"
# mapcopy waits until its copy is on the disk: its floors and two of the peers do the same, and
# plain cp and dd, which leave the write-back to the kernel, are shown beside them.
copy_floor='floor: fallocate, populate, memcpy, msync'
plain_floor='floor: lseek and write, memcpy, msync'
synced_cp='cp --reflink=never && sync'
synced_dd='dd bs=1M conv=fsync'
source=$scratch/source copy=$scratch/copy
# shellcheck disable=SC2016 # expanded by sh
copiers=(-- mapcopy "$bin/mapcopy" "$source" "$copy"
  -- "$copy_floor" "$tools/bench_mapcopy" "$source" "$copy"
  -- "$plain_floor" "$tools/bench_mapcopy" --plain "$source" "$copy"
  -- "$synced_cp" sh -c 'cp --reflink=never -- "$1" "$2" && sync -- "$2"' sh "$source" "$copy"
  -- "$synced_dd" dd if="$source" of="$copy" bs=1M conv=fsync status=none
  -- 'cp --reflink=never' cp --reflink=never "$source" "$copy"
  -- 'dd bs=1M' dd if="$source" of="$copy" bs=1M status=none)
copies_equal=1
check_copy() {
  local label=$1
  shift
  rm -f "$copy"
  "$@"
  if ! cmp -s "$source" "$copy"; then
    differs "The copy by $label DIFFERS from its source."
    copies_equal=0
  fi
}
for size in "${copy_sizes[@]}"; do
  head -c "$size" /dev/urandom >"$source"
  sync -f "$source"
  echo "A file of ${size%?} ${size: -1}iB:"
  echo
  copies_equal=1
  for_each_command check_copy "${copiers[@]}"
  if [ "$copies_equal" -eq 1 ]; then
    echo "Every copy checked equal to its source."
  fi
  echo
  "$tools/bench_time" -r "$copy_rounds" -w 2 -x "$copy" \
    -n "$(numfmt --from=iec "$size")" -e "$scratch/copy-growth.tsv" \
    -p "mapcopy|$copy_floor|<=1.05" -p "mapcopy|$plain_floor" -p "mapcopy|$synced_cp" \
    -p "mapcopy|$synced_dd" -p "mapcopy|cp --reflink=never" -p "mapcopy|dd bs=1M" \
    "${copiers[@]}"
  echo
  rm -f "$source" "$copy"
done
if [ -f "$scratch/copy-growth.tsv" ]; then
  echo "How the copy's cost grows with the file:"
  echo
  growth_table "$scratch/copy-growth.tsv" byte
fi

heading "Directory listing (output to /dev/null)"
scan_floor='floor: scandir, puts'
dump_floor='floor: readdir, printf'
for count in "${folder_sizes[@]}"; do
  folder=$scratch/folder
  mkdir "$folder"
  "$tools/bench_files" "$folder" "$count"
  # Written out before the timing, so that no command competes with the write-back.
  sync -f "$folder"
  echo "A folder of $count empty files with random names:"
  echo
  "$bin/dirscan" "$folder" >"$scratch/ours.txt"
  "$tools/bench_dirscan" "$folder" >"$scratch/floor.txt"
  LC_ALL=C ls -1 -r -a "$folder" >"$scratch/peer.txt"
  if cmp -s "$scratch/ours.txt" "$scratch/peer.txt" && cmp -s "$scratch/ours.txt" "$scratch/floor.txt"; then
    echo "dirscan, its floor and ls -1 -r -a print identical lines."
  else
    differs "dirscan, its floor and ls -1 -r -a DIFFER."
  fi
  echo
  "$tools/bench_time" -r "$list_rounds" -n "$count" -e "$scratch/list-growth.tsv" \
    -p "dirscan|$scan_floor|<=1.05" -p "dirscan|ls -1 -r -a|<=0.6" \
    -- dirscan "$bin/dirscan" "$folder" \
    -- "$scan_floor" "$tools/bench_dirscan" "$folder" \
    -- 'ls -1 -r -a' LC_ALL=C ls -1 -r -a "$folder"
  echo
  "$bin/dirdump" "$folder" >"$scratch/ours.txt"
  "$tools/bench_dirdump" "$folder" >"$scratch/floor.txt"
  if cmp -s "$scratch/ours.txt" "$scratch/floor.txt"; then
    echo "dirdump and its floor print identical lines."
  else
    differs "dirdump and its floor DIFFER."
  fi
  echo
  "$tools/bench_time" -r "$list_rounds" -n "$count" -e "$scratch/list-growth.tsv" \
    -p "dirdump|$dump_floor|<=1.05" -p "dirdump|ls -f -i -1|<=0.25" -p "dirdump|find|<=0.5" \
    -- dirdump "$bin/dirdump" "$folder" \
    -- "$dump_floor" "$tools/bench_dirdump" "$folder" \
    -- 'ls -f -i -1' ls -f -i -1 "$folder" \
    -- find find "$folder" -maxdepth 1 -printf '%i %f\n'
  echo
  rm -rf "$folder" "$scratch/ours.txt" "$scratch/floor.txt" "$scratch/peer.txt"
done
if [ -f "$scratch/list-growth.tsv" ]; then
  echo "How the listers' cost grows with the folder:"
  echo
  growth_table "$scratch/list-growth.tsv" entry
fi

heading "Request server (1 KiB index.html, GET / HTTP/1.0, 127.0.0.1)"
# A port below the ephemeral range that nobody answers on.
free_port() {
  local port
  for ((port = $1; port < $1 + 200; port++)); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "No free port near $1" >&2
  exit 1
}
# Waits until a server answers on its port, for at most five seconds.
wait_for_port() {
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "Nothing answers on port $1" >&2
  exit 1
}
# Starts a server in the page's folder, its output to /dev/null; adds "-- LABEL PORT PID" to the
# load client's arguments. The next port is tried from where this one was found.
servers_arguments=()
next_port=$((20000 + RANDOM % 8000))
start_server() {
  local label=$1 port
  shift
  port=$(free_port "$next_port")
  next_port=$((port + 1))
  (cd "$www" && exec "$@" "$port" >/dev/null 2>&1) &
  servers+=($!)
  servers_arguments+=(-- "$label" "$port" $!)
  wait_for_port "$port"
}
www=$scratch/www
mkdir "$www"
# mini_httpd, started as root, serves as nobody, who must be able to reach the page.
chmod 755 "$scratch" "$www"
head -c 1024 /dev/zero | tr '\0' 'x' | fold -w 63 >"$www/index.html"
truncate -s 1024 "$www/index.html"
chmod 644 "$www/index.html"
serve_floor='floor: the same calls, dprintf'
bare_floor='floor: no log'
start_server sockserve "$bin/sockserve"
start_server "$serve_floor" "$tools/bench_sockserve"
start_server "$bare_floor" "$tools/bench_sockserve" --bare
pairs=(-p "$serve_floor|sockserve|<=1.05" -p "$bare_floor|sockserve")
# The peers take their port after an option, so each is started through a small shell.
if peer busybox; then
  # shellcheck disable=SC2016 # expanded by sh
  start_server 'busybox httpd -f' sh -c 'exec busybox httpd -f -p "127.0.0.1:$0" -h .'
  pairs+=(-p 'sockserve|busybox httpd -f')
fi
if peer mini_httpd; then
  # shellcheck disable=SC2016 # expanded by sh
  start_server mini_httpd sh -c 'exec mini_httpd -D -h 127.0.0.1 -p "$0" -d . -l /dev/null'
fi
for connections in 1 32; do
  extra=()
  if peer mini_httpd; then
    # The target stands at one connection; at 32 the ratio is reported.
    if [ "$connections" = 1 ]; then
      extra=(-p 'sockserve|mini_httpd|>=1.25')
    else
      extra=(-p 'sockserve|mini_httpd')
    fi
  fi
  "$tools/bench_load" -c "$connections" -t "$load_seconds" -r "$load_rounds" \
    "${pairs[@]}" "${extra[@]}" "${servers_arguments[@]}"
  echo
done
for pid in "${servers[@]}"; do
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
servers=()

heading "Start-up (a fixed demonstration, in a scratch folder, output to /dev/null)"
mkdir "$scratch/start"
cd "$scratch/start"
minimal='minimal C program' file_job='C program of the file job'
commands=(-- "$minimal" "$tools/bench_minimal" -- "$file_job" "$tools/bench_file_job")
pairs=()
for program in nodestack slotstack proftable chainlist; do
  commands+=(-- "$program" "$bin/$program")
  case $program in
  *stack) pairs+=(-p "$program|$minimal|<=1.05") ;;
  *) pairs+=(-p "$program|$file_job|<=1.05") ;;
  esac
done
# Each run finds no file of the last one, so that every run does the same work.
"$tools/bench_time" -r "$start_rounds" -w 10 -x professions.txt -x test.txt -x job.txt \
  "${pairs[@]}" "${commands[@]}"

steal_end=$(head -1 /proc/stat)
exec >&4 4>&-

# The verdict of the run, from its tables: each ratio that has a target in one row, with its median
# at every size of the job (the ranges stand in the tables); then the ratios that are only
# reported, the errors and zombies under load, and the host's steal time.
summary() {
  awk -F'|' -v start="$steal_start" -v end="$steal_end" '
    function trim(t) {
      gsub(/^[ \t]+|[ \t]+$/, "", t)
      return t
    }
    function grouped(n, out) {
      for (out = ""; n >= 1000; n = int(n / 1000)) out = sprintf(",%03d", n % 1000) out
      return n out
    }
    function add(list, key, text, separator) {
      return list[key] == "" ? text : list[key] separator text
    }
    /^A file of / { place = substr($0, 11, length($0) - 11) }
    /^A folder of / { split($0, words, " "); place = grouped(words[4]) " entries" }
    /^\| server \(/ { place = $2; sub(/.*, /, "", place); sub(/\).*/, "", place); server = 1; next }
    /^## Start-up/ { place = "start-up" }
    server && /^\|---/ { next }
    server && /^\| / {
      name = trim($2)
      if (!(name in errors)) servers[++server_count] = name
      errors[name] += $5; zombies[name] += $10
      next
    }
    server { server = 0 }
    /^WARNING: steal/ { warnings++ }
    !/^\| / || $2 !~ / ÷ / || NF < 6 { next }
    {
      pair = trim($2); cell = place " " trim($3); target = trim($(NF - 1))
      if (target ~ /^\(reported\)/) {
        if (!(pair in reported)) reported_order[++reported_count] = pair
        reported[pair] = add(reported, pair, cell, " · ")
        next
      }
      if (!(pair in cells)) order[++count] = pair
      cells[pair] = add(cells, pair, cell, " · ")
      goal[pair] = substr(target, 1, index(target, ":") - 1)
      if (target ~ /NOT met/) {
        off = target; sub(/.*off by /, "", off); sub(/[;,].*/, "", off)
        missed[pair] = add(missed, pair, "at " place " (by " off ")", " and ")
      }
    }
    END {
      print "## Ratios against the targets"
      print ""
      print "| ratio | target | median at each size | verdict |"
      print "|---|---|---|---|"
      for (i = 1; i <= count; i++) {
        p = order[i]
        printf "| %s | %s | %s | %s |\n", p, goal[p], cells[p], p in missed ? "NOT met " missed[p] : "met"
      }
      if (reported_count > 0) {
        print ""
        print "| ratio, reported beside them | median at each size |"
        print "|---|---|"
        for (i = 1; i <= reported_count; i++)
          printf "| %s | %s |\n", reported_order[i], reported[reported_order[i]]
      }
      print ""
      printf "Errors and zombies under load, over both loads:"
      for (i = 1; i <= server_count; i++)
        printf "%s %s %d and %d", i == 1 ? "" : ";", servers[i], errors[servers[i]], zombies[servers[i]]
      print "."
      split(start, a, " "); split(end, b, " ")
      for (i = 2; i <= 9; i++) total += b[i] - a[i]
      steal = total > 0 ? 100 * (b[9] - a[9]) / total : 0
      printf "Steal time of the host over the whole run: %.2f %% of all CPU time", steal
      printf "; %d of the tables below warn of steal time above 1 %%.\n", warnings
    }' "$1"
}
summary "$scratch/tables.md" >"$scratch/summary.md"
if [ "$differences" -gt 0 ]; then
  printf '\nFAILED: %d outputs DIFFER from what they were checked against (below).\n' \
    "$differences" >>"$scratch/summary.md"
fi
cat "$scratch/head.md" <(echo) "$scratch/summary.md" "$scratch/tables.md" >"$scratch/results.md"
mv "$scratch/results.md" "$results"
echo
cat "$scratch/summary.md"
echo
echo "The full tables: ${results#"$root"/}"
if [ "$differences" -gt 0 ]; then
  echo "FAILED: $differences outputs DIFFER from what they were checked against." >&2
  exit 1
fi
