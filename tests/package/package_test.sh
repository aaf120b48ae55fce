#!/usr/bin/env bash
# Checks the Debian package: lintian finds no error; it holds the program and its desktop
# files, all named by one application ID and accepted by their validators; the unpacked
# program prints the build's version; its post-install step copes without setcap. As root it
# also installs the package for real, checks that an unprivileged user's trap receiver
# listens on UDP 162 inside a private network namespace, and removes the package again.
# Usage: tests/package/package_test.sh PACKAGE.deb BUILD_DIR
set -euo pipefail
deb=$1
build=$2

work=$(mktemp -d)
user_home=""
installed_here=no
cleanup() {
  [ "$installed_here" = yes ] && dpkg --purge kovraf >/dev/null 2>&1
  rm -rf "$work"
  [ -n "$user_home" ] && rm -rf "$user_home"
  return 0
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }
# installed, config-files, not-installed, ... or nothing when dpkg does not know the package
package_state() { dpkg-query -W -f='${db:Status-Status}' kovraf 2>/dev/null || true; }

mkdir -m 700 "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
version=$(dpkg-deb -f "$deb" Version)

# ---- lintian: errors fail; warnings and notes are shown ---------------------------------
if ! report=$(lintian --fail-on error "$deb" 2>&1); then
  fail "lintian reports errors:"$'\n'"$report"
fi
grep -v '^running with root privileges' <<<"$report" || true
pass "lintian reports no error"

# ---- the files, under one application ID -------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
desktop_files=("$root"/usr/share/applications/*.desktop)
[ ${#desktop_files[@]} -eq 1 ] && [ -f "${desktop_files[0]}" ] ||
  fail "expected one desktop entry, found: ${desktop_files[*]}"
id=$(basename "${desktop_files[0]}" .desktop)
[[ $id =~ ^[a-z]+(\.[A-Za-z0-9_-]+){2,}$ ]] || fail "application ID '$id' is not reverse-DNS"
expected=(
  usr/bin/kovraf
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/man/man1/kovraf.1.gz
  usr/share/doc/kovraf/copyright
  usr/bin/kovraf-collect
  usr/share/man/man1/kovraf-collect.1.gz
  usr/lib/systemd/system/kovraf-collect@.service
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for module in SNMPv2-SMI SNMPv2-TC SNMPv2-CONF RFC1155-SMI RFC-1212 RFC-1215 HCNUM-TC \
  INET-ADDRESS-MIB SNMP-FRAMEWORK-MIB SNMP-VIEW-BASED-ACM-MIB KOVRAF-SIM-MIB; do
  expected+=("usr/share/kovraf/mibs/$module.txt")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
for size in 16 48 256; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}x$size icon is not that size"
done
desktop=${desktop_files[0]}
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
grep -qx "Exec=kovraf" "$desktop" || fail "the desktop entry does not start kovraf"
grep -q "<id>$id</id>" "$metainfo" || fail "the AppStream ID is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream data does not name the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the AppStream data does not name release $version"
grep -q '<screenshot type="default">' "$metainfo" || fail "the AppStream data has no screenshot"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
appstreamcli validate --no-net "$metainfo" >/dev/null ||
  fail "appstreamcli refuses the AppStream data: $(appstreamcli validate --no-net "$metainfo")"
zcat "$root/usr/share/man/man1/kovraf.1.gz" | grep -q '^\.TH KOVRAF 1 ' ||
  fail "the manual page has no title line"
pass "the package holds the program and its desktop files, all named $id, and they validate"

# ---- the unpacked program prints the version of the build (the About box's) --------------
shown=$("$root/usr/bin/kovraf" --version) || fail "the unpacked program's --version failed"
built=$("$build/kovraf" --version)
[ "$shown" = "$built" ] || fail "unpacked --version says '$shown', the build says '$built'"
[[ $shown == *" $version" ]] || fail "--version says '$shown', the package is $version"
pass "the unpacked program prints '$shown'"

# ---- the collector: no Qt, its version, a service that runs a list of /etc/kovraf ---------
if ldd "$root/usr/bin/kovraf-collect" | grep -i qt; then
  fail "kovraf-collect links Qt"
fi
collector=$("$root/usr/bin/kovraf-collect" --version) || fail "kovraf-collect --version failed"
[ "$collector" = "kovraf-collect $version" ] || fail "kovraf-collect --version says '$collector'"
unit=$root/usr/lib/systemd/system/kovraf-collect@.service
grep -qx 'ExecStart=/usr/bin/kovraf-collect /etc/kovraf/%i.yaml' "$unit" ||
  fail "the service does not run a list of /etc/kovraf"
grep -qx 'CapabilityBoundingSet=CAP_NET_BIND_SERVICE' "$unit" ||
  fail "the service may have more than the capability to bind low ports"
grep -qx 'StateDirectory=kovraf/%i' "$unit" || fail "the service has no state directory"
zcat "$root/usr/share/man/man1/kovraf-collect.1.gz" | grep -q '^\.TH KOVRAF-COLLECT 1 ' ||
  fail "the collector's manual page has no title line"
pass "kovraf-collect links no Qt, prints '$collector' and comes with its service and manual page"

# ---- the post-install step without setcap: installs, says what to do ---------------------
if ! said=$(PATH=/nonexistent /bin/sh "$work/control/postinst" configure 2>&1); then
  fail "postinst fails without setcap: $said"
fi
grep -q 'setcap cap_net_bind_service=+ep /usr/bin/kovraf' <<<"$said" ||
  fail "postinst without setcap does not say what to run: $said"
pass "without setcap the post-install step succeeds and says what to run"

# ---- a real install: an unprivileged user receives traps on UDP 162 ----------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package needs root"
  exit 0
fi
if [ -n "$(package_state)" ] && [ "$(package_state)" != not-installed ]; then
  echo "skipped: a kovraf package is already installed here; it is left alone"
  exit 0
fi
installed_here=yes
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
getcap /usr/bin/kovraf | grep -q 'cap_net_bind_service=ep' ||
  fail "the installed program lacks cap_net_bind_service: $(getcap /usr/bin/kovraf)"

user_home=$(mktemp -d)
chown nobody:nogroup "$user_home"
# In a network namespace of its own, as nobody with no inherited capability: only the
# program file's capability can let it bind a port below the unprivileged start.
if ! listening=$(unshare --net bash -c '
  set -euo pipefail
  ip link set lo up
  start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)
  [ "$start" -gt 162 ] || { echo "ports from $start are open to anyone here"; exit 1; }
  setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    env -i HOME="$1" XDG_RUNTIME_DIR="$1" QT_QPA_PLATFORM=offscreen /usr/bin/kovraf \
    >"$1/output" 2>&1 &
  program=$!
  socket=""
  for _ in $(seq 100); do  # at most about 10 s
    socket=$(ss -Hlunp "sport = :162")
    [ -n "$socket" ] && break
    sleep 0.1
  done
  kill "$program"
  wait "$program" || true
  grep -q "pid=$program," <<<"$socket" || { echo "nothing of kovraf on UDP 162: $socket"; exit 1; }
  echo "$socket"
' _ "$user_home" 2>&1); then
  fail "the trap receiver does not listen on UDP 162: $listening"$'\n'"$(cat "$user_home/output")"
fi
pass "as nobody the installed program's trap receiver listens on UDP 162"

# ---- removal leaves nothing behind -------------------------------------------------------
mapfile -t owned < <(dpkg-query -L kovraf)
dpkg --purge kovraf >/dev/null || fail "dpkg --purge failed"
installed_here=no
[ -z "$(package_state)" ] || [ "$(package_state)" = not-installed ] ||
  fail "the package is still $(package_state) after purging it"
left=()
for path in "${owned[@]}" /var/lib/dpkg/info/kovraf.*; do
  if [ -d "$path" ]; then
    # an empty directory that no other package owns was ours alone
    if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
      left+=("$path")
    fi
  elif [ -e "$path" ]; then
    left+=("$path")
  fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
pass "removing the package leaves nothing behind"
