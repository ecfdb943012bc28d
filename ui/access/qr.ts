// QR code generator for invitation links: QR Code model 2, versions 1 to 8,
// error correction level L, byte mode, always mask pattern 0. The symbol is
// built by the standard's pipeline: function patterns, data and error
// correction codewords interleaved, codeword placement with the mask, format
// and version bits; then drawn as one SVG path.

// ---------------------------------------------------------------- GF(256)

/** The field's primitive polynomial x⁸ + x⁴ + x³ + x² + 1. */
const POLYNOME_PRIMITIF = 0x11d;

/** 2^i for i in 0..511: entries 255 to 511 repeat 0 to 256 so a sum of logarithms needs no modulo. */
const EXP = new Uint8Array(512);
/** log₂ of 1..255 (entry 0 is never read). */
const LOG = new Uint8Array(256);
{
  let x = 1;
  for (let i = 0; i < 255; i++) {
    EXP[i] = x;
    LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= POLYNOME_PRIMITIF;
  }
  for (let i = 255; i < 512; i++) EXP[i] = EXP[i - 255]!;
}

export function multiplier(a: number, b: number): number {
  return a === 0 || b === 0 ? 0 : EXP[LOG[a]! + LOG[b]!]!;
}

// ---------------------------------------------------------------- tables

interface Version {
  /** Modules per side. */
  taille: number;
  /** Data codewords of the whole symbol at level L. */
  donnees: number;
  /** Error correction codewords of each block. */
  ecParBloc: number;
  blocs: number;
  /** Row and column coordinates of the alignment pattern centres. */
  alignements: readonly number[];
}

/** Versions 1 to 8 at error correction level L. */
const VERSIONS: readonly Version[] = [
  { taille: 21, donnees: 19, ecParBloc: 7, blocs: 1, alignements: [] },
  { taille: 25, donnees: 34, ecParBloc: 10, blocs: 1, alignements: [6, 18] },
  { taille: 29, donnees: 55, ecParBloc: 15, blocs: 1, alignements: [6, 22] },
  { taille: 33, donnees: 80, ecParBloc: 20, blocs: 1, alignements: [6, 26] },
  { taille: 37, donnees: 108, ecParBloc: 26, blocs: 1, alignements: [6, 30] },
  { taille: 41, donnees: 136, ecParBloc: 18, blocs: 2, alignements: [6, 34] },
  { taille: 45, donnees: 156, ecParBloc: 20, blocs: 2, alignements: [6, 22, 38] },
  { taille: 49, donnees: 194, ecParBloc: 24, blocs: 2, alignements: [6, 24, 42] },
];

/** The 15 format bits of level L with mask pattern 0, masking already applied. */
const FORMAT_L_MASQUE_0 = 0x77c4;
/** The 18 version bits of versions 7 and 8. */
const BITS_VERSION: Readonly<Record<number, number>> = { 7: 0x07c94, 8: 0x085bc };

/** Generator polynomials, one per EC length, built once. */
const DIVISEURS = new Map<number, Uint8Array>();
for (const v of VERSIONS) {
  if (!DIVISEURS.has(v.ecParBloc)) DIVISEURS.set(v.ecParBloc, diviseurReedSolomon(v.ecParBloc));
}

// ---------------------------------------------------------------- Reed–Solomon

/** Coefficients (highest first, leading 1 left out) of (x − 2⁰)(x − 2¹)…(x − 2ⁿ⁻¹). */
function diviseurReedSolomon(degre: number): Uint8Array {
  const resultat = new Uint8Array(degre);
  resultat[degre - 1] = 1;
  let racine = 1;
  for (let i = 0; i < degre; i++) {
    for (let j = 0; j < degre; j++) {
      resultat[j] = multiplier(resultat[j]!, racine);
      if (j + 1 < degre) resultat[j] ^= resultat[j + 1]!;
    }
    racine = multiplier(racine, 2);
  }
  return resultat;
}

/** Remainder of data·xⁿ divided by the generator: the block's error correction codewords. */
function resteReedSolomon(donnees: Uint8Array, diviseur: Uint8Array): Uint8Array {
  const reste = new Uint8Array(diviseur.length);
  for (const octet of donnees) {
    const facteur = octet ^ reste[0]!;
    reste.copyWithin(0, 1);
    reste[reste.length - 1] = 0;
    for (let i = 0; i < reste.length; i++) reste[i] ^= multiplier(diviseur[i]!, facteur);
  }
  return reste;
}

// ---------------------------------------------------------------- data stream

class TamponBits {
  readonly bits: number[] = [];
  ajouter(valeur: number, longueur: number) {
    for (let i = longueur - 1; i >= 0; i--) this.bits.push((valeur >>> i) & 1);
  }
}

export interface SymboleQr {
  version: number;
  taille: number;
  /** Row-major dark modules. */
  modules: boolean[][];
  /** How many bytes of the text were encoded. */
  octetsEncodes: number;
}

/** The smallest version holding the bytes with the 2 header bytes; version 8 when none does. */
export function choisirVersion(nombreOctets: number): number {
  const i = VERSIONS.findIndex((v) => v.donnees >= nombreOctets + 2);
  return (i < 0 ? VERSIONS.length - 1 : i) + 1;
}

function codewordsDonnees(octets: Uint8Array, v: Version): Uint8Array {
  const capacite = v.donnees * 8;
  const flux = new TamponBits();
  flux.ajouter(0b0100, 4); // byte mode
  flux.ajouter(octets.length, 8);
  for (const o of octets) flux.ajouter(o, 8);
  flux.ajouter(0, Math.min(4, capacite - flux.bits.length)); // terminator
  flux.ajouter(0, (8 - (flux.bits.length % 8)) % 8);
  const mots = new Uint8Array(v.donnees);
  for (let i = 0; i < flux.bits.length; i++) mots[i >>> 3]! |= flux.bits[i]! << (7 - (i & 7));
  for (let i = flux.bits.length / 8, pad = 0xec; i < v.donnees; i++, pad ^= 0xec ^ 0x11)
    mots[i] = pad;
  return mots;
}

/** Blocks of equal length, their EC codewords, then both interleaved. */
function ajouterCorrectionEtEntrelacer(donnees: Uint8Array, v: Version): Uint8Array {
  const longueur = donnees.length / v.blocs;
  const diviseur = DIVISEURS.get(v.ecParBloc)!;
  const blocs: Uint8Array[] = [];
  const corrections: Uint8Array[] = [];
  for (let b = 0; b < v.blocs; b++) {
    const bloc = donnees.subarray(b * longueur, (b + 1) * longueur);
    blocs.push(bloc);
    corrections.push(resteReedSolomon(bloc, diviseur));
  }
  const sortie: number[] = [];
  for (let i = 0; i < longueur; i++) for (const bloc of blocs) sortie.push(bloc[i]!);
  for (let i = 0; i < v.ecParBloc; i++) for (const ec of corrections) sortie.push(ec[i]!);
  return Uint8Array.from(sortie);
}

// ---------------------------------------------------------------- matrix

class Matrice {
  readonly modules: boolean[][];
  /** Modules of the function patterns: never written by data. */
  readonly reserves: boolean[][];
  constructor(readonly taille: number) {
    this.modules = Array.from({ length: taille }, () => new Array<boolean>(taille).fill(false));
    this.reserves = Array.from({ length: taille }, () => new Array<boolean>(taille).fill(false));
  }
  fonction(ligne: number, colonne: number, sombre: boolean) {
    this.modules[ligne]![colonne] = sombre;
    this.reserves[ligne]![colonne] = true;
  }
}

function dessinerMotifsFonction(m: Matrice, numero: number, v: Version) {
  const n = m.taille;
  // timing patterns (the finders overwrite their ends)
  for (let i = 0; i < n; i++) {
    m.fonction(6, i, i % 2 === 0);
    m.fonction(i, 6, i % 2 === 0);
  }
  // three finders, each with its light separator
  for (const [l0, c0] of [
    [3, 3],
    [3, n - 4],
    [n - 4, 3],
  ] as const) {
    for (let dl = -4; dl <= 4; dl++) {
      for (let dc = -4; dc <= 4; dc++) {
        const l = l0 + dl;
        const c = c0 + dc;
        if (l < 0 || l >= n || c < 0 || c >= n) continue;
        const d = Math.max(Math.abs(dl), Math.abs(dc));
        m.fonction(l, c, d !== 2 && d !== 4);
      }
    }
  }
  // alignment patterns, except on the three finder corners
  const centres = v.alignements;
  for (const l of centres) {
    for (const c of centres) {
      if ((l === 6 && c === 6) || (l === 6 && c === n - 7) || (l === n - 7 && c === 6)) continue;
      for (let dl = -2; dl <= 2; dl++)
        for (let dc = -2; dc <= 2; dc++)
          m.fonction(l + dl, c + dc, Math.max(Math.abs(dl), Math.abs(dc)) !== 1);
    }
  }
  // format areas reserved now, written last
  dessinerFormat(m);
  // version information of versions 7 and 8
  const bitsVersion = BITS_VERSION[numero];
  if (bitsVersion !== undefined) {
    for (let i = 0; i < 18; i++) {
      const sombre = ((bitsVersion >>> i) & 1) === 1;
      const a = Math.floor(i / 3);
      const b = n - 11 + (i % 3);
      m.fonction(a, b, sombre);
      m.fonction(b, a, sombre);
    }
  }
}

/** Format bits along column 8 and row 8, plus the dark module. */
function dessinerFormat(m: Matrice) {
  const n = m.taille;
  const bit = (i: number) => ((FORMAT_L_MASQUE_0 >>> i) & 1) === 1;
  for (let i = 0; i <= 5; i++) m.fonction(i, 8, bit(i));
  m.fonction(7, 8, bit(6));
  m.fonction(8, 8, bit(7));
  for (let i = 8; i < 15; i++) m.fonction(n - 15 + i, 8, bit(i));
  for (let i = 0; i < 8; i++) m.fonction(8, n - 1 - i, bit(i));
  m.fonction(8, 7, bit(8));
  for (let i = 9; i < 15; i++) m.fonction(8, 14 - i, bit(i));
  m.fonction(n - 8, 8, true);
}

/** Zigzag placement from the right edge, mask 0 applied on the way. */
function placerCodewords(m: Matrice, mots: Uint8Array) {
  const n = m.taille;
  let i = 0;
  const total = mots.length * 8;
  for (let droite = n - 1; droite >= 1; droite -= 2) {
    if (droite === 6) droite = 5;
    const montant = ((droite + 1) & 2) === 0;
    for (let k = 0; k < n; k++) {
      const ligne = montant ? n - 1 - k : k;
      for (let j = 0; j < 2; j++) {
        const colonne = droite - j;
        if (m.reserves[ligne]![colonne]) continue;
        let sombre = false;
        if (i < total) {
          sombre = ((mots[i >>> 3]! >>> (7 - (i & 7))) & 1) === 1;
          i++;
        }
        if ((ligne + colonne) % 2 === 0) sombre = !sombre;
        m.modules[ligne]![colonne] = sombre;
      }
    }
  }
}

/** Encodes the UTF-8 bytes of a text; beyond the chosen version's capacity the text is cut. */
export function encoderQr(texte: string): SymboleQr {
  const tous = new TextEncoder().encode(texte);
  const numero = choisirVersion(tous.length);
  const v = VERSIONS[numero - 1]!;
  const octets = tous.subarray(0, v.donnees - 2);
  const m = new Matrice(v.taille);
  dessinerMotifsFonction(m, numero, v);
  placerCodewords(m, ajouterCorrectionEtEntrelacer(codewordsDonnees(octets, v), v));
  return { version: numero, taille: v.taille, modules: m.modules, octetsEncodes: octets.length };
}

// ---------------------------------------------------------------- SVG

/** The SVG document on one line, with a quiet zone of 4 modules. */
export function svgQr(symbole: SymboleQr, pixels: number): string {
  const vue = symbole.taille + 8;
  let d = "";
  symbole.modules.forEach((ligne, r) =>
    ligne.forEach((sombre, c) => {
      if (sombre) d += `M${c + 4},${r + 4}h1v1h-1z`;
    }),
  );
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${pixels}" height="${pixels}" viewBox="0 0 ${vue} ${vue}">` +
    `<rect width="100%" height="100%" fill="#FFFFFF"/><path fill="#111318" d="${d}"/></svg>`
  );
}

/** Percent-encodes every character except letters, digits and - _ . ! ~ * ' ( ). */
const encoderAdresse = (texte: string) => encodeURIComponent(texte);

/** The QR image of a text as a data address an image element shows directly. */
export function imageQr(texte: string, pixels = 220): string {
  return `data:image/svg+xml;charset=utf-8,${encoderAdresse(svgQr(encoderQr(texte), pixels))}`;
}
