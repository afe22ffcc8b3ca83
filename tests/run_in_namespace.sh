#!/bin/sh
# Runs a test program inside a network namespace of its own: a veth pair
# with both ends inside, multicast on, 10.77.0.1/24 on v0 and a route for
# 239.0.0.0/8. Nothing the program sends can reach the machine's networks.
# The namespace, and anything still running in it, goes away on any exit.
set -u
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null 2>&1; then
  echo "needs root and ip to make a network namespace; skipped"
  exit 77
fi
ns="morvext-test-$$"
cleanup() {
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null; done
  sleep 0.5
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$ns" || exit 1
ip -n "$ns" link set lo up &&
ip -n "$ns" link add v0 type veth peer name v1 &&
ip -n "$ns" link set v0 multicast on &&
ip -n "$ns" link set v1 multicast on &&
ip -n "$ns" addr add 10.77.0.1/24 dev v0 &&
ip -n "$ns" link set v1 up &&
ip -n "$ns" link set v0 up &&
ip -n "$ns" route add 239.0.0.0/8 dev v0 || exit 1

ip netns exec "$ns" "$@"
