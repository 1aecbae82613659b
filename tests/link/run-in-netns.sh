#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only loopback, with
# multicast routed over it, so Link peers inside find one another and nothing they
# send leaves the machine. The namespace is deleted afterwards.
# Exit status: the command's, or 77 (skipped) when no namespace can be made here.
set -uo pipefail

if [ "$#" -lt 1 ]; then
    echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: making a network namespace needs root (ip netns add)"
    exit 77
fi

if ! command -v ip >/dev/null 2>&1; then
    echo "skipped: the ip command (iproute2) is not installed"
    exit 77
fi

name="pelmora-link-$$-$RANDOM"
cleanup() { ip netns delete "$name" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if ! error=$(ip netns add "$name" 2>&1); then
    echo "skipped: no network namespace can be made here: $error"
    exit 77
fi

if ! error=$( { ip netns exec "$name" ip link set lo up &&
                ip netns exec "$name" ip link set lo multicast on &&
                ip netns exec "$name" ip route add 224.0.0.0/4 dev lo; } 2>&1); then
    echo "skipped: loopback with multicast cannot be set up in a namespace: $error"
    exit 77
fi

ip netns exec "$name" "$@"
