import { pbkdf2Sync } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  pinTropSimple,
  creerSel,
  filtrerPin,
  hacherSecret,
  MESSAGE_COMPTE_REVOQUE,
  MESSAGE_IDENTIFIANT_INCONNU,
  MESSAGE_IDENTIFIANT_VIDE,
  MESSAGE_PIN_INCOMPLET,
  MESSAGE_PIN_INCORRECT,
  compteParDefaut,
  libelleCompte,
  verifierDeverrouillage,
  type Compte,
} from "./comptes";

const SEL = "00112233445566778899aabbccddeeff";

function compte(partiel: Partial<Compte>): Compte {
  return {
    id: "id-" + (partiel.identifiant ?? "x"),
    identifiant: "x",
    nom_affiche: "x",
    nom_complet: "",
    role: "operateur",
    sel_hex: SEL,
    pin_hash_hex: "",
    actif: true,
    cree_le: "2026-01-01T00:00:00.000Z",
    ...partiel,
  };
}

describe("credential hash", () => {
  it("is PBKDF2-HMAC-SHA-256, 600 000 iterations, 32 bytes in lower-case hex", async () => {
    const attendu = pbkdf2Sync("123456", Buffer.from(SEL, "hex"), 600_000, 32, "sha256");
    const hash = await hacherSecret("123456", SEL);
    expect(hash).toBe(attendu.toString("hex"));
    expect(hash).toMatch(/^[0-9a-f]{64}$/);
  });

  it("hashes the secret as typed, spaces and accents included", async () => {
    const brut = " mot dé passe ";
    const attendu = pbkdf2Sync(
      Buffer.from(brut, "utf8"),
      Buffer.from(SEL, "hex"),
      1000,
      32,
      "sha256",
    );
    expect(await hacherSecret(brut, SEL, 1000)).toBe(attendu.toString("hex"));
  });

  it("makes a 16-byte salt as 32 lower-case hex characters, different each time", () => {
    const a = creerSel();
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(creerSel()).not.toBe(a);
  });
});

describe("PIN fields", () => {
  it("keep digits only and stop at six", () => {
    expect(filtrerPin("12a34")).toBe("1234");
    expect(filtrerPin("1234567")).toBe("123456");
    expect(filtrerPin(" 9-8 7")).toBe("987");
  });
});

describe("unlock", () => {
  const hacher = async (pin: string, sel: string) => `h:${pin}:${sel}`;
  const proprietaire = compte({
    identifiant: "Awa.Mbemba",
    nom_complet: "Awa Mbemba",
    role: "proprietaire",
    pin_hash_hex: `h:246810:${SEL}`,
  });
  const revoque = compte({ identifiant: "jean", actif: false, pin_hash_hex: `h:111111:${SEL}` });
  const comptes = [proprietaire, revoque];

  it("checks in order: identifiant, PIN length, account, revocation, PIN", async () => {
    expect(await verifierDeverrouillage(comptes, "  ", "12")).toMatchObject({
      message: MESSAGE_IDENTIFIANT_VIDE,
    });
    expect(await verifierDeverrouillage(comptes, "inconnu", "12")).toMatchObject({
      message: MESSAGE_PIN_INCOMPLET,
    });
    expect(await verifierDeverrouillage(comptes, "inconnu", "123456", hacher)).toMatchObject({
      message: MESSAGE_IDENTIFIANT_INCONNU,
      viderPin: false,
    });
    expect(await verifierDeverrouillage(comptes, "jean", "111111", hacher)).toMatchObject({
      message: MESSAGE_COMPTE_REVOQUE,
    });
    expect(await verifierDeverrouillage(comptes, "awa.mbemba", "000000", hacher)).toEqual({
      ok: false,
      message: MESSAGE_PIN_INCORRECT,
      viderPin: true,
    });
  });

  it("finds the owner whatever the case and surrounding spaces", async () => {
    for (const saisi of ["awa.mbemba", "AWA.MBEMBA", "  Awa.Mbemba "]) {
      const r = await verifierDeverrouillage(comptes, saisi, "246810", hacher);
      expect(r).toEqual({ ok: true, compte: proprietaire });
    }
  });

  it("allows unlimited retries: a wrong PIN then the right one opens", async () => {
    for (let i = 0; i < 5; i++) {
      expect((await verifierDeverrouillage(comptes, "awa.mbemba", "999999", hacher)).ok).toBe(
        false,
      );
    }
    expect((await verifierDeverrouillage(comptes, "awa.mbemba", "246810", hacher)).ok).toBe(true);
  });

  it("treats an unreadable salt as a wrong PIN", async () => {
    const abime = compte({ identifiant: "z", sel_hex: "zz", pin_hash_hex: "00" });
    const r = await verifierDeverrouillage([abime], "z", "123456");
    expect(r).toMatchObject({ ok: false, message: MESSAGE_PIN_INCORRECT });
  });

  it("proposes the first active account and labels accounts by name and identifiant", () => {
    expect(compteParDefaut([revoque, proprietaire])).toBe(proprietaire);
    expect(compteParDefaut([revoque])).toBe(revoque);
    expect(libelleCompte(proprietaire)).toBe("Awa Mbemba (Awa.Mbemba)");
  });
});

describe("a PIN too easy to guess", () => {
  it.each([
    ["000000", true],
    ["999999", true],
    ["123456", true],
    ["456789", true],
    ["987654", true],
    ["012345", true],
    ["121212", true],
    ["123123", true],
    ["246810", false],
    ["258147", false],
    ["112358", false],
    ["12345", false],
  ])("%s: %s", (pin, simple) => expect(pinTropSimple(pin)).toBe(simple));
});
