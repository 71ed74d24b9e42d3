#!/usr/bin/env bash
# Builds the Debian packages from the build/ tree, installs them on this
# machine, builds and runs the example clients against the installed
# packages (find_package and plain pkg-config, no environment variables),
# runs the installed sales day, then purges the packages and checks that
# nothing of them is left. Needs root and dpkg; skips with a message
# otherwise. The packages stay in build/debian/packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "debian-packages: skipped, installing packages needs root"
  exit 0
fi
if ! command -v dpkg >/dev/null || ! command -v cpack >/dev/null; then
  echo "debian-packages: skipped, dpkg or cpack is missing"
  exit 0
fi

fail() {
  echo "debian-packages: FAILED: $*" >&2
  exit 1
}

# Installed under /usr, where the packages put everything; an existing
# build/ is only re-linked where the prefix matters.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
source scripts/jobs.sh
: >build/debian-packages-build.log
dax_logged build/debian-packages-build.log cmake --build build -j"$DAX_JOBS" ||
  { tail -40 build/debian-packages-build.log; fail "build (log: build/debian-packages-build.log)"; }
out=build/debian/packages
rm -rf "$out"
mkdir -p "$out"
(cd build && cpack -G DEB -B "$PWD/debian/packages" >debian/cpack.log 2>&1) ||
  { cat build/debian/cpack.log; fail "cpack"; }
rm -rf "$out/_CPack_Packages"
mapfile -t debs < <(ls "$out"/*.deb)
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
echo "debian-packages: built ${names[*]}"
for required in libdraveltax1 libdraveltax-dev draveltax-tools; do
  [[ " ${names[*]} " == *" $required "* ]] || fail "no package $required"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error "${debs[@]}" ||
    fail "lintian reports errors"
else
  echo "debian-packages: lintian is missing, its check is skipped"
fi

for name in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed; then
    fail "$name is installed already; purge it first"
  fi
done

# Which of the packages' paths exist before: those (shared directories) may
# stay, every other one must be gone after the purge.
before=$(mktemp)
work=$(mktemp -d)
purge() {
  dpkg --purge "${names[@]}" >/dev/null 2>&1 || true
}
trap 'purge; rm -rf "$work" "$before"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$'
done | sort -u | while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done >"$before"

dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }

# A consumer as the README shows it: find_package without any path ...
env -i PATH=/usr/bin:/bin HOME="$work" \
  cmake -S "$source_dir/examples/client" -B "$work/client" >"$work/client.log" 2>&1 ||
  { cat "$work/client.log"; fail "configuring examples/client against the package"; }
env -i PATH=/usr/bin:/bin HOME="$work" cmake --build "$work/client" >>"$work/client.log" 2>&1 ||
  { cat "$work/client.log"; fail "building examples/client"; }
"$work/client/func_client" | grep -q "version .*, bit 0 of 5 is 1, CloseDLL gives 177" ||
  fail "func_client"
"$work/client/func_client_c" | grep -q "CloseDLL gives 177" || fail "func_client_c"

# ... and plain pkg-config.
flags=$(env -i PATH=/usr/bin:/bin pkg-config --cflags --libs DraveltAX) || fail "pkg-config"
# shellcheck disable=SC2086
env -i PATH=/usr/bin:/bin cc "$source_dir/examples/client/func_client.c" $flags -o "$work/pc_client" ||
  fail "building with pkg-config"
env -i PATH=/usr/bin:/bin "$work/pc_client" | grep -q "CloseDLL gives 177" || fail "pkg-config client"

# The installed tools, pages and example scripts.
examples=/usr/share/doc/draveltax-tools/examples
version=$(daxcli --version) || fail "daxcli --version"
[[ $version == "daxcli "[0-9]*"library /usr/lib/"*"driver "* ]] || fail "daxcli --version: $version"
for page in /usr/share/man/man1/daxcli.1.gz /usr/share/man/man1/daxemu.1.gz; do
  [ -s "$page" ] || fail "no manual page $page"
done
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" daxcli --emulator "$examples/sales-day" \
  >"$work/sales-day.out" 2>&1) || { cat "$work/sales-day.out"; fail "daxcli --emulator sales-day"; }
grep -q "Спасибо за покупку!" "$work/sales-day.out" || fail "the sales day printed no tape"

# The Python module, where it was built: it loads the installed library.
if [[ " ${names[*]} " == *" python3-draveltax "* ]]; then
  env -i PATH=/usr/bin:/bin /usr/bin/python3 -c \
    'import draveltax._library as l; l.load(); print(l.candidates()[0])' >"$work/python.out" 2>&1 ||
    { cat "$work/python.out"; fail "the installed Python module"; }
  grep -q "^/usr/lib/.*libDraveltAX.so.1$" "$work/python.out" ||
    fail "the Python module loads $(cat "$work/python.out")"
fi

# The service, where it was built: its user, its configuration, its unit.
if [[ " ${names[*]} " == *" draveltax-daxd "* ]]; then
  id -nG draveltax | grep -qw dialout || fail "draveltax is not in dialout"
  dpkg-query -W -f='${Conffiles}\n' draveltax-daxd | grep -q "/etc/draveltax/daxd.conf" ||
    fail "daxd.conf is not a conffile"
  [ -f /lib/systemd/system/daxd.service ] || [ -f /usr/lib/systemd/system/daxd.service ] ||
    fail "no daxd.service"
  [ ! -e /etc/systemd/system/multi-user.target.wants/daxd.service ] ||
    fail "daxd.service is enabled by the installation"
fi

dpkg --purge "${names[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
left=()
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$'
done | sort -u >"$work/paths"
while read -r path; do
  if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$before"; then left+=("$path"); fi
done <"$work/paths"
for path in /etc/draveltax /var/lib/draveltax; do
  if [ -e "$path" ]; then left+=("$path"); fi
done
if getent passwd draveltax >/dev/null; then left+=("user draveltax"); fi
for name in "${names[@]}"; do
  if dpkg-query -W "$name" >/dev/null 2>&1; then left+=("package $name"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "debian-packages: ${#names[@]} packages built, installed, used and purged"
