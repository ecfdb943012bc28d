import { describe, expect, it } from "vitest";
import {
  nombrePages,
  nomPartageParDefaut,
  pageBornee,
  paginer,
  tailleCadre,
  tailleFeuille,
  texteStatut,
  texteZoom,
  zoomAjuste,
  zoomApresAjustement,
  zoomDoubleTouche,
  zoomPas,
} from "./visionneuse";

const lignes = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

describe("viewer pages", () => {
  it("cuts 16 rows per page in portrait and 10 in landscape", () => {
    expect(paginer(lignes(16), "portrait")).toHaveLength(1);
    const dixSept = paginer(lignes(17), "portrait");
    expect(dixSept.map((p) => p.length)).toEqual([16, 1]);
    expect(dixSept[1]).toEqual([17]);
    expect(paginer(lignes(25), "landscape").map((p) => p.length)).toEqual([10, 10, 5]);
    expect(nombrePages(17, "portrait")).toBe(2);
    expect(nombrePages(30, "landscape")).toBe(3);
  });

  it("always has at least one page", () => {
    expect(paginer([], "portrait")).toEqual([[]]);
    expect(nombrePages(0, "landscape")).toBe(1);
  });

  it("keeps the page number within bounds", () => {
    expect(pageBornee(0, 3)).toBe(1);
    expect(pageBornee(4, 3)).toBe(3);
    expect(pageBornee(2, 3)).toBe(2);
    expect(pageBornee(Number.NaN, 3)).toBe(1);
  });
});

describe("viewer zoom", () => {
  const portrait = tailleFeuille("portrait");
  const paysage = tailleFeuille("landscape");

  it("sheets are A4 at 96 px per inch", () => {
    expect(portrait).toEqual({ largeur: 794, hauteur: 1123 });
    expect(paysage).toEqual({ largeur: 1123, hauteur: 794 });
  });

  it("width mode fits the width, never above 100 %", () => {
    expect(zoomAjuste("width", { largeur: 2000, hauteur: 500 }, portrait)).toBe(1);
    expect(zoomAjuste("width", { largeur: 660, hauteur: 800 }, portrait)).toBe(0.806);
    // a phone's stage (narrower than 640 px) fits the sheet edge to edge
    expect(zoomAjuste("width", { largeur: 420, hauteur: 800 }, portrait)).toBe(0.5277);
    expect(zoomAjuste("width", { largeur: 390, hauteur: 700 }, portrait)).toBe(0.4899);
    // the available width is at least 240
    expect(zoomAjuste("width", { largeur: 100, hauteur: 100 }, portrait)).toBe(0.3023);
    expect(zoomAjuste("width", { largeur: 100, hauteur: 100 }, paysage)).toBe(0.2137);
  });

  it("page mode fits the whole sheet, taller content included", () => {
    expect(zoomAjuste("page", { largeur: 1200, hauteur: 600 }, portrait)).toBe(0.5165);
    expect(zoomAjuste("page", { largeur: 1200, hauteur: 600 }, portrait, 2000)).toBe(0.29);
    expect(zoomAjuste("page", { largeur: 30, hauteur: 30 }, paysage, 5000)).toBe(0.2);
  });

  it.each([
    ["a page fitted to the width", "width", 0.4912, { mode: "manual", zoom: 1 }],
    ["a page fitted whole", "page", 0.3, { mode: "manual", zoom: 1 }],
    ["a page zoomed below full size", "manual", 0.6, { mode: "manual", zoom: 1 }],
    ["a page at full size", "manual", 1, { mode: "width", zoom: 1 }],
    ["a page zoomed past full size", "manual", 1.5, { mode: "width", zoom: 1.5 }],
  ] as const)("a double tap on %s", (_cas, mode, zoom, attendu) => {
    expect(zoomDoubleTouche(mode, zoom)).toEqual(attendu);
  });

  it("a fitted zoom replaces the current one only beyond 0.004", () => {
    expect(zoomApresAjustement(0.5, 0.503)).toBe(0.5);
    expect(zoomApresAjustement(0.5, 0.5041)).toBe(0.5041);
  });

  it("steps of 0.12, stopping at 20 % and 200 %", () => {
    expect(zoomPas(1, 1)).toBe(1.12);
    expect(zoomPas(0.5038, -1)).toBe(0.384);
    let z = 1;
    for (let i = 0; i < 20; i++) z = zoomPas(z, -1);
    expect(z).toBe(0.2);
    expect(texteZoom(z)).toBe("20 %");
    for (let i = 0; i < 30; i++) z = zoomPas(z, 1);
    expect(z).toBe(2);
    expect(texteZoom(z)).toBe("200 %");
    expect(texteZoom(0.5038)).toBe("50 %");
  });

  it("the frame takes the scaled size, rounded up", () => {
    expect(tailleCadre(portrait, 0.5)).toEqual({ largeur: 397, hauteur: 562 });
  });
});

describe("viewer status line", () => {
  it("shows the running action, else the share result, else the owner's message", () => {
    expect(texteStatut("impression", "Portrait", "x", "y")).toBe(
      "Ouverture de la boîte d'impression A4 Portrait…",
    );
    expect(texteStatut("enregistrement", "Paysage", null, "y")).toBe(
      "Enregistrement du PDF A4 Paysage…",
    );
    expect(texteStatut("partage", "Paysage", null, "y")).toBe("Préparation du partage PDF…");
    expect(texteStatut(null, "Paysage", "Fichier prêt à partager : a.pdf", "y")).toBe(
      "Fichier prêt à partager : a.pdf",
    );
    expect(texteStatut(null, "Paysage", null, "Message")).toBe("Message");
    expect(texteStatut(null, "Paysage", null, undefined)).toBe("");
    expect(nomPartageParDefaut("landscape")).toBe("document-korvel-landscape.pdf");
  });
});
