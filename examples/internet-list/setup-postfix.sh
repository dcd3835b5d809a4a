#!/bin/sh
# Sets up Postfix for a Mailvane post office with the SMTP gateway: the
# lists' domain is delivered into the post office's Maildir (owned by the
# post office's owner), and the gateway submits through sendmail, which
# Postfix accepts from local users as installed. Run as root:
#
#   setup-postfix.sh DOMAIN POSTOFFICE_DIR [POSTFIX_CONFIG_DIR]
#
# e.g. setup-postfix.sh lists.example.org /srv/mailvane. It changes only
# the virtual-mailbox settings of main.cf (postconf -e), writes the map
# /etc/postfix/mailvane-lists (in the configuration directory given) and
# the post office's Maildir, and a Gateway.ini when there is none. Run
# "postfix reload" (or "systemctl reload postfix") afterwards.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 DOMAIN POSTOFFICE_DIR [POSTFIX_CONFIG_DIR]" >&2
  exit 2
fi
domain=$1
po=$(cd "$2" && pwd)
conf=${3:-/etc/postfix}
case $domain in
  *[!A-Za-z0-9.-]* | "" | .* ) echo "$0: not a domain name: $domain" >&2; exit 2 ;;
esac
uid=$(stat -c %u "$po")
gid=$(stat -c %g "$po")
if [ "$uid" -eq 0 ]; then
  echo "$0: $po belongs to root; give the post office to its own user first" >&2
  exit 1
fi

# Every address of the domain goes into POSTOFFICE_DIR/Maildir/.
printf '@%s Maildir/\n' "$domain" > "$conf/mailvane-lists"
postconf -c "$conf" -e \
  "virtual_mailbox_domains = $domain" \
  "virtual_mailbox_base = $po" \
  "virtual_mailbox_maps = texthash:$conf/mailvane-lists" \
  "virtual_uid_maps = static:$uid" \
  "virtual_gid_maps = static:$gid" \
  "virtual_minimum_uid = $uid" \
  "virtual_mailbox_limit = 0"

for sub in Maildir Maildir/new Maildir/cur Maildir/tmp; do
  mkdir -p "$po/$sub"
done
chown -R "$uid:$gid" "$po/Maildir"

if [ ! -e "$po/Gateway.ini" ]; then
  sendmail=/usr/sbin/sendmail
  [ "$conf" = /etc/postfix ] || sendmail="/usr/sbin/sendmail -C $conf"
  printf '[Gateway]\r\nMaildir=Maildir\r\nCharset=UTF-8\r\nSendmail=%s\r\n' "$sendmail" \
    > "$po/Gateway.ini"
  chown "$uid:$gid" "$po/Gateway.ini"
fi
echo "Postfix delivers @$domain into $po/Maildir/; now: postfix -c $conf reload"
