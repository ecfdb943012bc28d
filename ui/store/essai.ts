// Test support: a fresh in-memory database per test and a clock moved by hand.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { ouvrirBase, type Base } from "./base";
import { creerMagasin, type Magasin, type OptionsMagasin } from "./magasin";

export const DEBUT = Date.UTC(2026, 10, 29, 18, 4, 5, 123);

export interface Banc {
  base: Base;
  magasin: Magasin;
  horloge: { ms: number };
}

export async function nouveauBanc(options: OptionsMagasin = {}): Promise<Banc> {
  globalThis.indexedDB = new IDBFactory();
  const base = await ouvrirBase();
  const horloge = { ms: DEBUT };
  const magasin = creerMagasin(base, { horloge: () => horloge.ms, ...options });
  return { base, magasin, horloge };
}
