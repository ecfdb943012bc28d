import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { IMAGES_EDITEUR, numeroAffiche, WHATSAPP_EDITEUR } from "./editeur";

const PUBLIC = fileURLToPath(new URL("../../assets/public/", import.meta.url));

/** Width and height read from a PNG file's header. */
function taillePng(chemin: string) {
  const octets = readFileSync(chemin);
  expect(octets.subarray(1, 4).toString("latin1")).toBe("PNG");
  return { largeur: octets.readUInt32BE(16), hauteur: octets.readUInt32BE(20) };
}

describe("publisher marks", () => {
  it.each(Object.entries(IMAGES_EDITEUR))("%s is a PNG of the declared size", (_nom, image) => {
    expect(taillePng(PUBLIC + image.fichier)).toEqual({
      largeur: image.largeur,
      hauteur: image.hauteur,
    });
  });

  it("has the three sizes asked for", () => {
    expect(IMAGES_EDITEUR.logo).toMatchObject({ largeur: 292, hauteur: 147 });
    expect(IMAGES_EDITEUR.signature).toMatchObject({ largeur: 460, hauteur: 356 });
    expect(IMAGES_EDITEUR.cachet).toMatchObject({ largeur: 440, hauteur: 442 });
  });

  it.each([
    ["242065124837", "+242 06 512 48 37"],
    ["+242 06 512 48 37", "+242 06 512 48 37"],
    ["24381234567", "+243 81 23 45 67"],
    ["24", "+24"],
    ["  - ", ""],
  ])("shows %j as %j", (brut, affiche) => {
    expect(numeroAffiche(brut)).toBe(affiche);
  });

  it("keeps its own contact in display form", () => {
    expect(numeroAffiche(WHATSAPP_EDITEUR)).toBe(WHATSAPP_EDITEUR);
  });
});
