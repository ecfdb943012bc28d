#!/usr/bin/env bash
# Builds the Debian package from an already built tree:
#   packaging/construire-paquet.sh [build folder] [output folder]
# (defaults: build, build/paquet). Stages `cmake --install` under /usr, adds
# the Debian documents, computes the dependencies from the libraries the
# executable links (dpkg-shlibdeps) and writes
# <output>/korvel-lustrado_<version>_<architecture>.deb with dpkg-deb.
# No maintainer script: installing, upgrading and removing only add or remove
# the package's own files, never the user's data.
set -euo pipefail
cd "$(dirname "$0")/.."
racine_projet=$PWD
build=$(realpath -m "${1:-build}")
sortie=$(realpath -m "${2:-build/paquet}")
executable="$build/korvel-lustrado"

echec() {
  echo "Paquet : $*" >&2
  exit 1
}

[ -x "$executable" ] || echec "l'exécutable $executable est absent (lancez d'abord « make host »)."
for outil in dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-parsechangelog cmake gzip md5sum; do
  command -v "$outil" >/dev/null || echec "l'outil $outil manque (paquets dpkg-dev et cmake)."
done

# One version everywhere: the Debian changelog's, which the executable must report.
version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
version_programme=$("$executable" --version | awk '{print $NF}')
[ "$version" = "$version_programme" ] ||
  echec "la version du journal ($version) diffère de celle de l'exécutable ($version_programme)."
grep -q "<release version=\"$version\"" packaging/com.korvel.lustrado.metainfo.xml ||
  echec "la version $version manque dans les données AppStream."
architecture=$(dpkg --print-architecture)

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
arbre="$travail/korvel-lustrado"
umask 022

# The package's files, as cmake installs them; the executable stripped.
DESTDIR="$arbre" cmake --install "$build" --prefix /usr --strip >/dev/null
strip --remove-section=.comment --remove-section=.note "$arbre/usr/bin/korvel-lustrado"
gzip -9n "$arbre/usr/share/man/man1/korvel-lustrado.1"
doc="$arbre/usr/share/doc/korvel-lustrado"
install -d "$doc"
install -m 0644 packaging/copyright "$doc/copyright"
gzip -9n -c packaging/changelog >"$doc/changelog.gz"
find "$arbre" -type d -exec chmod 0755 {} +
find "$arbre" -type f -exec chmod 0644 {} +
chmod 0755 "$arbre/usr/bin/korvel-lustrado"

# Control data: dependencies from the linked libraries, the installed size
# and the checksums.
install -d "$travail/debian" "$arbre/DEBIAN"
cp packaging/control "$travail/debian/control"
cp packaging/changelog "$travail/debian/changelog"
(
  cd "$travail"
  dpkg-shlibdeps -Tdebian/substvars "$arbre/usr/bin/korvel-lustrado"
  dpkg-gencontrol -pkorvel-lustrado -ldebian/changelog -Tdebian/substvars -P"$arbre"
)
(cd "$arbre" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$arbre/DEBIAN/md5sums"
chmod 0644 "$arbre/DEBIAN/control" "$arbre/DEBIAN/md5sums"

mkdir -p "$sortie"
paquet="$sortie/korvel-lustrado_${version}_${architecture}.deb"
rm -f "$sortie"/korvel-lustrado_*.deb
# Same bytes for the same inputs: every date is the changelog's.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
find "$arbre" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$arbre" "$paquet" >/dev/null
echo "Paquet construit : ${paquet#"$racine_projet"/}"
