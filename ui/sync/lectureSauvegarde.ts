// Reading and writing the large texts of a backup in slices, with a turn for
// the page between them, so neither an export nor a restore holds the screen.
//
// A backup file is a JSON object whose byte members are long arrays of
// numbers (a 13 MB backup is a 110 MB file). `lireFichierSauvegarde` reads
// that shape straight into byte arrays, a slice at a time; any other shape
// (nested values, numbers written otherwise than as plain digits) is left to
// JSON.parse, so what it accepts and refuses never differs from JSON.

/** Characters read between two turns of the page. */
const TRANCHE_CARACTERES = 500_000;
/** Records written as JSON between two turns of the page. */
const TRANCHE_FICHES = 500;

export type Pause = () => Promise<void>;

/** Between the long steps the page gets a turn, so the working state stays drawn. */
export const laisserRespirer: Pause = () => new Promise<void>((ok) => setTimeout(ok, 0));

/** The text leaves the fast path; JSON.parse decides. */
class FormeInattendue extends Error {}

const ESPACES = new Set([0x20, 0x09, 0x0a, 0x0d]);
const ZERO = 0x30;
const NEUF = 0x39;
const VIRGULE = 0x2c;
const CROCHET_FERMANT = 0x5d;

/**
 * The members of a backup file: byte arrays as `Uint8Array` (or a list of
 * numbers when one is above 255), anything else as JSON.parse gives it.
 * Throws as JSON.parse does on a text that is not JSON.
 */
export async function lireFichierSauvegarde(
  texte: string,
  pause: Pause = laisserRespirer,
): Promise<unknown> {
  try {
    return await lireForme(texte, pause);
  } catch (e) {
    if (!(e instanceof FormeInattendue)) throw e;
    await pause();
    return JSON.parse(texte) as unknown;
  }
}

async function lireForme(texte: string, pause: Pause): Promise<Record<string, unknown>> {
  let i = 0;
  const n = texte.length;
  const espaces = () => {
    while (i < n && ESPACES.has(texte.charCodeAt(i))) i++;
  };
  const attendre = (c: string) => {
    espaces();
    if (texte[i] !== c) throw new FormeInattendue();
    i++;
  };
  /** A string, a number, true, false or null, read by JSON.parse itself. */
  const scalaire = (): unknown => {
    const debut = i;
    if (texte[i] === '"') {
      i++;
      while (i < n && texte[i] !== '"') i += texte[i] === "\\" ? 2 : 1;
      i++;
    } else {
      while (i < n && !ESPACES.has(texte.charCodeAt(i)) && texte[i] !== "," && texte[i] !== "}") {
        i++;
      }
    }
    if (i > n) throw new FormeInattendue();
    try {
      return JSON.parse(texte.slice(debut, i)) as unknown;
    } catch {
      throw new FormeInattendue();
    }
  };
  /** An array of plain unsigned integers, read a slice at a time. */
  const nombres = async (): Promise<Uint8Array | number[]> => {
    i++; // "["
    espaces();
    if (texte.charCodeAt(i) === CROCHET_FERMANT) {
      i++;
      return new Uint8Array(0);
    }
    let octets = new Uint8Array(65_536);
    let compte = 0;
    let grands: number[] | null = null;
    let prochainePause = i + TRANCHE_CARACTERES;
    for (;;) {
      const debut = i;
      let valeur = 0;
      while (i < n) {
        const c = texte.charCodeAt(i);
        if (c < ZERO || c > NEUF) break;
        valeur = valeur * 10 + (c - ZERO);
        i++;
      }
      const chiffres = i - debut;
      if (chiffres === 0 || chiffres > 15 || (chiffres > 1 && texte.charCodeAt(debut) === ZERO)) {
        throw new FormeInattendue();
      }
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
      espaces();
      const c = texte.charCodeAt(i);
      i++;
      if (c === CROCHET_FERMANT) break;
      if (c !== VIRGULE) throw new FormeInattendue();
      espaces();
      if (i >= prochainePause) {
        prochainePause = i + TRANCHE_CARACTERES;
        await pause();
      }
    }
    return grands ?? octets.slice(0, compte);
  };

  attendre("{");
  const membres: Record<string, unknown> = {};
  espaces();
  if (texte[i] === "}") i++;
  else {
    for (;;) {
      espaces();
      if (texte[i] !== '"') throw new FormeInattendue();
      const cle = scalaire();
      if (typeof cle !== "string") throw new FormeInattendue();
      attendre(":");
      espaces();
      const c = texte[i];
      if (c === "[") membres[cle] = await nombres();
      else if (c === "{") throw new FormeInattendue();
      else membres[cle] = scalaire();
      espaces();
      const suite = texte[i++];
      if (suite === "}") break;
      if (suite !== ",") throw new FormeInattendue();
    }
  }
  espaces();
  if (i < n) throw new FormeInattendue();
  return membres;
}

/**
 * The UTF-8 bytes of JSON.stringify(contenu) for a plain object whose members
 * are JSON values: long arrays are written a slice of elements at a time.
 */
export async function jsonEnOctets(
  contenu: Record<string, unknown>,
  pause: Pause = laisserRespirer,
): Promise<Uint8Array> {
  const encodeur = new TextEncoder();
  let tampon = new Uint8Array(1 << 20);
  let longueur = 0;
  const ecrire = (texte: string) => {
    // A UTF-16 unit never gives more than 3 bytes.
    const besoin = longueur + texte.length * 3;
    if (besoin > tampon.length) {
      const plus = new Uint8Array(Math.max(besoin, tampon.length * 2));
      plus.set(tampon.subarray(0, longueur));
      tampon = plus;
    }
    longueur += encodeur.encodeInto(texte, tampon.subarray(longueur)).written;
  };
  ecrire("{");
  let premier = true;
  for (const [cle, valeur] of Object.entries(contenu)) {
    const texteSeul = Array.isArray(valeur) ? null : JSON.stringify(valeur);
    if (!Array.isArray(valeur) && texteSeul === undefined) continue;
    ecrire(`${premier ? "" : ","}${JSON.stringify(cle)}:`);
    premier = false;
    if (!Array.isArray(valeur)) {
      ecrire(texteSeul!);
      continue;
    }
    ecrire("[");
    for (let debut = 0; debut < valeur.length; debut += TRANCHE_FICHES) {
      const tranche = valeur.slice(debut, debut + TRANCHE_FICHES);
      // JSON.stringify of the slice, without its brackets: elements as the whole array writes them.
      const texte = JSON.stringify(tranche).slice(1, -1);
      ecrire(debut > 0 ? `,${texte}` : texte);
      await pause();
    }
    ecrire("]");
  }
  ecrire("}");
  return tampon.slice(0, longueur);
}

/** Bytes decoded between two turns of the page. */
const TRANCHE_OCTETS = 1 << 20;

/** Strict UTF-8 text of the bytes, decoded a slice at a time; throws on a bad sequence. */
export async function texteUtf8(
  octets: Uint8Array,
  pause: Pause = laisserRespirer,
): Promise<string> {
  const decodeur = new TextDecoder("utf-8", { fatal: true });
  const morceaux: string[] = [];
  for (let debut = 0; debut < octets.length; debut += TRANCHE_OCTETS) {
    const fin = Math.min(octets.length, debut + TRANCHE_OCTETS);
    morceaux.push(decodeur.decode(octets.subarray(debut, fin), { stream: fin < octets.length }));
    if (fin < octets.length) await pause();
  }
  morceaux.push(decodeur.decode());
  return morceaux.join("");
}
