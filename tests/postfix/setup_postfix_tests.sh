#!/usr/bin/env bash
# Root-only setup for the private Postfix instances of the tests: lists
# their configuration directories in alternate_config_directories of the
# default /etc/postfix/main.cf (Postfix refuses "postfix -c DIR" and
# "sendmail -C DIR" for a directory not listed there). Keeps whatever the
# setting held before; running it again changes nothing.
set -euo pipefail
base=${MAILVANE_POSTFIX_BASE:-/var/tmp/mailvane-postfix}
slots=${MAILVANE_POSTFIX_SLOTS:-8}
[ "$(id -u)" -eq 0 ] || { echo "setup_postfix_tests.sh: must run as root" >&2; exit 1; }
command -v postconf >/dev/null || {
  echo "setup_postfix_tests.sh: Postfix is not installed (Debian: apt-get install postfix)" >&2
  exit 1
}
# With Debian's "No configuration" answer there is no main.cf yet.
[ -e /etc/postfix/main.cf ] || touch /etc/postfix/main.cf
current=$(postconf -h alternate_config_directories 2>/dev/null || true)
wanted=$current
for ((n = 0; n < slots; n++)); do
  dir="$base/slot$n/conf"
  case " ${wanted//,/ } " in
    *" $dir "*) ;;
    *) wanted="${wanted:+$wanted, }$dir" ;;
  esac
done
if [ "$wanted" != "$current" ]; then
  postconf -e "alternate_config_directories = $wanted"
fi
mkdir -p "$base"
chmod 0755 "$base"
