#!/usr/bin/env python3
"""Draws the publisher's round stamp as SVG (its letters are placed one by one
around the rings) and turns the three publisher images into the PNG files the
application ships: logo 292 x 147, signature 460 x 356, stamp 440 x 442.
Needs rsvg-convert (Debian package librsvg2-bin) and the Roboto fonts."""
import math
import pathlib
import shutil
import subprocess
import sys

DOSSIER = pathlib.Path(__file__).resolve().parent.parent / "assets/public/medias/editeur"
CX, CY = 220, 221
ENCRE = "#2B3A9E"


def lettres_en_arc(texte, rayon, debut, fin, taille, dessous=False):
    """Letters centred on a circle from angle debut to fin (degrees, 0 at the top,
    clockwise). Letters below the centre are turned to stand upright."""
    morceaux = []
    for i, lettre in enumerate(texte):
        if lettre == " ":
            continue
        angle = debut + (fin - debut) * (i + 0.5) / len(texte)
        a = math.radians(angle)
        x = CX + rayon * math.sin(a)
        y = CY - rayon * math.cos(a)
        rotation = angle - 180 if dessous else angle
        morceaux.append(
            f'<text x="{x:.1f}" y="{y:.1f}" transform="rotate({rotation:.1f} {x:.1f} {y:.1f})" '
            f'font-family="Roboto" font-weight="700" font-size="{taille}" fill="{ENCRE}" '
            f'text-anchor="middle" dominant-baseline="central">{lettre}</text>'
        )
    return "\n    ".join(morceaux)


def cachet():
    haut = lettres_en_arc("KORVEL · ÉDITEUR DE LOGICIELS", 168, -118, 118, 30)
    bas = lettres_en_arc("BRAZZAVILLE", 168, 232, 128, 30, dessous=True)
    # a small diamond in each gap between the two texts
    separateurs = ""
    for angle in (-123, 123):
        a = math.radians(angle)
        x, y = CX + 168 * math.sin(a), CY - 168 * math.cos(a)
        separateurs += f'<path d="M{x:.1f} {y - 7:.1f} l7 7 l-7 7 l-7 -7 z" fill="{ENCRE}"/>'
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="440" height="442" viewBox="0 0 440 442">
  <!-- KORVEL round stamp: two rings, the name around, the star and the word in the middle -->
  <g opacity="0.9">
    <circle cx="{CX}" cy="{CY}" r="208" fill="none" stroke="{ENCRE}" stroke-width="9"/>
    <circle cx="{CX}" cy="{CY}" r="196" fill="none" stroke="{ENCRE}" stroke-width="3"/>
    <circle cx="{CX}" cy="{CY}" r="138" fill="none" stroke="{ENCRE}" stroke-width="4"/>
    <circle cx="{CX}" cy="{CY}" r="130" fill="none" stroke="{ENCRE}" stroke-width="1.5"/>
    {haut}
    {bas}
    {separateurs}
    <path d="M{CX} {CY - 108} l9 26 l27 0 l-22 16 l8 26 l-22 -16 l-22 16 l8 -26 l-22 -16 l27 0 z" fill="{ENCRE}"/>
    <text x="{CX}" y="{CY + 28}" font-family="Roboto" font-weight="900" font-size="54" fill="{ENCRE}"
          text-anchor="middle" letter-spacing="3">KORVEL</text>
    <rect x="{CX - 92}" y="{CY + 42}" width="184" height="4" fill="{ENCRE}"/>
    <text x="{CX}" y="{CY + 76}" font-family="Roboto" font-weight="700" font-size="20" fill="{ENCRE}"
          text-anchor="middle" letter-spacing="2">DIRECTION</text>
    <text x="{CX}" y="{CY + 100}" font-family="Roboto" font-weight="700" font-size="15" fill="{ENCRE}"
          text-anchor="middle" letter-spacing="1.5">GÉNÉRALE</text>
  </g>
</svg>
'''


def main():
    if not shutil.which("rsvg-convert"):
        sys.exit("rsvg-convert est introuvable : installez le paquet librsvg2-bin.")
    (DOSSIER / "cachet-korvel.svg").write_text(cachet(), encoding="utf-8")
    for nom in ("logo-korvel", "signature-korvel", "cachet-korvel"):
        subprocess.run(
            ["rsvg-convert", str(DOSSIER / f"{nom}.svg"), "-o", str(DOSSIER / f"{nom}.png")],
            check=True,
        )


if __name__ == "__main__":
    main()
