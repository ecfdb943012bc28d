import { describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import type { Compte } from "./comptes";
import {
  CLE_SESSION,
  creerSurveillance,
  ecrireMarqueurSession,
  effacerMarqueurSession,
  etatDeDemarrage,
  lireMarqueurSession,
  RAISON_ARRIERE_PLAN,
  RAISON_DEMARRAGE,
  RAISON_INACTIVITE,
} from "./verrou";

const MINUTE = 60_000;

const compte = (id: string, actif = true) => ({ id, identifiant: id, actif }) as Compte;

describe("start-up", () => {
  it("shows the first start without accounts", () => {
    expect(etatDeDemarrage([], "x")).toEqual({ etat: "premier_demarrage" });
  });

  it("re-opens the session of the marker when its account is active", () => {
    const a = compte("a");
    const b = compte("b");
    expect(etatDeDemarrage([a, b], "b")).toEqual({ etat: "ouvert", compte: b });
  });

  it("otherwise locks on the first account with the start reason", () => {
    const a = compte("a");
    const revoque = compte("b", false);
    for (const marqueur of [null, "b", "inconnu"]) {
      expect(etatDeDemarrage([a, revoque], marqueur)).toEqual({
        etat: "verrouille",
        compte: a,
        raison: RAISON_DEMARRAGE,
      });
    }
  });

  it("keeps the marker in the session storage", () => {
    const s = stockageMemoire();
    ecrireMarqueurSession(s, "a");
    expect(s.lire(CLE_SESSION)).toBe("a");
    expect(lireMarqueurSession(s)).toBe("a");
    effacerMarqueurSession(s);
    expect(lireMarqueurSession(s)).toBeNull();
  });
});

describe("automatic lock", () => {
  function banc() {
    const horloge = { ms: 1_000_000 };
    return { horloge, s: creerSurveillance(() => horloge.ms) };
  }

  it("locks once 15 minutes pass without a press, not before", () => {
    const { horloge, s } = banc();
    horloge.ms += 15 * MINUTE - 1;
    expect(s.verifier()).toBeNull();
    horloge.ms += 1;
    expect(s.verifier()).toBe(RAISON_INACTIVITE);
  });

  it("a press restarts the count", () => {
    const { horloge, s } = banc();
    horloge.ms += 14 * MINUTE;
    s.activite();
    horloge.ms += 14 * MINUTE;
    expect(s.verifier()).toBeNull();
    horloge.ms += MINUTE;
    expect(s.verifier()).toBe(RAISON_INACTIVITE);
  });

  it("a form filled over more than 15 minutes does not lock the session it opens", () => {
    const horloge = { ms: 0 };
    horloge.ms += 40 * MINUTE; // the first-start form took 40 minutes
    const s = creerSurveillance(() => horloge.ms); // the session opens now
    expect(s.verifier()).toBeNull();
  });

  it("hidden 14 minutes does not lock; 15 minutes does", () => {
    const { horloge, s } = banc();
    s.masquer();
    horloge.ms += 14 * MINUTE;
    expect(s.montrer()).toBeNull();
    s.activite();
    s.masquer();
    horloge.ms += 15 * MINUTE;
    expect(s.montrer()).toBe(RAISON_ARRIERE_PLAN);
  });

  it("forgets the hidden instant once shown", () => {
    const { horloge, s } = banc();
    s.masquer();
    expect(s.montrer()).toBeNull();
    horloge.ms += 20 * MINUTE;
    expect(s.montrer()).toBeNull();
  });
});
