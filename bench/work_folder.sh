# Work folder of the end-to-end bench scripts, sourced by each of them:
#   bench_work_folder <name> [given folder]
# sets $work. A given folder is created when missing and kept (its input and
# peers serve the next run); without one, a fresh folder named after the
# script is made in /dev/shm when it is writable (so the disk does not set
# the pace), else in /tmp, and removed when the script exits.
bench_work_folder() {
  local name=$1 given=${2:-} base=/tmp
  if [ -n "$given" ]; then
    work=$given
    mkdir -p "$work"
    return
  fi
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work=$(mktemp -d "$base/$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
