import { afterEach, describe, expect, it } from "vitest";
import { DEBUT, nouveauBanc, type Banc } from "../store/essai";
import { MESSAGE_PIN_TROP_SIMPLE, type Compte } from "./comptes";
import {
  ajouterInvitation,
  basculerCompte,
  codeInvitation,
  codeInvitationSaisi,
  creerCollaborateur,
  numeroWhatsAppSaisi,
  sansIndicatifEnDouble,
  enregistrerInvitation,
  faireInvitation,
  lienInvitation,
  messageInvitation,
  MESSAGE_CHAMPS_COLLABORATEUR,
  MESSAGE_CODE_A_SAISIR,
  MESSAGE_CODE_INTROUVABLE,
  MESSAGE_IDENTIFIANT_EXISTANT,
  REFUS_ANNULEE,
  REFUS_CODE,
  REFUS_EXPIREE,
  REFUS_UTILISEE,
  validerInvitation,
  verifierCodeInvitation,
  verifierFormulaire,
  verifierNouveauxAcces,
  reinitialiserAcces,
  messageAccesReinitialises,
  MESSAGE_CHAMPS_REINITIALISATION,
  type FormulaireCollaborateur,
  type Invitation,
} from "./invitations";

let banc: Banc;
afterEach(() => banc?.base.close());

const source = {
  collaborateur_id: "c1",
  identifiant: "marie",
  nom_complet: "Marie Ngoma",
  telephone_whatsapp: "+242 06",
  base: "http://192.168.1.5:47820//",
};
const inv = (over: Partial<Invitation> = {}): Invitation => ({
  ...faireInvitation(source, DEBUT, 42),
  ...over,
});
const outils = {
  horloge: () => DEBUT,
  uuid: () => "uuid-1",
  aleatoire32: () => 1_000_123,
  hacher: async (s: string, sel: string) => `h(${s},${sel})`,
  sel: () => "sel",
};
const formulaire = (over: Partial<FormulaireCollaborateur> = {}): FormulaireCollaborateur => ({
  nomComplet: " Marie Ngoma ",
  identifiant: "  Marie.N ",
  motDePasse: "secret",
  pin: "123456",
  role: "operateur",
  telephone: " +242 06 000 ",
  ...over,
});
const proprietaire = { id: "p", identifiant: "chef", role: "proprietaire" } as Compte;

describe("invitation code, link and message", () => {
  it.each([
    [1_000_123, "000123"],
    [5, "000005"],
    [999_999, "999999"],
    [0xffffffff, "967295"],
  ])("writes %i as %s", (n, code) => expect(codeInvitation(n)).toBe(code));

  it("builds the link without trailing slashes and expires 15 minutes later", () => {
    const i = inv();
    expect(i.lien_local).toBe("http://192.168.1.5:47820/rejoindre-equipe?invite=000042");
    expect(lienInvitation("http://127.0.0.1:47820", "123456")).toBe(
      "http://127.0.0.1:47820/rejoindre-equipe?invite=123456",
    );
    expect(i.expire_le_ms - DEBUT).toBe(900_000);
    expect(Date.parse(i.expire_le)).toBe(i.expire_le_ms);
    expect(i.statut).toBe("active");
  });

  it("keeps the 30 newest, the new one first", () => {
    let liste: Invitation[] = [];
    for (let k = 0; k < 31; k++) liste = ajouterInvitation(liste, inv({ code: String(k) }));
    expect(liste).toHaveLength(30);
    expect([liste[0]!.code, liste[29]!.code]).toEqual(["30", "1"]);
  });

  it("writes the 18 lines of the message", () => {
    const lignes = messageInvitation(
      inv(),
      "Bureau 5G",
      "Jean Owner",
      undefined,
      () => "14:05",
    ).split("\n");
    expect(lignes).toHaveLength(18);
    expect(lignes).toEqual([
      "*KORVEL | Invitation à rejoindre l'équipe*",
      "",
      "Bonjour *Marie Ngoma*,",
      "",
      "Votre accès collaborateur à *KORVEL Lustrado* est prêt.",
      "",
      "*1. Rejoignez le Wi-Fi de l'équipe*",
      "Connectez votre appareil à Bureau 5G. L'appareil maître doit être allumé et le partage local actif.",
      "",
      "*2. Ouvrez votre invitation*",
      "http://192.168.1.5:47820/rejoindre-equipe?invite=000042",
      "Code d'invitation : *000042*",
      "Valable jusqu'à *14:05*, soit 15 minutes après sa génération.",
      "",
      "*3. Connectez-vous à votre compte*",
      "Sur « Rejoindre l'équipe », saisissez le code d'invitation. Sur « Connexion collaborateur », utilisez votre identifiant *marie*, votre mot de passe et votre PIN personnel à six chiffres.",
      "",
      "Si votre invitation a expiré, demandez-en une nouvelle à Jean Owner.",
    ]);
    expect(messageInvitation(inv(), "  ", "J").split("\n")[7]).toBe(
      "Connectez votre appareil à le réseau Wi-Fi de l'équipe. L'appareil maître doit être allumé et le partage local actif.",
    );
    expect(messageInvitation(inv(), "", "J").split("\n")[12]).toMatch(
      /^Valable jusqu'à \*\d\d:\d\d\*/,
    );
  });

  it.each<[string, Partial<Invitation>, string, number, string | null]>([
    ["cancelled before all else", { statut: "annulee" }, "999999", DEBUT + 10 ** 9, REFUS_ANNULEE],
    [
      "used before expiry and code",
      { statut: "consommee" },
      "999999",
      DEBUT + 10 ** 9,
      REFUS_UTILISEE,
    ],
    ["expired before the code", {}, "999999", DEBUT + 900_001, REFUS_EXPIREE],
    ["15 min and 1 s later", {}, "000042", DEBUT + 901_000, REFUS_EXPIREE],
    ["wrong code", {}, "000043", DEBUT, REFUS_CODE],
    ["valid at the last millisecond, code trimmed", {}, " 000042 ", DEBUT + 900_000, null],
  ])("validates in order: %s", (_n, over, code, maintenant, attendu) =>
    expect(validerInvitation(inv(over), code, maintenant)).toBe(attendu),
  );
});

describe("collaborators", () => {
  it.each<[string, Partial<FormulaireCollaborateur>, string | null]>([
    ["empty name", { nomComplet: "  " }, MESSAGE_CHAMPS_COLLABORATEUR],
    ["empty identifiant", { identifiant: " " }, MESSAGE_CHAMPS_COLLABORATEUR],
    ["5-character password", { motDePasse: "abcde" }, MESSAGE_CHAMPS_COLLABORATEUR],
    ["5-digit PIN", { pin: "12345" }, MESSAGE_CHAMPS_COLLABORATEUR],
    ["same identifiant in capitals", { identifiant: " CHEF " }, MESSAGE_IDENTIFIANT_EXISTANT],
    ["valid", {}, null],
  ])("checks the form: %s", (_n, over, attendu) =>
    expect(verifierFormulaire(formulaire(over), [proprietaire])).toBe(attendu),
  );

  it.each([
    [" +242 06 000 ", "+242 06 000"],
    ["+242 ", ""],
    ["+1", ""],
    ["", ""],
    ["+242 +242 06 123 45 67", "+242 06 123 45 67"],
    ["+242 +33 6 12 34 56 78", "+33 6 12 34 56 78"],
    ["+242 00242 06 123 45 67", "00242 06 123 45 67"],
    ["+242 06 123 45 67", "+242 06 123 45 67"],
    ["06 123 45 67", "06 123 45 67"],
  ])("stores the WhatsApp number %j as %j", (saisi, stocke) =>
    expect(numeroWhatsAppSaisi(saisi)).toBe(stocke),
  );

  it.each([
    ["+242 +242 06 123 45 67", "+242 06 123 45 67"],
    ["+242 +3", "+3"],
    ["+242 +", "+242 +"],
    ["+242 06", "+242 06"],
    ["+242 ", "+242 "],
    ["", ""],
  ])("while typing, %j shows %j", (saisi, montre) =>
    expect(sansIndicatifEnDouble(saisi)).toBe(montre),
  );

  it.each([
    ["123456", "123456"],
    [" 123 456\n", "123456"],
    ["12a3", "123"],
    ["1234567", "123456"],
    ["http://192.168.1.20:47820/rejoindre-equipe?invite=004512", "004512"],
    [
      `Ouvrez :\nhttp://10.0.0.2:47820/rejoindre-equipe?invite=987654\nCode d'invitation : *987654*`,
      "987654",
    ],
  ])("reads the code field's %j as %j", (saisi, code) =>
    expect(codeInvitationSaisi(saisi)).toBe(code),
  );

  it("stores no number when only the country code was left", async () => {
    banc = await nouveauBanc();
    const r = await creerCollaborateur(
      banc.magasin,
      formulaire({ telephone: "+242 " }),
      [],
      "chef",
      "http://h",
      outils,
    );
    expect(r.compte.telephone_whatsapp).toBe("");
    expect(r.invitation.telephone_whatsapp).toBe("");
  });

  it("writes the account, its invitation and its audit entry", async () => {
    banc = await nouveauBanc();
    const r = await creerCollaborateur(
      banc.magasin,
      formulaire(),
      [],
      "chef",
      "http://127.0.0.1:47820",
      outils,
    );
    expect(r.compte).toEqual({
      id: "uuid-1",
      identifiant: "marie.n",
      nom_affiche: "marie.n",
      nom_complet: "Marie Ngoma",
      role: "operateur",
      sel_hex: "sel",
      pin_hash_hex: "h(123456,sel)",
      mot_de_passe_hash_hex: "h(secret,sel)",
      actif: true,
      premier_acces: true,
      telephone_whatsapp: "+242 06 000",
      cree_le: new Date(DEBUT).toISOString(),
    });
    expect(r.invitation).toMatchObject({
      code: "000123",
      collaborateur_id: "uuid-1",
      telephone_whatsapp: "+242 06 000",
    });
    expect(await banc.base.get("comptes", "uuid-1")).toEqual(r.compte);
    expect(await banc.magasin.lireMeta("invitations_equipe")).toEqual([r.invitation]);
    const j = await banc.magasin.lireJournal();
    expect(j.map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([
      ["chef", "AJOUT_COLLABORATEUR", "marie.n", "operateur"],
    ]);
  });

  it("verifies a code once, then refuses it as used", async () => {
    banc = await nouveauBanc();
    const liste = [inv()];
    expect(await verifierCodeInvitation(banc.magasin, liste, "12", DEBUT)).toEqual({
      ok: false,
      message: MESSAGE_CODE_A_SAISIR,
    });
    expect(await verifierCodeInvitation(banc.magasin, liste, "111111", DEBUT)).toEqual({
      ok: false,
      message: MESSAGE_CODE_INTROUVABLE,
    });
    const r = await verifierCodeInvitation(banc.magasin, liste, "000042", DEBUT);
    expect(r).toMatchObject({
      ok: true,
      message:
        "Invitation 000042 vérifiée et validée pour Marie Ngoma (marie). Ce collaborateur peut se connecter.",
    });
    if (!r.ok) throw new Error();
    expect(r.invitations[0]!.statut).toBe("consommee");
    expect(await verifierCodeInvitation(banc.magasin, r.invitations, "000042", DEBUT)).toEqual({
      ok: false,
      message: REFUS_UTILISEE,
    });
    const j = await banc.magasin.lireJournal();
    expect(j.map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([
      ["marie", "INVITATION_VALIDEE", "000042", "15min_ok"],
    ]);
  });

  it("revokes and reactivates a collaborator, never the owner", async () => {
    banc = await nouveauBanc();
    const marie = { id: "m", identifiant: "marie", role: "gestionnaire", actif: true } as Compte;
    expect(await basculerCompte(banc.magasin, proprietaire, "chef")).toBeNull();
    const r1 = await basculerCompte(banc.magasin, marie, "chef");
    expect(r1).toMatchObject({
      compte: { actif: false },
      message: "Accès de marie révoqué immédiatement.",
    });
    const r2 = await basculerCompte(banc.magasin, r1!.compte, "chef");
    expect(r2).toMatchObject({ compte: { actif: true }, message: "Compte marie réactivé." });
    const j = await banc.magasin.lireJournal();
    expect(j.map((e) => [e.action, e.cible, e.details])).toEqual([
      ["REVOCATION_COLLAB", "marie", "gestionnaire"],
      ["REACTIVATION_COLLAB", "marie", "gestionnaire"],
    ]);
  });
});

// The screen's lists are read a moment before it writes; a pull may have
// stored an invitation's use or a first access in between.
describe("writes over what a pull stored meanwhile", () => {
  const utilisee = () => inv({ code: "000042", statut: "consommee" });
  const stockerUtilisee = () =>
    banc.base.put("meta", { cle: "invitations_equipe", valeur: [utilisee()] });

  it.each<[string, () => Promise<Invitation[]>]>([
    [
      "a new invitation",
      () => enregistrerInvitation(banc.magasin, inv({ code: "000777" }), [inv()]),
    ],
    [
      "a new collaborator",
      async () =>
        (await creerCollaborateur(banc.magasin, formulaire(), [inv()], "chef", "http://h", outils))
          .invitations,
    ],
  ])("%s keeps the stored use of another code", async (_nom, ecrire) => {
    banc = await nouveauBanc();
    await stockerUtilisee();
    const liste = await ecrire();
    expect(liste.map((i) => [i.code, i.statut])).toEqual([
      [liste[0]!.code, "active"],
      ["000042", "consommee"],
    ]);
    expect(await banc.magasin.lireMeta("invitations_equipe")).toEqual(liste);
  });

  it("a revocation keeps the credentials a first access stored", async () => {
    banc = await nouveauBanc();
    const vu = {
      id: "m",
      identifiant: "marie",
      role: "operateur",
      actif: true,
      sel_hex: "s0",
      premier_acces: true,
    } as Compte;
    await banc.base.put("comptes", {
      ...vu,
      sel_hex: "s1",
      pin_hash_hex: "p1",
      premier_acces: false,
    });
    const r = await basculerCompte(banc.magasin, vu, "chef");
    expect(await banc.base.get("comptes", "m")).toEqual({
      ...vu,
      actif: false,
      sel_hex: "s1",
      pin_hash_hex: "p1",
      premier_acces: false,
    });
    expect(r!.compte.actif).toBe(false);
  });
});

describe("Réinitialiser les accès", () => {
  it("checks the temporary PIN and password in order", () => {
    for (const [acces, attendu] of [
      [{ pin: "482916", motDePasse: "court" }, MESSAGE_CHAMPS_REINITIALISATION],
      [{ pin: "48291", motDePasse: "provisoire" }, MESSAGE_CHAMPS_REINITIALISATION],
      [{ pin: "123456", motDePasse: "provisoire" }, MESSAGE_PIN_TROP_SIMPLE],
      [{ pin: "482916", motDePasse: "provisoire" }, null],
    ] as const) {
      expect(verifierNouveauxAcces(acces)).toBe(attendu);
    }
  });

  it("gives a new salt and temporary credentials, a first access again and a new invitation, with its audit entry", async () => {
    banc = await nouveauBanc();
    const cree = await creerCollaborateur(
      banc.magasin,
      formulaire(),
      [],
      "chef",
      "http://h",
      outils,
    );
    // Personalised since: another salt, and a field the screen did not read.
    const personnalise = {
      ...cree.compte,
      sel_hex: "sel-perso",
      pin_hash_hex: "h(975318,sel-perso)",
      mot_de_passe_hash_hex: "h(perso,sel-perso)",
      premier_acces: false,
    };
    await banc.base.put("comptes", { ...personnalise, telephone_whatsapp: "+242 05" });
    const r = await reinitialiserAcces(
      banc.magasin,
      personnalise,
      { pin: "482916", motDePasse: "provisoire" },
      cree.invitations,
      "chef",
      "http://h",
      { ...outils, sel: () => "sel-neuf", aleatoire32: () => 2_000_777 },
    );
    expect(r).not.toBeNull();
    expect(r!.compte).toEqual({
      ...personnalise,
      telephone_whatsapp: "+242 05",
      sel_hex: "sel-neuf",
      pin_hash_hex: "h(482916,sel-neuf)",
      mot_de_passe_hash_hex: "h(provisoire,sel-neuf)",
      premier_acces: true,
    });
    expect(await banc.base.get("comptes", "uuid-1")).toEqual(r!.compte);
    expect(r!.invitation).toMatchObject({
      code: "000777",
      collaborateur_id: "uuid-1",
      statut: "active",
    });
    expect(await banc.magasin.lireMeta("invitations_equipe")).toEqual([
      r!.invitation,
      cree.invitation,
    ]);
    const j = await banc.magasin.lireJournal();
    expect(j.map((e) => [e.action, e.cible, e.details])).toEqual([
      ["AJOUT_COLLABORATEUR", "marie.n", "operateur"],
      ["REINITIALISATION_ACCES", "marie.n", "000777"],
    ]);
    expect(messageAccesReinitialises("Marie Ngoma", "000777")).toBe(
      "Accès de Marie Ngoma réinitialisés : PIN et mot de passe provisoires à personnaliser au premier accès. Invitation 000777 valable 15 minutes prête.",
    );
  });

  it("never resets the owner", async () => {
    banc = await nouveauBanc();
    expect(
      await reinitialiserAcces(
        banc.magasin,
        proprietaire,
        { pin: "482916", motDePasse: "provisoire" },
        [],
        "chef",
        "http://h",
        outils,
      ),
    ).toBeNull();
    expect(await banc.magasin.lireJournal()).toEqual([]);
  });
});
