// The backup file text written straight as ASCII bytes and base64-encoded
// piece by piece: read back by Node's own base64 decoder and compared with
// JSON.stringify's two-space layout of the same file.
import { describe, expect, it } from "vitest";
import { base64EnAscii } from "../documents/base64";
import {
  morceauxBase64,
  serialiserSauvegarde,
  TEXTE_PAR_MORCEAU,
  type PartiesFichier,
} from "./fichierSauvegarde";
import { libererOctets } from "./travailSauvegarde";

/** Bytes of every value, in a scrambled but repeatable order. */
const octets = (n: number, graine = 1) =>
  Uint8Array.from({ length: n }, (_, i) => (i * 7919 + graine * 104729) % 256);

const fichier = (donnees: number, sel = 16, iv = 12): PartiesFichier => ({
  iterations: 600000,
  sel: octets(sel, 2),
  iv: octets(iv, 3),
  donnees: octets(donnees),
});

/** The layout JSON.stringify gives the same file. */
const attendu = (f: PartiesFichier) =>
  JSON.stringify(
    {
      version: 1,
      algorithme: "AES-256-GCM",
      kdf: "PBKDF2-SHA-256",
      iterations: f.iterations,
      sel: Array.from(f.sel),
      iv: Array.from(f.iv),
      donnees: Array.from(f.donnees),
    },
    null,
    2,
  );

describe("backup file text in base64 pieces", () => {
  it.each([
    // donnees, sel, iv, piece size
    [0, 0, 0, 3],
    [1, 1, 1, 3],
    [2, 16, 12, 6],
    [3, 16, 12, 9],
    [4, 0, 12, 3 * 1024],
    [1000, 16, 0, 3],
    [65_537, 16, 12, 3 * 1024],
    [200_003, 16, 12, 3 * 65536],
    [1_500_001, 16, 12, TEXTE_PAR_MORCEAU],
  ])(
    "%i bytes of data (sel %i, iv %i), pieces of %i characters: joined, the file's text",
    (donnees, sel, iv, taille) => {
      const f = fichier(donnees, sel, iv);
      const morceaux = [...morceauxBase64(f, taille)];
      const texte = attendu(f);
      expect(Buffer.from(Buffer.concat(morceaux).toString("latin1"), "base64").toString()).toBe(
        texte,
      );
      // Every piece but the last encodes exactly `taille` characters, so the
      // pieces join into one base64 text; each owns its whole buffer.
      expect(morceaux).toHaveLength(Math.ceil(texte.length / taille));
      for (const m of morceaux.slice(0, -1)) expect(m.length).toBe((taille / 3) * 4);
      for (const m of morceaux) expect(m.byteLength).toBe(m.buffer.byteLength);
      expect(serialiserSauvegarde(f)).toBe(texte);
    },
  );

  it.each([[0], [2], [4], [3 * 1024 + 1]])(
    "refuses a piece size of %i characters (not a positive multiple of 3)",
    (taille) => {
      expect(() => [...morceauxBase64(fichier(10), taille)]).toThrow("multiple de 3");
    },
  );

  it.each([[[1, 256]], [[-1]], [[0, 1.5]], [[Number.NaN]]])(
    "never writes %j as bytes of the file",
    (donnees) => {
      const f = { ...fichier(0), donnees };
      expect(() => [...morceauxBase64(f)]).toThrow("Membre « donnees » absent ou invalide.");
    },
  );
});

describe("base64 of bytes as ASCII bytes", () => {
  it("matches Node's encoder for every length up to 64 and every prefix given by `fin`", () => {
    const tout = octets(64, 5);
    for (let n = 0; n <= 64; n++) {
      const attenduTexte = Buffer.from(tout.subarray(0, n)).toString("base64");
      expect(Buffer.from(base64EnAscii(tout.subarray(0, n))).toString("latin1")).toBe(attenduTexte);
      expect(Buffer.from(base64EnAscii(tout, n)).toString("latin1")).toBe(attenduTexte);
    }
  });

  it("encodes every 12-bit pair of characters (all 16,777,216 triples sampled by stride)", () => {
    const triples = new Uint8Array(3 * 65536);
    for (let k = 0; k < 65536; k++) {
      const n = (k * 257) & 0xffffff;
      triples.set([n >> 16, (n >> 8) & 255, n & 255, 0].slice(0, 3), k * 3);
    }
    expect(Buffer.from(base64EnAscii(triples)).toString("latin1")).toBe(
      Buffer.from(triples).toString("base64"),
    );
  });
});

describe("giving a piece's memory back", () => {
  /** A byte array whose buffer notes the calls of its `transfer` (Node 20 has none). */
  const suivi = (octetsSuivis: Uint8Array) => {
    const appels: number[] = [];
    Object.defineProperty(octetsSuivis.buffer, "transfer", {
      value: (longueur: number) => {
        appels.push(longueur);
        return new ArrayBuffer(longueur);
      },
    });
    return appels;
  };

  it("detaches a buffer the array owns whole, and leaves a view into a larger one alone", () => {
    const piece = new Uint8Array(1024);
    const appelsPiece = suivi(piece);
    libererOctets(piece);
    expect(appelsPiece).toEqual([0]);
    const grand = new Uint8Array(1024);
    const appelsGrand = suivi(grand);
    libererOctets(grand.subarray(0, 10));
    libererOctets(grand.subarray(10));
    expect(appelsGrand).toEqual([]);
  });
});
