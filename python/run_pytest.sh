#!/bin/sh
# Runs the Python tests with the given interpreter, or skips (77) with a
# message when that interpreter has no pytest.
python="$1"
shift
if ! "$python" -c 'import pytest' 2>/dev/null; then
  echo "skipped: $python has no pytest (apt-get install python3-pytest)"
  exit 77
fi
exec "$python" -m pytest -q -rs -p no:cacheprovider -W error "$@"
