#!/bin/sh
# Runs a command inside a fresh network namespace with only loopback up, so
# broadcasts never reach a real interface. Exit 77 (skip) when no namespace
# can be made here.
if ! command -v unshare >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
  echo "netns-run: no private network namespace available; skipping" >&2
  exit 77
fi
exec unshare -n sh -c 'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null || exit 77; SIGNDESK_NETNS=1 exec "$@"' netns-run "$@"
