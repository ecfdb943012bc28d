// Base64 of bytes and of UTF-8 text, converted in slices so a large file never
// builds one huge intermediate string; and base64 written straight as ASCII
// bytes, for a backup's pieces that must never become strings.

const TRANCHE = 32768;

export function octetsEnBase64(octets: Uint8Array): string {
  const morceaux: string[] = [];
  for (let debut = 0; debut < octets.length; debut += TRANCHE) {
    const tranche = octets.subarray(debut, debut + TRANCHE);
    morceaux.push(String.fromCharCode(...tranche));
  }
  return btoa(morceaux.join(""));
}

export const texteEnBase64 = (texte: string) => octetsEnBase64(new TextEncoder().encode(texte));

export function base64EnOctets(base64: string): Uint8Array {
  const binaire = atob(base64.replace(/\s+/g, ""));
  const octets = new Uint8Array(binaire.length);
  for (let i = 0; i < binaire.length; i++) octets[i] = binaire.charCodeAt(i);
  return octets;
}

const ALPHABET_BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
/** Two base64 characters for every 12 bits, as one 16-bit store in this machine's byte order. */
let PAIRES_BASE64: Uint16Array | null = null;
function pairesBase64(): Uint16Array {
  if (!PAIRES_BASE64) {
    const petitBoutiste = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
    PAIRES_BASE64 = new Uint16Array(4096);
    for (let k = 0; k < 4096; k++) {
      const a = ALPHABET_BASE64.charCodeAt(k >> 6);
      const b = ALPHABET_BASE64.charCodeAt(k & 63);
      PAIRES_BASE64[k] = petitBoutiste ? a | (b << 8) : (a << 8) | b;
    }
  }
  return PAIRES_BASE64;
}

/** The base64 of `octets[0, fin)` as ASCII bytes, with its padding. */
export function base64EnAscii(octets: Uint8Array, fin: number = octets.length): Uint8Array {
  const entiers = fin - (fin % 3);
  const sortie = new Uint8Array(Math.ceil(fin / 3) * 4);
  const paires = new Uint16Array(sortie.buffer);
  const table = pairesBase64();
  let j = 0;
  for (let i = 0; i < entiers; i += 3) {
    const n = (octets[i]! << 16) | (octets[i + 1]! << 8) | octets[i + 2]!;
    paires[j++] = table[n >> 12]!;
    paires[j++] = table[n & 4095]!;
  }
  if (entiers < fin) {
    const a = octets[entiers]!;
    const b = entiers + 1 < fin ? octets[entiers + 1]! : 0;
    const k = j * 2;
    sortie[k] = ALPHABET_BASE64.charCodeAt(a >> 2);
    sortie[k + 1] = ALPHABET_BASE64.charCodeAt(((a & 3) << 4) | (b >> 4));
    sortie[k + 2] = entiers + 1 < fin ? ALPHABET_BASE64.charCodeAt((b & 15) << 2) : 61;
    sortie[k + 3] = 61;
  }
  return sortie;
}

/** Joins the pieces of a byte stream. */
export function concatener(morceaux: readonly Uint8Array[]): Uint8Array {
  const total = morceaux.reduce((n, m) => n + m.length, 0);
  const resultat = new Uint8Array(total);
  let position = 0;
  for (const m of morceaux) {
    resultat.set(m, position);
    position += m.length;
  }
  return resultat;
}
