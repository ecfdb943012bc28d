import { createCipheriv, pbkdf2Sync, webcrypto } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  creerServiceCrypto,
  hexVersOctets,
  MESSAGE_DECHIFFREMENT,
  MESSAGE_SANS_AES,
  MESSAGE_SANS_ALEA,
  octetsVersHex,
  serviceCrypto,
  sha256HexImmediat,
  type SourceCrypto,
} from "./crypto";

const natif = webcrypto as unknown as SourceCrypto;
// An insecure page: random bytes only, no subtle, no randomUUID.
const insecure: SourceCrypto = {
  getRandomValues: (t) => webcrypto.getRandomValues(t as never) as never,
};
const chemins = [
  ["WebCrypto", creerServiceCrypto(natif)],
  ["secours", creerServiceCrypto(insecure)],
] as const;

const octets = (texte: string) => new TextEncoder().encode(texte);

describe("SHA-256 on published vectors", () => {
  const vecteurs: [string, string][] = [
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    [
      "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
    ],
    ["a".repeat(1_000_000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"],
  ];
  it.each(chemins)("%s path", async (_nom, service) => {
    for (const [texte, attendu] of vecteurs) {
      expect(await service.sha256Hex(texte)).toBe(attendu);
      expect(await service.sha256Hex(octets(texte))).toBe(attendu);
    }
  });
  it("synchronous form agrees, including on non-ASCII text", async () => {
    for (const [texte, attendu] of vecteurs) expect(sha256HexImmediat(texte)).toBe(attendu);
    const texte = "Équipe — Chef Pascal M.|proprietaire";
    expect(sha256HexImmediat(texte)).toBe(await chemins[0][1].sha256Hex(texte));
  });
  it("the page's own service is WebCrypto under Node", () => {
    expect(serviceCrypto.mode).toBe("webcrypto");
    expect(chemins[1][1].mode).toBe("secours");
  });
});

describe("PBKDF2-HMAC-SHA-256 on published vectors", () => {
  const vecteurs: [string, string, number, number, string][] = [
    ["password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"],
    ["password", "salt", 2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"],
    [
      "password",
      "salt",
      4096,
      32,
      "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a",
    ],
    [
      "passwd",
      "salt",
      1,
      64,
      "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc" +
        "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783",
    ],
    [
      "Password",
      "NaCl",
      80000,
      64,
      "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56" +
        "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d",
    ],
  ];
  it.each(chemins)("%s path", async (_nom, service) => {
    for (const [secret, sel, c, n, attendu] of vecteurs) {
      const cle = await service.pbkdf2Sha256(secret, octets(sel), c, n);
      expect(octetsVersHex(cle)).toBe(attendu);
    }
  });
  it("both paths agree with Node at the default 600 000 iterations", async () => {
    const sel = hexVersOctets("00112233445566778899aabbccddeeff");
    const attendu = pbkdf2Sync("123456", sel, 600_000, 32, "sha256").toString("hex");
    for (const [, service] of chemins) {
      expect(octetsVersHex(await service.pbkdf2Sha256("123456", sel))).toBe(attendu);
    }
  }, 60_000);
  it.each([0, -1, 1.5])("refuses %s iterations", async (c) => {
    await expect(chemins[0][1].pbkdf2Sha256("x", octets("s"), c)).rejects.toThrow(/itérations/);
  });
});

describe("AES-256-GCM", () => {
  const service = chemins[0][1];
  const cle = hexVersOctets("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const iv = hexVersOctets("cafebabefacedbaddecaf888");
  const clair = octets("Sauvegarde : 3 contrats, 2 factures — éé");

  it("matches Node's own cipher and round-trips", async () => {
    const chiffre = await service.chiffrerAesGcm(cle, iv, clair);
    const c = createCipheriv("aes-256-gcm", cle, iv);
    const reference = Buffer.concat([c.update(clair), c.final(), c.getAuthTag()]);
    expect(octetsVersHex(chiffre)).toBe(reference.toString("hex"));
    expect(await service.dechiffrerAesGcm(cle, iv, chiffre)).toEqual(clair);
  });
  it.each([0, 10, -1])("a flipped byte at %i fails with a French message", async (position) => {
    const chiffre = await service.chiffrerAesGcm(cle, iv, clair);
    const i = position < 0 ? chiffre.length + position : position;
    chiffre[i] = chiffre[i]! ^ 0x01;
    await expect(service.dechiffrerAesGcm(cle, iv, chiffre)).rejects.toThrow(MESSAGE_DECHIFFREMENT);
  });
  it("a wrong key fails", async () => {
    const chiffre = await service.chiffrerAesGcm(cle, iv, clair);
    const autre = cle.slice();
    autre[31] = 0;
    await expect(service.dechiffrerAesGcm(autre, iv, chiffre)).rejects.toThrow(
      MESSAGE_DECHIFFREMENT,
    );
  });
  it("is refused clearly on an insecure page", async () => {
    await expect(chemins[1][1].chiffrerAesGcm(cle, iv, clair)).rejects.toThrow(MESSAGE_SANS_AES);
  });
});

describe("randomness", () => {
  it.each(chemins)("%s path gives version-4 UUIDs, all different", (_nom, service) => {
    const vus = new Set<string>();
    for (let i = 0; i < 200; i++) {
      const u = service.uuidAleatoire();
      expect(u).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      vus.add(u);
    }
    expect(vus.size).toBe(200);
  });
  it("fills buffers larger than one platform call", () => {
    const o = chemins[1][1].octetsAleatoires(70_000);
    expect(o.length).toBe(70_000);
    expect(o.subarray(66_000).some((x) => x !== 0)).toBe(true);
  });
  it("refuses to invent randomness when the platform has none", () => {
    const rien = creerServiceCrypto(undefined);
    expect(() => rien.octetsAleatoires(16)).toThrow(MESSAGE_SANS_ALEA);
    expect(() => rien.uuidAleatoire()).toThrow(MESSAGE_SANS_ALEA);
  });
});

describe("hex", () => {
  it("round-trips and rejects bad text", () => {
    expect(octetsVersHex(hexVersOctets("00ff10Ab"))).toBe("00ff10ab");
    expect(() => hexVersOctets("abc")).toThrow();
    expect(() => hexVersOctets("zz")).toThrow();
  });
});
