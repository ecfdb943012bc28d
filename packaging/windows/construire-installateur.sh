#!/usr/bin/env bash
# Builds the Windows setup file from an already cross-built tree:
#   packaging/windows/construire-installateur.sh [build folder] [output folder]
# (defaults: build-windows, build-windows/installateur) and writes
# <output>/KORVEL-Lustrado-<version>-setup.exe with NSIS.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build-windows}")
sortie=$(realpath -m "${2:-build-windows/installateur}")
executable="$build/korvel-lustrado.exe"
icone="$build/generated/korvel-lustrado.ico"

echec() {
  echo "Installateur Windows : $*" >&2
  exit 1
}

[ -f "$executable" ] || echec "l'exécutable $executable est absent (lancez « make windows »)."
[ -f "$icone" ] || echec "l'icône $icone est absente."
command -v makensis >/dev/null || echec "makensis manque (paquet nsis)."
command -v dpkg-parsechangelog >/dev/null || echec "dpkg-parsechangelog manque (paquet dpkg-dev)."

# One version everywhere: the Debian changelog's, which the program and its
# resources must carry too.
version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
grep -q "kVersion = \"$version\"" host/app.h ||
  echec "la version du journal ($version) diffère de celle du programme (host/app.h)."
grep -q "^CMAKE_PROJECT_VERSION:STATIC=$version\$" "$build/CMakeCache.txt" ||
  echec "la version du journal ($version) diffère de celle du projet CMake."
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || echec "version « $version » : trois nombres attendus."

mkdir -p "$sortie"
fichier="$sortie/KORVEL-Lustrado-$version-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DEXE="$executable" -DICON="$icone" -DOUTFILE="$fichier" \
  packaging/windows/korvel-lustrado.nsi
echo "$fichier"
