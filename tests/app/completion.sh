#!/usr/bin/env bash
# The program's options and exit statuses as --help lists them are the ones
# the manual page, the bash completion and the zsh completion list; and bash
# completes partial command lines with the right candidates.
#
#   tests/app/completion.sh PROGRAM MANUAL_PAGE COMPLETION_DIR
#
# A new option goes into all four; this test names the ones it is missing from.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: completion.sh PROGRAM MANUAL_PAGE COMPLETION_DIR" >&2; exit 2; }
program=$1 manual=$2 completions=$3
FAILED=0
fail() { echo "FAIL: $*" >&2; FAILED=1; }
# same WHAT EXPECTED GOT: two lists, one entry a line.
same() {
    [ "$2" = "$3" ] && return 0
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n 's/^</       only in the first: /p; s/^>/       only in the second:/p' >&2
}

help=$("$program" --help) || fail "--help exits with $?"

# "  --count N       hosts of ..." -> "--count N"; the statuses after "Exit status:".
help_options=$(sed -nE 's/^  (--[a-z][a-z-]*)( ([^ ]+))?( .*)?$/\1 \3/p' <<<"$help" | sed 's/ $//')
help_names=$(cut -d' ' -f1 <<<"$help_options")
help_statuses=$(sed -n '/^Exit status:/,/^$/s/^  \([0-9][0-9]*\) .*/\1/p' <<<"$help")
[ "$(wc -l <<<"$help_names")" -ge 8 ] || fail "too few options read from --help: $help_names"
[ -n "$help_statuses" ] || fail "no exit status read from --help"

# The manual page: the line after each .TP of a section, without its markup.
section_items() {
    awk -v section="$1" '
        /^\.SH/ { inside = ($0 == ".SH " section || $0 == ".SH \"" section "\"") ; next }
        inside && /^\.TP/ { take = 1; next }
        inside && take { take = 0; sub(/^\.[A-Z]+ /, ""); gsub(/\\-/, "-"); gsub(/"/, ""); gsub(/  +/, " "); print }
    ' "$manual"
}
same "options: --help (first) and the manual page's OPTIONS (second)" "$help_options" "$(section_items OPTIONS)"
same "exit statuses: --help (first) and the manual page's EXIT STATUS (second)" "$help_statuses" \
    "$(section_items 'EXIT STATUS')"

# --- bash ---------------------------------------------------------------------
bash_file=$completions/sondrix2
# candidates WORD...: what bash's completion offers for the command line whose
# words are given, the last one being completed; sorted, one a line.
candidates() {
    bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        function=$(complete -p sondrix2 | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        "$function" sondrix2 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' bash "$bash_file" "$@" | grep -v '^$' | sort
}
bash -n "$bash_file" || fail "bash cannot read $bash_file"
same "options: --help (first) and bash's completion of 'sondrix2 --' (second)" "$(sort <<<"$help_names")" \
    "$(candidates sondrix2 --)"
# After an option that takes a value: the values it lists ("text|csv"), or no option.
while read -r name value; do
    [ -n "$value" ] || continue
    for words in "$name|" "$name|=|"; do
        IFS='|' read -r -a line <<<"sondrix2|$words"
        [ "${words: -1}" = "|" ] && line+=("")
        got=$(candidates "${line[@]}")
        if [[ $value == *'|'* ]]; then
            same "values of $name ('${line[*]}')" "$(tr '|' '\n' <<<"$value" | sort)" "$got"
        elif grep -q '^-' <<<"$got"; then
            fail "'${line[*]}' offers options where $name's $value goes: $(tr '\n' ' ' <<<"$got")"
        fi
    done
done <<<"$help_options"

export HOSTFILE
HOSTFILE=$(mktemp)
trap 'rm -f "$HOSTFILE"' EXIT
printf '127.0.0.2 lab-one\n127.0.0.3 lab-two other\n' >"$HOSTFILE"
all_but() { grep -vxF -f <(printf '%s\n' "$@") <<<"$(sort <<<"$help_names")"; }
while IFS='|' read -r name expected words; do
    IFS=' ' read -r -a line <<<"$words"
    [ "${words: -1}" = " " ] && line+=("")
    same "bash: $name ('$words')" "$(tr ' ' '\n' <<<"$expected" | grep -v '^$' | sort)" "$(candidates "${line[@]}")"
done <<EOF_CASES
a prefix|--count|sondrix2 --co
nothing for the window's own words||sondrix2 10.0.0.
hosts from the hosts file|lab-one lab-two|sondrix2 --sweep lab
hosts after =|lab-one lab-two|sondrix2 --sweep = lab
options not yet given; no --help or --version after others|$(all_but --sweep --verbose --help --version | tr '\n' ' ')|sondrix2 --sweep 10.0.0.0 --verbose --
a given option with its value after =|$(all_but --count --help --version | tr '\n' ' ')|sondrix2 --count = 5 --
nothing left to offer||sondrix2 --sweep 10.0.0.0 --verbose --v
EOF_CASES

# --- zsh ----------------------------------------------------------------------
zsh_file=$completions/_sondrix2
# "--count=[...]" takes a value; "{-h,--help}'[...]" and "--sound[...]" do not.
zsh_options=$(grep -oE -- "--[a-z][a-z-]*(=?\[|\})" "$zsh_file" | sed -E 's/\}$//; s/=\[$/ =/; s/\[$//' | sort)
same "options: --help (first) and the zsh completion (second; '=' takes a value)" \
    "$(sed -E 's/ .+/ =/' <<<"$help_options" | sort)" "$zsh_options"
if command -v zsh >/dev/null 2>&1; then
    zsh -n "$zsh_file" || fail "zsh cannot read $zsh_file"
fi

[ "$FAILED" = 0 ] && echo "completion: --help, manual page, bash and zsh agree; bash completes as expected"
exit "$FAILED"
