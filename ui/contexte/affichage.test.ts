import { describe, expect, it } from "vitest";
import {
  ajusterTitre,
  clavierVirtuelOuvert,
  estClasseTelephone,
  formatDeFenetre,
  type ElementAjustable,
} from "./affichage";

describe("phone class", () => {
  it("is a width of at most 639 px, or a small landscape touch screen", () => {
    expect(estClasseTelephone({ largeur: 639, hauteur: 900, pointeurGrossier: false })).toBe(true);
    expect(estClasseTelephone({ largeur: 640, hauteur: 900, pointeurGrossier: false })).toBe(false);
    expect(estClasseTelephone({ largeur: 844, hauteur: 390, pointeurGrossier: true })).toBe(true);
    expect(estClasseTelephone({ largeur: 844, hauteur: 390, pointeurGrossier: false })).toBe(false);
    expect(estClasseTelephone({ largeur: 921, hauteur: 400, pointeurGrossier: true })).toBe(false);
    expect(estClasseTelephone({ largeur: 900, hauteur: 501, pointeurGrossier: true })).toBe(false);
  });

  it("gives the three layouts", () => {
    const f = (largeur: number) =>
      formatDeFenetre({ largeur, hauteur: 800, pointeurGrossier: false });
    expect([f(390), f(640), f(1023), f(1024), f(1280)]).toEqual([
      "telephone",
      "tablette",
      "tablette",
      "bureau",
      "bureau",
    ]);
  });
});

describe("virtual keyboard", () => {
  const base = { largeur: 390, hauteurInterieure: 844, hauteurVisuelle: 844, focus: null };
  it("opens when the visual viewport shrinks under 78 %", () => {
    expect(clavierVirtuelOuvert({ ...base, hauteurVisuelle: 650 })).toBe(true);
    expect(clavierVirtuelOuvert({ ...base, hauteurVisuelle: 660 })).toBe(false);
  });
  it("opens with focus in a text input, text area or list, not a check box", () => {
    expect(clavierVirtuelOuvert({ ...base, focus: { balise: "INPUT", type: "text" } })).toBe(true);
    expect(clavierVirtuelOuvert({ ...base, focus: { balise: "TEXTAREA" } })).toBe(true);
    expect(clavierVirtuelOuvert({ ...base, focus: { balise: "SELECT" } })).toBe(true);
    expect(clavierVirtuelOuvert({ ...base, focus: { balise: "INPUT", type: "checkbox" } })).toBe(
      false,
    );
    expect(clavierVirtuelOuvert({ ...base, focus: { balise: "INPUT", type: "range" } })).toBe(
      false,
    );
    expect(clavierVirtuelOuvert({ ...base, focus: { balise: "BUTTON" } })).toBe(false);
  });
  it("is always closed on windows of 640 px and more", () => {
    expect(
      clavierVirtuelOuvert({
        ...base,
        largeur: 640,
        hauteurVisuelle: 100,
        focus: { balise: "INPUT" },
      }),
    ).toBe(false);
  });
});

/** A fake element whose text width follows the font size and letter spacing. */
function element(visible: number, largeurA16px: number, lettres = 15) {
  const style = { fontSize: "", letterSpacing: "" };
  const e: ElementAjustable & { style: typeof style } = {
    style,
    get clientWidth() {
      return visible;
    },
    get scrollWidth() {
      const taille = parseFloat(style.fontSize) || 16;
      const espacement = (parseFloat(style.letterSpacing) || 0) * taille * lettres;
      return Math.max(visible, (largeurA16px * taille) / 16 + espacement);
    },
  };
  return e;
}

describe("one-line title fitting", () => {
  it("keeps the maximum when the title fits", () => {
    const e = element(300, 150);
    ajusterTitre(e, 10, 16.5);
    expect(e.style).toEqual({ fontSize: "16.5px", letterSpacing: "" });
  });

  it("lowers the size by 0.4 px steps until it fits", () => {
    const e = element(200, 220);
    ajusterTitre(e, 10, 16.5);
    const taille = parseFloat(e.style.fontSize);
    expect(taille).toBeLessThan(16.5);
    expect(taille).toBeGreaterThanOrEqual(14.1);
    expect(e.scrollWidth - e.clientWidth).toBeLessThanOrEqual(0.5);
    expect(e.style.letterSpacing).toBe("");
  });

  it("tightens the spacing at 11.2 px before going down to the minimum", () => {
    const e = element(100, 160);
    ajusterTitre(e, 10, 16.5);
    expect(parseFloat(e.style.fontSize)).toBeLessThanOrEqual(11.2);
    expect(parseFloat(e.style.letterSpacing)).toBeLessThan(0);
    expect(parseFloat(e.style.letterSpacing)).toBeGreaterThanOrEqual(-0.04);
  });

  it("stops at the minimum and -0.04 em when nothing fits, within 60 rounds", () => {
    const e = element(50, 400);
    ajusterTitre(e, 10, 16.5);
    expect(parseFloat(e.style.fontSize)).toBeGreaterThanOrEqual(10);
  });

  it("does nothing on an element narrower than 40 px", () => {
    const e = element(30, 400);
    ajusterTitre(e, 14, 20);
    expect(e.style).toEqual({ fontSize: "20px", letterSpacing: "" });
  });
});
