#!/usr/bin/env bash
# Installs what the browser tests need and a fresh machine lacks: Debian's
# Chromium, its WebDriver, and Selenium and pytest for /usr/bin/python3.
# They are large, so only the browser tests' stage calls this.
set -euo pipefail
need=()
command -v chromium >/dev/null || need+=(chromium)
command -v chromedriver >/dev/null || [ -x /usr/lib/chromium/chromedriver ] || need+=(chromium-driver)
/usr/bin/python3 -c "import selenium" 2>/dev/null || need+=(python3-selenium)
/usr/bin/python3 -c "import pytest" 2>/dev/null || need+=(python3-pytest)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
