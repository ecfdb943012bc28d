import { describe, expect, it } from "vitest";
import {
  lireInvitation,
  lireSel,
  messageConnexion,
  verifierDebut,
  verifierSuite,
  type CompteConnu,
  type SaisieConnexion,
} from "./rejoindre";

const saisie = (s: Partial<SaisieConnexion> = {}): SaisieConnexion => ({
  identifiant: "awa",
  pin: "111111",
  motDePasse: "initial",
  nouveauMotDePasse: "perso-123",
  confirmationMotDePasse: "perso-123",
  nouveauPin: "258147",
  confirmationPin: "258147",
  ...s,
});
const compte = (c: Partial<CompteConnu> = {}): CompteConnu => ({
  identifiant: "awa",
  nom: "Awa K.",
  sel: "ab",
  aMotDePasse: true,
  premierAcces: true,
  code: "123456",
  ...c,
});

describe("invitation answer", () => {
  it("accepts an answer with an identifier and a salt, naming the collaborator", () => {
    const r = lireInvitation("123456", {
      ok: true,
      identifiant: "awa",
      nom_complet: "Awa K.",
      sel_hex: "ab",
      a_mot_de_passe: true,
      premier_acces: true,
    });
    expect(r).toEqual({
      ok: true,
      compte: compte(),
      information:
        "Invitation validée pour Awa K.. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.",
    });
    const ensuite = lireInvitation("1", { ok: true, identifiant: "awa", sel_hex: "ab" });
    expect(ensuite).toMatchObject({
      information: "Invitation validée pour awa. Saisissez vos identifiants.",
    });
  });
  it.each([
    [
      { ok: false, reseau: true },
      "Impossible de joindre l'appareil maître sur le réseau Wi-Fi local.",
    ],
    [
      { ok: false, erreur: "Cette invitation a déjà été utilisée." },
      "Cette invitation a déjà été utilisée.",
    ],
    [{ ok: true, identifiant: "awa" }, "Code d'invitation refusé par l'appareil maître."],
  ])("refuses %j", (r, message) => {
    expect(lireInvitation("123456", r)).toEqual({ ok: false, message });
  });
});

describe("sign-in checks in their order", () => {
  it.each([
    [{ identifiant: "  " }, "Saisissez votre identifiant collaborateur."],
    [{ pin: "12345" }, "Saisissez votre code PIN à 6 chiffres."],
    [{ pin: "12345a" }, "Saisissez votre code PIN à 6 chiffres."],
  ])("before the salt: %j", (s, message) => expect(verifierDebut(saisie(s))).toBe(message));

  it.each([
    [{ motDePasse: "" }, {}, "Saisissez votre mot de passe."],
    [
      { nouveauMotDePasse: "court", confirmationMotDePasse: "court" },
      {},
      "Votre nouveau mot de passe personnel doit contenir au moins 6 caractères.",
    ],
    [
      { confirmationMotDePasse: "autre-1" },
      {},
      "La confirmation du nouveau mot de passe ne correspond pas.",
    ],
    [
      { nouveauMotDePasse: "initial", confirmationMotDePasse: "initial" },
      {},
      "Choisissez un mot de passe différent du mot de passe initial.",
    ],
    [
      { nouveauPin: "22222", confirmationPin: "22222" },
      {},
      "Votre nouveau PIN personnel doit comporter exactement 6 chiffres.",
    ],
    [{ confirmationPin: "333333" }, {}, "La confirmation du nouveau PIN ne correspond pas."],
    [
      { nouveauPin: "111111", confirmationPin: "111111" },
      {},
      "Choisissez un PIN personnel différent du PIN initial.",
    ],
    [
      { nouveauPin: "123456", confirmationPin: "123456" },
      {},
      "Ce code PIN est trop facile à deviner (comme 000000, 111111, 123456 ou 121212) : choisissez-en un autre.",
    ],
    [
      { nouveauPin: "000000", confirmationPin: "000000" },
      {},
      "Ce code PIN est trop facile à deviner (comme 000000, 111111, 123456 ou 121212) : choisissez-en un autre.",
    ],
    [{ motDePasse: "", nouveauMotDePasse: "perso-123" }, { aMotDePasse: false }, null],
    [{ nouveauPin: "" }, { premierAcces: false }, null],
  ] as const)("after the salt: %j on %j", (s, c, message) => {
    expect(verifierSuite(saisie(s), compte(c))).toBe(message);
  });

  it("a salt lookup that reveals a first access stops until the new credentials are typed", () => {
    const r = { ok: true, sel_hex: "ab", a_mot_de_passe: true, premier_acces: true };
    expect(lireSel(" Awa ", r, saisie({ nouveauPin: "" }))).toMatchObject({
      ok: true,
      compte: { identifiant: "awa", premierAcces: true },
      arret:
        "Premier accès détecté : définissez votre nouveau mot de passe personnel et votre nouveau PIN à 6 chiffres ci-dessous.",
    });
    expect(lireSel("awa", r, saisie())).not.toHaveProperty("arret");
    expect(
      lireSel(
        "awa",
        { ok: false, erreur: "Ce compte a été révoqué par le Propriétaire." },
        saisie(),
      ),
    ).toEqual({
      ok: false,
      message: "Ce compte a été révoqué par le Propriétaire.",
    });
    expect(lireSel("awa", { ok: true }, saisie())).toEqual({
      ok: false,
      message: "Compte collaborateur introuvable sur l'appareil maître.",
    });
  });

  it("sign-in answers", () => {
    expect(messageConnexion({ ok: false, reseau: true })).toBe(
      "Erreur de communication avec l'appareil maître sur le Wi-Fi local.",
    );
    expect(messageConnexion({ ok: false, erreur: "Code PIN incorrect." })).toBe(
      "Code PIN incorrect.",
    );
    expect(messageConnexion({ ok: true, token: "t" })).toBe(
      "Connexion refusée par l'appareil maître.",
    );
    expect(messageConnexion({ ok: true, token: "t", compte: {} })).toBeNull();
  });
});
