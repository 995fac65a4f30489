#!/usr/bin/env bash
# Runs a command (a test program and its arguments) with a desktop keyring of
# its own: a private D-Bus session bus (dbus-run-session) with GNOME Keyring's
# Secret Service on it, whose "login" keyring is made in a fresh temporary
# home and unlocked without asking anyone. The command's HOME and XDG folders
# are in that temporary folder too, so neither the machine's own keyring nor
# the user's files are read or changed. The command and the daemon are
# stopped by their process ids and the folder is removed however the run
# ends (a failure, a signal); the command's exit code is the script's.
#
# The command learns of it through the environment: QUILLMARK_TEST_KEYRING is
# the temporary folder when the keyring runs. When dbus-run-session,
# dbus-send or gnome-keyring-daemon is not installed the command still runs,
# in the temporary home with a bus address where nothing listens, and
# QUILLMARK_TEST_KEYRING_MISSING says what is missing, so that its tests can
# skip with that reason.
#
# With --no-service first, the command runs in such a temporary home with no
# bus and no keyring on purpose, QUILLMARK_TEST_NO_KEYRING the temporary
# folder: for tests of what happens without a keyring. QtKeychain chooses
# its way to the keyring by the desktop and by whether it can load libsecret;
# with QUILLMARK_TEST_KWALLET_ROUTE=1 the command runs as on a KDE desktop
# where libsecret cannot be loaded, so that QtKeychain turns to KWallet (the
# one way on which it has a plain-file fallback).
#
# Listing a test program's tests needs no keyring: the command then runs as
# it is.
set -uo pipefail

no_service=no
if [ "${1:-}" = "--no-service" ]; then
  no_service=yes
  shift
fi

for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done

# Stops the process whose id the file holds, when it still runs, and waits
# until it has ended (killed outright after 10 s).
stop_process() {
  local pid tries=200
  pid=$(cat "$1" 2>/dev/null)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries - 1))
    if [ "$tries" -eq 0 ]; then
      kill -KILL "$pid" 2>/dev/null
    fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null
  return 0
}

# Inside the session bus: starts the daemon, checks its keyring and runs the
# command (the outer part below calls this through dbus-run-session).
if [ "${1:-}" = "--in-session" ]; then
  shift
  work=$QUILLMARK_TEST_KEYRING
  trap 'stop_process "$work/command.pid"; stop_process "$work/daemon.pid"' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # Sends a call on the session bus; the answer on standard output.
  call() {
    dbus-send --session --print-reply "$@" 2>/dev/null
  }
  # The bus's own process, for the outer part to stop should dbus-run-session
  # be killed outright (which would leave it running).
  call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus |
    sed -n 's/^ *uint32 \([0-9]*\)$/\1/p' >"$work/bus.pid"

  # Secrets only (no ssh agent, no certificates); --unlock reads the login
  # keyring's password from standard input and makes that keyring, as the
  # default one, when the home has none.
  printf '%s' "test keyring" |
    gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$work/daemon.log" 2>&1 &
  daemon_pid=$!
  echo "$daemon_pid" >"$work/daemon.pid"

  # Waits (up to 30 s, looking every 50 ms) until the daemon owns the Secret
  # Service's name on the bus.
  for _ in $(seq 600); do
    kill -0 "$daemon_pid" 2>/dev/null || break
    call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
         string:org.freedesktop.secrets | grep -q "boolean true" && break
    sleep 0.05
  done
  default=$(call --dest=org.freedesktop.secrets /org/freedesktop/secrets \
                 org.freedesktop.Secret.Service.ReadAlias string:default |
              sed -n 's/^ *object path "\(.*\)"$/\1/p')
  if [ "$default" != "/org/freedesktop/secrets/collection/login" ]; then
    echo "with-keyring.sh: gnome-keyring-daemon gave no login keyring as the default" \
         "(default: '${default}'):" >&2
    cat "$work/daemon.log" >&2
    exit 1
  fi
  if ! call --dest=org.freedesktop.secrets "$default" org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.Secret.Collection string:Locked | grep -q "boolean false"; then
    echo "with-keyring.sh: the login keyring is still locked:" >&2
    cat "$work/daemon.log" >&2
    exit 1
  fi
  # In the background, so that a signal stops it at once.
  "$@" &
  echo $! >"$work/command.pid"
  wait $!
  exit $?
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/with-keyring.XXXXXX") || exit 1
# Stops the command; the inner part above then stops the daemon, and the
# session bus ends with it. A daemon or a bus left by a part that was killed
# outright is stopped here.
stop() {
  stop_process "$work/command.pid"
  local session
  session=$(cat "$work/session.pid" 2>/dev/null)
  [ -z "$session" ] || wait "$session" 2>/dev/null
  stop_process "$work/daemon.pid"
  stop_process "$work/bus.pid"
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 141' PIPE

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
# Nothing of the desktop the tests were started from: no other keyring
# (KWallet is chosen on a KDE desktop), no agent, no other bus.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS
if [ "${QUILLMARK_TEST_KWALLET_ROUTE:-}" = 1 ]; then
  export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 KDE_FULL_SESSION=true
  # An empty file found first by that name: loading libsecret fails.
  mkdir "$work/no-libsecret"
  : >"$work/no-libsecret/libsecret-1.so.0"
  export LD_LIBRARY_PATH="$work/no-libsecret${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi

missing=()
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ "$no_service" = yes ]; then
  export QUILLMARK_TEST_NO_KEYRING="$work"
elif [ ${#missing[@]} -gt 0 ]; then
  export QUILLMARK_TEST_KEYRING_MISSING="${missing[*]} not installed (Debian packages dbus-bin, dbus-daemon, gnome-keyring)"
fi
if [ "$no_service" = yes ] || [ ${#missing[@]} -gt 0 ]; then
  # A bus address where nothing listens: the command can reach no keyring,
  # nor start a bus of its own.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
  "$@" &
  echo $! >"$work/command.pid"
  wait $!
  exit $?
fi

# A session bus that starts no service by itself: only the daemon started
# here answers for the keyring, never one the bus would start on a first call
# (nor another in its place once it ended).
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export QUILLMARK_TEST_KEYRING="$work"
dbus-run-session --config-file="$work/bus.conf" -- bash "${BASH_SOURCE[0]}" --in-session "$@" &
echo $! >"$work/session.pid"
wait $!
exit $?
