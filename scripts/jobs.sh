# Sourced by the scripts that build or test: how many jobs run at once, and a
# build whose output goes to a log while its progress shows.
#
# DAX_JOBS: every core (nproc) unless set, e.g. DAX_JOBS=2 on a shared machine.
DAX_JOBS=${DAX_JOBS:-$(nproc)}
if ! [[ $DAX_JOBS =~ ^[1-9][0-9]*$ ]]; then
  echo "DAX_JOBS must be a number of jobs, not '$DAX_JOBS'" >&2
  exit 2
fi
export DAX_JOBS

# dax_logged LOG COMMAND...: runs COMMAND with its output appended to LOG and
# shows on standard error how far the build is, every tenth of it, so that a
# long build is not silent. Its status is COMMAND's.
dax_logged() {
  local log=$1
  shift
  local shown=-10 line percent
  "$@" 2>&1 | tee -a "$log" | while IFS= read -r line; do
    # Make prints "[ 45%] ...", Ninja "[12/340] ...".
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      percent=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
    else
      continue
    fi
    if ((percent >= shown + 10 || (percent == 100 && shown < 100))); then
      shown=$percent
      printf '  built %3d%%\n' "$percent" >&2
    fi
  done
  return "${PIPESTATUS[0]}"
}
