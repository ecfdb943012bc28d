#!/usr/bin/env bash
# Starts the application: the desktop window when a display is there,
# otherwise browser mode on 127.0.0.1 (open the printed address).
set -u
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "KORVEL Lustrado : ouverture de la fenêtre de l'application."
  exec ./build/korvel-lustrado "$@"
fi
echo "KORVEL Lustrado : pas d'affichage graphique, démarrage en mode navigateur."
exec ./build/korvel-lustrado --navigateur "$@"
