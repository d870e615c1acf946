#!/usr/bin/env bash
# Starts a private dovecot POP3 server on 127.0.0.1 for tests, in the
# foreground, with everything in FOLDER: its configuration, runtime files, log
# and one mailbox (Maildir) per user. Prints "PORT n" (and "TLSPORT n" with
# --tls) once the server takes connections; ends when standard input closes.
#
#   test-dovecot.sh FOLDER USER:PASSWORD [USER:PASSWORD...] [--tls]
#
# With --tls the server makes itself a certificate for "localhost"
# (FOLDER/cert.pem, for the client to trust), offers STLS on the POP3 port
# and TLS from the start on the POP3S port.
# Messages go into FOLDER/home/USER/Maildir/new as files. As root the server
# runs its login processes as dovenull and the mail as nobody, as the package
# intends; as another user everything runs as that user.
set -euo pipefail
folder=$(realpath -m "$1"); shift
users=(); cert=""; key=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tls) cert="$folder/cert.pem"; key="$folder/key.pem"; shift ;;
    *) users+=("$1"); shift ;;
  esac
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
tlsport=0
[ -n "$cert" ] && tlsport=$(free_port)

if [ "$(id -u)" -eq 0 ]; then
  internal_user=dovecot login_user=dovenull mail_uid=nobody mail_gid=nogroup
else
  internal_user=$(id -un) login_user=$(id -un) mail_uid=$(id -un) mail_gid=$(id -gn)
fi

mkdir -p "$folder/run" "$folder/state" "$folder/home"
if [ -n "$cert" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key" -out "$cert" -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost 2>/dev/null
fi
# The server's own users must reach the folder through its parent.
chmod a+x "$(dirname "$folder")"
chmod 755 "$folder" "$folder/home"
: > "$folder/passwd"
for entry in "${users[@]}"; do
  user=${entry%%:*}
  echo "$user:{PLAIN}${entry#*:}" >> "$folder/passwd"
  mkdir -p "$folder/home/$user/Maildir/new" "$folder/home/$user/Maildir/cur" "$folder/home/$user/Maildir/tmp"
done
chmod 644 "$folder/passwd"
[ "$(id -u)" -eq 0 ] && chown -R "$mail_uid:$mail_gid" "$folder/home"/*/ 2>/dev/null || true

ssl_settings="ssl = no"
if [ -n "$cert" ]; then
  ssl_settings="ssl = yes
ssl_cert = <$cert
ssl_key = <$key"
fi

cat > "$folder/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
base_dir = $folder/run
state_dir = $folder/state
log_path = $folder/dovecot.log
instance_name = tolvar-test-$port
default_internal_user = $internal_user
default_internal_group = $internal_user
default_login_user = $login_user
first_valid_uid = 0
first_valid_gid = 0
$ssl_settings
disable_plaintext_auth = no
auth_mechanisms = plain apop
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $folder/passwd
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$folder/home/%u
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $tlsport
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-urlauth-login {
  chroot =
}
CONF

/usr/sbin/dovecot -F -c "$folder/dovecot.conf" &
server=$!
stop() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap stop EXIT

for _ in $(seq 1 600); do
  if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),1).close()" 2>/dev/null; then
    echo "PORT $port"
    [ -n "$cert" ] && echo "TLSPORT $tlsport"
    # Serve until the test closes our standard input.
    cat > /dev/null || true
    exit 0
  fi
  kill -0 "$server" 2>/dev/null || { echo "dovecot ended; its log:" >&2; cat "$folder/dovecot.log" >&2 || true; exit 1; }
  sleep 0.1
done
echo "dovecot did not listen on $port; its log:" >&2
cat "$folder/dovecot.log" >&2 || true
exit 1
