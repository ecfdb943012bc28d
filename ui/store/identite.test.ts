import { afterEach, describe, expect, it, vi } from "vitest";
import { nouveauBanc, type Banc } from "./essai";
import {
  appliquerPays,
  enregistrerIdentite,
  identiteParDefaut,
  identiteSurDefauts,
  libellePays,
  lireIdentite,
  PAYS,
  trouverPays,
} from "./identite";

let banc: Banc;
afterEach(() => banc?.base.close());

describe("identity settings", () => {
  it("defaults when nothing is stored", async () => {
    banc = await nouveauBanc();
    const identite = await lireIdentite(banc.magasin);
    expect(identite).toEqual(identiteParDefaut());
    expect(identite.mentionsDroite).toBe("République du Congo\nDevise : FCFA (XAF)");
    expect(identite).toMatchObject({
      nomOrganisme: "Mon Entreprise",
      devise: "FCFA",
      villeSignature: "Brazzaville",
    });
  });

  it("a stored object holding only the name reads back with every other default", async () => {
    banc = await nouveauBanc();
    await banc.base.put("parametres", { cle: "structure", valeur: { nomOrganisme: "Éclat Net" } });
    expect(await lireIdentite(banc.magasin)).toEqual({
      ...identiteParDefaut(),
      nomOrganisme: "Éclat Net",
    });
  });

  it("a damaged stored value gives the defaults", () => {
    expect(identiteSurDefauts("texte")).toEqual(identiteParDefaut());
    expect(identiteSurDefauts(null)).toEqual(identiteParDefaut());
  });

  it("save writes the setting and its audit entry, returns the message, calls the hook", async () => {
    banc = await nouveauBanc();
    const publier = vi.fn();
    const identite = { ...identiteParDefaut(), nomOrganisme: "Net Pro Brazza" };
    const resultat = await enregistrerIdentite(banc.magasin, identite, {
      utilisateur: null,
      apresEnregistrement: publier,
    });
    expect(resultat.message).toBe("Identité et préférences documentaires enregistrées.");
    expect(publier).toHaveBeenCalledWith(identite);
    expect(await lireIdentite(banc.magasin)).toEqual(identite);
    expect((await banc.magasin.lireJournal())[0]).toMatchObject({
      utilisateur: "proprietaire",
      action: "MAJ_PARAMETRES",
      cible: "structure",
      details: "Net Pro Brazza",
    });
    const autre = await enregistrerIdentite(banc.magasin, identite, {
      utilisateur: "marie",
      message: "Logo importé.",
    });
    expect(autre.message).toBe("Logo importé.");
    expect((await banc.magasin.dernieresEntrees(1))[0]!.utilisateur).toBe("marie");
  });
});

describe("countries", () => {
  it("has the thirteen rows in order", () => {
    expect(PAYS.map((p) => p.code)).toEqual([
      "CM",
      "CF",
      "CG",
      "GA",
      "TD",
      "BJ",
      "BF",
      "CI",
      "ML",
      "NE",
      "SN",
      "TG",
      "CD",
    ]);
  });
  it.each([
    ["CG", "République du Congo (+242 — FCFA)"],
    ["SN", "Sénégal (+221 — FCFA)"],
    ["CD", "République démocratique du Congo (+243 — CDF)"],
    ["FR", "République du Congo (+242 — FCFA)"],
  ])("%s is listed as %s", (code, texte) => {
    expect(libellePays(trouverPays(code))).toBe(texte);
  });
  it("applying CD sets the currency and replaces a custom header", () => {
    const avant = { ...identiteParDefaut(), mentionsDroite: "Mon texte à moi" };
    const apres = appliquerPays(avant, "CD");
    expect(apres).toMatchObject({
      paysCode: "CD",
      devise: "CDF",
      mentionsDroite: "République démocratique du Congo\nDevise : CDF (CDF)",
    });
    expect(avant.mentionsDroite).toBe("Mon texte à moi");
    expect(appliquerPays(avant, "BJ").mentionsDroite).toBe("Bénin\nDevise : FCFA (XOF)");
  });
});
