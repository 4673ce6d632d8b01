#!/usr/bin/env bash
# Measures our programs against everyday peers that do the same job, side by side in one run, and
# prints one table per area: medians over interleaved rounds, peak resident sizes and ratios.
# Usage: bench/run.sh [--quick]   (--quick: small fixtures and few rounds, to try the script out)
# Builds the release configuration (build-release/), installs missing peers with apt-get, works in
# a temporary folder that it removes, and talks only to 127.0.0.1. Takes a few minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
bin=$build/bin
tools=$build/bench

if [ "${1:-}" = "--quick" ]; then
  folder_sizes=(2000 10000)
  copy_sizes=(16M 64M)
  list_rounds=3 copy_rounds=3 load_rounds=1 load_seconds=0.5 start_rounds=50
else
  folder_sizes=(200000 1000000)
  copy_sizes=(256M 1G)
  list_rounds=5 copy_rounds=7 load_rounds=3 load_seconds=2 start_rounds=300
fi

# The peers, by the command that each package brings.
declare -A peer_packages=([busybox]=busybox [mini_httpd]=mini-httpd)
missing=()
for command in "${!peer_packages[@]}"; do
  command -v "$command" >/dev/null || missing+=("${peer_packages[$command]}")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing ${missing[*]}..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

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

# Ours, when it is built (the programs arrive one by one); otherwise the area says so.
have() {
  [ -x "$bin/$1" ] && return 0
  echo "($1 is not built yet: skipped)"
  return 1
}

heading() {
  printf '\n## %s\n\n' "$*"
}

echo "# Benchmark run of $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB of memory, Linux $(uname -r);" \
  "fixtures on $(df -T "$scratch" | awk 'NR == 2 {print $2}')."
echo "Peers: $(ls --version | head -1), $(busybox | head -1 | cut -d' ' -f1-2)," \
  "$(mini_httpd -V 2>&1 | head -1)."

# First of the areas: the file system is still quiet, before a million files are made and deleted.
heading "Mapped copy (source in the page cache, destination new on the same file system)"
for size in "${copy_sizes[@]}"; do
  source=$scratch/source copy=$scratch/copy
  head -c "$size" /dev/urandom >"$source"
  sync -f "$source"
  echo "A file of ${size}iB:"
  echo
  if have mapcopy; then
    for command in "$bin/mapcopy $source $copy" "cp --reflink=never $source $copy" \
      "dd if=$source of=$copy bs=1M status=none"; do
      rm -f "$copy"
      $command
      cmp -s "$source" "$copy" || echo "The copy by ${command%% *} DIFFERS from its source."
    done
    echo "Every copy checked equal to its source."
    echo
    "$tools/bench_time" -r "$copy_rounds" -w 2 -x "$copy" \
      -- mapcopy "$bin/mapcopy" "$source" "$copy" \
      -- 'cp --reflink=never' cp --reflink=never "$source" "$copy" \
      -- 'dd bs=1M' dd if="$source" of="$copy" bs=1M status=none
    echo
  fi
  rm -f "$source" "$copy"
done

heading "Directory listing (output to /dev/null)"
for count in "${folder_sizes[@]}"; do
  folder=$scratch/folder
  mkdir "$folder"
  "$tools/bench_files" "$folder" "$count"
  # Written out before the timing, so that no command competes with the write-back.
  sync -f "$folder"
  echo "A folder of $count empty files with random names:"
  echo
  if have dirscan; then
    "$bin/dirscan" "$folder" >"$scratch/ours.txt"
    LC_ALL=C ls -1 -r -a "$folder" >"$scratch/peer.txt"
    if cmp -s "$scratch/ours.txt" "$scratch/peer.txt"; then
      echo "dirscan and ls -1 -r -a print identical lines."
    else
      echo "dirscan and ls -1 -r -a DIFFER."
    fi
    echo
    "$tools/bench_time" -r "$list_rounds" \
      -- dirscan "$bin/dirscan" "$folder" \
      -- 'ls -1 -r -a' LC_ALL=C ls -1 -r -a "$folder"
    echo
  fi
  if have dirdump; then
    "$tools/bench_time" -r "$list_rounds" \
      -- dirdump "$bin/dirdump" "$folder" \
      -- 'ls -f -i -1' ls -f -i -1 "$folder" \
      -- find find "$folder" -maxdepth 1 -printf '%i %f\n'
    echo
  fi
  rm -rf "$folder" "$scratch/ours.txt" "$scratch/peer.txt"
done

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
if have sockserve; then
  www=$scratch/www
  mkdir "$www"
  # mini_httpd, started as root, serves as nobody, who must be able to reach the page.
  chmod 755 "$scratch" "$www"
  head -c 1024 /dev/zero | tr '\0' 'x' | fold -w 63 >"$www/index.html"
  truncate -s 1024 "$www/index.html"
  chmod 644 "$www/index.html"
  base=$((20000 + RANDOM % 8000))
  ours_port=$(free_port "$base")
  (cd "$www" && exec "$bin/sockserve" "$ours_port" >/dev/null 2>&1) &
  servers+=($!)
  ours_pid=$!
  busybox_port=$(free_port $((ours_port + 1)))
  busybox httpd -f -p "127.0.0.1:$busybox_port" -h "$www" &
  servers+=($!)
  busybox_pid=$!
  mini_port=$(free_port $((busybox_port + 1)))
  mini_httpd -D -h 127.0.0.1 -p "$mini_port" -d "$www" -l /dev/null 2>/dev/null &
  servers+=($!)
  mini_pid=$!
  for port in "$ours_port" "$busybox_port" "$mini_port"; do
    wait_for_port "$port"
  done
  for connections in 1 32; do
    "$tools/bench_load" -c "$connections" -t "$load_seconds" -r "$load_rounds" \
      -- sockserve "$ours_port" "$ours_pid" \
      -- 'busybox httpd -f' "$busybox_port" "$busybox_pid" \
      -- mini_httpd "$mini_port" "$mini_pid"
    echo
  done
  for pid in "${servers[@]}"; do
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  done
  servers=()
fi

heading "Start-up (a fixed demonstration, in a scratch folder, output to /dev/null)"
mkdir "$scratch/start"
cd "$scratch/start"
programs=()
for program in nodestack slotstack proftable chainlist; do
  if have "$program"; then
    programs+=(-- "$program" "$bin/$program")
  fi
done
"$tools/bench_time" -f -r "$start_rounds" -w 10 -- 'minimal C program' "$tools/bench_minimal" \
  "${programs[@]}" -- 'C program of the file job' "$tools/bench_file_job"
