import { afterEach, describe, expect, it, vi } from "vitest";
import { nouveauBanc, type Banc } from "./essai";
import {
  appliquerPays,
  enregistrerIdentite,
  identiteParDefaut,
  identiteSurDefauts,
  libelleIdentifiantFiscal,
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
  it("has the thirteen rows in order, then the two added after them", () => {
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
      "GQ",
      "GW",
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

describe("VAT and tax identity", () => {
  it.each([
    ["CM", 19.25, "NIU"],
    ["CF", 19, "NIF"],
    ["CG", 18.9, "NIU"],
    ["GA", 18, "NIF"],
    ["TD", 18, "NIF"],
    ["BJ", 18, "IFU"],
    ["BF", 18, "IFU"],
    ["CI", 18, "NCC"],
    ["ML", 18, "NIF"],
    ["NE", 19, "NIF"],
    ["SN", 18, "NINEA"],
    ["TG", 18, "NIF"],
    ["CD", 16, "Numéro Impôt"],
    ["GQ", 15, "NIF"],
    ["GW", 19, "NIF"],
  ])("%s: standard rate %d %%, identifier %s", (code, taux, libelle) => {
    expect(trouverPays(code)).toMatchObject({ tauxTva: taux, libelleIdentifiant: libelle });
    const apres = appliquerPays({ ...identiteParDefaut(), tauxTva: 7.5 }, code);
    expect(apres.tauxTva).toBe(taux);
    expect(libelleIdentifiantFiscal(apres)).toBe(libelle);
  });
  it("has the two new rows", () => {
    expect(libellePays(trouverPays("GQ"))).toBe("Guinée équatoriale (+240 — FCFA)");
    expect(trouverPays("GQ").devise).toBe("XAF");
    expect(libellePays(trouverPays("GW"))).toBe("Guinée-Bissau (+245 — FCFA)");
    expect(trouverPays("GW").devise).toBe("XOF");
  });
  it("is not subject by default and an older stored identity reads so", () => {
    expect(identiteSurDefauts({ nomOrganisme: "Net Pro" })).toMatchObject({
      assujettiTva: false,
      tauxTva: 18.9,
      rccm: "",
      identifiantFiscal: "",
      regimeFiscal: "",
      centreImpots: "",
      coordonneesBancaires: "",
    });
  });
});
