#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the help files the logbook ships with from their texts.
#
#   scripts/make-help.sh [output folder]
#
# share/help/<program>/NN.txt is help number NN of <program>.hlp (NN in
# decimal, leading zeros allowed). Each entry of a help file is the default
# window header, the text with CR LF line ends and one form feed; entry k is
# help number k, so every number below the highest gets an entry, a blank
# one (CR LF and the form feed) when it has no text. The index (.ndx) is not
# shipped: the programs rebuild it when it is missing.
#
# The texts are plain ASCII without tabs, lines of at most 76 characters, so
# that they fit the default help window. The output folder defaults to
# share/help; the files appear there whole or not at all.
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "$0")/.." && pwd)
src=$top/share/help
out=${1:-$src}
programs=(logmenu logedit listrep fullrep)
max_number=10922       # what a 6-byte index record per number allows
max_line=76
max_text=8191          # the most a program reads of one text, form feed included

header="0c01500c01104"
for ((i = 0; i < 27; i++)); do header+="0"; done

fail() {
  echo "make-help.sh: $*" >&2
  exit 1
}

[ -d "$out" ] || fail "no such folder: $out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Appends the entry for one text file to the help file being built.
add_entry() {
  local file=$1 hlp=$2 line n=0 bytes=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if [[ $line == *$'\r'* ]]; then fail "$file:$n: CR in the text (use plain LF line ends)"; fi
    if [[ $line == *$'\t'* ]]; then fail "$file:$n: tab in the text (use spaces)"; fi
    if [[ $line =~ [^\ -~] ]]; then fail "$file:$n: only printable ASCII is allowed"; fi
    if ((${#line} > max_line)); then fail "$file:$n: line longer than $max_line characters"; fi
    bytes=$((bytes + ${#line} + 2))
    printf '%s\r\n' "$line" >>"$hlp"
  done <"$file"
  # An empty file is a blank entry, like a number without a text.
  if ((n == 0)); then
    printf '\r\n' >>"$hlp"
    bytes=2
  fi
  if ((bytes + 1 > max_text)); then fail "$file: text longer than $((max_text - 1)) bytes"; fi
  printf '\f' >>"$hlp"
}

for prog in "${programs[@]}"; do
  dir=$src/$prog
  [ -d "$dir" ] || fail "no texts for $prog in $dir"
  declare -A text=()
  highest=0
  for file in "$dir"/*; do
    [ -e "$file" ] || continue
    name=${file##*/}
    [[ $name =~ ^([0-9]+)\.txt$ ]] || fail "$file: not a help text (NN.txt)"
    number=$((10#${BASH_REMATCH[1]}))
    ((number >= 1 && number <= max_number)) || fail "$file: help number out of 1..$max_number"
    [ -z "${text[$number]:-}" ] || fail "$file: help number $number also in ${text[$number]}"
    text[$number]=$file
    if ((number > highest)); then highest=$number; fi
  done
  ((highest > 0)) || fail "no texts for $prog in $dir"

  hlp=$tmp/$prog.hlp
  : >"$hlp"
  for ((k = 1; k <= highest; k++)); do
    printf '%s' "$header" >>"$hlp"
    if [ -n "${text[$k]:-}" ]; then
      add_entry "${text[$k]}" "$hlp"
    else
      printf '\r\n\f' >>"$hlp"
    fi
  done
  unset text
done

for prog in "${programs[@]}"; do
  mv -f "$tmp/$prog.hlp" "$out/$prog.hlp"
done
