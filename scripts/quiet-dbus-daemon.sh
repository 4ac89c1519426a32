#!/usr/bin/env bash
# The bus daemon of run.sh's private session: its notices, and those of the
# services it starts for the session (the accessibility bus), are not Talmo's.
exec dbus-daemon "$@" >/dev/null 2>&1
