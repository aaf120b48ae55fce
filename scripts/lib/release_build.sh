# The Release build with warnings as errors: the one CI tests and the package is made from.
# Usage: configure_release_build DIRECTORY
configure_release_build() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVRAF_WERROR=ON >/dev/null
}
