import { describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import {
  appliquerVariables,
  enregistrerPreferencesAffichage,
  lirePreferencesAffichage,
  type ClasseEcran,
} from "./preferencesAffichage";

const N = "korvel-form-affichage";
const T = "korvel-form-affichage-android";
const json = (h: unknown, g: unknown, perso?: boolean) =>
  JSON.stringify({
    hauteurChampPx: h,
    espacementLibellePx: g,
    ...(perso === undefined ? {} : { personnaliseParUtilisateur: perso }),
    versionSchema: 2,
  });

describe("reading display preferences", () => {
  it.each<[string, ClasseEcran, Record<string, string>, [number, number]]>([
    ["nothing stored, normal", "normal", {}, [44, 8]],
    ["nothing stored, phone", "telephone", {}, [40, 2]],
    ["out of bounds", "normal", { [N]: json(70, 1) }, [56, 2]],
    ["below bounds", "normal", { [N]: json(10, 99) }, [40, 16]],
    ["not JSON", "normal", { [N]: "{pas du json" }, [44, 8]],
    ["not JSON on a phone", "telephone", { [T]: "[]" }, [40, 2]],
    ["missing numbers", "normal", { [N]: json("a", null) }, [44, 8]],
    ["one number kept", "normal", { [N]: json(50, "x") }, [50, 8]],
    ["per-account over device", "normal", { [N]: json(50, 10), [`${N}-c1`]: json(42, 4) }, [42, 4]],
    ["device when no account value", "normal", { [N]: json(50, 10) }, [50, 10]],
    ["phone 44/8 personalised stays", "telephone", { [T]: json(44, 8, true) }, [44, 8]],
    ["phone other values stay", "telephone", { [T]: json(48, 6) }, [48, 6]],
  ])("%s", (_cas, classe, initial, [h, g]) => {
    const s = stockageMemoire(initial);
    expect(lirePreferencesAffichage(s, classe, "c1")).toEqual({
      hauteurChampPx: h,
      espacementLibellePx: g,
    });
  });

  it("on a phone, 44/8 not personalised reads as 40/2 and is rewritten under both keys", () => {
    const s = stockageMemoire({ [`${T}-c1`]: json(44, 8, false) });
    expect(lirePreferencesAffichage(s, "telephone", "c1")).toEqual({
      hauteurChampPx: 40,
      espacementLibellePx: 2,
    });
    const attendu = {
      hauteurChampPx: 40,
      espacementLibellePx: 2,
      personnaliseParUtilisateur: false,
      versionSchema: 2,
    };
    expect(JSON.parse(s.valeurs.get(T)!)).toEqual(attendu);
    expect(JSON.parse(s.valeurs.get(`${T}-c1`)!)).toEqual(attendu);
  });

  it("ignores a storage that fails", () => {
    const casse = {
      lire: () => null,
      ecrire: () => {
        throw new Error("plein");
      },
      effacer: () => undefined,
    };
    expect(lirePreferencesAffichage(casse, "normal", null)).toEqual({
      hauteurChampPx: 44,
      espacementLibellePx: 8,
    });
  });
});

describe("storing display preferences", () => {
  it("bounds the values and writes the device and the account keys, keeping the personal flag", () => {
    const s = stockageMemoire({ [`${N}-c1`]: json(50, 10, true) });
    expect(
      enregistrerPreferencesAffichage(s, "normal", "c1", {
        hauteurChampPx: 80,
        espacementLibellePx: 0,
      }),
    ).toEqual({ hauteurChampPx: 56, espacementLibellePx: 2 });
    for (const cle of [N, `${N}-c1`]) {
      expect(JSON.parse(s.valeurs.get(cle)!)).toEqual({
        hauteurChampPx: 56,
        espacementLibellePx: 2,
        personnaliseParUtilisateur: true,
        versionSchema: 2,
      });
    }
  });

  it("writes only the device key without an account, flag false when nothing was stored", () => {
    const s = stockageMemoire();
    enregistrerPreferencesAffichage(s, "telephone", null, {
      hauteurChampPx: 48,
      espacementLibellePx: 6,
    });
    expect([...s.valeurs.keys()]).toEqual([T]);
    expect(JSON.parse(s.valeurs.get(T)!).personnaliseParUtilisateur).toBe(false);
  });

  it("sets the two root variables in pixels", () => {
    const vues: Record<string, string> = {};
    appliquerVariables(
      { hauteurChampPx: 48, espacementLibellePx: 6 },
      { style: { setProperty: (n, v) => void (vues[n] = v) } },
    );
    expect(vues).toEqual({ "--korvel-field-height": "48px", "--korvel-label-gap": "6px" });
  });
});
