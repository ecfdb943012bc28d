import { afterEach, describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import { lireIdentite } from "../store/identite";
import { nouveauBanc, type Banc } from "../store/essai";
import { lireComptes, MESSAGE_PIN_TROP_SIMPLE } from "./comptes";
import {
  CLE_BROUILLON,
  creerProprietaire,
  ecrireBrouillon,
  FORMULAIRE_INITIAL,
  identiteDuFormulaire,
  lireBrouillon,
  MESSAGE_IDENTIFIANT_OBLIGATOIRE,
  MESSAGE_PIN_ETAPE_1,
  MESSAGE_PIN_SIX_CHIFFRES,
  refusSoumission,
  validerPremierDemarrage,
} from "./premierDemarrage";

let banc: Banc;
afterEach(() => banc?.base.close());

const hacherRapide = async (pin: string, sel: string) => `${pin}.${sel}`.padEnd(64, "0");

describe("first-start form", () => {
  it("starts with the documented initial values", () => {
    expect(lireBrouillon(stockageMemoire())).toEqual({
      etape: 1,
      identifiant: "proprietaire",
      nomOrganisme: "",
      paysCode: "CG",
      villeSignature: "Brazzaville",
      signataireNom: "",
      signataireFonction: "Le Directeur",
    });
  });

  it("saves every field but never a PIN, and restores the fields of the right type", () => {
    const stockage = stockageMemoire();
    ecrireBrouillon(stockage, { ...FORMULAIRE_INITIAL, etape: 2, nomOrganisme: "Lumière Nette" });
    const texte = stockage.lire(CLE_BROUILLON)!;
    expect(Object.keys(JSON.parse(texte)).sort()).toEqual([
      "etape",
      "identifiant",
      "nomOrganisme",
      "paysCode",
      "signataireFonction",
      "signataireNom",
      "villeSignature",
    ]);
    expect(lireBrouillon(stockage)).toMatchObject({ etape: 2, nomOrganisme: "Lumière Nette" });

    stockage.ecrire(
      CLE_BROUILLON,
      JSON.stringify({ etape: 3, identifiant: 42, villeSignature: "Pointe-Noire", paysCode: "FR" }),
    );
    expect(lireBrouillon(stockage)).toEqual({
      ...FORMULAIRE_INITIAL,
      villeSignature: "Pointe-Noire",
    });
    stockage.ecrire(CLE_BROUILLON, "{pas du json");
    expect(lireBrouillon(stockage)).toEqual(FORMULAIRE_INITIAL);
  });

  it("refuses an empty identifiant first, then a PIN that is not six digits", () => {
    expect(validerPremierDemarrage({ ...FORMULAIRE_INITIAL, identifiant: "  " }, "1")).toBe(
      MESSAGE_IDENTIFIANT_OBLIGATOIRE,
    );
    expect(validerPremierDemarrage(FORMULAIRE_INITIAL, "12345")).toBe(MESSAGE_PIN_SIX_CHIFFRES);
    expect(validerPremierDemarrage(FORMULAIRE_INITIAL, "246810")).toBeNull();
  });

  it.each(["000000", "111111", "123456", "654321", "012345", "121212", "123123"])(
    "refuses the PIN %s a stranger tries first, in French",
    (pin) => expect(validerPremierDemarrage(FORMULAIRE_INITIAL, pin)).toBe(MESSAGE_PIN_TROP_SIMPLE),
  );

  it("step 2 untouched gives the documented identity; an empty function gives Le Responsable", () => {
    const identite = identiteDuFormulaire(FORMULAIRE_INITIAL);
    expect(identite).toMatchObject({
      nomOrganisme: "Mon Entreprise",
      villeSignature: "Brazzaville",
      signataireFonction: "Le Directeur",
      paysCode: "CG",
      devise: "FCFA",
      mentionsDroite: "République du Congo\nDevise : FCFA (XAF)",
      signataireTitre: "",
    });
    expect(
      identiteDuFormulaire({ ...FORMULAIRE_INITIAL, signataireFonction: " " }).signataireFonction,
    ).toBe("Le Responsable");
    expect(identiteDuFormulaire({ ...FORMULAIRE_INITIAL, paysCode: "CD" })).toMatchObject({
      devise: "CDF",
      mentionsDroite: "République démocratique du Congo\nDevise : CDF (CDF)",
    });
  });
});

describe("owner creation", () => {
  it("writes the account, the identity and the INITIALISATION entry together", async () => {
    banc = await nouveauBanc();
    const { compte } = await creerProprietaire(
      banc.magasin,
      { ...FORMULAIRE_INITIAL, identifiant: "  Awa.Mbemba ", nomOrganisme: " Lumière Nette " },
      "246810",
      { horloge: () => banc.horloge.ms, hacher: hacherRapide },
    );
    expect(compte).toMatchObject({
      identifiant: "Awa.Mbemba",
      nom_affiche: "Awa.Mbemba",
      nom_complet: "Awa.Mbemba",
      role: "proprietaire",
      actif: true,
      cree_le: "2026-11-29T18:04:05.123Z",
    });
    expect(compte.sel_hex).toMatch(/^[0-9a-f]{32}$/);
    expect(compte).not.toHaveProperty("mot_de_passe_hash_hex");
    expect(JSON.stringify(await lireComptes(banc.base))).not.toContain('"246810"');
    expect((await lireIdentite(banc.magasin)).nomOrganisme).toBe("Lumière Nette");
    const [entree] = await banc.magasin.lireJournal();
    expect(entree).toMatchObject({
      utilisateur: "Awa.Mbemba",
      action: "INITIALISATION",
      cible: "appareil_maitre",
      details: "Lumière Nette",
      hash_precedent: "0".repeat(64),
    });
    expect((await banc.magasin.verifierJournal()).intact).toBe(true);
  });

  it("uses the signatory's name as full name when given", async () => {
    banc = await nouveauBanc();
    const { compte } = await creerProprietaire(
      banc.magasin,
      { ...FORMULAIRE_INITIAL, signataireNom: " Awa Mbemba " },
      "246810",
      { hacher: hacherRapide },
    );
    expect(compte.nom_complet).toBe("Awa Mbemba");
  });

  it("writes nothing when the form is refused", async () => {
    banc = await nouveauBanc();
    await expect(
      creerProprietaire(banc.magasin, FORMULAIRE_INITIAL, "12", { hacher: hacherRapide }),
    ).rejects.toThrow(MESSAGE_PIN_SIX_CHIFFRES);
    expect(await lireComptes(banc.base)).toEqual([]);
    expect(await banc.magasin.lireJournal()).toEqual([]);
  });
});

describe("a refused submission goes to the step of its field", () => {
  const sur = (etape: 1 | 2, identifiant = "proprietaire") => ({
    ...FORMULAIRE_INITIAL,
    etape,
    identifiant,
  });
  it.each([
    ["step 2 after a reload, PIN forgotten", sur(2), "", 1, MESSAGE_PIN_ETAPE_1, "pin"],
    ["step 2, PIN too short", sur(2), "123", 1, MESSAGE_PIN_SIX_CHIFFRES, "pin"],
    ["step 1, PIN too short", sur(1), "12345", 1, MESSAGE_PIN_SIX_CHIFFRES, "pin"],
    [
      "step 2, no identifier",
      sur(2, " "),
      "123456",
      1,
      MESSAGE_IDENTIFIANT_OBLIGATOIRE,
      "identifiant",
    ],
  ] as const)("%s", (_cas, formulaire, pin, etape, message, champ) => {
    expect(refusSoumission(formulaire, pin)).toEqual({ message, etape, champ });
  });
  it("accepts a complete form from either step", () => {
    expect(refusSoumission(sur(2), "246810")).toBeNull();
    expect(refusSoumission(sur(1), "246810")).toBeNull();
    expect(refusSoumission(sur(2), "111111")).toEqual({
      message: MESSAGE_PIN_TROP_SIMPLE,
      etape: 1,
      champ: "pin",
    });
  });
});
