import { pbkdf2Sync, webcrypto } from "node:crypto";
import { describe, expect, it } from "vitest";
import { creerServiceCrypto, octetsVersHex } from "./crypto";
import {
  commencerDerivation,
  derivationsEnCours,
  suivreDerivations,
  type Avancement,
} from "./derivations";

describe("progress of the key derivations under way", () => {
  it("derivations that run together are one batch; a new one after the end starts another", () => {
    const vus: Avancement[] = [];
    const fin = suivreDerivations((a) => vus.push(a));
    const a = commencerDerivation(100);
    const b = commencerDerivation(300);
    a.avancer(50);
    b.avancer(150);
    a.avancer(40); // never backwards
    a.finir();
    expect(vus.at(-1)).toEqual({ faites: 250, total: 400 });
    expect(derivationsEnCours()).toBe(true);
    b.avancer(999); // never past its own total
    expect(vus.at(-1)).toEqual({ faites: 400, total: 400 });
    b.finir();
    b.avancer(10); // a finished one says nothing more
    expect(derivationsEnCours()).toBe(false);
    expect(vus.at(-1)).toEqual({ faites: 400, total: 400 });
    const c = commencerDerivation(10);
    c.avancer(5);
    expect(vus.at(-1)).toEqual({ faites: 5, total: 10 });
    c.finir();
    fin();
    const avant = vus.length;
    commencerDerivation(1).finir();
    expect(vus.length).toBe(avant);
  });

  it("a page without WebCrypto tells its PBKDF2 in rounds, and the keys stay the same", async () => {
    const service = creerServiceCrypto({
      getRandomValues: (t) => webcrypto.getRandomValues(t as never) as never,
    });
    const sel = new Uint8Array(16).fill(3);
    const vus: Avancement[] = [];
    const fin = suivreDerivations((a) => vus.push(a));
    const [pin, mdp] = await Promise.all([
      service.pbkdf2Sha256("111111", sel, 100_000, 32),
      service.pbkdf2Sha256("initial1", sel, 100_000, 32),
    ]);
    fin();
    expect(octetsVersHex(pin)).toBe(
      pbkdf2Sync("111111", sel, 100_000, 32, "sha256").toString("hex"),
    );
    expect(octetsVersHex(mdp)).toBe(
      pbkdf2Sync("initial1", sel, 100_000, 32, "sha256").toString("hex"),
    );
    const dansLeLot = vus.filter((a) => a.total === 200_000);
    // several steps between the start and the end, in order, ending complete
    expect(dansLeLot.filter((a) => a.faites > 0 && a.faites < a.total).length).toBeGreaterThan(2);
    expect(dansLeLot.every((a, i) => i === 0 || a.faites >= dansLeLot[i - 1]!.faites)).toBe(true);
    expect(vus.at(-1)).toEqual({ faites: 200_000, total: 200_000 });
  });
});
