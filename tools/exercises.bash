# Sourced by exercise and grade: the exercises beside the programs, each one a header,
# FOLDER/exercises/NAME.exercise (what to change, the program, the sources to copy, the cases that
# the change alters), its check cases, FOLDER/exercises/*.sh, and its solution, NAME.patch; and the
# copy of an exercise's sources that a learner changes, with the small build file that builds it.
#
# exercise_list SOURCE
#   one line per exercise of the source tree SOURCE, sorted: its name and its .exercise file.
# exercise_find SOURCE NAME
#   the .exercise file of exercise NAME, or nothing.
# exercise_field FILE FIELD
#   a one-line field of an exercise's header ("# FIELD: value").
# exercise_cases SOURCE NAME
#   the check cases of exercise NAME, one file a line.
# exercise_stage SOURCE FILE DIR
#   copies the exercise's sources into DIR, in their folders, and writes the build file beside them.
# exercise_build DIR LOG
#   builds the copy in DIR (its programs into DIR/bin), the build's words into LOG; ends 0 when it
#   built.

readonly -a exercise_all_programs=(poll recordwatch sockserve proftable chainlist nodestack
  slotstack dirscan dirdump mapcopy)

exercise_list() {
  local file name
  for file in "$1"/*/exercises/*.exercise; do
    case ${file#"$1"/} in build* | tests/*) continue ;; esac
    name=${file##*/}
    if [ -f "$file" ]; then printf '%s\t%s\n' "${name%.exercise}" "$file"; fi
  done | LC_ALL=C sort
}

exercise_find() {
  local name file
  while IFS=$'\t' read -r name file; do
    if [ "$name" = "$2" ]; then
      printf '%s\n' "$file"
      return
    fi
  done < <(exercise_list "$1")
}

exercise_field() {
  sed -n "/^#/!q; s/^# $2: *//p" "$1" | head -n 1
}

exercise_cases() {
  local file
  for file in "$1"/*/exercises/*.sh; do
    case ${file#"$1"/} in build* | tests/*) continue ;; esac
    if [ -f "$file" ] && [ "$(exercise_field "$file" exercise)" = "$2" ]; then
      printf '%s\n' "$file"
    fi
  done
}

# The programs of a list of sources: each FOLDER/PROGRAM.cpp holds the main of its program.
exercise_programs_of() {
  local source program
  for source in "$@"; do
    for program in "${exercise_all_programs[@]}"; do
      if [ "${source##*/}" = "$program.cpp" ]; then printf '%s\n' "$program"; fi
    done
  done
}

exercise_stage() {
  local source=$1 file=$2 dir=$3 name program main
  local -a sources others=() folders=()
  name=${file##*/}
  name=${name%.exercise}
  read -r -a sources <<<"$(exercise_field "$file" sources)"
  [ "${#sources[@]}" -gt 0 ] || return 1
  (cd "$source" && cp --parents -t "$dir" -- "${sources[@]}") || return 1
  for main in "${sources[@]}"; do
    [[ " ${folders[*]} " == *" ${main%/*} "* ]] || folders+=("${main%/*}")
    if [[ $main == *.cpp ]] && [ -z "$(exercise_programs_of "$main")" ]; then others+=("$main"); fi
  done
  {
    cat <<EOF
# The programs of the exercise $name, built into bin/ as the project builds its
# own: C++20 with the same warnings, and no library loaded at run time but the C library.
# After a change: cmake --build build (made once with: cmake -S . -B build -G Ninja)
cmake_minimum_required(VERSION 3.25)
project($name LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wformat=2 -Wold-style-cast
                    -Wimplicit-fallthrough -fno-exceptions -fno-rtti)
add_link_options(-Wl,--as-needed -static-libstdc++ -static-libgcc)
include_directories(${folders[*]})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY \${PROJECT_SOURCE_DIR}/bin)
EOF
    for main in "${sources[@]}"; do
      for program in $(exercise_programs_of "$main"); do
        printf 'add_executable(%s %s)\n' "$program" "$main ${others[*]}"
      done
    done
  } >"$dir/CMakeLists.txt"
}

exercise_build() {
  local dir=$1 log=$2
  {
    if [ ! -f "$dir/build/CMakeCache.txt" ]; then
      cmake -S "$dir" -B "$dir/build" -G Ninja || return 1
    fi
    cmake --build "$dir/build"
  } >"$log" 2>&1
}

# exercise_apply DIR PATCH: the patch applied to the copy in DIR, in a repository of its own, so
# that git applies it there whatever repository holds DIR.
exercise_apply() {
  (unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE && git init -q "$1" && cd "$1" && git apply "$2") ||
    return 1
  rm -rf "$1/.git"
}
