#!/usr/bin/env bash
# Builds the Debian packages in build-deb/ with the distribution's flags,
# checks them (lintian --pedantic, hardening, symbols, debug symbols),
# installs them on this machine, builds and runs the example clients against
# them (find_package and plain pkg-config, no environment variables), runs
# the installed sales day, decodes its capture with plain tshark, starts the
# installed service with its packaged configuration, upgrades to a higher
# version built from the same tree, removes and purges, and checks that
# nothing of them is left. Needs root and dpkg; skips with a message
# otherwise. The packages stay in build-deb/packages.
#
# systemd is not PID 1 here: the upgrade, removal and purge run in a private
# mount namespace where /run/systemd/system exists, with systemctl and
# deb-systemd-invoke replaced on PATH by stubs that record their calls. The
# maintainer scripts run unchanged under dpkg; only their calls into systemd
# are recorded instead of carried out.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "debian-packages: skipped, installing packages needs root"
  exit 0
fi
for tool in dpkg cpack dpkg-buildflags unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "debian-packages: skipped, $tool is missing"
    exit 0
  fi
done

fail() {
  echo "debian-packages: FAILED: $*" >&2
  exit 1
}

# The distribution's flags (fortify, stack protector, relro and BIND_NOW), in
# a tree of its own: build/ keeps its flags and its prefix. Only what the
# packages hold is built.
build=$source_dir/build-deb
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DDAX_TEST=OFF -DDAX_BENCH=OFF -DDAX_FUZZERS=OFF \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
source scripts/jobs.sh
echo "debian-packages: building in $build (log: $build/build.log) ..."
: >"$build/build.log"
dax_logged "$build/build.log" cmake --build "$build" -j"$DAX_JOBS" ||
  { tail -40 "$build/build.log"; fail "build (log: $build/build.log)"; }

# Packages of one version into packages/NAME.
package() {
  local name=$1 version=$2
  cmake -S . -B "$build" -DDAX_DEB_VERSION="$version" >/dev/null
  rm -rf "$build/packages/$name"
  mkdir -p "$build/packages/$name"
  (cd "$build" && cpack -G DEB -B "$PWD/packages/$name" >"packages/$name.log" 2>&1) ||
    { cat "$build/packages/$name.log"; fail "cpack $version"; }
  rm -rf "$build/packages/$name/_CPack_Packages"
}
# The project's version, then a higher one from the same tree for the upgrade.
version=$(sed -n 's/^project(DraveltAX VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
package first "$version"
package upgrade "$version+1"
cmake -S . -B "$build" -DDAX_DEB_VERSION="$version" >/dev/null
mapfile -t debs < <(ls "$build"/packages/first/*.deb)
mapfile -t ddebs < <(ls "$build"/packages/first/*.ddeb)
mapfile -t upgrade < <(ls "$build"/packages/upgrade/*.deb)
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
echo "debian-packages: built ${names[*]} and ${#ddebs[@]} -dbgsym"
for required in libdraveltax1 libdraveltax-dev draveltax-tools; do
  [[ " ${names[*]} " == *" $required "* ]] || fail "no package $required"
done
[ "${#upgrade[@]}" -eq "${#debs[@]}" ] || fail "the upgrade has ${#upgrade[@]} packages"

if command -v lintian >/dev/null; then
  # As an unprivileged user, which lintian asks for.
  lint=$(cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp \
    lintian --pedantic "${debs[@]}" "${ddebs[@]}" 2>&1) || true
  [ -z "$lint" ] || { echo "$lint"; fail "lintian --pedantic has something to say"; }
else
  echo "debian-packages: lintian is missing, its check is skipped"
fi

work=$(mktemp -d)
chmod 0755 "$work"
before=$(mktemp)
purge() {
  dpkg --purge "${names[@]}" >/dev/null 2>&1 || true
}
trap 'purge; rm -rf "$work" "$before"' EXIT

# Every ELF file of the packages carries the hardening; the library's
# symbols are those its symbols file lists; its debug symbols lie in the
# build-id tree of libdraveltax1-dbgsym.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/tree"; done
mapfile -t elves < <(find "$work/tree" -type f -exec sh -c \
  'head -c4 "$1" | grep -q "ELF" && echo "$1"' sh {} \;)
[ "${#elves[@]}" -ge 5 ] || fail "only ${#elves[@]} ELF files in the packages"
if command -v hardening-check >/dev/null; then
  # Bookworm's flags have no control-flow protection. A small program whose
  # every copy has a size unknown at compile time (daxtrace2pcap) has no
  # call to fortify, so that hardening-check cannot tell: the fortified
  # calls are looked for in the library and daxd, which have many.
  hardening-check --quiet --nocfprotection --nofortify "${elves[@]}" || fail "hardening-check"
  for elf in "${elves[@]}"; do
    case $elf in
      */libDraveltAX.so.* | */daxd) hardening-check --quiet --nocfprotection "$elf" ||
        fail "hardening-check: $elf is not fortified" ;;
    esac
  done
else
  echo "debian-packages: hardening-check is missing, its check is skipped"
fi
library=$(find "$work/tree" -name 'libDraveltAX.so.1.*' -type f)
runtime_deb=$(ls "$build"/packages/first/libdraveltax1_*.deb)
mkdir -p "$work/runtime/DEBIAN"
dpkg-deb -x "$runtime_deb" "$work/runtime"
dpkg-deb -e "$runtime_deb" "$work/runtime/DEBIAN"
[ "$(dpkg-deb -f "$runtime_deb" Multi-Arch)" = same ] || fail "libdraveltax1 is not Multi-Arch: same"
(cd "$work" && dpkg-gensymbols -c4 -plibdraveltax1 -v"$version" -Pruntime \
  -I"$work/runtime/DEBIAN/symbols" -O"$work/symbols.out" >"$work/gensymbols.log" 2>&1) ||
  { cat "$work/gensymbols.log"; fail "the symbols file differs from the library's symbols"; }
objdump -T "$library" | grep -q ' DRAVELTAX_1 *SysAllocString$' ||
  fail "SysAllocString has no version node"
build_id=$(readelf -n "$library" | sed -n 's/.*Build ID: //p')
[ -n "$build_id" ] || fail "the library has no build id"
dpkg-deb -c "$(ls "$build"/packages/first/libdraveltax1-dbgsym_*.ddeb)" >"$work/dbgsym.list"
grep -q "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" "$work/dbgsym.list" ||
  fail "libdraveltax1-dbgsym lacks the library's debug symbols"

# The packages are installed on the machine itself: a second checkout's run
# waits here until this one has purged them.
exec 9>/run/lock/draveltax-packages.lock
flock 9

for name in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed; then
    fail "$name is installed already; purge it first"
  fi
done

# What an install outside the packages left would make dpkg ask about its
# conffile, and the purge check fail.
for path in /etc/draveltax /lib/systemd/system/daxd.service /usr/lib/systemd/system/daxd.service; do
  if [ -e "$path" ]; then fail "$path exists, though no package of ours is installed; remove it first"; fi
done

# Which of the packages' paths exist before: those (shared directories) may
# stay, every other one must be gone after the purge.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$'
done | sort -u | while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done >"$before"

dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 </dev/null || { cat "$work/dpkg.log"; fail "dpkg -i"; }
if grep -qi "warn" "$work/dpkg.log"; then cat "$work/dpkg.log"; fail "dpkg -i warns"; fi

# A consumer as the README shows it: find_package without any path ...
env -i PATH=/usr/bin:/bin HOME="$work" \
  cmake -S "$source_dir/examples/client" -B "$work/client" >"$work/client.log" 2>&1 ||
  { cat "$work/client.log"; fail "configuring examples/client against the package"; }
env -i PATH=/usr/bin:/bin HOME="$work" cmake --build "$work/client" >>"$work/client.log" 2>&1 ||
  { cat "$work/client.log"; fail "building examples/client"; }
"$work/client/func_client" | grep -q "version .*, bit 0 of 5 is 1, CloseDLL gives 177" ||
  fail "func_client"
"$work/client/func_client_c" | grep -q "CloseDLL gives 177" || fail "func_client_c"

# ... and plain pkg-config, by either name.
for pc in draveltax DraveltAX; do
  flags=$(env -i PATH=/usr/bin:/bin pkg-config --cflags --libs $pc) || fail "pkg-config $pc"
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin cc "$source_dir/examples/client/func_client.c" $flags -o "$work/pc_client" ||
    fail "building with pkg-config $pc"
  env -i PATH=/usr/bin:/bin "$work/pc_client" | grep -q "CloseDLL gives 177" || fail "pkg-config $pc client"
done

# The installed tools, pages and example scripts.
examples=/usr/share/doc/draveltax-tools/examples
daxcli_version=$(daxcli --version) || fail "daxcli --version"
[[ $daxcli_version == "daxcli "[0-9]*"library /usr/lib/"*"driver "* ]] || fail "daxcli --version: $daxcli_version"
for page in /usr/share/man/man1/daxcli.1.gz /usr/share/man/man1/daxemu.1.gz; do
  [ -s "$page" ] || fail "no manual page $page"
done
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" daxcli --record "$work/day.trace" \
  --emulator "$examples/sales-day" >"$work/sales-day.out" 2>&1) ||
  { cat "$work/sales-day.out"; fail "daxcli --emulator sales-day"; }
grep -q "Спасибо за покупку!" "$work/sales-day.out" || fail "the sales day printed no tape"

# The dissector from Wireshark's global plugin folder: plain tshark -r, no
# -X lua_script and no personal folder (HOME is empty), decodes the day.
if command -v tshark >/dev/null; then
  daxtrace2pcap "$work/day.trace" "$work/day.pcap" >/dev/null || fail "daxtrace2pcap"
  env -i PATH=/usr/bin:/bin HOME="$work" tshark -r "$work/day.pcap" -Y draveltax \
    -T fields -e draveltax.command >"$work/tshark.out" 2>"$work/tshark.err" ||
    { cat "$work/tshark.err"; fail "tshark -r"; }
  grep -q . "$work/tshark.out" || { cat "$work/tshark.err"; fail "plain tshark -r decodes no frame"; }
else
  echo "debian-packages: tshark is missing, the installed dissector is not checked"
fi

# The Python module, where it was built: it loads the installed library.
if [[ " ${names[*]} " == *" python3-draveltax "* ]]; then
  env -i PATH=/usr/bin:/bin /usr/bin/python3 -c \
    'import draveltax._library as l; l.load(); print(l.candidates()[0])' >"$work/python.out" 2>&1 ||
    { cat "$work/python.out"; fail "the installed Python module"; }
  grep -q "^/usr/lib/.*libDraveltAX.so.1$" "$work/python.out" ||
    fail "the Python module loads $(cat "$work/python.out")"
fi

has_daxd=no
[[ " ${names[*]} " == *" draveltax-daxd "* ]] && has_daxd=yes
conf=/etc/draveltax/daxd.conf
wants=/etc/systemd/system/multi-user.target.wants/daxd.service
if [ $has_daxd = yes ]; then
  # The service: its user, its configuration, its unit.
  id -nG draveltax | grep -qw dialout || fail "draveltax is not in dialout"
  dpkg-query -W -f='${Conffiles}\n' draveltax-daxd | grep -q "$conf" || fail "daxd.conf is not a conffile"
  [ -d /etc/draveltax/daxd.conf.d ] || fail "no /etc/draveltax/daxd.conf.d"
  [ -f /lib/systemd/system/daxd.service ] || [ -f /usr/lib/systemd/system/daxd.service ] ||
    fail "no daxd.service"
  [ ! -e $wants ] || fail "daxd.service is enabled by the installation"

  # The packaged configuration starts as installed, as its user. Only the
  # address (a free port) and the journal (the test's folder: systemd makes
  # the state directory) differ from the unit's command.
  mkdir -m 0777 "$work/state"
  exec 3< <(exec setpriv --reuid=draveltax --regid=draveltax --init-groups /usr/sbin/daxd \
    --config $conf --listen 127.0.0.1:0 --journal "$work/state/daxd.sqlite" 2>"$work/daxd.err")
  daxd_pid=$!
  read -r -t 60 started <&3 || { cat "$work/daxd.err"; fail "the packaged daxd did not start"; }
  port=${started##*:}
  registers=$(curl -sf "http://127.0.0.1:$port/v1/registers") || fail "daxd does not answer"
  kill "$daxd_pid"
  wait "$daxd_pid" || true
  exec 3<&-
  [[ $registers == *till1* ]] || fail "daxd lists $registers"
fi

# In a private mount namespace: systemd seems to run, and its commands are
# recorded by stubs. Without /run/systemd a fresh /run holds the mark.
mkdir -p "$work/stubs"
for stub in systemctl deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$stub" "$work/systemd.calls" >"$work/stubs/$stub"
  chmod +x "$work/stubs/$stub"
done
as_if_systemd() {
  # shellcheck disable=SC2016 # the inner shell expands them
  unshare -m --propagation private sh -c \
    'run=/run/systemd; [ -d $run ] || run=/run
     mount -t tmpfs tmpfs $run && mkdir -p /run/systemd/system && PATH="$0:$PATH" exec "$@"' \
    "$work/stubs" "$@"
}
calls() {
  grep -c -- "$1" "$work/systemd.calls" 2>/dev/null || true
}

if [ $has_daxd = yes ]; then
  # The administrator enables the service and changes its configuration.
  # The link systemctl enable makes, from the unit's [Install].
  unit=$(dpkg -L draveltax-daxd | grep '/systemd/system/daxd.service$')
  mkdir -p "$(dirname $wants)"
  ln -s "$unit" $wants
  sed -i 's/"body_limit": 65536/"body_limit": 32768/' $conf
  cp $conf "$work/daxd.conf.changed"
fi

as_if_systemd dpkg -i "${upgrade[@]}" >"$work/upgrade.log" 2>&1 </dev/null ||
  { cat "$work/upgrade.log"; fail "dpkg -i of the upgrade"; }
[ "$(dpkg-query -W -f='${Version}' libdraveltax1)" = "$version+1" ] || fail "the upgrade did not install"
if [ $has_daxd = yes ]; then
  [ "$(calls 'deb-systemd-invoke restart daxd.service')" = 1 ] ||
    { cat "$work/systemd.calls"; fail "the upgrade did not restart daxd"; }
  [ "$(calls 'deb-systemd-invoke stop')" = 0 ] || fail "the upgrade stopped daxd"
  cmp -s $conf "$work/daxd.conf.changed" || fail "the upgrade replaced the changed daxd.conf"
  [ -L $wants ] || fail "the upgrade disabled daxd.service"

  as_if_systemd dpkg --remove draveltax-daxd >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; fail "dpkg --remove draveltax-daxd"; }
  [ "$(calls 'deb-systemd-invoke stop daxd.service')" = 1 ] ||
    { cat "$work/systemd.calls"; fail "removing draveltax-daxd did not stop it"; }
fi

as_if_systemd dpkg --purge "${names[@]}" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "dpkg --purge"; }
left=()
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$'
done | sort -u >"$work/paths"
while read -r path; do
  if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$before"; then left+=("$path"); fi
done <"$work/paths"
for path in /etc/draveltax /var/lib/draveltax $wants /etc/systemd/system/daxd.service \
  /var/lib/systemd/deb-systemd-helper-enabled/daxd.service.dsh-also \
  /var/lib/systemd/deb-systemd-helper-masked/daxd.service; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
if getent passwd draveltax >/dev/null; then left+=("user draveltax"); fi
for name in "${names[@]}"; do
  if dpkg-query -W "$name" >/dev/null 2>&1; then left+=("package $name"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "debian-packages: ${#names[@]} packages built, checked, installed, used, upgraded and purged"
