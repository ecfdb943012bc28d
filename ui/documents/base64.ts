// Base64 of bytes and of UTF-8 text, converted in slices so a large file never
// builds one huge intermediate string.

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
