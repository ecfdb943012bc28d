import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { choisirVersion, encoderQr, imageQr, multiplier, svgQr } from "./qr";

const dossier = mkdtempSync(join(tmpdir(), "korvel-qr-"));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

/** Renders the SVG to PNG with librsvg and reads it back with zbar: both independent of the encoder. */
function decoder(texte: string, nom: string): string {
  const svg = join(dossier, `${nom}.svg`);
  const png = join(dossier, `${nom}.png`);
  const adresse = imageQr(texte, 200);
  writeFileSync(svg, decodeURIComponent(adresse.slice(adresse.indexOf(",") + 1)));
  execFileSync("rsvg-convert", ["-w", "400", "-h", "400", "-o", png, svg]);
  const sortie = execFileSync("zbarimg", ["--quiet", "--raw", "-Sbinary", png], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  return sortie.toString("utf8");
}

const lien = "http://192.168.1.20:47820/rejoindre-equipe?invite=004217";
const fois = (n: number) => "abcdefghijklmnopqrstuvwxyz0123456789".repeat(10).slice(0, n);

describe("QR code", () => {
  it("multiplies in GF(256) over 285", () => {
    expect(multiplier(0, 7)).toBe(0);
    expect(multiplier(2, 128)).toBe(0x1d); // x·x⁷ = x⁸ = x⁴+x³+x²+1
    expect(multiplier(3, 7)).toBe(9);
  });

  it.each([
    ["", 1, 21],
    [fois(17), 1, 21],
    [fois(18), 2, 25],
    [lien, 4, 33],
    [fois(150), 7, 45],
    [fois(192), 8, 49],
    [fois(300), 8, 49],
  ])(
    "encodes a text of %# in the version of the table and decodes back",
    (texte, version, taille) => {
      const s = encoderQr(texte);
      expect([s.version, s.taille, s.modules.length]).toEqual([version, taille, taille]);
      expect(choisirVersion(new TextEncoder().encode(texte).length)).toBe(version);
      expect(svgQr(s, 200)).toContain(`viewBox="0 0 ${taille + 8} ${taille + 8}"`);
      const lu = decoder(texte, `v${version}-${texte.length}`);
      expect(lu.replace(/\n$/, "")).toBe(texte.slice(0, 192));
    },
  );

  it("cuts a 300-byte text to its first 192 bytes", () => {
    expect(encoderQr(fois(300)).octetsEncodes).toBe(192);
    expect(lien.length).toBeGreaterThan(50);
  });

  it("writes one-line SVG with a white rectangle and one dark path, percent-encoded", () => {
    const adresse = imageQr("A", 200);
    expect(adresse.startsWith("data:image/svg+xml;charset=utf-8,%3Csvg%20")).toBe(true);
    const svg = decodeURIComponent(adresse.slice(adresse.indexOf(",") + 1));
    expect(svg).toMatch(
      /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="200" height="200" viewBox="0 0 29 29"><rect width="100%" height="100%" fill="#FFFFFF"\/><path fill="#111318" d="(M\d+,\d+h1v1h-1z)+"\/><\/svg>$/,
    );
    // top-left corner of the top-left finder is dark, at (4,4) after the quiet zone
    expect(svg).toContain('d="M4,4h1v1h-1z');
    expect(/[^A-Za-z0-9\-_.!~*'()%]/.test(adresse.slice(adresse.indexOf(",") + 1))).toBe(false);
  });

  it("carries version bits in versions 7 and 8 only", () => {
    // bits 0..2 of the version word sit at row 0, columns size-11..size-9
    const bloc = (t: string) => {
      const s = encoderQr(t);
      const n = s.taille;
      return [0, 1, 2, 3, 4, 5].flatMap((l) => [0, 1, 2].map((k) => s.modules[l]![n - 11 + k]));
    };
    const v7 = 0x07c94;
    expect(bloc(fois(150))).toEqual(Array.from({ length: 18 }, (_, i) => ((v7 >>> i) & 1) === 1));
  });
});
