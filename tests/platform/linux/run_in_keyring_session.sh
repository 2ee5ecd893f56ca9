#!/bin/sh
# Runs a test program inside a private D-Bus session with gnome-keyring unlocked, under a throw-away
# HOME, so the Secret Service tests run for real and never touch the user's own keyring.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
TOVIK_REQUIRE_SECRET_SERVICE=1 \
  dbus-run-session -- sh -c 'mkdir -p -m 700 "$XDG_RUNTIME_DIR"; printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' sh "$@"
