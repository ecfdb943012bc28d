import { execFileSync } from "node:child_process";
import { pbkdf2Sync } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { pbkdf2Wasm } from "./executer";
import { pbkdf2Rapide } from "./rapide";

const octets = (texte: string) => new TextEncoder().encode(texte);
const hex = (o: Uint8Array) => Buffer.from(o).toString("hex");

describe("PBKDF2-HMAC-SHA-256 in WebAssembly", () => {
  // Published vectors (RFC 7914 section 11 and the SHA-256 set derived from RFC 6070).
  it.each([
    ["password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"],
    [
      "password",
      "salt",
      4096,
      32,
      "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a",
    ],
    [
      "passwordPASSWORDpassword",
      "saltSALTsaltSALTsaltSALTsaltSALTsalt",
      4096,
      40,
      "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9",
    ],
    ["pass\0word", "sa\0lt", 4096, 16, "89b69d0516f829893c696226650a8687"],
    [
      "passwd",
      "salt",
      1,
      64,
      "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783",
    ],
  ] as const)("%j / %j, %i iterations, %i bytes", async (secret, sel, c, n, attendu) => {
    expect(hex(await pbkdf2Wasm(octets(secret), octets(sel), c, n))).toBe(attendu);
  });

  it("agrees with Node on long keys, long salts and UTF-8 secrets", async () => {
    const cas: [string, Uint8Array, number, number][] = [
      ["k".repeat(65), octets("x".repeat(200)), 3, 32], // key hashed first, salt over several blocks
      ["Équipe — ñ 🧽", new Uint8Array(16).fill(0xab), 1000, 97], // four output blocks, last partial
      ["", new Uint8Array(0), 2, 32],
      ["123456", new Uint8Array(55).fill(1), 5, 32], // salt + counter ends at a block boundary
    ];
    for (const [secret, sel, c, n] of cas) {
      const attendu = pbkdf2Sync(Buffer.from(secret, "utf8"), sel, c, n, "sha256").toString("hex");
      expect(hex(await pbkdf2Wasm(octets(secret), sel, c, n))).toBe(attendu);
    }
  });

  it("600 000 iterations in one call, and through the entry used by the crypto service", async () => {
    const sel = Buffer.from("00112233445566778899aabbccddeeff", "hex");
    const attendu = pbkdf2Sync("482916", sel, 600_000, 32, "sha256").toString("hex");
    expect(hex(await pbkdf2Rapide(octets("482916"), sel, 600_000, 32))).toBe(attendu);
  }, 60_000);

  it.each([
    // iterations, bytes, iterations per round
    [600_000, 32, 20_000],
    [1000, 32, 1],
    [4096, 32, 333], // the last round is short
    [1000, 97, 300], // rounds run across the four output blocks
    [1, 64, 5], // one iteration per block: each round starts the next block
    [7, 33, 7], // a round ends exactly at a block's end
  ] as const)(
    "in rounds: %i iterations, %i bytes, %i a round, the same key as WebCrypto",
    async (c, n, pas) => {
      const secret = octets("Équipe-482916");
      const sel = new Uint8Array(16).map((_, i) => i * 17);
      const base = await crypto.subtle.importKey("raw", secret, "PBKDF2", false, ["deriveBits"]);
      const attendu = new Uint8Array(
        await crypto.subtle.deriveBits(
          { name: "PBKDF2", hash: "SHA-256", salt: sel, iterations: c },
          base,
          n * 8,
        ),
      );
      const vus: number[] = [];
      let pauses = 0;
      const cle = await pbkdf2Wasm(secret, sel, c, n, {
        pas,
        surTour: (f) => vus.push(f),
        pause: async () => void pauses++,
      });
      expect(hex(cle)).toBe(hex(attendu));
      const total = c * Math.ceil(n / 32);
      expect(vus.at(-1)).toBe(total);
      // each round told once, each step at most a round long (a U1 of each block started comes free), a pause after each but the last
      expect(
        vus.every(
          (f, i) => f > (vus[i - 1] ?? 0) && f - (vus[i - 1] ?? 0) <= pas + Math.ceil(n / 32),
        ),
      ).toBe(true);
      expect(pauses).toBe(vus.length - 1);
      if (total > pas + 1) expect(pauses).toBeGreaterThan(0);
    },
    60_000,
  );

  it("two hashes in rounds in the same thread wait their turn and both come out right", async () => {
    const sel = new Uint8Array(16).fill(7);
    const pause = () => new Promise<void>((fin) => setTimeout(fin, 0));
    const [a, b] = await Promise.all([
      pbkdf2Wasm(octets("111111"), sel, 5000, 32, { pas: 700, pause }),
      pbkdf2Wasm(octets("222222"), sel, 3000, 32, { pas: 400, pause }),
    ]);
    expect(hex(a)).toBe(pbkdf2Sync("111111", sel, 5000, 32, "sha256").toString("hex"));
    expect(hex(b)).toBe(pbkdf2Sync("222222", sel, 3000, 32, "sha256").toString("hex"));
  });

  it("refuses inputs larger than its exchange buffer", async () => {
    await expect(pbkdf2Wasm(new Uint8Array(70_000), new Uint8Array(16), 1, 32)).rejects.toThrow(
      /trop longues/,
    );
  });

  it("the committed module is what pbkdf2.c builds to", () => {
    const racine = resolve(__dirname, "../../..");
    const dossier = mkdtempSync(join(tmpdir(), "pbkdf2-"));
    try {
      const sortie = join(dossier, "module.ts");
      execFileSync("bash", [join(racine, "scripts/construire-pbkdf2.sh"), sortie]);
      expect(readFileSync(sortie, "utf8")).toBe(readFileSync(join(__dirname, "module.ts"), "utf8"));
    } finally {
      rmSync(dossier, { recursive: true, force: true });
    }
  }, 60_000);
});
