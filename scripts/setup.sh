#!/usr/bin/env bash
# Installs the build and test dependencies a fresh machine lacks.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/bin/pkg-config ] || need+=(pkg-config)
# Manual pages, the libedit prompt, and the Debian packages and their checks.
command -v scdoc >/dev/null || need+=(scdoc)
[ -f /usr/include/editline/readline.h ] || need+=(libedit-dev)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v lintian >/dev/null || need+=(lintian)
command -v hardening-check >/dev/null || need+=(devscripts)
# The package test asks the installed daxd over HTTP.
command -v curl >/dev/null || need+=(curl)
# daxd: its HTTP server (Beast on Asio), JSON and journal; the tests' and tools' HTTP clients.
[ -f /usr/include/boost/beast.hpp ] || need+=(libboost-dev)
[ -f /usr/include/httplib.h ] || need+=(libcpp-httplib-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
# daxd: systemd's notify protocol; its metrics checked by promtool and scraped by a Prometheus.
[ -f /usr/include/systemd/sd-daemon.h ] || need+=(libsystemd-dev)
command -v prometheus >/dev/null || need+=(prometheus)
# daxd's TLS beyond loopback, and its test's certificates and clients.
[ -f /usr/include/openssl/ssl.h ] || need+=(libssl-dev)
command -v openssl >/dev/null || need+=(openssl)
command -v curl >/dev/null || need+=(curl)
# The dissector's test decodes a capture with tshark.
command -v tshark >/dev/null || need+=(tshark)
# The Python package's tests run on Debian's interpreter with Debian's pytest.
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
# Its wheel, built offline, installed into a fresh venv and checked by mypy.
/usr/bin/python3 -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
/usr/bin/python3 -c 'import wheel' 2>/dev/null || need+=(python3-wheel)
/usr/bin/python3 -c 'import pip' 2>/dev/null || need+=(python3-pip)
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null || need+=(python3-venv)
/usr/bin/python3 -c 'import mypy' 2>/dev/null || need+=(python3-mypy)
# daxd's OpenAPI examples checked against their schemas.
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null || need+=(python3-jsonschema)
# libFuzzer for scripts/fuzz.sh: clang and its runtime (only recommended by clang).
command -v clang++ >/dev/null || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  # wireshark-common asks whether users other than root may capture: no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
