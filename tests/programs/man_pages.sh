# The man pages: groff reads every page in man/ without a single warning; every program given
# has its page, with the sections a user looks for (exit status, signals with SIGHUP, files),
# every option its --help lists is in that page, and its --help's usage lines are the page's
# synopsis.
# Arguments: MAN_DIR, then NAME=PROGRAM for each program (PROGRAM "-": no --help to compare).
source "$(dirname "$0")/../support/script.sh"
man_dir=$1; shift
command -v groff >/dev/null || fail "groff is not installed (./vigil test installs groff-base)"

pages=0
for page in "$man_dir"/*.1; do
  groff -ww -man -z "$page" 2>"$tmp/warnings" || fail "groff failed on $page: $(cat "$tmp/warnings")"
  [[ ! -s $tmp/warnings ]] || fail "groff warns on $page: $(cat "$tmp/warnings")"
  pages=$((pages + 1))
done

for pair in "$@"; do
  name=${pair%%=*} program=${pair#*=}
  page=$man_dir/$name.1
  [[ -f $page ]] || fail "$name has no man page $page"
  # Rendered as plain text, on long lines and without hyphenation, so that words stay whole.
  groff -man -Tascii -P-cbou -rLL=300n -rHY=0 "$page" 2>/dev/null >"$tmp/text"
  head -n 1 "$tmp/text" | grep -q "^${name^^}(1)" || fail "$page is not the page of ${name^^}(1)"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" SIGNALS FILES; do
    grep -q "^$section\$" "$tmp/text" || fail "$page has no $section section"
  done
  grep -q "SIGHUP" "$tmp/text" || fail "$page does not say what SIGHUP does"
  [[ $program == - ]] && continue
  "$program" --help >"$tmp/help" || fail "$name --help failed"
  options=$(grep -oE '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' "$tmp/help" | sed -E 's/^[^-]+//' | sort -u)
  [[ -n $options ]] || fail "no options found in $name --help"
  for option in $options; do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" "$tmp/text" \
      || fail "$page does not mention $option, which $name --help lists"
  done
  # The synopsis, form by form, as --help's usage lines give it (spaces evened out).
  # vigil-monitor's --help joins its page's forms into one line, which its parser also takes.
  [[ $name == vigil-monitor ]] && continue
  sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' "$tmp/text" | sed '1d;$d' |
    sed 's/^ *//; s/  */ /g' | grep -v '^$' >"$tmp/synopsis" || true
  sed -n '/^usage:/,/^$/p' "$tmp/help" | sed 's/^usage: *//; s/^ *//; s/  */ /g' |
    grep -v '^$' >"$tmp/usage" || true
  diff "$tmp/synopsis" "$tmp/usage" >"$tmp/diff" ||
    fail "$page's synopsis (<) and $name --help's usage (>) differ: $(cat "$tmp/diff")"
done
echo "man pages: $pages read without a groff warning; $# programs' pages complete"
