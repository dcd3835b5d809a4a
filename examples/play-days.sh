#!/usr/bin/env bash
# Plays four days of a small post office: people subscribe to the list
# Chat, post to it, take it as a digest and leave it. Each day the
# scheduler's cycle runs as it would from cron (mailvane-po cycle): export
# the server's mailbox, run mailvane, empty the export it has read, import
# what it sent; then the mailboxes show what arrived that day.
#
# Usage: examples/play-days.sh
# Builds mailvane and mailvane-po in build-examples/ (or $MAILVANE_BUILD),
# and works in a scratch copy of examples/small-office; the repository is
# left as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${MAILVANE_BUILD:-$repo/build-examples}

echo "Building mailvane and mailvane-po in $build ..."
mkdir -p "$build"
if ! { cmake -S "$repo" -B "$build" -DMAILVANE_BUILD_TESTS=OFF &&
       cmake --build "$build" --target mailvane mailvane-po \
         -j"$(nproc 2>/dev/null || echo 2)"; } >"$build/play-days-build.log" 2>&1; then
  cat "$build/play-days-build.log"
  exit 1
fi
mailvane=$build/mailvane
po_tool=$build/mailvane-po

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-days.XXXXXX")
po=$scratch/postoffice      # the server's working directory
inbox=$scratch/to-server    # the server's mailbox: what people send it
mkdir -p "$po" "$inbox"
cp -R "$here/small-office/." "$po/"
cp "$repo/resources/"*.LRI "$po/"
printf 'Soup of the day\nPasta with pesto\nApple cake\n' > "$scratch/menu.txt"
echo "Post office in $po"

sent=0
today=
minute=0
# morning DATE: the messages sent from now on are dated DATE (mm-dd-yyyy),
# a few minutes apart before the run at nine.
morning() {
  today=$1
  minute=0
}

# send FROM TO SUBJECT [ATTACHMENT...]: a message into the server's
# mailbox; its text comes on standard input.
send() {
  local from=$1 to=$2 subject=$3 name
  shift 3
  sent=$((sent + 1))
  minute=$((minute + 7))
  name=$(printf '%04d' "$sent")
  # The date and the subject before the list's address: the copies carry
  # the date, and the subject gets the list's prefix.
  { printf 'From: %s\nDate: %s 08:%02d:00\nSubject: %s\nTo: %s\n\n' \
      "$from" "$today" "$minute" "$subject" "$to"; cat; } > "$inbox/$name.msg"
  if [ $# -gt 0 ]; then
    mkdir "$inbox/$name.att"
    cp "$@" "$inbox/$name.att/"
  fi
  printf '  %-22s -> %-22s %s\n' "$from" "$to" "$subject"
}

# Prints every message that arrived since the last call.
show_mailboxes() {
  local seen=$scratch/seen found=0 file box
  touch "$seen"
  while IFS= read -r file; do
    grep -Fxq "$file" "$seen" && continue
    echo "$file" >> "$seen"
    found=1
    box=${file#"$po/mailboxes/"}
    echo
    echo "---- mailbox ${box%/*}, message ${box##*/}"
    tr -d '\r' < "$file" | sed 's/^/  | /'
    local attachments=${file%.msg}.att
    if [ -d "$attachments" ]; then
      for attachment in "$attachments"/*; do
        echo "  | [attachment $(basename "$attachment"), $(wc -c < "$attachment") bytes]"
      done
    fi
  done < <(find "$po/mailboxes" -name '*.msg' 2>/dev/null | LC_ALL=C sort)
  [ "$found" = 1 ] || echo "  (nothing new)"
}

# day DATE TITLE: one scheduler cycle on DATE (mm-dd-yyyy).
day() {
  export MAILVANE_NOW="$1 09:00:00"
  echo
  echo "=================== $2, $1 ==================="
  echo
  # The tools' lines and the run's own summary (its log lines of level 1
  # on the screen); a failed cycle stops the script.
  "$po_tool" cycle --server "$mailvane" "$inbox" "$po" | tr -d '\r' |
    grep -E ' : |^mailvane-po' | sed 's/^/  /'
  echo
  echo "Mailboxes after $2:"
  show_mailboxes
}

echo
morning 03-01-2027
echo "Monday: three people join Chat; its owner says hello."
send "Kim Lee at Branch" "ListServ at Mailvane" "Joining" <<'EOF'
SUBSCRIBE Chat
EOF
send "Sam Doe at Branch" "ListServ at Mailvane" "Joining" <<'EOF'
SUBSCRIBE Chat
EOF
send "Dee Digest at HQ" "Chat-Request at Mailvane" "Joining" <<'EOF'
SUBSCRIBE
EOF
send "Jo Smith at HQ" "Chat at Mailvane" "Hello everyone" <<'EOF'
Welcome to the new list. Tell us what is going on.
Jo
EOF
day 03-01-2027 Monday

echo
morning 03-02-2027
echo "Tuesday: Dee takes the list as a daily digest; Kim and Sam talk lunch."
send "Dee Digest at HQ" "ListServ at Mailvane" "Digest please" <<'EOF'
SET Chat DIGEST DAILY
EOF
send "Kim Lee at Branch" "Chat at Mailvane" "Lunch on Friday?" "$scratch/menu.txt" <<'EOF'
Who is in for lunch on Friday? The menu is attached.

Kim
EOF
send "Sam Doe at Branch" "Chat at Mailvane" "Re: Lunch on Friday?" <<'EOF'
> Who is in for lunch on Friday?
Count me in.
EOF
day 03-02-2027 Tuesday

echo
morning 03-03-2027
echo "Wednesday: Sam leaves; Jo posts. Dee's digest of Tuesday arrives."
send "Sam Doe at Branch" "ListServ at Mailvane" "Leaving" <<'EOF'
UNSUBSCRIBE Chat
EOF
send "Jo Smith at HQ" "Chat at Mailvane" "Office closed on Monday" <<'EOF'
The office is closed next Monday.
EOF
day 03-03-2027 Wednesday

echo
morning 03-04-2027
echo "Thursday: Kim posts (Sam no longer gets it); Al asks who is on Chat."
send "Kim Lee at Branch" "Chat at Mailvane" "Friday lunch is booked" <<'EOF'
Table for four at noon.
EOF
send "Al Brown at HQ" "ListServ at Mailvane" "Who is there?" <<'EOF'
INFO Chat
EOF
day 03-04-2027 Thursday

echo
echo "The post office stays in $po (mailboxes/ holds every mailbox)."
