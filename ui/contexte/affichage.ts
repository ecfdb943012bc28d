// Layout rules that depend on the window: the phone class, the three layouts,
// the virtual keyboard and the one-line title fitting.

export interface Fenetre {
  largeur: number;
  hauteur: number;
  pointeurGrossier: boolean;
}

/** Width ≤ 639, or a coarse pointer on a window at most 500 high and 920 wide. */
export function estClasseTelephone({ largeur, hauteur, pointeurGrossier }: Fenetre): boolean {
  return largeur <= 639 || (pointeurGrossier && hauteur <= 500 && largeur <= 920);
}

export type Format = "telephone" | "tablette" | "bureau";

export function formatDeFenetre(f: Fenetre): Format {
  if (estClasseTelephone(f)) return "telephone";
  return f.largeur >= 1024 ? "bureau" : "tablette";
}

/** A landscape phone: the bars are lower. */
export const estTelephonePaysage = (f: Fenetre) =>
  f.pointeurGrossier && f.hauteur <= 500 && f.largeur <= 920;

export interface EtatClavier {
  largeur: number;
  hauteurInterieure: number;
  hauteurVisuelle: number | null;
  /** Tag name and type of the focused element, when one has the focus. */
  focus: { balise: string; type?: string } | null;
}

const TYPES_SANS_CLAVIER = new Set(["checkbox", "radio", "range", "file", "button", "submit"]);

/** Only windows narrower than 640 px have a virtual keyboard worth hiding bars for. */
export function clavierVirtuelOuvert(e: EtatClavier): boolean {
  if (e.largeur >= 640) return false;
  if (e.hauteurVisuelle !== null && e.hauteurVisuelle < 0.78 * e.hauteurInterieure) return true;
  if (!e.focus) return false;
  const balise = e.focus.balise.toLowerCase();
  if (balise === "textarea" || balise === "select") return true;
  if (balise !== "input") return false;
  return !TYPES_SANS_CLAVIER.has((e.focus.type ?? "text").toLowerCase());
}

/** What the fitting needs of an element. */
export interface ElementAjustable {
  readonly clientWidth: number;
  readonly scrollWidth: number;
  style: { fontSize: string; letterSpacing: string };
}

const arrondi = (x: number, pas: number) => Math.round(x / pas) * pas;

/**
 * Fits a title on one line: the size goes down to the larger of the minimum
 * and 11.2 px, then the letter spacing tightens to -0.04 em, then the size goes
 * down to the minimum.
 */
export function ajusterTitre(element: ElementAjustable, minimum: number, maximum: number): void {
  let taille = maximum;
  let espacement = 0;
  element.style.fontSize = `${taille}px`;
  element.style.letterSpacing = "";
  const visible = element.clientWidth;
  if (visible === 0 || visible < 40) return;
  const plancher = Math.max(minimum, 11.2);
  for (let i = 0; i < 60 && element.scrollWidth - element.clientWidth > 0.5; i++) {
    if (taille > plancher) {
      taille = Math.max(plancher, arrondi(taille - 0.4, 0.01));
      element.style.fontSize = `${Number(taille.toFixed(2))}px`;
    } else if (espacement > -0.04) {
      espacement = Math.max(-0.04, arrondi(espacement - 0.005, 0.001));
      element.style.letterSpacing = `${Number(espacement.toFixed(3))}em`;
    } else if (taille > minimum) {
      taille = Math.max(minimum, taille - 0.3);
      element.style.fontSize = `${Number(taille.toFixed(2))}px`;
    } else {
      break;
    }
  }
}

/** Removes the fitted size and spacing: the title takes its normal style again. */
export function retirerAjustement(element: ElementAjustable): void {
  element.style.fontSize = "";
  element.style.letterSpacing = "";
}
