# Installs the Debian packages that are missing (as root), or says which to install.
# Usage: ensure_packages PACKAGE...
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev
                fonts-dejavu-core librsvg2-bin libmodbus-dev libssl-dev libyaml-cpp-dev
                libcurl4-openssl-dev libmosquitto-dev libsnmp-dev)
PACKAGE_PACKAGES=(dpkg-dev file)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev snmpd snmp
               curl iproute2 clang libclang-rt-14-dev snmptrapd python3-pysnmp4
               lintian desktop-file-utils appstream libcap2-bin
               prometheus python3-prometheus-client influxdb influxdb-client mosquitto
               mosquitto-clients)
