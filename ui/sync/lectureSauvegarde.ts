// Reading and writing the large texts of a backup in slices, with a turn for
// the page between them, so neither an export nor a restore holds the screen.
//
// A backup file is a JSON object whose byte members are long arrays of
// numbers (a 13 MB backup is a 110 MB file). `lireFichierSauvegarde` reads
// that shape straight into byte arrays, a slice at a time; any other shape
// (nested values, numbers written otherwise than as plain digits) is left to
// JSON.parse, so what it accepts and refuses never differs from JSON.

/** Bytes of the file read between two turns of the page. */
const TRANCHE_LECTURE = 500_000;
/** Records written as JSON between two turns of the page. */
const TRANCHE_FICHES = 500;

export type Pause = () => Promise<void>;

/** Between the long steps the page gets a turn, so the working state stays drawn. */
export const laisserRespirer: Pause = () => new Promise<void>((ok) => setTimeout(ok, 0));

/** Inside the worker nothing waits for a turn. */
export const sansPause: Pause = () => Promise.resolve();

/** The text leaves the fast path; JSON.parse decides. */
class FormeInattendue extends Error {}

const ZERO = 0x30;
const NEUF = 0x39;
const VIRGULE = 0x2c;
const CROCHET_OUVRANT = 0x5b;
const CROCHET_FERMANT = 0x5d;
const ACCOLADE_OUVRANTE = 0x7b;
const ACCOLADE_FERMANTE = 0x7d;
const GUILLEMET = 0x22;
const BARRE_INVERSE = 0x5c;
const DEUX_POINTS = 0x3a;
const estEspace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/**
 * The members of a backup file: byte arrays as `Uint8Array` (or a list of
 * numbers when one is above 255), anything else as JSON.parse gives it.
 * Throws as JSON.parse does on a text that is not JSON. A file (`Blob`) is
 * read a slice of bytes at a time: its whole text never exists as one string.
 */
export async function lireFichierSauvegarde(
  source: string | Blob,
  pause: Pause = laisserRespirer,
): Promise<unknown> {
  const fichier = typeof source === "string" ? new Blob([source]) : source;
  try {
    return await lireForme(fichier, pause);
  } catch (e) {
    if (!(e instanceof FormeInattendue)) throw e;
    await pause();
    return JSON.parse(await fichier.text()) as unknown;
  }
}

async function lireForme(fichier: Blob, pause: Pause): Promise<Record<string, unknown>> {
  /** The slice being read, `i` its next byte; `lu` bytes of the file taken so far. */
  let tampon = new Uint8Array(0);
  let i = 0;
  let lu = 0;
  /** Takes the next slice once the current one is read; false at the end of the file. */
  const charger = async (): Promise<boolean> => {
    if (lu >= fichier.size) return false;
    if (lu > 0) await pause();
    const fin = Math.min(fichier.size, lu + TRANCHE_LECTURE);
    tampon = new Uint8Array(await fichier.slice(lu, fin).arrayBuffer());
    lu = fin;
    i = 0;
    return true;
  };
  /** The next byte without taking it, -1 at the end. */
  const regarder = async (): Promise<number> => {
    while (i >= tampon.length) if (!(await charger())) return -1;
    return tampon[i]!;
  };
  const espaces = async () => {
    for (;;) {
      const c = await regarder();
      if (c < 0 || !estEspace(c)) return c;
      i++;
    }
  };
  const attendre = async (c: number) => {
    if ((await espaces()) !== c) throw new FormeInattendue();
    i++;
  };
  /** A string, a number, true, false or null, read by JSON.parse itself. */
  const scalaire = async (): Promise<unknown> => {
    const octets: number[] = [];
    let c = await regarder();
    if (c === GUILLEMET) {
      octets.push(c);
      i++;
      for (;;) {
        c = await regarder();
        if (c < 0) throw new FormeInattendue();
        octets.push(c);
        i++;
        if (c === GUILLEMET) break;
        if (c === BARRE_INVERSE) {
          c = await regarder();
          if (c < 0) throw new FormeInattendue();
          octets.push(c);
          i++;
        }
      }
    } else {
      while (c >= 0 && !estEspace(c) && c !== VIRGULE && c !== ACCOLADE_FERMANTE) {
        octets.push(c);
        i++;
        c = await regarder();
      }
    }
    try {
      const texte = new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(octets));
      return JSON.parse(texte) as unknown;
    } catch {
      throw new FormeInattendue();
    }
  };
  /** An array of plain unsigned integers, read straight from the bytes. */
  const nombres = async (): Promise<Uint8Array | number[]> => {
    i++; // "["
    let octets = new Uint8Array(65_536);
    let compte = 0;
    let grands: number[] | null = null;
    const garder = (valeur: number) => {
      if (grands === null && valeur > 255) grands = Array.from(octets.subarray(0, compte));
      if (grands !== null) grands.push(valeur);
      else {
        if (compte === octets.length) {
          const plus = new Uint8Array(octets.length * 2);
          plus.set(octets);
          octets = plus;
        }
        octets[compte] = valeur;
      }
      compte++;
    };
    // 0: before the first element, 1: after a comma, 2: in a number, 3: after a number.
    let etat = 0;
    let valeur = 0;
    let chiffres = 0;
    for (;;) {
      if (i >= tampon.length && !(await charger())) throw new FormeInattendue();
      const t = tampon;
      const n = t.length;
      let k = i;
      while (k < n) {
        const c = t[k]!;
        if (etat === 2) {
          if (c >= ZERO && c <= NEUF) {
            if (valeur === 0 && chiffres === 1) throw new FormeInattendue(); // leading zero
            valeur = valeur * 10 + (c - ZERO);
            if (++chiffres > 15) throw new FormeInattendue();
            k++;
            continue;
          }
          garder(valeur);
          etat = 3;
        }
        if (estEspace(c)) {
          k++;
        } else if (etat === 3) {
          if (c === VIRGULE) etat = 1;
          else if (c === CROCHET_FERMANT) {
            i = k + 1;
            // A view, not a copy: the bytes are not held twice at their largest.
            return grands ?? octets.subarray(0, compte);
          } else throw new FormeInattendue();
          k++;
        } else if (c >= ZERO && c <= NEUF) {
          valeur = c - ZERO;
          chiffres = 1;
          etat = 2;
          k++;
        } else if (etat === 0 && c === CROCHET_FERMANT) {
          i = k + 1;
          return new Uint8Array(0);
        } else throw new FormeInattendue();
      }
      i = k;
    }
  };

  await attendre(ACCOLADE_OUVRANTE);
  const membres: Record<string, unknown> = {};
  if ((await espaces()) === ACCOLADE_FERMANTE) i++;
  else {
    for (;;) {
      if ((await espaces()) !== GUILLEMET) throw new FormeInattendue();
      const cle = await scalaire();
      if (typeof cle !== "string") throw new FormeInattendue();
      await attendre(DEUX_POINTS);
      const c = await espaces();
      if (c === CROCHET_OUVRANT) membres[cle] = await nombres();
      else if (c === ACCOLADE_OUVRANTE) throw new FormeInattendue();
      else membres[cle] = await scalaire();
      const suite = await espaces();
      i++;
      if (suite === ACCOLADE_FERMANTE) break;
      if (suite !== VIRGULE) throw new FormeInattendue();
    }
  }
  if ((await espaces()) >= 0) throw new FormeInattendue();
  return membres;
}

/**
 * The UTF-8 bytes of the JSON text of a plain object built member by member:
 * a long array's elements may come in several calls. Once finished, the bytes
 * of JSON.stringify of the same object.
 */
export class EcrivainJson {
  private readonly encodeur = new TextEncoder();
  private tampon = new Uint8Array(1 << 20);
  private longueur = 0;
  private membres = 0;
  /** Elements written in the array being written, -1 outside an array. */
  private elements = -1;

  constructor() {
    this.ecrire("{");
  }

  private ecrire(texte: string) {
    // A UTF-16 unit never gives more than 3 bytes.
    const besoin = this.longueur + texte.length * 3;
    if (besoin > this.tampon.length) {
      const plus = new Uint8Array(Math.max(besoin, this.tampon.length * 2));
      plus.set(this.tampon.subarray(0, this.longueur));
      this.tampon = plus;
    }
    this.longueur += this.encodeur.encodeInto(texte, this.tampon.subarray(this.longueur)).written;
  }

  private cle(cle: string) {
    this.fermerTableau();
    this.ecrire(`${this.membres++ > 0 ? "," : ""}${JSON.stringify(cle)}:`);
  }

  private fermerTableau() {
    if (this.elements < 0) return;
    this.ecrire("]");
    this.elements = -1;
  }

  /** A member that is not an array; left out, as JSON.stringify does, when undefined. */
  membre(cle: string, valeur: unknown): void {
    const texte = JSON.stringify(valeur) as string | undefined;
    if (texte === undefined) return;
    this.cle(cle);
    this.ecrire(texte);
  }

  /** Starts an array member; its elements follow through `elementsSuivants`. */
  tableau(cle: string): void {
    this.cle(cle);
    this.ecrire("[");
    this.elements = 0;
  }

  /** The next elements of the array being written. */
  elementsSuivants(tranche: readonly unknown[]): void {
    if (this.elements < 0) throw new Error("Aucun tableau en cours d'écriture.");
    if (tranche.length === 0) return;
    // JSON.stringify of the slice, without its brackets: elements as the whole array writes them.
    const texte = JSON.stringify(tranche).slice(1, -1);
    this.ecrire(this.elements > 0 ? `,${texte}` : texte);
    this.elements += tranche.length;
  }

  /** The bytes of the whole text; the writer is done. */
  terminer(): Uint8Array {
    this.fermerTableau();
    this.ecrire("}");
    const octets = this.tampon.subarray(0, this.longueur);
    this.tampon = new Uint8Array(0);
    return octets;
  }
}

/**
 * The UTF-8 bytes of JSON.stringify(contenu) for a plain object whose members
 * are JSON values: long arrays are written a slice of elements at a time.
 */
export async function jsonEnOctets(
  contenu: Record<string, unknown>,
  pause: Pause = laisserRespirer,
): Promise<Uint8Array> {
  const ecrivain = new EcrivainJson();
  for (const [cle, valeur] of Object.entries(contenu)) {
    if (!Array.isArray(valeur)) {
      ecrivain.membre(cle, valeur);
      continue;
    }
    ecrivain.tableau(cle);
    for (let debut = 0; debut < valeur.length; debut += TRANCHE_FICHES) {
      ecrivain.elementsSuivants(valeur.slice(debut, debut + TRANCHE_FICHES));
      await pause();
    }
  }
  return ecrivain.terminer();
}

/** Bytes decoded between two turns of the page. */
const TRANCHE_OCTETS = 1 << 20;

/** Strict UTF-8 text of the bytes, decoded a slice at a time; throws on a bad sequence. */
export async function texteUtf8(
  octets: Uint8Array,
  pause: Pause = laisserRespirer,
): Promise<string> {
  const decodeur = new TextDecoder("utf-8", { fatal: true });
  // With no turn to give (the worker), one call: the text is never held twice.
  if (pause === sansPause) return decodeur.decode(octets);
  const morceaux: string[] = [];
  for (let debut = 0; debut < octets.length; debut += TRANCHE_OCTETS) {
    const fin = Math.min(octets.length, debut + TRANCHE_OCTETS);
    morceaux.push(decodeur.decode(octets.subarray(debut, fin), { stream: fin < octets.length }));
    if (fin < octets.length) await pause();
  }
  morceaux.push(decodeur.decode());
  return morceaux.join("");
}
