# shellcheck shell=bash
# Relay helpers for the sandbox tests (after . "$SANDBOX_LIB").

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

# Sends one request line to the relay as root and prints its answer (the
# native-order int32), or "none" when it closed without one.
relay_ask() {
    python3 - "$1" <<'PY'
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(30)
s.connect("/tmp/cmdrelay")
s.sendall(sys.argv[1].encode() + b"\r\n")
got = b""
while len(got) < 4:
    part = s.recv(4 - len(got))
    if not part:
        break
    got += part
print(struct.unpack("=i", got)[0] if len(got) == 4 else "none")
PY
}

# Root's socket at the relay's path, taking connections.
relay_up() {
    [[ -S /tmp/cmdrelay && $(stat -c %u /tmp/cmdrelay) == 0 ]] &&
        python3 -c 'import socket; socket.socket(socket.AF_UNIX).connect("/tmp/cmdrelay")' 2>/dev/null
}
